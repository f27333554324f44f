// The editor's commands on a real engine: the mode buttons and menu, the tempo fields' steps,
// the choke and tempo menus, key learn from an external input (and without one), the tail
// toggle, the pitch keys, the file menu's entries and the export event.
#include "app/zirv/tests/editor_fixture.h"
#include "app/sampler/matrix_view.h"
#include "app/sampler/targets.h"
#include "engine/missing_module.h"
#include "engine/utilities.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/view_bars.h"
#include "strova/system/base/time.h"
#include "strova/system/osx/osx_app.h"
#include "testing/menu_entries.h"
#include "zirv/slicing.h"
#include "zove/ext_in.h"

#include <functional>

namespace
{
using namespace ZirvEditorTest;
using Zirv::Engine;

// Runs its function while a key press is being delivered to it.
class KeyTarget : public RAZ::Object
{
public:
    // Answers true to whatever arrives, so a message sent here counts as handled even when no
    // function is set.
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        if (message.key == RAZ::Keys::kKeyDown && run) run();
        return true;
    }
    std::function<void()> run;
};

// Plays the user's part by handing messages and events straight to the editor, its popups and its
// menus, so most tests here need neither a laid-out window nor a pointer position.
class ZirvCommands : public EditorFixture
{
protected:
    // The control is passed as the source of the press, which is how the editor tells its buttons
    // apart. The refresh afterwards brings the controls' texts and states up to date with the
    // engine before a test reads them.
    void Click(RAZ::Object& source, bool rmb = false)
    {
        RAZ::MouseDownMsg down(rmb, false);
        editor->OnMessage(source, down);
        Refresh();
    }
    // Replays one edit of a field as the field itself reports it: begin, the new value, perform,
    // end. The value is set after the begin, so the editor gets the begin while the field still
    // shows the old one.
    void Edit(RAZ::DragEdit& field, float value, bool typed)
    {
        auto stage = [&](RAZ::Transaction s)
        {
            RAZ::TransactionMsg message(s, 0u);
            editor->OnMessage(field, message);
        };
        stage(RAZ::kTransactionBegin);
        field.SetValue(value);
        if (typed)
        {
            // A typed edit performs while a Return key press is being delivered, a dragged one
            // outside any key press. That is the only difference between the two paths, so the
            // editor's choice of rounding has to come from it. The function captures locals by
            // reference, which holds because Send runs it before this block ends.
            Reference<KeyTarget> target(new (*Strova::Detail::kStandardAllocator) KeyTarget());
            target->run = [&]() { stage(RAZ::kTransactionPerform); };
            RAZ::KeyDownMsg key(System::kKeyReturn, false, Flags<u8>());
            target->Send(key, *target);
        }
        else
            stage(RAZ::kTransactionPerform);
        stage(RAZ::kTransactionEnd);
    }
    // The popup's owner fills the menu in response to the event, so the menu is created empty and
    // passed along under kMenu. The returned reference keeps it alive after the event is gone,
    // even if the editor goes first.
    Reference<RAZ::Menu> OpenPopup(RAZ::Object& popup)
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Data::Dynamic arguments;
        arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
        RAZ::Event::Emit(popup, RAZ::Keys::kMenuOpen, std::move(arguments));
        return menu;
    }
    // The index counts the menu's children including separators, as the select event reports it. A
    // missing entry ends only this helper, not the calling test, because the assertion returns
    // from the function it stands in.
    void Choose(RAZ::Menu& menu, u32 index)
    {
        RAZ::Core::Object* entry = menu.GetContent().GetFirstChild();
        for (u32 i = 0; entry && i < index; ++i)
            entry = entry->GetNextSibling();
        ASSERT_NE(entry, nullptr);
        Data::Dynamic chosen;
        // The event carries both the entry and its index, so handlers that read either one are
        // served.
        chosen.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                             Reference<Strova::Object>(static_cast<RAZ::Object*>(entry)));
        Data::Detail::Setter<const u32>::Store(chosen, RAZ::Keys::kIndex, index);
        RAZ::Event::Emit(menu, RAZ::Keys::kMenuSelect, std::move(chosen));
    }
    static bool Checked(RAZ::Menu& menu, const std::wstring& text)
    {
        for (RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        {
            auto& entry = static_cast<RAZ::Object&>(*o);
            if (W(RAZ::GetText(entry)) == text) return entry.CheckState(RAZ::Object::kSelected);
        }
        // Without this failure, a missing entry would pass for an unchecked one wherever false is
        // expected.
        ADD_FAILURE() << "no entry";
        return false;
    }
    // Unlike Click, this does not refresh, so only the engine's state is current afterwards.
    void Key(System::KeyCode key)
    {
        RAZ::KeyDownMsg down(key, false, Flags<u8>());
        editor->OnMessage(*editor, down);
    }
};

