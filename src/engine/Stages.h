#pragma once

/** The gain stages of one sample: a left/right stage scales each channel, a mid/side stage scales the sum and the
    difference. An instance of a pair runs its own two stages in the order its role and the stage-order flag give; a
    stand-alone instance runs both halves of the pair, with the two adjacent like stages merged into one.
    [any] Pure functions. */
namespace Brennick
{

struct Frame
{
    float left;
    float right;
};

/** The four gains of one end of the pair: L and R of its left/right stage, M and S of its mid/side stage. */
struct StageGains
{
    float left = 1.0f;
    float right = 1.0f;
    float mid = 1.0f;
    float side = 1.0f;

    static constexpr StageGains unity() noexcept { return {}; }
};

inline Frame leftRightStage (Frame x, float gainL, float gainR) noexcept
{
    return {x.left * gainL, x.right * gainR};
}

/** With both gains at exactly 1 the stage is the identity, bit for bit: a mixing engineer's unity stays unity. */
inline Frame midSideStage (Frame x, float gainM, float gainS) noexcept
{
    if (gainM == 1.0f && gainS == 1.0f)
        return x;
    const float mid = (x.left + x.right) * 0.5f * gainM;
    const float side = (x.left - x.right) * 0.5f * gainS;
    return {mid + side, mid - side};
}

/** Paired: this end's own stages only. `midSideFirst` is the stage-order flag XOR role 2. */
inline Frame applyOwnStages (Frame x, const StageGains& own, bool midSideFirst) noexcept
{
    if (midSideFirst)
        return leftRightStage (midSideStage (x, own.mid, own.side), own.left, own.right);
    return midSideStage (leftRightStage (x, own.left, own.right), own.mid, own.side);
}

/** Stand-alone: the in half, then the out half in the reverse order, the middle stages merged (in gain first).
    `midSideFirst` is the stage-order flag. */
inline Frame applyBothHalves (Frame x, const StageGains& in, const StageGains& out, bool midSideFirst) noexcept
{
    if (midSideFirst)
    {
        const Frame first = midSideStage (x, in.mid, in.side);
        const Frame middle = leftRightStage (first, in.left * out.left, in.right * out.right);
        return midSideStage (middle, out.mid, out.side);
    }
    const Frame first = leftRightStage (x, in.left, in.right);
    const Frame middle = midSideStage (first, in.mid * out.mid, in.side * out.side);
    return leftRightStage (middle, out.left, out.right);
}

}
