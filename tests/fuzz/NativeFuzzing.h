#pragma once

#include "bridge/AbStateAccess.h"
#include "bridge/WebViewBridge.h"
#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/MessageLoop.h"
#include "state/AbSnapshot.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace Brennick::Fuzzing
{

inline void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

/** Whether the bytes are text as a clipboard or a browser hands it over: well-formed UTF-8 without a NUL. The
    framework's own check lets malformed continuation bytes through, and its strings then read past their end. */
inline bool isWellFormedText (const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        const std::size_t extra = lead < 0x80                   ? 0
                                  : lead >= 0xc2 && lead < 0xe0 ? 1
                                  : lead >= 0xe0 && lead < 0xf0 ? 2
                                  : lead >= 0xf0 && lead < 0xf5 ? 3
                                                                : 4;
        if (lead == 0 || extra > 3 || i + extra >= size + (extra == 0 ? 1 : 0))
            return false;
        std::uint32_t code = extra == 0 ? lead : lead & (0x3fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3fu);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

/** Delivers what is waiting on the message queue, as the host's message loop would between calls. */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 10000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** A page that takes every script and answers each with success. */
class SilentPage final : public PageChannel
{
public:
    void evaluate (const juce::String&, EvaluationResult onResult) override
    {
        if (onResult != nullptr)
            onResult (true, {});
    }
};

/** One instance with the bridge an editor would give it, on a page that swallows what it is sent, and a clipboard
    of its own in place of the system's. */
struct BridgedInstance
{
    BridgedInstance()
    {
        if (auto* ab = processor->getOrCreateAbState())
            abAccess = std::make_unique<AbStateAccess> (*ab, processor->historyController());
        bridge = std::make_unique<WebViewBridge> (
            processor->parameterState(), [] { return std::uint8_t{0}; }, abAccess.get(), [] { return false; },
            [this] (std::uint8_t group) { processor->applyIpcGroup (group, false); }, [] { return std::uint8_t{0}; },
            [] { return WebViewBridge::Occupancy{}; }, [] { return false; }, [] { return false; },
            [this] { processor->historyController().undo(); }, [this] { processor->historyController().redo(); });
        bridge->useClipboard ({[this] (const juce::String& text) { clipboard = text; }, [this] { return clipboard; }});
        bridge->attachChannel (page);
        bridge->handleFrontendReady();
    }

    ~BridgedInstance()
    {
        bridge->detachChannel (page);
        bridge.reset();
        abAccess.reset();
    }

    /** Calls the named native; every native answers exactly once, at once. */
    juce::var call (const NativeEntry& entry, const juce::Array<juce::var>& arguments)
    {
        juce::var answer;
        int completions = 0;
        entry.function (arguments,
                        [&] (const juce::var& result)
                        {
                            answer = result;
                            ++completions;
                        });
        check (completions == 1);
        return answer;
    }

    juce::var call (const juce::String& name, const juce::Array<juce::var>& arguments = {})
    {
        for (const auto& entry : bridge->nativeFunctions())
            if (entry.name == name)
                return call (entry, arguments);
        check (false);
        return {};
    }

    /** Every parameter holds a finite value that its range and step allow. */
    void checkParametersLegal()
    {
        for (const auto param : AbSnapshot::order)
        {
            auto* parameter = processor->parameterState().getParameter (parameterId (param));
            const auto value = AbSnapshot::realValueOf (*parameter);
            check (std::isfinite (value) && AbSnapshot::snapped (*parameter, value) == value);
        }
    }

    std::unique_ptr<BrennickWrapperAudioProcessor> processor = std::make_unique<BrennickWrapperAudioProcessor>();
    std::unique_ptr<AbStateAccess> abAccess;
    SilentPage page;
    std::unique_ptr<WebViewBridge> bridge;
    juce::String clipboard;
};

}
