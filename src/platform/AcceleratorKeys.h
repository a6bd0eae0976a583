#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Brennick::Platform
{
/** What the embedded browser reports of one key while it has the focus. */
struct AcceleratorKeyReading
{
    bool down = false; ///< a (system) key-down; otherwise a (system) key-up
    std::uint32_t virtualKey = 0;
    bool wasKeyDown = false; ///< the key was already down: an auto-repeat
};

/** One accelerator-key event of the browser, valid only during the handler's call. */
class AcceleratorKeyEvent
{
public:
    virtual ~AcceleratorKeyEvent() = default;
    /** None when the browser could not say. */
    virtual std::optional<AcceleratorKeyReading> read() = 0;
    /** Keeps the key from the browser; false when the browser refused. */
    virtual bool markHandled() = 0;
};

/** A handler registered on a browser controller; destroying it removes the registration. */
class AcceleratorKeyHook
{
public:
    virtual ~AcceleratorKeyHook() = default;
    virtual void* controller() const = 0;
};

/** [message] Whether this build can watch the browser's accelerator keys at all. */
bool acceleratorKeysAvailable();

/** [message] Turns the browser's own accelerator keys off on `controller` and registers `handler` for its
    accelerator-key events; none when that is not possible (no controller, a build without the browser's SDK, or
    the registration failed). The controller is not owned and must outlive the hook. */
std::unique_ptr<AcceleratorKeyHook> hookAcceleratorKeys (void* controller,
                                                         std::function<void (AcceleratorKeyEvent&)> handler);
}
