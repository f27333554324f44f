// The assignment editor over a small patch of its own: a root with one parameter set, a child
// module (UID 5) with another, the network's external input fed MIDI messages as u32 values,
// and a manager with four host parameters. MIDI templates are checked with python's struct.
#include "app/ui/shell/assignment_editor_impl.h"

#include "app/constants.h"
#include "app/ui/hints.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "engine/missing_module.h"
#include "engine/tests/support.h"
#include "quib/kit/notifications.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "zove/ext_in.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ShellTest
{
namespace
{
using Tessaline::AssignmentEditor;
using Tessaline::AssignmentEditorImpl;
using Tessaline::Engine::AssignmentManager;
using Tessaline::Engine::ParamAddress;
using Source = AssignmentManager::Source;
using Node = RAZ::Tree::Node;
using WText = Array<wchar_t>;

// Parameter names of a set; a name starting with "-" is a parameter that is not enabled.
Zove::Param::Component* MakeSet(EngineTest::Probe& module, std::initializer_list<const char*> names)
{
    // The position of a name in the list becomes the parameter's index, which the tests pass
    // around as a bare number: in the root's set 0 is Cutoff, 1 Resonance, 2 Drive, 3 Mix and 4
    // Pan. Reordering the names changes what those tests mean. Callers keep the raw component
    // pointer and do not release it.
    auto* component = new (Strova::Detail::Heap()) Zove::Param::Component(module.GetOwnAccess(), Key("ParameterSet"));
    auto* storage = new (Strova::Detail::Heap()) Zove::Param::Allocation(static_cast<u32>(names.size()));
    for (const char* name : names)
    {
        // The dash is a marker and not part of the name: "-Drive" becomes the disabled parameter
        // "Drive". It is cut before the key is made, so look-ups by Key("Drive") work for disabled
        // parameters too.
        const bool enabled = name[0] != '-';
        const char* shown = enabled ? name : name + 1;
        Reference<Zove::Param::Properties, false> props(new (Strova::Detail::Heap()) Zove::Param::Properties(
            Zove::Param::WText(ToWString(MakeView(shown))), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsReal, enabled ? 1 : 0));
        storage->AddParam(module.GetOwnAccess(), 1, Key(std::string_view(shown)), props);
    }
    component->Populate(module.GetOwnAccess(), *storage);
    return component;
}

// What one parameter row shows. The defaulted comparison lets whole lists be checked with one
// EXPECT_EQ, and gtest finds PrintTo by argument look-up to print readable rows when a check
// fails.
struct Row
{
    std::string name, assignment;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name << "|" << row.assignment; }
};

// Holds one patch, manager and editor for each test. Tests change the manager or send input, run a
// tick with Step, then compare the tables, rows and selection as plain strings.
class Assignments : public InstanceFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because Make parents the editor to its owner object.
        // Modules, sets and the external input are in place before the manager and the editor are
        // built over them.
        InstanceFixture::SetUp();
        root = &patch.Add();
        set = MakeSet(*root, {"Cutoff", "Resonance", "-Drive", "Mix", "Pan"});
        child = &patch.Add(root);
        // The template tests rely on this number: it is the path element stored for a parameter of
        // the child, so Level is saved with path [5] and the root's own parameters with an empty
        // path.
        child->SetUID(5);
        childSet = MakeSet(*child, {"Level"});
        input = new (Strova::Detail::Heap()) Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>(*patch.network);
        input->Attach(patch.network->GetRoot().GetOwnAccess());
        // Four host parameters make 0 to 3 the valid numbers, which the tests for typed and
        // automatic numbers depend on.
        manager = new (Strova::Detail::Heap()) AssignmentManager(patchHost, state, *root, 4);
        editor = Make(*manager);
    }
    void TearDown() override
    {
        // Released from the user to the used: the editor refers to the manager, and the manager
        // was built over the patch. Both may already be null when a test has dropped them itself,
        // which is harmless here.
        editor = nullptr;
        manager = nullptr;
        input = nullptr;
        // The application object is shared by the whole process, so a Shift set by one test would
        // otherwise turn a later test's plain clear into a clear of the whole view.
        System::OSX::App::Acquire().m_modifiers = 0;
        InstanceFixture::TearDown();
    }

    Reference<AssignmentEditorImpl> Make(AssignmentManager& owner)
    {
        Reference<AssignmentEditor> made = AssignmentEditor::Create(owner, Tessaline::HintFile::Retrieve(MakeView(L"tessaline-hints.txt")));
        Reference<AssignmentEditorImpl> impl(static_cast<AssignmentEditorImpl*>(made.Get()));
        // The parameter named owner hides the fixture's member of the same name, hence the
        // explicit this.
        impl->SetParent(*this->owner);
        // The pane is not in a window here: what attaching it to one does.
        if (!impl->midiListener.IsConnected()) impl->OnAttachWindow();
        // One tick before returning, so callers find the rows already built.
        Step(*impl);
        return impl;
    }
    // One UI tick: the manager publishes, the editor notices and rebuilds.
    void Step(AssignmentEditorImpl& pane)
    {
        pane.GetManager().OnClock();
        pane.OnClock(0.025f);
        RAZ::Detail::UpdateNow(pane);
    }
    void Step() { Step(*editor); }
    void Midi(u32 message)
    {
        // The lowest byte is the status, the next the controller number, then the value:
        // 0x000107B0 is status B0, controller 7, value 1. Each message gets a tick of its own, so
        // a run of messages is handled one by one and not as a batch.
        input->midiSignal.Notify(message);
        Step();
    }
    Reference<ParamAddress, false> Address(u32 index, Zove::Param::Component* of = nullptr)
    {
        // Addresses are made relative to the root even for the child's set, which is what gives a
        // child's parameter its module path. Without a set argument the index counts in the root's
        // set.
        return ParamAddress::Create(*root, of ? *of : *set, index);
    }
    void Select(u32 index)
    {
        editor->Select(*Address(index));
        Step();
    }
    void Assign(Source source, u32 index, Zove::Param::Component* of = nullptr)
    {
        manager->Assign(source, *Address(index, of));
        Step();
    }
    // The parameter rows in order: name and assignment text.
    std::vector<Row> Rows() { return Rows(*editor); }
    static std::vector<Row> Rows(AssignmentEditorImpl& pane)
    {
        std::vector<Row> rows;
        // Walks the top-level rows and skips whatever is not a parameter row, so headings and the
        // "No Parameters" placeholder never appear in the result.
        for (Node* row = pane.tree.GetRoot().GetFirst(); row; row = row->GetNext())
            if (AssignmentEditorImpl::GetNodeType(*row) == Tessaline::kAssignmentParameterNode)
                rows.push_back({TextOf(*row->header), Narrow(RAZ::GetText(*row->header, Key("assignment")))});
        return rows;
    }
    std::string Selected()
    {
        // Reports the last row of a multiple selection, and an empty string when nothing is
        // selected, which no parameter name used here can be confused with.
        const auto& selection = editor->tree.GetSelection();
        return selection.Empty() ? std::string() : TextOf(*selection.GetLast()->header);
    }
    // The MIDI (or host) table as (channel, number) -> parameter index in the root's set.
    std::vector<std::string> Table(AssignmentManager::Type type = AssignmentManager::kMidi)
    {
        // Each entry reads channel/number>name, so controller 7 on channel 3 for Resonance is
        // "3/7>Resonance". Entries keep the table's own order, and host entries print channel 0.
        std::vector<std::string> out;
        for (const auto& item : manager->GetAssignments(type))
        {
            const Source source(item.key);
            out.push_back(std::to_string(source.GetChannel()) + "/" + std::to_string(source.GetNumber()) + ">" +
                          Narrow(item.value.parameter.GetProperties().GetName()));
        }
        return out;
    }
    void ClearTables()
    {
        for (auto type : {AssignmentManager::kMidi, AssignmentManager::kHost})
        {
            // The keys are copied out first because Unassign changes the very table the loop would
            // be walking.
            std::vector<u32> keys;
            for (const auto& item : manager->GetAssignments(type))
                keys.push_back(item.key);
            for (u32 key : keys)
                manager->Unassign(Source(key));
        }
        Step();
    }
    void Press(RAZ::Object& button)
    {
        // The first flag marks a right press, so false, false is an ordinary click.
        RAZ::MouseDownMsg::Emit(button, false, false);
        Step();
    }

    EngineTest::Patch patch;
    Testing::RecordingAudioHost patchHost;
    File::PropertySet state;
    EngineTest::Probe* root = nullptr;
    EngineTest::Probe* child = nullptr;
    Zove::Param::Component* set = nullptr;
    Zove::Param::Component* childSet = nullptr;
    Reference<Zove::ExtIn, false> input;
    Reference<AssignmentManager, false> manager;
    Reference<AssignmentEditorImpl> editor;
};

