// The development environment in the program on the desktop backends: an edit of the product's
// sheet stored in the environment shows in the window at the next reload tick, and discarding it
// brings the sheet's own look back.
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
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
        const std::string first = FindDesktopWindow();
        ASSERT_FALSE(first.empty()) << "no window";
        EXPECT_TRUE(Xdotool({"key", "--window", first, "ctrl+shift+d"}));
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        do
        {
            EXPECT_TRUE(Drawn());
            window = FindDesktopWindow();
        } while ((window.empty() || window == first) && ProgramTest::Now() < until);
        ASSERT_FALSE(window.empty() || window == first) << "Control+Shift+D did not open the editor again";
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
} // namespace
} // namespace SoundTest
