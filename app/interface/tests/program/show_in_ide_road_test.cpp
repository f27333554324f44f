// A script shown in the development environment of the program on the desktop backends: the
// console's open "Builder" panel switches to it, its text view holding the file's bytes.
#include "app/interface/scripts.h"
#include "app/tests/program/program_window.h"
#include "app/tests/program/sound_rig.h"
#include "quib/library.h"
#include "quib/hooks.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/global.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace SoundTest
{
namespace
{
using Builder = Strova::IDE::Builder;

class ShowInIdeRoad : public Rig
{
protected:
    // Runs `work` on the open Builder panel on the loop; false when none is open.
    bool OnBuilder(const std::function<void(Builder&)>& work)
    {
        bool found = false;
        OnLoop([&] {
            if (auto* enumerate = Quib::GetIdeHooks().enumeratePanels)
                enumerate(Quib::IdeHooks::PanelVisitor([&](Strova::Key, Strova::Data::Dynamic& panel) {
                    if (found || !panel.IsKindOf(Builder::kObjectType)) return;
                    found = true;
                    work(static_cast<Builder&>(panel));
                }));
        });
        return found;
    }
    // What the open Builder panel shows (path, bytes).
    std::pair<std::wstring, std::string> Shown()
    {
        std::pair<std::wstring, std::string> shown;
        OnBuilder([&](Builder& builder) {
            Builder::ContentAnswer answer;
            builder.OnGetProperty2(
                Strova::Address(Strova::Data::Detail::TypeIndexOf<Builder::ContentAnswer>(), Builder::kContentQuery), &answer);
            shown.first.assign(answer.Get<0>().GetData(), answer.Get<0>().GetSize());
            shown.second.assign(answer.Get<1>().begin(), answer.Get<1>().end());
        });
        return shown;
    }
    // Waits, frame after frame, until the Builder shows the path, for as long as a loaded
    // machine may take; answers what it shows then.
    std::pair<std::wstring, std::string> ShownOnce(const std::wstring& path)
    {
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        std::pair<std::wstring, std::string> shown = Shown();
        while (shown.first != path && ProgramTest::Now() < until)
        {
            EXPECT_TRUE(Drawn());
            shown = Shown();
        }
        return shown;
    }
};

// The Builder first shows a file of the program's own (one its clients list), as it does after
// the user opened it: the script shown in the IDE replaces it.
TEST_F(ShowInIdeRoad, AScriptShownInTheIdeOpensInTheOpenBuilder)
{
    Testing::TempFolder folder("show-in-ide");
    const std::string file = folder.Path() + "/shown.cpp";
    const std::string content = "// shown in the Builder\nvoid Process() {}\n";
    std::ofstream(file, std::ios::binary) << content;
    const std::wstring path(file.begin(), file.end());

    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([&] {
        const std::string first = FindDesktopWindow();
        ASSERT_FALSE(first.empty()) << "no window";
        // Switched on as Control+Shift+D does: the editor opens again, with the console.
        OnLoop([] { Quib::Library::Get()->EnableIDE(true); });
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        std::string window;
        do
        {
            EXPECT_TRUE(Drawn());
            window = FindDesktopWindow();
        } while ((window.empty() || window == first) && ProgramTest::Now() < until);
        ASSERT_FALSE(window.empty() || window == first) << "the editor did not open again";

        std::wstring listed;
        ASSERT_TRUE(OnBuilder([&](Builder& builder) {
            const std::vector<Strova::Array<wchar_t>> files = Builder::GetFiles(*Strova::IDE::global);
            if (files.empty()) return;
            listed.assign(files.front().GetData(), files.front().GetSize());
            builder.Open(files.front(), false);
        })) << "no Builder panel in the console";
        ASSERT_FALSE(listed.empty()) << "the program lists no file of its own";
        ASSERT_EQ(ShownOnce(listed).first, listed);

        OnLoop([&] {
            Tessaline::ShowInIDE(Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(path.data(), Strova::u32(path.size()))));
        });
        const std::pair<std::wstring, std::string> shown = ShownOnce(path);
        EXPECT_EQ(shown.first, path) << "the open Builder shows the script";
        EXPECT_EQ(shown.second, content) << "its text view holds the file";
    });
}
} // namespace
} // namespace SoundTest