TEST_F(Assignments, RowsListEveryParameterWithItsSource)
{
    // Needs more than the fixture's four host parameters, since number 12 has to be valid. A
    // Source made from channel and number is a MIDI controller; one made from a single u8 is a
    // host parameter.
    Reference<AssignmentManager, false> wide(new (Strova::Detail::Heap()) AssignmentManager(patchHost, state, *root, 16));
    Reference<AssignmentEditorImpl> pane = Make(*wide);
    wide->Assign(Source(3, 7), *Address(0));
    wide->Assign(Source(u8(12)), *Address(1));
    Step(*pane);
    EXPECT_EQ(Rows(*pane), (std::vector<Row>{{"Cutoff", "CC7"}, {"Resonance", ""}, {"Drive", ""}, {"Mix", ""}, {"Pan", ""}}))
        << "the root's own sets; the channel is not shown";
    pane->SetView(AssignmentManager::kHost);
    Step(*pane);
    EXPECT_EQ(Rows(*pane)[0].assignment, "");
    EXPECT_EQ(Rows(*pane)[1].assignment, "P12");
    // The third row. Drive is listed in its place although it is disabled, and differs from the
    // others in its state alone.
    const Node* drive = pane->tree.GetRoot().GetFirst()->GetNext()->GetNext();
    EXPECT_TRUE(drive->header->CheckState(Key("disabled"))) << "a parameter that is not enabled";
    EXPECT_FALSE(pane->tree.GetRoot().GetFirst()->header->CheckState(Key("disabled")));
}

// A module that answers headings for its parameters: "Filter" before Resonance.
class Headed : public EngineTest::Probe
{
public:
    using Probe::Probe;
    using Headings = Sequence<u32, ArrayViewOfType<const wchar_t>>;
    void OnGetProperty2(Strova::Address address, void* value) override
    {
        // Answers just the request for headings, and only when there is somewhere to write; all
        // else goes to the base class. A heading is filed under the key of the parameter it
        // precedes, not under an index.
        if (value && address == Strova::Address(Data::Detail::TypeIndexOf<Headings>(), Key()))
            static_cast<Headings*>(value)->Insert(Key("Resonance").value, MakeView(L"Filter"));
        else
            Probe::OnGetProperty2(address, value);
    }
};

