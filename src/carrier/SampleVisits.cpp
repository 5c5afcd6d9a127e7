#include "carrier/SampleVisits.h"

#include <stdexcept>
#include <string>

namespace carrier::detail {

SampleVisits::SampleVisits(Visitor& visitor, std::uint64_t count, std::int32_t min,
                           std::int32_t max)
    : visitor_(visitor), count_(count), min_(min), max_(max)
{
    advance();
}

void SampleVisits::advance()
{
    const std::uint64_t index = visitor_.Next();
    if (index == Visitor::End) {
        next_ = index;
        return;
    }
    if (index >= count_)
        throw std::logic_error("sample " + std::to_string(index) + " asked of a carrier of " +
                               std::to_string(count_));
    if (started_ && index <= next_)
        throw std::logic_error("sample indices asked out of order");
    started_ = true;
    next_ = index;
}

std::int32_t SampleVisits::take(std::int32_t value)
{
    const std::int32_t changed = visitor_.Take(value);
    if (min_ <= max_ && (changed < min_ || changed > max_))
        throw std::logic_error("sample value " + std::to_string(changed) + " outside its range");
    advance();
    return changed;
}

}  // namespace carrier::detail
