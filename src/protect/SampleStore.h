#pragma once

#include "carrier/SampleStore.h"

// The protected format works on the carriers' samples in memory under the names it has always
// used for them.
namespace protect {

using carrier::SampleStore;
using carrier::SampleType;
using carrier::StoreOver;

namespace detail {
using carrier::detail::Load;
using carrier::detail::SampleBytes;
using carrier::detail::Store;
using carrier::detail::WithType;
}  // namespace detail

}  // namespace protect
