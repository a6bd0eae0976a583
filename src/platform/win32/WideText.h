#pragma once

#include <string>
#include <string_view>

namespace Brennick::Platform
{
/** [any] UTF-8 to UTF-16 and back; invalid sequences become U+FFFD. */
std::wstring wideFromUtf8 (std::string_view utf8);
std::string utf8FromWide (std::wstring_view wide);
}
