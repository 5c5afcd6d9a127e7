#pragma once

// A carrier over arbitrary file bytes: it must refuse, or read, write and read back what it
// wrote; never crash, hang, or write a sample other than the one asked for.

#include "OutputFolder.h"
#include "carrier/Carrier.h"
#include "core/Errors.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fuzz {

// Every seventh sample, moved by one inside the carrier's range; remembers the new values.
class Changes : public carrier::Visitor {
public:
    Changes(std::uint64_t count, std::int32_t min, std::int32_t max)
        : count_(count), min_(min), max_(max)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && next_ < count_; ++n, next_ += 7)
            given_.push_back(indices[n] = next_);
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            if (value < min_ || value > max_)
                std::abort();
            value = value == max_ ? value - 1 : value + 1;
            written[given_[taken_++]] = value;
        }
    }
    std::map<std::uint64_t, std::int32_t> written;

private:
    std::uint64_t count_;
    std::int32_t min_, max_;
    std::uint64_t next_ = 0;
    std::vector<std::uint64_t> given_;
    std::size_t taken_ = 0;
};

// Reads back the samples `expected` names and aborts at the first that differs.
class Check : public carrier::Visitor {
public:
    explicit Check(const std::map<std::uint64_t, std::int32_t>& expected)
        : expected_(expected), at_(expected.begin()), given_(expected.begin())
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && given_ != expected_.end(); ++n, ++given_)
            indices[n] = given_->first;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (const std::int32_t value : values)
            if (value != (at_++)->second)
                std::abort();
    }

private:
    const std::map<std::uint64_t, std::int32_t>& expected_;
    std::map<std::uint64_t, std::int32_t>::const_iterator at_, given_;
};

template <typename Carrier> void RunCarrier(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = outputFolder();
    const int fd = ::memfd_create("container", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string output = folder + "/out";
    try {
        Carrier container("/proc/self/fd/" + std::to_string(fd));
        Changes changes(container.SampleCount(), container.SampleMin(), container.SampleMax());
        if (container.SampleCount() > 0)
            container.At(container.SampleCount() - 1);
        container.Write(output, true, changes);
        Carrier written(output);
        if (written.SampleCount() != container.SampleCount())
            std::abort();
        Check check(changes.written);
        written.Read(check);
    } catch (const zef::Error&) {
    }
    ::unlink(output.c_str());
    ::close(fd);
}

}  // namespace fuzz
