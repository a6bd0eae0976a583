#include "editor/update/UpdateStatus.h"

namespace Brennick::UI
{
UpdateStatus errorStatus (const juce::String& installedVersion, const juce::String& code)
{
    UpdateStatus status;
    status.kind = UpdateStatusKind::error;
    status.installedVersion = installedVersion;
    status.errorCode = code;
    return status;
}

const char* pageNameOf (UpdateStatusKind kind) noexcept
{
    switch (kind)
    {
    case UpdateStatusKind::idle:
        return "idle";
    case UpdateStatusKind::checking:
        return "checking";
    case UpdateStatusKind::upToDate:
        return "upToDate";
    case UpdateStatusKind::updateAvailable:
        return "updateAvailable";
    case UpdateStatusKind::paused:
        return "paused";
    case UpdateStatusKind::error:
        break;
    }
    return "error";
}

juce::var toPageObject (const UpdateStatus& status)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("status", pageNameOf (status.kind));
    object->setProperty ("installedVersion", status.installedVersion);
    object->setProperty ("latestVersion", status.latestVersion);
    object->setProperty ("updateAvailable", status.kind == UpdateStatusKind::updateAvailable);
    object->setProperty ("checking", status.checking);
    object->setProperty ("notificationEnabled", status.notificationEnabled);
    object->setProperty ("fromCache", status.fromCache);
    object->setProperty ("checkedAtUtcMs", static_cast<juce::int64> (status.checkedAtUtcMs));
    if (status.errorCode.isNotEmpty())
        object->setProperty ("errorCode", status.errorCode);
    return juce::var (object.release());
}

juce::String updateStateScript (const juce::var& pageObject)
{
    const auto json = juce::JSON::toString (
        pageObject, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::multiLine).withMaxDecimalPlaces (15));
    return "if (window.brnnckOnUpdateState) window.brnnckOnUpdateState(" + json + ");";
}
}