TEST_F(Assignments, HeadingsComeBeforeTheirParameters)
{
    auto* headed = new (Strova::Detail::Heap()) Headed(*patch.network);
    headed->Attach(patch.network->GetRoot().GetOwnAccess());
    MakeSet(*headed, {"Cutoff", "Resonance"});
    Reference<AssignmentManager, false> other(new (Strova::Detail::Heap()) AssignmentManager(patchHost, state, *headed, 0));
    Reference<AssignmentEditorImpl> pane = Make(*other);
    std::vector<std::string> rows;
    // A heading has node type 0, which is how it is told from a parameter row with the same text.
    for (Node* row = pane->tree.GetRoot().GetFirst(); row; row = row->GetNext())
        rows.push_back(TextOf(*row->header) + (AssignmentEditorImpl::GetNodeType(*row) ? "" : " (heading)"));
    EXPECT_EQ(rows, (std::vector<std::string>{"Cutoff", "Filter (heading)", "Resonance"}));
}

TEST_F(Assignments, OnlyControlChangesAreLearnedAndSingleLearnStopsAfterOne)
{
    // A row has to be selected first, since learning gives the controller to the selected
    // parameter. The low bytes 90 and A0 are note and pressure messages, so neither may end the
    // learning or fill the table; B0 does both and moves the selection to the next row.
    Select(0);
    editor->StartMidiLearn(false);
    Midi(0x00407F90); // note on, not a control change
    Midi(0x000107A0); // poly pressure
    EXPECT_TRUE(Table().empty());
    Midi(0x000107B0);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/7>Cutoff"})) << "0x000107B0 is CC7 on channel 0";
    EXPECT_FALSE(editor->learning);
    EXPECT_EQ(Selected(), "Resonance");
    Midi(0x000108B3);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/7>Cutoff"})) << "learning stopped";
}

TEST_F(Assignments, ContinuousLearnWalksThroughTheSetAndLearnsEachTurnOnce)
{
    Select(0);
    editor->StartMidiLearn(true);
    // The shift binds before the or, so controller 2 gives 0x7F02B0, value 127 on channel 0.
    // Controller 1 arrives three times, as a turned knob sends it: were each message learned, it
    // would run on through Resonance and Drive. Drive is learned although it is disabled.
    for (u32 cc : {1u, 1u, 1u, 2u, 3u})
        Midi(0x7F00B0u | cc << 8);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/1>Cutoff", "0/2>Resonance", "0/3>Drive"}));
    EXPECT_EQ(Selected(), "Mix");
    // The low digit of the status is the channel, so B5 is channel 5. Controller 4 goes to Mix and
    // moves on to Pan; controller 5 goes to Pan, where there is no next row, and controller 6 then
    // takes its place.
    Midi(0x0004B5);
    Midi(0x0005B5);
    EXPECT_EQ(Selected(), "Pan") << "the last parameter of the set keeps the selection";
    Midi(0x0006B5);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/1>Cutoff", "0/2>Resonance", "0/3>Drive", "5/4>Mix", "5/6>Pan"}))
        << "the next controller replaces the last parameter's";
    EXPECT_TRUE(editor->learning);
    // Continuous learning does not end by itself at the last parameter; a press on the same button
    // ends it.
    Press(editor->learnButton);
    EXPECT_FALSE(editor->learning);
}

TEST_F(Assignments, AnAssignedControllerSelectsItsParameterWhileNotLearning)
{
    // The parameter given the controller is not the selected one, so a change of selection can
    // come only from the message.
    Assign(Source(0, 7), 3);
    Select(0);
    Midi(0x0000B0 | 9 << 8);
    EXPECT_EQ(Selected(), "Cutoff") << "an unassigned controller changes nothing";
    Midi(0x0000B0 | 7 << 8);
    EXPECT_EQ(Selected(), "Mix");
    // The second message is identical to the first, so without the selection in between it would
    // count as the same controller still turning. Picking a row by hand must let that controller
    // select again.
    Select(0);
    Midi(0x0000B0 | 7 << 8);
    EXPECT_EQ(Selected(), "Mix") << "selecting a row makes the controller new again";
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/7>Mix"}));
}

TEST_F(Assignments, GrabbingAControlSelectsItsParameter)
{
    // A bare change may come from something other than the user's hand and must leave the
    // selection alone; the begin of a gesture selects. The number sent is the parameter's index in
    // the set, here 2 for Drive.
    set->signal.Notify(Zove::Param::kChange, 2u);
    Step();
    EXPECT_EQ(Selected(), "");
    set->signal.Notify(Zove::Param::kBegin, 2u);
    Step();
    EXPECT_EQ(Selected(), "Drive");
}

TEST_F(Assignments, TypedNumbersAssignWithinTheView)
{
    struct Case
    {
        AssignmentManager::Type view;
        const wchar_t* typed;
        std::vector<std::string> midi, host;
    };
    // Zero is refused as a controller but accepted as a host parameter, and 4 is refused because
    // the manager has host numbers 0 to 3. Every refused case expects both tables empty, so a
    // number must not slip into the other view's table either.
    const std::vector<Case> cases = {
        {AssignmentManager::kMidi, L"0", {}, {}},
        {AssignmentManager::kMidi, L"128", {}, {}},
        {AssignmentManager::kMidi, L"-3", {}, {}},
        {AssignmentManager::kMidi, L"12", {"0/12>Resonance"}, {}},
        {AssignmentManager::kHost, L"0", {}, {"0/0>Resonance"}},
        {AssignmentManager::kHost, L"4", {}, {}},
    };
    for (const Case& c : cases)
    {
        // All cases aim at Resonance, so an assignment left by an earlier case would make a
        // refused number look accepted.
        ClearTables();
        editor->SetView(c.view);
        Step();
        editor->OnEditDone(WText(MakeView(c.typed)), *Address(1));
        Step();
        EXPECT_EQ(Table(), c.midi) << c.view << " " << Narrow(WText(MakeView(c.typed)));
        EXPECT_EQ(Table(AssignmentManager::kHost), c.host) << c.view << " " << Narrow(WText(MakeView(c.typed)));
    }
}