TEST_F(ZirvCommands, PlayKeepsThePhraseBitAndTogglesPause)
{
    Load(1000);
    Open();
    engine->SetMode(4);
    Refresh();
    // From 4, the first click adds bit 1 and gives 5, the second adds bit 2 and gives 7, and the
    // third takes bit 2 off again, back to 5. Bit 4 stays throughout.
    const u8 expected[] = {5, 7, 5};
    for (u8 m : expected)
    {
        Click(editor->play);
        EXPECT_EQ(engine->GetMode(), m);
    }
    // The mode is 5 at this point, so a result of 0 means the phrase bit is dropped along with the
    // play bit.
    Click(editor->midi);
    EXPECT_EQ(engine->GetMode(), 0u) << "MIDI in Play mode returns to slice mode";

    const struct
    {
        u8 mode;
        // Mode 8 is neither of the two entries, so neither may carry a check mark.
        bool slice, phrase;
    } menus[] = {{0, true, false}, {4, false, true}, {8, false, false}};
    for (const auto& c : menus)
    {
        engine->SetMode(c.mode);
        Refresh();
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        editor->PopulateMidiMenu(*menu);
        EXPECT_EQ(Testing::MenuEntries(*menu), (std::vector<std::wstring>{L"Slice", L"-", L"Phrase"}));
        EXPECT_EQ(Checked(*menu, L"Slice"), c.slice) << int(c.mode);
        EXPECT_EQ(Checked(*menu, L"Phrase"), c.phrase) << int(c.mode);
    }
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    editor->PopulateMidiMenu(*menu);
    // The last round left the mode at 8. The result must be exactly 4 and not 12: choosing an
    // entry replaces the mode instead of adding a bit.
    Testing::ChooseMenuEntry(*menu, L"Phrase");
    EXPECT_EQ(engine->GetMode(), 4u);
}

TEST_F(ZirvCommands, TypedTempoKeepsItsFractionAndDraggedTempoIsWhole)
{
    Load(88200);
    Open();
    // 120.25 is a multiple of the typed step of 2^-16 and so comes through unchanged, while the
    // dragged 120.4 below has a step of 1 and lands on 120.
    Edit(*editor->bpmField.editor, 120.25f, true);
    EXPECT_EQ(LastStep(), L"Set Tempo");
    EXPECT_NEAR(engine->GetBPM(), 120.25, 1e-3);
    Edit(*editor->bpmField.editor, 120.4f, false);
    EXPECT_NEAR(engine->GetBPM(), 120.0, 1e-3);
    // Had the two edits merged into one step, this would go back past 120.25 to the tempo the
    // sample was loaded with.
    network->Undo();
    EXPECT_NEAR(engine->GetBPM(), 120.25, 1e-3) << "each edit is one undo step";
    // 3.6 rounds to 4 whole beats, which is the count the menu cases below start from.
    Edit(*editor->beatsField.editor, 3.6f, false);
    EXPECT_EQ(LastStep(), L"Set Beats");
    EXPECT_DOUBLE_EQ(engine->GetNumBeats(), 4.0);

    // Double and Half on 4 beats; Reset gives the sample's own count back. Each choice is one
    // undo step of its own.
    const double own = editor->beatsField.editor->GetDefault();
    const struct
    {
        const wchar_t* entry;
        // The sample's length is fixed, so doubling the tempo doubles the number of beats that fit
        // in it: 4 becomes 8.
        double beats;
    } cases[] = {{L"Double BPM", 8.0}, {L"Half BPM", 4.0}, {L"Half BPM", 2.0}, {L"Reset BPM", own}};
    for (const auto& c : cases)
    {
        const double before = engine->GetNumBeats();
        const u32 steps = Steps();
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        editor->PopulateTempoMenu(*menu);
        Testing::ChooseMenuEntry(*menu, c.entry);
        EXPECT_NEAR(engine->GetNumBeats(), c.beats, 1e-6) << std::wstring(c.entry);
        EXPECT_EQ(Steps(), steps + 1) << std::wstring(c.entry);
        EXPECT_EQ(LastStep(), std::wstring(c.entry));
        network->Undo();
        EXPECT_NEAR(engine->GetNumBeats(), before, 1e-6) << std::wstring(c.entry);
        // Leaves the choice in effect, because each case builds on the one before: 4 beats go to
        // 8, 4, 2 and then to the sample's own count.
        network->Redo();
        EXPECT_NEAR(engine->GetNumBeats(), c.beats, 1e-6) << std::wstring(c.entry);
    }
}

