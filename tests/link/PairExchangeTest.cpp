#include "rig/PairRig.h"

#include "parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
constexpr std::array gains{Param::gainInL,  Param::gainInR,  Param::gainInM,  Param::gainInS,
                           Param::gainOutL, Param::gainOutR, Param::gainOutM, Param::gainOutS};

/** Both ends restored as a pair in group "A", prepared and met. */
void bringUp (PairRig& rig)
{
    rig.bringUpBothEnds();
    rig.step (300ms);
    ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (0)));
    ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (1)));
}

void expectSameValues (const PairRig& rig, std::initializer_list<Param> params)
{
    for (const auto param : params)
        EXPECT_FLOAT_EQ (rig.value (0, param), rig.value (1, param)) << Brennick::idOf (param);
}

/** In and out of each channel cancel at both ends, to within the sum of two 0.1 dB steps' rounding. */
void expectGroupedPairsSumToZero (const PairRig& rig)
{
    for (int end = 0; end < 2; ++end)
        for (std::size_t channel = 0; channel < gains.size() / 2; ++channel)
        {
            const auto input = gains[channel];
            const auto output = gains[channel + gains.size() / 2];
            EXPECT_NEAR (rig.value (end, input) + rig.value (end, output), 0.0f, 1.0e-3f)
                << "end " << end << ' ' << Brennick::idOf (input);
        }
}

/** A gain on the 0.1 dB grid of its range. */
float anyGain (PairRig& rig)
{
    return rig.uniform (Brennick::GainRange::minDb, Brennick::GainRange::maxDb, Brennick::GainRange::stepDb);
}

/** Edits of the gains at either end, one at a time. The sequence is the seed's: which end, which gain, what
    value, from where (a gesture or automation), and how long until the next. */
void editFromBothEnds (PairRig& rig)
{
    for (int edit = 0; edit < 400; ++edit)
    {
        const int end = rig.uniformInt (0, 1);
        const auto param = gains[static_cast<std::size_t> (rig.uniformInt (0, gains.size() - 1))];
        const float value = anyGain (rig);
        if (rig.uniformInt (0, 1) == 0)
            rig.set (end, param, value);
        else
            rig.setFromAutomation (end, param, value);
        rig.step (std::chrono::milliseconds (rig.uniformInt (0, 12)));
    }
}
}

TEST (PairExchange, AGainSetAtEitherEndReachesTheOtherWithinAFewTicks)
{
    PairRig rig;
    bringUp (rig);

    rig.set (0, Param::gainInL, 6.0f);
    rig.step (50ms);
    EXPECT_FLOAT_EQ (rig.value (1, Param::gainInL), 6.0f);

    rig.setFromAutomation (1, Param::gainOutM, -4.5f);
    rig.step (50ms);
    EXPECT_FLOAT_EQ (rig.value (0, Param::gainOutM), -4.5f);
}

TEST (PairExchange, EditsOfOneGroupedChannelThatCrossBetweenTheEndsLeaveThePairWhole)
{
    // This seed's sequence has both ends edit their own halves of the right channel before either edit has
    // arrived at the other end: a side that took the peer's in but kept its own out no longer summed to 0 dB.
    PairRig rig (PairRig::Options{.seed = 10698729733113907710u});
    bringUp (rig);
    editFromBothEnds (rig);
    rig.step (2s);
    expectSameValues (rig, {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS, Param::gainOutL,
                            Param::gainOutR, Param::gainOutM, Param::gainOutS});
}

TEST (PairExchange, AMirrorWaitsForAPartnerStoreThatHasLandedButIsNotYetAnnounced)
{
    // A host thread has stored the out gain and is about to tell the listeners when the in gain moves: the out
    // store is the newer change, so the pair follows it instead of overwriting it.
    PairRig rig;
    bringUp (rig);
    auto& output = *rig.processor (0).parameterState().getParameter (Brennick::parameterId (Param::gainOutM));
    output.setValue (output.convertTo0to1 (7.0f));

    rig.set (0, Param::gainInM, 5.0f);
    rig.step (20ms);
    EXPECT_NEAR (output.convertFrom0to1 (output.getValue()), 7.0f, 1.0e-4f) << "the host's store was lost";

    output.sendValueChangedMessageToListeners (output.convertTo0to1 (7.0f));
    rig.step (300ms);
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutM), 7.0f) << "end " << end;
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainInM), -7.0f) << "end " << end;
    }
}

