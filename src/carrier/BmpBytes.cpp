#include "carrier/BmpBytes.h"

#include "core/Errors.h"

#include <algorithm>

namespace carrier {

namespace {

// Passes move through the file in windows of this size: few calls, and the window stays in the
// second-level cache.
constexpr std::uint64_t Window = BmpBytes::MaxStretch;
static_assert(Window <= zef::AtomicOutFile::kBlock);
constexpr std::uint64_t Block = BmpBytes::Page;
// Carrier-free stretches at least this long are copied by the kernel; shorter ones go through the
// window with the carriers around them, where a call per stretch would cost more than the bytes.
constexpr std::uint64_t MinKernelCopy = 64 << 10;
// A long kernel copy is split so that the progress bars keep moving.
constexpr std::uint64_t CopyChunk = 32 << 20;
// A file whose stretches hold at most this share of it is copied whole by the kernel and the
// stretches are written over the copy: a few calls instead of a cut, a read, a write and a
// hand-off to the writing thread at every stretch. The stretches are then copied twice, so the
// gain ends somewhere: in a 200 MB picture, carriers a page or more apart (a call each) cost as
// much either way at a tenth of the file and 1.1-1.3 times as much at a fifth; carriers in one
// run still gained at a quarter (0.9 of the time) and lost at a half (1.05-1.25).
constexpr std::uint64_t PatchShare = 8;

std::uint64_t PageFloor(std::uint64_t offset)
{
    return offset & ~(Block - 1);
}

// A stretch ends on a page, so that a sparse layout reads only the pages its carriers lie on.
std::uint64_t StretchEnd(RunVisitor& visitor, std::uint64_t start, std::uint64_t limit)
{
    return std::min(limit, PageFloor(visitor.StretchEnd(start, limit) + Block - 1));
}

[[noreturn]] void pastTheEnd(const std::string& path, std::uint64_t index)
{
    throw zef::Error("Внутренняя ошибка: в файле «" + path + "» нет байта " +
                     std::to_string(index) + ".");
}

}  // namespace

BmpBytes::BmpBytes(const std::string& path) : BmpBytes(zef::InFile(path)) {}

BmpBytes::BmpBytes(zef::InFile file) : file_(std::move(file))
{
    size_ = static_cast<std::uint64_t>(file_.size());
}

std::int32_t BmpBytes::At(std::uint64_t index)
{
    if (index >= size_)
        pastTheEnd(file_.path(), index);
    if (block_.empty() || index < blockAt_ || index >= blockAt_ + block_.size()) {
        blockAt_ = index - index % Block;
        block_.resize(static_cast<std::size_t>(std::min(Block, size_ - blockAt_)));
        file_.readAt(static_cast<std::int64_t>(blockAt_), block_.data(), block_.size());
    }
    return block_[static_cast<std::size_t>(index - blockAt_)];
}

void BmpBytes::Read(Visitor& visitor, const zef::Progress& progress)
{
    zef::ProgressBatch read(progress);
    const zef::PageBuffer window = zef::AllocatePages(Window);
    std::uint64_t start = 0, end = 0;
    for (std::uint64_t index = visitor.Next(); index != Visitor::End; index = visitor.Next()) {
        if (index >= size_)
            pastTheEnd(file_.path(), index);
        if (index >= end) {
            // Only the windows that hold a visited sample are read.
            start = index - index % Window;
            end = std::min(start + Window, size_);
            file_.readAt(static_cast<std::int64_t>(start), window.get(),
                         static_cast<std::size_t>(end - start));
            read.add(static_cast<std::int64_t>(end - start));
        }
        visitor.Take(window[static_cast<std::size_t>(index - start)]);
    }
}

void BmpBytes::Write(const std::string& output, bool replace, Visitor& visitor,
                     const zef::Progress& progress)
{
    zef::AtomicOutFile out(output);
    zef::ProgressBatch written(progress);
    std::uint64_t index = visitor.Next();
    for (std::uint64_t pos = 0; pos < size_;) {
        const std::uint64_t end = std::min(pos + Window, size_);
        std::uint8_t* const w = out.claim();
        file_.readAt(static_cast<std::int64_t>(pos), w, static_cast<std::size_t>(end - pos));
        for (; index < end; index = visitor.Next()) {
            std::uint8_t& sample = w[index - pos];
            sample = static_cast<std::uint8_t>(std::clamp(visitor.Take(sample), 0, 255));
        }
        out.put(static_cast<std::size_t>(end - pos));
        written.add(static_cast<std::int64_t>(end - pos));
        pos = end;
    }
    if (index != Visitor::End)
        pastTheEnd(file_.path(), index);
    out.commit(replace);
}

template <class Reach, class After>
void BmpBytes::ForEachStretch(RunVisitor& visitor, Reach&& reach, After&& after)
{
    const zef::PageBuffer window = zef::AllocatePages(Window);
    for (std::uint64_t pos = visitor.NextOffset(); pos != RunVisitor::End;
         pos = visitor.NextOffset()) {
        if (pos >= size_)
            pastTheEnd(file_.path(), pos);
        pos = PageFloor(pos);
        const std::uint64_t end = StretchEnd(visitor, pos, std::min(pos + reach(pos), size_));
        file_.readAt(static_cast<std::int64_t>(pos), window.get(),
                     static_cast<std::size_t>(end - pos));
        visitor.Visit(window.get(), pos, end);
        after(window.get(), pos, end);
    }
}

void BmpBytes::ReadRuns(RunVisitor& visitor)
{
    ForEachStretch(
        visitor, [](std::uint64_t) { return Window; },
        [](const std::uint8_t*, std::uint64_t, std::uint64_t) {});
}

void BmpBytes::WriteRuns(zef::AtomicOutFile& out, RunVisitor& visitor,
                         const zef::Progress& progress, Route route)
{
    zef::ProgressBatch copied(progress);
    if (route == Route::Choose)
        route = Chosen(out, visitor);
    if (route == Route::Patch)
        PatchRuns(out, visitor, copied);
    else
        StreamRuns(out, visitor, copied);
    copied.flush();
}

BmpBytes::Route BmpBytes::Chosen(const zef::AtomicOutFile& out, const RunVisitor& visitor) const
{
    // A stream cannot be written at an offset: it is cut at every stretch as it goes.
    if (out.kind() != zef::AtomicOutFile::Kind::File)
        return Route::Stream;
    return visitor.StretchBytes() <= size_ / PatchShare ? Route::Patch : Route::Stream;
}

void BmpBytes::StreamRuns(zef::AtomicOutFile& out, RunVisitor& visitor, zef::ProgressBatch& copied)
{
    for (std::uint64_t pos = 0; pos < size_;) {
        const std::uint64_t next = visitor.NextOffset();
        const std::uint64_t gapEnd = next == RunVisitor::End ? size_ : PageFloor(next);
        if (gapEnd >= pos + MinKernelCopy) {
            KernelCopy(out, pos, gapEnd, copied);
            pos = gapEnd;
            continue;
        }
        const std::uint64_t end = StretchEnd(visitor, pos, std::min(pos + Window, size_));
        std::uint8_t* const w = out.claim();
        file_.readAt(static_cast<std::int64_t>(pos), w, static_cast<std::size_t>(end - pos));
        visitor.Visit(w, pos, end);
        out.put(static_cast<std::size_t>(end - pos));
        copied.add(static_cast<std::int64_t>(end - pos));
        pos = end;
    }
}

void BmpBytes::PatchRuns(zef::AtomicOutFile& out, RunVisitor& visitor, zef::ProgressBatch& copied)
{
    KernelCopy(out, 0, size_, copied);
    // Every byte of a stretch is read and written again, so a stretch starts a page long and
    // doubles only while the carriers go on without a gap: sparse carriers cost a page each,
    // dense ones a few calls per window.
    std::uint64_t lastEnd = RunVisitor::End, length = Block;
    const auto reach = [&](std::uint64_t pos) {
        length = pos == lastEnd ? std::min(2 * length, Window) : Block;
        return length;
    };
    ForEachStretch(visitor, reach,
                   [&](const std::uint8_t* bytes, std::uint64_t start, std::uint64_t end) {
                       out.writeAt(static_cast<std::int64_t>(start), bytes,
                                   static_cast<std::size_t>(end - start));
                       lastEnd = end;
                   });
}

void BmpBytes::KernelCopy(zef::AtomicOutFile& out, std::uint64_t from, std::uint64_t to,
                          zef::ProgressBatch& copied)
{
    for (std::uint64_t pos = from; pos < to; pos += std::min(CopyChunk, to - pos)) {
        const std::uint64_t len = std::min(CopyChunk, to - pos);
        out.copyFrom(file_, static_cast<std::int64_t>(pos), static_cast<std::int64_t>(len));
        copied.add(static_cast<std::int64_t>(len));
    }
}

}  // namespace carrier
