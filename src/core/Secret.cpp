#include "core/Secret.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zef {

namespace {

// A buffer takes a whole page anyway, and one page holds any password a user types (the protected
// cipher's 1024 characters take at most 4 KiB), so that one read a character at a time is not
// moved on the way.
constexpr std::size_t firstRoom = 4096;

}  // namespace

void wipe(std::string& text) noexcept
{
    // The whole buffer, not only the characters in use: a shortened text keeps the rest there.
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

Secret::Secret(std::string_view text)
{
    append(text);
}

Secret::Secret(std::string&& text)
{
    try {
        append(text);
    } catch (...) {
        zef::wipe(text);
        throw;
    }
    zef::wipe(text);
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0))
{
}

Secret& Secret::operator=(Secret other) noexcept
{
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

void Secret::append(std::string_view text)
{
    if (text.empty())
        return;
    if (size_ + text.size() > bytes_.size()) {
        // The old pages are wiped as they go.
        SecretBuffer larger(std::max(firstRoom, 2 * (size_ + text.size())));
        if (size_ > 0)
            std::memcpy(larger.data(), bytes_.data(), size_);
        bytes_ = std::move(larger);
    }
    std::memcpy(bytes_.data() + size_, text.data(), text.size());
    size_ += text.size();
}

void Secret::pop_back() noexcept
{
    if (size_ > 0)
        sodium_memzero(bytes_.data() + --size_, 1);
}

void Secret::erase_front(std::size_t count) noexcept
{
    count = std::min(count, size_);
    std::memmove(bytes_.data(), bytes_.data() + count, size_ - count);
    sodium_memzero(bytes_.data() + size_ - count, count);
    size_ -= count;
}

void Secret::wipe() noexcept
{
    bytes_.wipe();
    size_ = 0;
}

}  // namespace zef
