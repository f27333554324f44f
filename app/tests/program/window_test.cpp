// The standalone program with its editor opens its window on the display at start, draws the
// header and the side bar, and ends with status 0 on Control+Q; headless it opens none.
#include "program_runner.h"
#include "testing/temp_folder.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <tuple>

namespace
{
using Pixel = std::tuple<int, int, int>;

// A first run: nothing stored, the program's folders under a new home.
std::vector<std::string> FreshHome(const Testing::TempFolder& home)
{
    return {"HOME=" + home.Native(), "XDG_DATA_HOME=" + home.Native(".local/share"),
            "XDG_CONFIG_HOME=" + home.Native(".config"), "XDG_CACHE_HOME=" + home.Native(".cache"),
            "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe"};
}

// The colours of a rectangle of the dump, and whether any is not the undrawn black.
std::set<Pixel> Colours(const Testing::XwdImage& image, int x0, int y0, int x1, int y1)
{
    std::set<Pixel> colours;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x)
        {
            const std::size_t at = (std::size_t(y) * image.width + x) * 3;
            colours.insert({image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]});
        }
    return colours;
}

TEST(ProgramWindow, OpensItsWindowDrawsHeaderAndSideBarAndQuitsOnControlQ)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    Testing::TempFolder home;
    ProgramTest::Program program({"--stdin-keys", "--verbose"}, server.GetDisplay(), -1, FreshHome(home));
    ASSERT_TRUE(program.WaitForError("tessaline: display")) << program.GetErrors();
    const std::string window = ProgramTest::WaitForWindow(program, server.GetDisplay());
    ASSERT_FALSE(window.empty()) << ProgramTest::WindowMissing(program);

    // Read until the frames drawn after mapping show.
    Testing::XwdImage image;
    const bool drawn = program.Until([&] {
        Testing::ToolResult dump = Testing::RunX(server.GetDisplay(), {"xwd", "-silent", "-id", window});
        image = Testing::ReadXwd(dump.output);
        if (dump.status != 0 || !image.error.empty() || image.width <= 100 || image.height <= 100) return false;
        // The header runs along the top, the side bar down the left below it: each shows more
        // than the one colour the window is cleared to.
        const std::set<Pixel> header = Colours(image, 0, 0, image.width, 24);
        const std::set<Pixel> sideBar = Colours(image, 0, 24, 120, image.height);
        return header.size() > 1 && sideBar.size() > 1;
    });
    EXPECT_TRUE(drawn) << "header or side bar not drawn in a " << image.width << "x" << image.height
                       << " window: " << image.error;

    program.Type(17);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    for (const char* line : {"not styled!", "Extension not found", "X error", "runtime error", "ERROR: AddressSanitizer"})
        EXPECT_EQ(program.GetErrors().find(line), std::string::npos) << line << ":\n" << program.GetErrors();
}

