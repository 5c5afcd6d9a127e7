#include "carrier/Containers.h"

#include "carrier/BmpSamples.h"
#include "carrier/JpegCarrier.h"
#include "carrier/PngCarrier.h"
#include "carrier/WavCarrier.h"
#include "core/Errors.h"
#include "core/Files.h"

#include <array>
#include <cstring>
#include <filesystem>

namespace carrier {
namespace {

// The length test comes first, so a head shorter than the signature is a plain mismatch and memcmp
// stays within `len`.
bool startsWith(const std::uint8_t* head, std::size_t len, std::size_t at, const char* magic,
                std::size_t magicLen)
{
    return len >= at + magicLen && std::memcmp(head + at, magic, magicLen) == 0;
}

// N counts the literal's closing zero, hence N - 1. Taking the length from the array type keeps
// zeros inside a signature: "II*\0" has N = 5 and all four bytes are compared, where strlen would
// stop at three.
template <std::size_t N>
bool has(const std::uint8_t* head, std::size_t len, std::size_t at, const char (&magic)[N])
{
    return startsWith(head, len, at, magic, N - 1);
}

// ISO media files (HEIC, AVIF) say what they hold in the brand of their first box.
Format isoMedia(const std::uint8_t* head, std::size_t len)
{
    // The box type ends at byte 8 and the brand at byte 12, so the match alone does not prove that
    // the brand was read.
    if (!has(head, len, 4, "ftyp") || len < 12)
        return Format::Unknown;
    const std::string brand(reinterpret_cast<const char*>(head + 8), 4);
    if (brand == "avif" || brand == "avis")
        return Format::Avif;
    for (const char* heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
        if (brand == heif)
            return Format::Heic;
    // Other users of this box layout, such as MP4 video, end here, and Sniff goes on to its later
    // signatures.
    return Format::Unknown;
}

// Bytes 4 to 7 hold the RIFF size and are not examined. Sniff returns this result directly, so
// another RIFF form, such as AVI, is Unknown without further tests.
Format riff(const std::uint8_t* head, std::size_t len)
{
    if (has(head, len, 8, "WAVE"))
        return Format::Wav;
    if (has(head, len, 8, "WEBP"))
        return Format::WebP;
    return Format::Unknown;
}

struct Extension {
    const char* name;  // lower case, without the dot
    Format format;
};

// Names must be lower case, because claimedBy folds the extension before comparing. An extension
// missing here claims nothing, so RefuseOutputName lets it pass; adding one makes it refused for
// every kind but its own.
constexpr Extension extensions[] = {
    {"bmp", Format::Bmp},   {"dib", Format::Bmp},      {"png", Format::Png},
    {"wav", Format::Wav},   {"wave", Format::Wav},     {"jpg", Format::Jpeg},
    {"jpeg", Format::Jpeg}, {"jpe", Format::Jpeg},     {"jfif", Format::Jpeg},
    {"gif", Format::Gif},   {"webp", Format::WebP},    {"tif", Format::Tiff},
    {"tiff", Format::Tiff}, {"heic", Format::Heic},    {"heif", Format::Heic},
    {"avif", Format::Avif}, {"jp2", Format::Jpeg2000}, {"jxl", Format::JpegXl},
    {"psd", Format::Psd},   {"ico", Format::Ico},      {"mp3", Format::Mp3},
    {"ogg", Format::Ogg},   {"oga", Format::Ogg},      {"flac", Format::Flac},
    {"au", Format::Au},     {"snd", Format::Au},       {"aif", Format::Aiff},
    {"aiff", Format::Aiff}, {"aifc", Format::Aiff},    {"rf64", Format::Rf64},
};

Format formatOf(Kind kind)
{
    switch (kind) {
    case Kind::Png:
        return Format::Png;
    case Kind::Wav:
        return Format::Wav;
    case Kind::Jpeg:
        return Format::Jpeg;
    case Kind::Bmp:
        break;
    }
    return Format::Bmp;
}

// The format an output name's extension claims, Unknown when none does.
Format claimedBy(const std::string& output)
{
    // The result includes the dot: "a." gives "." and "a" gives an empty string, and both are too
    // short to claim a format.
    std::string extension = std::filesystem::path(output).extension().string();
    if (extension.size() < 2)
        return Format::Unknown;
    extension.erase(0, 1);
    // Only ASCII letters are folded, so the outcome does not depend on the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const Extension& e : extensions)
        if (extension == e.name)
            return e.format;
    return Format::Unknown;
}

std::string describedAs(Format format)
{
    return (IsSound(format) ? "звук " : "картинка ") + FormatName(format);
}

}  // namespace

std::string KindText(Kind kind)
{
    return describedAs(formatOf(kind));
}

std::string KindExtension(Kind kind)
{
    // Cameras name their pictures .jpg; .jpeg is taken as well (RefuseOutputName).
    if (kind == Kind::Jpeg)
        return "jpg";
    std::string extension = FormatName(formatOf(kind));
    for (char& c : extension)
        c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

void RefuseOutputName(Kind kind, const std::string& output)
{
    const Format format = formatOf(kind);
    const Format claimed = claimedBy(output);
    if (claimed == Format::Unknown || claimed == format)
        return;
    throw zef::Refusal("Имя выходного файла «" + output + "» говорит, что это " +
                       describedAs(claimed) + ", а получится " + describedAs(format) +
                       ": программы, которые его откроют, примут его не за то. Назовите его с "
                       "расширением ." +
                       KindExtension(kind) + ".");
}

std::optional<std::string> FormatRefusal(Format format)
{
    const std::string name = FormatName(format);
    const std::string picture = "это картинка " + name + ". ";
    const std::string sound = "это звук " + name + ". ";
    const std::string asPicture = " Сохраните картинку как PNG или BMP и выберите копию.";
    const std::string asSound = " Сохраните звук как WAV PCM (16 или 24 бит) и выберите копию.";
    const std::string lossy =
        " сжимает с потерями: при следующем сохранении младшие биты точек пропадут, а с ними и "
        "спрятанный файл.";
    switch (format) {
    case Format::Heic:
    case Format::Avif:
        return picture + name + lossy + asPicture;
    case Format::WebP:
    case Format::Jpeg2000:
    case Format::JpegXl:
        return picture + name + " обычно" + lossy + asPicture;
    case Format::Gif:
        return picture + "Её точки — номера цветов в палитре, и изменённый номер даёт совсем " +
               "другой цвет." + asPicture;
    case Format::Tiff:
    case Format::Psd:
    case Format::Ico:
        return picture + "ЗЭФ прячет только в BMP, PNG, JPEG и WAV: у " + name +
               " много видов сжатия и расположения точек, и другие программы пересохраняют его "
               "по-своему." +
               asPicture;
    case Format::Mp3:
    case Format::Ogg:
        return sound + name +
               " сжимает с потерями: младшие биты отсчётов в нём не хранятся, и спрятать в них "
               "нечего." +
               asSound;
    case Format::Flac:
    case Format::Au:
    case Format::Aiff:
    case Format::Rf64:
        return sound + "ЗЭФ прячет в звуке только в WAV." + asSound;
    case Format::Bmp:
    case Format::Png:
    case Format::Wav:
    case Format::Jpeg:
        return std::nullopt;
    case Format::Unknown:
        break;
    }
    return "это не картинка BMP, PNG или JPEG и не звук WAV, а прятать ЗЭФ умеет только в них.";
}

// The first match wins, so order matters where signatures overlap. An empty or very short head
// matches nothing and gives Unknown.
Format Sniff(const std::uint8_t* head, std::size_t len)
{
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (len >= 8 && std::memcmp(head, png, 8) == 0)
        return Format::Png;
    // Two bytes are weak evidence: any file starting with "BM" gets this far, and ReadBmpGeometry
    // does the real header check.
    if (has(head, len, 0, "BM"))
        return Format::Bmp;
    if (has(head, len, 0, "RIFF"))
        return riff(head, len);
    if (has(head, len, 0, "RF64") || has(head, len, 0, "BW64") || has(head, len, 0, "RIFX"))
        return Format::Rf64;
    if (has(head, len, 0, "\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (has(head, len, 0, "GIF87a") || has(head, len, 0, "GIF89a"))
        return Format::Gif;
    // II marks little-endian and MM big-endian; the plus sign stands in BigTIFF where classic TIFF
    // has the asterisk.
    if (has(head, len, 0, "II*\0") || has(head, len, 0, "MM\0*") || has(head, len, 0, "II+\0") ||
        has(head, len, 0, "MM\0+"))
        return Format::Tiff;
    // This format and the next each come in two forms, a boxed file with a 12-byte signature box
    // and a bare codestream with a two- or four-byte marker.
    if (has(head, len, 0, "\0\0\0\x0CjP  \r\n\x87\n") || has(head, len, 0, "\xFF\x4F\xFF\x51"))
        return Format::Jpeg2000;
    if (has(head, len, 0, "\xFF\x0A") || has(head, len, 0, "\0\0\0\x0CJXL \r\n\x87\n"))
        return Format::JpegXl;
    // Must precede the ICO test: a first box of 256 bytes begins 00 00 01 00, exactly the ICO
    // signature.
    if (const Format iso = isoMedia(head, len); iso != Format::Unknown)
        return iso;
    if (has(head, len, 0, "8BPS"))
        return Format::Psd;
    if (has(head, len, 0, "\0\0\1\0"))
        return Format::Ico;
    // Without an ID3 tag, a frame starts with eleven set bits. FF FB matches, as FB & E0 = E0,
    // while JPEG's D8 would give C0.
    if (has(head, len, 0, "ID3") || (len >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        return Format::Mp3;
    if (has(head, len, 0, "OggS"))
        return Format::Ogg;
    if (has(head, len, 0, "fLaC"))
        return Format::Flac;
    if (has(head, len, 0, ".snd"))
        return Format::Au;
    // FORM opens other IFF files too, so the form type at byte 8 decides.
    if (has(head, len, 0, "FORM") && (has(head, len, 8, "AIFF") || has(head, len, 8, "AIFC")))
        return Format::Aiff;
    return Format::Unknown;
}

Format SniffFile(const std::string& path)
{
    return SniffFile(zef::InFile(path));
}

Format SniffFile(const zef::InFile& file)
{
    std::array<std::uint8_t, 32> head{};
    const std::size_t len = file.readSomeAt(0, head.data(), head.size());
    return Sniff(head.data(), len);
}

// Indexed by the enum's value with no bounds check: the names must follow the order of Format
// exactly, and an enumerator inserted without its name shifts all those after it.
std::string FormatName(Format format)
{
    static const char* const names[] = {
        "BMP",     "PNG", "WAV", "JPEG", "GIF", "WebP", "TIFF", "HEIC", "AVIF", "JPEG 2000",
        "JPEG XL", "PSD", "ICO", "MP3",  "Ogg", "FLAC", "AU",   "AIFF", "RF64", "неизвестный"};
    return names[static_cast<int>(format)];
}

bool IsSound(Format format)
{
    return format == Format::Wav || format == Format::Mp3 || format == Format::Ogg ||
           format == Format::Flac || format == Format::Au || format == Format::Aiff ||
           format == Format::Rf64;
}

Kind Identify(const std::string& path)
{
    zef::refuseNotRegular(path, "Контейнер");
    return Identify(zef::InFile(path));
}

Kind Identify(const zef::InFile& file)
{
    switch (const Format format = SniffFile(file)) {
    case Format::Bmp:
        return Kind::Bmp;
    case Format::Png:
        return Kind::Png;
    case Format::Wav:
        return Kind::Wav;
    case Format::Jpeg:
        return Kind::Jpeg;
    default:
        throw zef::Refusal("Контейнер «" + file.path() +
                           "» не подходит: " + *FormatRefusal(format));
    }
}

namespace {

class LastSample : public Visitor {
public:
    explicit LastSample(std::uint64_t count) : count_(count) {}
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        if (given_ || count_ == 0 || indices.empty())
            return 0;
        given_ = true;
        indices[0] = count_ - 1;
        return 1;
    }
    void Take(std::span<std::int32_t>) override {}

private:
    std::uint64_t count_;
    bool given_ = false;
};

}  // namespace

void ReadThrough(Carrier& container)
{
    LastSample last(container.SampleCount());
    container.Read(last);
}

std::unique_ptr<Carrier> Open(const std::string& path, bool tolerateCut)
{
    zef::refuseNotRegular(path, "Контейнер");
    return Open(zef::InFile(path), tolerateCut);
}

std::unique_ptr<Carrier> Open(zef::InFile file, bool tolerateCut)
{
    switch (Identify(file)) {
    case Kind::Png:
        return std::make_unique<PngCarrier>(std::move(file));
    case Kind::Wav:
        return std::make_unique<WavCarrier>(std::move(file));
    case Kind::Jpeg:
        return std::make_unique<JpegCarrier>(std::move(file));
    case Kind::Bmp:
        break;
    }
    return std::make_unique<BmpSamples>(std::move(file), tolerateCut);
}

}  // namespace carrier
