// The root view over a product instance: its view state in the root module's property set,
// the editor cache, the CPU meter, the document name and how start-up installs it.
#include "app/interface/import.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/services.h"
#include "app/ui/hints.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/ui/shell_hooks.h"
#include "app/views/generic_view.h"
#include "app/views/root_view_impl.h"
#include "engine/groups/root.h"
#include "engine/interfaces.h"
#include "engine/tests/support.h"
#include "quib/interface_slot.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::Editor;
using Tessaline::RootViewImpl;

// An editor that records the context messages it is sent.
class RecordingEditor : public Editor
{
public:
    explicit RecordingEditor(Tessaline::Engine::Module& module) : Editor(module, 0) {}
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        if (message.Is<SetViewContext>())
        {
            auto& m = static_cast<SetViewContext&>(message);
            contexts.push_back(std::to_string(u32(m.Arg1())) + " " + std::to_string(u32(m.Arg2().value)));
        }
        return Editor::OnMessage(source, message);
    }
    std::vector<std::string> contexts;
};

Tessaline::Editor& MakeRecording(Tessaline::Engine::Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) RecordingEditor(module);
}

class RootViewTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        view = MakeView();
    }
    void TearDown() override
    {
        view = nullptr;
        probes.clear();
        InstanceFixture::TearDown();
    }
    Reference<RootViewImpl, false> MakeView()
    {
        return Reference<RootViewImpl, false>(
            static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    }
    Tessaline::Engine::Root& Root() { return instance->GetRoot(); }
    Zove::Network& Network() { return instance->GetNetwork(); }
    std::vector<u8> Stored(Key key)
    {
        const Array<u8>* bytes = Tessaline::QueryBytes(Root().GetMetaData(), key);
        return bytes ? std::vector<u8>(bytes->begin(), bytes->end()) : std::vector<u8>{};
    }
    void Store(Key key, std::vector<u8> bytes)
    {
        Tessaline::StoreBytes(Root().GetMetaData(), key, ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size())));
    }
    // A module of the probe class, attached under the root.
    Tessaline::Engine::Module& AddProbe()
    {
        Reference<Tessaline::Engine::Module> probe(new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network()));
        probes.push_back(probe);
        return *probe;
    }

    Reference<RootViewImpl, false> view;
    std::vector<Reference<Tessaline::Engine::Module>> probes;
};

// The flag word: 0x0021 when new, stored without edit mode, and the older key and a missing
// state open with both axes vertical; versions 2 and 3 only tell whether a state is stored.
TEST_F(RootViewTest, ViewStateIsTheFlagWordWithoutEditMode)
{
    EXPECT_EQ(view->flags, 0x0021);
    EXPECT_FALSE(view->OnDecode(2)) << "nothing stored";
    EXPECT_EQ(view->flags, 0x0021) << "a report changes nothing";
    EXPECT_TRUE(view->OnDecode(1));
    EXPECT_EQ(view->flags, 0x0061) << "no state: 0x0021 | 0x0060";

    view->flags = 0x0031;
    view->OnEncode();
    EXPECT_EQ(Stored(RootViewImpl::kStateKey), (std::vector<u8>{0x21, 0x00}));

    Reference<RootViewImpl, false> other = MakeView();
    EXPECT_TRUE(other->OnDecode(1));
    EXPECT_EQ(other->flags, 0x0021) << "edit mode is never restored";
    EXPECT_EQ(other->builtFlags & 1, 0) << "the main view is marked for rebuilding";

    Root().GetMetaData().OnRemoveObject(Address(Strova::RunTimeTypeIndex<Strova::File::ByteArray>::value, RootViewImpl::kStateKey));
    ASSERT_TRUE(Stored(RootViewImpl::kStateKey).empty()) << "the test removes the state it stored";
    Store(RootViewImpl::kOldStateKey, {0x01, 0x00});
    Reference<RootViewImpl, false> old = MakeView();
    for (u32 version : {2u, 3u})
    {
        EXPECT_TRUE(old->OnDecode(version));
        EXPECT_EQ(old->flags, 0x0021) << version;
    }
    EXPECT_TRUE(old->OnDecode(1));
    EXPECT_EQ(old->flags, 0x0061) << "the older word with both axes vertical";
}