// Where the window is and how large, as xdotool reads them: "x,y WxH", empty when unread.
std::string Frame(const std::string& display, const std::string& window)
{
    const Testing::ToolResult geometry = Testing::RunX(display, {"xdotool", "getwindowgeometry", window});
    int x = 0, y = 0, w = 0, h = 0;
    const std::size_t at = geometry.output.find("Position: "), size = geometry.output.find("Geometry: ");
    if (geometry.status != 0 || at == std::string::npos || size == std::string::npos) return {};
    if (std::sscanf(geometry.output.c_str() + at, "Position: %d,%d", &x, &y) != 2) return {};
    if (std::sscanf(geometry.output.c_str() + size, "Geometry: %dx%d", &w, &h) != 2) return {};
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

// The sheet's window size is 1024 by 640 points; the product draws at 1.125 pixels a point, so
// a first start opens 1152 x 720 pixels. The window may be resized: no maximum, and a minimum
// below the first size, at which the header still shows whole to its info button at the far
// end; the next start brings back the whole frame the last one ended with.
TEST(ProgramWindow, OpensAtTheSheetsSizeResizesAndComesBackAtItsLastFrame)
{
    Testing::Xvfb server("1600x1000x24");
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    Testing::TempFolder home;
    std::string ended;
    for (const bool first : {true, false})
    {
        SCOPED_TRACE(first ? "first start" : "second start");
        ProgramTest::Program program({"--stdin-keys"}, server.GetDisplay(), -1, FreshHome(home));
        const std::string window = ProgramTest::WaitForWindow(program, server.GetDisplay());
        ASSERT_FALSE(window.empty()) << ProgramTest::WindowMissing(program);
        ASSERT_TRUE(program.Drawn()) << program.GetErrors();
        std::string frame = Frame(server.GetDisplay(), window);
        if (first)
        {
            EXPECT_EQ(frame.substr(frame.find(' ') + 1), "1152x720") << frame;
            // The hints follow the map; a window that may not be resized has its maximum at its size.
            std::string hints;
            int minimumWidth = 0, minimumHeight = 0;
            EXPECT_TRUE(program.Until([&] {
                hints = Testing::RunX(server.GetDisplay(), {"xprop", "-id", window, "WM_NORMAL_HINTS"}).output;
                const std::size_t at = hints.find("minimum size: ");
                return at != std::string::npos &&
                       std::sscanf(hints.c_str() + at, "minimum size: %d by %d", &minimumWidth, &minimumHeight) == 2;
            })) << hints;
            EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
            EXPECT_GT(minimumWidth, 320) << "wider than the side bar: " << hints;
            EXPECT_GT(minimumHeight, 100) << hints;
            EXPECT_LT(minimumWidth, 1152) << hints;
            EXPECT_LT(minimumHeight, 720) << hints;
            // At its minimum the window shows the header to its end: the info button's orange
            // in the last 32 pixels of the header's row.
            EXPECT_EQ(Testing::RunX(server.GetDisplay(), {"xdotool", "windowsize", window, std::to_string(minimumWidth),
                                                          std::to_string(minimumHeight)})
                          .status,
                      0);
            Testing::XwdImage small;
            EXPECT_TRUE(program.Until([&] {
                if (!program.Drawn()) return false;
                Testing::ToolResult dump = Testing::RunX(server.GetDisplay(), {"xwd", "-silent", "-id", window});
                small = Testing::ReadXwd(dump.output);
                if (small.width != minimumWidth || small.height != minimumHeight) return false;
                for (const Pixel& p : Colours(small, small.width - 32, 0, small.width, 32))
                    if (std::get<0>(p) > 200 && std::get<1>(p) > 100 && std::get<1>(p) < 200 && std::get<2>(p) < 80)
                        return true;
                return false;
            })) << "no info button at the header's end at " << small.width << "x" << small.height;
            EXPECT_EQ(Testing::RunX(server.GetDisplay(), {"xdotool", "windowsize", window, "1400", "900"}).status, 0);
            EXPECT_TRUE(program.Until([&] {
                frame = Frame(server.GetDisplay(), window);
                return frame.find(" 1400x900") != std::string::npos && program.Drawn();
            })) << frame;
            ended = frame;
        }
        else
        {
            EXPECT_EQ(frame, ended);
        }
        program.Type(17);
        EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    }
}

// A server without GLX: the toolkit's message box (zenity on the desktop), answered with
// Return, and the program goes on running until it is told to quit.
TEST(ProgramWindow, WithoutOpenGLItSaysSoAndGoesOn)
{
    Testing::Xvfb server("1280x800x24", {"-extension", "GLX"});
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    Testing::TempFolder home;
    ProgramTest::Program program({"--stdin-keys", "--verbose"}, server.GetDisplay(), -1, FreshHome(home));
    Testing::ToolResult box =
        Testing::FindWindows(server.GetDisplay(), {"--onlyvisible", "--name", "^Could not start OpenGL 2.1$"},
                             {}, ProgramTest::kPatience);
    ASSERT_EQ(box.status, 0) << "no message box (zenity is in scripts/packages.d): " << program.GetErrors();
    const std::string id = box.output.substr(0, box.output.find('\n'));
    EXPECT_EQ(Testing::RunX(server.GetDisplay(), {"xdotool", "windowfocus", "--sync", id, "key", "Return"}).status, 0);
    EXPECT_TRUE(program.Drawn()) << "ended after the message box: " << program.GetErrors();
    program.Type(17);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    EXPECT_EQ(program.GetErrors().find("runtime error"), std::string::npos) << program.GetErrors();
}

TEST(ProgramWindow, OpensNoWindowHeadlessAndQuitsOnControlQ)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    Testing::TempFolder home;
    ProgramTest::Program program({"--headless", "--stdin-keys"}, server.GetDisplay(), -1, FreshHome(home));
    EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
    // Its clock comes round, by when the window would have opened.
    EXPECT_TRUE(program.Drawn()) << "ended before it was asked to: " << program.GetErrors();
    Testing::ToolResult found = Testing::RunX(server.GetDisplay(), {"xdotool", "search", "--name", "Tessaline"});
    EXPECT_NE(found.status, 0) << "a window: " << found.output;
    program.Type(17);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
}
} // namespace
