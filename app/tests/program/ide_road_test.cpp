// The development environment in the program on the desktop backends: an edit of the product's
// sheet stored in the environment shows in the window at the next reload tick, and discarding it
// brings the sheet's own look back.
#include "app/program.h"
#include "program_window.h"
#include "quib/library.h"
#include "sound_rig.h"
#include "strova/file/resources.h"
#include "strova/file/stream.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/global.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace SoundTest
{
namespace
{
const Strova::Array<wchar_t> kSheet(Strova::ArrayViewOfType<const wchar_t>(L"tessaline-styles.txt", 20));

class IdeRoad : public Rig
{
protected:
    // Pixels of the window in the colour, counted by numpy over the window's dump.
    long Count(int r, int g, int b)
    {
        EXPECT_TRUE(Drawn());
        const Testing::XwdImage image = ProgramTest::Dump(server->GetDisplay(), window);
        if (image.width <= 0) return -1;
        const std::string rgb(image.rgb.begin(), image.rgb.end());
        const std::vector<double> n = Testing::PythonNumbers(
            "import sys, numpy as np\n"
            "p = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(-1, 3)\n"
            "print(int(np.all(p == [" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
                "], axis=1).sum()))",
            rgb);
        return n.empty() ? -1 : long(n[0]);
    }
    // Dumps until the count of the colour's pixels satisfies the test, for as long as a loaded
    // machine may take.
    template <class P> bool CountUntil(int r, int g, int b, P holds)
    {
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        for (;;)
        {
            const long n = Count(r, g, b);
            if (holds(n)) return true;
            if (ProgramTest::Now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string window;
};

TEST_F(IdeRoad, AStoredEditShowsAtTheNextReloadTickAndDiscardingItBringsTheSheetBack)
{
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([this] {
        const std::string first = FindDesktopWindow();
        ASSERT_FALSE(first.empty()) << "no window";
        // Switched on as Control+Shift+D does: the editor opens again, with the console.
        OnLoop([] { Quib::Library::Get()->EnableIDE(true); });
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        do
        {
            EXPECT_TRUE(Drawn());
            window = FindDesktopWindow();
        } while ((window.empty() || window == first) && ProgramTest::Now() < until);
        ASSERT_FALSE(window.empty() || window == first) << "the editor did not open again";
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Escape"}));
        bool on = false;
        std::string sheet;
        OnLoop([&] {
            on = Strova::IDE::Global::IsEnabled();
            const Strova::Resources::Item* item = Strova::Resources::Item::Retrieve(Strova::Key("tessaline-styles.txt"));
            if (!item) return;
            Strova::File::InStream stream;
            Strova::Resources::Detail::Open(*item, stream);
            const Strova::Array<Strova::u8> bytes = stream.ReadAll();
            sheet.assign(bytes.begin(), bytes.end());
        });
        ASSERT_TRUE(on) << "the environment is on";
        ASSERT_FALSE(sheet.empty());

        // The panes' dark grey fill becomes a green no other style draws.
        const std::string from = "Fill(colour: 30)", to = "Fill(colour: 0,255,0)";
        std::string edited = sheet;
        std::size_t replaced = 0;
        for (std::size_t at = edited.find(from); at != std::string::npos; at = edited.find(from, at + to.size()), ++replaced)
            edited.replace(at, from.size(), to);
        ASSERT_GT(replaced, 0u);
        ASSERT_TRUE(CountUntil(30, 30, 30, [](long n) { return n > 0; })) << "the grey shows before the edit";
        EXPECT_EQ(Count(0, 255, 0), 0);

        OnLoop([&] {
            Strova::IDE::StoreEditedResource(
                kSheet, Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(edited.data()),
                                                                  Strova::u32(edited.size())));
            Strova::IDE::global->RequestReload();
        });
        EXPECT_TRUE(CountUntil(0, 255, 0, [](long n) { return n > 0; })) << "the edit shows";

        OnLoop([&] { Strova::IDE::DiscardEditedResource(kSheet); });
        EXPECT_TRUE(CountUntil(0, 255, 0, [](long n) { return n == 0; })) << "the sheet's own look is back";
        EXPECT_GT(Count(30, 30, 30), 0);
    });
}
} // namespace
} // namespace SoundTest
