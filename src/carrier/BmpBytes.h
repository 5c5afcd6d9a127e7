#pragma once

#include "carrier/Carrier.h"
#include "core/ByteFile.h"

#include <vector>

namespace carrier {

// The first format's carrier: every byte of a BMP file is a sample, indexed by its offset, so
// that the marker, the header at 59 and the data from 450 are where the format puts them. Its
// passes read and write the file in large blocks; the stego engine's own passes over format 1
// take the open file from it (File) for their kernel copies.
class BmpBytes : public Carrier {
public:
    // Opens the file for reading; throws zef::FileError naming it when it cannot be read.
    explicit BmpBytes(const std::string& path);

    Kind kind() const override { return Kind::Bmp; }
    std::uint64_t SampleCount() const override { return size_; }
    std::int32_t SampleMin() const override { return 0; }
    std::int32_t SampleMax() const override { return 255; }

    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    void Write(const std::string& output, bool replace, Visitor& visitor,
               const zef::Progress& progress = {}) override;

    const zef::InFile& File() const { return file_; }

private:
    zef::InFile file_;
    std::uint64_t size_ = 0;
    // The block the last indexed reads came from: a header's few hundred samples cost one read.
    std::vector<std::uint8_t> block_;
    std::uint64_t blockAt_ = 0;
};

}  // namespace carrier
