#pragma once

#include <cstdint>

namespace Brennick::Platform
{
/** Carried in the extra information of every key event this process injects, so that the editor knows its own
    input when the system hands it back. */
constexpr std::uintptr_t ownInputMarker = 0x6272'6E6E'636B'4B59ULL;

/** [any] Takes the process-wide injection flag; false when another injection holds it. */
bool takeSyntheticInputFlag();
/** [any] Releases it (release store). */
void releaseSyntheticInputFlag();
/** [message] The key message being handled carries the marker, or an injection is under way. */
bool isOwnInputNow();
}
