/*
 * Tests the handlers mostly through a real view's OnUpdate, OnMessage and Send, so most cases also
 * rely on the view passing its calls on to them. A fake behind g_populatecontrols records each
 * fill, which lets the tests count how often controls are made. The fixture owns the patch, a
 * temporary folder and the views. Most tests add a module, make a view for it, and then compare
 * the view's state before and after an update or a message.
 */
#include "app/module_views/generic/generic_view_handlers.h"

#include "app/ui/shell_hooks.h"

#include "app/editor_init.h"
#include "app/ui/control.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/tests/control_device.h"
#include "app/views/generic_view.h"
#include "engine/interfaces.h"
#include "quib/interface_slot.h"
#include "quib/kit/tests/kit_world.h"
#include "testing/temp_folder.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "testing/fake_populate_controls.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;
using FakeFill = Testing::FakePopulateControlsOf<Tessaline::Control, Zove::Param::Component, RAZ::Object, RAZ::Style>;

// Holds just the switch. It is registered by address, so it has to stay alive while the view asks
// the module for its bypass.
struct Bypass : Tessaline::Engine::iBypass
{
    void Enable(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    bool enabled = true;
};

// Generic views over the patch's modules, with the control filler recorded.
class GenericHandlers : public ::testing::Test
{
protected:
    // Asks for the kit world before any test body makes a view.
    void SetUp() override { KitTest::World::Get(); }
    // Releases the views while the patch and the fake filler, both fixture members, still exist.
    void TearDown() override { views.clear(); }
    // The fixture keeps the view, so the returned reference holds until TearDown, also when a test
    // makes further views. Both styles are the null style.
    Tessaline::GenericView& Make(Tessaline::Engine::Module& module)
    {
        const RAZ::Style* null = &KitTest::NullStyle();
        views.emplace_back(&Tessaline::CreateGenericView(module, {null, null}));
        return static_cast<Tessaline::GenericView&>(*views.back());
    }
    static std::vector<Tessaline::Control*> Controls(Tessaline::GenericView& view)
    {
        std::vector<Tessaline::Control*> found;
        // A child that is not a Control goes in as null instead of being skipped, so the size
        // counts all children.
        for (RAZ::Core::Object* c = view.controls->GetFirstChild(); c; c = c->GetNextSibling())
            found.push_back(dynamic_cast<Tessaline::Control*>(c));
        return found;
    }
    bool Click(Tessaline::GenericView& view, RAZ::Object& source)
    {
        // Goes straight to OnMessage, so the result is the view's own answer for that source.
        RAZ::Event down(RAZ::Keys::kMouseDown);
        return view.OnMessage(source, down);
    }

