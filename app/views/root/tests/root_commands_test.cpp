// The root view's commands over a product instance: keys, the file menu, the supported types,
// files opened into the focused track, module drops, focus requests and "ExportMidi".
#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "app/services.h"
#include "app/utilities.h"
#include "app/ui/control.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/root_view_impl.h"
#include "app/views/tests/module_drag.h"
#include "engine/class.h"
#include "engine/groups/macros.h"
#include "engine/groups/root.h"
#include "engine/players/event_player.h"
#include "engine/players/midi_file.h"
#include "engine/tests/support.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::RootViewImpl;
using Tessaline::Engine::Module;
using WView = ArrayViewOfType<const wchar_t>;

// A module with event pins that answers a MIDI sequence at the empty key.
class Recorder : public EngineTest::Probe
{
public:
    explicit Recorder(Zove::Core::Network& network) : Probe(network)
    {
        AddInput(false);
        AddOutput(false);
    }
    // Any file that is there reads into a module its importer just made (one in no group);
    // a module in the patch takes no file as its preset.
    bool OnImport(WView, Array<wchar_t>&) override { return GetParent() == nullptr; }
    void OnGetProperty2(Address address, void* value) override
    {
        if (address == Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Tessaline::MidiSequence>::value), Key()))
        {
            *static_cast<Tessaline::MidiSequence*>(value) = sequence;
            return;
        }
        Probe::OnGetProperty2(address, value);
    }
    Tessaline::MidiSequence sequence;
};

// An editor that takes the files of one extension itself.
class OpeningEditor : public Tessaline::Editor
{
public:
    explicit OpeningEditor(Module& module) : Editor(module, 0) {}
    bool OnOpen(WView path) override
    {
        opened.emplace_back(path.data, path.size);
        return true;
    }
    std::vector<std::wstring> opened;
};

// A module of a category that reads any file that is there as Recorder does.
class ReadingReporter : public ModelTest::Reporting
{
public:
    using Reporting::Reporting;
    bool OnImport(WView, Array<wchar_t>&) override { return GetParent() == nullptr; }
};

class RootCommandsTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        view = Reference<RootViewImpl, false>(
            static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
        window = KitTest::Make<RAZ::Window>(platform, Strova::Detail::gNullObject);
        window->SetContent(*view);
        view->OnUpdate();
    }
    // A file of that name in the home folder, with bytes enough to be read.
    Array<wchar_t> Readable(const char* name)
    {
        const std::string path = home.Native(name);
        std::ofstream(path, std::ios::binary) << "a file to import";
        return ShellTest::Wide(path);
    }
    void TearDown() override
    {
        window->SetContent(*KitTest::Make<RAZ::Object>());
        window = nullptr;
        view = nullptr;
        held.clear();
        InstanceFixture::TearDown();
    }
    Tessaline::Engine::Root& Root() { return instance->GetRoot(); }
    Zove::Network& Network() { return instance->GetNetwork(); }
    Tessaline::iGroup& Focus() { return view->structure->GetFocus(); }
    template <class T> T& Hold(T* module)
    {
        held.emplace_back(module);
        return *module;
    }
    Recorder& AddRecorder()
    {
        auto& made = Hold(new (*Strova::Detail::kStandardAllocator) Recorder(Network()));
        Root().AddModule(made);
        return made;
    }
    u32 Count()
    {
        u32 n = 0;
        for (auto* child = Root().GetFirst(); child; child = child->GetNext()) ++n;
        return n;
    }
    bool Key(System::KeyCode code, u8 modifiers = 0)
    {
        RAZ::KeyDownMsg message(code, false, Flags<u8>{modifiers});
        return view->OnMessage(*view, message);
    }
    std::wstring LastStep()
    {
        const auto label = Network().GetHistoryDescription(*Network().GetNewest()->GetPrev());
        return std::wstring(label.GetData(), label.GetSize());
    }
    bool Send(RAZ::Object& source, Strova::Key key, Module* module)
    {
        Reference<RAZ::Event> message(new (*Strova::Detail::kStandardAllocator) RAZ::Event(key));
        if (module)
            message->OnStoreObject(Address(Data::Detail::TypeIndexOf<Zove::Module>(), Strova::Key("module")),
                                   Reference<Strova::Object>(static_cast<Zove::Module*>(module)));
        return view->OnMessage(source, *message);
    }

    System::Detail::NullWindow platform;
    Reference<RAZ::Window> window;
    Reference<RootViewImpl, false> view;
    std::vector<Reference<Module>> held;
};

