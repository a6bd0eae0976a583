/*
 * Gives out one thread-local record that every call on a thread shares.
 */
#include "parameters/ChangeContext.h"

namespace Brennick::State
{

ChangeContext& currentChangeContext() noexcept
{
    thread_local ChangeContext context;
    return context;
}

}
