// The development environment in the program on the desktop backends: an edit of the product's
// sheet stored in the environment shows in the window at the next reload tick, and discarding it
// brings the sheet's own look back; with Track on, the property view follows a click on the
// product's controls and not one in the console.
#include "app/program.h"
#include "program_window.h"
#include "quib/library.h"
#include "sound_rig.h"
#include "strova/file/resources.h"
#include "strova/file/stream.h"
#include "quib/hooks.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/property_editor.h"
#include "strova/ide/property_editor_interface.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/global.h"
#include "strova/ide/global_impl.h"
#include "strova/glx/desktop.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/style.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <vector>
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

    // Runs `work` on the console's open Builder panel on the loop; false when none is open.
    bool OnBuilder(const std::function<void(Strova::IDE::Builder&)>& work)
    {
        bool found = false;
        OnLoop([&] {
            if (auto* enumerate = Quib::GetIdeHooks().enumeratePanels)
                enumerate(Quib::IdeHooks::PanelVisitor([&](Strova::Key, Strova::Data::Dynamic& panel) {
                    if (found || !panel.IsKindOf(Strova::IDE::Builder::kObjectType)) return;
                    found = true;
                    work(static_cast<Strova::IDE::Builder&>(panel));
                }));
        });
        return found;
    }

    // Control+Shift+D in the program's window; true once the editor has opened again, in `window`.
    bool SwitchOnByKey()
    {
        const std::string first = FindDesktopWindow();
        if (first.empty()) return false;
        EXPECT_TRUE(Xdotool({"key", "--window", first, "ctrl+shift+d"}));
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        do
        {
            EXPECT_TRUE(Drawn());
            window = FindDesktopWindow();
        } while ((window.empty() || window == first) && ProgramTest::Now() < until);
        return !window.empty() && window != first;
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

// Quit and started again on a new X server in the same process, as a host that makes the
// program again does: the same keys switch the environment on again, though the new server
// stamps them as the first one did.
TEST_F(IdeRoad, ControlShiftDOpensTheEditorAgainInTheNextStart)
{
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        ASSERT_FALSE(UseDesktop().empty());
        RunDesktop([this] {
            EXPECT_TRUE(SwitchOnByKey()) << "Control+Shift+D did not open the editor again";
            // Off again without a key, so that the next start begins as this one did; the
            // editor opens again at the next tick.
            OnLoop([] { Quib::Library::Get()->EnableIDE(false); });
            EXPECT_TRUE(Drawn());
        });
        // The next start a first run again, as every start of these tests is.
        std::filesystem::remove(PrefsPath());
    }
}

// The node below `node` whose "id" attributes follow the path, or null.
Strova::Data::Dynamic* FindStyle(Strova::Data::Dynamic& node, const std::vector<std::string>& path, std::size_t depth = 0)
{
    const Strova::IDE::Detail::PropertyEditorInterface& sheet = Strova::IDE::Detail::kPropertySheetInterface;
    if (depth == path.size()) return &node;
    for (const Strova::Reference<Strova::Data::Dynamic>& child : sheet.GetChildren(node))
        for (const auto& attribute : sheet.GetAttributes(*child))
            if (std::string(attribute.Get<1>().GetData(), attribute.Get<1>().GetSize()) == "id" &&
                std::string(attribute.Get<2>().begin(), attribute.Get<2>().end()) == path[depth])
                if (Strova::Data::Dynamic* found = FindStyle(*child, path, depth + 1)) return found;
    return nullptr;
}

