#include "carrier/BmpBytes.h"

#include "core/Errors.h"
#include "support/BmpMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using zeftest::BmpKind;
using zeftest::Bytes;
using zeftest::TempDir;

namespace {

// Visits every `stride`-th sample from `first`, and the last one, remembering what it was given;
// writing, it flips each visited sample's lowest bit.
class Every : public carrier::Visitor {
public:
    Every(std::uint64_t first, std::uint64_t stride, std::uint64_t count)
    {
        for (std::uint64_t i = first; i < count; i += stride)
            indices.push_back(i);
        if (count > 0 && (indices.empty() || indices.back() != count - 1))
            indices.push_back(count - 1);
    }
    std::size_t Next(std::span<std::uint64_t> batch) override
    {
        std::size_t n = 0;
        for (; n < batch.size() && at_ < indices.size(); ++n)
            batch[n] = indices[at_++];
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            seen.push_back(value);
            value ^= 1;
        }
    }

    std::vector<std::uint64_t> indices;
    std::vector<std::int32_t> seen;

private:
    std::size_t at_ = 0;
};

struct Picture {
    const char* name;
    BmpKind kind;
};

class BmpBytesCarrier : public testing::TestWithParam<Picture> {};

// The pass and the indexed reads see the same samples; a writing pass changes exactly the samples
// it visits, as it was told, and nothing else of the file.
TEST_P(BmpBytesCarrier, SequentialAndIndexedAccessAgree)
{
    TempDir dir;
    const std::string path = dir.file("picture.bmp");
    const Bytes bytes = zeftest::makeBmpOf(GetParam().kind);
    zeftest::writeBytes(path, bytes);
    carrier::BmpBytes picture(path);
    ASSERT_EQ(picture.SampleCount(), bytes.size());

    for (const std::uint64_t stride : {1u, 7u, 4096u}) {
        SCOPED_TRACE(stride);
        Every reading(3, stride, bytes.size());
        picture.Read(reading);
        ASSERT_EQ(reading.seen.size(), reading.indices.size());
        for (std::size_t i = 0; i < reading.indices.size(); ++i) {
            EXPECT_EQ(reading.seen[i], picture.At(reading.indices[i])) << reading.indices[i];
            EXPECT_EQ(reading.seen[i], bytes[reading.indices[i]]);
        }

        const std::string out = dir.file("out.bmp");
        Every writing(3, stride, bytes.size());
        picture.Write(out, true, writing);
        Bytes expected = bytes;
        for (std::uint64_t i : writing.indices)
            expected[i] ^= 1;
        EXPECT_EQ(zeftest::readBytes(out), expected);
        EXPECT_EQ(writing.seen, reading.seen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Carrier, BmpBytesCarrier,
    testing::Values(Picture{"bottom_up", {.width = 64, .height = 48}},
                    Picture{"top_down", {.width = 64, .height = 48, .topDown = true}},
                    Picture{"row_padding", {.width = 13, .height = 11}},
                    Picture{"one_row", {.width = 300, .height = 1}},
                    Picture{"one_sample", {.width = 1, .height = 1}},
                    Picture{"larger_than_a_pass_window", {.width = 400, .height = 300}}),
    [](const testing::TestParamInfo<Picture>& p) { return std::string(p.param.name); });

TEST(BmpBytesCarrierRefuses, AnIndexPastTheEnd)
{
    TempDir dir;
    const std::string path = dir.file("picture.bmp");
    zeftest::writeBytes(path, zeftest::makeBmp(2, 2));
    carrier::BmpBytes picture(path);
    EXPECT_THROW(picture.At(picture.SampleCount()), zef::Error);
    Every beyond(picture.SampleCount(), 1, picture.SampleCount() + 1);
    EXPECT_THROW(picture.Write(dir.file("out.bmp"), false, beyond), zef::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
}

}  // namespace
