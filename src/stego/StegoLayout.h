#pragma once

// Where the carriers of the hidden bytes lie, and how one byte goes into (and comes out of) its
// eight carriers. Private to the stego engine.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace stego::detail {

// Every layout is at most two arithmetic sequences of runs: run j of a group starts at
// first + j * stride and carries perRun hidden bytes on consecutive carriers. Describing the
// positions this way lets a pass jump over empty stretches and size a window without visiting
// each byte.
struct RunGroup {
    std::int64_t first = 0;
    std::int64_t stride = 0;
    std::int64_t runs = 0;
    std::int64_t perRun = 0;
};

struct CarrierPlan {
    std::array<RunGroup, 2> groups{};
    std::size_t count = 0;
};

// Positions of n hidden bytes at `layout` in a picture of s bytes. Only for sizes LayoutRefusal
// admits: then the carriers never overlap and come in increasing order.
CarrierPlan MakePlan(std::uint8_t layout, std::int64_t s, std::int64_t n);

// About how many bytes of the picture lie on the `page`-sized pages that hold the plan's
// carriers: what a pass that visits only those pages goes through. Counted per group, not per
// run, so that it costs nothing for any size: an average over where the runs start, not a bound.
std::int64_t PagedBytes(const CarrierPlan& plan, std::int64_t page);

// A place in a plan: the next hidden byte is number `done` of run `run` of group `group`.
struct Cursor {
    std::size_t group = 0;
    std::int64_t run = 0;
    std::int64_t done = 0;
};

inline bool AtEnd(const CarrierPlan& plan, const Cursor& cur)
{
    return cur.group >= plan.count;
}

inline std::int64_t PositionOf(const CarrierPlan& plan, const Cursor& cur)
{
    const RunGroup& g = plan.groups[cur.group];
    return g.first + cur.run * g.stride + 8 * cur.done;
}

// The stretch from the cursor up to the end of the last carrier that ends by `limit`: its end
// offset and the number of hidden bytes in it. Computed from the sequences, not byte by byte.
struct Reach {
    std::int64_t end = 0;
    std::int64_t bytes = 0;
};
Reach ReachFrom(const CarrierPlan& plan, Cursor cur, std::int64_t limit);

// Visits the next `bytes` hidden bytes and moves the cursor past them. Each call
// visit(offset, perRun, stride, runs) stands for `runs` runs of perRun bytes' carriers at offset,
// offset + stride, ...: a whole stretch of a sparse layout goes in one call, and the caller's
// loop over it stays tight.
template <class Visit>
void Walk(const CarrierPlan& plan, Cursor& cur, std::int64_t bytes, Visit&& visit)
{
    while (bytes > 0) {
        const RunGroup& g = plan.groups[cur.group];
        const std::int64_t at = g.first + cur.run * g.stride + 8 * cur.done;
        if (cur.done == 0 && bytes >= g.perRun) {
            const std::int64_t whole = std::min(g.runs - cur.run, bytes / g.perRun);
            visit(at, g.perRun, g.stride, whole);
            bytes -= whole * g.perRun;
            cur.run += whole;
        } else {
            const std::int64_t count = std::min(g.perRun - cur.done, bytes);
            visit(at, count, std::int64_t{0}, std::int64_t{1});
            bytes -= count;
            cur.done += count;
            if (cur.done < g.perRun)
                break;  // the stretch ends inside this run
            cur.done = 0;
            ++cur.run;
        }
        if (cur.run == g.runs) {
            cur.run = 0;
            ++cur.group;
        }
    }
}

// Moves the cursor past the next `bytes` hidden bytes.
inline void Skip(const CarrierPlan& plan, Cursor& cur, std::int64_t bytes)
{
    Walk(plan, cur, bytes, [](std::int64_t, std::int64_t, std::int64_t, std::int64_t) {});
}