// F5 purges; "+" and "=" open the add popup, which the root view fills; Control+Tab switches
// the view and leaves edit mode; any other key passes on.
TEST_F(RootCommandsTest, KeysPurgeOpenTheAddMenuAndSwitchTheView)
{
    Recorder& module = AddRecorder();
    {
        RAZ::Object owner;
        view->AquireEditor(module, owner, Tessaline::kViewContextStructure, 0);
    }
    ASSERT_NE(view->SearchEditor(module), nullptr);
    EXPECT_TRUE(Key(System::KeyCode(System::kKeyF1 + 4)));
    EXPECT_EQ(view->SearchEditor(module), nullptr) << "F5 purged the cache";

    // The popup's menu holds the add entries the root view put in, so it opens with its shield.
    auto shield = [&] {
        for (auto* child = view->addPopup.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->GetID() == RAZ::kPopupKey) return true;
        return false;
    };
    const struct
    {
        System::KeyCode code;
        u8 modifiers;
    } adds[] = {{System::kKeyPlus, 0}, {System::kKeyEquals, 0}, {System::kKeyPlus, System::kModifierShift}};
    for (const auto& [code, modifiers] : adds)
    {
        EXPECT_TRUE(Key(code, modifiers)) << code;
        EXPECT_TRUE(shield()) << code;
        view->addPopup.behaviour->Close();
        for (auto* child = view->addPopup.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->GetID() == RAZ::kPopupKey)
            {
                static_cast<RAZ::Object*>(child)->Detach();
                break;
            }
        view->addPopup.OnRemoveObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu));
    }

    view->flags = 0x0031;
    EXPECT_TRUE(Key(System::kKeyTab, System::kModifierCommand));
    EXPECT_EQ(view->flags, 0x0020) << "rack view, edit mode off";
    EXPECT_FALSE(Key(System::kKeyTab)) << "Tab alone passes on";
    EXPECT_FALSE(Key(System::KeyCode(System::kKeyF1 + 5)));
}

// The file menu ends with a separator and the two group commands.
TEST_F(RootCommandsTest, TheFileMenuEndsWithTheGroupCommands)
{
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Tessaline::Editor::PopulateMenu message(Tessaline::Editor::kFileContext, *menu);
    ASSERT_TRUE(view->OnMessage(*view, message));
    std::vector<std::wstring> texts;
    for (auto* item = menu->GetContent().GetFirstChild(); item; item = item->GetNextSibling())
    {
        const auto& text = RAZ::GetText(*static_cast<RAZ::Object*>(item));
        texts.emplace_back(text.GetData(), text.GetSize());
    }
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), L"Reset") << "the shell's items first";
    EXPECT_EQ(std::vector<std::wstring>(texts.end() - 3, texts.end()),
              (std::vector<std::wstring>{L"", L"Import Group", L"Export Group"}));
}

