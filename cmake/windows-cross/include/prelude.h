// Included ahead of every framework-using source of the cross-build. The framework takes a compiler that defines
// __MINGW32__ for the old MinGW GCC and leaves out Windows code that it cannot build; clang against the newer headers
// builds that code, so the platform is worked out once with the macro hidden.
#pragma once

#include <string.h>
#ifdef __cplusplus
#include <cstring>
#endif

#if __has_include(<juce_core/system/juce_TargetPlatform.h>)
#pragma push_macro("__MINGW32__")
#undef __MINGW32__
#include <juce_core/system/juce_TargetPlatform.h>
#pragma pop_macro("__MINGW32__")
#define JUCE_64BIT 1
#endif
