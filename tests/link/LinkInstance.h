#pragma once

#include "link/IpcCoordinator.h"
#include "parameters/ParameterStateRig.h"

namespace Brennick::Testing
{

/** One instance's link on its own parameter state, on a clock the test steps. */
struct LinkInstance
{
    explicit LinkInstance (const Clock& clock)
        : link (processor.parameters, clock)
    {
    }

    IpcSharedBlock& block() { return *link.blockAccess().view(); }

    LayoutProcessor processor;
    IpcCoordinator link;
};

}
