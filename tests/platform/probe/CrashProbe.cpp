#include "platform/CrashCapture.h"
#include "support/CrashReport.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

// A program that installs the crash report as the processor does and then crashes. The crash tests copy it under
// the names of the standalone application and of other hosts.
//   probe report          install the report, then crash
//   probe long FOLDER     arm the capture with a head longer than it keeps, into FOLDER, then crash

namespace
{
[[noreturn]] void crash()
{
    // An address the compiler cannot see, so that the write really faults rather than being compiled into a trap.
    volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int*> (nowhere + 0) = 1;
    __builtin_trap();
}

void armWithLongHead (const std::filesystem::path& folder)
{
    static const std::string head (Brennick::Platform::crashRecordHeadCapacityBytes + 100, 'h');
    Brennick::Platform::CrashReportPlan plan;
    plan.dumpFile = folder / Brennick::CrashReport::dumpFileName;
    plan.recordFile = folder / Brennick::CrashReport::recordFileName;
    plan.recordHead = head;
    plan.recordTail = "\n}\n";
    Brennick::Platform::armCrashCapture (plan);
}
}

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "long") == 0)
        armWithLongHead (argv[2]);
    else
    {
        Brennick::ensureCrashHandlerInstalled();
        Brennick::ensureCrashHandlerInstalled();
    }
    crash();
}
