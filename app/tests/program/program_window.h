#pragma once
// The real program in a window of a private X server, driven as a user drives it (xdotool)
// and read back from the screen (xwd).
#include "program_runner.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ProgramTest
{
class ProgramWindow
{
protected:
    explicit ProgramWindow(const std::string& screen) : xserver(screen) {}

    // Starts the program with --stdin-keys on Mesa's software renderer, `environment` added,
    // and waits for its window, then two seconds more for it to settle.
    void StartProgram(std::vector<std::string> environment)
    {
        environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe"});
        program = std::make_unique<Program>(std::vector<std::string>{"--stdin-keys"}, xserver.GetDisplay(), -1,
                                            environment);
        const Testing::ToolResult found =
            Testing::RunX(xserver.GetDisplay(),
                          {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tessaline$"}, {}, 60);
        window = found.status == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
        ASSERT_FALSE(window.empty()) << "no window: " << program->GetErrors();
        ASSERT_EQ(program->Wait(2), -1) << program->GetErrors();
    }

    // xdotool on the display, then a moment for the program to take it in.
    void Do(std::vector<std::string> args, double settle = 0.4)
    {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(Testing::RunX(xserver.GetDisplay(), args).status, 0) << args[1] << " " << args.back();
        if (program)
        {
            EXPECT_EQ(program->Wait(settle), -1) << program->GetErrors();
        }
    }
    void Click(int x, int y, const std::string& button, int count = 1)
    {
        Do({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}, 0.2);
        Do({"click", "--repeat", std::to_string(count), "--delay", "60", button});
    }
    Testing::XwdImage Shot()
    {
        const Testing::ToolResult dump =
            Testing::RunX(xserver.GetDisplay(), {"xwd", "-silent", "-id", window});
        Testing::XwdImage image = Testing::ReadXwd(dump.output);
        EXPECT_TRUE(image.error.empty()) << image.error;
        return image;
    }

    Testing::Xvfb xserver;
    std::unique_ptr<Program> program;
    std::string window;
};
} // namespace ProgramTest
