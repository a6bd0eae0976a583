#pragma once

#include <cmath>
#include <limits>

/** The stand-alone instance's signal path in double precision, written from the stage rules and not from the
    engine's code, so that both can be held against it. */
namespace Reference
{
struct Model
{
    double l, r;
};

inline double lin (double db)
{
    return std::pow (10.0, db / 20.0);
}

inline Model leftRight (Model x, double l, double r)
{
    return {x.l * l, x.r * r};
}

inline Model midSide (Model x, double m, double s)
{
    const double mid = (x.l + x.r) / 2 * m, side = (x.l - x.r) / 2 * s;
    return {mid + side, mid - side};
}

struct Setting
{
    double in[4], out[4], trim, remTrim;
};

/** A stand-alone instance in double precision: trim, the in end's stages, the out end's in reverse, output trim;
    a bypass route holds its stages (or everything) at unity. */
inline Model modelInstance (Model x, const Setting& s, bool swap, bool bypass, bool stereoChain, bool midSideChain)
{
    const auto g = [&] (const double* dB, int i, bool routeOff) { return routeOff || bypass ? 1.0 : lin (dB[i]); };
    const bool lrOff = stereoChain, msOff = midSideChain;
    const double t = bypass ? 1.0 : lin (s.trim), r = bypass ? 1.0 : lin (s.remTrim);
    x = {x.l * t, x.r * t};
    const auto inLr = [&] (Model v) { return leftRight (v, g (s.in, 0, lrOff), g (s.in, 1, lrOff)); };
    const auto inMs = [&] (Model v) { return midSide (v, g (s.in, 2, msOff), g (s.in, 3, msOff)); };
    const auto outLr = [&] (Model v) { return leftRight (v, g (s.out, 0, lrOff), g (s.out, 1, lrOff)); };
    const auto outMs = [&] (Model v) { return midSide (v, g (s.out, 2, msOff), g (s.out, 3, msOff)); };
    x = swap ? outMs (outLr (inLr (inMs (x)))) : outLr (outMs (inMs (inLr (x))));
    return {x.l * r, x.r * r};
}

/** Whether a processor that runs its gain loop with subnormals flushed may turn `expected` into `got`: a normal
    sample leaves exactly as it is, a subnormal one as it is or as a zero of its sign. An instance that is paired
    always runs the loop, a stand-alone one at unity passes its input untouched, so either may happen in one chain. */
inline bool leavesAs (float expected, float got)
{
    const bool subnormal = expected != 0.0f && std::abs (expected) < std::numeric_limits<float>::min();
    const bool sameSign = std::signbit (expected) == std::signbit (got);
    return sameSign && (expected == got || (subnormal && got == 0.0f));
}
}
