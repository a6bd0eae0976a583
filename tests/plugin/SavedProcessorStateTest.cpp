/*
 * Takes whole saved states through a processor and checks what comes out again: the bytes, the
 * parameter values or the calls made on the way. Instance uses the processor's own
 * getStateInformation and setStateInformation, and the tests edit the tree between a save and a
 * restore to stand for older, newer or damaged states. The last two tests drive a
 * SavedProcessorState directly with recording hooks, so that the order of a restore and the
 * answers used by a save can be seen one by one.
 */
#include "plugin/SavedProcessorState.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

#include "parameters/ChangeContext.h"
#include "rig/StateBytes.h"
#include "support/Checksum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Brennick;

namespace
{
struct Instance
{
    std::unique_ptr<BrennickWrapperAudioProcessor> processor = std::make_unique<BrennickWrapperAudioProcessor>();
    mutable bool prepared = false;

    juce::RangedAudioParameter& parameter (Param p) const
    {
        return *processor->parameterState().getParameter (juce::String (idOf (p).data()));
    }
    float value (Param p) const { return parameter (p).convertFrom0to1 (parameter (p).getValue()); }
    void set (Param p, float realValue) const
    {
        parameter (p).setValueNotifyingHost (parameter (p).convertTo0to1 (realValue));
    }

    /** Saves as a host does: after the instance has played, so that its routing record holds what it plays. */
    juce::MemoryBlock save() const
    {
        // Prepares on the first save only, so later saves and restores in a test act on a
        // processor that is already prepared.
        if (! prepared)
            processor->prepareToPlay (48000.0, 64);
        prepared = true;
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);

        // The block starts with five bytes of old content, which would still be there if a save
        // appended to it instead of replacing it.
        juce::MemoryBlock block ("stale", 5);
        processor->getStateInformation (block);
        return block;
    }
    void restore (const juce::MemoryBlock& block) const
    {
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    void restore (const juce::ValueTree& tree) const { restore (Rig::bytesOf (tree)); }
};

juce::ValueTree paramChild (const char* id, double value)
{
    return juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", value, nullptr);
}

/** A state as an earlier version wrote it: per-end chain bypass switches, and "schemaVersion" 1 or none at all. */
juce::ValueTree legacyState (std::optional<int> schemaVersion)
{
    juce::ValueTree root ("PARAMETERS");
    // Without a version the property is left out altogether, which is a different input from a
    // stored 0.
    if (schemaVersion)
        root.setProperty ("schemaVersion", *schemaVersion, nullptr);
    root.setProperty ("ipcGroup", "B", nullptr);
    root.setProperty ("ipcRole", 2, nullptr);
    // The stereo switches disagree (0 in, 1 out) and the mid-side pair has only its out switch, at
    // 0.5. The migration therefore has to combine two ends, cope with a missing one and decide
    // what 0.5 means.
    for (const auto& [id, value] : {std::pair{"gainInL", -3.0},
                                    {"bypassInStereo", 0.0},
                                    {"bypassOutStereo", 1.0},
                                    {"bypassOutMidSide", 0.5},
                                    {"swapChannels", 1.0}})
        root.appendChild (paramChild (id, value), nullptr);
    return root;
}

juce::MemoryBlock withSchemaVersion (const juce::MemoryBlock& saved, int version)
{
    auto tree = Rig::treeOf (saved);
    tree.setProperty ("schemaVersion", version, nullptr);
    return Rig::bytesOf (tree);
}

/** A saved state grown to exactly `size` bytes by a long text on its root. */
juce::MemoryBlock stateOfSize (const juce::MemoryBlock& saved, std::size_t size)
{
    auto tree = Rig::treeOf (saved);
    std::int64_t padding = 0;
    // The first pass measures the state with an empty text, and each further pass adds the bytes
    // still missing. The text's encoded length takes more bytes as it grows, so a pass can
    // overshoot; the negative difference then shortens the text. The loop ends only on an exact
    // match, so size must not be smaller than the state with empty padding.
    for (;;)
    {
        tree.setProperty ("padding", juce::String::repeatedString ("x", static_cast<int> (padding)), nullptr);
        const auto bytes = Rig::bytesOf (tree);
        if (bytes.getSize() == size)
            return bytes;
        padding += static_cast<std::int64_t> (size) - static_cast<std::int64_t> (bytes.getSize());
    }
}

std::vector<juce::String> propertyNames (const juce::ValueTree& tree)
{
    std::vector<juce::String> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).toString());
    return names;
}
}