// The project extension, then the importers in table order; group file mode gives the group
// extension; a project file is left to the shell.
TEST_F(RootCommandsTest, SupportedTypesAndProjectFiles)
{
    auto& table = Tessaline::AquireImporters(Network()).GetValue();
    Tessaline::Importer none = [](Zove::Network& network, const ArrayViewOfType<const wchar_t>&) -> Module& {
        return *new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(network);
    };
    table.Insert(Array<wchar_t>(WView(L"zzprobe")), none);
    Tessaline::Editor::FileTypes types;
    view->OnGetSupportedFileTypes(types);
    std::vector<std::wstring> expected{L"tsprj"};
    for (const auto& entry : table) expected.emplace_back(entry.key.GetData(), entry.key.GetSize());
    std::vector<std::wstring> got;
    for (const auto& type : types) got.emplace_back(type.GetData(), type.GetSize());
    EXPECT_EQ(got, expected);

    EXPECT_FALSE(view->OnOpen(WView(L"/tmp/song.tsprj")));
    EXPECT_EQ(Count(), 0u);

    // While the group commands run their dialogs the root gives the group extension and the
    // projects folder function is out of its store; both come back after.
    const size_t asked = Panels().requests.size();
    RootViewImpl::ExportToGroup(*view);
    RootViewImpl::ImportFromGroup(*view);
    ASSERT_EQ(Panels().requests.size(), asked + 2);
    for (size_t i = asked; i < asked + 2; ++i)
    {
        ASSERT_FALSE(Panels().requests[i].types.empty());
        EXPECT_EQ(Panels().requests[i].types.front(), "tsgrp") << i;
    }
    const auto after = Root().OnGetFileExtension();
    EXPECT_EQ(std::wstring(after.GetData(), after.GetSize()), L"tsprj");
}

// The group file is a copy of the project's modules: the project keeps its file, name and
// unsaved edits, and the group file opens again through "Import Group".
TEST_F(RootCommandsTest, ExportingAGroupLeavesTheProjectItsFile)
{
    auto& table = Tessaline::AquireImporters(Network()).GetValue();
    Tessaline::Importer make = [](Zove::Network& network, const ArrayViewOfType<const wchar_t>&) -> Module& {
        return *new (*Strova::Detail::kStandardAllocator) Recorder(network);
    };
    table.Insert(Array<wchar_t>(WView(L"zzrec")), make);
    ASSERT_TRUE(view->OnOpen(Readable("one.zzrec").GetView()));
    ASSERT_EQ(Count(), 1u);
    const Array<wchar_t> project = ShellTest::Wide(home.Native("song é.tsprj"));
    ASSERT_TRUE(Root().Save(project.GetView(), false));
    Root().EditCount() = 2;

    const std::string group = home.Native("band ü.tsgrp");
    Panels().answers.push_back({true, group});
    RootViewImpl::ExportToGroup(*view);
    ASSERT_TRUE(std::ifstream(group).good());
    EXPECT_EQ(std::wstring(Root().GetFileName().GetData(), Root().GetFileName().GetSize()),
              std::wstring(project.GetData(), project.GetSize()));
    EXPECT_EQ(Root().GetEditCount(), 2u) << "the project's edits are still unsaved";
    EXPECT_FALSE(Root().IsMonolith());

    AddRecorder();
    ASSERT_EQ(Count(), 2u);
    Panels().answers.push_back({true, group});
    RootViewImpl::ImportFromGroup(*view);
    EXPECT_EQ(Count(), 1u) << "the group's one module in place of the two";
}

// Without a focus a file becomes a module of the group; with one it goes to the focused
// module's cached editor first; a file nothing reads leaves the group as it was.
TEST_F(RootCommandsTest, FilesOpenIntoTheFocusedTrack)
{
    auto& table = Tessaline::AquireImporters(Network()).GetValue();
    Tessaline::Importer make = [](Zove::Network& network, const ArrayViewOfType<const wchar_t>&) -> Module& {
        return *new (*Strova::Detail::kStandardAllocator) Recorder(network);
    };
    table.Insert(Array<wchar_t>(WView(L"zzrec")), make);

    EXPECT_TRUE(view->OnOpen(WView(L"/tmp/nothing.unknownext"))) << "no focus: handled";
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(view->OnOpen(Readable("one.zzrec").GetView()));
    ASSERT_EQ(Count(), 1u);
    auto& first = static_cast<Module&>(static_cast<Zove::Module&>(*Root().GetFirst()));

    Focus().SetFocus(first);
    auto& editors = view->editorFactories->GetValue();
    editors.Insert(first.GetClass().classID.value, Tessaline::EditorFactory([](Module& module) -> Strova::Object& {
                       return *new (*Strova::Detail::kStandardAllocator) OpeningEditor(module);
                   }));
    RAZ::Object owner;
    auto& editor = static_cast<OpeningEditor&>(view->AquireEditor(first, owner, Tessaline::kViewContextStructure, 0));
    EXPECT_TRUE(view->OnOpen(WView(L"/tmp/preset.zzrec")));
    EXPECT_EQ(editor.opened, (std::vector<std::wstring>{L"/tmp/preset.zzrec"})) << "through the cached editor";
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(Focus().GetFocus(), &first);
}