// Control+Shift+D, then the program's sheet in the Builder's property view: one edit there
// stores the whole text and the window shows it at the next reload tick.
TEST_F(IdeRoad, AnEditInThePropertyViewShowsInTheWindowAtTheNextReloadTick)
{
    using Builder = Strova::IDE::Builder;
    using PropertyView = Builder::Private::PropertyEditor;
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([this] {
        ASSERT_TRUE(SwitchOnByKey()) << "Control+Shift+D did not open the editor again";
        ASSERT_TRUE(CountUntil(30, 30, 30, [](long n) { return n > 1000; })) << "the pane's grey shows before the edit";
        const long before = Count(30, 30, 30);

        bool shown = false, edited = false;
        std::string stored, packed;
        ASSERT_TRUE(OnBuilder([&](Builder& builder) {
            for (const Strova::Array<wchar_t>& path : Builder::GetFiles(*Strova::IDE::global))
                if (path.GetView() == kSheet.GetView()) builder.Open(path, false);
            if (builder.currentPath.GetView() != kSheet.GetView()) return;
            if (builder.current->GetType() != PropertyView::kType) builder.ToggleView();
            if (builder.current->GetType() != PropertyView::kType) return;
            shown = true;
            PropertyView& view = static_cast<PropertyView&>(*builder.current);
            // The Files pane's fill, the grey 30, becomes a green no other style draws.
            Strova::Data::Dynamic* pane = FindStyle(view.editor->GetData(), {"Browser"});
            if (!pane) return;
            using Texts = Strova::ObjectOf<Strova::Array<Strova::Array<char>>>;
            Strova::Object* layersFound = nullptr;
            pane->OnQueryObject(Strova::Address(Texts::GetTypeIndex(), Strova::Key("bg")), layersFound);
            if (!layersFound) return;
            Strova::Array<Strova::Array<char>>& layers = static_cast<Texts*>(layersFound)->GetValue();
            const std::string green = "Fill(colour: 0,255,0)";
            for (Strova::Array<char>& layer : layers)
                if (std::string(layer.GetData(), layer.GetSize()) == "Fill(colour: 30)")
                {
                    layer = Strova::Array<char>(Strova::ArrayViewOfType<const char>(green.data(), Strova::u32(green.size())));
                    edited = true;
                }
            // The edit as the editor's history tells of it.
            view.editor->GetChanged().Notify();
            const Strova::Array<Strova::u8> text = view.GetContent();
            packed.assign(text.begin(), text.end());
            // The environment's store, which its locator serves the program's sheet from.
            Strova::Object* found = nullptr;
            Strova::IDE::GlobalImpl::Get().settings.OnQueryObject(
                Strova::Address(Strova::File::ByteArray::GetTypeIndex(),
                                Strova::IDE::Detail::EditedResourceKey(Strova::IDE::kEditedResourceData, kSheet.GetView())),
                found);
            if (found)
            {
                const Strova::Array<Strova::u8>& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
                stored.assign(bytes.begin(), bytes.end());
            }
        })) << "no Builder panel in the console";
        ASSERT_TRUE(shown) << "the property view does not show the sheet";
        ASSERT_TRUE(edited) << "no Browser with the grey fill in the sheet";
        EXPECT_NE(packed.find("Fill(colour: 0,255,0)"), std::string::npos);
        EXPECT_EQ(stored, packed) << "the edit stores the whole text";
        EXPECT_TRUE(CountUntil(0, 255, 0, [&](long n) { return n > before / 2; }))
            << "the edit shows at the next reload tick (" << before << " pixels of the grey before)";
        EXPECT_LT(Count(30, 30, 30), before / 2);
    });
}
// The sheet a style was read from, as the Builder's Track finds it; empty for a built-in style.
std::wstring SheetOf(const Strova::RAZ::Object& object)
{
    const Strova::RAZ::Style* style = &object.GetStyle();
    while (style && !style->IsKindOf(Strova::RAZ::StyleSheet::kObjectType))
        style = style->GetOwner();
    if (!style) return {};
    const Strova::Array<wchar_t>& path = static_cast<const Strova::RAZ::StyleSheet*>(style)->path;
    return std::wstring(path.GetData(), path.GetSize());
}

