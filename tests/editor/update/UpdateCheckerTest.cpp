/*
 * Runs the real UpdateChecker, with its thread and its cache file, against a LoopbackServer that
 * gives a canned answer. A test sets the answer, builds a CheckerRig, requests a check and then
 * compares the status, the number of requests and the cache record. The checker's own time is a
 * stepped clock that moves only when a test advances it, while waits for the thread and the
 * network use real time. Two tests also start other processes: one to check that simultaneous
 * checkers share a request, one to serve a certificate nobody vouches for.
 */
#include "editor/update/UpdateChecker.h"
#include "editor/update/LoopbackServer.h"
#include "editor/update/UpdateCache.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "rig/MessageLoop.h"
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace Brennick;
using namespace Brennick::UI;
using Brennick::Testing::LoopbackServer;
using namespace std::chrono_literals;

namespace
{
// Wall time at zero on the stepped clock; utcNow() adds the stepped milliseconds to it.
constexpr std::int64_t epochAtStart = 1'700'000'000'000;

/** Time for every checker of this file; it outlives every checker thread, also one still finishing a fetch. */
SteppedClock& steppedClock()
{
    // Tests move this clock forward and do not set it back, so expected times are taken from
    // utcNow() and never written as fixed numbers.
    static SteppedClock clock;
    return clock;
}

std::string manifestOffering (const std::string& version, const std::string& platform = {})
{
    // Without a platform the manifest offers the release for the machine the test runs on, the one
    // target the checker will accept there.
    const auto key = platform.empty() ? std::string (Platform::releasePlatformKey()) : platform;
    return R"({"schema_version": 1, "product": "brnnck", "notification_enabled": true, "targets": {")" + key +
           R"(": {"channel": "stable", "version": ")" + version + R"("}}})";
}

/** A checker of its own (cache, lock, stepped time) for one test. */
class CheckerRig
{
public:
    // The process id and the serial number make the lock name differ between rigs and between test
    // processes running side by side, so no rig waits for another's lock.
    explicit CheckerRig (const juce::URL& address)
        : folder (juce::File::createTempFile ("update-rig"))
        , cacheFile (folder.getChildFile ("update-v1.json"))
        , lockName ("brnnck-update-test-" + juce::String (Platform::currentProcessId()) + "-" + juce::String (serial++))
    {
        folder.createDirectory();
        // Created in the body and not in the initialiser list: by now the folder exists, and the
        // members below, clockOverride among them, are initialised, so the checker starts on
        // stepped time.
        checker = std::make_unique<UpdateChecker> (
            UpdateCheckerSettings{address, cacheFile, lockName, [] { return utcNow(); }});
    }

    ~CheckerRig()
    {
        // The checker goes before its folder is deleted. The clock override is a member and so
        // ends only after this body.
        checker.reset();
        folder.deleteRecursively();
    }

    static std::int64_t utcNow() { return epochAtStart + steppedClock().nowMs(); }

    /** Requests a check and waits (in real time, the checker's thread being real) for its outcome. */
    UpdateStatus check (bool force)
    {
        checker->requestCheck ("1.0.0", force);
        return settle();
    }

    UpdateStatus settle()
    {
        // The limit keeps a hung check from hanging the test run. When it is reached, the returned
        // status still says checking, and the expectations of the test fail on that.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        auto status = checker->getStatusSnapshot ("1.0.0");
        while (status.checking && std::chrono::steady_clock::now() < giveUp)
        {
            std::this_thread::sleep_for (2ms);
            status = checker->getStatusSnapshot ("1.0.0");
        }
        return status;
    }

    UpdateCacheRecord cache() const { return readUpdateCache (cacheFile); }

    juce::File folder, cacheFile;
    juce::String lockName;
    std::unique_ptr<UpdateChecker> checker;
    // Declared after checker, yet in place before the checker is made, since members are
    // initialised before the constructor's body runs.
    ScopedClockOverride clockOverride{steppedClock()};

private:
    static inline int serial = 0;
};

/** Waits in real time (time of this file being stepped) while delivering messages. */
bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    // Sleeps only when no message was pending, so a queue of messages is delivered without pauses.
    while (! condition() && std::chrono::steady_clock::now() < giveUp)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (1ms);
    // Asked once more, so a condition that came true during the last sleep still counts. A test
    // that expects nothing to happen gets false after the full limit.
    return condition();
}
}