TEST_F(Assignments, TheNumberEditorLeftAsItWasKeepsALearnedChannel)
{
    // Learned on channel 3; the editor shows only the number, so closing it unchanged (a
    // click on the selected row and away) must not move the controller to channel 0.
    Select(1);
    // A single learn moves the selection on to the next row afterwards, which is why the edits
    // below name Resonance by address instead of relying on the selection.
    editor->StartMidiLearn(false);
    Midi(0x0000B3 | 7 << 8);
    ASSERT_EQ(Table(), (std::vector<std::string>{"3/7>Resonance"}));
    editor->OnEditDone(WText(MakeView(L"7")), *Address(1));
    Step();
    EXPECT_EQ(Table(), (std::vector<std::string>{"3/7>Resonance"}));
    editor->OnEditDone(WText(MakeView(L"9")), *Address(1));
    Step();
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/9>Resonance"})) << "a new number is typed for channel 0";
}

TEST_F(Assignments, ReturnOnARowOpensTheNumberEditorPrefilled)
{
    Assign(Source(0, 7), 0);
    Select(0);
    Node& row = *editor->tree.GetSelection().GetLast();
    // The field is added as a child of the row's header, so the count before and after shows that
    // exactly one was created. Its text is the bare number, without the "CC" shown in the row, and
    // Return must not expand the row as well.
    const u32 before = row.header->GetNumChildren();
    RAZ::KeyDownMsg key(System::kKeyReturn, false, Flags<u8>());
    editor->tree.OnMessage(editor->tree, key);
    ASSERT_EQ(row.header->GetNumChildren(), before + 1) << "the in-place editor";
    auto* field = static_cast<RAZ::Object*>(row.header->GetLastChild());
    ASSERT_TRUE(field->Is<RAZ::TextEdit>());
    EXPECT_EQ(TextOf(static_cast<RAZ::TextEdit*>(field)->GetContent()), "7");
    EXPECT_FALSE(row.IsOpen());
}

TEST_F(Assignments, ANumberEditorLeftOpenGoesWithTheEditor)
{
    // The pane let go with its field open (its instance closed), the manager with it: the
    // focus moving on afterwards must reach neither.
    Select(0);
    RAZ::KeyDownMsg key(System::kKeyReturn, false, Flags<u8>());
    editor->tree.OnMessage(editor->tree, key);
    bool inField = false;
    // The focus may sit on a part inside the field, so the test climbs the parents until it meets
    // the field. The chain ends at a null object and not at a null pointer, hence IsNull.
    for (RAZ::Object* at = &RAZ::Core::desktop->GetFocus(); !RAZ::Detail::IsNull(*at) && !inField; at = &at->GetParent())
        inField = at->Is<RAZ::TextEdit>();
    ASSERT_TRUE(inField) << "the field has the focus";
    // Taken while the editor is alive and without keeping it alive. Detach then drops the parent's
    // hold and the next line the fixture's, so anything the weak reference still finds was kept by
    // the open field.
    Strova::Detail::WeakReference<RAZ::Object> pane(*editor);
    editor->Detach();
    editor = nullptr;
    manager = nullptr;
    EXPECT_EQ(pane.Get(), Strova::Detail::NullInstance<RAZ::Object>::instance) << "the open field kept the editor";
    Reference<RAZ::Object, false> elsewhere = KitTest::Make<RAZ::Object>();
    // The focus leaves the old field at this point, after editor and manager are gone; a handler
    // that still used either of them would run here.
    RAZ::Core::desktop->SetFocus(*elsewhere);
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), elsewhere.Get());
}

TEST_F(Assignments, ClearMovesOnAndShiftClearEmptiesTheView)
{
    // Resonance gets a host number but no controller. Clearing Cutoff in the MIDI view must
    // therefore skip it and stop at Drive, and the Shift clear must leave its host number alone.
    Assign(Source(0, 1), 0);
    Assign(Source(0, 3), 2);
    Assign(Source(0, 4), 3);
    Assign(Source(u8(0)), 1);
    Select(0);
    Press(editor->clearButton);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/3>Drive", "0/4>Mix"}));
    EXPECT_EQ(Selected(), "Drive") << "the next assigned parameter of the set";
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    Press(editor->clearButton);
    EXPECT_TRUE(Table().empty());
    EXPECT_EQ(Table(AssignmentManager::kHost), (std::vector<std::string>{"0/0>Resonance"})) << "another view's table";
}

