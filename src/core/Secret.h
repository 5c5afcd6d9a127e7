#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zef {

// A password, held so that it leaves nothing behind: its bytes are wiped (libsodium's
// sodium_memzero, which the compiler may not drop) when it is changed, cleared, moved from or
// destroyed. A copy is a second secret that wipes itself too. Everything that takes a password
// reads it through view() or the conversion to the text.
class Secret {
public:
    Secret() = default;
    Secret(std::string text) : text_(std::move(text)) {}
    Secret(const char* text) : text_(text) {}
    Secret(const Secret& other) = default;
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret other) noexcept;
    ~Secret() { wipe(); }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    // Wipes the text and leaves it empty.
    void wipe() noexcept;
    void clear() noexcept { wipe(); }

    friend bool operator==(const Secret& a, const Secret& b) { return a.text_ == b.text_; }
    friend bool operator==(const Secret& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const Secret& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const Secret& a, const char* b) { return a.text_ == b; }

private:
    std::string text_;
};

// Wipes a text that held a secret and leaves it empty.
void wipe(std::string& text) noexcept;

}  // namespace zef