TEST (SavedProcessorState, SavesParametersInRealUnitsAndTheInstanceKeys)
{
    Instance instance;
    instance.set (Param::gainInL, -6.5f);
    instance.set (Param::stereoLink, 0.0f);

    const auto tree = Rig::treeOf (instance.save());

    EXPECT_EQ (tree.getType().toString(), "PARAMETERS");
    auto names = propertyNames (tree);
    // Three instance keys, four for the preset, then the routing record with five keys and 24
    // committed words: 36 in all.
    ASSERT_EQ (names.size(), 3u + 4u + 5u + 24u);
    names.resize (8);
    EXPECT_EQ (names,
               (std::vector<juce::String>{"schemaVersion", "ipcGroup", "ipcRole", "dawPresetName", "dawPresetIndex",
                                          "dawPresetIsFactory", "dawPresetLoadedHash", "msRoutingSafetyVersion"}))
        << "the current preset follows the instance keys, and the routing record of a playing instance follows it";
    EXPECT_EQ (tree["dawPresetName"].toString(), "Init");
    EXPECT_EQ (static_cast<int> (tree["schemaVersion"]), 2);
    const auto gain = tree.getChildWithProperty ("id", "gainInL");
    EXPECT_TRUE (gain["value"].isDouble());
    // The saved value is -6.5 itself, stored as a double; a normalised value would lie between 0
    // and 1.
    EXPECT_DOUBLE_EQ (static_cast<double> (gain["value"]), -6.5);
    EXPECT_EQ (static_cast<double> (tree.getChildWithProperty ("id", "stereoLink")["value"]), 0.0);

    const auto ab = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_EQ (ab.getType().toString(), "AbState");
    EXPECT_EQ (propertyNames (ab), (std::vector<juce::String>{"version", "activeSlot", "slotAXml", "slotBXml"}));
}

TEST (SavedProcessorState, RoundTripsIntoAnotherInstance)
{
    Instance source;
    source.set (Param::gainInL, -6.5f);
    source.set (Param::gainOutS, 12.3f);
    source.set (Param::remTrim, 1.0f);
    source.set (Param::bypassMidSideChain, 1.0f);
    auto tree = Rig::treeOf (source.save());
    // The group, role and slots are set by hand after the save, so the comparison at the end shows
    // that the target took them from the restored state.
    tree.setProperty ("ipcGroup", "C", nullptr).setProperty ("ipcRole", 2, nullptr);
    tree.getChildWithName ("AbState").setProperty ("activeSlot", 1, nullptr).setProperty ("slotAXml", "<A/>", nullptr);
    const auto saved = Rig::bytesOf (tree);

    Instance target;
    target.restore (saved);

    for (const auto& row : parameterTable)
        EXPECT_FLOAT_EQ (target.value (row.param), source.value (row.param)) << row.id;
    // Equal bytes cover the order of the keys and children as well as their values.
    EXPECT_EQ (target.save(), saved);
}

TEST (SavedProcessorState, ARestoredRoleOtherThanInOrOutPrefersNone)
{
    Instance source;
    auto tree = Rig::treeOf (source.save());
    // 257 is 256 + 1, so a cast to eight bits ahead of the range check would let it pass as role
    // 1. The full number has to be checked.
    for (const auto& [saved, preferred] : {std::pair{1, 1}, {2, 2}, {0, 0}, {257, 0}, {-1, 0}, {3, 0}})
    {
        tree.setProperty ("ipcRole", saved, nullptr);
        Instance target;
        target.restore (Rig::bytesOf (tree));
        EXPECT_EQ (static_cast<int> (target.processor->preferredIpcRole()), preferred) << "saved " << saved;
        EXPECT_EQ (static_cast<int> (Rig::treeOf (target.save())["ipcRole"]), preferred) << "saved " << saved;
    }
}

TEST (SavedProcessorState, SavingAfterRestoringItsOwnStateGivesTheSameBytes)
{
    Instance instance;
    const auto untouched = instance.save();
    instance.restore (untouched);
    EXPECT_EQ (instance.save(), untouched);

    instance.set (Param::gainInM, 4.2f);
    instance.set (Param::swapChannels, 1.0f);
    auto tree = Rig::treeOf (instance.save());
    // Both keys are already in the saved tree, so they are overwritten where they stand and the
    // key order stays the same.
    tree.setProperty ("dawPresetName", "Warm", nullptr).setProperty ("msRoutingSafetyVersion", 1, nullptr);
    const auto withForeignKeys = Rig::bytesOf (tree);
    instance.restore (withForeignKeys);
    EXPECT_EQ (instance.save(), withForeignKeys) << "keys no collaborator claims stay as they were restored";
}

