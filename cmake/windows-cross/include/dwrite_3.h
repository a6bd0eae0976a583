// The MinGW header lacks the flag operators that the Windows SDK declares for this enumeration.
#pragma once
#include_next <dwrite_3.h>

constexpr DWRITE_GLYPH_IMAGE_FORMATS operator| (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return DWRITE_GLYPH_IMAGE_FORMATS (int (a) | int (b));
}