TEST (PairExchange, TheRelinkLeavesAPairWhoseHostChangeHasNotYetReachedItsPartner)
{
    // For two minutes after the ends link, a grouped out gain at 0 dB takes minus its in gain. A host that moves the
    // out gain to 0 dB shows exactly that until its change reaches the in gain, whether the change still waits for
    // the message thread or its listeners have not yet run: the relink must not take the host's value back.
    struct Case
    {
        const char* name;
        bool announcedFirst;
    };
    for (const auto& [name, announcedFirst] :
         {Case{"announced on a host thread", true}, Case{"stored, announced after the ticks", false}})
    {
        SCOPED_TRACE (name);
        PairRig rig;
        bringUp (rig);
        // The host's own last store of the out gain is not the 0 dB it sends below, or that would count as its echo.
        std::thread ([&rig] { rig.setFromThisThread (0, Param::gainOutR, 3.0f); }).join();
        rig.step (50ms);
        rig.set (0, Param::gainInR, 6.0f);
        rig.step (50ms);

        auto& output = *rig.processor (0).parameterState().getParameter (Brennick::parameterId (Param::gainOutR));
        const auto zero = output.convertTo0to1 (0.0f);
        if (announcedFirst)
            std::thread ([&rig] { rig.setFromThisThread (0, Param::gainOutR, 0.0f); }).join();
        else
            output.setValue (zero);
        rig.advanceTimers (250ms);
        if (! announcedFirst)
            output.sendValueChangedMessageToListeners (zero);
        rig.step (300ms);

        for (int end = 0; end < 2; ++end)
        {
            EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutR), 0.0f) << "end " << end;
            EXPECT_FLOAT_EQ (rig.value (end, Param::gainInR), 0.0f) << "end " << end;
        }
    }
}

TEST (PairExchange, APeerPairTakenWhileALocalChangeWaitsIsTheBaselineOfTheNextMove)
{
    // The out end moves the in gain; the in end's host moves the out gain to the very value the peer's pair holds
    // before that pair arrives. The pair is taken from the peer, its out half without a write, and the host's change
    // gives way to it: the next move of the out gain must be measured from the pair as it now stands.
    PairRig rig;
    bringUp (rig);
    rig.set (0, Param::gainInR, 2.0f);
    rig.step (300ms);

    rig.set (1, Param::gainInR, -1.5f);
    std::thread ([&rig] { rig.setFromThisThread (0, Param::gainOutR, 1.5f); }).join();
    rig.advanceTimers (100ms);
    rig.step (300ms);
    ASSERT_FLOAT_EQ (rig.value (0, Param::gainInR), -1.5f) << "the peer's pair was not taken";

    rig.set (0, Param::gainOutR, 16.0f);
    rig.step (300ms);
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutR), 16.0f) << "end " << end;
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainInR), -16.0f) << "end " << end;
    }
}

namespace
{
/** Runs `store` once, on a host thread of its own, when end 1's in gain L is written with `valueDb`: either as soon as
    the parameter is set, before the instance's own listeners hear of it, or once the write reaches the state tree,
    after they have. */
class StoreWhileWritten final : private juce::AudioProcessorParameter::Listener, private juce::ValueTree::Listener
{
public:
    enum class When
    {
        beforeTheListeners,
        atTheStateTree,
    };

    StoreWhileWritten (PairRig& rig, When when, float writtenDb, std::function<void()> hostStore)
        : parameter (*rig.processor (1).parameterState().getParameter (Brennick::parameterId (Param::gainInL)))
        , tree (rig.processor (1).parameterState().state)
        , valueDb (writtenDb)
        , store (std::move (hostStore))
    {
        // The parameter's listeners hear in the opposite order of their registration: this one first.
        if (when == When::beforeTheListeners)
            parameter.addListener (this);
        else
            tree.addListener (this);
    }
    ~StoreWhileWritten() override
    {
        parameter.removeListener (this);
        tree.removeListener (this);
    }

    bool landed() const noexcept { return done; }

private:
    void parameterValueChanged (int, float normalised) override { storeOnce (parameter.convertFrom0to1 (normalised)); }
    void parameterGestureChanged (int, bool) override {}
    void valueTreePropertyChanged (juce::ValueTree& child, const juce::Identifier& property) override
    {
        if (property.toString() == "value" && child.getProperty ("id").toString() == parameter.getParameterID())
            storeOnce (static_cast<float> (child.getProperty ("value")));
    }

