#include "platform/AcceleratorKeys.h"

namespace Brennick::Platform
{
bool acceleratorKeysAvailable()
{
    return false;
}

std::unique_ptr<AcceleratorKeyHook> hookAcceleratorKeys (void*, std::function<void (AcceleratorKeyEvent&)>)
{
    return nullptr;
}
}