TEST_F(Assignments, BackspaceRemovesTheSelectedRowsAssignments)
{
    Assign(Source(0, 1), 0);
    Assign(Source(0, 2), 1);
    Assign(Source(0, 3), 3);
    Assign(Source(0, 4), 4);
    Assign(Source(u8(1)), 1);
    Select(0);
    Node* first = editor->tree.GetRoot().GetFirst();
    // Selecting with true adds to the selection, so rows 0, 1 and 3 are selected together: Cutoff,
    // Resonance and Mix. Pan keeps its controller because it is not selected, and Resonance keeps
    // its host number because the MIDI view is shown.
    first->GetNext()->Select(true);
    first->GetNext()->GetNext()->GetNext()->Select(true);
    ASSERT_EQ(editor->tree.GetSelection().GetSize(), 3u);
    RAZ::KeyDownMsg key(System::kKeyBackspace, false, Flags<u8>());
    editor->tree.OnMessage(editor->tree, key);
    Step();
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/4>Pan"}));
    EXPECT_EQ(Table(AssignmentManager::kHost), (std::vector<std::string>{"0/1>Resonance"}));
}

TEST_F(Assignments, AutomationNumbersTakeTheNextThenTheLowestFree)
{
    struct Case
    {
        std::vector<std::pair<u8, u32>> taken; // number, parameter
        u32 chosen;
    };
    // Free numbers run from 0 to 3. With none taken the choice is 0; with 0 and 1 taken it is 2;
    // with 3 and 0 taken there is no number after 3, so the lowest free one, 1, is used. With all
    // four taken the result is 3, which Cutoff takes over from Pan.
    for (const Case& c : std::vector<Case>{{{}, 0}, {{{0, 1}, {1, 2}}, 2}, {{{3, 1}, {0, 2}}, 1}, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 3}})
    {
        ClearTables();
        for (const auto& [number, parameter] : c.taken)
            manager->Assign(Source(number), *Address(parameter));
        Select(0);
        editor->AssignAutomationID(true);
        Step();
        const Source* got = manager->GetSource(AssignmentManager::kHost, *Address(0));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetNumber(), c.chosen);
        EXPECT_EQ(Selected(), "Resonance");
    }
    // Continues from the last case, which left Resonance selected and holding number 0. A second
    // number must not be given to it, so the press just moves on to Drive.
    editor->AssignAutomationID(true);
    Step();
    EXPECT_EQ(Selected(), "Drive") << "a parameter with a number only moves on";
    EXPECT_EQ(manager->GetSource(AssignmentManager::kHost, *Address(1))->GetNumber(), 0);
}

