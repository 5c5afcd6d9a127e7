#include "carrier/WavCarrier.h"

#include "carrier/SampleVisits.h"
#include "core/Errors.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace carrier {
namespace {

constexpr int pcmTag = 1;
constexpr int floatTag = 3;
constexpr int extensibleTag = 0xFFFE;
// The part of the subformat GUID after its first two bytes, which hold the format tag.
constexpr std::array<std::uint8_t, 14> subformatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The result is 32 bits wide and unsigned, so that le32 can shift the upper half by 16 without
// passing through a signed int.
std::uint32_t le16(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return le16(p) | le16(p + 2) << 16;
}

// A chunk name as the user can read it, whatever bytes a damaged file has there.
std::string chunkName(const std::uint8_t* id)
{
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    return name;
}

std::string codecName(int tag)
{
    switch (tag) {
    case 2:
        return "MS ADPCM";
    case 6:
        return "A-law";
    case 7:
        return "µ-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x31:
        return "GSM 6.10";
    case 0x50:
        return "MPEG";
    case 0x55:
        return "MP3";
    default:
        return "кодек " + std::to_string(tag);
    }
}

// A sample of `Bytes` bytes, lowest first, whose value stands in its bits above `padding`. A
// width fixed when compiling makes the passes' loops over a sample's bytes a load or two.
template <int Bytes> std::int32_t sampleOf(const std::uint8_t* p, int padding)
{
    std::uint32_t u = 0;
    // Runs from the last byte down, as the first is the lowest: the bytes 34 12 give 0x1234.
    for (int i = Bytes - 1; i >= 0; --i)
        u = u << 8 | p[i];
    // One-byte samples are unsigned in WAV, so there is no sign to extend. Padding needs no shift
    // either, as checkFormat demands 8 valid bits for this width.
    if constexpr (Bytes == 1)
        return static_cast<std::int32_t>(u);
    // Moves the sample's top bit to bit 31, so that the shift back fills the upper bits with the
    // sign: the bytes FF FF FF become 0xFFFFFF00 and then -1. The padding is shifted out last:
    // with 4 bits of it, 0x123450 gives 0x12345.
    constexpr int unused = 32 - 8 * Bytes;
    return (static_cast<std::int32_t>(u << unused) >> unused) >> padding;
}

// Sets the value of such a sample; the padding bits below it are kept.
template <int Bytes> void setSample(std::uint8_t* p, std::int32_t value, int padding)
{
    const std::uint32_t kept = p[0] & ((1u << padding) - 1);
    const std::uint32_t u = static_cast<std::uint32_t>(value) << padding | kept;
    // For samples narrower than 32 bits the upper bytes of u only repeat the sign of a value in
    // range, so cutting them loses nothing: -2 in 16 bits without padding is stored as FE FF.
    for (int i = 0; i < Bytes; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template <int Bytes>
void visitAs(detail::SampleVisits& visits, std::uint64_t first, std::uint64_t end,
             std::uint8_t* bytes, int padding, bool write)
{
    // k counts from first, the sample at which bytes begins, while first and end count from the
    // start of the sound.
    const auto get = [&](std::uint64_t k) { return sampleOf<Bytes>(bytes + k * Bytes, padding); };
    if (write)
        visits.within(first, end, get, [&](std::uint64_t k, std::int32_t v) {
            setSample<Bytes>(bytes + k * Bytes, v, padding);
        });
    else
        visits.within(first, end, get);
}

// Samples this many bytes apart or more are read apart rather than with the bytes between them.
constexpr std::size_t sparseGap = 64 << 10;

const char* const saveAsPcm = " Сохраните его как WAV PCM (16 или 24 бит) и выберите копию.";

}  // namespace

WavCarrier::WavCarrier(const std::string& path) : WavCarrier(zef::InFile(path)) {}

WavCarrier::WavCarrier(zef::InFile file) : file_(std::move(file))
{
    size_ = file_.size();
    readChunks();
    checkFormat();
    const std::int64_t frameBytes = std::int64_t{format_.channels} * format_.sampleBytes;
    format_.frames = static_cast<std::uint64_t>(format_.dataSize / frameBytes);
}

void WavCarrier::refuse(const std::string& reason) const
{
    throw zef::Refusal("Звук «" + path() + "» " + reason);
}

void WavCarrier::readChunks()
{
    std::uint8_t head[12];
    if (file_.readSomeAt(0, head, sizeof head) < sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        throw zef::Refusal("Файл «" + path() + "» не является звуком WAV.");
    // A RIFF size larger than the file is common in sounds written as a stream; the chunks
    // themselves must still fit.
    const std::int64_t end = std::min<std::int64_t>(8 + std::int64_t{le32(head + 4)}, size_);
    bool haveData = false;
    // Fewer than 8 bytes at the end cannot hold a chunk head and end the walk without complaint.
    // Bytes beyond the declared RIFF size are not looked at.
    for (std::int64_t at = 12; at + 8 <= end;) {
        std::uint8_t chunk[8];
        file_.readAt(at, chunk, sizeof chunk);
        const std::int64_t size = le32(chunk + 4);
        if (size > end - at - 8)
            refuse("обрезан или повреждён: блок «" + chunkName(chunk) + "» в позиции " +
                   std::to_string(at) + " объявляет " + std::to_string(size) +
                   " байт, больше, чем осталось в файле.");
        // The first format chunk and the first data chunk count, and later ones are passed over.
        // Their order does not matter, since the format is checked after the walk.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat_)
            readFormat(at + 8, static_cast<std::uint32_t>(size));
        if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            haveData = true;
            format_.dataAt = at + 8;
            format_.dataSize = size;
        }
        // RIFF follows a chunk of odd size with a pad byte that its size does not count: a 5-byte
        // chunk at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    if (!haveFormat_)
        refuse("повреждён: в нём нет блока формата (fmt).");
    if (!haveData)
        refuse("повреждён: в нём нет блока звука (data).");
}

void WavCarrier::readFormat(std::int64_t at, std::uint32_t size)
{
    if (size < 16)
        refuse("повреждён: блок формата (fmt) короче 16 байт.");
    std::array<std::uint8_t, 40> f{};
    // A shorter chunk leaves zeros behind what it holds; the fields past byte 16 are used only
    // after the size has been checked against 40.
    file_.readAt(at, f.data(), std::min<std::size_t>(size, f.size()));
    haveFormat_ = true;
    tag_ = static_cast<int>(le16(f.data()));
    format_.channels = static_cast<int>(le16(f.data() + 2));
    format_.rate = le32(f.data() + 4);
    const auto blockAlign = static_cast<int>(le16(f.data() + 12));
    const auto bits = static_cast<int>(le16(f.data() + 14));
    format_.validBits = bits;
    // The width comes from the frame size and not from the bit count: 20-bit stereo in frames of 6
    // bytes has 3-byte samples. No channels, or a frame that the channels do not divide, gives 0,
    // which checkFormat refuses.
    format_.sampleBytes = format_.channels > 0 ? blockAlign / format_.channels : 0;
    if (format_.channels > 0 && blockAlign % format_.channels != 0)
        format_.sampleBytes = 0;
    if (tag_ != extensibleTag)
        return;
    if (size < 40)
        refuse("повреждён: блок формата (fmt) короче, чем требует WAVE_FORMAT_EXTENSIBLE.");
    format_.extensible = true;
    // A count of 0 here leaves the bit count read above in force.
    if (const auto valid = static_cast<int>(le16(f.data() + 18)); valid != 0)
        format_.validBits = valid;
    const bool knownFamily = std::equal(subformatTail.begin(), subformatTail.end(), f.begin() + 26);
    // For the known family the first two bytes of the GUID are the real tag, so extensible PCM is
    // treated like plain PCM from here on. Any other GUID gives -1, which no 16-bit tag can equal,
    // and checkFormat reports an unknown format.
    tag_ = knownFamily ? static_cast<int>(le16(f.data() + 24)) : -1;
}

void WavCarrier::checkFormat() const
{
    if (tag_ == floatTag)
        refuse(std::string("записан числами с плавающей точкой: у такого числа младший бит значит "
                           "то больше, то меньше, и программы, сохраняя звук, пересчитывают его.") +
               saveAsPcm);
    if (tag_ != pcmTag)
        refuse("сжат (" + (tag_ < 0 ? std::string("неизвестный формат") : codecName(tag_)) +
               "): его байты — не отсчёты громкости, и изменённый бит испортит звук." + saveAsPcm);
    const WavFormat& f = format_;
    // Only PCM gets this far, so the frame size divided by the channels really is the size of one
    // sample.
    if (f.channels == 0 || f.sampleBytes == 0)
        refuse("повреждён: размер кадра в блоке формата (fmt) не сходится с числом каналов.");
    // The valid bits stand at the top of the sample's bytes; those below them are padding.
    if (f.sampleBytes > 4 || f.validBits < 8 || f.validBits > 8 * f.sampleBytes ||
        (f.sampleBytes == 1 && f.validBits != 8))
        refuse("записан по " + std::to_string(f.validBits) + " бит в " +
               std::to_string(8 * f.sampleBytes) +
               "-битных отсчётах: ЗЭФ прячет в звуке по 8, 16, 24 или 32 бит." + saveAsPcm);
}

std::uint64_t WavCarrier::SampleCount() const
{
    return format_.frames * static_cast<std::uint64_t>(format_.channels);
}

std::int32_t WavCarrier::SampleMin() const
{
    if (format_.sampleBytes == 1)
        return 0;
    // Worked out in 64 bits because 32 valid bits need 1 shifted by 31, which a 32-bit int cannot
    // hold as a positive number. 16 valid bits give -32768.
    return static_cast<std::int32_t>(-(std::int64_t{1} << (format_.validBits - 1)));
}

std::int32_t WavCarrier::SampleMax() const
{
    if (format_.sampleBytes == 1)
        return 0xFF;
    return static_cast<std::int32_t>((std::int64_t{1} << (format_.validBits - 1)) - 1);
}

std::int32_t WavCarrier::get(const std::uint8_t* p) const
{
    // checkFormat leaves widths of 1 to 4 bytes, so the default case is 4.
    switch (format_.sampleBytes) {
    case 1:
        return sampleOf<1>(p, padding());
    case 2:
        return sampleOf<2>(p, padding());
    case 3:
        return sampleOf<3>(p, padding());
    default:
        return sampleOf<4>(p, padding());
    }
}

void WavCarrier::visit(detail::SampleVisits& visits, std::uint64_t first, std::uint64_t end,
                       std::uint8_t* bytes, bool write) const
{
    // The width is chosen once for a whole block, and the loop over its samples then runs with
    // that width fixed.
    switch (format_.sampleBytes) {
    case 1:
        return visitAs<1>(visits, first, end, bytes, padding(), write);
    case 2:
        return visitAs<2>(visits, first, end, bytes, padding(), write);
    case 3:
        return visitAs<3>(visits, first, end, bytes, padding(), write);
    default:
        return visitAs<4>(visits, first, end, bytes, padding(), write);
    }
}

std::size_t WavCarrier::blockBytes() const
{
    const auto sample = static_cast<std::size_t>(format_.sampleBytes);
    // Rounded down to whole samples, so that none is split between two blocks: 1000 bytes would
    // become 999 for 3-byte samples.
    return zef::AtomicOutFile::kBlock / sample * sample;
}

std::int32_t WavCarrier::At(std::uint64_t index)
{
    if (index >= SampleCount())
        throw std::out_of_range("sample index past the sound");
    std::uint8_t sample[4];
    file_.readAt(format_.dataAt + static_cast<std::int64_t>(index) * format_.sampleBytes, sample,
                 static_cast<std::size_t>(format_.sampleBytes));
    return get(sample);
}

void WavCarrier::Read(Visitor& visitor, const zef::Progress& progress)
{
    detail::SampleVisits visits(visitor, SampleCount());
    zef::ProgressBatch batch(progress);
    const std::uint64_t count = SampleCount();
    const std::uint64_t perBlock = blockBytes() / format_.sampleBytes;
    std::vector<std::uint8_t> block(blockBytes());
    const auto sb = static_cast<std::size_t>(format_.sampleBytes);
    std::uint64_t passed = 0;
    while (!visits.done()) {
        // Only the runs of samples the visitor asks for are read: a survey of the sound looks at
        // a few short runs spread over it.
        const std::uint64_t first = visits.next();
        // sparseGap counts bytes and runEnd counts samples: for 16-bit sound the gap is 65536 / 2
        // = 32768 samples.
        const std::uint64_t end = visits.runEnd(std::min(count, first + perBlock), sparseGap / sb);
        file_.readAt(format_.dataAt + static_cast<std::int64_t>(first * sb), block.data(),
                     static_cast<std::size_t>(end - first) * sb);
        // Uses up the visitor's indices below end, asking for new batches on the way, so the next
        // run starts at end or later and the loop moves forward.
        visit(visits, first, end, block.data(), false);
        // Samples skipped between runs count as passed: runs that end at 500 and 9000 add 500 and
        // then 8500.
        batch.add(static_cast<std::int64_t>(end - passed));
        passed = end;
    }
}

void WavCarrier::Write(const std::string& output, bool replace, Visitor& visitor,
                       const zef::Progress& progress)
{
    zef::refuseOutput(output, {path()}, replace);
    detail::SampleVisits visits(visitor, SampleCount(), SampleMin(), SampleMax());
    zef::ProgressBatch batch(progress);
    zef::AtomicOutFile out(output);
    out.copyFrom(file_, 0, format_.dataAt);
    const std::uint64_t count = SampleCount();
    const std::uint64_t perBlock = blockBytes() / format_.sampleBytes;
    const auto sb = static_cast<std::size_t>(format_.sampleBytes);
    std::uint64_t first = 0;
    while (first < count && !visits.done()) {
        const std::uint64_t end = std::min(count, first + perBlock);
        const std::size_t bytes = static_cast<std::size_t>(end - first) * sb;
        std::uint8_t* block = out.claim();
        file_.readAt(format_.dataAt + static_cast<std::int64_t>(first * sb), block, bytes);
        visit(visits, first, end, block, true);
        out.put(bytes);
        batch.add(static_cast<std::int64_t>(end - first));
        first = end;
    }
    // The samples no one asked for, and everything after them, are copied as they are.
    const std::int64_t copiedTo = format_.dataAt + static_cast<std::int64_t>(first * sb);
    out.copyFrom(file_, copiedTo, size_ - copiedTo);
    if (first < count)
        batch.add(static_cast<std::int64_t>(count - first));
    out.commit(replace);
}

}  // namespace carrier