    void storeOnce (float written)
    {
        if (done || std::abs (written - valueDb) > 1.0e-4f)
            return;
        done = true;
        std::thread (store).join();
    }

    juce::RangedAudioParameter& parameter;
    juce::ValueTree tree;
    float valueDb;
    std::function<void()> store;
    bool done = false;
};
}

TEST (PairExchange, AHostStoreThatLandsWhileThePeersPairIsTakenMovesFromThatWholePair)
{
    // The out end's host has moved its out gain to the very value of the pair the in end is about to send, so only
    // the in half needs a write when that pair arrives; and the host moves the out gain again while that write is
    // under way. The pair taken is the peer's whole pair, and the host's move is the newer change: the in gain must
    // follow it from the peer's pair.
    using When = StoreWhileWritten::When;
    for (const auto when : {When::beforeTheListeners, When::atTheStateTree})
    {
        SCOPED_TRACE (when == When::beforeTheListeners ? "before the listeners" : "at the state tree");
        PairRig rig;
        bringUp (rig);
        rig.set (0, Param::gainInL, 2.4f);
        rig.step (300ms);

        std::thread ([&rig] { rig.setFromThisThread (1, Param::gainOutL, -4.2f); }).join();
        // Two moves, so that the in end's generation is the newer one.
        rig.set (0, Param::gainInL, 3.0f);
        rig.set (0, Param::gainInL, 4.2f);
        {
            StoreWhileWritten storeWhileWritten (rig, when, 4.2f,
                                                 [&rig] { rig.setFromThisThread (1, Param::gainOutL, -14.4f); });
            rig.advanceTimers (10ms);
            ASSERT_TRUE (storeWhileWritten.landed()) << "the peer's in gain was never written";
        }

        rig.step (300ms);
        for (int end = 0; end < 2; ++end)
        {
            EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutL), -14.4f) << "end " << end;
            EXPECT_FLOAT_EQ (rig.value (end, Param::gainInL), 14.4f) << "end " << end;
        }
    }
}

TEST (PairExchange, ASeededStormOfEditsFromBothEndsAndSeveralThreadsEndsWithBothEndsAgreeing)
{
    PairRig rig;
    bringUp (rig);

    editFromBothEnds (rig);

    rig.step (2s);
    {
        SCOPED_TRACE ("after the edits on the message and automation threads");
        expectGroupedPairsSumToZero (rig);
    }
    // Then bursts in which both ends' hosts write at once from threads of their own while blocks and ticks run.
    for (int burst = 0; burst < 8; ++burst)
    {
        std::vector<std::vector<std::pair<Param, float>>> writes (4);
        for (auto& list : writes)
            for (int i = 0; i < 50; ++i)
                list.emplace_back (gains[static_cast<std::size_t> (rig.uniformInt (0, gains.size() - 1))],
                                   anyGain (rig));
        std::vector<std::thread> writers;
        for (std::size_t thread = 0; thread < writes.size(); ++thread)
            writers.emplace_back (
                [&rig, &list = writes[thread], end = static_cast<int> (thread % 2)]
                {
                    for (const auto& [param, value] : list)
                        rig.setFromThisThread (end, param, value);
                });
        for (int i = 0; i < 10; ++i)
            rig.step (5ms);
        for (auto& writer : writers)
            writer.join();
    }

    rig.step (2s);
    expectSameValues (rig, {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS, Param::gainOutL,
                            Param::gainOutR, Param::gainOutM, Param::gainOutS});
    expectGroupedPairsSumToZero (rig);
}

TEST (PairExchange, ASharedSwitchSetRightAfterAnUngroupWriteReachesThePeer)
{
    // The ungroup write moves this end's structure epoch, so the peer re-publishes everything it has: its own old
    // value of the shared switch must not win over the new one, or the ends stay apart for good.
    for (const auto shared : {Param::swapChannels, Param::bypass, Param::bypassStereoChain, Param::bypassMidSideChain})
    {
        SCOPED_TRACE (Brennick::idOf (shared));
        PairRig rig;
        bringUp (rig);
        rig.set (0, Param::stereoUngroup, 0.0f);
        rig.set (0, shared, 1.0f);
        for (const auto gain : {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS})
            rig.set (0, gain, 3.0f);
        rig.step (1s);
        EXPECT_EQ (rig.value (0, shared), 1.0f);
        EXPECT_EQ (rig.value (1, shared), 1.0f);
    }
}