TEST_F(ZirvCommands, TheChokeMenuSkipsItsSeparator)
{
    Load(1000, {0, 500});
    engine->EnablePoly(true);
    Open();
    editor->selection.SelectAll();
    Reference<RAZ::Menu> menu = OpenPopup(editor->chokePopup);
    const std::vector<std::wstring> entries = Testing::MenuEntries(*menu);
    // "None", a separator and eight groups make ten. The later lines index into this list, so a
    // wrong size has to stop the test here.
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0], L"None");
    EXPECT_EQ(entries[1], L"-");
    EXPECT_EQ(entries[4], L"Group 3");
    // The index includes the separator at 1, so the group is the index less one: entry 4 must
    // store 3. A handler that forgot the separator would store 4.
    Choose(*menu, 4);
    EXPECT_EQ(LastStep(), L"Set Choke Group");
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(Zirv::GetSlice(engine->GetSlices(), GroupAt(i))->chokeGroup, 3u) << i;
    Refresh();
    EXPECT_EQ(W(RAZ::GetText(editor->chokePopup)), L"3");
    menu = OpenPopup(editor->chokePopup);
    EXPECT_TRUE(Checked(*menu, L"Group 3"));
    // Index 0 lies before the separator, so nothing may be subtracted from it: "None" stores 0.
    Choose(*menu, 0);
    EXPECT_EQ(Zirv::GetSlice(engine->GetSlices(), GroupAt(0))->chokeGroup, 0u);
    Refresh();
    EXPECT_EQ(W(RAZ::GetText(editor->chokePopup)), L"OFF");
}

TEST_F(ZirvCommands, LearnTakesTheNoteOfTheNextNoteOnAsOneStep)
{
    Load(1000, {0, 500});
    Reference<Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>, false> in(
        new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>(*network));
    // The input has to be in the network before the learn starts; the next test shows that a learn
    // is refused without one.
    in->Attach(network->GetRoot().GetOwnAccess());
    Open();
    // The learned note goes to the focused slice, so the second slice is focused to tell it from a
    // default of the first.
    editor->selection.SetFocus(GroupAt(1));
    Click(editor->keyButton);
    ASSERT_TRUE(editor->IsLearning());
    EXPECT_TRUE(engine->IsNoteLearning());
    EXPECT_EQ(W(RAZ::GetText(editor->keyButton)), L"[LEARN]");
    const u32 steps = Steps();
    // The status is in the lowest byte, then the note, then the velocity: 0x80 is a note-off, 0x3C
    // is note 60 and 0x40 is velocity 64.
    in->midiSignal.Notify(0x00403C80u); // a note-off learns nothing
    EXPECT_TRUE(editor->IsLearning());
    // The status 0x91 is a note-on on the second channel, so this also shows that the learn is not
    // tied to the first. 0x3D is the 61 expected below.
    in->midiSignal.Notify(0x00003D91u); // note 61 at velocity 0 is a note-on all the same
    EXPECT_FALSE(editor->IsLearning());
    EXPECT_FALSE(engine->IsNoteLearning());
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(LastStep(), L"Assign Key");
    EXPECT_EQ(Zirv::GetSlice(engine->GetSlices(), GroupAt(1))->note, 61u);
    Refresh();
    EXPECT_EQ(W(RAZ::GetText(editor->keyButton)), W(Tessaline::NoteNumberToText(61u)));

    // Escape ends a learn without assigning.
    Click(editor->keyButton);
    ASSERT_TRUE(editor->IsLearning());
    Key(System::kKeyEscape);
    EXPECT_FALSE(editor->IsLearning());
    EXPECT_FALSE(engine->IsNoteLearning());
    // The editor goes before the input is detached, so that no open editor is listening when the
    // module leaves the network.
    editor.reset();
    in->Detach(network->GetRoot().GetOwnAccess());
}

