#include "NativeFuzzing.h"

#include <cstdint>

// A settings text pasted from the clipboard: any text at all, since anything can put text there. The paste either
// refuses it and changes nothing, or applies it and leaves every parameter legal; in neither case does it move the
// instance to another group or role, and what it leaves is saved and restored whole.

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using Brennick::Fuzzing::check;
    const auto length = static_cast<int> (std::min<std::size_t> (size, 1 << 20));
    // What the clipboard hands over is already text.
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (! Brennick::Fuzzing::isWellFormedText (data, static_cast<std::size_t> (length)))
        return 0;
    Brennick::Fuzzing::deliverPendingMessages();
    Brennick::Fuzzing::BridgedInstance instance;
    auto& processor = *instance.processor;
    processor.applyIpcGroup (3, false);

    juce::MemoryBlock before;
    processor.getStateInformation (before);
    instance.clipboard = juce::String::fromUTF8 (bytes, length);
    const auto answer = instance.call ("menuPasteSettings");
    check (answer.hasProperty ("ok"));
    instance.checkParametersLegal();
    check (processor.ipcGroupNumber() == 3);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    if (! static_cast<bool> (answer["ok"]))
        check (after == before);

    // Restored, the instance holds what was saved: every value and the group (a routing record takes a fresh
    // generation when it is adopted, so the bytes need not repeat). Joining the group starts a pair without remote
    // links, which the peer then announces again, so those two switches are not compared.
    Brennick::Fuzzing::BridgedInstance again;
    again.processor->setStateInformation (after.getData(), static_cast<int> (after.getSize()));
    for (auto* parameter : processor.getParameters())
    {
        const auto param = static_cast<Brennick::Param> (parameter->getParameterIndex());
        if (param == Brennick::Param::remStereoLink || param == Brennick::Param::remMidSideLink)
            continue;
        check (again.processor->getParameters()[parameter->getParameterIndex()]->getValue() == parameter->getValue());
    }
    check (again.processor->ipcGroupNumber() == processor.ipcGroupNumber());
    return 0;
}