TEST_F(Assignments, StateByteKeepsViewAndFilter)
{
    Assign(Source(u8(2)), 3);
    // One byte carries both settings: 3 restores the host view with the filter on, and encoding
    // the same state must give 3 again.
    std::vector<u8> bytes{3};
    Data::Decoder decoder(bytes.data(), 1);
    editor->Decode(decoder);
    Step();
    EXPECT_EQ(editor->view, AssignmentManager::kHost);
    EXPECT_TRUE(editor->filterButton.CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Mix", "P2"}})) << "the filter lists the view's assigned parameters";
    Array<u8> out;
    Data::Encoder encoder(out);
    editor->Encode(encoder);
    ASSERT_EQ(out.GetSize(), 1u);
    EXPECT_EQ(out[0], 3);
}

// A right press on the filter, learn or clear button is no click: the filter stays, learning
// does not start and the assignments stay.
TEST_F(Assignments, ARightPressOnAButtonIsNoClick)
{
    Assign(Source(0, 1), 0);
    Select(0);
    // The table must not be empty, or the clear button could pass without having had anything to
    // clear.
    const std::vector<std::string> table = Table(AssignmentManager::kMidi);
    ASSERT_FALSE(table.empty());
    for (RAZ::Object* button :
         {static_cast<RAZ::Object*>(&editor->filterButton), static_cast<RAZ::Object*>(&editor->learnButton),
          static_cast<RAZ::Object*>(&editor->clearButton)})
    {
        RAZ::MouseDownMsg::Emit(*button, true, false);
        Step();
        EXPECT_FALSE(editor->filterButton.CheckState(RAZ::Object::kSelected));
        EXPECT_FALSE(editor->learning);
        EXPECT_EQ(Table(AssignmentManager::kMidi), table);
    }
    // The counter-check: an ordinary press does switch the filter, so the checks above did not
    // pass merely because the button was dead.
    Press(editor->filterButton);
    EXPECT_TRUE(editor->filterButton.CheckState(RAZ::Object::kSelected));
}

TEST_F(Assignments, FooterByBuildKindAndEmptyRoot)
{
    // Collects the children in order, so the comparison covers which buttons are present and their
    // sequence, with the spacer dividing left from right.
    auto footer = [this] {
        std::vector<RAZ::Object*> children;
        for (RAZ::Object* o = static_cast<RAZ::Object*>(editor->footerRow.GetFirstChild()); o;
             o = static_cast<RAZ::Object*>(o->GetNextSibling()))
            children.push_back(o);
        return children;
    };
    RAZ::Object* spacer = &editor->footerSpacer;
#if TESSALINE_APPLICATION_TYPE == 0
    EXPECT_EQ(footer(), (std::vector<RAZ::Object*>{&editor->learnButton, spacer, &editor->clearButton}));
    // This button is not in the footer of this build; pressing it directly shows that the view
    // stays on MIDI even if the message arrives.
    Press(editor->autoButton);
    EXPECT_EQ(editor->view, AssignmentManager::kMidi) << "no view switch in the standalone program";
#else
    EXPECT_EQ(footer(), (std::vector<RAZ::Object*>{&editor->midiButton, &editor->autoButton, spacer, &editor->learnButton,
                                                   &editor->clearButton}));
    EXPECT_TRUE(editor->midiButton.CheckState(RAZ::Object::kSelected));
    Press(editor->autoButton);
    EXPECT_EQ(editor->view, AssignmentManager::kHost);
    // In the host view the assign button takes the place of the learn button, while the other four
    // items stay where they were.
    EXPECT_EQ(footer(), (std::vector<RAZ::Object*>{&editor->midiButton, &editor->autoButton, spacer, &editor->assignButton,
                                                   &editor->clearButton}));
    EXPECT_TRUE(editor->autoButton.CheckState(RAZ::Object::kSelected));
    Select(0);
    Press(editor->assignButton);
    EXPECT_EQ(Table(AssignmentManager::kHost), (std::vector<std::string>{"0/0>Cutoff"}));
    EXPECT_EQ(Selected(), "Resonance");
#endif
    // A parent equal to the null object means that the button was never placed in any row.
    EXPECT_EQ(&editor->resetButton.GetParent(), Strova::Detail::NullInstance<RAZ::Object>::instance);
    EXPECT_EQ(TextOf(editor->learnButton), "Learn");

    // A module without a parameter set. The tree then shows one placeholder row of node type 0, so
    // it is not mistaken for a parameter.
    EngineTest::Probe& bare = patch.Add();
    Reference<AssignmentManager, false> other(new (Strova::Detail::Heap()) AssignmentManager(patchHost, state, bare, 0));
    Reference<AssignmentEditorImpl> empty = Make(*other);
    Node* only = empty->tree.GetRoot().GetFirst();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(TextOf(*only->header), "No Parameters");
    EXPECT_EQ(only->GetNext(), nullptr);
    EXPECT_EQ(AssignmentEditorImpl::GetNodeType(*only), 0);
}

// -- templates --

std::vector<u8> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::string RunCommand(const std::string& command)
{
    std::string out;
    // Output is joined piece by piece, so lines longer than the buffer survive whole. If the
    // command cannot start, the result is empty and the caller's comparison fails.
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The template read by python's struct: header fields, then (channel, cc, component, parameter, path).
const char kDecoder[] = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
sig, zero, product, version, kind, edits, n = struct.unpack_from('<IIIHBIH', b, 0)
print('%08X %d %d %d %d %d %d' % (sig, zero, product, version, kind, edits, n))
at = 21
for i in range(n):
    t, z, ch, cc, comp, par, p = struct.unpack_from('<BBBBIIB', b, at)
    at += 13
    path = struct.unpack_from('<%dI' % p, b, at)
    at += 4 * p
    print(t, z, ch, cc, comp, par, list(path))
print('end', at == len(b))
)";

// Saves and opens real files in the test's home folder and has Python read them independently of
// the editor's own code. The header takes 4+4+4+2+1+4+2 = 21 bytes without padding; an entry takes
// 13 bytes and 4 more for each module in its path.
class Templates : public Assignments
{
protected:
    void SetUp() override
    {
        Assignments::SetUp();
        script = home.Native("decode.py");
        std::ofstream(script) << kDecoder;
    }
    std::string Label() { return TextOf(editor->templatePopup); }
    void Save(const std::string& path)
    {
        // The answer is queued before the call because the file panel takes it during SaveCCS. A
        // name without an extension gets ".midicc", and one that has it is left as it is.
        Panels().answers.push_back({true, path});
        editor->SaveCCS();
        Step();
    }
    void Open(const std::string& path)
    {
        Panels().answers.push_back({true, path});
        editor->OpenCCS();
        Step();
    }
    std::vector<u8> Property(Key key)
    {
        Strova::Object* found = nullptr;
        root->GetMetaData().OnQueryObject(Strova::Address(File::ByteArray::GetTypeIndex(), key), found);
        // A property that is not there reads as no bytes, which is how the tests see that a new
        // template has dropped its path.
        if (!found) return {};
        const auto& bytes = static_cast<File::ByteArray*>(found)->GetValue();
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    std::string Decoded(const std::string& path) { return RunCommand("python3 " + script + " " + path + " 2>&1"); }
    std::string Header(u32 edits, u32 n)
    {
        char line[96];
        // Builds the line the script prints first. Version 5 and kind 0 are fixed, so just the
        // edit count and the number of entries vary.
        std::snprintf(line, sizeof line, "D6AAE202 0 %u 5 0 %u %u\n", Tessaline::kPluginIdentifier, edits, n);
        return line;
    }
    static std::vector<u8> Units(const std::string& text)
    {
        std::vector<u8> out;
        // Two bytes for each character, low byte first, which is correct for plain ASCII text and
        // nothing beyond it.
        for (char c : text)
            out.insert(out.end(), {static_cast<u8>(c), 0});
        return out;
    }
    std::string script;
};

TEST_F(Templates, ThePopupsMenuOffersNewOpenAndSave)
{
    Assign(Source(0, 7), 0);
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
    Data::Dynamic arguments;
    // The test's own menu is handed over as the event's argument, and the handler fills it as it
    // would a real one. The local reference keeps it alive so the entries can be read and pressed
    // afterwards.
    arguments.OnStoreObject(Strova::Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    ASSERT_TRUE(RAZ::Event::Emit(editor->templatePopup, RAZ::Keys::kMenuOpen, std::move(arguments)));
    std::vector<std::string> lines;
    for (const auto& entry : menu->entries)
        lines.push_back(entry.text);
    ASSERT_EQ(lines, (std::vector<std::string>{"New", "Open", "Save"}));
    RAZ::MouseDownMsg::Emit(*menu->entries[0].object, false, false);
    Step();
    EXPECT_TRUE(Table().empty()) << "New";
}

TEST_F(Templates, AnEmptyTableIsTheHeaderAndNothingElse)
{
    Save(home.Native("Empty"));
    const std::vector<u8> bytes = ReadFile(home.Native("Empty.midicc"));
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(Decoded(home.Native("Empty.midicc")), Header(0, 0) + "end True\n");
    // The script reads the signature as the number D6AAE202; in the file the low byte comes first,
    // giving 02 E2 AA D6, followed by four zero bytes.
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 8), (std::vector<u8>{0x02, 0xE2, 0xAA, 0xD6, 0, 0, 0, 0}));
    EXPECT_EQ(Label(), "Empty");

    // Calls the manager directly and not the Assign helper, which would run a tick and publish the
    // edit before the save. Only the first printed line is compared, since an entry line follows
    // it.
    manager->Assign(Source(0, 9), *Address(0));
    Save(home.Native("Fresh"));
    EXPECT_EQ(Decoded(home.Native("Fresh.midicc")).substr(0, Header(1, 1).size()), Header(1, 1))
        << "an edit of this tick, not yet published to the audio thread, is written with its count";
}

TEST_F(Templates, EntriesGoInTableOrderWithTheirAddresses)
{
    Assign(Source(0, 7), 0);
    // Assigned after controller 7 but expected before it, so the file's order comes from the table
    // and not from the order of the edits.
    Assign(Source(0, 1), 0, childSet);
    Assign(Source(u8(2)), 1);
    const u32 edits = manager->GetEditCount(AssignmentManager::kMidi);
    Save(home.Native("Drums.midicc"));
    EXPECT_EQ(Decoded(home.Native("Drums.midicc")),
              Header(edits, 2) + "0 0 0 1 " + std::to_string(Key("ParameterSet").value) + " " +
                  std::to_string(Key("Level").value) + " [5]\n0 0 0 7 " + std::to_string(Key("ParameterSet").value) +
                  " " + std::to_string(Key("Cutoff").value) + " []\nend True\n")
        << "CC1 before CC7; host parameters are never part of a template";
    EXPECT_EQ(Property(AssignmentEditorImpl::kTemplatePathKey), Units(home.Native("Drums.midicc")));
    // The edit count is stored beside the path as four bytes, low byte first.
    EXPECT_EQ(Property(AssignmentEditorImpl::kTemplateCountKey),
              (std::vector<u8>{u8(edits), u8(edits >> 8), u8(edits >> 16), u8(edits >> 24)}));
}

// A template's path beyond the basic plane is kept as UTF-16 units, its pair read back as the one
// character, so the label names the file that was opened.
TEST_F(Templates, APathBeyondTheBasicPlaneIsKeptWhole)
{
    const Strova::Array<u8> bytes = editor->BuildTemplate();
    ASSERT_TRUE(editor->LoadTemplate(bytes.GetView(), WText(MakeView(L"/t/\U0001F941 Kit.midicc"))));
    // The drum is U+1F941. Less 0x10000 that is 0xF941, whose upper ten bits give D83E and lower
    // ten DD41, written low byte first as 3E D8 41 DD.
    EXPECT_EQ(Property(AssignmentEditorImpl::kTemplatePathKey),
              (std::vector<u8>{'/', 0, 't', 0, '/', 0, 0x3E, 0xD8, 0x41, 0xDD, ' ', 0, 'K', 0, 'i', 0, 't', 0, '.', 0, 'm',
                               0, 'i', 0, 'd', 0, 'i', 0, 'c', 0, 'c', 0}));
    const WText label = editor->GetTemplateLabel();
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"\U0001F941 Kit");
}

