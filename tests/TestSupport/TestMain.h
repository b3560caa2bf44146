#pragma once

// Test programs are built one per test folder. Each test file registers its
// test class under the file's name, and the folder's program runs the one
// named first on its command line (ctest passes it):
//
//   build/tests/test_Services HistoryStoreTest [Qt Test options]
//
// Use these in place of Qt Test's QTEST_*MAIN macros; they set up the same
// application object the Qt macro of the same name would.

#include <QtTest>

#include <optional>

// Data column types that several tests share, declared once because a
// folder's test files are compiled together.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace mirvane::testsupport {

using TestEntry = int (*)(int argc, char **argv);

// Registers the test of a source file under the file's base name.
bool registerTest(const char *sourceFile, TestEntry entry);
// Runs the registered test named by argv[1] with the arguments after it, or
// lists the registered tests and returns 2.
int runRegisteredTest(int argc, char **argv);

} // namespace mirvane::testsupport

#define MIRVANE_TEST_ENTRY_(TestObject, ...)                                                       \
    static int mirvaneRunTest_##TestObject(int argc, char **argv)                                  \
    {                                                                                              \
        __VA_ARGS__                                                                                \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }                                                                                              \
    [[maybe_unused]] static const bool mirvaneTestRegistered_##TestObject =                        \
        mirvane::testsupport::registerTest(__FILE__, &mirvaneRunTest_##TestObject);

#define MIRVANE_TEST_APP_(Application)                                                             \
    Application app(argc, argv);                                                                   \
    app.setAttribute(Qt::AA_Use96Dpi, true);

#if defined(QT_WIDGETS_LIB)
#define MIRVANE_TEST_MAIN(TestObject) MIRVANE_TEST_ENTRY_(TestObject, MIRVANE_TEST_APP_(QApplication))
#elif defined(QT_GUI_LIB)
#define MIRVANE_TEST_MAIN(TestObject) MIRVANE_TEST_ENTRY_(TestObject, MIRVANE_TEST_APP_(QGuiApplication))
#else
#define MIRVANE_TEST_MAIN(TestObject) MIRVANE_TEST_ENTRY_(TestObject, MIRVANE_TEST_APP_(QCoreApplication))
#endif
#define MIRVANE_TEST_GUILESS_MAIN(TestObject)                                                      \
    MIRVANE_TEST_ENTRY_(TestObject, MIRVANE_TEST_APP_(QCoreApplication))
#define MIRVANE_TEST_APPLESS_MAIN(TestObject) MIRVANE_TEST_ENTRY_(TestObject)
// Any other start-up: the braced body runs with argc and argv and returns the exit code.
#define MIRVANE_TEST_CUSTOM_MAIN(TestObject, ...)                                                  \
    static int mirvaneRunTest_##TestObject(int argc, char **argv) __VA_ARGS__                      \
    [[maybe_unused]] static const bool mirvaneTestRegistered_##TestObject =                        \
        mirvane::testsupport::registerTest(__FILE__, &mirvaneRunTest_##TestObject);
