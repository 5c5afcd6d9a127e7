#pragma once

#include "core/SecretBuffer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zef {

// A password, held so that it leaves nothing behind: its bytes live in a SecretBuffer (locked
// where the system allows) and are wiped when it is changed, cleared, moved from or destroyed. A
// copy is a second secret that wipes itself too. It is read through view() (or the conversion to
// std::string_view) and never handed out as a std::string, whose copies and reallocations would
// each leave the password in freed memory.
class Secret {
public:
    Secret() = default;
    Secret(std::string_view text);
    Secret(const char* text) : Secret(std::string_view(text)) {}
    Secret(const std::string& text) : Secret(std::string_view(text)) {}
    // Takes a password that arrived as a string, and wipes that string.
    Secret(std::string&& text);
    Secret(const Secret& other) : Secret(other.view()) {}
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret other) noexcept;
    ~Secret() = default;

    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }
    operator std::string_view() const { return view(); }
    const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // Adds to the end: a password read a character at a time never passes through a string.
    void append(std::string_view text);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void pop_back() noexcept;
    // Drops the first `count` bytes.
    void erase_front(std::size_t count) noexcept;
    // Wipes the text and leaves it empty.
    void wipe() noexcept;
    void clear() noexcept { wipe(); }

    friend bool operator==(const Secret& a, const Secret& b) { return a.view() == b.view(); }
    friend bool operator==(const Secret& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Secret& a, const char* b) { return a.view() == b; }
    friend bool operator==(const Secret& a, const std::string& b) { return a.view() == b; }

private:
    SecretBuffer bytes_;
    std::size_t size_ = 0;
};

// Wipes a text that held a secret and leaves it empty.
void wipe(std::string& text) noexcept;

}  // namespace zef
