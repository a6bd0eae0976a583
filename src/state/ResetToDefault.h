#pragma once

#include <atomic>

namespace Brennick::State
{
/** Raised by the page's reset-to-zero command around its write: while it is up, a grouped gain's partner is reset
    to 0 dB instead of mirrored. One flag for the whole process. [any] */
inline std::atomic<bool> resetToDefaultInProgress{false};
}
