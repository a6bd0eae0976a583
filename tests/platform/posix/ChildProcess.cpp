#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
std::string programPath (const std::string& programName)
{
    return (std::filesystem::read_symlink ("/proc/self/exe").parent_path() / programName).string();
}
}

ChildProcess::ChildProcess (const std::string& programName)
{
    std::signal (SIGPIPE, SIG_IGN); // a holder that has gone must fail a write, not end the test
    int input[2];
    int output[2];
    if (pipe (input) != 0 || pipe (output) != 0)
        throw std::runtime_error ("pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    for (const int unused : {input[0], input[1], output[0], output[1]})
        posix_spawn_file_actions_addclose (&actions, unused);

    const auto path = programPath (programName);
    char* arguments[] = {const_cast<char*> (path.c_str()), nullptr};
    pid_t child = 0;
    const int error = posix_spawn (&child, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (input[0]);
    ::close (output[1]);
    if (error != 0)
        throw std::runtime_error ("posix_spawn " + path);

    process = child;
    processId = static_cast<std::uint32_t> (child);
    toChild = input[1];
    fromChild = output[0];
}

ChildProcess::~ChildProcess()
{
    if (! reaped)
        kill();
    ::close (static_cast<int> (toChild));
    ::close (static_cast<int> (fromChild));
}

std::string ChildProcess::ask (std::string_view command)
{
    tell (command);
    std::string line;
    char character = 0;
    while (read (static_cast<int> (fromChild), &character, 1) == 1 && character != '\n')
        line += character;
    return line;
}

void ChildProcess::tell (std::string_view command)
{
    const std::string line = std::string (command) + "\n";
    [[maybe_unused]] const auto written = write (static_cast<int> (toChild), line.data(), line.size());
}

void ChildProcess::kill()
{
    ::kill (static_cast<pid_t> (process), SIGKILL);
    reap();
}

void ChildProcess::waitForExit (int seconds)
{
    for (int tick = 0; tick < seconds * 100; ++tick)
    {
        int status = 0;
        if (waitpid (static_cast<pid_t> (process), &status, WNOHANG) != 0)
        {
            reaped = true;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    kill();
}

void ChildProcess::waitForExitWithoutReaping()
{
    siginfo_t information{};
    waitid (P_PID, static_cast<id_t> (process), &information, WEXITED | WNOWAIT);
}

void ChildProcess::reap()
{
    int status = 0;
    waitpid (static_cast<pid_t> (process), &status, 0);
    reaped = true;
}

std::uint32_t currentTestProcessId()
{
    return static_cast<std::uint32_t> (getpid());
}

void setTestEnvironment (const char* name, const std::string& value)
{
    if (value.empty())
        unsetenv (name);
    else
        setenv (name, value.c_str(), 1);
}