// Saved in edit mode, a project reopens with edit mode off and the other bits as saved.
TEST_F(RootViewTest, AProjectSavedInEditModeReopensWithoutIt)
{
    view->flags = 0x0034;
    view->OnEncode();
    const Array<wchar_t> path = ShellTest::Wide(home.Native("edit.tsprj"));
    ASSERT_TRUE(Root().Save(path.GetView(), false));
    view->flags = 0x0021;
    view->OnEncode();
    ASSERT_TRUE(Root().Open(path.GetView()));
    Reference<RootViewImpl, false> reopened = MakeView();
    ASSERT_TRUE(reopened->OnDecode(1));
    EXPECT_EQ(reopened->flags, 0x0024);
}

// Two owners of one module share its editor; the context message goes again only when the
// context or flags change; a purge drops exactly the editors only the cache holds.
TEST_F(RootViewTest, TheEditorCacheSharesAndPurgesEditors)
{
    Tessaline::Engine::Module& probe = AddProbe();
    Tessaline::Engine::Module& kept = AddProbe();
    auto& table = Tessaline::AquireEditorFactories(Network()).GetValue();
    table.Retrieve(probe.GetClass().classID.value) = &MakeRecording;

    Reference<RAZ::Object, false> first = KitTest::Make<RAZ::Object>(), second = KitTest::Make<RAZ::Object>();
    Editor& editor = view->AquireEditor(probe, *first, Tessaline::kViewContextRack, 0);
    auto& recording = dynamic_cast<RecordingEditor&>(editor);
    EXPECT_EQ(&view->AquireEditor(probe, *second, Tessaline::kViewContextRack, 0), &editor);
    EXPECT_EQ(recording.contexts, (std::vector<std::string>{"2 0"})) << "the second owner asks the same";
    view->AquireEditor(probe, *second, Tessaline::kViewContextStructure, 0xFF);
    view->AquireEditor(probe, *first, Tessaline::kViewContextStructure, 0xFF);
    EXPECT_EQ(recording.contexts, (std::vector<std::string>{"2 0", "1 255"}));
    ASSERT_NE(view->SearchEditor(probe), nullptr);
    EXPECT_EQ(view->SearchEditor(probe)->Get(), &editor);

    Reference<Editor> held(&view->AquireEditor(kept, *first, Tessaline::kViewContextRack, 0));
    EXPECT_TRUE(view->PurgeEditors());
    EXPECT_EQ(view->SearchEditor(probe), nullptr) << "only the cache held it";
    ASSERT_NE(view->SearchEditor(kept), nullptr) << "a frame still holds it";
    EXPECT_FALSE(view->PurgeEditors()) << "nothing more to drop";
    held = Reference<Editor>();
    EXPECT_TRUE(view->PurgeEditors());
    EXPECT_EQ(view->SearchEditor(kept), nullptr);
}

// Out of the window (behind the player view) the root view hears every edit through the root's
// notices: the first marks the waiting update, the rest mark nothing, where each had drawn the
// whole window again.
TEST_F(RootViewTest, RootNoticesOutOfTheWindowMarkOneWaitingUpdate)
{
    ASSERT_FALSE(view->HasWindow());
    RAZ::Core::Object::BringUpToDate(*view);
    ASSERT_FALSE(view->IsUpdateWaiting());
    Zove::Module::Notify(Root(), 0);
    const u32 first = *RAZ::Core::desktop->changeWatch;
    EXPECT_TRUE(view->IsUpdateWaiting());
    Zove::Module::Notify(Root(), 0);
    Zove::Module::Notify(Root(), 0);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch, first) << "the later notices mark no change";
    RAZ::Core::Object::BringUpToDate(*view);
    EXPECT_FALSE(view->IsUpdateWaiting()) << "the waiting update ran";
}

