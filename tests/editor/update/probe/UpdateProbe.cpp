#include "editor/update/UpdateChecker.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

// One plug-in process's update checker, driven over standard input: "arm ADDRESS CACHE LOCK GO" makes a checker
// with those settings, answers "ready", waits until the file GO exists and asks for a forced check; "result" then
// answers "KIND CODE" once that check has ended ("-" for no code).
namespace
{
using namespace Brennick::UI;
using namespace std::chrono_literals;

std::unique_ptr<UpdateChecker> arm (std::istream& words)
{
    std::string address, cache, lockName, go;
    words >> address >> cache >> lockName >> go;
    auto checker = std::make_unique<UpdateChecker> (
        UpdateCheckerSettings{juce::URL (address), juce::File (cache), lockName,
                              [] { return static_cast<std::int64_t> (juce::Time::currentTimeMillis()); }});
    std::cout << "ready" << std::endl;

    const juce::File start (go);
    while (! start.exists())
        std::this_thread::sleep_for (1ms);
    checker->requestCheck ("1.0.0", true);
    return checker;
}

std::string result (const UpdateChecker& checker)
{
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    auto status = checker.getStatusSnapshot ("1.0.0");
    while (status.checking && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for (5ms);
        status = checker.getStatusSnapshot ("1.0.0");
    }
    return std::string (pageNameOf (status.kind)) + " " +
           (status.errorCode.isEmpty() ? std::string ("-") : status.errorCode.toStdString());
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<UpdateChecker> checker;
    std::string line;
    while (std::getline (std::cin, line))
    {
        std::istringstream words (line);
        std::string command;
        words >> command;
        if (command == "arm")
            checker = arm (words);
        else if (command == "result" && checker != nullptr)
            std::cout << result (*checker) << std::endl;
        else
            std::cout << "unknown" << std::endl;
    }
    return 0;
}