// A dragged module drops into the focused group; without one the view does not take it; a
// focus request of an editor in the group focuses its module.
TEST_F(RootCommandsTest, DropsAndFocusRequests)
{
    EXPECT_FALSE(Send(*view, RAZ::Keys::kDragOver, nullptr));
    auto& dragged = Hold(new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network()));
    RAZ::Object source;
    ViewsTest::StartModuleDrag(source, dragged);
    EXPECT_TRUE(Send(*view, RAZ::Keys::kDragOver, nullptr));
    EXPECT_TRUE(Send(source, RootViewImpl::kDropQuery, nullptr));
    EXPECT_FALSE(Send(*view, RootViewImpl::kDropQuery, nullptr)) << "not from the view itself";
    EXPECT_TRUE(Send(*view, RAZ::Keys::kDragDrop, nullptr));
    EXPECT_EQ(dragged.GetParent(), static_cast<Zove::Core::Module*>(&Root()));
    RAZ::Core::desktop->dragEndSignal.Notify(source);

    Recorder& other = AddRecorder();
    Focus().SetFocus(dragged);
    Reference<Tessaline::Editor> editor(new (*Strova::Detail::kStandardAllocator) OpeningEditor(other));
    EXPECT_TRUE(Send(*editor, Strova::Key("RequestFocus"), nullptr));
    EXPECT_EQ(Focus().GetFocus(), &other);
}

// "ExportMidi" puts one event player before the module's event input, in one step, and
// finds it the next time; a cycle of event connections ends the search.
TEST_F(RootCommandsTest, ExportMidiMakesOneEventPlayer)
{
    Recorder& module = AddRecorder();
    module.sequence.Insert(0u, Array<u32>()).Push(0x00903C64u);
    EXPECT_TRUE(Send(*view, Strova::Key("ExportMidi"), &module));
    EXPECT_EQ(LastStep(), L"Export to EventPlayer");
    Zove::Core::Pin* input = module.GetInputs().GetFirst();
    ASSERT_NE(input->GetSource(), nullptr);
    Zove::Core::Module& player = input->GetSource()->GetModule();
    EXPECT_NE(dynamic_cast<Tessaline::Engine::EventPlayer*>(&player), nullptr);
    const u32 modules = Count();
    EXPECT_TRUE(Send(*view, Strova::Key("ExportMidi"), &module));
    EXPECT_EQ(Count(), modules) << "the player feeding it is found";
    EXPECT_EQ(RootViewImpl::AquireEventPlayer(Focus(), module), &player);

    // a -> b -> a: no player upstream, and the search ends.
    Recorder& a = AddRecorder();
    Recorder& b = AddRecorder();
    Root().AddDestination(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst());
    Root().AddDestination(*b.GetOutputs().GetFirst(), *a.GetInputs().GetFirst());
    EXPECT_EQ(RootViewImpl::AquireEventPlayer(Focus(), a), nullptr);
    // Two modules down a chain from the player.
    Recorder& c = AddRecorder();
    Root().AddDestination(*module.GetOutputs().GetFirst(), *c.GetInputs().GetFirst());
    EXPECT_EQ(RootViewImpl::AquireEventPlayer(Focus(), c), &player);
}

