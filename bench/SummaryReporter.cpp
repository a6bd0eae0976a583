/*
 * Passes benchmark results on to the normal console output while keeping one set of figures per
 * benchmark, then prints them as ratios against their yardsticks. ReportRuns fills the map under
 * shortened names, and printSummary reads it through counter and find, so it belongs after the
 * runs. A benchmark without figures shows up as NaN or a null pointer, and its line is left out.
 */
#include "SummaryReporter.h"

#include <cmath>
#include <cstdio>

namespace
{
/** "pair_steady/in/512/manual_time" and "construct/iterations:1/manual_time" become "pair_steady/in/512" and
    "construct". */
std::string plainName (std::string name)
{
    // The suffixes can appear together: "memory_per_instance/iterations:1/repeats:1" loses both
    // and becomes "memory_per_instance".
    for (const char* suffix : {"/manual_time", "/iterations:1", "/repeats:1"})
        if (const auto at = name.find (suffix); at != std::string::npos)
            name.erase (at, std::string (suffix).size());
    return name;
}

struct Case
{
    const char* what;
    const char* ours; ///< with "%s" for the end
    const char* yardstick;
    double bound;
};

const Case cases[] = {
    {"steady, blocks of 512", "pair_steady/%s/512", "reference/512", 0.5},
    {"steady, blocks of 64", "pair_steady/%s/64", "reference/64", 1.25},
    {"all gains ramping, blocks of 512", "pair_ramping/%s/512", "reference/512", 1.5},
    {"26 pairs against one pair", "26_pairs_steady/%s/512", "pair_steady/%s/512", 1.5},
};

std::string withEnd (const char* pattern, const char* end)
{
    char name[128];
    // A pattern without "%s", such as "reference/512", comes out unchanged, as snprintf ignores
    // the surplus argument.
    std::snprintf (name, sizeof name, pattern, end);
    return name;
}
}

void SummaryReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    for (const auto& run : runs)
    {
        // A case run more than once is taken at its median, which a load spike on a shared machine does not move.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Drops failed runs and the other aggregates, such as mean and standard deviation.
        if (run.error_occurred || ! (median || run.run_type == Run::RT_Iteration))
            continue;
        auto& entry = figures[plainName (run.run_name.str())];
        // Once a median is stored, a single repetition cannot replace it, whichever order they
        // arrive in.
        if (entry.median && ! median)
            continue;
        entry.median = median;
        for (const auto& [key, value] : run.counters)
            entry.counters[key] = value.value;
        // The accumulated time covers the whole run, so it is divided by the iterations; the
        // minimum of 1 avoids a division by zero.
        entry.secondsPerIteration =
            run.real_accumulated_time / static_cast<double> (std::max<benchmark::IterationCount> (run.iterations, 1));
    }
}

const SummaryReporter::Figures* SummaryReporter::find (const std::string& name) const
{
    const auto found = figures.find (name);
    return found == figures.end() ? nullptr : &found->second;
}

double SummaryReporter::counter (const std::string& name, const std::string& key) const
{
    const auto* entry = find (name);
    if (entry == nullptr)
        return std::nan ("");
    const auto value = entry->counters.find (key);
    return value == entry->counters.end() ? std::nan ("") : value->second;
}

bool SummaryReporter::printSummary() const
{
    bool kept = true;
    std::printf ("\n%-34s %5s %10s %10s %7s %8s\n", "one instance of a playing pair", "end", "ns/frame", "against",
                 "ratio", "at most");
    for (const auto& c : cases)
        for (const char* end : {"in", "out"})
        {
            const double ours = counter (withEnd (c.ours, end), "ns_per_frame");
            const double theirs = counter (withEnd (c.yardstick, end), "ns_per_frame");
            // Happens when a filter left one of the two benchmarks out; the row is skipped and
            // does not count against the result.
            if (std::isnan (ours) || std::isnan (theirs))
                continue;
            // Lower is better: 12 ns against 10 ns is 1.2, which keeps a bound of 1.25 but is
            // marked "over" for one of 0.5.
            const double ratio = ours / theirs;
            kept = kept && ratio <= c.bound;
            std::printf ("%-34s %5s %10.2f %10.2f %7.3f %8.2f%s\n", c.what, end, ours, theirs, ratio, c.bound,
                         ratio <= c.bound ? "" : "  over");
        }

    // The figures from here on are printed for reading; the returned value depends on the ratios
    // above alone.
    if (const double resident = counter ("memory_per_instance", "resident_bytes"); ! std::isnan (resident))
        std::printf ("\nmemory per instance, no editor: %.2f MB resident, %.2f MB heap (at most 5 MB)\n",
                     resident / 1.0e6, counter ("memory_per_instance", "heap_bytes") / 1.0e6);
    if (const auto* built = find ("construct"))
        std::printf ("construction of one instance: %.3f ms\n", built->secondsPerIteration * 1.0e3);
    if (const double share = counter ("idle_pair_message_thread", "message_thread_share"); ! std::isnan (share))
        std::printf ("message thread share of an idle pair: %.4f %% (under 1 %%)\n", share * 100.0);
    return kept;
}