TEST (SavedProcessorState, StoresANaNParameterAsNormalisedZero)
{
    Instance instance;
    auto tree = Rig::treeOf (instance.save());
    tree.getChildWithProperty ("id", "gainInR").setProperty ("value", std::nan (""), nullptr);
    instance.restore (tree);

    const auto saved = Rig::treeOf (instance.save());

    // Normalised zero is the low end of the gain's range, -24 dB, and not 0 dB.
    EXPECT_DOUBLE_EQ (static_cast<double> (saved.getChildWithProperty ("id", "gainInR")["value"]), -24.0);
}

TEST (SavedProcessorState, MigratesStatesOfSchemaZeroAndOne)
{
    for (const auto version : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{1}})
    {
        Instance instance;
        instance.restore (legacyState (version));

        EXPECT_FLOAT_EQ (instance.value (Param::gainInL), -3.0f);
        EXPECT_FLOAT_EQ (instance.value (Param::swapChannels), 1.0f);
        // One end's switch at 1 is enough to bypass the whole stereo chain, and the lone 0.5 of
        // the mid-side chain counts as on.
        EXPECT_FLOAT_EQ (instance.value (Param::bypassStereoChain), 1.0f);
        EXPECT_FLOAT_EQ (instance.value (Param::bypassMidSideChain), 1.0f);

        const auto saved = Rig::treeOf (instance.save());
        EXPECT_EQ (static_cast<int> (saved["schemaVersion"]), 2);
        EXPECT_EQ (saved["ipcGroup"].toString(), "B");
        EXPECT_EQ (static_cast<int> (saved["ipcRole"]), 2);
        EXPECT_FALSE (saved.getChildWithProperty ("id", "bypassOutStereo").isValid());
        EXPECT_FALSE (saved.getChildWithProperty ("id", "bypassOutMidSide").isValid());
    }
}

TEST (SavedProcessorState, ReturnsAStateItCannotMigrateByteForByte)
{
    // 3 lies above the current version 2, and -1 below the oldest, 0.
    for (const auto version : {3, -1})
    {
        Instance instance;
        instance.set (Param::gainInL, 5.0f);
        const auto current = instance.save();
        auto future = withSchemaVersion (current, version);
        // The extra byte is not part of the tree, so a save that decoded the state and encoded it
        // again would lose it. Only the original bytes compare equal.
        future.append ("\x01", 1);

        instance.restore (future);
        // An edit after the restore does not change what is saved, as the kept bytes take
        // precedence over the parameters.
        instance.set (Param::gainInR, -2.0f);
        EXPECT_EQ (instance.save(), future) << version;
        EXPECT_FLOAT_EQ (instance.value (Param::gainInL), 5.0f) << "nothing of it is applied";

        instance.restore (juce::MemoryBlock ("junk", 4));
        EXPECT_EQ (instance.save(), future) << "a restore that is ignored keeps the bytes";

        // This state was saved before gainInR was edited, so applying it returns that gain from -2
        // to 0 dB.
        instance.restore (current);
        const auto saved = Rig::treeOf (instance.save());
        EXPECT_EQ (static_cast<int> (saved["schemaVersion"]), 2) << "a state that is applied drops the bytes";
        EXPECT_FLOAT_EQ (instance.value (Param::gainInR), 0.0f);
    }
}

