#pragma once

#include "carrier/Carrier.h"
#include "core/Files.h"

#include <vector>

namespace carrier {

// A pass over the first format's carriers, which come in runs of eight consecutive bytes: a
// per-sample visit would cost more than the bits it moves. The carrier hands over the file in
// stretches of consecutive bytes held in memory, and copies by the kernel, or skips, what lies
// between them; the visitor patches or reads its carriers in each stretch.
class RunVisitor {
public:
    static constexpr std::uint64_t End = Visitor::End;

    virtual ~RunVisitor() = default;
    // The offset of the first byte the visitor still has to see; End when none is left.
    virtual std::uint64_t NextOffset() = 0;
    // Where a stretch from `start`, at most up to `limit`, may end: after its last carrier that
    // ends by `limit`, or `limit` itself when a carrier runs on past it. The carrier rounds it up
    // to its own block.
    virtual std::uint64_t StretchEnd(std::uint64_t start, std::uint64_t limit) = 0;
    // The bytes [start, end) of the file: a writing pass keeps what is changed in them.
    virtual void Visit(std::uint8_t* bytes, std::uint64_t start, std::uint64_t end) = 0;
    // About how many bytes the stretches of a whole pass hold, in whole pages: a writing pass
    // chooses by it how to copy the rest.
    virtual std::uint64_t StretchBytes() const = 0;
};

// The first format's carrier: every byte of a BMP file is a sample, indexed by its offset, so
// that the marker, the header at 59 and the data from 450 are where the format puts them. Its
// passes read and write the file in large blocks.
class BmpBytes : public Carrier {
public:
    // Opens the file for reading; throws zef::FileError naming it when it cannot be read.
    explicit BmpBytes(const std::string& path);
    // The same for a file open already.
    explicit BmpBytes(zef::InFile file);

    Kind kind() const override { return Kind::Bmp; }
    std::uint64_t SampleCount() const override { return size_; }
    std::int32_t SampleMin() const override { return 0; }
    std::int32_t SampleMax() const override { return 255; }

    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    void Write(const std::string& output, bool replace, Visitor& visitor,
               const zef::Progress& progress = {}) override;

    // The longest stretch a pass over runs hands over.
    static constexpr std::uint64_t MaxStretch = 256 << 10;
    // Stretches begin and end on pages of this size (the file's last byte aside).
    static constexpr std::uint64_t Page = 4096;

    // How WriteRuns makes the copy: in one pass that cuts it at every stretch (Stream), or by
    // copying the file whole and writing the stretches over it (Patch). Choose takes Patch when
    // the stretches are a small part of the file and the output can be written at an offset.
    enum class Route { Choose, Stream, Patch };

    // The passes over runs. ReadRuns reads only the blocks that hold a carrier. WriteRuns writes
    // the whole file to `out`, which the caller puts in place. Streamed, long stretches without
    // carriers are copied by the kernel and the rest goes through the output's own buffers, so
    // that another thread may write one while the next is read and patched; patched, the kernel
    // copies the whole file in a few calls and the stretches are read, patched and written back
    // at their offsets. `progress` is told of the bytes copied.
    void ReadRuns(RunVisitor& visitor);
    void WriteRuns(zef::AtomicOutFile& out, RunVisitor& visitor, const zef::Progress& progress,
                   Route route = Route::Choose);

    const zef::InFile& File() const { return file_; }

private:
    Route Chosen(const zef::AtomicOutFile& out, const RunVisitor& visitor) const;
    void StreamRuns(zef::AtomicOutFile& out, RunVisitor& visitor, zef::ProgressBatch& copied);
    void PatchRuns(zef::AtomicOutFile& out, RunVisitor& visitor, zef::ProgressBatch& copied);
    void KernelCopy(zef::AtomicOutFile& out, std::uint64_t from, std::uint64_t to,
                    zef::ProgressBatch& copied);
    // Reads each stretch, at most reach(start) bytes long, for the visitor, then calls
    // after(bytes, start, end).
    template <class Reach, class After>
    void ForEachStretch(RunVisitor& visitor, Reach&& reach, After&& after);

    zef::InFile file_;
    std::uint64_t size_ = 0;
    // The block the last indexed reads came from: a header's few hundred samples cost one read.
    std::vector<std::uint8_t> block_;
    std::uint64_t blockAt_ = 0;
};

}  // namespace carrier