TEST_F(Templates, LabelFollowsEditsSavesAndNew)
{
    EXPECT_EQ(Label(), "New Template");
    Save(home.Native("Drums"));
    EXPECT_EQ(Label(), "Drums");
    Select(0);
    editor->StartMidiLearn(false);
    // Learning controller 5 for Cutoff is a real edit, so the star appears, and the next save
    // takes it away.
    Midi(0x0000B0 | 5 << 8);
    EXPECT_EQ(Label(), "Drums *");
    Save(home.Native("Drums.midicc"));
    EXPECT_EQ(Label(), "Drums");
    // The number editor left as it was pre-filled, and the same controller learned again,
    // give the parameter the source it already has: nothing changed.
    editor->OnEditDone(WText(MakeView(L"5")), *Address(0));
    Step();
    Select(0);
    editor->StartMidiLearn(false);
    Midi(0x0000B0 | 5 << 8);
    EXPECT_EQ(Label(), "Drums");
    Assign(Source(u8(1)), 2);
    EXPECT_EQ(Label(), "Drums") << "host edits leave the template as it was";
    // A new template empties the MIDI table and forgets the path, yet the host number given to
    // Drive above must survive.
    editor->ClearCCS();
    Step();
    EXPECT_EQ(Label(), "New Template");
    EXPECT_TRUE(Table().empty());
    EXPECT_TRUE(Property(AssignmentEditorImpl::kTemplatePathKey).empty());
    EXPECT_EQ(Table(AssignmentManager::kHost).size(), 1u);
}

TEST_F(Templates, RoundTripReplacesTheMidiTableAndKeepsTheHostTable)
{
    Assign(Source(0, 7), 0);
    // Channel 3 and the child's Level below make the round trip cover both the channel and the
    // module path.
    Assign(Source(3, 9), 3);
    Assign(Source(0, 1), 0, childSet);
    Save(home.Native("Set"));
    const std::vector<std::string> saved = Table();
    editor->ClearCCS();
    // Neither edit is in the file. The MIDI one has to vanish when the file is opened, while the
    // host one has to stay.
    Assign(Source(0, 20), 4);
    Assign(Source(u8(3)), 1);
    Open(home.Native("Set.midicc"));
    EXPECT_EQ(Table(), saved);
    EXPECT_EQ(Table(AssignmentManager::kHost), (std::vector<std::string>{"0/3>Resonance"}));
    EXPECT_EQ(Label(), "Set");
}

