#include "support/EnvToggles.h"

#include <cstdlib>

namespace Brennick
{
namespace
{
const char* variable (const char* name) noexcept
{
    return std::getenv (name);
}

bool onUnlessZero (const char* name) noexcept
{
    const char* text = variable (name);
    return text == nullptr || std::atol (text) != 0;
}

bool offUnlessNonZero (const char* name) noexcept
{
    const char* text = variable (name);
    return text != nullptr && std::atol (text) != 0;
}

bool present (const char* name) noexcept
{
    return variable (name) != nullptr;
}

int lowBitsOrZero (const char* name, long mask) noexcept
{
    const char* text = variable (name);
    const long reading = text == nullptr ? 0 : std::atol (text);
    return reading <= 0 ? 0 : static_cast<int> (reading & mask);
}
}

bool EnvToggles::t331Anchor() noexcept
{
    static const bool value = onUnlessZero ("BRNNCK_T331_ANCHOR");
    return value;
}

bool EnvToggles::t332Duck() noexcept
{
    static const bool value = onUnlessZero ("BRNNCK_T332_DUCK");
    return value;
}

bool EnvToggles::t246Hardswap() noexcept
{
    static const bool value = present ("BRNNCK_T246_HARDSWAP");
    return value;
}

bool EnvToggles::t306Recallslew() noexcept
{
    static const bool value = offUnlessNonZero ("BRNNCK_T306_RECALLSLEW");
    return value;
}

bool EnvToggles::t272Audible() noexcept
{
    static const bool value = onUnlessZero ("BRNNCK_T272_AUDIBLE");
    return value;
}

int EnvToggles::t322Sharedramp() noexcept
{
    static const int value = lowBitsOrZero ("BRNNCK_T322_SHAREDRAMP", 7);
    return value;
}

}