TEST (SavedProcessorState, IgnoresBytesItCannotTrust)
{
    Instance reference;
    const auto valid = reference.save();
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 3);
    juce::MemoryBlock zeros (64, true);

    // The last case is a valid state padded to 1048577 bytes, so its size alone is the reason to
    // refuse it. The cases with levels and nodes go one step over the limits of 64 and 4096.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[]{
        {"one zero byte", juce::MemoryBlock (1, true)},
        {"zeros", zeros},
        {"a truncated state", truncated},
        {"another root type", Rig::bytesOf (juce::ValueTree ("PRESET").setProperty ("schemaVersion", 2, nullptr))},
        {"65 levels", Rig::bytesOf (Rig::chainOfDepth (65))},
        {"4097 nodes", Rig::bytesOf (Rig::treeOfNodes (4097))},
        {"1 MiB of nesting", Rig::mebibyteOfNesting()},
        {"two billion array elements", Rig::twoBillionArrayElements()},
        {"1 MiB and one byte", stateOfSize (valid, (1u << 20) + 1)},
    };
    for (const auto& c : cases)
    {
        Instance instance;
        instance.set (Param::gainOutL, 7.0f);
        const auto before = instance.save();

        instance.restore (c.bytes);

        EXPECT_EQ (instance.save(), before) << c.name;
        EXPECT_FLOAT_EQ (instance.value (Param::gainOutL), 7.0f) << c.name;
    }

    // A null pointer and a size of 0 or less are refused as well. The last two calls pass valid
    // data, which shows that the size alone is enough to turn them away.
    Instance instance;
    const auto before = instance.save();
    instance.processor->setStateInformation (nullptr, 16);
    instance.processor->setStateInformation (valid.getData(), 0);
    instance.processor->setStateInformation (valid.getData(), -1);
    EXPECT_EQ (instance.save(), before);
}

TEST (SavedProcessorState, AcceptsAStateOfExactlyOneMebibyte)
{
    Instance source;
    source.set (Param::trim, -9.0f);
    const auto largest = stateOfSize (source.save(), 1u << 20);

    Instance target;
    target.restore (largest);

    EXPECT_FLOAT_EQ (target.value (Param::trim), -9.0f);
}

TEST (SavedProcessorState, RestoresParametersAsAPresetLoad)
{
    struct SourceRecorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<State::ChangeSource> sources;
        // The source is read inside the callback, because it is PresetLoad only while the restore
        // applies its values and is back to User afterwards.
        void parameterValueChanged (int, float) override { sources.push_back (State::currentChangeSource()); }
        void parameterGestureChanged (int, bool) override {}
    };

    Instance source;
    source.set (Param::gainInL, 3.0f);
    source.set (Param::midSideLink, 1.0f);
    Instance target;
    SourceRecorder recorder;
    for (auto* parameter : target.processor->getParameters())
        parameter->addListener (&recorder);

    target.restore (source.save());

    // Two parameters differ between source and target, and an unchanged one is expected to send no
    // notification, hence exactly two entries.
    EXPECT_EQ (recorder.sources, (std::vector<State::ChangeSource> (2, State::ChangeSource::PresetLoad)));
    EXPECT_EQ (State::currentChangeSource(), State::ChangeSource::User);
    // The recorder is destroyed before the target, so the parameters must not keep pointers to it.
    for (auto* parameter : target.processor->getParameters())
        parameter->removeListener (&recorder);
}

namespace
{
/** Stands in for the collaborators: answers the save from fixed values and writes down what the restore asks. */
struct RecordingHooks : SavedStateHooks
{
    // Must be set before a restore, since applyIpcGroup reads through it.
    GroupPreference* group = nullptr;
    std::vector<juce::String> calls;
    std::optional<SavedPresetIdentity> preset;
    std::optional<AbSlotTexts> controllerSlots;
    std::optional<MsRoutingRecord> routing;
    std::optional<MsRoutingRecord> seededFrom;
    bool prepared = false;

    std::optional<SavedPresetIdentity> currentPreset() override { return preset; }
    std::optional<AbSlotTexts> abControllerSlots() override { return controllerSlots; }
    std::optional<MsRoutingRecord> readRoutingRecord() override { return routing; }

    void setAbIpcSuspended (bool suspended) override { calls.push_back ("suspend " + juce::String ((int)suspended)); }
    void beginHostRecall() override { calls.push_back ("begin recall"); }
    bool wasPreparedForPlayback() override { return prepared; }
    void seedPairSyncSets (const std::optional<MsRoutingRecord>& record) override
    {
        calls.push_back ("seed");
        seededFrom = record;
    }
    void applyPresetIdentity (const SavedPresetIdentity& saved) override { calls.push_back ("preset " + saved.name); }
    void endHostRecall() override { calls.push_back ("end recall"); }
    void stampLinkGains() override { calls.push_back ("stamp gains"); }
    void applyIpcGroup (const juce::String& text) override
    {
        // Writes down the shared preference as it stands at this moment, which shows that the role
        // and the text were stored before the group was applied.
        calls.push_back ("group " + text + " role " + juce::String ((int)group->preferredRole.load()) + " text " +
                         group->groupText);
    }
    void pushPendingAbState() override { calls.push_back ("push slots"); }
};

void restoreInto (SavedProcessorState& state, const juce::ValueTree& tree)
{
    const auto bytes = Rig::bytesOf (tree);
    state.restore (bytes.getData(), static_cast<int> (bytes.getSize()));
}

MsRoutingRecord soundRoutingRecord()
{
    MsRoutingRecord record;
    record.committedWords[6] = 0x3F800000u; // swapChannels on
    record.liveChecksum = 2;
    // The hash follows the last word change and the epoch is not 0; otherwise the record would be
    // refused or not written at all.
    record.committedChecksum = hashParameterWords (record.committedWords);
    record.topologyEpoch = 1;
    return record;
}
}

