/*
 * Saves one end of the pair from a second thread while the test thread edits the other end and
 * steps the rig, then compares a worker's save with one made on the test thread. The saving loop
 * parses each state it gets and counts those of the wrong type or with too few children. The
 * counters are atomic because both threads use them. The comparison waits until the loop has been
 * joined and the rig has stepped on, so no edit is still under way.
 */
#include "plugin/ProcessorStateTree.h"
#include "rig/PairRig.h"

#include "parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
juce::ValueTree treeOf (const juce::MemoryBlock& state)
{
    return juce::ValueTree::readFromData (state.getData(), state.getSize());
}

// A parameter with no child reads as -1000, far outside the -12 to 12 drawn for the gains, so one
// missing from a single save shows up as a difference and can't pass for a zero.
double savedValue (const juce::ValueTree& tree, Param param)
{
    const auto child = tree.getChildWithProperty (Brennick::StateKeys::id, Brennick::parameterId (param));
    return child.isValid() ? static_cast<double> (child.getProperty (Brennick::StateKeys::value)) : -1000.0;
}

juce::MemoryBlock saveOnAWorkerThread (BrennickWrapperAudioProcessor& processor)
{
    juce::MemoryBlock state;
    // Joining here keeps the captured block alive for the thread and has it fully written before
    // it is returned.
    std::thread ([&] { processor.getStateInformation (state); }).join();
    return state;
}
}

TEST (WorkerThreadSave, AHostSaveOffTheMessageThreadWhileItEditsGivesWholeStatesThatCatchUp)
{
    // End 1's tree is written on the message thread whenever end 0's edits arrive over the link; a host's worker
    // saves end 1 meanwhile. Every save must be a whole state, and once the edits have settled a worker's save must
    // say what a save on the message thread says.
    PairRig rig;
    rig.bringUpBothEnds();
    rig.step (300ms);

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::atomic<int> broken{0};
    std::thread worker (
        [&]
        {
            while (! stop.load())
            {
                juce::MemoryBlock state;
                rig.processor (1).getStateInformation (state);
                const auto tree = treeOf (state);
                if (! tree.hasType ("PARAMETERS") || tree.getNumChildren() < Brennick::numParams)
                    ++broken;
                ++saves;
            }
        });
    // At least sixty edits, and more until twenty saves are done, so that a slow worker still
    // overlaps with the editing. Even edits move gainInL and clear the bypass; odd ones move
    // gainOutM and set it.
    for (int edit = 0; edit < 60 || saves.load() < 20; ++edit)
    {
        rig.set (0, edit % 2 == 0 ? Param::gainInL : Param::gainOutM, rig.uniform (-12.0f, 12.0f, 0.1f));
        rig.set (0, Param::bypassStereoChain, static_cast<float> (edit % 2));
        rig.step (5ms);
    }
    stop = true;
    worker.join();
    EXPECT_EQ (broken.load(), 0) << "of " << saves.load() << " saves";

    rig.set (0, Param::gainInR, 4.5f);
    rig.step (300ms);
    const auto fromWorker = treeOf (saveOnAWorkerThread (rig.processor (1)));
    const auto fromMessageThread = treeOf (rig.save (1));
    ASSERT_TRUE (fromWorker.isValid());
    EXPECT_DOUBLE_EQ (savedValue (fromWorker, Param::gainInR), 4.5);
    for (int index = 0; index < Brennick::numParams; ++index)
    {
        const auto param = static_cast<Param> (index);
        EXPECT_DOUBLE_EQ (savedValue (fromWorker, param), savedValue (fromMessageThread, param))
            << Brennick::idOf (param);
    }
    for (const auto& key : {Brennick::StateKeys::ipcGroup, Brennick::StateKeys::ipcRole,
                            Brennick::StateKeys::dawPresetName, Brennick::StateKeys::schemaVersion})
        EXPECT_EQ (fromWorker.getProperty (key), fromMessageThread.getProperty (key)) << key.toString();
    EXPECT_TRUE (fromWorker.getChildWithName (Brennick::StateKeys::abState)
                     .isEquivalentTo (fromMessageThread.getChildWithName (Brennick::StateKeys::abState)));
}
