/*
 * Fetches the update manifest over a blocking web stream and turns each way it can end into a
 * result with an error code. fetchManifest() registers its stream with FetchInProgress before
 * connecting, so cancel() on another thread can interrupt the wait, then checks status and
 * announced length before readBody() collects the bytes.
 */
#include "editor/update/ManifestFetch.h"
#include "editor/update/UpdateManifest.h"

namespace Brennick::UI
{
namespace
{
constexpr int connectionTimeoutMs = 2500;
constexpr int firstBufferBytes = 256;
constexpr int readChunkBytes = 1024;

ManifestFetchResult failed (const juce::String& code, int httpStatus = 0)
{
    return {false, {}, code, httpStatus};
}

juce::String requestHeaders (const juce::String& installedVersion)
{
    return "Accept: application/json\r\nAccept-Encoding: identity\r\nUser-Agent: brnnck/" + installedVersion +
           " update-check\r\n";
}

ManifestFetchResult readBody (juce::WebInputStream& stream, int httpStatus, const std::function<bool()>& shouldStop)
{
    juce::MemoryBlock body (firstBufferBytes);
    size_t used = 0;
    char chunk[readChunkBytes];
    // One byte past the limit tells a manifest that is too large from one that just fits.
    while (used <= (size_t)maximumManifestBytes && ! stream.isExhausted())
    {
        // With a limit of 8192, eight full chunks leave 8193 - 8192 = 1 byte to ask for; if it
        // arrives, used exceeds the limit and the manifest is refused.
        const auto wanted = juce::jmin (readChunkBytes, maximumManifestBytes + 1 - (int)used);
        const auto got = stream.read (chunk, wanted);
        // Asked before the error check, because cancelling can itself make the read fail and
        // should be reported as "cancelled".
        if (shouldStop())
            return failed ("cancelled", httpStatus);
        if (got < 0 || stream.isError())
            return failed ("read_failed", httpStatus);
        if (got == 0)
            break;
        body.ensureSize (used + (size_t)got, true);
        body.copyFrom (chunk, used, (size_t)got);
        used += (size_t)got;
    }
    if (used > (size_t)maximumManifestBytes)
        return failed ("manifest_too_large", httpStatus);
    return {true, textFromUtf8Bytes (body.getData(), used), {}, httpStatus};
}
}

void FetchInProgress::cancel()
{
    const juce::ScopedLock hold (lock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

bool FetchInProgress::enter (juce::WebInputStream& newStream)
{
    // The pointer is stored even when the answer is false, so leave() must follow in either case.
    // Nothing here resets cancelled: after cancel() the object admits no further fetch.
    const juce::ScopedLock hold (lock);
    stream = &newStream;
    return ! cancelled;
}

void FetchInProgress::leave()
{
    const juce::ScopedLock hold (lock);
    stream = nullptr;
}

ManifestFetchResult fetchManifest (const juce::URL& address, const juce::String& installedVersion,
                                   FetchInProgress& inProgress, const std::function<bool()>& shouldStop)
{
    juce::WebInputStream stream (address, false);
    stream.withExtraHeaders (requestHeaders (installedVersion))
        .withCustomRequestCommand ("GET")
        .withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (0);

    // Declared after the stream and so destroyed before it on every return: the pointer is cleared
    // under the lock while the stream still exists, and cancel() cannot reach a dead one.
    struct Registration
    {
        FetchInProgress& slot;
        ~Registration() { slot.leave(); }
    };
    const auto admitted = inProgress.enter (stream);
    const Registration registration{inProgress};
    if (! admitted)
        return failed ("cancelled");

    // The framework may report a refused or dropped connection as connected, with no status: no answer is a
    // failed connection, not an HTTP status of 0.
    const auto connected = stream.connect (nullptr);
    const auto status = stream.getStatusCode();
    if (! connected || status <= 0)
        return failed (shouldStop() ? "cancelled" : "connection_failed");
    if (status != 200)
        return failed ("http_" + juce::String (status), status);
    // An unknown length is reported as -1 and passes here; readBody() then enforces the limit by
    // counting.
    if (stream.getTotalLength() > maximumManifestBytes)
        return failed ("manifest_too_large", status);
    return readBody (stream, status, shouldStop);
}
}