// "Assign Macro" is offered for a parameter of a module directly in the group the crumb shows;
// its press shows the macro panel and assigns the parameter there. A module one group down
// gets no such item.
TEST_F(RootCommandsTest, AssignMacroForModulesOfTheShownGroup)
{
    auto paramsOf = [&](Tessaline::Engine::Group& group) -> Zove::Param::Component& {
        auto& probe = Hold(new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network()));
        group.AddModule(probe);
        auto* set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(probe.GetOwnAccess(), "Params");
        auto* storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(1);
        storage->AddParam(probe.GetOwnAccess(), 1, Strova::Key("Amount"),
                          new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(
                              Zove::Param::WText(L"Amount"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
        set->Populate(probe.GetOwnAccess(), *storage);
        return *set;
    };
    auto menuOf = [&](Zove::Param::Component& set) {
        Reference<Tessaline::Control> control(new (*Strova::Detail::kStandardAllocator) Tessaline::Control());
        control->Connect(set, 0);
        Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
        Tessaline::ControlPopulateMenu message(*control, *menu);
        EXPECT_TRUE(view->OnMessage(*control, message));
        return menu;
    };

    Zove::Param::Component& direct = paramsOf(Root());
    auto& inner = Hold(new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::Group(
        Network(), 0, 0, 0, 0, Tessaline::Engine::kVeskClass));
    Root().AddModule(inner);
    Zove::Param::Component& nested = paramsOf(inner);
    view->OnUpdate();

    EXPECT_EQ(menuOf(nested)->Find("Assign Macro"), nullptr) << "not a direct child of the shown group";
    Reference<EditorTest::RecordingMenu> menu = menuOf(direct);
    const EditorTest::RecordingMenu::Entry* assign = menu->Find("Assign Macro");
    ASSERT_NE(assign, nullptr);
    RAZ::MouseDownMsg press(false, false);
    assign->object->Emit(press);
    EXPECT_TRUE(view->flags & RootViewImpl::kMacros);
    ASSERT_FALSE(view->macroView.IsNull()) << "the macro panel is shown";
    auto* macros = static_cast<Tessaline::Engine::Macros*>(
        Root().QueryComponent(Tessaline::Engine::Group::kMacros, Strova::Key("")));
    ASSERT_NE(macros, nullptr);
    u32 destinations = 0;
    for (u32 i = 0; i < 8; ++i) destinations += macros->GetPage(0).GetControl(i).GetNumDestination();
    EXPECT_EQ(destinations, 1u);
}

// "OpenModule" without a focus adds the module; "SelectOutput" makes the branch fed by that
// output the followed one.
TEST_F(RootCommandsTest, ModuleViewMessages)
{
    auto& opened = Hold(new (*Strova::Detail::kStandardAllocator) Recorder(Network()));
    EXPECT_TRUE(Send(*view, Strova::Key("OpenModule"), &opened));
    EXPECT_EQ(opened.GetParent(), static_cast<Zove::Core::Module*>(&Root()));

    // A splitter with two outputs, each feeding one module.
    auto& split = Hold(new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network()));
    split.AddInput(false);
    split.AddOutput(false);
    split.AddOutput(false);
    Root().AddModule(split);
    Recorder& left = AddRecorder();
    Recorder& right = AddRecorder();
    Root().AddDestination(*split.GetOutputs().GetFirst(), *left.GetInputs().GetFirst());
    Root().AddDestination(*split.GetOutputs().GetFirst()->GetNext(), *right.GetInputs().GetFirst());
    for (u32 index : {1u, 0u})
    {
        Reference<RAZ::Event> message(new (*Strova::Detail::kStandardAllocator) RAZ::Event(Strova::Key("SelectOutput")));
        message->OnStoreObject(Address(Data::Detail::TypeIndexOf<Zove::Module>(), Strova::Key("module")),
                               Reference<Strova::Object>(static_cast<Zove::Module*>(&split)));
        Data::Detail::Setter<const u32>::Store(*message, Strova::Key("index"), index);
        EXPECT_TRUE(view->OnMessage(*view, *message));
        Focus().Refresh();
        Tessaline::iTrack* track = Focus().GetTrack(split);
        ASSERT_NE(track, nullptr);
        ASSERT_NE(track->GetFocusedChild(), nullptr);
        EXPECT_EQ(track->GetFocusedChild()->GetModule(), index ? static_cast<Module*>(&right) : &left) << index;
    }
}

// The header's and navigation bar's buttons: each press toggles its bit of the flag word (the
// axis button the current axis bit); the full-screen button toggles the window's mode, which
// its selection follows in the next pass.
TEST_F(RootCommandsTest, ButtonsToggleTheirBits)
{
    const struct
    {
        RAZ::Object& button;
        u16 bit;
    } buttons[] = {
        {view->macrosButton, RootViewImpl::kMacros},       {view->snapshotsButton, RootViewImpl::kSnapshots},
        {view->automationButton, RootViewImpl::kAutomation}, {view->structureButton, RootViewImpl::kStructure},
        {view->axisButton, RootViewImpl::kRackAxis}, // in rack mode by now
    };
    for (const auto& b : buttons)
    {
        const u16 before = view->flags;
        RAZ::MouseDownMsg press(false, false);
        b.button.Emit(press);
        EXPECT_EQ(view->flags ^ before, b.bit) << b.bit;
        view->OnUpdate();
    }

    for (u8 mode : {u8(2), u8(System::kWindowNormal)})
    {
        RAZ::MouseDownMsg press(false, false);
        EXPECT_TRUE(view->OnMessage(view->fullScreenButton, press));
        EXPECT_EQ(window->GetDisplayMode(), mode);
        view->OnUpdate();
        EXPECT_EQ(view->fullScreenButton.CheckState(RAZ::Object::kSelected), mode == 2);
    }
}

// A file with a focused module: one of the focused module's category replaces it, one of
// another category goes in after it, through the importer table.
TEST_F(RootCommandsTest, AnOpenedModuleReplacesOrInsertsByCategory)
{
    auto made = [&](Tessaline::ModuleCategory category, bool eventIn) -> Module& {
        auto* module = new (*Strova::Detail::kStandardAllocator) ReadingReporter(Network(), category);
        module->AddInput(!eventIn);
        module->AddOutput(true);
        return *module;
    };
    auto& table = Tessaline::AquireImporters(Network()).GetValue();
    table.Insert(Array<wchar_t>(WView(L"zzinst")), Tessaline::Importer([&](Zove::Network&, const ArrayViewOfType<const wchar_t>&) -> Module& {
                     return made(Tessaline::kInstrument, true);
                 }));
    table.Insert(Array<wchar_t>(WView(L"zzfx")), Tessaline::Importer([&](Zove::Network&, const ArrayViewOfType<const wchar_t>&) -> Module& {
                     return made(Tessaline::kAudioProcessor, false);
                 }));
    Module& instrument = Hold(&made(Tessaline::kInstrument, true));
    Tessaline::Add(Focus(), instrument, true);
    Focus().SetFocus(instrument);
    ASSERT_EQ(Count(), 1u);

    EXPECT_TRUE(view->OnOpen(Readable("effect.zzfx").GetView()));
    ASSERT_EQ(Count(), 2u) << "inserted";
    Zove::Core::Pin* out = instrument.GetOutputs().GetFirst();
    ASSERT_EQ(out->GetDestinations().GetSize(), 1u);
    auto* effect = dynamic_cast<ModelTest::Reporting*>(&out->GetDestinations()[0]->GetModule());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->reported, Tessaline::kAudioProcessor);

    Focus().SetFocus(instrument);
    EXPECT_TRUE(view->OnOpen(Readable("other.zzinst").GetView()));
    EXPECT_EQ(Count(), 2u) << "replaced";
    EXPECT_EQ(instrument.GetParent(), nullptr);
}

