// The multi-component panel over a product instance with its root view: the tabs of the focused
// group's scripts, selection by a tab, the tabs' "Remove" menu, the browser's open panel,
// "Reload", and the panel's state record.
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "engine/script/strova_vm.h"

#include "engine/groups/script_seam.h"

#include "app/views/panels/multi_component_view.h"
#include "app/views/structure/tests/structure_fixture.h"
#include "platform/panels/panels.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/focus.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::MultiComponentViewImpl;
using Tessaline::Engine::StrovaVM;
namespace Script = Tessaline::Engine::Script;

// Drives a panel made on the root view's structure, with the real script component installed and
// two empty scripts in a temporary folder. The path is the same throughout: put scripts on a
// module, let Make build the panel and update it once, hand presses to OnMessage or Emit them from
// a child, then update again. Results are read from the tab row, selectedInstance, the open
// context menu and the components left on the module. The script creator and the file panels'
// backend are process-wide, so SetUp remembers both and TearDown puts them back.
class PanelTest : public StructureTest::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The test world's own fake, which later fixtures of this process read.
        previousPanels = &Platform::Panels::GetBackend();
        // Installing null hands back the creator that was in place, which TearDown needs; the next
        // call puts in the real script component.
        previous = Script::InstallScriptComponent(nullptr);
        Tessaline::Engine::Detail::InstallStrovaVM();
        // The bodies do nothing because the tests look at the file names, which become the tabs'
        // texts.
        folder.Write("first.c", "void OnInitalise() { }\n");
        folder.Write("second.c", "void OnInitalise() { }\n");
    }
    void TearDown() override
    {
        // A test's Fake is a local of its body and is already gone here, so the backend must stop
        // pointing at it before the rest is torn down.
        Platform::Panels::SetBackend(previousPanels);
        RAZ::CloseContextMenu();
        // The panel was created on the root's structure, so it is let go before the base fixture
        // takes the root down.
        panel = nullptr;
        Script::InstallScriptComponent(previous);
        Fixture::TearDown();
    }
    // Puts a new panel in the member, which releases the last one. A test that needs two panels
    // must hold the first itself, as the state record test does.
    MultiComponentViewImpl& Make()
    {
        panel = Strova::Reference<MultiComponentViewImpl, false>(
            static_cast<MultiComponentViewImpl*>(Tessaline::MultiComponentView::Create(*root->structure).Get()));
        // Tabs and content are brought up to date in OnUpdate, so without this call the tests
        // would have no tabs to read or press.
        panel->OnUpdate();
        return *panel;
    }
    // Texts in sibling order, copied out so that the result survives a later rebuild of the row.
    std::vector<std::wstring> Tabs() const
    {
        std::vector<std::wstring> texts;
        for (RAZ::Core::Object* c = panel->tabs.GetFirstChild(); c; c = c->GetNextSibling())
        {
            const auto& text = RAZ::GetText(static_cast<RAZ::Object&>(*c));
            texts.emplace_back(text.GetData(), text.GetSize());
        }
        return texts;
    }
    // Zero-based: Tab(1) steps once and stops at the second child. The index must be below the
    // number of tabs, since the result is dereferenced without a check.
    RAZ::Object& Tab(Strova::u32 index) const
    {
        RAZ::Core::Object* c = panel->tabs.GetFirstChild();
        while (index-- && c) c = c->GetNextSibling();
        return static_cast<RAZ::Object&>(*c);
    }

    // The texts of the open context menu and its items by text.
    std::map<std::string, RAZ::Object*> OpenMenu() const
    {
        // Stays null when no menu answers the query below, and the caller then gets an empty map.
        Strova::Object* held = nullptr;
        // The menu is looked up by type and name through the null object, so no reference to the
        // panel that opened it is needed.
        Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(
            Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Menu>(), Key("context-menu")), held);
        std::map<std::string, bool> items;
        std::map<std::string, RAZ::Object*> objects;
        if (held && held->Is<RAZ::Menu>()) StructureTest::CollectItems(*static_cast<RAZ::Menu*>(held), items, objects);
        return objects;
    }
    // Only asks: a missing script stays missing, so the tests can check a key that is still free.
    static bool HasScript(Tessaline::Engine::Module& module, Key instance)
    {
        return module.QueryComponent(StrovaVM::kClassKey, instance) != nullptr;
    }

    Script::CreateFunction previous;
    Platform::Panels::Backend* previousPanels = nullptr;
    Testing::TempFolder folder;
    // Owns the panel under test between Make and TearDown; the references Make returns depend on
    // it.
    Strova::Reference<MultiComponentViewImpl, false> panel;
};