TEST (SavedProcessorState, HandsTheRestoreToItsCollaboratorsInOrder)
{
    Instance instance;
    GroupPreference group;
    SavedProcessorState state (instance.processor->parameterState(), group);
    RecordingHooks hooks;
    hooks.group = &group;
    state.setHooks (hooks);

    auto tree = Rig::treeOf (instance.save());
    tree.setProperty ("ipcGroup", "D", nullptr).setProperty ("ipcRole", 1, nullptr);
    writePresetKeys (tree, {"Warm", 7, false, 0x1234});
    writeRoutingRecordKeys (tree, soundRoutingRecord());
    restoreInto (state, tree);

    // Seeding the sets and naming the preset have to happen between the begin and the end of the
    // recall. The gains are stamped once it has ended, then the group is applied, and the slots
    // are pushed last.
    EXPECT_EQ (hooks.calls, (std::vector<juce::String>{"suspend 1", "begin recall", "seed", "preset Warm", "end recall",
                                                       "stamp gains", "group D role 1 text D", "push slots"}));
    ASSERT_TRUE (hooks.seededFrom.has_value());
    EXPECT_EQ (hooks.seededFrom->committedWords, soundRoutingRecord().committedWords);

    hooks.calls.clear();
    // Three things change for the second pass. A prepared processor is not seeded, an empty name
    // brings no preset call, and without an AbState child the suspend call carries 0, while the
    // slots are still pushed.
    hooks.prepared = true;
    tree.setProperty ("dawPresetName", "", nullptr).removeChild (tree.getChildWithName ("AbState"), nullptr);
    restoreInto (state, tree);
    EXPECT_EQ (hooks.calls, (std::vector<juce::String>{"suspend 0", "begin recall", "end recall", "stamp gains",
                                                       "group D role 1 text D", "push slots"}))
        << "a prepared processor keeps its sets, and an empty preset name leaves the preset alone";
}

TEST (SavedProcessorState, SavesWhatItsCollaboratorsAnswer)
{
    Instance instance;
    GroupPreference group;
    SavedProcessorState state (instance.processor->parameterState(), group);
    RecordingHooks hooks;
    hooks.group = &group;
    // As a signed 32-bit number this hash would turn into -1, so its key needs 64 bits.
    hooks.preset = SavedPresetIdentity{"Warm", 7, false, 0xFFFFFFFFu};
    hooks.controllerSlots = AbSlotTexts{"<own A/>", "<own B/>", 1};
    hooks.routing = soundRoutingRecord();
    state.setHooks (hooks);

    juce::MemoryBlock block;
    state.save (block);
    auto tree = Rig::treeOf (block);

    EXPECT_EQ (propertyNames (tree)[3], "dawPresetName");
    EXPECT_EQ (static_cast<juce::int64> (tree["dawPresetLoadedHash"]), 0xFFFFFFFFll);
    EXPECT_TRUE (readRoutingRecordKeys (tree).has_value());
    EXPECT_EQ (tree.getChildWithName ("AbState")["slotAXml"].toString(), "<own A/>");

    // The hooks go on answering "<own A/>", so the restored text competes with it and has to win
    // while it is pending.
    tree.getChildWithName ("AbState").setProperty ("slotAXml", "<restored A/>", nullptr);
    restoreInto (state, tree);
    state.save (block);
    EXPECT_EQ (Rig::treeOf (block).getChildWithName ("AbState")["slotAXml"].toString(), "<restored A/>")
        << "restored slots that wait for the controller are saved as they came";

    // Clearing the mark hands the slots back to the controller, and the next save uses the hooks'
    // answer again.
    state.clearRestoredAbPending();
    state.save (block);
    EXPECT_EQ (Rig::treeOf (block).getChildWithName ("AbState")["slotAXml"].toString(), "<own A/>");
}
