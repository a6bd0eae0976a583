#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

/** The console report, followed by the figures that matter: each case of a playing pair against the yardstick (or
    the one pair), with the bound it must keep, from the runs of this one process: of each case's repetitions, the
    median. */
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override;
    /** Prints the table; answers whether every ratio keeps its bound. */
    bool printSummary() const;

private:
    struct Figures
    {
        std::map<std::string, double> counters;
        double secondsPerIteration = 0.0;
        bool median = false; ///< taken from the median of repetitions
    };

    const Figures* find (const std::string& name) const;
    double counter (const std::string& name, const std::string& key) const;

    std::map<std::string, Figures> figures;
};