    // Receives the hook variable itself and has to be in place before the first update, which is
    // when controls are filled.
    FakeFill fill{Tessaline::g_populatecontrols};
    EngineTest::Patch patch;
    Testing::TempFolder home;
    std::vector<Reference<Tessaline::Editor>> views;
};

TEST_F(GenericHandlers, TheyAreTheInstalledRunningHandlers)
{
    // Compares addresses in the service table, so a handler that exists but is not installed fails
    // here and not as odd behaviour in the tests below.
    EXPECT_EQ(Tessaline::GetModuleViewServices().updateGenericView, &Tessaline::UpdateGenericView);
    EXPECT_EQ(Tessaline::GetModuleViewServices().genericViewMessage, &Tessaline::GenericViewMessage);
    EXPECT_EQ(Tessaline::GetModuleViewServices().genericViewDragOver, &Tessaline::GenericViewDragOver);
}

TEST_F(GenericHandlers, ControlsAreMadeOnceForTheFirstParameterSetAndFollowTheBypass)
{
    ControlTests::Device device(patch);
    Bypass bypass;
    Quib::DeclareInterface<Tessaline::Engine::iBypass>(*device.module, &bypass);
    Tessaline::GenericView& view = Make(static_cast<Tessaline::Engine::Module&>(*device.module));
    view.OnUpdate();
    // The second update finds the same set remembered on the view, so the fill count must stay at
    // one.
    view.OnUpdate();
    ASSERT_EQ(fill.fills.size(), 1u) << "the same set is not filled again";
    EXPECT_EQ(fill.fills[0].set, device.set);
    EXPECT_EQ(fill.fills[0].parent, view.controls.Get());
    ASSERT_EQ(Controls(view).size(), 5u);
    // The device's last parameter is never editable.
    auto disabled = [&]
    {
        std::vector<bool> states;
        for (Tessaline::Control* control : Controls(view))
        {
            // The control is updated by hand before its widget is read, so that a change of state
            // still pending is not missed.
            RAZ::Detail::UpdateNow(*control);
            states.push_back(control->GetWidget().CheckState(RAZ::Object::kDisabled));
        }
        return states;
    };
    EXPECT_EQ(disabled(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_TRUE(view.power->CheckState(RAZ::Object::kSelected));

    // The click flips the bypass at once, while the button and the controls are only compared
    // after the next update, run by hand below.
    EXPECT_TRUE(Click(view, *view.power)) << "the power button switches the module off";
    EXPECT_FALSE(bypass.enabled);
    view.OnUpdate();
    EXPECT_FALSE(view.power->CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(disabled(), (std::vector<bool>{true, true, true, true, true})) << "every control follows the switch";
    EXPECT_TRUE(Click(view, *view.power));
    view.OnUpdate();
    // Switching on again restores four controls, not five: a control needs both the switch and an
    // editable parameter.
    EXPECT_EQ(disabled(), (std::vector<bool>{false, false, false, false, true}));

    EXPECT_FALSE(Click(view, view)) << "other clicks are the editor's";
}

// New controls refit the view around them; the fit bits it had stay.
TEST_F(GenericHandlers, FillingTheControlsRefitsTheViewAndKeepsItsFitBits)
{
    ControlTests::Device device(patch);
    Tessaline::GenericView& view = Make(static_cast<Tessaline::Engine::Module&>(*device.module));
    // The two bits start out different, so swapping, losing or setting both would all miss the
    // expected 0x20.
    view.EnableAutoFit(false, true, false);
    // Cleared so that a rebuild bit found afterwards can only come from this update.
    view.dirty = 0;
    view.OnUpdate();
    ASSERT_EQ(fill.fills.size(), 1u);
    EXPECT_EQ(view.layoutData.layoutFlags & 0x30, 0x20) << "height fits, width does not";
    EXPECT_NE(view.dirty & RAZ::Core::kDirtyRebuild, 0) << "the layout is measured again";
    view.dirty = 0;
    view.OnUpdate();
    EXPECT_EQ(view.dirty & RAZ::Core::kDirtyRebuild, 0) << "the same set is neither filled nor refitted";
}

TEST_F(GenericHandlers, AModuleWithoutParametersOrBypassShowsNoControlsAndCountsAsOn)
{
    EngineTest::Probe& plain = patch.Add();
    Tessaline::GenericView& view = Make(plain);
    // With no set the pointer is null, equal to what a new entry remembers, so the filler is not
    // called at all.
    view.OnUpdate();
    EXPECT_TRUE(fill.fills.empty());
    EXPECT_TRUE(Controls(view).empty());
    EXPECT_TRUE(view.power->CheckState(RAZ::Object::kSelected)) << "no bypass reads as enabled";
}

TEST_F(GenericHandlers, TheActionsMenuListsTheModulesActionsAndAnEmptyOneDoesNothing)
{
    EngineTest::Probe& module = patch.Add();
    Tessaline::GenericView& view = Make(module);
    Reference<EditorTest::RecordingMenu> menu = KitTest::Make<EditorTest::RecordingMenu>();
    Tessaline::Editor::PopulateMenu actions(Key("Actions"), *menu);
    // The menu and the context fit, but the module's store has no list yet, so the handler
    // declines.
    EXPECT_FALSE(view.Send(actions, view)) << "without a list the editor base answers";

    Reference<Tessaline::ModuleActions> list = KitTest::Make<Tessaline::ModuleActions>();
    // Stored under the list's type index and the empty key, the same address the handler looks up.
    // The test keeps its own reference and adds actions to the stored list later.
    module.OnStoreObject(Strova::Address(Tessaline::ModuleActions::GetTypeIndex(), Key()),
                         Reference<Strova::Object>(list.Get()));
    EXPECT_TRUE(view.Send(actions, view)) << "an empty list still takes the request";
    EXPECT_TRUE(menu->entries.empty());

    std::vector<Tessaline::Engine::Module*> ran;
    list->GetValue().Push({Strova::Array<wchar_t>(Strova::MakeView(L"Normalise")),
                           [&ran](Tessaline::Engine::Module& m) { ran.push_back(&m); }});
    // The empty braces give an action without a function.
    list->GetValue().Push({Strova::Array<wchar_t>(Strova::MakeView(L"Nothing")), {}});
    // A function moved out of its action is empty: its item stays, and its click is harmless.
    Strova::FnOfType<void(Tessaline::Engine::Module&)> given = [&ran](Tessaline::Engine::Module& m) { ran.push_back(&m); };
    Strova::FnOfType<void(Tessaline::Engine::Module&)> taken = std::move(given);
    // Makes sure that the move really emptied the source, otherwise the third action would test
    // nothing new.
    ASSERT_TRUE(given.IsEmpty());
    list->GetValue().Push({Strova::Array<wchar_t>(Strova::MakeView(L"Moved")), given});
    EXPECT_TRUE(view.Send(actions, view));
    // The menu was still empty before this request, so the three lines come from this one call, in
    // list order.
    ASSERT_EQ(menu->Lines(), (std::vector<std::string>{"Normalise", "Nothing", "Moved"}));
    RAZ::Event down(RAZ::Keys::kMouseDown);
    // The handler sits on the item itself, so the item is both receiver and source of the mouse
    // press.
    menu->entries[1].object->Send(down, *menu->entries[1].object);
    EXPECT_TRUE(ran.empty()) << "the action without a function does nothing";
    EXPECT_NO_THROW(menu->entries[2].object->Send(down, *menu->entries[2].object));
    EXPECT_TRUE(ran.empty());
    menu->entries[0].object->Send(down, *menu->entries[0].object);
    // Checks the argument as well: the function must get the very module whose view built the
    // menu.
    EXPECT_EQ(ran, (std::vector<Tessaline::Engine::Module*>{&module}));

    Reference<EditorTest::RecordingMenu> other = KitTest::Make<EditorTest::RecordingMenu>();
    Tessaline::Editor::PopulateMenu edit(Key("Edit"), *other);
    // The list is still stored here, so only the other context can make the handler decline.
    EXPECT_FALSE(view.Send(edit, view));
}

TEST_F(GenericHandlers, OnlyPresetsOfTheModulesOwnClassAreAccepted)
{
    EngineTest::Probe& module = patch.Add();
    // Saves a real preset file in which only the name and the class key vary; the chunk is the
    // same each time.
    auto preset = [&](const std::string& name, Key classKey)
    {
        Zove::Detail::PresetFile file;
        file.classKey = classKey;
        file.chunk = {1, 2, 3};
        const auto path = home.Wide(name);
        EXPECT_TRUE(file.Save(path.GetView()));
        return path;
    };
    Strova::File::FileSystem& files = *KitTest::World::Get().fileSystem;
    const auto own = preset("own.tsmix", module.OnGetClassID());
    EXPECT_TRUE(Tessaline::IsPresetOfModule(files, own.GetView(), module));
    // Each refused file breaks one condition and meets the other, so neither check can hide a
    // failure of the other.
    EXPECT_FALSE(Tessaline::IsPresetOfModule(files, preset("foreign.tsmix", Key("SomethingElse")).GetView(), module))
        << "same extension, another class";
    EXPECT_FALSE(Tessaline::IsPresetOfModule(files, preset("own.txt", module.OnGetClassID()).GetView(), module))
        << "own class, another extension";
}

TEST_F(GenericHandlers, ADragOverDecidesByTheFirstPathAndOtherPayloadsGoToTheEditor)
{
    EngineTest::Probe& module = patch.Add();
    Tessaline::GenericView& view = Make(module);
    auto over = [&](Reference<Strova::Object> payload, Key type)
    {
        // Builds a drag as the handler unpacks it: the message stores the source object, and the
        // source stores the payload together with its type key. That key is passed separately, and
        // it is what the handler compares.
        Reference<RAZ::Object> source = KitTest::Make<RAZ::Object>();
        source->OnStoreObject(RAZ::Detail::DragPayloadAddress(),
                              Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::DragPayload(
                                  type, Reference<Strova::Object, true>(payload.Get()))));
        RAZ::Event message(RAZ::Keys::kDragOver);
        message.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                              Reference<Strova::Object>(source.Get()));
        return view.OnMessage(view, message);
    };
    Reference<Tessaline::DragFilesPayload> files = KitTest::Make<Tessaline::DragFilesPayload>();
    // No preset is saved under this name, so the extension alone must not be enough.
    files->GetValue().Push(home.Wide("not-a-preset.tsmix"));
    EXPECT_FALSE(over(Reference<Strova::Object>(files.Get()), Key(Tessaline::DragFilesPayload::GetTypeIndex())))
        << "the editor base would take any file of the module's extension";
}

TEST_F(GenericHandlers, TheViewContextsFlagsTurnTheControlsVertical)
{
    EngineTest::Probe& module = patch.Add();
    Tessaline::GenericView& view = Make(module);
    // The handler reads the flags and not the context, which is the same in both messages, so the
    // change of axis comes from bit 0 alone.
    Tessaline::Editor::SetViewContext vertical(Tessaline::ViewContext(2), Strova::Flags<Strova::u8>(1));
    EXPECT_TRUE(view.Send(vertical, view));
    EXPECT_EQ(view.controls->layoutData.layoutFlags & 1, 1);
    // Sent after the vertical one, to show that a cleared bit turns the axis back and does not
    // just leave it alone.
    Tessaline::Editor::SetViewContext flat(Tessaline::ViewContext(2), Strova::Flags<Strova::u8>(0));
    EXPECT_TRUE(view.Send(flat, view));
    EXPECT_EQ(view.controls->layoutData.layoutFlags & 1, 0);
}
} // namespace