// The buttons below `object` styled from a sheet, with a box of some size.
void FindSheetButtons(Strova::RAZ::Object& object, std::vector<Strova::RAZ::Object*>& found)
{
    if (object.IsKindOf(Strova::RAZ::Button::kObjectType) && !SheetOf(object).empty())
    {
        const Strova::RAZ::Rect rect = Strova::RAZ::GetAbsRect(object);
        if (rect.size.width >= 4 && rect.size.height >= 4 && rect.origin.x >= 0 && rect.origin.y >= 0) found.push_back(&object);
    }
    for (Strova::RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        FindSheetButtons(static_cast<Strova::RAZ::Object&>(*child), found);
}

// With Track on, a click on a button of the product's window opens the sheet of the control it
// focuses in the property view; a click inside the console keeps the file it shows.
TEST_F(IdeRoad, WithTrackOnAClickOnAProductButtonOpensItsSheetAndOneInTheConsoleDoesNot)
{
    using Builder = Strova::IDE::Builder;
    using PropertyView = Builder::Private::PropertyEditor;
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([this] {
        ASSERT_TRUE(SwitchOnByKey()) << "Control+Shift+D did not open the editor again";
        ASSERT_TRUE(CountUntil(30, 30, 30, [](long n) { return n > 1000; })) << "the console shows";
        // The console is this process's other visible window.
        std::string console;
        {
            std::istringstream lines(Testing::RunX(server->GetDisplay(), {"xdotool", "search", "--onlyvisible", "--pid",
                                                                          std::to_string(getpid())})
                                         .output);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line != window) console = line;
        }
        ASSERT_FALSE(console.empty()) << "no console window";
        // The Builder's tab, clicked as a developer does: only the shown page takes part in the
        // update passes, which connect Track.
        int tabX = -1, tabY = -1;
        OnLoop([&] {
            for (Strova::u32 i = 0; i < Strova::RAZ::Core::desktop->GetNumWindow(); ++i)
            {
                Strova::RAZ::Object& content =
                    static_cast<Strova::RAZ::Window&>(Strova::RAZ::Core::desktop->GetWindow(i)).GetContent();
                if (!content.Is<Strova::RAZ::TabGroup>() || content.GetID() == Strova::Key("Debug")) continue;
                for (const auto& tab : static_cast<Strova::RAZ::TabGroup&>(content).tabs)
                    if (Strova::RAZ::GetText(*tab.Get()).GetView() == Strova::ArrayViewOfType<const wchar_t>(L"Builder", 7))
                    {
                        const Strova::RAZ::Rect r = Strova::RAZ::GetAbsRect(*tab.Get());
                        tabX = int(r.origin.x + r.size.width / 2);
                        tabY = int(r.origin.y + r.size.height / 2);
                    }
            }
        });
        ASSERT_GE(tabX, 0) << "no Builder tab";
        EXPECT_TRUE(Xdotool({"mousemove", "--window", console, std::to_string(tabX), std::to_string(tabY), "click", "1"}));
        auto shownPage = [&] {
            bool in = false;
            OnBuilder([&](Builder& builder) { in = builder.GetWindow().GetContent().Is<Strova::RAZ::TabGroup>(); });
            return in;
        };
        const double untilShown = ProgramTest::Now() + ProgramTest::kPatience;
        while (!shownPage() && ProgramTest::Now() < untilShown)
            EXPECT_TRUE(Drawn());
        ASSERT_TRUE(shownPage()) << "the Builder's tab shows it";

        // A button of the product's window, its sheet, and another file in the property view
        // with Track on; the centres of the button and of the Builder, in their windows' pixels.
        std::wstring sheet, other;
        int buttonX = -1, buttonY = -1, consoleX = -1, consoleY = -1;
        Strova::RAZ::Object* button = nullptr;
        const Strova::RAZ::Window* product = nullptr;
        // The first of the product's buttons that the pointer, moved to its centre, is over
        // itself rather than over a part of it: the click focuses the button.
        std::vector<Strova::RAZ::Object*> buttons;
        OnBuilder([&](Builder& builder) {
            Strova::RAZ::Core::Desktop& desktop = *Strova::RAZ::Core::desktop;
            for (Strova::u32 i = 0; i < desktop.GetNumWindow(); ++i)
                if (&desktop.GetWindow(i) != &builder.GetWindow()) FindSheetButtons(desktop.GetWindow(i).GetContent(), buttons);
        });
        for (std::size_t i = 0; !button && i < buttons.size() && i < 40; ++i)
        {
            OnLoop([&] {
                const Strova::RAZ::Rect at = Strova::RAZ::GetAbsRect(*buttons[i]);
                buttonX = int(at.origin.x + at.size.width / 2);
                buttonY = int(at.origin.y + at.size.height / 2);
            });
            EXPECT_TRUE(Xdotool({"mousemove", "--window", window, std::to_string(buttonX), std::to_string(buttonY)}));
            EXPECT_TRUE(Drawn());
            OnLoop([&] {
                if (&Strova::RAZ::Core::desktop->GetMouseOver() == buttons[i])
                {
                    button = buttons[i];
                    sheet = SheetOf(*button);
                    product = &button->GetWindow();
                }
            });
        }
        auto showOther = [&] {
            bool shown = false;
            EXPECT_TRUE(OnBuilder([&](Builder& builder) {
                if (!button) return;
                for (const Strova::Array<wchar_t>& path : Builder::GetFiles(*Strova::IDE::global))
                    if (other.empty() && path.GetView() != Strova::ArrayViewOfType<const wchar_t>(sheet.data(), Strova::u32(sheet.size())) &&
                        path.GetSize() > 4 && std::wstring(path.GetData() + path.GetSize() - 4, 4) == L".txt")
                        other.assign(path.GetData(), path.GetSize());
                if (other.empty()) return;
                builder.Open(Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(other.data(), Strova::u32(other.size()))), false);
                if (builder.current->GetType() != PropertyView::kType) builder.ToggleView();
                if (builder.current->GetType() != PropertyView::kType) return;
                PropertyView& view = static_cast<PropertyView&>(*builder.current);
                view.track->Select(true);
                view.Update();
                const Strova::RAZ::Rect rect = Strova::RAZ::GetAbsRect(builder);
                consoleX = int(rect.origin.x + rect.size.width / 2);
                consoleY = int(rect.origin.y + rect.size.height / 2);
                shown = true;
            })) << "no Builder panel in the console";
            return shown;
        };
        auto current = [&] {
            std::wstring path;
            bool tracking = false;
            OnBuilder([&](Builder& builder) {
                path.assign(builder.currentPath.GetData(), builder.currentPath.GetSize());
                tracking = builder.current->GetType() == PropertyView::kType &&
                           static_cast<PropertyView&>(*builder.current).focusListener.GetList();
            });
            return std::make_pair(path, tracking);
        };
        auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
        // The view connects to the focus at its next update pass.
        auto tracking = [&] {
            const double until = ProgramTest::Now() + ProgramTest::kPatience;
            while (!current().second && ProgramTest::Now() < until)
                EXPECT_TRUE(Drawn());
            return current();
        };
        ASSERT_TRUE(showOther()) << "no button with a sheet in the product's window, or no other file";
        ASSERT_EQ(tracking(), std::make_pair(other, true)) << "Track follows the focus";

        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, std::to_string(buttonX), std::to_string(buttonY), "click", "1"}));
        const double until2 = ProgramTest::Now() + ProgramTest::kPatience;
        while (current().first == other && ProgramTest::Now() < until2)
            EXPECT_TRUE(Drawn());
        // The button's handler may hand the focus on to another control of the product: Track
        // follows the focus.
        std::wstring focusedSheet;
        bool inProduct = false;
        OnBuilder([&](Builder& builder) {
            Strova::RAZ::Object& focus = Strova::RAZ::Core::desktop->GetFocus();
            focusedSheet = SheetOf(focus);
            inProduct = &focus.GetWindow() == product && &focus.GetWindow() != &builder.GetWindow();
        });
        EXPECT_TRUE(inProduct) << "the click focuses a control of the product's window";
        EXPECT_FALSE(focusedSheet.empty()) << "the focused control is styled from a sheet";
        EXPECT_NE(narrow(current().first), narrow(other)) << "the Builder moves";
        EXPECT_EQ(narrow(current().first), narrow(focusedSheet)) << "the focused control's sheet opens";

        ASSERT_TRUE(showOther());
        ASSERT_EQ(tracking(), std::make_pair(other, true));
        EXPECT_TRUE(Xdotool({"mousemove", "--window", console, std::to_string(consoleX), std::to_string(consoleY), "click", "1"}));
        EXPECT_TRUE(Drawn());
        EXPECT_TRUE(Drawn());
        EXPECT_EQ(narrow(current().first), narrow(other)) << "a click in the console keeps the file";
    });
}
} // namespace
} // namespace SoundTest
