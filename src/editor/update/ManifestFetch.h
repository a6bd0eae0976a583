#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Brennick::UI
{
/** The web stream of the fetch in progress, so that another thread can cut it short.
    [any] Guarded by its own lock, held only to swap the pointer or to cancel. */
class FetchInProgress
{
public:
    /** [any] Cancels the stream in progress, and every stream registered after this call. */
    void cancel();

    /** Registers a stream for the length of one fetch; false when the fetch was already cancelled. */
    bool enter (juce::WebInputStream& stream);
    void leave();

private:
    juce::CriticalSection lock;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;
};

struct ManifestFetchResult
{
    bool ok = false;
    juce::String body;
    /** "connection_failed", "http_" + status, "manifest_too_large", "read_failed" or "cancelled"; empty when ok. */
    juce::String errorCode;
    int httpStatus = 0;
};

/** [any, blocking] GETs the manifest: 2.5 s to connect, no redirects, status 200 and at most 8192 bytes, announced
    or read. shouldStop is asked after each wait; once it says yes the fetch ends "cancelled". */
ManifestFetchResult fetchManifest (const juce::URL& address, const juce::String& installedVersion,
                                   FetchInProgress& inProgress, const std::function<bool()>& shouldStop);
}
