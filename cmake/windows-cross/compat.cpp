// What the framework's Windows code takes from the native toolchain and MinGW's libraries do not give.
#include <dxgi.h>

#include <cstdio>
#include <ctime>

namespace juce
{
template <class> class ComSmartPtr;
}

// The framework asks for the interface identifiers through its own smart pointer type.
template <> const GUID& __mingw_uuidof<juce::ComSmartPtr<IDXGISurface>>()
{
    return __uuidof(IDXGISurface);
}

template <> const GUID& __mingw_uuidof<juce::ComSmartPtr<IDXGIDevice>>()
{
    return __uuidof(IDXGIDevice);
}

namespace
{
errno_t timeZoneName (size_t* length, char* out, size_t size, int index)
{
    *length = static_cast<size_t> (std::snprintf (out, size, "%s", _tzname[index])) + 1;
    return 0;
}
}

// The C runtime's _get_tzname, which the import library lacks.
extern "C"
{
    auto* __imp__get_tzname = &timeZoneName;
}