// A class without a factory gets the generic view with its class name; a power button only
// when the module can be bypassed.
TEST_F(RootViewTest, AClassWithoutAFactoryGetsTheGenericView)
{
    Tessaline::Engine::Module& probe = AddProbe();
    Reference<RAZ::Object, false> owner = KitTest::Make<RAZ::Object>();
    auto* generic = dynamic_cast<Tessaline::GenericView*>(&view->AquireEditor(probe, *owner, Tessaline::kViewContextRack, 0));
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(ShellTest::TextOf(*generic), ShellTest::Narrow(Array<wchar_t>(probe.GetClass().name)));
    EXPECT_EQ(generic->bypassable, Quib::FindInterface<Tessaline::Engine::iBypass>(probe) != nullptr);
    EXPECT_EQ(generic->power->IsLinked(), generic->bypassable);
}

// The meter's factor is rate * 0.1 / frames², times the load record, at most 99; a buffer
// size or rate of 0 (a device not set up) reads 0.0%, never "nan%".
TEST_F(RootViewTest, TheCpuMeterScalesTheLoadRecord)
{
    struct Case
    {
        u32 frames;
        float rate;
        double record;
        const char* shown;
    };
    const Case cases[] = {
        {512, 44100.0f, 600.0, "10.1%"}, {512, 44100.0f, 10000.0, "99.0%"}, {512, 44100.0f, 0.0, "0.0%"},
        {0, 44100.0f, 0.0, "0.0%"},      {0, 44100.0f, 600.0, "0.0%"},      {512, 0.0f, 600.0, "0.0%"},
        {256, 48000.0f, 100.0, "7.3%"},
    };
    view->OnClock(0.025f);
    EXPECT_EQ(ShellTest::TextOf(view->cpuLabel), "0.0%") << "a fresh instance, nothing processed";
    Tessaline::ProcessingLoad& load = Tessaline::AquireProcessingLoad(Network());
    for (const Case& c : cases)
    {
        Network().SetVariable(Key("BufferSize"), DSP::Integral32(c.frames));
        Network().SetVariable(Key("SampleRate"), DSP::Integral32(c.rate));
        load.value = c.record;
        ++Network().changeCounter;
        view->shownLoad = -1.0f;
        view->OnClock(0.025f);
        EXPECT_EQ(ShellTest::TextOf(view->cpuLabel), c.shown) << c.frames << " " << c.rate << " " << c.record;
    }
}

// The label changes only when the value at one decimal does; a changed network gives a new
// factor.
TEST_F(RootViewTest, TheCpuLabelFollowsTheShownValue)
{
    Network().SetVariable(Key("BufferSize"), DSP::Integral32(512u));
    Network().SetVariable(Key("SampleRate"), DSP::Integral32(44100.0f));
    Tessaline::ProcessingLoad& load = Tessaline::AquireProcessingLoad(Network());
    load.value = 600.0;
    ++Network().changeCounter;
    view->OnClock(0.025f);
    ASSERT_EQ(ShellTest::TextOf(view->cpuLabel), "10.1%");
    RAZ::SetText(view->cpuLabel, ShellTest::Wide("marker"));
    load.value = 600.1;
    view->OnClock(0.025f);
    EXPECT_EQ(ShellTest::TextOf(view->cpuLabel), "marker") << "10.1% still";
    Network().SetVariable(Key("BufferSize"), DSP::Integral32(256u));
    ++Network().changeCounter;
    // A new value waits until a second of the clock has passed since the label last changed.
    view->OnClock(0.5f);
    EXPECT_EQ(ShellTest::TextOf(view->cpuLabel), "marker") << "within the second";
    view->OnClock(0.5f);
    EXPECT_EQ(ShellTest::TextOf(view->cpuLabel), "40.4%");
}

