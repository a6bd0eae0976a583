#pragma once

#include "engine/Stages.h"

#include <cstdint>

/** Switching the order of two gain stages at one sample would step the audio whenever the gains are not unity, so
    the audio path crossfades from the old order to the new one over 2 ms. Stand-alone it mixes the outputs of the
    two orders; paired it splits the left/right gain across the mid/side stage. Around a paired change the out
    instance also dips its output by 6 dB (the duck), so that a residual mismatch between the ends is not heard.
    [audio] Not thread-safe; `prepare` also runs from `prepareToPlay`. */
namespace Brennick
{

/** What the block knows when it handles an order change. */
struct StageOrderContext
{
    std::int64_t position = 0;         ///< the block's first timeline position
    double sampleRate = 0.0;           ///< 0 when not yet known
    int preparedBlockSize = 1;         ///< at least 1
    bool pairActive = false;           ///< the pair is linked (or held), so the paired crossfade applies
    int role = 1;                      ///< the coordinator's role (1 in, 2 out)
    std::int64_t landingPosition = -1; ///< the pair's shared landing of the change, -1 none
    std::int64_t chainCompensation = 0;
};

class StageOrderMorph
{
public:
    static constexpr double crossfadeSeconds = 0.002;
    static constexpr int minimumDuckEdgeSamples = 32;
    static constexpr double maximumAnchorDistanceMinimum = 8000.0;

    /** Starts with `order` applied and nothing running. */
    void prepare (bool order) noexcept;
    /** Forgets the anchor and the duck (the timeline restarted). */
    void forgetPositions() noexcept;

    /** Once per block that runs the sample loop, with the current stage-order flag. */
    void beginStageOrderChange (bool order, const StageOrderContext& context) noexcept;

    bool isRunning() const noexcept { return morphActive; }
    bool hasDuck() const noexcept { return duckEnd > 0; }
    bool appliedOrder() const noexcept { return appliedStageOrder; }
    float progress() const noexcept { return morphProgress; }
    std::int64_t anchor() const noexcept { return morphAnchor; }
    /** Ends within `numSamples` more samples (the pair's barrier test). */
    bool completesWithin (int numSamples, double sampleRate) const noexcept;

    /** The stage output of one sample while a crossfade runs. `pairActive` as for the block. */
    Frame stageOrderSample (std::int64_t position, Frame x, const StageGains& own, const StageGains& partner,
                            bool pairActive, int role) noexcept;
    /** The output factor of one sample: 1 outside a duck, down to 0.5 inside. */
    float duckGain (std::int64_t position) noexcept;

    /** The paired crossfade stage: the left/right gain split as g^(1-h) before and g^h after (role 1). */
    static Frame splitStage (Frame x, const StageGains& own, double h, int role) noexcept;

private:
    void advance (std::int64_t position) noexcept;
    float crossfadeStep() const noexcept;
    static std::int64_t duckTail (double sampleRate, int preparedBlockSize) noexcept;

    bool appliedStageOrder = false;
    bool morphActive = false;
    bool morphFromOrder = false;
    float morphProgress = 0.0f;
    std::int64_t morphAnchor = -1;
    std::int64_t duckStart = -1;
    std::int64_t duckEnd = -1;
    double sampleRate = 0.0;
};

}
