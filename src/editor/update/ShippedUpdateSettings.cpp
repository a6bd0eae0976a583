#include "MakerLinks.h"
#include "editor/update/UpdateCache.h"
#include "editor/update/UpdateChecker.h"

namespace Brennick::UI
{
namespace
{
/** Every plug-in process of the user takes this lock around reading, fetching and writing the update cache. */
constexpr const char* updateCacheLockName = "com.tarvo.brnnck.update-cache-v1";
}

UpdateCheckerSettings UpdateCheckerSettings::shipped()
{
    // The address is fixed when the plug-in is built and checked there to be an https one.
    return {juce::URL (MakerLinks::updateManifest), updateCacheFile(), updateCacheLockName,
            [] { return static_cast<std::int64_t> (juce::Time::currentTimeMillis()); }};
}
}
