#pragma once

#include "platform/SharedMemory.h"

#include <memory>
#include <string_view>

namespace Brennick
{
/** [message] Maps the whole shared block of a group, given its object path: only the text after the path's last
    backslash names the block. None when it cannot be created or opened (the report has said why). */
std::unique_ptr<SharedMemoryInterface> createSharedMemory (std::string_view objectPath,
                                                           Platform::SharedMemoryReport report = {});
}
