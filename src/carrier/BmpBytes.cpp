#include "carrier/BmpBytes.h"

#include "core/Errors.h"

#include <algorithm>

namespace carrier {

namespace {

// Passes move through the file in windows of this size: few calls, and the window stays in the
// second-level cache.
constexpr std::uint64_t Window = BmpBytes::MaxStretch;
static_assert(Window <= zef::AtomicOutFile::kBlock);
constexpr std::uint64_t Block = 4096;
// Carrier-free stretches at least this long are copied by the kernel; shorter ones go through the
// window with the carriers around them, where a call per stretch would cost more than the bytes.
constexpr std::uint64_t MinKernelCopy = 64 << 10;
// A long kernel copy is split so that the progress bars keep moving.
constexpr std::uint64_t CopyChunk = 32 << 20;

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

BmpBytes::BmpBytes(const std::string& path) : file_(path)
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

void BmpBytes::ReadRuns(RunVisitor& visitor)
{
    const zef::PageBuffer window = zef::AllocatePages(Window);
    for (std::uint64_t pos = visitor.NextOffset(); pos != RunVisitor::End;
         pos = visitor.NextOffset()) {
        pos = PageFloor(pos);
        const std::uint64_t end = StretchEnd(visitor, pos, std::min(pos + Window, size_));
        file_.readAt(static_cast<std::int64_t>(pos), window.get(),
                     static_cast<std::size_t>(end - pos));
        visitor.Visit(window.get(), pos, end);
    }
}

void BmpBytes::WriteRuns(zef::AtomicOutFile& out, RunVisitor& visitor,
                         const zef::Progress& progress)
{
    zef::ProgressBatch copied(progress);
    for (std::uint64_t pos = 0; pos < size_;) {
        const std::uint64_t next = visitor.NextOffset();
        const std::uint64_t gapEnd = next == RunVisitor::End ? size_ : PageFloor(next);
        if (gapEnd >= pos + MinKernelCopy) {
            for (; pos < gapEnd; pos += std::min(CopyChunk, gapEnd - pos)) {
                const std::uint64_t len = std::min(CopyChunk, gapEnd - pos);
                out.copyFrom(file_, static_cast<std::int64_t>(pos), static_cast<std::int64_t>(len));
                copied.add(static_cast<std::int64_t>(len));
            }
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
    copied.flush();
}

}  // namespace carrier
