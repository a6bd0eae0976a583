#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

// The shared block is read by two processes that may come from different builds: its words are fixed-size,
// little-endian and lock-free, so that an atomic in one process is the same word in the other.
static_assert (std::endian::native == std::endian::little);
static_assert (std::atomic<std::uint8_t>::is_always_lock_free && sizeof (std::atomic<std::uint8_t>) == 1);
static_assert (std::atomic<std::int16_t>::is_always_lock_free && sizeof (std::atomic<std::int16_t>) == 2);
static_assert (std::atomic<std::uint16_t>::is_always_lock_free && sizeof (std::atomic<std::uint16_t>) == 2);
static_assert (std::atomic<std::uint32_t>::is_always_lock_free && sizeof (std::atomic<std::uint32_t>) == 4);
static_assert (std::atomic<std::int32_t>::is_always_lock_free && sizeof (std::atomic<std::int32_t>) == 4);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free && sizeof (std::atomic<std::uint64_t>) == 8);
static_assert (std::atomic<std::int64_t>::is_always_lock_free && sizeof (std::atomic<std::int64_t>) == 8);
static_assert (std::atomic<float>::is_always_lock_free && sizeof (std::atomic<float>) == 4);
static_assert (alignof (std::atomic<std::uint64_t>) == 8 && alignof (std::atomic<std::int64_t>) == 8);

namespace Brennick::SharedBlock
{
inline constexpr std::uint32_t layoutVersion = 139;
inline constexpr std::size_t blockBytes = 141952;

/** Marks the fixed headers of the block's records and its trailer. */
inline constexpr std::uint32_t recordMagic = 0x534D5332;

/** The third word of the trailer, after the magic and the layout version. */
inline constexpr std::uint32_t trailerSize = 128;

/** The header, the scalar exchange fields and both A/B texts: what a reader copies under the main word. */
inline constexpr std::size_t stateAreaBytes = 8320;

inline constexpr std::size_t abTextBytes = 4096;
inline constexpr std::size_t presetNameBytes = 64;
inline constexpr std::size_t historyFrames = 8192;
inline constexpr std::size_t laneCount = 10;
inline constexpr std::size_t bypassFlagCount = 3;
inline constexpr std::size_t parameterSetEntries = 24;
inline constexpr std::size_t gainChannels = 4; ///< L, R, M, S

/** Per-role arrays of the block hold role 1 ("in") at index 0 and role 2 ("out") at index 1. */
inline constexpr std::size_t roleCount = 2;

/** Landing positions on the shared timeline: these two negatives mean something, any other negative means none. */
inline constexpr std::int64_t noLanding = -1;
inline constexpr std::int64_t landsAnyTime = -2; ///< a staged recall entry that waits to be armed
}
