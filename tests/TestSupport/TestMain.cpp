/*
 * Keeps a map from test name to entry function and runs the entry named on the command line. Test
 * files fill the map while their static objects are initialised. It is therefore complete by the
 * time main starts and a name is looked up.
 */
#include "TestSupport/TestMain.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace mirvane::testsupport {

namespace {
std::map<std::string, TestEntry> &registeredTests()
{
    // A local static is built on first use, so a registration from any source file finds it ready.
    static std::map<std::string, TestEntry> tests;
    return tests;
}
} // namespace

bool registerTest(const char *sourceFile, TestEntry entry)
{
    // "a/b/FooTest.cpp" becomes "FooTest".
    std::string name = sourceFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    if (!registeredTests().emplace(name, entry).second) {
        std::fprintf(stderr, "two tests are registered as %s\n", name.c_str());
        std::abort();
    }
    return true;
}

int runRegisteredTest(int argc, char **argv)
{
    const auto &tests = registeredTests();
    const auto test = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (test == tests.end()) {
        std::fprintf(stderr, "usage: %s <test> [Qt Test options]\ntests:\n", argv[0]);
        for (const auto &[name, entry] : tests)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The test sees the program's name and its own options, as if it were a
    // program of its own.
    argv[1] = argv[0];
    return test->second(argc - 1, argv + 1);
}

} // namespace mirvane::testsupport
