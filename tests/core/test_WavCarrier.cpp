/*
 * Builds small WAV files in a temporary folder and checks that the carrier reads their samples as
 * numbers, rewrites them through a visitor and refuses formats it cannot handle. The round trip
 * writes a file, lets the visitor change every second sample, then reopens the result and compares
 * it with the input by chunk, by sample and by padding bit. The refusal cases start from a
 * well-formed file with an unsupported format or a damaged header, or from random bytes, and look
 * for the reason and the path in the message.
 */
#include "carrier/WavCarrier.h"
#include "core/Errors.h"
#include "support/SoundPictureMaker.h"
#include "support/StepVisitor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zeftest;

namespace {

// GoogleTest needs unique names of letters, digits and underscores; WavKind{24, 20, 2, true}
// becomes 24Bit20Valid2ChannelsExtensible.
std::string describe(const testing::TestParamInfo<WavKind>& info)
{
    const WavKind& k = info.param;
    return std::to_string(k.bits) + "Bit" +
           (k.validBits ? std::to_string(k.validBits) + "Valid" : "") + std::to_string(k.channels) +
           "Channels" + (k.extensible ? "Extensible" : "");
}

// The sample bytes of a sound of that kind; the first samples hold the extremes.
Bytes samplesFor(const WavKind& k)
{
    const int bytes = k.bits / 8;
    Bytes samples = randomBytes(std::size_t{k.frames} * k.channels * bytes, 11);
    const int padding = (k.validBits ? k.bits - k.validBits : 0);
    // Samples are little-endian, so the padding lies in the first byte of each. With 20 valid bits
    // out of 24 the padding is 4 and the mask 0xF0. One masked byte is enough only while the
    // padding is at most 8 bits.
    for (std::size_t i = 0; i < samples.size(); i += bytes)
        samples[i] &= static_cast<std::uint8_t>(~((1 << padding) - 1));
    // The lowest and the highest value: 0x00 and 0xFF for unsigned bytes, 0x80.. and 0x7F.. for
    // signed samples.
    const bool isSigned = bytes > 1;
    for (int i = 0; i < bytes; ++i) {
        samples[i] = i == bytes - 1 && isSigned ? 0x80 : 0x00;
        samples[bytes + i] = i == bytes - 1 && isSigned ? 0x7F : 0xFF;
    }
    // The loop above put 0xFF back into the low byte of the highest sample, so its padding is
    // cleared again: FF FF 7F becomes F0 FF 7F, which is 524287 in 20 bits. The lowest sample
    // already ends in zero bits.
    samples[bytes] &= static_cast<std::uint8_t>(~((1 << padding) - 1));
    return samples;
}

class WavKinds : public testing::TestWithParam<WavKind> {};

TEST_P(WavKinds, RoundTripChangesOnlyTheAskedSamplesByOne)
{
    const WavKind kind = GetParam();
    TempDir dir;
    const Bytes samples = samplesFor(kind);
    const Bytes original = makeWav(kind, samples);
    writeBytes(dir.file("in.wav"), original);
    carrier::WavCarrier wav(dir.file("in.wav"));
    const int valid = kind.validBits ? kind.validBits : kind.bits;
    ASSERT_EQ(wav.SampleCount(), std::uint64_t{kind.frames} * kind.channels);
    // Eight-bit samples are unsigned, wider ones signed. For 20 valid bits the range is -524288 to
    // 524287; the 64-bit one keeps the shift from overflowing at 32 bits.
    EXPECT_EQ(wav.SampleMin(), kind.bits == 8 ? 0 : -(std::int64_t{1} << (valid - 1)));
    EXPECT_EQ(wav.SampleMax(), kind.bits == 8 ? 255 : (std::int64_t{1} << (valid - 1)) - 1);
    EXPECT_EQ(wav.At(0), wav.SampleMin());
    EXPECT_EQ(wav.At(1), wav.SampleMax());

    // Step 2 picks the even indexes. Sample 0 holds the minimum and must go up, while sample 1
    // holds the maximum and must stay.
    StepVisitor changes(wav.SampleCount(), 2, wav.SampleMax());
    wav.Write(dir.file("out.wav"), false, changes);
    const Bytes written = readBytes(dir.file("out.wav"));
    ASSERT_EQ(written.size(), original.size());
    auto chunks = riffChunks(written);
    auto expected = riffChunks(original);
    ASSERT_EQ(chunks.size(), expected.size());
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type != "data") {
            // The data chunk is meant to differ, so it is left out here and compared sample by
            // sample below.
            EXPECT_EQ(chunks[i], expected[i]) << chunks[i].type;
        }