TEST_F(ZirvCommands, WithoutAnExternalInputLearnDoesNotStart)
{
    Load(1000);
    Open();
    Click(editor->keyButton);
    EXPECT_FALSE(editor->IsLearning());
    EXPECT_FALSE(engine->IsNoteLearning());
    // A refused learn must leave no trace in the button either: neither its selected state nor the
    // prompt text.
    EXPECT_FALSE(Selected(editor->keyButton));
    EXPECT_NE(W(RAZ::GetText(editor->keyButton)), L"[LEARN]");
}

TEST_F(ZirvCommands, TogglesSetTheOppositeOfTheFocusedSliceOnEverySelected)
{
    Load(3000, {0, 1000, 2000});
    Open();
    editor->selection.SelectAll();
    editor->selection.SetFocus(GroupAt(1));
    // The slices must start with a tail, or the click would turn it on and the checks below would
    // test the opposite direction.
    ASSERT_TRUE(Zirv::GetSlice(engine->GetSlices(), GroupAt(1))->flags & Engine::kSliceHasTail);
    const u32 steps = Steps();
    Click(editor->tailButton);
    EXPECT_EQ(Steps(), steps + 1);
    // The step bears this name here although the click turns the tail off.
    EXPECT_EQ(LastStep(), L"Enable Tail");
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FALSE(Zirv::GetSlice(engine->GetSlices(), GroupAt(i))->flags & Engine::kSliceHasTail) << i;

    Click(editor->tabs[2]);
    EXPECT_EQ(editor->tab, Zirv::Editor::kTabLoop);
    Click(editor->loopEnable);
    EXPECT_EQ(LastStep(), L"Set Loop Mode");
    // Bit 0 of the tuple's first element is the one that tells whether the loop is on.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(Zirv::GetSlice(engine->GetSlices(), GroupAt(i))->loop.Get<0>() & 1u) << i;
}

TEST_F(ZirvCommands, PitchKeysStepEverySelectedSlice)
{
    Load(2000, {0, 1000});
    Open();
    editor->selection.SelectAll();
    Key(System::kKeyPlus);
    EXPECT_EQ(LastStep(), L"Increment Pitch");
    Key(System::kKeyPlus);
    Key(System::kKeyMinus);
    // Two steps up and one down leave one step, which is 1.0 in parameter 0, on both slices and
    // not just the focused one.
    for (u32 i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(GroupAt(i).parameters->GetStorage().GetValue(0).AsFloat(), 1.0f) << i;
}

TEST_F(ZirvCommands, TheFileMenuAddsTheSlicersEntriesAndExportAsksTheRootView)
{
    Load(1000);
    Open();
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Tessaline::Editor::PopulateMenu populate(Tessaline::Editor::kFileContext, *menu);
    EXPECT_TRUE(editor->OnMessage(*editor, populate));
    std::vector<std::wstring> entries = Testing::MenuEntries(*menu);
    // Guards the iterator arithmetic below, which would run before the start of a shorter list.
    // Only the last five entries are compared, so whatever the shared file menu puts ahead of them
    // does not matter here.
    ASSERT_GE(entries.size(), 5u);
    const std::vector<std::wstring> tail(entries.end() - 5, entries.end());
    EXPECT_EQ(tail, (std::vector<std::wstring>{L"-", L"Preserve Settings", L"-", L"Batch Import", L"Export to EventPlayer"}));
    const bool before = Zirv::GetPreserveSettings();
    Testing::ChooseMenuEntry(*menu, L"Preserve Settings");
    EXPECT_NE(Zirv::GetPreserveSettings(), before);
    // The setting is reached through free functions and not through the editor, so it is put back
    // for the tests that follow.
    Zirv::TogglePreserveSettings();

    // The root view reads the module as every module argument is read: a Zove::Module under "module".
    struct Root : RAZ::Object
    {
        bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
        {
            // Answering false to other messages leaves them unhandled, as if this parent were not
            // there.
            if (message.key != Strova::Key("ExportMidi")) return false;
            module = RAZ::FindObjectArgument<Zove::Module>(message, Strova::Key("module"));
            return true;
        }
        Zove::Module* module = nullptr;
    };
    Reference<Root> root(new (*Strova::Detail::kStandardAllocator) Root());
    // The export request travels up from the editor, so the recording object has to be its parent
    // before the entry is chosen.
    editor->SetParent(*root);
    Testing::ChooseMenuEntry(*menu, L"Export to EventPlayer");
    // The cast compares both pointers as the same base class, the type the argument was looked up
    // by.
    EXPECT_EQ(root->module, static_cast<Zove::Module*>(engine.Get()));
    // The root is a local reference while the editor belongs to the fixture and outlives it, so
    // the editor must leave its parent before this scope ends.
    editor->Detach();
}
} // namespace

