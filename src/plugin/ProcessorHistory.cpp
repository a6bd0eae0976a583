/*
 * Carries a replayed history step over to the state tree and the linked instance. Before the
 * replay the real values of the parameters in `snapshotOrder` are recorded; afterwards those that
 * moved are written to the tree, passed to their partners where the step and the link allow it,
 * and stamped as local changes. The `active` flag ties the halves together: one snapshot serves
 * one reconcile.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"

#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/StateTreeWrites.h"
#include "state/AbSnapshot.h"
#include "state/PairedParameters.h"
#include "state/StateCoordinator.h"

#include <cmath>

using Brennick::Param;
using Brennick::AbSnapshot::realValueOf;

namespace
{
// Compared in the parameter's real units: a move of 0.0000005 counts as none.
constexpr float replayTolerance = 0.000001f;

// A parameter outside the order yields the array's size, so the caller must check the bound before
// indexing.
std::size_t snapshotIndexOf (Param param) noexcept
{
    for (std::size_t i = 0; i < Brennick::snapshotOrder.size(); ++i)
        if (Brennick::snapshotOrder[i] == param)
            return i;
    return Brennick::snapshotOrder.size();
}
}

void BrennickWrapperAudioProcessor::attachHistory()
{
    history.attachPeerLink (
        [this]
        {
            // Groups count from 1, so group 3 gives 'A' + 3 - 1, which is "C"; group 0 gives an
            // empty text.
            const auto group = ipcGroupNumber();
            return group >= 1 && group <= 26
                       ? juce::String::charToString (static_cast<juce::juce_wchar> ('A' + group - 1))
                       : juce::String();
        },
        [this]
        {
            const auto role = link != nullptr ? link->role() : Brennick::LinkRole::unassigned;
            return role == Brennick::LinkRole::in ? 0 : role == Brennick::LinkRole::out ? 1 : -1;
        },
        [this]
        {
            if (ipcGroupNumber() == 0 || link == nullptr)
                return false;
            using Brennick::Enums::ConnectionState;
            // A recovering or dormant link still counts as having a peer.
            const auto state = link->connectionState();
            return state == ConnectionState::Connected || state == ConnectionState::Recovering ||
                   state == ConnectionState::Dormant;
        });
    history.setReplayCallbacks ([this] { prepareReplay(); }, [this] { reconcileAfterReplay(); },
                                [this] { captureReplaySnapshot(); });
}

void BrennickWrapperAudioProcessor::prepareReplay()
{
    notifyProgrammaticStateChange();
    captureReplaySnapshot();
}

void BrennickWrapperAudioProcessor::captureReplaySnapshot()
{
    replaySnapshot.active = true;
    for (std::size_t i = 0; i < Brennick::snapshotOrder.size(); ++i)
    {
        auto* parameter = parameters.getParameter (Brennick::parameterId (Brennick::snapshotOrder[i]));
        // An absent parameter is marked as not recorded, so its placeholder 0 is not mistaken for
        // an old value.
        replaySnapshot.recorded[i] = parameter != nullptr;
        replaySnapshot.values[i] = parameter != nullptr ? realValueOf (*parameter) : 0.0f;
    }
}

void BrennickWrapperAudioProcessor::reconcileAfterReplay()
{
    if (! replaySnapshot.active)
        return;
    // Cleared before the loop, so a call that re-enters from one of the writes below returns at
    // once.
    replaySnapshot.active = false;
    // An A/B recall, a preset, a paste or a reset puts back both values of every pair itself; mirroring what it
    // moved onto the partner would add the step's change to the partner a second time.
    const bool stepSetsPairs = ! HistoryController::isOrdinaryTransaction (history.stepBeingReplayed());
    for (std::size_t i = 0; i < Brennick::snapshotOrder.size(); ++i)
    {
        const auto param = Brennick::snapshotOrder[i];
        const auto id = Brennick::parameterId (param);
        auto* parameter = parameters.getParameter (id);
        if (! replaySnapshot.recorded[i] || parameter == nullptr)
            continue;
        const auto current = realValueOf (*parameter);
        if (std::abs (current - replaySnapshot.values[i]) <= replayTolerance)
            continue;

        Brennick::State::setParameterValueInStateTree (parameters, id, current);
        const auto partner = Brennick::State::partnerOf (param);
        if (coordinator != nullptr && link != nullptr && link->hasMappedBlock() && partner && ! stepSetsPairs &&
            ! coordinator->isPairUngrouped (id))
        {
            if (Brennick::isGain (param))
            {
                // The coordinator first gets the gain from before the replay, then the new one
                // through `propagateToPartner`. For a step from 2 to 5 it sees 2 and then 5, and
                // so knows both ends of the move.
                coordinator->followPeerGain (param, replaySnapshot.values[i]);
                const auto partnerIndex = snapshotIndexOf (*partner);
                auto* partnerParameter = parameters.getParameter (Brennick::parameterId (*partner));
                // The partner's recorded value is preferred because the step may have moved the
                // partner too; its present value serves only when none was recorded.
                if (partnerIndex < replaySnapshot.recorded.size() && replaySnapshot.recorded[partnerIndex])
                    coordinator->followPeerGain (*partner, replaySnapshot.values[partnerIndex]);
                else if (partnerParameter != nullptr)
                    coordinator->followPeerGain (*partner, realValueOf (*partnerParameter));
            }
            // Must live until `propagateToPartner` returns; as a local of this block it ends
            // before the stamp below.
            const Brennick::State::ScopedContextFlag reconciling (&Brennick::State::ChangeContext::reconcilingReplay,
                                                                  true);
            coordinator->propagateToPartner (id, current, false, -1, false, -1, 0, 0);
        }
        if (link != nullptr)
            link->changes().stampLocalChange (param);
    }
}
