/*
 * Packs liveness and override into one 16-bit word, so a reader gets a matching pair from a single
 * load. Each setter loads the word, keeps the other byte and stores both back. Those are separate
 * steps, so two concurrent writers could lose an update; the single-writer rule prevents that.
 */
#include "link/control/ConnectionStatus.h"

namespace Brennick
{
namespace
{
std::uint8_t livenessOf (std::uint16_t packed) noexcept
{
    return static_cast<std::uint8_t> (packed & 0xffu);
}

std::uint8_t overrideOf (std::uint16_t packed) noexcept
{
    return static_cast<std::uint8_t> (packed >> 8);
}
}

Enums::ConnectionState ConnectionStatus::current() const noexcept
{
    const auto word = packed.load (std::memory_order_acquire);
    // A word of 0x0302 shows state 3, the override; 0x0002 has no override and shows state 2.
    const auto shown = overrideOf (word) != noOverride ? overrideOf (word) : livenessOf (word);
    return static_cast<Enums::ConnectionState> (shown);
}

void ConnectionStatus::publishLiveness (Enums::ConnectionState liveness) noexcept
{
    store (static_cast<std::uint8_t> (liveness), overrideOf (packed.load (std::memory_order_relaxed)));
}

void ConnectionStatus::setOverride (Enums::ConnectionState reason) noexcept
{
    // A reason whose value is 0 would equal noOverride and show nothing.
    store (livenessOf (packed.load (std::memory_order_relaxed)), static_cast<std::uint8_t> (reason));
}

bool ConnectionStatus::clearOverride() noexcept
{
    const auto word = packed.load (std::memory_order_relaxed);
    store (livenessOf (word), noOverride);
    return overrideOf (word) != noOverride;
}

std::optional<Enums::ConnectionState> ConnectionStatus::overrideState() const noexcept
{
    const auto reason = overrideOf (packed.load (std::memory_order_acquire));
    if (reason == noOverride)
        return std::nullopt;
    return static_cast<Enums::ConnectionState> (reason);
}

void ConnectionStatus::store (std::uint8_t liveness, std::uint8_t reason) noexcept
{
    packed.store (static_cast<std::uint16_t> (liveness | (reason << 8)), std::memory_order_release);
}

}