// A drag as the pointer gives it: the press captures the control, and the frames between the
// pointer's moves poll the editor, which keeps the control where it is.
TEST_F(ZirvCommands, TheKnobAndTheTimeFieldFollowADragAcrossTheEditorsPolls)
{
    Load(44100 * 2, {0, 22050});
    // The drags below find their control by position, so the window needs a real layout first.
    LayOutForThePointer();
    auto drag = [&](RAZ::Object& control)
    {
        Frame();
        const RAZ::Point at = Middle(control);
        // The move comes before the press so that the control is already under the pointer when
        // the button goes down.
        window->OnMouseMove(int(at.x), int(at.y));
        window->OnMouseDown(false, false);
        ASSERT_EQ(&GetDesktop().GetMouseOver(), &control);
        for (int step = 1; step <= 4; ++step)
        {
            // Polls between two moves, where a refresh that wrote the engine's value back into the
            // control would break the drag. The pointer ends 40 units below the start, in four
            // moves of 10.
            Refresh();
            window->OnMouseMove(int(at.x), int(at.y) + 10 * step);
            Frame();
        }
        window->OnMouseUp(false);
        Refresh();
    };
    const float sensitivity = engine->GetSliceSettings().sensitivity;
    drag(editor->sensitivityKnob);
    // Moving down lowers the value. The margin asks for more than a small change, since a drag
    // that broke off early would still have moved it a little.
    EXPECT_LT(engine->GetSliceSettings().sensitivity, sensitivity - 0.2f) << "the knob let go at the first poll";

    // The field must be in the option row to be reachable by the pointer, so this is checked
    // before the drag and not left to a confusing miss.
    ASSERT_EQ(&editor->timeField.GetParent(), &editor->optionRow);
    const float time = editor->timeField.editor->GetValue();
    drag(*editor->timeField.editor);
    EXPECT_LT(editor->timeField.editor->GetValue(), time - 20.0f) << "the field let go at the first poll";
}

