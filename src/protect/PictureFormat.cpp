#include "protect/PictureFormat.h"

#include "core/Text.h"

#include <algorithm>

namespace protect {

namespace {

constexpr std::uint8_t version = 1;
constexpr char kdfContext[9] = "zefpict1";
constexpr std::size_t nameAt = 2, sizeAt = nameAt + MaxStoredName;

Bytes headerMessage(const HiddenFile& file)
{
    Bytes message(HeaderPlainBytes, 0);
    message[0] = version;
    message[1] = static_cast<std::uint8_t>(file.name.size());
    std::copy(file.name.begin(), file.name.end(), message.begin() + nameAt);
    for (std::size_t i = 0; i < 8; ++i)
        message[sizeAt + i] = static_cast<std::uint8_t>(file.size >> (8 * i));
    return message;
}

// The header message of this version, or nothing.
std::optional<HiddenFile> parseHeader(const Bytes& message)
{
    const std::size_t length = message[1];
    const auto nameEnd = message.begin() + static_cast<std::ptrdiff_t>(nameAt + length);
    if (message[0] != version || length == 0 ||
        std::any_of(nameEnd, message.begin() + sizeAt, [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    HiddenFile file;
    file.name.assign(message.begin() + nameAt, nameEnd);
    for (std::size_t i = 8; i-- > 0;)
        file.size = file.size << 8 | message[sizeAt + i];
    return file;
}

}  // namespace

NameFault StoredNameFault(const std::string& name)
{
    if (name.empty() || !zef::isValidUtf8(name))
        return NameFault::NotText;
    return name.size() > MaxStoredName ? NameFault::TooLong : NameFault::None;
}

VersionOneKeys::VersionOneKeys(const Key& master)
    : seal(Subkey(master, Purpose::Seal, kdfContext)),
      header(Subkey(master, Purpose::HeaderPositions, kdfContext)),
      payload(Subkey(master, Purpose::PayloadPositions, kdfContext)),
      choices(Subkey(master, Purpose::Choices, kdfContext))
{
}

Bytes SealHeader(State& state, const Key& key, const HiddenFile& file)
{
    Bytes sealed(SealedHeaderBytes);
    crypto_secretstream_xchacha20poly1305_init_push(&state, sealed.data(), key.data());
    Bytes message = headerMessage(file);
    crypto_secretstream_xchacha20poly1305_push(&state, sealed.data() + StreamHeaderBytes, nullptr,
                                               message.data(), message.size(), nullptr, 0,
                                               TagMessage);
    // The name it holds is told by the password alone.
    sodium_memzero(message.data(), message.size());
    return sealed;
}

std::optional<HiddenFile> OpenHeader(State& state, const Key& key, const Bytes& sealed)
{
    Bytes message(HeaderPlainBytes);
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, sealed.data(), key.data()) != 0 ||
        crypto_secretstream_xchacha20poly1305_pull(
            &state, message.data(), nullptr, &tag, sealed.data() + StreamHeaderBytes,
            sealed.size() - StreamHeaderBytes, nullptr, 0) != 0 ||
        tag != TagMessage)
        return std::nullopt;
    std::optional<HiddenFile> file = parseHeader(message);
    sodium_memzero(message.data(), message.size());
    return file;
}

}  // namespace protect
