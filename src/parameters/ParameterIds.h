#pragma once

#include "parameters/ParameterTable.h"

#include <juce_core/juce_core.h>

namespace Brennick
{
/** [any] The parameter's text ID as the framework spells it, built once per process. */
const juce::String& parameterId (Param param);
}