    // The written samples read back as the changed values; the untouched ones byte for byte.
    carrier::WavCarrier back(dir.file("out.wav"));
    // With step 1 each sample is visited, so an index into seen is also the sample's index.
    StepVisitor all(back.SampleCount(), 1, back.SampleMax());
    back.Read(all);
    carrier::WavCarrier before(dir.file("in.wav"));
    std::size_t changed = 0;
    for (std::uint64_t i = 0; i < back.SampleCount(); ++i) {
        const std::int32_t was = before.At(i);
        const std::int32_t now = all.seen[i].second;
        if (i % 2 == 0) {
            // A step up from the maximum would leave the range, so there the step goes down.
            ASSERT_EQ(now, was == wav.SampleMax() ? was - 1 : was + 1) << "sample " << i;
            ++changed;
        } else {
            ASSERT_EQ(now, was) << "sample " << i;
        }
    }
    EXPECT_EQ(changed, changes.seen.size());
    // Padding bits below the valid ones stay as they were.
    const int bytes = kind.bits / 8;
    const int padding = kind.bits - valid;
    // The chunks come in the order LIST, fmt, fact, data, which makes the sound the fourth.
    const Bytes& data = chunks[3].data;
    for (std::size_t i = 0; i < data.size(); i += bytes)
        ASSERT_EQ(data[i] & ((1 << padding) - 1), samples[i] & ((1 << padding) - 1));
}

INSTANTIATE_TEST_SUITE_P(Carrier, WavKinds,
                         testing::Values(WavKind{8, 0, 1}, WavKind{16, 0, 2}, WavKind{24, 0, 2},
                                         WavKind{32, 0, 1}, WavKind{16, 0, 3, true},
                                         WavKind{24, 20, 2, true}, WavKind{24, 0, 6, true},
                                         WavKind{8, 0, 2, true}),
                         describe);