TEST_F(PanelTest, TheGroupsUserScriptsAreItsTabsAndATabSelects)
{
    Tessaline::Engine::Module& group = Engine();
    Tessaline::InstantiateScript(group, folder.Wide("first.c").GetView());
    Tessaline::InstantiateScript(group, folder.Wide("second.c").GetView());
    // Outside the user range (key - key("0000") > 333539): never a tab.
    group.EnableComponent2(StrovaVM::kClassKey, Key(Strova::u32(0x7C783445u + 333540u)));
    // Three components are on the group by now, and the third has the key of "9999", the first one
    // past the range, so two tabs are expected.
    MultiComponentViewImpl& view = Make();
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"first.c", L"second.c"}));
    EXPECT_EQ(view.selectedInstance, Key("")) << "nothing selected: the browser shows";
    EXPECT_EQ(view.content.GetFirstChild(), static_cast<RAZ::Core::Object*>(&view.browser));

    // The first argument tells the right button from the left; false is a left press.
    RAZ::MouseDownMsg press(false, false);
    // The tab is passed as the source, as if its press had come up to the panel.
    view.OnMessage(Tab(1), press);
    EXPECT_EQ(view.selectedInstance, Key("0001"));
    // The selection changed at the press, but the tabs' selected state is checked only after an
    // update. Tab() looks the children up again, so a rebuilt row does no harm.
    view.OnUpdate();
    EXPECT_TRUE(Tab(1).CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(Tab(0).CheckState(RAZ::Object::kSelected));

    RAZ::MouseDownMsg right(true, false);
    view.OnMessage(Tab(0), right);
    EXPECT_EQ(view.selectedInstance, Key("0001")) << "a right click selects nothing";
}

// A right press on the mode buttons or on the add button is no click: the mode and the
// selected script stay.
TEST_F(PanelTest, ARightPressOnTheModeOrAddButtonIsNoClick)
{
    Tessaline::Engine::Module& group = Engine();
    Tessaline::InstantiateScript(group, folder.Wide("first.c").GetView());
    MultiComponentViewImpl& view = Make();
    RAZ::MouseDownMsg press(false, false);
    // A script is selected first, so that a button wrongly reacting to the right press would show
    // as a changed selection.
    view.OnMessage(Tab(0), press);
    ASSERT_EQ(view.selectedInstance, Key("0000"));
    // The casts give both buttons one type, which the braced list needs.
    for (RAZ::Object* button : {static_cast<RAZ::Object*>(&view.moduleButton), static_cast<RAZ::Object*>(&view.addButton)})
    {
        RAZ::MouseDownMsg right(true, false);
        // Emit starts at the button, so its own handling takes part too, unlike a direct call of
        // the view's OnMessage.
        button->Emit(right);
        EXPECT_FALSE(view.mode);
        EXPECT_EQ(view.selectedInstance, Key("0000"));
    }
    // The same button with a left press does clear the selection, which shows that the loop above
    // tested a live button.
    RAZ::MouseDownMsg left(false, false);
    view.addButton.Emit(left);
    EXPECT_EQ(view.selectedInstance, Key("")) << "add shows the browser";
}

TEST_F(PanelTest, ReloadBuildsTheViewAgain)
{
    // No script is added, so the content holds the browser and there is something to detach.
    MultiComponentViewImpl& view = Make();
    RAZ::Object* shown = view.content.GetFirstChild() ? static_cast<RAZ::Object*>(view.content.GetFirstChild()) : nullptr;
    ASSERT_NE(shown, nullptr);
    RAZ::Event reload(Key("Reload"));
    EXPECT_TRUE(view.OnMessage(view, reload));
    EXPECT_EQ(view.content.GetFirstChild(), nullptr) << "the handler's view is detached";
    // The message only drops the view. The content stays empty until this update builds it again.
    view.OnUpdate();
    EXPECT_NE(view.content.GetFirstChild(), nullptr);
}

