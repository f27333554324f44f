// The structure tile's "Edit" overlay inside a real root view: its click focuses the module in
// the focused group and turns the root view's edit mode on.
#include "app/module_views/plugin/plugin_view.h"

#include "app/interface/structure.h"
#include "app/module_views/plugin/tests/recording_database.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/editor_init.h"
#include "app/views/editor_frame.h"
#include "app/views/root_view_impl.h"
#include "engine/groups/root.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/tests/fake_plugin_host.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "engine/tests/support.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tree_report.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using namespace Strova;
using Tessaline::PluginViewImpl;
using Tessaline::Engine::Plugin;

class PluginEditOverlayTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        root = Reference<Tessaline::RootViewImpl, false>(
            static_cast<Tessaline::RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
        window = KitTest::Make<RAZ::Window>(platform, Strova::Detail::gNullObject);
        window->SetContent(*root);
        root->OnUpdate();
    }
    void TearDown() override
    {
        for (auto& view : views) view->Detach();
        views.clear();
        window->SetContent(*KitTest::Make<RAZ::Object>());
        window = nullptr;
        root = nullptr;
        held.clear();
        InstanceFixture::TearDown();
    }
    Plugin& Hosted(const std::string& name)
    {
        Plugin* module = Plugin::Create(instance->GetNetwork());
        held.emplace_back(module);
        const std::string path = host.root.Native(name);
        host.root.Write(name, "plug-in");
        formats.Describe(path, {});
        const Testing::FakePluginSpec spec;
        module->Open(ToWString(ArrayViewOfType<const char>(path.c_str())).GetView(), Key(spec.format),
                     ArrayViewOfType<const u8>(spec.id.data(), u32(spec.id.size())));
        instance->GetRoot().AddModule(*module);
        return *module;
    }
    // The module's tile in the structure context, inside the root view.
    PluginViewImpl& Tile(Plugin& module, RAZ::Object& parent)
    {
        views.emplace_back(new (*Strova::Detail::kStandardAllocator) PluginViewImpl(module, database));
        PluginViewImpl& view = *views.back();
        view.SetParent(parent);
        Tessaline::Editor::SetViewContext message(Tessaline::kViewContextStructure, Flags<u8>(0));
        view.Send(message, view);
        view.OnUpdate();
        return view;
    }
    static RAZ::Object* Overlay(PluginViewImpl& view)
    {
        RAZ::Event enter(RAZ::Keys::kMouseEnter);
        view.OnMessage(view, enter);
        for (auto* child = view.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->GetID() == PluginViewImpl::kEditOverlay) return static_cast<RAZ::Object*>(child);
        return nullptr;
    }
    static void Click(RAZ::Object& overlay)
    {
        RAZ::Event down(RAZ::Keys::kMouseDown);
        overlay.Send(down, overlay);
    }

    System::Detail::NullWindow platform;
    Reference<RAZ::Window> window;
    Reference<Tessaline::RootViewImpl, false> root;
    Testing::FakePluginHost host;
    Testing::FakePluginFormats formats;
    PluginViewTesting::RecordingDatabase database;
    std::vector<Reference<Plugin>> held;
    std::vector<Reference<PluginViewImpl>> views;
};

TEST_F(PluginEditOverlayTest, ItsClickFocusesTheModuleAndTurnsEditModeOn)
{
    Plugin& first = Hosted("First.so");
    Plugin& second = Hosted("Second.so");
    Tessaline::iGroup& focus = root->structure->GetFocus();
    focus.Refresh();
    focus.SetFocus(first);
    root->EnableEditMode(false);

    RAZ::Object holder;
    holder.SetParent(*root);
    PluginViewImpl& tile = Tile(second, holder);
    RAZ::Object* overlay = Overlay(tile);
    ASSERT_NE(overlay, nullptr) << "the pointer over the tile shows \"Edit\"";
    Click(*overlay);
    EXPECT_EQ(focus.GetFocus(), &second);
    EXPECT_TRUE(root->flags & Tessaline::RootViewImpl::kEditMode);
    holder.Detach();
}

TEST_F(PluginEditOverlayTest, OutsideARootViewItsClickChangesNothing)
{
    Plugin& first = Hosted("First.so");
    Plugin& second = Hosted("Second.so");
    Tessaline::iGroup& focus = root->structure->GetFocus();
    focus.Refresh();
    focus.SetFocus(first);
    root->EnableEditMode(false);

    RAZ::Object loose;
    PluginViewImpl& tile = Tile(second, loose);
    RAZ::Object* overlay = Overlay(tile);
    ASSERT_NE(overlay, nullptr);
    Click(*overlay);
    EXPECT_EQ(focus.GetFocus(), &first);
    EXPECT_FALSE(root->flags & Tessaline::RootViewImpl::kEditMode);
}
// The overlay is what the pointer clicks: laid out it has room for its word inside the tile,
// and its look draws that word.
TEST_F(PluginEditOverlayTest, ItShowsItsWordInABoxInsideTheTile)
{
    Plugin& module = Hosted("First.so");
    RAZ::Object holder;
    holder.SetParent(*root);
    PluginViewImpl& tile = Tile(module, holder);
    RAZ::Object* overlay = Overlay(tile);
    ASSERT_NE(overlay, nullptr);
    RAZ::Detail::UpdateNow(tile);
    // Its magnification undoes the tile's quarter: its own points are the screen's.
    EXPECT_GE(overlay->size.width, 40.0f);
    EXPECT_GE(overlay->size.height, 16.0f);
    // Inside the smallest tile, the placeholder's 356 x 160, in the tile's own points.
    EXPECT_LE(overlay->position.x + overlay->size.width * 4.0f, 356.0f);
    EXPECT_LE(overlay->position.y + overlay->size.height * 4.0f, 160.0f);
    std::string report;
    RAZ::ReportTree(*overlay, report);
    // A text layer's line, not only the word the overlay holds.
    EXPECT_TRUE(std::regex_search(report, std::regex("(^|\n)text [^|\n]*\\|Edit\n"))) << report;
    holder.Detach();
}
// A double click on a plug-in's frame in the structure (or Return on it) opens the plug-in's own
// window; the edit mode stays as it was.
TEST_F(PluginEditOverlayTest, BeginningAnEditOnItsStructureFrameOpensThePluginsWindow)
{
    Tessaline::InitaliseView(*instance, *root); // the program's editor factories
    Plugin& module = Hosted("First.so");
    Tessaline::iGroup& focus = root->structure->GetFocus();
    focus.Refresh();
    focus.SetFocus(module);
    root->EnableEditMode(false);
    Reference<Tessaline::EditorFrame> frame =
        Tessaline::EditorFrame::Create(*root, focus, module, Tessaline::kViewContextStructure, 0);
    frame->SetParent(*root);
    auto& view = dynamic_cast<PluginViewImpl&>(root->AquireEditor(module, *frame, Tessaline::kViewContextStructure, 0));
    ASSERT_FALSE(view.keeper.IsOpen());
    frame->BeginEdit();
    EXPECT_TRUE(view.keeper.IsOpen());
    ASSERT_EQ(view.keeper.GetPlacement().contexts.GetSize(), 1u);
    EXPECT_EQ(view.keeper.GetPlacement().contexts[0], Key("Structure").value);
    EXPECT_FALSE(root->flags & Tessaline::RootViewImpl::kEditMode);
    frame->Detach();
}
} // namespace