TEST(WavCarrier, ReadsSampleValuesAsTheNumbersTheyStandFor)
{
    struct Case {
        WavKind kind;
        Bytes bytes;
        std::int32_t value;
    };
    // Bytes are listed low first. With 20 valid bits the low four are dropped: F0 FF FF is -1, and
    // 1F 00 00 is 1 despite its set padding.
    const Case cases[] = {
        {{8, 0, 1}, {0x80}, 128},
        {{8, 0, 1}, {0x00}, 0},
        {{16, 0, 1}, {0xFF, 0xFF}, -1},
        {{16, 0, 1}, {0x00, 0x80}, -32768},
        {{24, 0, 1}, {0x01, 0x00, 0x80}, -8388607},
        {{24, 0, 1}, {0xFF, 0xFF, 0x7F}, 8388607},
        {{32, 0, 1}, {0xFE, 0xFF, 0xFF, 0xFF}, -2},
        {{24, 20, 1, true}, {0xF0, 0xFF, 0xFF}, -1},
        {{24, 20, 1, true}, {0x1F, 0x00, 0x00}, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WavKind kind = c.kind;
        // The bytes given hold a single mono sample, so the frame count must agree with them.
        kind.frames = 1;
        writeBytes(dir.file("one.wav"), makeWav(kind, c.bytes));
        EXPECT_EQ(carrier::WavCarrier(dir.file("one.wav")).At(0), c.value)
            << kind.bits << " bits, first byte " << int(c.bytes[0]);
    }
}

TEST(WavCarrier, LeavesAPartialLastFrameAndTheRestOfTheFileAlone)
{
    TempDir dir;
    WavKind kind{16, 0, 2};
    Bytes samples = samplesFor(kind);
    // A frame here takes four bytes. The first two extra bytes would make a sample, yet they must
    // not be counted, because their frame is incomplete.
    samples.insert(samples.end(), {0x12, 0x34, 0x56});  // not a whole frame
    writeBytes(dir.file("in.wav"), makeWav(kind, samples));
    carrier::WavCarrier wav(dir.file("in.wav"));
    EXPECT_EQ(wav.SampleCount(), std::uint64_t{kind.frames} * 2);
    StepVisitor all(wav.SampleCount(), 1, wav.SampleMax());
    wav.Write(dir.file("out.wav"), false, all);
    const Bytes data = riffChunks(readBytes(dir.file("out.wav")))[3].data;
    EXPECT_EQ(Bytes(data.end() - 3, data.end()), Bytes({0x12, 0x34, 0x56}));
}

// The file is built by a function, so its bytes are made only when the case runs; says is a
// fragment expected in the refusal message.
struct BadWav {
    const char* name;
    std::function<Bytes()> make;
    const char* says;
};

// Overwrites a little-endian 32-bit size in a copy of the file. A chunk's size follows its
// four-letter type, so callers pass the chunk's start plus 4, such as 16 for LIST.
Bytes withSize(Bytes wav, std::size_t at, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        wav[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return wav;
}

Bytes plainWav(const WavKind& kind = {})
{
    return makeWav(kind, Bytes(std::size_t{kind.frames} * kind.channels * kind.bits / 8, 0));
}

class WavRefusals : public testing::TestWithParam<BadWav> {};

TEST_P(WavRefusals, AreRefusedWithTheirReason)
{
    TempDir dir;
    const std::string path = dir.file("bad.wav");
    writeBytes(path, GetParam().make());
    try {
        carrier::WavCarrier wav(path);
        FAIL() << "accepted";
    } catch (const zef::Refusal& e) {
        // Any other exception type escapes the handler and fails the test.
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

// The chunks of plainWav() start at: LIST 12, fmt 38, fact 62, data 74.
INSTANTIATE_TEST_SUITE_P(
    Carrier, WavRefusals,
    testing::Values(
        BadWav{"Float",
               [] {
                   // The last number is the format code; 3 means IEEE floating point.
                   return plainWav({32, 0, 2, false, 3});
               },
               "плавающей точкой"},
        BadWav{"ExtensibleFloat",
               [] {
                   // An extensible header keeps the real coding in its sub-format, so looking at
                   // the format tag alone would not reveal the float samples.
                   return plainWav({32, 0, 2, true, 3});
               },
               "плавающей точкой"},
        BadWav{"Adpcm",
               [] {
                   return plainWav({16, 0, 2, false, 2});
               },
               "сжат (MS ADPCM)"},
        BadWav{"Mp3",
               [] {
                   return plainWav({16, 0, 2, false, 0x55});
               },
               "сжат (MP3)"},
        BadWav{"FourBitValid",
               [] {
                   // The extensible form is used because it can state fewer valid bits than the
                   // container holds.
                   return plainWav({8, 4, 1, true});
               },
               "4 бит"},
        BadWav{"ChunkPastTheEnd", [] { return withSize(plainWav(), 12 + 4, 0x7FFFFFFF); },
               "«LIST» в позиции 12 объявляет 2147483647 байт"},
        BadWav{"DataPastTheEnd", [] { return withSize(plainWav(), 74 + 4, 0xFFFFFFFF); }, "«data»"},
        BadWav{"ShortFormat", [] { return withSize(plainWav(), 38 + 4, 4); }, "короче 16"},
        BadWav{"NoData",
               [] {
                   Bytes wav = plainWav();
                   // Only the type changes, from data to xata. The chunk's size still fits, so the
                   // refusal must come from the missing sound and not from a broken layout.
                   wav[74] = 'x';
                   return wav;
               },
               "нет блока звука"},
        BadWav{"NotRiff", [] { return randomBytes(64); }, "не является звуком WAV"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
