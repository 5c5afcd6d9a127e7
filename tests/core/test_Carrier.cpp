/*
 * Compares carrier::BmpBytes with a plain in-memory copy of the same file in which chosen bytes
 * have their lowest bit flipped. Two visitors drive the passes: Every hands out sample indices in
 * batches and takes the values back, while FlipRuns changes raw bytes at file offsets. Both keep a
 * cursor that only moves forward, so an object is used up by one pass and the tests build a new
 * one for each. Every test keeps its files in its own TempDir.
 */
#include "carrier/BmpBytes.h"

#include "core/Errors.h"
#include "support/BmpMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>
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
        // `stride` must not be zero, or the loop would never end.
        for (std::uint64_t i = first; i < count; i += stride)
            indices.push_back(i);
        // With first 3, stride 4 and count 10 the loop gives 3 and 7, and 9 is added here; with
        // stride 3 it ends on 9 itself, and the check keeps 9 from being visited twice.
        if (count > 0 && (indices.empty() || indices.back() != count - 1))
            indices.push_back(count - 1);
    }
    std::size_t Next(std::span<std::uint64_t> batch) override
    {
        // The cursor carries over from call to call, so a batch of any size resumes where the last
        // one stopped; once the indices run out the result is 0.
        std::size_t n = 0;
        for (; n < batch.size() && at_ < indices.size(); ++n)
            batch[n] = indices[at_++];
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            // Recorded before the flip, so `seen` holds the values as they were handed over and a
            // writing pass can be compared with a reading one.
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
    // Every byte of the file counts as a sample, header and row padding included, which lets the
    // checks below use a sample index directly as an offset into `bytes`.
    ASSERT_EQ(picture.SampleCount(), bytes.size());

    for (const std::uint64_t stride : {1u, 7u, 4096u}) {
        SCOPED_TRACE(stride);
        Every reading(3, stride, bytes.size());
        picture.Read(reading);
        // Stops the test here if a value is missing, since the loop below indexes `seen` by the
        // positions of `indices`.
        ASSERT_EQ(reading.seen.size(), reading.indices.size());
        for (std::size_t i = 0; i < reading.indices.size(); ++i) {
            EXPECT_EQ(reading.seen[i], picture.At(reading.indices[i])) << reading.indices[i];
            EXPECT_EQ(reading.seen[i], bytes[reading.indices[i]]);
        }

        const std::string out = dir.file("out.bmp");
        // A second visitor with the same arguments: the cursor of `reading` is at its end and its
        // `seen` is already full.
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

// A pass over runs whose carriers are the single bytes at `offsets` (in increasing order); writing,
// it flips each one's lowest bit.
class FlipRuns : public carrier::RunVisitor {
public:
    explicit FlipRuns(std::vector<std::uint64_t> offsets) : offsets_(std::move(offsets)) {}

    // Looks at the next carrier without consuming it; End means that none is left.
    std::uint64_t NextOffset() override { return at_ < offsets_.size() ? offsets_[at_] : End; }
    // One past the last unvisited carrier below `limit`, however wide the gaps between carriers.
    // With 10, 107 and 204 left and a limit of 200 it gives 108. The cursor stays put, so asking
    // does not use up any carrier.
    std::uint64_t StretchEnd(std::uint64_t start, std::uint64_t limit) override
    {
        std::uint64_t end = start + 1;
        for (std::size_t i = at_; i < offsets_.size() && offsets_[i] < limit; ++i)
            end = offsets_[i] + 1;
        return end;
    }
    // `bytes` points at file offset `start`, hence the subtraction: with start 107, the carrier at
    // 204 is bytes[97]. Only this method moves the cursor, leaving it on the first carrier at or
    // past `end`. The next unvisited carrier must not lie before `start`, or the unsigned
    // difference would wrap.
    void Visit(std::uint8_t* bytes, std::uint64_t start, std::uint64_t end) override
    {
        for (; at_ < offsets_.size() && offsets_[at_] < end; ++at_)
            bytes[offsets_[at_] - start] ^= 1;
    }
    std::uint64_t StretchBytes() const override
    {
        std::uint64_t pages = 0, last = End;
        for (const std::uint64_t offset : offsets_)
            if (std::exchange(last, offset / carrier::BmpBytes::Page) != last)
                ++pages;
        return pages * carrier::BmpBytes::Page;
    }

private:
    std::vector<std::uint64_t> offsets_;
    std::size_t at_ = 0;
};

struct RunsCase {
    const char* name;
    std::size_t size;
    // Carriers lie at first + i * stride for i below count. The last must be below `size`, as the
    // test indexes its expected bytes unchecked: 100 + 767 * 4096 = 3141732 is within 3 MiB =
    // 3145728.
    std::uint64_t first, stride, count;
};

class BmpBytesRuns : public testing::TestWithParam<RunsCase> {};

// The whole copy patched in place and the copy cut at every stretch write the same file, and it is
// the picture with exactly the carriers changed, whichever way the carrier chooses.
TEST_P(BmpBytesRuns, EveryRouteWritesTheSameFile)
{
    using Route = carrier::BmpBytes::Route;
    const RunsCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("picture.bmp");
    // Seeding with the size gives a case the same bytes on every run.
    const Bytes bytes = zeftest::randomBytes(c.size, static_cast<std::uint32_t>(c.size));
    zeftest::writeBytes(path, bytes);
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i < c.count; ++i)
        offsets.push_back(c.first + i * c.stride);
    Bytes expected = bytes;
    for (const std::uint64_t offset : offsets)
        expected[offset] ^= 1;

    carrier::BmpBytes picture(path);
    for (const Route route : {Route::Stream, Route::Patch, Route::Choose}) {
        SCOPED_TRACE(static_cast<int>(route));
        const std::string out = dir.file("out.bmp");
        std::int64_t copied = 0;
        {
            // The inner scope ends the output file's life before the result is read back.
            zef::AtomicOutFile file(out);
            FlipRuns flips(offsets);
            picture.WriteRuns(
                file, flips, [&](std::int64_t n) { copied += n; }, route);
            file.commit(true);
        }
        // Progress must add up to the whole file on every route, not just to the stretches that
        // hold carriers.
        EXPECT_EQ(copied, static_cast<std::int64_t>(c.size));
        EXPECT_TRUE(zeftest::readBytes(out) == expected);
    }

    // A stream cannot go back: the copy is cut at every stretch whatever their share. Here the
    // stream is an appending descriptor of a file, which shows the bytes it was given.
    const std::string streamed = dir.file("streamed.bmp");
    const int fd = ::open(streamed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        // The name leads to the descriptor opened above, so `fd` has to stay open until this scope
        // has ended.
        zef::AtomicOutFile stream("/dev/fd/" + std::to_string(fd));
        FlipRuns flips(offsets);
        picture.WriteRuns(stream, flips, {});
        stream.commit(true);
    }
    ::close(fd);
    EXPECT_TRUE(zeftest::readBytes(streamed) == expected);
}

constexpr std::size_t MiB = 1 << 20;

// With no carrier the output must equal the input. In the third case a stride of 3 MiB - 1 puts
// the two carriers at offsets 0 and 3145727, the file's very first and last bytes.
INSTANTIATE_TEST_SUITE_P(
    Carrier, BmpBytesRuns,
    testing::Values(RunsCase{"no_carrier", 3 * MiB, 0, 1, 0},
                    RunsCase{"a_carrier_every_100_kb", 3 * MiB, 450, 100'000, 31},
                    RunsCase{"carriers_on_the_first_and_last_byte", 3 * MiB, 0, 3 * MiB - 1, 2},
                    RunsCase{"a_carrier_on_every_page", 3 * MiB, 100, 4096, 768},
                    RunsCase{"dense_carriers_across_window_edges", MiB + 7, 450, 3, 300'000},
                    RunsCase{"less_than_a_page", 1000, 10, 97, 10}),
    [](const testing::TestParamInfo<RunsCase>& p) { return std::string(p.param.name); });

TEST(BmpBytesCarrierRefuses, AnIndexPastTheEnd)
{
    TempDir dir;
    const std::string path = dir.file("picture.bmp");
    zeftest::writeBytes(path, zeftest::makeBmp(2, 2));
    carrier::BmpBytes picture(path);
    EXPECT_THROW(picture.At(picture.SampleCount()), zef::Error);
    // Starting at the count with a limit one higher leaves a single index, the first one past the
    // end.
    Every beyond(picture.SampleCount(), 1, picture.SampleCount() + 1);
    // out.bmp does not exist yet, so the index is what gets refused, not an output already there.
    EXPECT_THROW(picture.Write(dir.file("out.bmp"), false, beyond), zef::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
}

}  // namespace
