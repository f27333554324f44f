#pragma once
// The kit's test world (KitTest::World) holds the application object and the toolkit library
// to the end of the process, while the fixtures on Testing::AppFixture each build and release
// an application object of their own and leave the headless backends chosen. A test that makes
// the world therefore runs in a process of its own: when this process runs more than it, the
// fixture's constructor starts the program again for that one test and takes its verdict, and
// the test is skipped here (construction is before SetUp, so nothing of the fixture runs).
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace ShellTest
{
// From a fixture's constructor: nothing when the current test is the only one this process
// runs; otherwise the test runs in a child, and here it fails (fatally) if it failed there,
// else it is skipped.
inline void RunAloneInItsProcess()
{
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() <= 1) return;
    const ::testing::TestInfo& test = *unit.current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();

    const Testing::ToolRun run = Testing::RunProgram({"/proc/self/exe", filter});
    const bool passed = run.status == 0 && run.out.find("[  PASSED  ] 1 test.") != std::string::npos;
    if (!passed)
        [&] { FAIL() << "in a process of its own (" << filter << "), the test failed:\n" << run.out << run.err; }();
    else
        [] { GTEST_SKIP() << "passed in a process of its own"; }();
}
} // namespace ShellTest
