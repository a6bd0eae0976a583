#pragma once

/** Process-wide switches from the host process's environment, each read once on first use and cached.
    [any] Wait-free after the first call of each accessor (a one-time initialisation guards that call). */
namespace Brennick
{

struct EnvToggles
{
    /** Stage-order crossfades start at the pair's shared landing position. */
    static bool t331Anchor() noexcept;
    /** The out instance dips its output by 6 dB around a paired stage-order change. */
    static bool t332Duck() noexcept;
    /** A paired stage-order change switches at once, without a crossfade. */
    static bool t246Hardswap() noexcept;
    /** Stage ramps slew at 9600 dB/s while the pair exchange is active. */
    static bool t306Recallslew() noexcept;
    /** The committed set follows the live set, lagging only the stage order. */
    static bool t272Audible() noexcept;
    /** Bits 0-2 of the shared-ramp variant (bit 2: a landing ramp survives target changes). */
    static int t322Sharedramp() noexcept;
};

}
