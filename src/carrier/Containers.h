#pragma once

#include "carrier/Carrier.h"
#include "core/Files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What kind of file a container is, told by its first bytes and never by its name: a JPEG
// called .png is still a JPEG.
namespace carrier {

enum class Format {
    Bmp,
    Png,
    Wav,  // the containers
    Jpeg,
    Gif,
    WebP,
    Tiff,
    Heic,
    Avif,
    Jpeg2000,
    JpegXl,
    Psd,
    Ico,
    Mp3,
    Ogg,
    Flac,
    Au,
    Aiff,
    Rf64,
    Unknown
};

// The format whose signature starts `head` (the file's first bytes, 32 are enough).
Format Sniff(const std::uint8_t* head, std::size_t len);
// The format of the file at `path`, or of a file open already. Throws zef::FileError when it
// cannot be read.
Format SniffFile(const std::string& path);
Format SniffFile(const zef::InFile& file);
// The format's usual name ("JPEG", "WAV" ...).
std::string FormatName(Format format);
// Whether files of the format hold sound (WAV, RF64, MP3 ...) rather than a picture.
bool IsSound(Format format);

// Why nothing can be hidden in a file of `format` and what to do instead, as the end of a
// sentence ("это картинка JPEG. ..."); nothing for the formats that can carry.
std::optional<std::string> FormatRefusal(Format format);

// The kind of container the file at `path` is. Any other file is refused with a zef::Refusal
// that names its format, says why nothing can be hidden in it and what to do instead; nothing
// is written.
Kind Identify(const std::string& path);
Kind Identify(const zef::InFile& file);

// How a sentence names a container of `kind` ("картинка PNG", "звук WAV"), and the extension its
// files take, in lower case ("png"): what the windows and zef-cli say of a container, whatever
// its kind.
std::string KindText(Kind kind);
std::string KindExtension(Kind kind);

// Refuses (zef::Refusal) an output name whose extension names another format than `kind`'s: a
// PNG written as "picture.jpg" would be taken for a JPEG by whoever opens it. A name without an
// extension, or with one no format claims, is left alone.
void RefuseOutputName(Kind kind, const std::string& output);

// The container at `path` as samples: a BMP's or PNG picture's colour samples, a WAV sound's
// samples; the one place where a carrier is chosen, by the file's content. Refuses like
// Identify, and a file whose structure is damaged or not supported with its reason. With
// `tolerateCut`, a BMP whose pixel rows end early opens anyway (see BmpSamples).
std::unique_ptr<Carrier> Open(const std::string& path, bool tolerateCut = false);
// The same for a file open already, which the carrier then reads: the file is opened once.
std::unique_ptr<Carrier> Open(zef::InFile file, bool tolerateCut = false);

// Reads `container` through to its last sample, so that damage that only its decoding finds (a
// PNG's image data) is refused now, with the reason a hiding would give, before a capacity is
// shown for it. Cheap for a BMP or a sound, whose last sample is read alone.
void ReadThrough(Carrier& container);

}  // namespace carrier