// The axis bit follows the main view; edit mode is bit 4.
TEST_F(RootViewTest, AxisAndEditModeReadTheFlagWord)
{
    struct Case
    {
        u16 flags;
        bool axis;
    };
    for (const Case c : {Case{0x0021, false}, Case{0x0061, true}, Case{0x0020, true}, Case{0x0040, false}})
    {
        view->flags = c.flags;
        EXPECT_EQ(view->GetViewAxis(), c.axis) << std::hex << c.flags;
    }
    view->flags = 0x0021;
    view->EnableEditMode(true);
    EXPECT_EQ(view->flags, 0x0031);
    view->EnableEditMode(false);
    EXPECT_EQ(view->flags, 0x0021);
}

// The header's and navigation bar's toggles act on a left press only; a right press leaves the
// flag word as it was.
TEST_F(RootViewTest, OnlyALeftPressOnAToggleButtonChangesTheFlagWord)
{
    struct Case
    {
        const char* name;
        RAZ::Button& button;
    } cases[] = {{"structure", view->structureButton},
                 {"macros", view->macrosButton},
                 {"automation", view->automationButton},
                 {"snapshots", view->snapshotsButton},
                 {"axis", view->axisButton}};
    for (const Case& c : cases)
    {
        const u16 before = view->flags;
        RAZ::MouseDownMsg::Emit(c.button, true, false);
        EXPECT_EQ(view->flags, before) << "a right press on the " << c.name << " button";
        RAZ::MouseDownMsg::Emit(c.button, false, false);
        EXPECT_NE(view->flags, before) << "a left press on the " << c.name << " button";
    }
}

// The full-screen button takes a left press; a right press passes on.
TEST_F(RootViewTest, OnlyALeftPressOnTheFullScreenButtonIsTaken)
{
    ASSERT_EQ(&view->fullScreenButton.GetParent(), &view->header->right);
    EXPECT_FALSE(RAZ::MouseDownMsg::Emit(view->fullScreenButton, true, false));
    EXPECT_TRUE(RAZ::MouseDownMsg::Emit(view->fullScreenButton, false, false));
}

// The start page's items start on a left press only: a right press leaves the patch, its flag
// word and its history as they were.
TEST_F(RootViewTest, OnlyALeftPressOnAStartPageItemStarts)
{
    view->OnUpdate();
    RAZ::Object* page = nullptr;
    for (RAZ::Core::Object* c = view->content.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == RootViewImpl::kQuickStartKey)
            page = static_cast<RAZ::Object*>(c);
    ASSERT_NE(page, nullptr) << "a new patch shows the start page";
    ASSERT_EQ(page->GetNumChildren(), 3u) << "Sequence, Layer, Empty";
    const u16 flags = view->flags;
    const s32 steps = Network().GetNumItem();
    for (RAZ::Core::Object* c = page->GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& item = static_cast<RAZ::Object&>(*c);
        const std::string title = ShellTest::Narrow(RAZ::GetText(item, Key("Title")));
        RAZ::MouseDownMsg right(true, false);
        item.Emit(right);
        EXPECT_EQ(view->flags, flags) << "a right press on " << title;
        EXPECT_EQ(Network().GetNumItem(), steps) << "a right press on " << title;
        EXPECT_TRUE(Stored(RootViewImpl::kQuickStartKey).empty()) << "a right press on " << title;
    }
    RAZ::MouseDownMsg left(false, false);
    static_cast<RAZ::Object&>(*page->GetFirstChild()).Emit(left);
    EXPECT_GT(Network().GetNumItem(), steps) << "a left press on Sequence adds its player";
}

