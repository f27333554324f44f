// Without its editor the standalone program opens no window on the display; Control+Q
// still ends it.
#include "program_runner.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

namespace
{
TEST(ProgramWindow, OpensNoWindowWithoutItsEditorAndQuitsOnControlQ)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    ProgramTest::Program program({"--stdin-keys", "--verbose"}, server.GetDisplay());
    EXPECT_TRUE(program.WaitForError("tessaline: display", 20)) << program.GetErrors();
    EXPECT_EQ(program.Wait(2), -1) << "ended before it was asked to: " << program.GetErrors();
    Testing::ToolResult found = Testing::RunX(server.GetDisplay(), {"xdotool", "search", "--name", "Tessaline"});
    EXPECT_NE(found.status, 0) << "a window: " << found.output;
    program.Type(17);
    EXPECT_EQ(program.Wait(5), 0) << program.GetErrors();
}
} // namespace