// Runs a pass's loops over the next `count` hidden bytes, whose carriers lie in `window`, a copy
// of the file from `windowStart`: strided(carriers, stride, bytes, runs) where a run holds one
// byte, consecutive(carriers, bytes, perRun) for each longer run. Returns `bytes` moved past them.
template <class Carrier, class Byte, class Strided, class Consecutive>
Byte* ForEachRun(const CarrierPlan& plan, Cursor& cur, std::int64_t count, Carrier* window,
                 std::int64_t windowStart, Byte* bytes, Strided&& strided,
                 Consecutive&& consecutive)
{
    Walk(plan, cur, count,
         [&](std::int64_t at, std::int64_t perRun, std::int64_t stride, std::int64_t runs) {
             Carrier* carriers = window + (at - windowStart);
             if (perRun == 1) {
                 strided(carriers, stride, bytes, runs);
                 bytes += runs;
                 return;
             }
             for (std::int64_t r = 0; r < runs; ++r, carriers += stride, bytes += perRun)
                 consecutive(carriers, bytes, perRun);
         });
    return bytes;
}

// Eight carrier bytes are handled as one little-endian word: carrier i is byte i of the word.
inline std::uint64_t Load8(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline void Store8(std::uint8_t* p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

constexpr std::uint64_t LowBits = 0x0101010101010101ull;

// Spread[v] puts bit 7 of v into carrier 0, bit 6 into carrier 1, ... bit 0 into carrier 7.
constexpr std::array<std::uint64_t, 256> MakeSpread()
{
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned i = 0; i < 8; ++i)
            t[v] |= static_cast<std::uint64_t>((v >> (7 - i)) & 1u) << (8 * i);
    return t;
}
inline constexpr std::array<std::uint64_t, 256> Spread = MakeSpread();

inline void Embed(std::uint8_t* carriers, std::uint8_t value)
{
    Store8(carriers, (Load8(carriers) & ~LowBits) | Spread[value]);
}

// Carriers from..from + count - 1 of a byte whose carriers a window edge splits; `carriers`
// points at carrier `from`.
inline void EmbedBits(std::uint8_t* carriers, std::uint8_t value, int from, int count)
{
    for (int i = 0; i < count; ++i)
        carriers[i] =
            static_cast<std::uint8_t>((carriers[i] & 0xFE) | ((value >> (7 - from - i)) & 1));
}

inline std::uint8_t GatherBits(const std::uint8_t* carriers, int from, int count)
{
    unsigned value = 0;
    for (int i = 0; i < count; ++i)
        value |= (carriers[i] & 1u) << (7 - from - i);
    return static_cast<std::uint8_t>(value);
}

// The multiplier moves the low bit of carrier i (word bit 8i) to word bit 63 - i; no two partial
// products meet, so nothing carries and the top byte is the gathered value.
inline std::uint8_t Gather(const std::uint8_t* carriers)
{
    return static_cast<std::uint8_t>(((Load8(carriers) & LowBits) * 0x8040201008040201ull) >> 56);
}

// The tight loops, one per shape of a layout: consecutive carriers (a whole level 'e' file, a block
// at 'h') and one byte every `stride` bytes (level 'm'). They work on their own pointers and
// counts, so the compiler keeps everything in registers instead of reloading what a store
// through a byte pointer might have changed.
inline void EmbedRun(std::uint8_t* __restrict carriers, const std::uint8_t* __restrict bytes,
                     std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        Embed(carriers + 8 * i, bytes[i]);
}

inline void EmbedStrided(std::uint8_t* __restrict carriers, std::int64_t stride,
                         const std::uint8_t* __restrict bytes, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        Embed(carriers + i * stride, bytes[i]);
}

inline void GatherRun(const std::uint8_t* __restrict carriers, std::uint8_t* __restrict bytes,
                      std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        bytes[i] = Gather(carriers + 8 * i);
}

inline void GatherStrided(const std::uint8_t* __restrict carriers, std::int64_t stride,
                          std::uint8_t* __restrict bytes, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        bytes[i] = Gather(carriers + i * stride);
}

}  // namespace stego::detail