// The document name of the shell's dialogs, the header's end area of the standalone program,
// and the stores the view fills.
TEST_F(RootViewTest, TheViewNamesItsDocumentAndFillsItsHeader)
{
    const u32 kind = Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Editor::WView>::value);
    for (Key key : {RootViewImpl::kDocumentNameKey, Editor::kDocumentKind})
    {
        Editor::WView name(L"");
        view->OnGetProperty2(Address(kind, key), &name);
        EXPECT_EQ(std::wstring(name.data, name.size), L"Project");
    }
    ASSERT_TRUE(view->HasHeader());
    EXPECT_EQ(&view->cpuLabel.GetParent(), &view->header->right);
    EXPECT_EQ(view->header->right.GetFirstChild(), &view->cpuLabel) << "the meter comes first";
    EXPECT_EQ(&view->fullScreenButton.GetParent(), &view->header->right);
    EXPECT_EQ(&view->breadCrumb.GetParent(), &view->header->left);

    Strova::Object* found = nullptr;
    view->OnQueryObject(Address(RunTimeTypeIndex<Tessaline::HintFile>::value, Key("")), found);
    EXPECT_EQ(found, static_cast<Strova::Object*>(view->hintFile.Get()));
    EXPECT_EQ(Tessaline::GetDragModule(Network()), nullptr) << "the drag cache is published and idle";
    found = nullptr;
    Network().GetRoot().OnQueryObject(Tessaline::DragCache::GetAddress(), found);
    EXPECT_EQ(found, &view->dragCache);
}

// Start-up puts the root view into the dispatcher's services and the main view's seam.
// A module class whose importer reads nothing: every file has no regions.
class Unreadable : public EngineTest::Probe
{
public:
    using Probe::Probe;
    bool OnImport(WView, Array<wchar_t>& error) override
    {
        error = Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"No regions"));
        return false;
    }
};

Tessaline::Engine::Module& MakeUnreadable(Zove::Network& network, const ArrayViewOfType<const wchar_t>&)
{
    return *new (*Strova::Detail::kStandardAllocator) Unreadable(network);
}

// A file its importer cannot read replaces no module and adds nothing to undo, focused module
// or none; the importer's reason is the message left for the shell.
TEST_F(RootViewTest, AFileItsImporterCannotReadLeavesTheStructureAsItWas)
{
    Tessaline::AquireImporters(Network()).GetValue().Insert(Array<wchar_t>(L"wav"), Tessaline::Importer(&MakeUnreadable));
    const std::string file = home.Native("garbage.wav");
    std::ofstream(file, std::ios::binary) << std::string(4096, '\x9c');
    const Array<wchar_t> path = ShellTest::Wide(file);
    ASSERT_NE(view->structure, nullptr);
    Tessaline::iGroup& group = view->structure->GetFocus();
    for (const bool focused : {false, true})
    {
        SCOPED_TRACE(focused ? "a focused module" : "no focus");
        Tessaline::Engine::Module* kept = nullptr;
        if (focused)
        {
            kept = &AddProbe();
            Tessaline::Add(group, *kept, false);
            group.SetFocus(*kept);
            ASSERT_EQ(group.GetFocus(), kept);
        }
        while (!Network().GetNextMessage().Empty()) {}
        const bool couldUndo = Network().CanUndo();
        view->Open(path.GetView());
        EXPECT_EQ(group.GetFocus(), kept);
        if (kept)
        {
            EXPECT_NE(kept->GetParent(), nullptr) << "the focused module stays in its group";
        }
        EXPECT_EQ(Network().CanUndo(), couldUndo) << "no undo step";
        EXPECT_EQ(std::string(ShellTest::Narrow(Network().GetNextMessage())), "Could not open garbage.wav [No regions]");
        while (!Network().GetNextMessage().Empty()) {}
    }
}

TEST_F(RootViewTest, StartUpInstallsTheRootView)
{
    ASSERT_NE(Tessaline::GetEditorServices().createRootView, nullptr);
    ASSERT_NE(Tessaline::g_createrootview, nullptr);
    Reference<Editor, false> made(Tessaline::g_createrootview(*instance, Root()));
    EXPECT_NE(dynamic_cast<RootViewImpl*>(made.Get()), nullptr);
    EXPECT_EQ(&made->GetModule(), static_cast<Tessaline::Engine::Module*>(&Root()));
}
} // namespace
