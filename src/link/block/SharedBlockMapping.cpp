/*
 * Opens shared memory large enough for a whole IpcSharedBlock under the path's last element, and
 * returns null instead of an unopened object on failure.
 */
#include "link/block/SharedBlockMapping.h"

#include "link/block/IpcSharedBlock.h"
#include "platform/SharedMemoryName.h"

namespace Brennick
{
std::unique_ptr<SharedMemoryInterface> createSharedMemory (std::string_view objectPath,
                                                           Platform::SharedMemoryReport report)
{
    auto memory = Platform::makeSharedMemory (std::move (report));
    if (! memory->open (Platform::lastPathElement (objectPath), sizeof (IpcSharedBlock)))
        return nullptr;
    return memory;
}
}
