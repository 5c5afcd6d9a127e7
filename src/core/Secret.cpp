#include "core/Secret.h"

#include <sodium.h>

namespace zef {

void wipe(std::string& text) noexcept
{
    // The whole buffer, not only the characters in use: a shortened text keeps the rest there.
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_))
{
    // A short text is copied out of the string itself rather than handed over.
    other.wipe();
}

Secret& Secret::operator=(Secret other) noexcept
{
    wipe();
    text_.swap(other.text_);
    return *this;
}

void Secret::wipe() noexcept
{
    zef::wipe(text_);
}

}  // namespace zef