TEST (UpdateChecker, NewerReleaseIsAnnouncedCachedAndNotFetchedAgainWithinThirtySeconds)
{
    LoopbackServer server;
    server.answerWith (LoopbackServer::reply (200, manifestOffering ("1.2.0")));
    CheckerRig rig (server.address());

    const auto first = rig.check (true);
    EXPECT_EQ (first.kind, UpdateStatusKind::updateAvailable);
    EXPECT_EQ (first.latestVersion, "1.2.0");
    EXPECT_FALSE (first.fromCache);
    EXPECT_EQ (first.checkedAtUtcMs, CheckerRig::utcNow());
    EXPECT_TRUE (static_cast<bool> (toPageObject (first)["updateAvailable"]));

    const auto head = server.lastRequestHead();
    // rfind from position 0 can match only at the very start, so this tests that the head begins
    // with the request line.
    EXPECT_EQ (head.rfind ("GET /manifest.json HTTP/1.1\r\n", 0), 0u) << head;
    for (const auto* header :
         {"Accept: application/json\r\n", "Accept-Encoding: identity\r\n", "User-Agent: brnnck/1.0.0 update-check\r\n"})
        EXPECT_NE (head.find (header), std::string::npos) << header << " in " << head;

    const auto record = rig.cache();
    EXPECT_TRUE (record.valid);
    EXPECT_EQ (record.latest_version, "1.2.0");
    EXPECT_EQ (record.last_success_utc_ms, CheckerRig::utcNow());
    EXPECT_EQ (record.consecutive_failures, 0);

    // Within 30 s of an attempt even a forced check is answered from the cache, so the request
    // count stays at 1.
    steppedClock().advance (10s);
    const auto cached = rig.check (true);
    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (cached.kind, UpdateStatusKind::updateAvailable);
    EXPECT_TRUE (cached.fromCache);

    // 10 + 20 = 30 s since the fetch. The answer from the cache did not count as an attempt;
    // otherwise only 20 s would have passed and no second request would follow.
    steppedClock().advance (20s);
    rig.check (true);
    EXPECT_EQ (server.requests(), 2) << "30 s after the attempt a forced check fetches";
}

