#pragma once

#include "rig/PairRig.h"

#include <algorithm>
#include <cmath>

namespace Brennick::Rig
{

/** The largest sample of what left the pair (the last end's output) minus what entered it (end 0's input) over the
    recorded stretch, against the input's peak, in dB; −240 dB when they are the same. */
inline double residualDb (const PairRig& rig)
{
    const auto& source = rig.audioIn (0);
    const auto& result = rig.audioOut (rig.endCount() - 1);
    double peak = 0.0, error = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            const double in = source.getSample (channel, i);
            peak = std::max (peak, std::abs (in));
            error = std::max (error, std::abs (static_cast<double> (result.getSample (channel, i)) - in));
        }
    return 20.0 * std::log10 (std::max (error, 1.0e-12) / peak);
}

}
