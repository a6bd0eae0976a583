#pragma once

#include "editor/update/UpdateStatus.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Brennick::UI
{
/** Where a checker fetches, keeps its cache and takes its lock, and how it reads the time. The shipped checker's
    settings are fixed when the plug-in is built; tests make checkers of their own. */
struct UpdateCheckerSettings
{
    juce::URL manifestAddress;
    juce::File cacheFile;
    juce::String lockName;
    /** [any] Milliseconds since 1970 UTC. The start-up spread of unforced checks is timed on `Clock::system()`. */
    std::function<std::int64_t()> utcNowMs;

    /** The plug-in's own: the built-in manifest address, the user's cache file and the shared lock. */
    static UpdateCheckerSettings shipped();
};

/** Tells the editors of a process whether a newer release exists.

    One checker serves every editor of the process. It fetches a small manifest at most once per back-off interval
    on a low-priority thread of its own, and keeps the outcome in a cache file that all plug-in processes of the
    user share under an inter-process lock, so that many instances make one request. Each request and each result
    sends a change message; listeners then read `getStatusSnapshot`.

    Destruction never waits for the network: the fetch in progress is cancelled and its thread finishes on its own,
    its result dropped. Threads still running when the module unloads are joined then. */
class UpdateChecker : public juce::ChangeBroadcaster
{
public:
    explicit UpdateChecker (UpdateCheckerSettings settings);
    ~UpdateChecker() override;

    /** [message] The process's checker, made with the shipped settings when no editor holds one. An editor keeps
        the pointer until its teardown, so the checker lives while any editor is open. */
    static std::shared_ptr<UpdateChecker> getSharedInstance();

    /** [message] Asks for a check for this installed version (trimmed; it must be a strict version). A forced
        check may fetch 30 s after the last attempt of any process; an unforced one waits for the back-off, then
        3 to 8 s more. A request made while one is pending joins it and can only make it forced. */
    void requestCheck (const juce::String& installedVersion, bool force);

    /** [message] The current status restated for this installed version, "checking" set while a check is pending
        (and shown as the kind while there is no other outcome). */
    UpdateStatus getStatusSnapshot (const juce::String& installedVersion) const;

    UpdateChecker (const UpdateChecker&) = delete;
    UpdateChecker& operator= (const UpdateChecker&) = delete;

private:
    class Worker;
    std::shared_ptr<Worker> worker;
};
}
