/*
 * Fetches a visitor's sample indices batch by batch and checks them, and checks the new values of
 * a writing pass before they are set. The constructor asks for the first batch, so next() and
 * done() can be used at once, and within asks again when a batch is used up.
 */
#include "carrier/SampleVisits.h"

#include <stdexcept>
#include <string>

namespace carrier::detail {

SampleVisits::SampleVisits(Visitor& visitor, std::uint64_t count, std::int32_t min,
                           std::int32_t max)
    : visitor_(visitor), count_(count), min_(min), max_(max)
{
    ask();
}

void SampleVisits::ask()
{
    at_ = 0;
    given_ = visitor_.Next(std::span(indices_));
    if (given_ > indices_.size())
        throw std::logic_error("a visitor gave more indices than it was asked for");
    // An empty batch ends the walk: at_ and given_ are both 0, which done() takes as finished.
    if (given_ == 0)
        return;
    // Ascending indices are all below the count when the last one is.
    bool ascending = !started_ || indices_[0] > last_;
    for (std::size_t i = 1; i < given_; ++i)
        ascending = ascending && indices_[i] > indices_[i - 1];
    if (!ascending)
        throw std::logic_error("sample indices asked out of order");
    started_ = true;
    last_ = indices_[given_ - 1];
    if (last_ >= count_)
        throw std::logic_error("sample " + std::to_string(last_) + " asked of a carrier of " +
                               std::to_string(count_));
}

void SampleVisits::checkValues(std::span<const std::int32_t> values) const
{
    for (const std::int32_t value : values)
        if (value < min_ || value > max_)
            throw std::logic_error("sample value " + std::to_string(value) + " outside its range");
}

}  // namespace carrier::detail