TEST (UpdateChecker, EveryFailedAnswerGivesItsCodeAndBacksOffForAnHour)
{
    struct Case
    {
        const char* name;
        std::string response;
        const char* code;
    };
    // With its braces the body has 9002 bytes. It is sent once with a Content-Length and once
    // without, so the limit must hold both for the announced size and for the bytes that really
    // arrive.
    const std::string big (9000, ' ');
    // The redirect points back to this same server, so following it would show as a second
    // request. In the text that is not UTF-8, the byte 0xEC opens a three-byte sequence but a
    // quote follows it.
    const Case cases[] = {
        {"not found", LoopbackServer::reply (404, "gone"), "http_404"},
        {"redirect", LoopbackServer::reply (302, {}, "Location: /manifest.json\r\n"), "http_302"},
        {"announced too large", LoopbackServer::reply (200, "{" + big + "}"), "manifest_too_large"},
        {"too large, unannounced", LoopbackServer::reply (200, "{" + big + "}", {}, false), "manifest_too_large"},
        {"malformed", LoopbackServer::reply (200, "<html>no</html>"), "invalid_json_shape"},
        {"not UTF-8", LoopbackServer::reply (200, "{\"a\": \"\xec\"}"), "invalid_json_shape"},
        {"wrong product", LoopbackServer::reply (200, R"({"schema_version": 1, "product": "x"})"), "wrong_product"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A server and a rig for each case, so that neither the request count nor the failure
        // count carries over from the case before.
        LoopbackServer server;
        server.answerWith (c.response);
        CheckerRig rig (server.address());

        const auto status = rig.check (true);
        EXPECT_EQ (status.kind, UpdateStatusKind::error);
        EXPECT_EQ (status.errorCode, juce::String (c.code));
        EXPECT_EQ (server.requests(), 1) << "a redirect is not followed";

        const auto record = rig.cache();
        EXPECT_TRUE (record.valid);
        EXPECT_EQ (record.consecutive_failures, 1);
        EXPECT_EQ (record.last_attempt_utc_ms, CheckerRig::utcNow());

        // After one failure the wait is an hour, so at 59 minutes an unforced check must end
        // without a request.
        steppedClock().advance (59min);
        rig.check (false);
        EXPECT_EQ (server.requests(), 1) << "an unforced check waits out the hour";
    }
}

TEST (UpdateChecker, RefusedConnectionAfterThreeFailuresKeepsAFreshCachedResult)
{
    CheckerRig rig (juce::URL ("http://127.0.0.1:" + juce::String (Testing::refusingPort()) + "/manifest.json"));
    // A record whose last success is 6 days old, within the 7 days a cached result stays usable,
    // and whose last attempt was 5 hours ago, so the 30 s limit does not hold the forced check
    // back.
    UpdateCacheRecord earlier;
    earlier.valid = true;
    earlier.platform = Platform::releasePlatformKey();
    earlier.channel = "stable";
    earlier.latest_version = "1.3.0";
    earlier.notification_enabled = true;
    earlier.last_success_utc_ms = CheckerRig::utcNow() - 6 * 86'400'000LL;
    earlier.last_attempt_utc_ms = CheckerRig::utcNow() - 5 * 3'600'000LL;
    earlier.consecutive_failures = 3;
    ASSERT_TRUE (writeUpdateCache (rig.cacheFile, earlier));

    const auto status = rig.check (true);
    // The status carries both: the release known from the cache and the code of the failed fetch.
    // The failure count goes from 3 to 4, while the time of the last success stays, so the cached
    // result goes on ageing.
    EXPECT_EQ (status.kind, UpdateStatusKind::updateAvailable);
    EXPECT_EQ (status.errorCode, "connection_failed");
    EXPECT_TRUE (status.fromCache);
    EXPECT_EQ (status.latestVersion, "1.3.0");
    EXPECT_EQ (rig.cache().consecutive_failures, 4);
    EXPECT_EQ (rig.cache().last_success_utc_ms, earlier.last_success_utc_ms);

    // Without the file there is no earlier result to fall back on. The 31 s take the next forced
    // check past the 30 s limit, so it tries the network again and reports the plain error.
    rig.cacheFile.deleteFile();
    steppedClock().advance (31s);
    const auto bare = rig.check (true);
    EXPECT_EQ (bare.kind, UpdateStatusKind::error);
    EXPECT_EQ (bare.errorCode, "connection_failed");
    EXPECT_EQ (bare.checkedAtUtcMs, CheckerRig::utcNow());
}

TEST (UpdateChecker, StalledAnswerIsCutOffAsAFailedRead)
{
    LoopbackServer server;
    // Announces 400 bytes but sends 17 and then stays silent, so the client waits for the other
    // 383. The checker has to give up within the 20 s of real time that settle() allows.
    server.answerWith ("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"schema_version\"", true);
    CheckerRig rig (server.address());

    const auto status = rig.check (true);
    EXPECT_EQ (status.errorCode, "read_failed");
    EXPECT_EQ (rig.cache().consecutive_failures, 1);
}

TEST (UpdateChecker, ClosingDuringAStalledFetchReturnsAtOnce)
{
    LoopbackServer server;
    server.answerWith ("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{", true);
    CheckerRig rig (server.address());
    rig.checker->requestCheck ("1.0.0", true);
    // The count rises once the server has read the request, so from here the fetch is under way
    // and waits for the rest of the body. Closing earlier might test a checker that has not
    // connected yet.
    ASSERT_TRUE (waitFor ([&] { return server.requests() == 1; }));

    const auto before = std::chrono::steady_clock::now();
    // Timed with the steady clock, since the stepped clock stands still and would show no time at
    // all.
    rig.checker.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT (took, 100ms) << "the editor's teardown does not wait for the network";
}

TEST (UpdateChecker, UnforcedCheckWaitsThreeToEightSecondsBeforeItFetches)
{
    LoopbackServer server;
    server.answerWith (LoopbackServer::reply (200, manifestOffering ("1.0.0")));
    CheckerRig rig (server.address());

    rig.checker->requestCheck ("1.0.0", false);
    EXPECT_TRUE (rig.checker->getStatusSnapshot ("1.0.0").checking);
    EXPECT_EQ (rig.checker->getStatusSnapshot ("1.0.0").kind, UpdateStatusKind::checking);
    EXPECT_FALSE (waitFor ([&] { return server.requests() > 0; }, 300ms)) << "the clock stands still";
    // One millisecond short of the 3 s minimum, so no request may come, whatever delay was drawn.
    steppedClock().advance (2999ms);
    EXPECT_FALSE (waitFor ([&] { return server.requests() > 0; }, 300ms)) << "3 s at the least";

    // 2999 + 5001 = 8000 ms, the longest delay, so by now the fetch must be due. The manifest
    // offers the installed version, hence upToDate.
    steppedClock().advance (5001ms);
    const auto status = rig.settle();
    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (status.kind, UpdateStatusKind::upToDate);
}

TEST (UpdateChecker, ForcedRequestDuringTheSpreadFetchesAtOnce)
{
    LoopbackServer server;
    server.answerWith (LoopbackServer::reply (200, manifestOffering ("1.1.0")));
    CheckerRig rig (server.address());

    rig.checker->requestCheck ("1.0.0", false);
    EXPECT_FALSE (waitFor ([&] { return server.requests() > 0; }, 300ms)) << "the unforced check waits";
    // Made while the unforced check is still waiting. One request in total shows that the two
    // became a single fetch.
    const auto status = rig.check (true);
    EXPECT_EQ (server.requests(), 1) << "the clock never moved: the forced request ended the wait";
    EXPECT_EQ (status.kind, UpdateStatusKind::updateAvailable);
}

TEST (UpdateChecker, ReportsEachRequestAndResultToItsListeners)
{
    LoopbackServer server;
    server.answerWith (LoopbackServer::reply (200, manifestOffering ("2.0.0")));
    CheckerRig rig (server.address());

    struct Counter : juce::ChangeListener
    {
        int messages = 0;
        // JUCE delivers change messages through the message loop and may merge several into one
        // callback. The test therefore waits with waitFor() and compares counts by at least or
        // more than, not by an exact number.
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    } counter;
    rig.checker->addChangeListener (&counter);
    rig.check (true);
    EXPECT_TRUE (waitFor ([&] { return counter.messages >= 1; }));
    const auto afterRequest = counter.messages;

    // A bad version is refused at once, and the error shows even in a snapshot asked for with a
    // good version.
    rig.checker->requestCheck ("not a version", false);
    EXPECT_EQ (rig.checker->getStatusSnapshot ("1.0.0").errorCode, "invalid_installed_version");
    rig.checker->requestCheck (" 1.0.0", true);
    EXPECT_TRUE (rig.checker->getStatusSnapshot ("1.0.0").checking) << "a leading blank is trimmed";
    rig.settle();
    EXPECT_TRUE (waitFor ([&] { return counter.messages > afterRequest; }));
    // The counter is declared after the rig and so destroyed before it; it has to be removed while
    // both exist.
    rig.checker->removeChangeListener (&counter);
}

TEST (UpdateChecker, ProcessesStartingTogetherMakeOneRequest)
{
    LoopbackServer server;
    server.answerWith (LoopbackServer::reply (200, manifestOffering ("1.5.0")));
    CheckerRig rig (server.address());
    // Only the child processes are to make requests. The rig stays for its folder, cache file and
    // lock name, which all four share.
    rig.checker.reset();
    const auto go = rig.folder.getChildFile ("go");

    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (int i = 0; i < 4; ++i)
        processes.push_back (std::make_unique<ChildProcess> ("brnnck_update_probe"));
    const auto command = "arm " + server.address().toString (false).toStdString() + " " +
                         rig.cacheFile.getFullPathName().toStdString() + " " + rig.lockName.toStdString() + " " +
                         go.getFullPathName().toStdString();
    // Each process must have answered ready before the go file appears. Creating it earlier would
    // let the first ones finish before the last is armed, and they would no longer compete.
    for (auto& process : processes)
        ASSERT_EQ (process->ask (command), "ready");
    go.create();
    std::vector<std::string> answers;
    for (auto& process : processes)
        answers.push_back (process->ask ("result"));

    EXPECT_EQ (server.requests(), 1);
    // A process either reports the release or finds the cache busy; a request of its own is not
    // allowed.
    for (const auto& answer : answers)
        EXPECT_TRUE (answer == "updateAvailable -" || answer == "error cache_busy") << answer;
    EXPECT_TRUE (rig.cache().valid);
}

TEST (UpdateChecker, RefusesAServerWhoseCertificateItCannotTrust)
{
    const auto openssl = juce::File ("/usr/bin/openssl");
    if (! openssl.existsAsFile())
        GTEST_SKIP() << "no openssl to make a certificate with";

    // Used only for its folder, which holds the key and the certificate until the test ends; it is
    // never asked to check.
    CheckerRig scratch (juce::URL ("https://127.0.0.1/"));
    const auto key = scratch.folder.getChildFile ("key.pem").getFullPathName();
    const auto certificate = scratch.folder.getChildFile ("certificate.pem").getFullPathName();
    juce::ChildProcess make;
    ASSERT_TRUE (make.start (juce::StringArray{
        openssl.getFullPathName(), "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
        "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", certificate}));
    ASSERT_TRUE (make.waitForProcessToFinish (60'000));
    ASSERT_EQ (make.getExitCode(), 0u);

    const auto port = Testing::refusingPort();
    juce::ChildProcess server;
    ASSERT_TRUE (server.start (juce::StringArray{openssl.getFullPathName(), "s_server", "-quiet", "-accept",
                                                 juce::String (port), "-cert", certificate, "-key", key, "-www"}));
    // A server that does not listen yet would also give connection_failed, and the test would pass
    // without any certificate being looked at.
    ASSERT_TRUE (waitFor (
        [&]
        {
            juce::StreamingSocket probe;
            return probe.connect ("127.0.0.1", port, 100);
        }));

    CheckerRig rig (juce::URL ("https://127.0.0.1:" + juce::String (port) + "/manifest.json"));
    const auto status = rig.check (true);
    EXPECT_EQ (status.errorCode, "connection_failed") << "a self-signed certificate is not trusted";
    server.kill();
}
