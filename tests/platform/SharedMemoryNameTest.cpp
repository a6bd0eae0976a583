#include "platform/SharedMemoryName.h"
#include "ChildProcess.h"
#include "platform/Environment.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

using namespace Brennick::Platform;

namespace
{
/** Sets the test namespace for one scope, in the process environment as well as the C runtime's copy, and clears
    it afterwards. */
struct ScopedNamespace
{
    explicit ScopedNamespace (const std::string& value) { setEnvironmentVariable (ipcNamespaceVariable, value); }
    ~ScopedNamespace() { clearEnvironmentVariable (ipcNamespaceVariable); }
};
}

TEST (SharedMemoryName, CarriesTheTrimmedNamespaceAndOnlyTheTextAfterItsLastBackslash)
{
    const struct
    {
        const char* namespaceValue;
        const char* mappingName;
    } cases[] = {
        {"", "Local\\brennick_ipc_C.bin"},
        {"  lab7 ", "Local\\lab7_brennick_ipc_C.bin"},
        {"\t lab 7\n", "Local\\lab 7_brennick_ipc_C.bin"},
        {"   ", "Local\\brennick_ipc_C.bin"},
        {"runs\\lab7", "Local\\lab7_brennick_ipc_C.bin"},
        {"lab7\\", "Local\\_brennick_ipc_C.bin"},
        // Read as the process environment holds it, not through a code page.
        {"\xC3\xA9t\xC3\xA9", "Local\\\xC3\xA9t\xC3\xA9_brennick_ipc_C.bin"},
    };
    for (const auto& [namespaceValue, mappingName] : cases)
    {
        SCOPED_TRACE (namespaceValue);
        ScopedNamespace scoped (namespaceValue);
        EXPECT_EQ (ipcMappingName ('C'), mappingName);
    }
    EXPECT_EQ (ipcBlockName ('A'), "brennick_ipc_A.bin");
    EXPECT_EQ (ipcMappingName ('Z'), "Local\\brennick_ipc_Z.bin");
}

TEST (SharedMemoryName, KeepsFileNamesWholeAndPathsToTheirLastElement)
{
    ScopedNamespace scoped ("a\\b");
    EXPECT_EQ (ipcObjectFileName ('B'), "a\\b_brennick_ipc_B.bin");
    EXPECT_EQ (lastPathElement ("C:\\Users\\x\\BrennickWrapper\\brennick_ipc_B.bin"), "brennick_ipc_B.bin");
    EXPECT_EQ (lastPathElement ("no_separator.bin"), "no_separator.bin");
    EXPECT_EQ (lastPathElement (""), "");
}

TEST (SharedMemoryName, BlocksOfOneGroupUnderDifferentNamespacesNeverMeet)
{
    const auto run = "ns" + std::to_string (currentTestProcessId());
    auto open = [] (const std::string& namespaceValue)
    {
        ScopedNamespace scoped (namespaceValue);
        auto memory = makeSharedMemory();
        EXPECT_TRUE (memory->open (ipcBlockName ('C'), 64));
        return memory;
    };
    auto first = open (run + "a");
    auto other = open (run + "b");
    auto same = open ("  " + run + "a ");
    EXPECT_TRUE (first->isCreator());
    EXPECT_TRUE (other->isCreator());
    EXPECT_FALSE (same->isCreator());
}

TEST (SharedMemoryName, AnyNamespaceMakesAUsableBlockName)
{
    const auto run = std::to_string (currentTestProcessId());
    for (const std::string awkward : {"lab/7", "../up", "%41", "sp ace", "\xC3\xA9t\xC3\xA9"})
    {
        SCOPED_TRACE (awkward);
        ScopedNamespace scoped (run + awkward);
        auto memory = makeSharedMemory();
        ASSERT_TRUE (memory->open (ipcBlockName ('D'), 64));
        EXPECT_TRUE (memory->isCreator());
    }
}
