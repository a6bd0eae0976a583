#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Brennick
{

/** How a switch reads its variable's text (nothing when the variable is absent). Integers are read as the C
    library's `atol` reads them: a text without digits reads 0. [any] Pure. */
namespace EnvRules
{
using Text = std::optional<std::string_view>;

/** On when absent; when present, on exactly when the integer reading is not 0. */
bool onUnlessZero (Text text) noexcept;
/** Off when absent; when present, on exactly when the integer reading is not 0. */
bool offUnlessNonZero (Text text) noexcept;
/** On when the variable exists, whatever its value. */
bool presence (Text text) noexcept;
/** Like `onUnlessZero`, except that an empty value also counts as on. */
bool onUnlessNonEmptyZero (Text text) noexcept;
/** On when the variable holds a non-empty value. */
bool nonEmpty (Text text) noexcept;
/** The integer reading when it is above 0, else `fallback`. */
std::int64_t positiveOr (Text text, std::int64_t fallback) noexcept;
/** 0 and 2 as read; any other non-zero reading gives 1. */
int zeroOneOrTwo (Text text) noexcept;
/** A set of three bits: a reading of 0 or less gives 0, otherwise the reading AND 7. */
int threeBits (Text text) noexcept;
/** The reading limited to 0..highest; `whenAbsent` when the variable is absent. */
int limitedLevel (Text text, int highest, int whenAbsent) noexcept;
}

/** The process-wide switches taken from the host process's environment.

    A cached switch reads its variable once, on first use, under a thread-safe one-time initialisation; changing the
    variable later has no effect until the process restarts. The processor calls `cacheAll` while it is constructed,
    so that no switch meets the environment for the first time on the audio thread: after that a cached accessor is
    one guard check and one load. The three uncached switches read the environment at every call.
    [any] cached accessors; [message] `cacheAll` and the uncached ones (they allocate). */
class EnvToggles
{
public:
    /** [message] Reads every cached switch now. */
    static void cacheAll();

    static bool t245Symarm();
    static bool t246Follow();
    static bool t246Hardswap();
    static bool t247Norescue();
    static bool t247Swapseed();
    static bool t248Lead();
    static bool t253Pairrepair();
    static bool t254Heal();
    static std::int64_t t255Leadblocks();
    static std::int64_t t255Leadus(); ///< microseconds
    static bool t257Start();
    static bool t259Askpeer();
    static bool t260Pairrescue();
    static bool t261Follower();
    static bool t263Align();
    static bool t265Abfreeze();
    static bool t267Cleansave();
    static bool t272Audible();
    static bool t276Guard();
    static bool t277Wait();
    static bool t280Catchup();
    static bool t284Cleansave();
    static bool t286Recallverify();
    static bool t288Deferrecip();
    static bool t290Trackpeer();
    static bool t294Pairgen();
    static bool t295Recallqueue();
    static bool t297Acceptolder();
    static bool t298Nofailclosed();
    static bool t299Expiryonly();
    static bool t301Sharedbarrier();
    static bool t302Coalesce();
    static bool t304Ramprecovery();
    static bool t305Freezenostomp();
    static bool t306Recallslew();
    static int t307Firehostrow(); ///< 0, 1 or 2
    static bool t308Ownershipword();
    static bool t312Nolocalwrite();
    static bool t313Freezekeep();
    static bool t314Samplestale();
    static bool t315Holdrecip();
    static bool t317Sameblock();
    static int t322Sharedramp(); ///< bits 0..2
    static int t324Mirrorcomp(); ///< 0..2
    static int t324Mirrortraj(); ///< 0..3
    static bool t325Freezedefer();
    static bool t331Anchor();
    static bool t332Duck();
    static bool chainDetect();
    static bool chainCompApply(); ///< asked only while chain detection runs

    static bool mirrorTrajectoryEnabled() { return t324Mirrortraj() != 0; }
    static bool mirrorTrajectoryAboveOne() { return t324Mirrortraj() > 1; }
    static bool mirrorTrajectoryFull() { return t324Mirrortraj() == 3; }

    /** [message] Uncached. */
    static bool t332Coalesce();
    /** [message] Uncached: a test rig drives the page's preset functions. */
    static bool autoRigRunActive();
};

}