// A module opened from the module pane over a focused one: the categories the modules answer
// decide, not their pins. An effect with a MIDI input has event in and stereo out, as an
// instrument has, and still goes in after the instrument.
TEST_F(RootCommandsTest, AnOpenedModuleComparesTheCategoriesTheModulesAnswer)
{
    // Pins as letters: e an event pin, s a stereo one.
    auto made = [&](Tessaline::ModuleCategory category, const char* in, const char* out) -> Module& {
        auto& module = Hold(new (*Strova::Detail::kStandardAllocator) ModelTest::Reporting(Network(), category));
        for (const char* c = in; *c; ++c) module.AddInput(*c == 's');
        for (const char* c = out; *c; ++c) module.AddOutput(*c == 's');
        return module;
    };
    const Tessaline::ModuleCategory inst = Tessaline::kInstrument, fx = Tessaline::kAudioProcessor;
    const struct
    {
        Tessaline::ModuleCategory oldCategory;
        const char *oldIn, *oldOut;
        Tessaline::ModuleCategory newCategory;
        const char *newIn, *newOut;
        bool replaced, after;
    } cases[] = {
        {inst, "e", "s", inst, "e", "s", true, false},
        {inst, "e", "s", fx, "s", "s", false, true},
        {inst, "e", "s", fx, "es", "s", false, true}, // an effect with a MIDI input
        {fx, "es", "s", inst, "es", "s", false, true}, // an instrument with an audio input over it
        {fx, "es", "s", fx, "es", "s", true, false},
    };
    for (const auto& c : cases)
    {
        const std::string row = std::string(c.oldIn) + "/" + c.oldOut + " " + std::to_string(c.oldCategory) +
                                " <- " + c.newIn + "/" + c.newOut + " " + std::to_string(c.newCategory);
        while (Module* child = static_cast<Module*>(Root().GetFirst())) Root().RemoveModule(*child);
        Module& old = made(c.oldCategory, c.oldIn, c.oldOut);
        Tessaline::Add(Focus(), old, true);
        Focus().SetFocus(old);
        Module& opened = made(c.newCategory, c.newIn, c.newOut);
        EXPECT_TRUE(Send(*view, Strova::Key("OpenModule"), &opened)) << row;
        EXPECT_EQ(old.GetParent() == nullptr, c.replaced) << row;
        EXPECT_EQ(opened.GetParent(), static_cast<Zove::Core::Module*>(&Root())) << row;
        Zove::Core::Pin* out = old.GetOutputs().GetFirst();
        const bool fedByOld = !c.replaced && out->GetDestinations().GetSize() == 1 &&
                              &out->GetDestinations()[0]->GetModule() == static_cast<Zove::Core::Module*>(&opened);
        EXPECT_EQ(fedByOld, c.after) << row;
    }
}