TEST_F(PanelTest, TheStateRecordIsThirteenBytesAtItsVersion)
{
    MultiComponentViewImpl& view = Make();
    view.mode = true;
    view.selectedInstance = Key("0001");
    // The height is the only part of the split's bounds that goes into the record, so the width is
    // left at zero.
    RAZ::SetBounds(view, RAZ::Split::kKey, RAZ::Size(0.0f, 120.5f), RAZ::kLarge);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(view.OnEncode(encoder), 0xFFFDu);
    ASSERT_EQ(bytes.GetSize(), 13u);
    // Layout: mode in byte 0, class key in 1 to 4, instance in 5 to 8, height in 9 to 12, so 1 + 4
    // + 4 + 4 = 13. The initializer sets the mode byte and zeroes the rest.
    Strova::u8 expected[13] = {1};
    const Strova::u32 classKey = Key("Tessaline::StrovaVM").value, instance = Key("0001").value;
    const float height = 120.5f;
    // The fields start at the odd offsets 1, 5 and 9, so they are copied bytewise and not written
    // through a typed pointer.
    std::memcpy(expected + 1, &classKey, 4);
    std::memcpy(expected + 5, &instance, 4);
    std::memcpy(expected + 9, &height, 4);
    EXPECT_EQ(std::memcmp(bytes.GetData(), expected, 13), 0);

    // Make replaces the member, and this reference keeps the first panel, and with it view, alive.
    Strova::Reference<MultiComponentViewImpl, false> keep = panel;
    MultiComponentViewImpl& other = Make();
    // A record of another version is refused before it changes anything: mode and selection keep
    // their defaults.
    Strova::Data::Decoder wrong(bytes.GetView());
    EXPECT_FALSE(other.OnDecode(0xFFFE, wrong));
    EXPECT_FALSE(other.mode);
    EXPECT_EQ(other.selectedInstance, Key(""));
    // A second decoder over the same bytes starts at byte 0 whatever the refused call consumed.
    Strova::Data::Decoder right(bytes.GetView());
    EXPECT_TRUE(other.OnDecode(0xFFFD, right));
    EXPECT_TRUE(other.mode);
    EXPECT_EQ(other.selectedInstance, Key("0001"));
    // 120.5 has an exact float form, so plain equality holds after the round trip.
    EXPECT_EQ(Strova::Get<0>(RAZ::GetBounds(other, RAZ::Split::kKey)).height, 120.5f);
}

TEST_F(PanelTest, ATabsRightClickOffersRemoveForTheShownModulesScript)
{
    Tessaline::Engine::Module& group = Engine();
    EngineTest::Probe& probe = AddProbe();
    // Both modules get the same files under the same keys "0000" and "0001", so only the choice of
    // module can tell a right removal from a wrong one.
    for (Tessaline::Engine::Module* module : {&group, static_cast<Tessaline::Engine::Module*>(&probe)})
    {
        Tessaline::InstantiateScript(*module, folder.Wide("first.c").GetView());
        Tessaline::InstantiateScript(*module, folder.Wide("second.c").GetView());
    }
    // The probe is focused from the start, yet the panel opens in group mode, so the first removal
    // must still hit the group.
    this->group->SetFocus(probe);
    MultiComponentViewImpl& view = Make();
    RAZ::MouseDownMsg right(true, false);

    // "Group": the group's own first script goes, the probe's stays.
    EXPECT_TRUE(view.OnMessage(Tab(0), right));
    auto menu = OpenMenu();
    ASSERT_EQ(menu.size(), 1u);
    ASSERT_EQ(menu.count("Remove"), 1u);
    RAZ::Event choose(RAZ::Keys::kMouseDown);
    // Sending the item a mouse down with itself as the source chooses it, without a pointer
    // position.
    menu.at("Remove")->Send(choose, *menu.at("Remove"));
    EXPECT_FALSE(HasScript(group, Key("0000")));
    EXPECT_TRUE(HasScript(group, Key("0001")));
    EXPECT_TRUE(HasScript(probe, Key("0000")));
    view.OnUpdate();
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"second.c"}));

    // "Module": the focused module's.
    RAZ::MouseDownMsg left(false, false);
    // A left press on the mode button moves the panel to the focused probe; the update then
    // rebuilds the tabs from its scripts.
    view.OnMessage(view.moduleButton, left);
    view.OnUpdate();
    ASSERT_EQ(Tabs(), (std::vector<std::wstring>{L"first.c", L"second.c"}));
    EXPECT_TRUE(view.OnMessage(Tab(1), right));
    // Asked for again because the earlier map points at items of the first menu.
    menu = OpenMenu();
    ASSERT_EQ(menu.count("Remove"), 1u);
    menu.at("Remove")->Send(choose, *menu.at("Remove"));
    EXPECT_FALSE(HasScript(probe, Key("0001")));
    EXPECT_TRUE(HasScript(probe, Key("0000")));
    // The group's script under the same key "0001" survives, so the removal followed the mode.
    EXPECT_TRUE(HasScript(group, Key("0001")));

    // A tab of the empty key opens nothing, and is still answered.
    RAZ::CloseContextMenu();
    // Put into the row by hand, because the panel makes tabs only for scripts in the user range.
    auto blank = KitTest::Make<RAZ::Object>();
    blank->SetID(Key(""));
    blank->SetParent(view.tabs);
    EXPECT_TRUE(view.OnMessage(*blank, right));
    // This reads as empty only because the earlier menu was closed above; otherwise the query
    // would find that one.
    EXPECT_TRUE(OpenMenu().empty());
    blank->Detach();
}

