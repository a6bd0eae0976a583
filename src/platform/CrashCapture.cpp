#include "platform/CrashCapture.h"

namespace Brennick::Platform
{
std::size_t formatDecimal (std::uint64_t value, char (&digits)[32]) noexcept
{
    char reversed[32];
    std::size_t count = 0;
    do
    {
        reversed[count++] = static_cast<char> ('0' + value % 10);
        value /= 10;
    } while (value != 0);

    for (std::size_t i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    return count;
}
}