// A menu stays open over the window while its editor goes (closed, or its module removed or
// undone away); an entry chosen then must find nothing to act on.
TEST_F(ZirvCommands, AMenuThatOutlivesItsEditorDoesNothingWhenChosen)
{
    using Opened = std::function<Reference<RAZ::Menu>(Zirv::Editor&)>;
    // Turns one of the editor's fill methods into an opener for the table. The inner function
    // copies the method pointer, so it stays valid after this one returns.
    auto populated = [](void (Zirv::Editor::*fill)(RAZ::Menu&))
    {
        return [fill](Zirv::Editor& e)
        {
            Reference<RAZ::Menu> menu = RAZ::Menu::Create();
            (e.*fill)(*menu);
            return menu;
        };
    };
    // Expects at least one connection in the matrix; the modulator added in the loop provides it
    // before the menu is opened.
    auto firstRow = [](Zirv::Editor& e) -> Sampler::MatrixView::Connection&
    { return static_cast<Sampler::MatrixView::Connection&>(*e.matrixView.GetContent().GetFirstChild()); };
    const struct
    {
        const char* name;
        Opened open;
        // True chooses each entry by position through the menu's select event, separators
        // included. False chooses by text and skips the separators.
        bool byIndex;
    } menus[] = {
        {"send output",
         [this](Zirv::Editor& e)
         { return OpenPopup(e.paramArea->voiceFxView.GetAuxPage().strips[0].output); },
         true},
        {"matrix add", [this](Zirv::Editor& e) { return OpenPopup(e.matrixView.GetAddPopup()); }, false},
        {"matrix source", [&, this](Zirv::Editor& e) { return OpenPopup(firstRow(e).sourcePopup); }, false},
        {"matrix destination", [&, this](Zirv::Editor& e) { return OpenPopup(firstRow(e).destPopup); },
         false},
        {"MIDI", populated(&Zirv::Editor::PopulateMidiMenu), false},
        {"tempo", populated(&Zirv::Editor::PopulateTempoMenu), false},
        {"key", populated(&Zirv::Editor::PopulateKeyMenu), false},
        {"markers",
         [](Zirv::Editor& e)
         {
             Reference<RAZ::Menu> menu = RAZ::Menu::Create();
             e.sliceDisplay.markers->PopulateMenu(*menu);
             return menu;
         },
         false},
    };
    for (const auto& c : menus)
        for (bool removed : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (removed ? ", module removed" : ", editor closed"));
            // A round that removed the module leaves the engine null, so the next case has to
            // build and attach a new one before it can load.
            if (!engine.Get())
            {
                engine = &Zirv::Engine::Create(*network);
                engine->Attach(network->GetRoot().GetOwnAccess());
            }
            Load(1000, {0, 500});
            engine->GetComponent().SetNumOutput(4);
            Open();
            Sampler::AddModulator(editor->selection,
                                  Sampler::GetFocusMatrix(editor->selection)->GetMap().GetSource(0).id,
                                  Strova::Key());
            Refresh();
            Reference<RAZ::Menu> menu = c.open(*editor);
            // The texts are copied while the editor still exists, because they name the entries to
            // choose after it is gone.
            const std::vector<std::wstring> entries = Testing::MenuEntries(*menu);
            ASSERT_FALSE(entries.empty());
            editor.reset();
            if (removed)
            {
                engine->Detach(network->GetRoot().GetOwnAccess());
                // Detaching takes the module out of the network; dropping the reference as well
                // leaves the menu's handlers no engine held by this test.
                engine = nullptr;
            }
            // Counted after the editor and the module are gone, so a step made by the removal
            // itself is not mistaken for one made by a menu entry.
            const u32 steps = Steps();
            for (u32 i = 0; i < entries.size(); ++i)
                if (c.byIndex)
                    Choose(*menu, i);
                else if (entries[i] != L"-")
                    Testing::ChooseMenuEntry(*menu, entries[i]);
            EXPECT_EQ(Steps(), steps);
            menu = nullptr;
        }
}

