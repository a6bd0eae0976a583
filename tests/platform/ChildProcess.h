#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/** A running copy of a helper program that sits beside the test binary, by default the holder, driven one line at
    a time over its standard input and output (see holder/Holder.cpp for the holder's commands). The destructor kills
    it if it still runs. */
class ChildProcess
{
public:
    /** `programName` without the executable's suffix. */
    explicit ChildProcess (const std::string& programName = "brnnck_platform_holder");
    ~ChildProcess();
    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Sends one command and returns the holder's one-line answer (empty once the holder has gone). */
    std::string ask (std::string_view command);

    /** Sends a command that makes the holder leave without answering. */
    void tell (std::string_view command);

    /** Kills it the hard way (no chance to close anything) and reaps it. */
    void kill();

    /** Gives it up to `seconds` to leave by itself (after a `tell` that makes it leave), then kills it if it still
        runs; reaps it either way. A child that leaves closes what it holds, so it leaves no shared block behind. */
    void waitForExit (int seconds = 10);

    /** Waits until it has exited but keeps it unreaped: on Linux a zombie, on Windows a process whose handle is
        still held. */
    void waitForExitWithoutReaping();

    std::uint32_t id() const { return processId; }

private:
    void reap();

    std::intptr_t process = -1;
    std::intptr_t toChild = -1;
    std::intptr_t fromChild = -1;
    std::uint32_t processId = 0;
    bool reaped = false;
};

/** The id of the test process itself, to keep the names of parallel test runs apart. */
std::uint32_t currentTestProcessId();

/** Sets (or, with an empty value, clears) an environment variable of the test process. */
void setTestEnvironment (const char* name, const std::string& value);