TEST_F(PanelTest, ABrowserRightClickOpensAProgramAsTheSelectedScript)
{
    // Records each request and takes its replies from answers; with none queued a request counts
    // as cancelled.
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    Tessaline::Engine::Module& group = Engine();
    MultiComponentViewImpl& view = Make();
    RAZ::MouseDownMsg right(true, false), left(false, false);

    // Cancelled: nothing is added; a left click asks nothing.
    EXPECT_TRUE(view.OnMessage(view.browser, right));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].kind, Platform::Panels::Kind::kOpen);
    EXPECT_EQ(panels.requests[0].title, "Open Program");
    EXPECT_EQ(panels.requests[0].types, (std::vector<std::string>{"c"}));
    EXPECT_FALSE(HasScript(group, Key("0000")));
    EXPECT_TRUE(view.OnMessage(view.browser, left));
    EXPECT_EQ(panels.requests.size(), 1u);

    // Queued before the press, because the panel asks and uses the answer within the same
    // OnMessage call.
    panels.answers.push_back({true, folder.Native("second.c")});
    EXPECT_TRUE(view.OnMessage(view.browser, right));
    ASSERT_TRUE(HasScript(group, Key("0000")));
    // The opened script becomes the selection at once, before any update.
    EXPECT_EQ(view.selectedInstance, Key("0000"));
    view.OnUpdate();
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"second.c"}));
    EXPECT_TRUE(Tab(0).CheckState(RAZ::Object::kSelected));

    // In "Module" with no focused module there is nothing to open into.
    view.OnMessage(view.moduleButton, left);
    view.OnUpdate();
    // Nothing was focused in this test, so module mode has no module to show.
    ASSERT_TRUE(view.module.IsNull());
    EXPECT_TRUE(view.OnMessage(view.browser, right));
    // Two requests came from the presses in group mode; the last press is answered but asks for no
    // file.
    EXPECT_EQ(panels.requests.size(), 2u);
}
// The browser's items are its own: a left press on one adds its script, a right press goes on
// to the browser and opens a program.
TEST_F(PanelTest, ARightPressOnABrowserItemOpensAProgramAndALeftPressAddsItsScript)
{
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    Testing::TempFolder content("browser-items");
    // One content file gives the browser one item, whose text comes from the entry and not from
    // the file name.
    content.Write("Knob.txt", "category: parameter;\n@Entry a: { text: \"Knob\"; };\n");
    Strova::Array<wchar_t> path = content.Wide("");
    path.Push(L'/');
    // The content path is process-wide. It is set just for the time Make builds the browser and
    // cleared right after, so later tests do not see this folder.
    Script::SetContentPath(path.GetView());
    Tessaline::Engine::Module& group = Engine();
    MultiComponentViewImpl& view = Make();
    Script::SetContentPath({});
    ASSERT_EQ(view.browser.GetNumChildren(), 1u);
    RAZ::Object& item = static_cast<RAZ::Object&>(*view.browser.GetFirstChild());
    EXPECT_EQ(ShellTest::Narrow(RAZ::GetText(item)), "Knob");

    RAZ::MouseDownMsg right(true, false), left(false, false);
    // Emitted from the item, so the press has to pass the item before it reaches the browser; a
    // result that is not null means someone handled it.
    EXPECT_FALSE(RAZ::Detail::IsNull(item.Emit(right))) << "handled";
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Open Program");
    EXPECT_FALSE(HasScript(group, Key("0000"))) << "cancelled, and the item added nothing";

    // No file is asked for here: the item knows its own script and adds it under the first free
    // key, "0000".
    item.Emit(left);
    EXPECT_EQ(panels.requests.size(), 1u) << "a left press asks nothing";
    EXPECT_TRUE(HasScript(group, Key("0000")));
    EXPECT_EQ(view.selectedInstance, Key("0000"));
}
} // namespace