namespace
{
// The modulations run in a row across the footer and "ADD" follows them: after each source
// added through "ADD", "ADD" is still in sight, also once the row is wider than the footer.
TEST_F(ZirvCommands, AddStaysInSightAsTheMatrixRowGrows)
{
    Load(1000, {0, 500});
    LayOutForThePointer();
    Sampler::MatrixView& view = editor->matrixView;
    // Adds up the offsets of the object and its parents, stopping below the editor, so two results
    // share one origin and can be subtracted.
    const auto left = [&](const RAZ::Core::Object& o)
    {
        float x = 0;
        for (const RAZ::Core::Object* p = &o; p && p != &*editor; p = p->parent)
            x += p->position.x;
        return x;
    };
    // The view eases by the time between frames: each frame here comes a thirtieth of a second
    // after the last (the longest step the desktop takes), whatever the machine's pace, so the
    // frames a movement takes are the same on every run.
    const auto paced = [&]
    {
        // Moving the last frame's time this far back makes the elapsed time exceed the desktop's
        // longest step, so each frame advances by exactly that step and not by real time.
        RAZ::Core::desktop->lastTime = System::GetHighResTime() - 1000.0;
        Frame();
    };
    // A movement the view makes is done within seconds of frames.
    constexpr int kFrames = 30 * 20;
    // Adds the same source six times, checking after each one, so that both a row that still fits
    // and one wider than the footer are covered.
    for (u32 n = 1; n <= 6; ++n)
    {
        Reference<RAZ::Menu> menu = OpenPopup(view.GetAddPopup());
        RAZ::Object* lfo = nullptr;
        for (RAZ::Core::Object* o = menu->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
            if (W(RAZ::GetText(static_cast<RAZ::Object&>(*o))) == L"LFO 1") lfo = static_cast<RAZ::Object*>(o);
        ASSERT_NE(lfo, nullptr);
        RAZ::MouseDownMsg down(false, false);
        // The press comes from the entry itself, so the addition runs through the menu's own
        // handling and not through a made-up select event.
        lfo->Emit(down);
        ASSERT_EQ(Sampler::GetFocusMatrix(editor->selection)->GetNumConnection(), n);
        // The view shows its content's x from the offset over the view range; it eases there
        // frame by frame, and the frames run (a few for the layout first) until "ADD" is in sight
        // or the view stops.
        const RAZ::Object& add = view.GetAddPopup();
        const auto inSight = [&]
        {
            // Both positions are taken relative to the content, as the offset is. With an offset
            // of 100 and a range of 300, an "ADD" 40 wide is in sight at 360, where it ends at
            // 400, but not at 362; half a unit is allowed for rounding.
            const float at = left(add) - left(view.GetContent());
            const float offset = view.GetView().GetOffset().x, range = view.GetView().GetViewRange().width;
            return at >= offset - 0.5f && at + add.size.width <= offset + range + 0.5f;
        };
        float last = -1.0f;
        // At least four frames run even if "ADD" already looks in sight, because the new row may
        // not be laid out yet. After that the loop ends on success, after 100 frames without
        // movement, or at the frame limit.
        for (int frame = 0, still = 0; frame < kFrames && (frame < 4 || !inSight()) && still < 100; ++frame)
        {
            Refresh();
            paced();
            const float offset = view.GetView().GetOffset().x;
            still = offset == last ? still + 1 : 0;
            last = offset;
        }
        EXPECT_TRUE(inSight()) << n << " rows, ADD at " << left(add) - left(view.GetContent()) << ", view from "
                               << view.GetView().GetOffset().x << " over " << view.GetView().GetViewRange().width;
    }
    // The rows scrolled out on the left: the footer's page bar shows a way back that a press finds,
    // inside the footer, and a press there pages back.
    auto* pages = dynamic_cast<RAZ::Paginator*>(view.bar[0].Get());
    ASSERT_NE(pages, nullptr);
    const float before = view.GetView().GetOffset().x;
    // Without a scrolled view there would be nothing to page back to, and the checks of the way
    // back would mean nothing.
    ASSERT_GT(before, 0.0f);
    ASSERT_TRUE(pages->previousShown);
    RAZ::Button& previous = pages->previous;
    EXPECT_GT(previous.size.width, 0.0f);
    EXPECT_GT(previous.size.height, 0.0f);
    const RAZ::Point at = Middle(previous);
    const RAZ::Point footer = Middle(editor->footer);
    // Only the vertical distance is compared: the button's middle has to lie within half the
    // footer's height of the footer's middle.
    EXPECT_LE(std::abs(at.y - footer.y), editor->footer.size.height / 2) << "the way back lies outside the footer";
    const auto& row = static_cast<const RAZ::Object&>(*view.GetContent().GetFirstChild());
    EXPECT_EQ(row.size.height, editor->footer.size.height) << "the page bar took the rows' height";
    ASSERT_EQ(Pressed(previous), &previous) << "a press at the way back does not reach it";
    // The paging eases too, so frames run until the offset first drops below its old value. The
    // limit keeps a press without effect from hanging the test.
    for (int frame = 0; frame < kFrames && view.GetView().GetOffset().x >= before; ++frame)
        paced();
    EXPECT_LT(view.GetView().GetOffset().x, before) << "the way back did not page";
    // The way on appears only once content lies hidden on the right, which the paging back has to
    // bring about first.
    for (int frame = 0; frame < kFrames && !pages->nextShown; ++frame)
        paced();
    ASSERT_TRUE(pages->nextShown);
    EXPECT_EQ(Pressed(pages->next), &pages->next) << "a press at the way on does not reach it";
}
} // namespace