// With the "Automation" feature the automation button floats in the view, the bounce button
// stays hidden while the patch has nothing to bounce, and a control's menu gets the scripts'
// separator after "Assign Macro" (the content folder has no parameter scripts here).
TEST_F(RootCommandsTest, TheAutomationFeature)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("Automation").value, true}};
    window->SetContent(*KitTest::Make<RAZ::Object>());
    view = Reference<RootViewImpl, false>(
        static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    window->SetContent(*view);
    ASSERT_TRUE(view->automationEnabled);
    view->OnUpdate();
    EXPECT_TRUE(view->automationButton.IsLinked() && &view->automationButton.GetParent() == view.Get());
    EXPECT_TRUE(RAZ::HasExited(view->bounceButton)) << "nothing to bounce";

    auto& probe = Hold(new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(Network()));
    Root().AddModule(probe);
    auto* set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(probe.GetOwnAccess(), "Params");
    auto* storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(1);
    storage->AddParam(probe.GetOwnAccess(), 1, Strova::Key("Amount"),
                      new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(
                          Zove::Param::WText(L"Amount"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
    set->Populate(probe.GetOwnAccess(), *storage);
    Reference<Tessaline::Control> control(new (*Strova::Detail::kStandardAllocator) Tessaline::Control());
    control->Connect(*set, 0);
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
    Tessaline::ControlPopulateMenu message(*control, *menu);
    EXPECT_TRUE(view->OnMessage(*control, message));
    EXPECT_EQ(menu->Lines(), (std::vector<std::string>{"Assign Macro", "-"}));
    Tessaline::DropFeatures();
}
} // namespace
