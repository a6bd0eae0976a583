#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

/** What every soak scenario shares: the run's seed and whether this is the short run or the long one. */
namespace Brennick::Soak
{

/** The seed the run was started with. */
std::uint64_t runSeed();

/** A seed of the scenario's own, drawn from the run's: a scenario replays alone under the same run seed. */
std::uint64_t seedFor (std::string_view scenario);

/** True for the long run (the default of scripts/soak), false for the short one that CI runs. */
bool longRun();

/** `shortValue` in the short run, `longValue` in the long one. */
template <typename T> T either (T shortValue, T longValue)
{
    return longRun() ? longValue : shortValue;
}

}