TEST_F(Templates, ForeignOrShortFilesChangeNothing)
{
    Assign(Source(0, 7), 0);
    Save(home.Native("Good"));
    const std::vector<u8> good = ReadFile(home.Native("Good.midicc"));
    Assign(Source(0, 8), 1);
    const std::vector<std::string> before = Table();
    // Flips bits in a copy, so the byte is certain to differ from the good one and the original
    // stays usable for the next case.
    auto with = [&](u32 offset, u8 value) {
        std::vector<u8> b = good;
        b[offset] ^= value;
        return b;
    };
    // Byte 0 belongs to the signature, byte 4 to the zero field and byte 8 to the product; the
    // last case ends one byte short of the complete product number. The star on the label comes
    // from the edit after the save and must not be cleared by a refused file.
    for (const auto& bytes : {with(0, 1), with(4, 1), with(8, 1), std::vector<u8>(good.begin(), good.begin() + 11)})
    {
        WriteFile(home.Native("Bad.midicc"), bytes);
        Open(home.Native("Bad.midicc"));
        EXPECT_EQ(Table(), before);
        EXPECT_EQ(Label(), "Good *");
    }
}

TEST_F(Templates, OtherVersionsEmptyTheTableAndCutTablesKeepWholeEntries)
{
    Assign(Source(0, 1), 0);
    Assign(Source(0, 2), 0, childSet);
    Assign(Source(0, 3), 1);
    Save(home.Native("Three"));
    const std::vector<u8> good = ReadFile(home.Native("Three.midicc"));
    const u32 edits = manager->GetEditCount(AssignmentManager::kMidi);

    std::vector<u8> version = good;
    // Byte 12 is the low byte of the 16-bit version, so 5 becomes 4. Unlike a foreign file this
    // one is accepted: it empties the table and becomes the current template.
    version[12] = 4;
    WriteFile(home.Native("Version.midicc"), version);
    Open(home.Native("Version.midicc"));
    EXPECT_TRUE(Table().empty());
    EXPECT_EQ(Label(), "Version") << "path and count stored";
    EXPECT_EQ(Property(AssignmentEditorImpl::kTemplatePathKey), Units(home.Native("Version.midicc")));

    // Entries: CC1 (13 bytes), CC2 with one module (17), CC3 (13). Every cut keeps the whole
    // entries before it.
    for (u32 size = 21; size < good.size(); ++size)
    {
        WriteFile(home.Native("Cut.midicc"), std::vector<u8>(good.begin(), good.begin() + size));
        Open(home.Native("Cut.midicc"));
        // The entries end at bytes 34, 51 and 64. A file of 33 bytes therefore gives none, 34 to
        // 50 bytes give one and 51 to 63 give two. The edit count lies within the 21 header bytes,
        // so it is restored at every length tried.
        const u32 whole = size < 34 ? 0 : size < 51 ? 1 : 2;
        EXPECT_EQ(Table().size(), whole) << size;
        EXPECT_EQ(manager->GetEditCount(AssignmentManager::kMidi), edits) << size;
    }
}

TEST_F(Templates, EntriesOfModulesNoLongerThereAreDropped)
{
    Assign(Source(0, 1), 0, childSet);
    Assign(Source(0, 7), 0);
    Save(home.Native("Gone"));
    std::vector<u8> bytes = ReadFile(home.Native("Gone.midicc"));
    // The first entry's path names UID 5: make it a module the patch does not hold.
    ASSERT_EQ(bytes[21 + 13], 5);
    bytes[21 + 13] = 99;
    WriteFile(home.Native("Gone.midicc"), bytes);
    Open(home.Native("Gone.midicc"));
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/7>Cutoff"}));
}

TEST_F(Templates, AFailedSaveKeepsTheLabelAndSaysSo)
{
    Save(home.Native("Kept"));
    Assign(Source(0, 7), 0);
    ASSERT_EQ(Label(), "Kept *");
    std::vector<std::string> notes;
    // Set on the editor's parent, so it sees the notification as it travels up from the editor. A
    // message without text would be recorded as an empty string and fail the comparison below.
    RAZ::SetEventHandler(*owner, Quib::kNotification, [&notes](RAZ::Object&, RAZ::Msg& message) {
        notes.push_back(Narrow(RAZ::ReadArgument<Array<wchar_t>>(message, Key(), Array<wchar_t>())));
        return true;
    });
    // An ordinary file where the path needs a folder makes the save fail without touching
    // permissions. The label must keep its star and the stored path must still name the last file
    // that was written.
    WriteFile(home.Native("file"), {1});
    const std::string bad = home.Native("file/inside.midicc");
    Save(bad);
    EXPECT_EQ(Label(), "Kept *");
    EXPECT_EQ(Property(AssignmentEditorImpl::kTemplatePathKey), Units(home.Native("Kept.midicc")));
    EXPECT_EQ(notes, (std::vector<std::string>{"Could not save " + bad}));

    // A panel closed without a choice is not a failure: the template stays as it was, star
    // included.
    Panels().answers.push_back({false, ""});
    editor->SaveCCS();
    Step();
    EXPECT_EQ(Label(), "Kept *") << "cancelled";
}
} // namespace
} // namespace ShellTest
