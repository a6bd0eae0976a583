#include "link/IpcCoordinator.h"
#include "link/block/SharedBlockLayout.h"
#include "link/control/PeerTrimFollower.h"
#include "link/control/RoleClaim.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterStateRig.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/SharedMemoryName.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// The input is what a peer left in the group's block: it is laid over the header and over the peer's own records,
// with the peer's role held by a live process so that the instance takes it for a real peer. The instance then
// ticks and its audio thread reads the shared trims. No input may crash it, and every parameter and every trim
// the audio path would use must stay a finite value inside its range.

namespace
{
constexpr std::uint8_t groupA = 1;

/** The group's block, held open for the whole run so that every input starts from the same fresh layout. */
Brennick::IpcSharedBlock* keptBlock = nullptr;

void pointAt (const char* name, const std::filesystem::path& folder)
{
    std::filesystem::create_directories (folder);
    Brennick::Platform::setEnvironmentVariable (name, folder.string());
}

/** Copies as much of the input as fits over `bytes` of the block at `offset`, and moves the input on. */
void layOver (std::size_t offset, std::size_t bytes, const std::uint8_t*& data, std::size_t& size)
{
    const auto count = std::min (bytes, size);
    auto* target = reinterpret_cast<unsigned char*> (keptBlock) + offset;
    for (std::size_t byte = 0; byte < count; ++byte)
        std::atomic_ref (target[byte]).store (data[byte], std::memory_order_relaxed);
    data += count;
    size -= count;
}

void trapUnlessInRange (float value, float low, float high)
{
    if (! std::isfinite (value) || value < low || value > high)
        __builtin_trap();
}
}

// The framework stays up until the process ends: libFuzzer leaves through exit(), and shutting the framework down
// from a static destructor would free objects that other static destructors have already freed.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("brnnck_peer_block_fuzz_" + std::to_string (Brennick::Platform::currentProcessId()));
    pointAt ("HOME", scratch);
    pointAt ("XDG_DATA_HOME", scratch / "data");
    Brennick::Platform::setEnvironmentVariable (Brennick::Platform::ipcNamespaceVariable,
                                                "brnnck_fuzz_" +
                                                    std::to_string (Brennick::Platform::currentProcessId()));
    static auto mapping = Brennick::Platform::makeSharedMemory();
    if (! mapping->open (Brennick::Platform::ipcBlockName ('A'), sizeof (Brennick::IpcSharedBlock)))
        std::abort();
    keptBlock = Brennick::sharedBlockAt (mapping->data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::memset (static_cast<void*> (keptBlock), 0, sizeof (Brennick::IpcSharedBlock));
    keptBlock->header.layoutVersion.store (Brennick::SharedBlock::layoutVersion);
    Brennick::initSharedBlock (*keptBlock, groupA);

    Brennick::SteppedClock clock;
    Brennick::Testing::LayoutProcessor holder;
    IpcCoordinator link (holder.parameters, clock);
    link.connectToGroup (groupA, Brennick::LinkRole::in);
    if (link.role() != Brennick::LinkRole::in)
        __builtin_trap();

    auto& header = keptBlock->header;
    const auto ownProcessWord = header.processWord[0].load();
    const auto ownToken = header.roleToken[0].load();
    layOver (0, sizeof (Brennick::SharedHeader), data, size);
    layOver (offsetof (Brennick::IpcSharedBlock, roleStatus[1]), sizeof (Brennick::RoleStatusBlock), data, size);
    layOver (offsetof (Brennick::IpcSharedBlock, lanes), sizeof (keptBlock->lanes), data, size);
    layOver (offsetof (Brennick::IpcSharedBlock, preset), sizeof (Brennick::PresetRecord), data, size);
    layOver (offsetof (Brennick::IpcSharedBlock, blockExchange[1]), sizeof (Brennick::BlockExchangeRecord), data, size);

    // The roles and the layout stay as a live pair has them, and the main word readable, so that the reader gets
    // to the peer's values.
    const auto processId = Brennick::Platform::currentProcessId();
    header.layoutVersion.store (Brennick::SharedBlock::layoutVersion);
    header.processWord[0].store (ownProcessWord);
    header.roleToken[0].store (ownToken);
    header.processWord[1].store (processId & 0x7fffffffu);
    header.roleToken[1].store (Brennick::makeRoleToken (Brennick::LinkRole::out, processId, 1));
    header.mainSequence.store (header.mainSequence.load() & ~1u);

    Brennick::PeerTrimFollower follower (link.changes());
    for (std::uint32_t block = 1; block <= 4; ++block)
    {
        link.publishAudioHeartbeat (block);
        link.tick();
        follower.readPeerTrim (*keptBlock, 1);
        clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
    }

    for (auto* parameter : holder.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        trapUnlessInRange (ranged->getValue(), 0.0f, 1.0f);
        const auto range = ranged->getNormalisableRange();
        trapUnlessInRange (holder.parameters.getRawParameterValue (ranged->getParameterID())->load(), range.start,
                           range.end);
    }
    for (const auto trim : {Brennick::Param::trim, Brennick::Param::remTrim})
        if (const auto db = follower.peerTrimDb (trim))
            trapUnlessInRange (*db, Brennick::GainRange::minDb, Brennick::GainRange::maxDb);

    link.shutdown();
    return 0;
}
