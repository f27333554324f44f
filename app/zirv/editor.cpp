/*
 * Works as a loop around the slicer engine: OnMessage turns clicks, drags, keys and popup choices
 * into calls on the engine or the selection, and OnUpdate reads both back and refills the
 * controls. The editor keeps little state of its own: the tab, the track switch, a copy of the
 * engine's mode and the edits in progress. The selection's focused group decides which slice the
 * tabs show. Undo steps are objects that stay open as long as they live, so the order in which
 * they are made and released matters. The constructor builds the view tree once, and a static flag
 * at the end registers the editor with the view services.
 */
#include "app/zirv/editor.h"

#include "app/editor_init.h"
#include "app/ui/note_names.h"
#include "app/ui/shell/preset_menu.h"
#include "app/ui/shell/registrations.h"
#include "app/ui/shell/transport_view.h"
#include "app/ui/styles.h"
#include "app/zirv/names.h"
#include "engine/utilities.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/main_view.h"
#include "app/ui/value_display.h"
#include "strova/glx/animation.h"
#include "strova/glx/scenes.h"
#include "strova/system/osx/keys.h"
#include "zirv/slicing.h"
#include "zirv/slice_transactions.h"
#include "zove/component.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "zove/param.h"
#include "zove/transaction.h"
#include "app/zirv/slice_markers.h"
#include "engine/values.h"
#include "quib/interface_slot.h"
#include "sampler/group_impl.h"
#include "sampler/voice_pool.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"

namespace Zirv
{
using Strova::u16;
using WText = Strova::Array<wchar_t>;

// Chained to the base editor's type. The constructor writes the address of this object into
// m_class, so that an Editor reports this type and not its base's.
const Strova::ObjectClass Editor::kObjectType(&Tessaline::Editor::kObjectType, &Strova::RunTimeTypeIndex<Editor>::value,
                                              "Zirv::Editor", Key("Zirv::Editor"));

namespace
{
// The one address shared by OnEncode and OnDecode. Both the byte array's type and kStateKey are
// part of it, so a change to either would leave state stored earlier unfound.
Strova::Address StateAddress() { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Editor::kStateKey); }

// Links an object into the tree with its alignment set beforehand. With first, it is then sent to
// the bottom of its new parent's order, which can only be done once SetParent has linked it there.
void Place(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 horizontal, u8 vertical, bool first = false)
{
    object.SetAlignment(positioning, horizontal, vertical);
    object.SetParent(parent);
    if (first) object.SendBottom();
}

// Places the object unless it is in the parent already. The editor polls every frame, and an
// object taken out of the tree, even for a moment, loses the pointer: a drag on it would stop.
void Keep(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 horizontal, u8 vertical, bool first = false)
{
    // IsLinked is asked first because GetParent returns a reference and so has no way to say that
    // there is no parent. An object linked elsewhere falls through and is moved.
    if (object.IsLinked() && &object.GetParent() == &parent) return;
    Place(object, parent, positioning, horizontal, vertical, first);
}

// Unlike Keep and Detach, this goes through the scene library's Enter and Exit, and the object
// needs no alignment here. OnUpdate uses it for the track button and the choke popup, which the
// constructor has already placed.
void Show(RAZ::Object& object, bool shown)
{
    if (shown)
        RAZ::Enter(object, 1);
    else
        RAZ::Exit(object, false);
}

constexpr Key kLabel{"label"};

// Relies on the letter codes following one another from kKeyA: Letter('D') is kKeyA + 3. Meant for
// capitals, since the distance is taken from 'A'.
constexpr Strova::System::KeyCode Letter(char c)
{
    return static_cast<Strova::System::KeyCode>(Strova::System::kKeyA + (c - 'A'));
}
// Held as u32 so that they can stand as case labels in OnKey, which switches on the key converted
// to u32.
constexpr u32 kKeyA = Letter('A'), kKeyC = Letter('C'), kKeyD = Letter('D'), kKeyV = Letter('V');
} // namespace

// Gathers the editor's helpers as static functions and small transaction classes. It holds no data
// itself: what has to last is kept in the Editor passed in or, for a field's edit, in the field.
// As a nested type it can reach the editor's private members.
struct Editor::Private
{
    // A field's edit in progress, kept in the field itself.
    using HeldEdit = Strova::ObjectOf<Reference<Strova::Object>>;
    // The key is empty, so a field has a single slot for its edit and can hold one edit at a time.
    static Strova::Address EditAddress() { return Strova::Address(HeldEdit::GetTypeIndex(), Key()); }
    // Returns the edit that HoldEdit stored, unwrapped from its holder, or null when the field has
    // none. DoTransaction relies on the null to notice a Perform that had no Begin.
    static Strova::Object* FindEdit(RAZ::Object& field)
    {
        Strova::Object* found = nullptr;
        field.OnQueryObject(EditAddress(), found);
        return found ? static_cast<HeldEdit&>(*found).GetValue().Get() : nullptr;
    }
    // Hands the edit's reference over to the field. The edit then lives until DoTransaction
    // removes it at the end of the drag, and its destructor is what closes the undo step.
    static void HoldEdit(RAZ::Object& field, Reference<Strova::Object> edit)
    {
        field.OnStoreObject(EditAddress(), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) HeldEdit(std::move(edit))));
    }

    // One tempo edit: the step stays open while the field is dragged or typed; the engine's
    // own values record their before and after in it.
    class TempoTransaction final : public Strova::Object
    {
    public:
        // Members are initialised in the order they are declared, so the step is open before the
        // property record starts inside it. Keep step declared ahead of record.
        TempoTransaction(Editor& e, bool beats)
            : editor(e), which(beats),
              step(new (*Strova::Detail::kStandardAllocator) Engine::Transaction(e.engine, MakeView(beats ? L"Set Beats" : L"Set Tempo"))),
              record(new (*Strova::Detail::kStandardAllocator) Zove::Component::Record(e.engine.GetPropertySet(), WideView()))
        {
        }
        // The record is released before the step that encloses it, the reverse of the order in
        // which they were made.
        ~TempoTransaction() override
        {
            record = nullptr;
            step = nullptr;
        }
        // Rounds the field to a multiple of a step from kQ before use. Typed values and drags with
        // Shift take kQ[1], other drags kQ[0]. With a step of 0.5, for example, 120.3 / 0.5 =
        // 240.6 rounds to 241 and gives 120.5.
        void Process(RAZ::DragEdit& field, bool typed)
        {
            const bool fine = typed || (Strova::System::GetModifierKeys() & Strova::System::kModifierShift);
            const double q = fine ? kQ[1] : kQ[0];
            const double value = std::nearbyint(double(field.GetValue()) / q) * q;
            // Written back so that the field shows the rounded number the engine is given, not the
            // raw position of the drag.
            field.SetValue(float(value));
            if (which)
                editor.engine.SetNumBeats(value);
            else
            {
                // The engine is set in beats either way, so a tempo is first converted with the
                // sample rate and the trimmed length in frames. At 44100 Hz, 88200 frames last 2
                // seconds, and 120 BPM over them makes 4 beats.
                Sampler::Zone& zone = editor.engine.GetSampleRef();
                editor.engine.SetNumBeats(Tessaline::Engine::BpmToBeats(zone.ref.GetSample().GetSampleRate(),
                                                                        double(zone.ref.GetTrim().second), value));
            }
        }
        Editor& editor;
        bool which;
        Reference<Engine::Transaction, false> step;
        Reference<Zove::Component::Record, false> record;
    };

    // An edit of one value of the focused slice, as a field drags it. It wraps the engine's
    // SliceTransaction and adds the choice between whole and fractional values.
    class FieldSliceTransaction final : public Strova::Object
    {
    public:
        FieldSliceTransaction(Editor& e, u32 kind)
        {
            // The focus is read once, when the edit starts, so a focus that moves during the drag
            // does not redirect it. With nothing focused the record stays null and Process does
            // nothing.
            if (Sampler::Group* focused = e.selection.GetFocusGroup())
                record = Engine::SliceTransaction::Create(*focused, static_cast<Engine::SliceTransaction::Type>(kind));
            type = kind;
        }
        void Process(RAZ::DragEdit& field)
        {
            if (record.IsNull()) return;
            const float v = field.GetValue();
            // Kinds below 4 take whole numbers and drop the fraction, so 12.9 becomes 12; from 4
            // on the fraction is kept. The time field edits with kind 4 or 5, as LayOutTab sets
            // them.
            if (type < 4)
                record->SetValue(DSP::Integral32(s32(v)), DSP::Integral32(s32(0)));
            else
                record->SetValue(DSP::Integral32(v), DSP::Integral32(s32(0)));
        }
        Reference<Engine::SliceTransaction, false> record;
        u32 type = 0;
    };

    // Maps a field's drag stages to the life of an edit of type T: Begin creates it, Perform feeds
    // it the field's value, End and Cancel drop it. The made arguments go to T's constructor and
    // are used only when an edit is created.
    template <class T, class... A> static void DoTransaction(RAZ::DragEdit& field, u8 stage, bool typed, A&&... made)
    {
        if (stage == RAZ::kTransactionEnd || stage == RAZ::kTransactionCancel)
        {
            // End and Cancel are treated alike: the held edit is released and its destructor does
            // the closing.
            field.OnRemoveObject(EditAddress());
            return;
        }
        if (stage == RAZ::kTransactionBegin)
        {
            HoldEdit(field, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(made)...)));
            return;
        }
        if (stage != RAZ::kTransactionPerform) return;
        // A Perform can arrive without a Begin, in which case the edit is made here. Because of
        // this the FindEdit calls below have an object to return and are dereferenced without a
        // test.
        if (!FindEdit(field))
            HoldEdit(field, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(made)...)));
        // Only TempoTransaction's Process takes the typed flag. A plain if would have to compile
        // both calls for each T and fail on one of them; if constexpr drops the branch that does
        // not fit.
        if constexpr (std::is_same_v<T, TempoTransaction>)
            static_cast<T&>(*FindEdit(field)).Process(field, typed);
        else
            static_cast<T&>(*FindEdit(field)).Process(field);
    }
    // A typed value is committed while its key press is being delivered.
    static bool Typing()
    {
        // Looks through the whole list of messages and not just its head, since the field's
        // transaction is itself a message sent while the key press is still being handled.
        for (const RAZ::Msg* m = RAZ::Msg::st_list.GetFirst(); m; m = m->GetNext())
            if (m->key == RAZ::Keys::kKeyDown) return true;
        return false;
    }
    // Whether the value was typed is found out here, at the moment of the call, because the stage
    // alone does not tell it. TempoTransaction uses it to pick the rounding step.
    static void DoTempoTransaction(Editor& e, bool beats, RAZ::DragEdit& field, u8 stage)
    {
        DoTransaction<TempoTransaction>(field, stage, Typing(), e, beats);
    }
    static void DoSliceTransaction(Editor& e, u32 key, RAZ::DragEdit& field, u8 stage)
    {
        DoTransaction<FieldSliceTransaction>(field, stage, false, e, key);
    }

    // Handles a drag of the sensitivity knob: Begin opens one undo step, each Perform detects anew
    // with the knob's value, End or Cancel closes the step. A whole drag therefore undoes as one.
    static void SetSensitivity(Editor& e, u8 stage)
    {
        {
            // The braces end the bulk action before the engine is touched below. Within it the
            // selection is cut down to the first group, or to nothing when the engine has no
            // groups; this happens at every stage.
            Tessaline::AbstractSelection::BulkAction bulk(e.selection);
            e.selection.SelectNone();
            if (Sampler::Group* first = e.engine.GetComponent().groups.GetFirst()) e.selection.Select(*first);
        }
        if (stage == RAZ::kTransactionBegin)
        {
            // Releases a step that is still held before the new one is made. With a single
            // assignment the new Transaction would be constructed while the old one was still
            // open.
            e.sensitivityTransaction = nullptr;
            e.sensitivityTransaction = Reference<Strova::Object>(
                new (*Strova::Detail::kStandardAllocator) Engine::Transaction(e.engine, MakeView(L"Set Sensitivity")));
        }
        else if (stage == RAZ::kTransactionPerform)
            e.engine.Detect(e.sensitivityKnob.GetValue());
        else if (stage == RAZ::kTransactionEnd || stage == RAZ::kTransactionCancel)
            e.sensitivityTransaction = nullptr;
    }

    // The slice that belongs to the selection's focused group. Null when nothing is focused or
    // when the map has no slice for that group, so callers have to test it.
    static const Engine::Slice* Focused(const Editor& e)
    {
        const Sampler::Group* focus = e.selection.GetFocusGroup();
        return focus ? GetSlice(e.engine.GetSlices(), *focus) : nullptr;
    }
    // The flag is a bit number, not a mask: a flag of 2 tests 1 << 2 = 4. Without a focused slice
    // each flag reads as false, so the toggles built on it would switch on.
    static bool LoopBit(const Editor& e, Engine::LoopFlags flag)
    {
        const Engine::Slice* s = Focused(e);
        return s && (s->loop.Get<0>() & (1u << flag)) != 0;
    }

    // Menu entries act as soon as the mouse goes down on them, not on the finished click.
    static void OnMenuPress(RAZ::Object& entry, Strova::FnOfType<void()> action)
    {
        RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, action);
    }

    static void OpenMidiMenu(Editor& e)
    {
        Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
        e.PopulateMidiMenu(*menu);
    }
    // An open menu may outlive the editor and its engine: its entries hold the editor weakly.
    template <class F> static Strova::FnOfType<void()> OnEngine(const Editor& e, F action)
    {
        // The const_cast is needed because the weak reference takes a plain object while some
        // callers have a const editor. Whether the editor is alive is asked when the entry is
        // pressed, not when the menu is filled.
        Strova::Detail::WeakReference<RAZ::Object> self(const_cast<Editor&>(e));
        return [self, action]()
        {
            if (self.IsAlive()) action(static_cast<Editor&>(*self).engine);
        };
    }

    // Ticks come from e.mode, the copy made at the last update. Mode 4 has 4 & 0x0C = 4, so Slice
    // is clear and Phrase is ticked; mode 0 ticks Slice.
    static void FillMidiMenu(const Editor& e, RAZ::Menu& menu)
    {
        OnMenuPress(RAZ::AddMenuOption(menu, MakeView(L"Slice"), (e.mode & 0x0C) == 0),
                    OnEngine(e, [](Engine& engine) { engine.SetMode(0); }));
        menu.AddSeparator();
        OnMenuPress(RAZ::AddMenuOption(menu, MakeView(L"Phrase"), (e.mode & 0x04) != 0),
                    OnEngine(e, [](Engine& engine) { engine.SetMode(4); }));
    }

    // A choice of the tempo menu is one undo step, recorded as the fields record theirs.
    static void SetBeatsStep(Engine& engine, WideView name, double beats)
    {
        // The step has to be declared before the record: locals are destroyed in reverse order, so
        // the record ends first and is still inside the step, as in TempoTransaction.
        Engine::Transaction step(engine, name);
        Zove::Component::Record record(engine.GetPropertySet(), WideView());
        engine.SetNumBeats(beats);
    }

    static void FillTempoMenu(Editor& e, RAZ::Menu& menu)
    {
        // The beats are read when the menu opens, and the entries work from that number. The
        // sample's length is fixed, so doubling the beats doubles the tempo: 4 beats in 2 seconds
        // are 120 BPM, 8 are 240.
        const double b = e.engine.GetNumBeats();
        // The beats field's default, which OnUpdate sets from the sample each time a new one is
        // shown, serves as the value to reset to.
        const double reset = e.beatsField.editor->GetDefault();
        OnMenuPress(menu.AddItem(MakeView(L"Double BPM"), 0),
                    OnEngine(e, [b](Engine& engine) { SetBeatsStep(engine, MakeView(L"Double BPM"), b + b); }));
        OnMenuPress(menu.AddItem(MakeView(L"Half BPM"), 0),
                    OnEngine(e, [b](Engine& engine) { SetBeatsStep(engine, MakeView(L"Half BPM"), b * 0.5); }));
        menu.AddSeparator();
        OnMenuPress(menu.AddItem(MakeView(L"Reset BPM"), 0),
                    OnEngine(e, [reset](Engine& engine) { SetBeatsStep(engine, MakeView(L"Reset BPM"), reset); }));
    }

    static void FillKeyMenu(Editor& e, RAZ::Menu& menu)
    {
        // The tick shows the setting as it was when the menu opened; the press asks the engine
        // again and so flips the setting it has by then.
        OnMenuPress(RAZ::AddMenuOption(menu, MakeView(L"Skip Semitones"), e.engine.WhiteKeysOnly()),
                    OnEngine(e, [](Engine& engine) { engine.EnableWhiteKeysOnly(!engine.WhiteKeysOnly()); }));
    }

    // Climbs from the clicked object, itself included, to the top of its tree. A right click on a
    // label or number inside one of the tempo fields thus counts as one on the row.
    static bool InTempoRow(Editor& e, RAZ::Object& source)
    {
        for (RAZ::Object* o = &source; o; o = o->IsLinked() ? &o->GetParent() : nullptr)
            if (o == &e.tempoRow) return true;
        return false;
    }

    // Returns true when the click is dealt with; false lets OnMessage pass it to the base editor.
    // The order of the branches matters: those that need no selection come first, then one branch
    // turns away right clicks and empty selections, so what follows it can count on a left click
    // and a selection.
    static bool OnClick(Editor& e, RAZ::Object& source, u8 click)
    {
        Engine& engine = e.engine;
        const bool right = (click & 2) != 0;
        if (&source == &e.play && !right)
        {
            const u8 m = engine.GetMode();
            // In play mode (bit 0) the click flips bit 1, the pause: 1 becomes 3 and 3 becomes 1.
            // Otherwise the two low bits are replaced by play alone and the higher ones kept, so
            // the phrase mode 4 becomes 5.
            engine.SetMode((m & 1) ? u8(m ^ 2) : u8((m & 0xFC) | 1));
        }
        else if (&source == &e.midi && !right)
        {
            // From play mode the button leads straight back to mode 0. Outside it, the button
            // opens the menu that chooses between the MIDI modes.
            if (e.mode & 1)
                engine.SetMode(0);
            else
                OpenMidiMenu(e);
        }
        else if (&source == &e.poly && !right)
            engine.EnablePoly(!engine.PolyEnabled());
        else if (&source == &e.panic && !right)
            engine.Panic();
        else if (&source == &e.trackButton && !right)
            e.track = !e.track;
        else if (&source == &e.allButton && !right)
        {
            // Equal counts are taken to mean that everything is selected, and the button then
            // clears the selection. This goes through the slice display, as Ctrl+D does in OnKey.
            if (e.selection.GetSize() == engine.GetSlices().slices.GetSize())
                e.sliceDisplay.SelectNone();
            else
                e.selection.SelectAll();
        }
        else if (&source == &e.keyButton)
        {
            // The right click is answered here, ahead of the branch that turns right clicks away,
            // and it works without a selection.
            if (right)
            {
                Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
                e.PopulateKeyMenu(*menu);
                return true;
            }
            // The engine's own note learning is ended first in either case; the editor's learning
            // is then toggled.
            engine.CancelNoteLearn();
            if (e.IsLearning())
                StopLearn(e);
            else
                StartLearn(e);
        }
        else if (&source == &e.clearButton && !right)
        {
            // While learning is on, this button only cancels it and the notes stay. Otherwise it
            // clears the notes of the whole selection.
            engine.CancelNoteLearn();
            if (e.IsLearning())
                StopLearn(e);
            else if (e.selection)
            {
                // Opened outside the loop, so that clearing the notes of several slices undoes at
                // once.
                Engine::Transaction step(engine, MakeView(L"Unassign Key"));
                for (const Reference<Strova::Object>& item : e.selection.GetSelection())
                    engine.ClearNote(static_cast<Sampler::Group&>(*item));
            }
        }
        else if (!right && (&source == &e.tabs[0] || &source == &e.tabs[1] || &source == &e.tabs[2]))
            e.tab = u8(&source == &e.tabs[0] ? 0 : &source == &e.tabs[1] ? 1 : 2);
        else if (right && InTempoRow(e, source))
        {
            // This branch has to stay ahead of the next one, which rejects the remaining right
            // clicks.
            Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
            e.PopulateTempoMenu(*menu);
        }
        else if (right || !e.selection)
            return false;
        else if (&source == &e.lengthUnlink)
            ToggleLength(e.selection);
        else if (&source == &e.loopEnable)
            Zirv::SetLoopFlag(e.selection, Engine::kLoopOn, !LoopBit(e, Engine::kLoopOn));
        else if (&source == &e.loopUnlink)
        {
            // Read before the loop is switched on below, so that the toggle starts from the state
            // the user clicked on.
            const bool unlinked = LoopBit(e, Engine::kLoopRange);
            // Unlinking the range also switches the loop on. The step around both calls makes them
            // one undo.
            Engine::Transaction step(engine, MakeView(L"Set Loop Mode"));
            Zirv::SetLoopFlag(e.selection, Engine::kLoopOn, true);
            Zirv::SetLoopFlag(e.selection, Engine::kLoopRange, !unlinked);
        }
        else if (&source == &e.tailButton)
        {
            // The button is shared by two tabs: on Loop it flips the release flag, on Marker the
            // tail.
            if (e.tab == kTabLoop)
                Zirv::SetLoopFlag(e.selection, Engine::kLoopRelease, !LoopBit(e, Engine::kLoopRelease));
            else if (e.tab == kTabMarker)
            {
                const Engine::Slice* s = Focused(e);
                // The focused slice decides and the whole selection follows, so a mixed selection
                // ends up uniform. If the focused slice has a tail, tails go off everywhere;
                // without a focused slice they go on.
                const bool on = !(s && (s->flags & Engine::kSliceHasTail));
                Engine::Transaction step(engine, MakeView(L"Enable Tail"));
                for (const Reference<Strova::Object>& item : e.selection.GetSelection())
                    engine.EnableTail(static_cast<Sampler::Group&>(*item), on);
            }
        }
        else if (&source == &e.loopFlip)
        {
            if (e.tab == kTabLoop) Zirv::SetLoopFlag(e.selection, Engine::kLoopFlip, !LoopBit(e, Engine::kLoopFlip));
        }
        else
            return false;
        // Branches that reach this point count as handled, and the controls are refilled at once
        // from the changed engine or selection.
        e.Update();
        return true;
    }

    // Starts listening for the MIDI note that is to play the focused slice. Called while learning
    // is already on, it stops instead.
    static void StartLearn(Editor& e)
    {
        e.engine.CancelNoteLearn();
        if (e.IsLearning())
        {
            StopLearn(e);
            return;
        }
        // A network without an external input (the offline renderer's) has nothing to learn from.
        Zove::Module* input = Zove::RetrieveModule(e.engine.GetTopNetwork());
        if (!input) return;
        // The raw pointer stays good after the next line because learnListener then owns the
        // object. That member being set is also what IsLearning reports.
        auto* listener = new (*Strova::Detail::kStandardAllocator) Strova::SignalListener<unsigned int>();
        e.learnListener = Reference<Strova::Object>(listener);
        Strova::Detail::WeakReference<RAZ::Object> self(e);
        *listener = [self](unsigned int message)
        {
            if (self.IsAlive()) OnMidi(static_cast<Editor&>(*self), message);
        };
        // Attached only after its callback is set, so no message can reach an empty listener. The
        // cast takes the module that RetrieveModule found to be the network's ExtIn.
        static_cast<Zove::ExtIn&>(*input).AttachMidiListener(*listener);
        RAZ::Play(e.keyButton, Key(), RAZ::CreateFlash(e.keyButton, Key(), 0.0f, 1.0f, 0.5f));
        e.Update();
        // Without a focus the engine is not told to learn, yet the listener stays on: OnMidi looks
        // for the focused slice itself when a note arrives.
        if (Sampler::Group* focused = e.selection.GetFocusGroup()) e.engine.StartNoteLearn(*focused);
    }

    // Undoes what StartLearn set up: the flash is stopped under the same empty key it was played
    // with, and the opacity it worked on is cleared so the button does not stay half faded.
    static void StopLearn(Editor& e)
    {
        RAZ::Stop(e.keyButton, Key());
        RAZ::ClearOpacity(e.keyButton, Key());
        // Cleared before the update, because UpdateRootKey shows [LEARN] for as long as a listener
        // is held.
        e.learnListener = nullptr;
        e.Update();
    }

    // Takes the status byte from the lowest byte and the note from the next one. For 0x643C90 the
    // upper half of the status is 9, a note-on, and (message >> 8) & 0x7F is 0x3C, note 60. The
    // low four bits, the channel, are ignored, and messages of other kinds leave the learning
    // running.
    static void OnMidi(Editor& e, unsigned int message)
    {
        if (((message >> 4) & 0x0F) != 9) return;
        e.engine.CancelNoteLearn();
        if (e.IsLearning()) StopLearn(e);
        // The note goes to the slice that is focused now, which need not be the one that was
        // focused when learning began.
        if (Sampler::Group* focused = e.selection.GetFocusGroup()) e.engine.SetNote(*focused, u16((message >> 8) & 0x7F));
    }


    // Returns true for a key that is used up; false passes it on to the base editor.
    static bool OnKey(Editor& e, Strova::System::KeyCode key)
    {
        const u8 modifiers = Strova::System::GetModifierKeys();
        // The two tests differ because kCtrl is a bit number and has to be shifted, while
        // kModifierShift is already a mask.
        const bool ctrl = (modifiers & (1u << RAZ::kCtrl)) != 0, shift = (modifiers & Strova::System::kModifierShift) != 0;
        Sampler::Group* focused = e.selection.GetFocusGroup();
        switch (u32(key))
        {
        // Escape ends any learning but is still reported as unhandled, so the base editor gets to
        // act on it too.
        case u32(Strova::System::kKeyEscape):
            e.engine.CancelNoteLearn();
            if (e.IsLearning()) StopLearn(e);
            return false;
        case u32(Strova::System::kKeyMinus):
            e.IncrementPitch(-1.0f);
            return true;
        case u32(Strova::System::kKeyPlus):
            e.IncrementPitch(1.0f);
            return true;
        case kKeyA:
            if (!ctrl) return false;
            e.selection.SelectAll();
            return true;
        case kKeyD:
            // Ctrl+Shift+D is left to the base editor.
            if (!ctrl || shift) return false;
            e.sliceDisplay.SelectNone();
            return true;
        case kKeyV:
            // Pasting needs a focused slice but goes to the whole selection, whereas copying takes
            // from the focused slice alone.
            if (!ctrl || !focused) return false;
            Paste(e.selection);
            return true;
        case kKeyC:
            if (!ctrl || !focused) return false;
            Copy(*focused);
            return true;
        default:
            return false;
        }
    }

    // Fills the menu of whichever popup opened it, and returns false for any other source so that
    // OnMessage goes on. The order of the entries is a contract with OnPopupChoice, which is given
    // nothing but the index of the chosen one.
    static bool FillPopup(Editor& e, RAZ::Object& source, RAZ::Menu& menu)
    {
        const Engine::Slice* focused = Focused(e);
        if (&source == &e.sliceModePopup)
            for (const WideView& text : kSliceModes)
                menu.AddItem(text, 0);
        else if (&source == &e.optionPopup)
        {
            const Engine::SliceSettingsView settings = e.engine.GetSliceSettings();
            for (u32 i = 0; i < settings.gridCount && settings.grids; ++i)
            {
                const u32 option = settings.grids[i];
                // An option outside the name tables still gets an entry, with empty text. Leaving
                // it out would shift the later entries against settings.grids, which OnPopupChoice
                // indexes by the same number.
                menu.AddItem(option < 9 ? (settings.mode == 2 ? kSplitOptions[option] : kGridOptions[option]) : WideView(), 0);
            }
        }
        else if (&source == &e.chokePopup)
        {
            const u32 group = focused ? focused->chokeGroup : 0;
            RAZ::AddMenuOption(menu, MakeView(L"None"), group == 0);
            // The separator counts as an entry with index 1, so Group 1 is reported as 2 and Group
            // 8 as 9. SetChokeGroup's table undoes the shift.
            menu.AddSeparator();
            for (u32 g = 1; g <= 8; ++g)
            {
                WText text(MakeView(L"Group "));
                text.Push(Strova::ToWString(g).GetView());
                RAZ::AddMenuOption(menu, text.GetView(), group == g);
            }
        }
        else if (&source == &e.outputPopup)
        {
            // The tick marks the focused group's output, or output 0 when nothing is focused. The
            // loop includes kLastOutput, the same bound that OnPopupChoice accepts.
            const u32 output = e.selection.GetFocusGroup() ? e.selection.GetFocusGroup()->GetOutput() : 0;
            for (u32 i = 0; i <= Sampler::Group::kLastOutput; ++i)
                RAZ::AddMenuOption(menu, Sampler::GetOutputLabel(i), output == i);
        }
        else
            return false;
        Strova::Detail::WeakReference<RAZ::Object> self(e);
        // A plain pointer is enough here: the popup belongs to the editor, and the handler uses
        // the pointer only after it has found the editor alive.
        RAZ::Object* popup = &source;
        RAZ::SetOnMenuSelect(menu,
                             [self, popup](RAZ::Object&, u32 chosen)
                             {
                                 if (self.IsAlive()) OnPopupChoice(static_cast<Editor&>(*self), *popup, chosen);
                             });
        return true;
    }

    // The base editor's entries come first, then those of the slicer.
    static void PopulateFileMenu(Editor& e, RAZ::Menu& menu)
    {
        e.Tessaline::Editor::PopulateFileMenu(menu);
        menu.AddSeparator();
        // This entry needs no weak reference to the editor, because the setting it toggles is not
        // the editor's own.
        OnMenuPress(RAZ::AddMenuOption(menu, MakeView(L"Preserve Settings"), GetPreserveSettings()), []() { TogglePreserveSettings(); });
        menu.AddSeparator();
        RAZ::Menu& batch = menu.AddSubMenu(MakeView(L"Batch Import"), 0);
        Strova::Detail::WeakReference<RAZ::Object> self(e);
        OnMenuPress(batch.AddItem(MakeView(L"REX"), 0), [self]() { if (self.IsAlive()) ShowBatchImport(static_cast<Editor&>(*self), kBatchImportRex); });
        OnMenuPress(batch.AddItem(MakeView(L"RMX"), 0), [self]() { if (self.IsAlive()) ShowBatchImport(static_cast<Editor&>(*self), kBatchImportRmx); });
        OnMenuPress(menu.AddItem(MakeView(L"Export to EventPlayer"), 0),
                    [self]() { if (self.IsAlive()) static_cast<Editor&>(*self).ExportToEventPlayer(); });
    }

    static void ShowBatchImport(Editor& e, BatchImport kind)
    {
        // Climbs from the parent to the nearest MainView, which becomes the dialog's host. An
        // editor that is not inside one opens no dialog.
        for (RAZ::Object* p = e.IsLinked() ? &e.GetParent() : nullptr; p; p = p->IsLinked() ? &p->GetParent() : nullptr)
            if (p->Is<Tessaline::MainView>())
            {
                ShowBatchImportDialog(*p, e.engine, kind);
                return;
            }
    }
    static void SetupField(StyledPropertyRow& field, float minimum, float maximum)
    {
        field.editor->SetRange(minimum, maximum, 0.0f);
    }

    // Arranges the strip for the tab shown, then fills it with values. slice may be null, in which
    // case Marker and Loop show 0 in both positions. trim holds the first frame and the length,
    // not the end.
    static void LayOutTab(Editor& e, u8 shown, const Engine::Slice* slice, std::pair<Strova::s32, Strova::s32> trim)
    {
        // Only what the tab does not show leaves the strip.
        switch (shown)
        {
        case kTabTrim:
            for (RAZ::Object* o : {static_cast<RAZ::Object*>(&e.lengthUnlink), static_cast<RAZ::Object*>(&e.loopEnable),
                                   static_cast<RAZ::Object*>(&e.loopUnlink), static_cast<RAZ::Object*>(&e.tailButton),
                                   static_cast<RAZ::Object*>(&e.timeField), static_cast<RAZ::Object*>(&e.loopFlip)})
                o->Detach();
            break;
        case kTabMarker:
            e.loopEnable.Detach();
            e.loopUnlink.Detach();
            e.loopFlip.Detach();
            Keep(e.lengthUnlink, e.positionRow, 0, 0, 3);
            e.startKey = 0;
            e.endKey = 1;
            // Marker and Loop share this one button, so its hint and style are swapped whenever
            // the tab is laid out. The constructor sets neither.
            Tessaline::SetHint(e.tailButton, *e.hints, Key("Tail"));
            e.tailButton.SetStyle(*styles->tail);
            // Needed because the Loop tab disables the button when the loop is off; without this
            // it would still be disabled after a change to the Marker tab.
            RAZ::Enable(e.tailButton, true);
            Keep(e.tailButton, e.optionRow, 0, 0, 3);
            Keep(e.timeField, e.optionRow, 0, 3, 3);
            break;
        default:
            e.lengthUnlink.Detach();
            e.timeField.Detach();
            // Put ahead of the row's other objects, so the loop's switch comes before its unlink
            // button whatever was in the row earlier.
            Keep(e.loopEnable, e.positionRow, 0, 0, 3, true);
            Keep(e.loopUnlink, e.positionRow, 0, 0, 3);
            Tessaline::SetHint(e.tailButton, *e.hints, Key("LoopRelease"));
            e.tailButton.SetStyle(*styles->release);
            Keep(e.tailButton, e.optionRow, 0, 0, 3);
            Keep(e.loopFlip, e.optionRow, 1, 2, 1);
            break;
        }

        // Ends are shown as the last frame inside, not the one after it: a trim from 100 with
        // length 400 ends at 100 + 400 - 1 = 499.
        const float last = float(trim.first + trim.second - 1);
        SetupField(e.startField, 0.0f, last);
        SetupField(e.endField, 0.0f, last);
        bool active = true, enabled = true;
        float start = 0.0f, end = 0.0f;
        if (shown == kTabTrim)
        {
            start = float(trim.first);
            end = last;
        }
        else if (slice)
        {
            start = float(slice->start);
            end = float(slice->start + slice->length - 1);
            if (shown == kTabMarker)
            {
                RAZ::Select(e.lengthUnlink, (slice->flags & Engine::kSliceHasLength) != 0);
                const bool tail = (slice->flags & Engine::kSliceHasTail) != 0;
                RAZ::Select(e.tailButton, tail);
                // One field shows the tail's length when the slice has a tail and the fade-out
                // when it has none. timeKey has to change with it, because OnMessage passes it on
                // as the kind of value to edit: 5 for the tail, 4 for the fade.
                e.timeField.editor->SetValue(tail ? slice->tailLength : slice->fadeOut);
                e.timeKey = tail ? 5 : 4;
                const char* hint = tail ? "TailLength" : "FadeOut";
                e.timeHint = Strova::ToWString(Strova::ArrayViewOfType<const char>(hint, u32(std::char_traits<char>::length(hint))));
                Tessaline::SetHint(e.timeField, *e.hints, Key(std::string_view(hint)));
            }
            else
            {
                const u32 loop = slice->loop.Get<0>();
                const bool on = (loop & (1u << Engine::kLoopOn)) != 0;
                const bool unlinked = (loop & (1u << Engine::kLoopRange)) != 0;
                // A linked loop keeps the slice's own start and end from above. An unlinked one
                // has its own range: with a start of 2000 and a length of 300 the fields show 2000
                // and 2299.
                if (unlinked)
                {
                    start = float(slice->loop.Get<1>());
                    end = float(slice->loop.Get<1>() + slice->loop.Get<2>() - 1);
                }
                RAZ::Select(e.loopEnable, on);
                // The range may still be marked as unlinked while the loop is off; the button then
                // stays dark, and it lights again once the loop is on.
                RAZ::Select(e.loopUnlink, on && unlinked);
                enabled = on && unlinked;
                active = on;
                // Lit while the release bit is clear, the reverse of the flip button below.
                RAZ::Select(e.tailButton, (loop & (1u << Engine::kLoopRelease)) == 0);
                RAZ::Select(e.loopFlip, (loop & (1u << Engine::kLoopFlip)) != 0);
                RAZ::Enable(e.tailButton, on);
                RAZ::Enable(e.loopFlip, on);
            }
        }
        for (StyledPropertyRow* field : {&e.startField, &e.endField})
        {
            field->editor->Enable(enabled);
            field->Activate(active);
            // The position fields only display: the markers edit.
            field->editor->EnableMouse(false, false);
        }
        // Written after the switch and the ranges above, so both tabs and trim share this one
        // place for showing their bounds.
        e.startField.editor->SetValue(start);
        e.endField.editor->SetValue(end);
    }

    // Shows the control that suits the slicing mode: the sensitivity knob for 0, the option popup
    // for 1 and 2, neither for 3. The numbers are those of kSliceModes and of the mode menu's
    // entries.
    static void UpdateSliceSettings(Editor& e)
    {
        const Engine::SliceSettingsView settings = e.engine.GetSliceSettings();
        // A mode outside the table gives an empty caption. The suffix then tells whether the
        // slicing has been edited since.
        WText caption(settings.mode < 4 ? kSliceModes[settings.mode] : WideView());
        caption.Push(Tessaline::kEditedSuffix[settings.edited ? 1 : 0]);
        RAZ::SetText(e.sliceModePopup, caption);
        // The knob stays put while it is dragged: each step of the drag re-detects.
        if (settings.mode != 0) e.sensitivityBox.Detach();
        // The popup stays in place between modes 1 and 2, which both use it and differ only in the
        // texts they take.
        if (settings.mode != 1 && settings.mode != 2) e.optionPopup.Detach();
        switch (settings.mode)
        {
        case 0:
            Keep(e.sensitivityBox, e.optionBox, 1, 1, 1);
            e.sensitivityKnob.SetValue(settings.sensitivity);
            break;
        case 1:
        case 2:
        {
            // An option outside the tables is shown as the first one, which keeps the index within
            // their nine names.
            const u8 option = settings.grid < 9 ? settings.grid : 0;
            RAZ::SetText(e.optionPopup, WText(settings.mode == 1 ? kGridOptions[option] : kSplitOptions[option]));
            Keep(e.optionPopup, e.optionBox, 0, 0, 3);
            break;
        }
        default:
            break;
        }
    }

    // Shows the note that plays the focused slice. The button is lit only for a note assigned to
    // the slice itself; a note handed out from the root key appears as text, unlit and without a
    // clear button.
    static void UpdateRootKey(Editor& e, const Engine::Slice* slice)
    {
        if (!e.learnListener.IsNull())
        {
            RAZ::Select(e.keyButton, true);
            RAZ::SetText(e.keyButton, WText(MakeView(L"[LEARN]")));
            // The clear button is present during learning even if the slice has no note, since a
            // click on it is one way to cancel.
            Keep(e.clearButton, e.rootKeyBox, 0, 0, 3);
            return;
        }
        const bool assigned = slice && (slice->flags & Engine::kSliceHasNote) != 0;
        RAZ::Select(e.rootKeyBox, assigned);
        RAZ::Select(e.keyButton, assigned);
        // The key that plays the slice, learned or handed out from the root key.
        RAZ::SetText(e.keyButton, slice ? Tessaline::NoteNumberToText(unsigned(slice->note)) : WText());
        if (assigned)
            Keep(e.clearButton, e.rootKeyBox, 0, 0, 3);
        else
            e.clearButton.Detach();
    }

    static void BuildHeader(Editor& e)
    {
        Header& bar = e.EnableHeader();
        // Searches the header's children for the transport view and stops at the first one.
        // Without one the header is left as it is.
        for (RAZ::Core::Object* child = bar.GetFirstChild(); child; child = child->GetNextSibling())
        {
            auto& object = static_cast<RAZ::Object&>(*child);
            if (!object.Is<Tessaline::TransportView>()) continue;
            // The header shows no transport controls.
            if (auto* last = object.GetLastChild()) static_cast<RAZ::Object&>(*last).Detach();
            // The first child is asked for only after the last has gone. If the view had a single
            // child, it is already out and this finds none.
            if (auto* first = object.GetFirstChild()) static_cast<RAZ::Object&>(*first).Detach();
            break;
        }
        Place(e.play, bar.left, 0, 0, 3);
        Place(e.midi, bar.left, 0, 0, 3);
        Reference<RAZ::Object> separator(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        if (Tessaline::styles) separator->SetStyle(*Tessaline::styles->headerSeparator);
        separator->SetState(Key("special"), 0);
        Place(*separator, bar.left, 0, 0, 3);
        Reference<Tessaline::PresetMenu> presets = Tessaline::PresetMenu::Create(e);
        Place(*presets, bar.left, 0, 3, 3);
        Place(e.poly, bar.right, 0, 0, 3);
        Place(e.panic, bar.right, 0, 0, 3);
    }
};


// Builds the view once: listeners, then hints and styles, then the tree. Values are left to
// OnUpdate. Objects that come and go with the tab or the slicing mode, such as tailButton,
// timeField and optionPopup, are not placed here; LayOutTab, UpdateSliceSettings and UpdateRootKey
// put them in when they are needed.
Editor::Editor(Engine& engine_, Tessaline::Instance& instance_)
    : Tessaline::Editor(engine_, kFlags), engine(engine_), selection(engine_),
      hints(&Tessaline::HintFile::Retrieve(MakeView(L"zirv-hints.txt"))), stylesHeld(&Styles::Acquire()),
      instance(instance_), drumMap(Quib::FindInterface<Tessaline::Engine::iDrumMap>(engine_)),
      sliceDisplay(selection), startField(*stylesHeld, MakeView(L"Start")), endField(*stylesHeld, MakeView(L"End")),
      timeField(*stylesHeld, WideView()), bpmField(*stylesHeld, MakeView(L"BPM")),
      beatsField(*stylesHeld, MakeView(L"Beats")), sliceSection(MakeView(L"SLICE")), sensitivityKnob(Key()),
      matrixView(selection)
{
    m_class = &kObjectType;
    // Engines without a drum map get the shared null one, so OnUpdate can call SetFocus without a
    // test.
    if (!drumMap) drumMap = &Tessaline::Engine::GetNullDrumMap();
    selectionListener = [this](u32) { Update(); };
    // Connected after the callback is assigned. From here on a signal from the selection leads to
    // an update, whichever control or engine call caused it.
    selection.GetSignal().Append(selectionListener);
    exportButton = Reference<ExportButton, false>(new (*Strova::Detail::kStandardAllocator) ExportButton(*this));
    paramArea = Reference<ParamArea, false>(new (*Strova::Detail::kStandardAllocator) ParamArea(*this));
    sensitivityKnob.SetRange(0.0f, 1.0f, 0.0f);
    sensitivityKnob.SetDefault(0.75f);
    // Each editor makes a temporary folder of its own; the destructor deletes it together with its
    // contents.
    tempFolder = Strova::File::CreateTempFolder(static_cast<Strova::System::Path>(0));

    if (Sampler::Group* first = engine.GetComponent().groups.GetFirst()) selection.Select(*first);

    // The drum map's focus follows into the selection.
    drumMapListener = [this](Key key) { FollowDrumMapKey(selection, key); };
    GetDrumMapFocusSignal(engine).Append(drumMapListener);
    OnStoreObject(Strova::Address(Tessaline::HintFile::kObjectType.GetTypeIndex(), Key()), Reference<Strova::Object>(hints.Get()));

    // tailButton and timeField are not listed, because LayOutTab gives them a hint that depends on
    // the tab and the slice.
    const struct
    {
        RAZ::Object& object;
        const char* hint;
    } hinted[] = {{play, "Play"},          {midi, "MIDI"},           {poly, "Poly"},         {panic, "Panic"},
                  {trackButton, "Track"},  {allButton, "All"},       {tabs[0], "Trim"},      {tabs[1], "Marker"},
                  {tabs[2], "Loop"},       {lengthUnlink, "LengthUnlink"}, {loopEnable, "LoopEnable"},
                  {loopUnlink, "LoopUnlink"}, {loopFlip, "LoopFlip"}, {chokePopup, "Choke"}, {bpmField, "Tempo"},
                  {beatsField, "Beats"},   {sliceModePopup, "SliceMode"}, {sensitivityKnob, "Sensitivity"},
                  {rootKeyBox, "RootKey"}, {outputPopup, "Output"}};
    for (const auto& h : hinted)
        Tessaline::SetHint(h.object, *hints, Key(std::string_view(h.hint)));
    SetID(Key("Zirv"));

    const Styles& s = *stylesHeld;
    const struct
    {
        RAZ::Object& object;
        const RAZ::Style* style;
    } styled[] = {{play, s.headerPlay},       {midi, s.headerMidi},         {poly, s.headerPoly},
                  {panic, s.headerPanic},     {*paramArea, s.paramArea},    {tabBar, s.section},
                  {allButton, s.all},         {trackButton, s.track},       {sliceSection, s.sliceSection},
                  {sliceModePopup, s.popup},  {sensitivityBox, s.sensitivity}, {sensitivityKnob, s.sensitivityPoti},
                  {optionPopup, s.subPopup},  {rootKeyBox, s.root_},        {clearButton, s.rootClear},
                  {keyButton, s.rootKey},     {footer, s.footer},           {footerPopupBox, s.footerPopup},
                  {chokePopup, s.footerPopup}, {outputPopup, s.footerPopup}, {matrixView, s.footerMatrix},
                  {tabs[0], s.trimTab},       {tabs[1], s.marker},          {tabs[2], s.loop},
                  {optionRow, s.section},     {lengthUnlink, s.unlink},     {loopEnable, s.power},
                  {loopUnlink, s.unlink},     {loopFlip, s.loopFlip},       {*this, s.editor}};
    // Each style is dereferenced here, so a row added to the table needs a style that is set.
    for (const auto& st : styled)
        st.object.SetStyle(*st.style);
    keyButton.SetState(Key("V2"), 0);

    // Stored under kLabel, apart from the popup's main text. OnUpdate rewrites the main text with
    // the current choice and leaves this caption alone.
    RAZ::SetText(chokePopup, WText(MakeView(L"Choke")), kLabel);
    RAZ::SetText(outputPopup, WText(MakeView(L"Output")), kLabel);
    RAZ::SetText(sensitivityBox, WText(MakeView(L"Sens")));
    // The modulations run along the footer's one row, paged.
    matrixView.GetContent().SetAxis(false, false, false, false);
    matrixView.SetViewBarCtrs(RAZ::ViewPort::kCreatePaginator, RAZ::ViewPort::kCreateNullBar, false, false);

    for (StyledPropertyRow* field : {&bpmField, &beatsField})
    {
        field->editor->SetPrecision(1);
        field->editor->SetRange(1.0f, 999.0f, 0.0f);
        field->editor->SetSensitivity(16.0f);
    }
    timeField.editor->SetRange(0.0f, 1000.0f, 0.0f);
    // The two converters belong together: the second has to read back what the first writes, such
    // as "12.5 ms", when the user edits the text in the field.
    timeField.editor->SetTextConverter([](float v) { return MsToString(v); },
                                       [](const WText& text) { return Tessaline::Engine::StringToMilliseconds(text); });
    timeField.SetState(Key("last-child"), 10);
    timeField.label->Detach();

    Private::BuildHeader(*this);

    // Siblings follow the order of these calls, so Start comes before End and BPM before Beats.
    // The exceptions are the calls that end in true, which put their object ahead of what the
    // parent already holds.
    Place(tabBar, sliceSection, 0, 0, 3, true);
    Place(allButton, *sliceSection.header, 1, 2, 1);
    Place(sliceModePopup, *sliceSection.body, 0, 0, 3);
    optionBox.SetAxis(true, false, false, false);
    Place(optionBox, *sliceSection.body, 0, 3, 3);
    Place(keyButton, rootKeyBox, 0, 3, 3);
    Place(rootKeyBox, *sliceSection.body, 0, 0, 3);
    Place(sensitivityKnob, sensitivityBox, 1, 1, 0);
    Place(sliceSection, middleRow, 0, 0, 3);
    Place(*paramArea, middleRow, 0, 3, 3);
    Place(chokePopup, footerPopupBox, 0, 0, 3);
    Place(footerPopupBox, footer, 0, 0, 3);
    Place(matrixView, footer, 0, 3, 3);
    Place(outputPopup, footer, 0, 0, 3);
    for (RAZ::Button& t : tabs)
        Place(t, tabBar, 0, 0, 3);
    Place(trackButton, tabBar, 1, 2, 3);
    Place(startField, positionRow, 0, 3, 3);
    Place(endField, positionRow, 0, 3, 3);
    Place(positionRow, paramArea->modulatorSection, 0, 0, 3, true);
    Place(optionRow, paramArea->pitchSection, 0, 0, 3, true);
    Place(bpmField, tempoRow, 0, 3, 3);
    Place(beatsField, tempoRow, 0, 3, 3);
    Place(tempoRow, paramArea->voiceFxSection, 0, 0, 3, true);
    Place(*exportButton, paramArea->mixSection, 0, 0, 3, true);
    Place(sliceDisplay, *this, 0, 0, 3);
    Place(middleRow, *this, 0, 0, 3);
    Place(footer, *this, 0, 0, 3);
    // In the order of the tab numbers that OnClick stores: 0 is Trim, 1 is Marker, 2 is Loop.
    const wchar_t* tabNames[3] = {L"Trim", L"Marker", L"Loop"};
    for (u32 i = 0; i < 3; ++i)
        RAZ::SetText(tabs[i], WText(MakeView(tabNames[i])));
    RAZ::SetText(trackButton, WText(MakeView(L"Track")));
    RAZ::SetText(allButton, WText(MakeView(L"All")));
    RAZ::SetText(play, WText(MakeView(L"Play")));
    RAZ::SetText(midi, WText(MakeView(L"MIDI")));
    RAZ::SetText(poly, WText(MakeView(L"Poly")));
}

// Takes the tree apart by hand before the members are destroyed, so that no parent still links to
// a child that is already gone. A view added to the editor as a member has to be added to these
// lists as well.
Editor::~Editor()
{
    // The path is empty if no folder was made, and then nothing is deleted.
    if (!tempFolder.Empty()) Strova::File::DeletePath(tempFolder.GetView());
    sliceDisplay.Detach();
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&footer), static_cast<RAZ::Object*>(&middleRow)})
        o->Detach();
    Clear();
    for (RAZ::Object* o :
         {static_cast<RAZ::Object*>(&outputPopup), static_cast<RAZ::Object*>(&matrixView), static_cast<RAZ::Object*>(&chokePopup),
          static_cast<RAZ::Object*>(&footerPopupBox), static_cast<RAZ::Object*>(&sliceSection), static_cast<RAZ::Object*>(paramArea.Get()), static_cast<RAZ::Object*>(exportButton.Get()),
          static_cast<RAZ::Object*>(&tempoRow), static_cast<RAZ::Object*>(&bpmField), static_cast<RAZ::Object*>(&beatsField),
          static_cast<RAZ::Object*>(&optionRow), static_cast<RAZ::Object*>(&positionRow), static_cast<RAZ::Object*>(&startField),
          static_cast<RAZ::Object*>(&endField), static_cast<RAZ::Object*>(&timeField), static_cast<RAZ::Object*>(&tailButton),
          static_cast<RAZ::Object*>(&loopFlip), static_cast<RAZ::Object*>(&lengthUnlink), static_cast<RAZ::Object*>(&loopEnable),
          static_cast<RAZ::Object*>(&loopUnlink), static_cast<RAZ::Object*>(&trackButton), static_cast<RAZ::Object*>(&allButton),
          static_cast<RAZ::Object*>(&tabBar), static_cast<RAZ::Object*>(&sliceModePopup), static_cast<RAZ::Object*>(&optionBox),
          static_cast<RAZ::Object*>(&sensitivityBox), static_cast<RAZ::Object*>(&sensitivityKnob),
          static_cast<RAZ::Object*>(&optionPopup), static_cast<RAZ::Object*>(&rootKeyBox), static_cast<RAZ::Object*>(&keyButton),
          static_cast<RAZ::Object*>(&clearButton), static_cast<RAZ::Object*>(&play), static_cast<RAZ::Object*>(&midi),
          static_cast<RAZ::Object*>(&poly), static_cast<RAZ::Object*>(&panic)})
        o->Detach();
    for (RAZ::Button& t : tabs)
        t.Detach();
    // Released in the body, while the engine reference and the views are still whole. This ends
    // any learning in progress, and the next line closes a sensitivity step that a drag left open.
    learnListener = nullptr;
    sensitivityTransaction = nullptr;
}

// Writes one decimal, so 12.5 becomes "12.5 ms".
WText Editor::MsToString(float milliseconds)
{
    WText text = Strova::ToWString(milliseconds, 1);
    text.Push(MakeView(L" ms"));
    return text;
}

// While the slice display has trim flags set, the Trim tab is shown in place of the chosen one.
// tab itself is not changed, so the user's tab returns once the flags are cleared.
u8 Editor::GetShownTab() const { return sliceDisplay.trimFlags != 0 ? u8(kTabTrim) : tab; }

// Refills the controls from the engine and the selection, without regard to what changed. It may
// therefore run at any time and as often as needed, but it must not disturb a drag, which is why
// the helpers use Keep and do not link objects anew.
void Editor::OnUpdate()
{
    Tessaline::Editor::OnUpdate();
    Sampler::Zone& zone = engine.GetSampleRef();
    const DSP::Sample& sample = zone.ref.GetSample();
    const std::pair<Strova::s32, Strova::s32> trim = zone.ref.GetTrim();
    // The defaults are worked out only when the display reports a new sample. They are what the
    // tempo menu's reset returns to, so they must not follow the user's edits.
    if (sliceDisplay.SetSample(sample))
    {
        const double beats = GetNumBeats(zone);
        beatsField.editor->SetDefault(float(beats));
        bpmField.editor->SetDefault(float(Tessaline::Engine::BeatsToBpm(sample.GetSampleRate(), double(trim.second), beats)));
    }

    const Engine::SliceMap& map = engine.GetSlices();
    Sampler::Group* focused = selection.GetFocusGroup();
    const Engine::Slice* slice = focused ? GetSlice(map, *focused) : nullptr;
    // The counterpart of FollowDrumMapKey: there the drum map's focus moves the selection, here
    // the selection's focus moves the drum map. Both use the group's id as the key.
    if (focused) drumMap->SetFocus(Key(u32(focused->id)));

    // Kept as a member for OnClick and FillMidiMenu, which test this copy. The tests below have to
    // follow the assignment.
    mode = engine.GetMode();
    const bool playMode = (mode & 1) != 0;
    if (mode & 2)
        play.SetState(Key("Pause"), 0);
    else
        play.ClearState(Key("Pause"));
    RAZ::Select(play, playMode);
    RAZ::Select(midi, !playMode);
    RAZ::Select(poly, engine.PolyEnabled());

    sliceDisplay.EnableTrim(tab == kTabTrim);
    sliceDisplay.Update();

    const u32 count = map.slices.GetSize();
    // With a single slice the button stays dark, although that slice may be selected.
    RAZ::Select(allButton, count > 1 && selection.GetSize() == count);

    RAZ::Select(trackButton, track);
    Show(trackButton, !playMode);
    // OnClock is wanted only while tracking is switched on and the engine is not in play mode, so
    // the clock is off the rest of the time.
    EnableOnClock(track && !playMode);

    for (RAZ::Button& t : tabs)
        RAZ::Select(t, false);
    const u8 shown = GetShownTab();
    // A number outside the three tabs lights Marker, in line with OnDecode's choice for an unknown
    // tab.
    RAZ::Select(tabs[shown < 3 ? shown : 1], true);
    Private::LayOutTab(*this, shown, slice, trim);

    if (slice && (slice->flags & Engine::kSliceHasChoke))
        chokePopup.Activate(true);
    else
        chokePopup.Activate(false);
    RAZ::SetText(chokePopup, WText(kChokeGroups[slice && slice->chokeGroup < 9 ? slice->chokeGroup : 0]));
    Show(chokePopup, engine.PolyEnabled() && !playMode);

    // The zone returns its sample by reference, so a missing one is the shared null instance. It
    // is recognised by its address, not by its contents.
    const bool hasSample = &sample != Strova::Detail::NullInstance<DSP::Sample>::instance;
    // The whole row, so that its caption dims with its value.
    for (StyledPropertyRow* field : {&bpmField, &beatsField})
    {
        RAZ::Enable(*field, hasSample);
        field->editor->Enable(hasSample);
    }
    bpmField.editor->SetValue(float(engine.GetBPM()));
    beatsField.editor->SetValue(float(engine.GetNumBeats()));
    exportButton->Enable(hasSample);

    Private::UpdateSliceSettings(*this);
    Private::UpdateRootKey(*this, slice);
    RAZ::SetText(outputPopup, WText(focused ? Sampler::GetOutputLabel(focused->GetOutput()) : WideView()));
}

// Lets the focus follow playback. It looks at the newest voice and, if that voice plays the
// engine's last played group, moves the selection's focus there.
void Editor::OnClock(float)
{
    Sampler::VoicePool& voices = engine.GetVoiceManager();
    const u32 ringSize = voices.GetRingSize();
    // An empty ring has no newest voice, and the remainder below would divide by zero.
    if (!ringSize) return;
    // The newest voice sits one place before the counter. Adding the ring's size first keeps the
    // unsigned number from wrapping below zero: in a ring of 8, counter 0 gives 7 and counter 11
    // gives 18 % 8 = 2.
    const u32 slot = (voices.voiceCounter + ringSize - 1) % ringSize;
    const Zove::VoiceManagerBase::VoiceRef* voice = voices.ring[slot];
    if (!voice || !voice->block) return;
    const auto& block = static_cast<const Sampler::VoiceBlock&>(*voice->block);
    Sampler::Group* played = block.group;
    if (!played || played != engine.GetLastPlayed()) return;
    // Read as a signed 16-bit number, the entry is negative when its top bit is set, as in 0x8000.
    // The mask keeps the lane within 0 to 3.
    if (Strova::s16(block.laneBusy[voice->lane & 3]) < 0) selection.SetFocus(*played);
}

// Stores the view's state in the module's metadata, so it outlasts the editor. The order is the
// sample display, the track byte, then the tab byte; OnDecode reads them in the same order, and a
// change here needs one there.
void Editor::OnEncode() const
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    sliceDisplay.sampleDisplay.Encode(encoder);
    encoder.Append(u8(track ? 1 : 0));
    encoder.Append(tab);
    Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(bytes.GetView()));
    module.GetMetaData().OnStoreObject(StateAddress(), std::move(value));
}

// Restores what OnEncode stored. Returns false, with nothing changed, when the module has no state
// under the address.
bool Editor::OnDecode(u32)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(StateAddress(), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray&>(*found).GetValue();
    Strova::Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
    sliceDisplay.sampleDisplay.Decode(decoder);
    // The two trailing bytes are read only when no version is in scope or when it is 1. For other
    // versions the track switch and the tab keep their values.
    const u32* version = StateVersionScope::GetCurrent();
    if (!version || *version == 1)
    {
        u8 trackByte = 0, tabByte = tab;
        // Both bytes are read into locals first, so data that ends early leaves the track switch
        // and the tab as they were and not half restored.
        if (decoder.Read(&trackByte, 1) && decoder.Read(&tabByte, 1))
        {
            track = (trackByte & 1) != 0;
            // A stored number that is not one of the three tabs falls back to Marker.
            tab = tabByte < 3 ? tabByte : u8(kTabMarker);
        }
    }
    Update();
    return true;
}

// Every sample format can be opened, as well as the engine's own file type.
void Editor::OnGetSupportedFileTypes(FileTypes& types) const
{
    for (const WText& format : DSP::Sample::GetFormats())
        types.Push(format);
    types.Push(WText(Engine::kClass.extension));
}

// Sorts messages by kind: clicks, field transactions, popup menus, keys, then requests to fill a
// menu. What a helper declines goes to the base editor, except transactions, which end here.
bool Editor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (const u8 click = RAZ::IsClick(message))
        return Private::OnClick(*this, source, click) || Tessaline::Editor::OnMessage(source, message);
    if (message.key == RAZ::Keys::kTransaction)
    {
        const u8 stage = u8(RAZ::IsTransaction(message));
        if (&source == &sensitivityKnob)
            Private::SetSensitivity(*this, stage);
        else if (&source == bpmField.editor.Get() || &source == beatsField.editor.Get())
            Private::DoTempoTransaction(*this, &source == beatsField.editor.Get(), static_cast<RAZ::DragEdit&>(source), stage);
        else if (&source == timeField.editor.Get())
            Private::DoSliceTransaction(*this, timeKey, *timeField.editor, stage);
        // Transactions count as handled from whatever source they come. The position fields, which
        // only display, have no branch above.
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        if (Private::FillPopup(*this, source, *menu)) return true;
    if (message.key == RAZ::Keys::kKeyDown)
    {
        if (Private::OnKey(*this, RAZ::IsKey(message, RAZ::Keys::kKeyDown))) return true;
        return Tessaline::Editor::OnMessage(source, message);
    }
    if (message.key == Key(Tessaline::Editor::PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
        // Only the file menu is extended. A request with no menu, or with another context or none,
        // falls through to the base editor.
        if (menu && RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) == kFileContext)
        {
            Private::PopulateFileMenu(*this, *menu);
            return true;
        }
    }
    return Tessaline::Editor::OnMessage(source, message);
}

// Moves parameter 0 of each selected group by the same amount, so differences between slices
// remain: with a step of 1, values of 0 and 3 become 1 and 4. Needs a focused group, whose new
// value is then displayed.
void Editor::IncrementPitch(float step)
{
    Sampler::Group* focused = selection.GetFocusGroup();
    if (!focused) return;
    // Shift makes the step a tenth: 1 becomes 0.1 and -1 becomes -0.1.
    if (Strova::System::GetModifierKeys() & Strova::System::kModifierShift) step *= 0.1f;
    {
        // One transaction around the loop makes the change a single undo step. The braces close it
        // before the new value is read for the display.
        Zove::Transaction edit(engine, MakeView(L"Increment Pitch"));
        for (const Reference<Strova::Object>& item : selection.GetSelection())
        {
            Zove::Param::Component& parameters = *static_cast<Sampler::Group&>(*item).parameters;
            const float value = parameters.GetStorage().GetValue(0).AsFloat();
            Zove::Param::Component::Transaction change(parameters, 0, true);
            change.SetReal(value + step, false);
        }
    }
    // Read back from the parameter and not computed, so the display shows the value that was in
    // fact stored, with the parameter's own name and formatting.
    Zove::Param::Component& shown = *focused->parameters;
    if (Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*this))
        if (Tessaline::ValueDisplay* display = hooks->GetValueDisplay())
            display->Display(WText(shown.GetStorage().GetProperties(0).GetName()),
                             shown.GetStorage().GetProperties(0).GetValueLabel(shown.GetStorage().GetValue(0)));
}

void Editor::ExportToEventPlayer()
{
    // The root view takes module arguments as Zove::Module, as every sender gives them.
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Zove::Module>(), Key("module")),
                            Reference<Strova::Object>(static_cast<Zove::Module*>(&module)));
    RAZ::Event::Emit(*this, Key("ExportMidi"), std::move(arguments));
}

// The listener's presence is the only record of learning, so there is no separate flag to keep in
// step.
bool Editor::IsLearning() const { return !learnListener.IsNull(); }
void Editor::PopulateMidiMenu(RAZ::Menu& menu) { Private::FillMidiMenu(*this, menu); }
void Editor::PopulateTempoMenu(RAZ::Menu& menu) { Private::FillTempoMenu(*this, menu); }
void Editor::PopulateKeyMenu(RAZ::Menu& menu) { Private::FillKeyMenu(*this, menu); }

// Creates an empty file at the path and returns whether that worked. The path is added to the list
// beforehand, so it is listed even if saving fails.
bool CollectExportFile(Strova::Array<WText>& files, WideView path)
{
    files.Push(WText(path));
    return Strova::File::Save(path, Strova::ArrayViewOfType<const u8>());
}

// Focuses the group the drum map points at. A key that matches no group focuses the first one;
// with no groups at all the selection is emptied.
void FollowDrumMapKey(Sampler::Selection& selection, Key key)
{
    Sampler::Group* first = selection.GetEngine().GetComponent().groups.GetFirst();
    if (!first)
    {
        selection.SelectNone();
        return;
    }
    // Only the key's low 16 bits are compared with the group's id, so 0x10025 finds the group with
    // id 0x25.
    for (Sampler::Group* group = first; group; group = group->GetNext())
        if (group->id == (key.value & 0xFFFFu))
        {
            selection.SetFocus(*group);
            return;
        }
    selection.SetFocus(*first);
}

// index is the entry of the choke menu, not the group: entry 2 gives group 1 and entry 9 gives
// group 8. The choice applies to the whole selection as one undo step.
void SetChokeGroup(Editor& editor, u32 index)
{
    // The menu's second entry is its separator.
    static constexpr u8 kGroups[10] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Checked before the step is opened, so a rejected choice leaves no empty undo step; it also
    // keeps the index inside the table.
    if (!editor.selection || index > 9) return;
    Engine::Transaction step(editor.engine, MakeView(L"Set Choke Group"));
    for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
        editor.engine.SetChokeGroup(static_cast<Sampler::Group&>(*item), kGroups[index]);
}

// Applies the entry chosen in a menu that FillPopup filled; the index counts entries in the order
// they were added there. The early returns skip the final update because nothing has changed.
void OnPopupChoice(Editor& editor, RAZ::Object& popup, u32 index)
{
    Engine& engine = editor.engine;
    if (&popup == &editor.chokePopup)
        SetChokeGroup(editor, index);
    else if (&popup == &editor.sliceModePopup)
    {
        RAZ::RevealAll(editor.sliceDisplay.sampleDisplay);
        const Engine::SliceSettingsView settings = engine.GetSliceSettings();
        // Modes 1 and 2 both split on the grid that is already set and differ only in the flag
        // they pass, so changing between them keeps the user's grid.
        const auto grid = static_cast<Engine::SliceGrid>(settings.grid);
        switch (index)
        {
        case 0:
            engine.Detect(settings.sensitivity);
            break;
        case 1:
            engine.Split(grid, false);
            break;
        case 2:
            engine.Split(grid, true);
            break;
        case 3:
            engine.Manual();
            break;
        default:
            break;
        }
    }
    else if (&popup == &editor.optionPopup)
    {
        // The menu lists the options the mode offers; each item keeps its option.
        const Engine::SliceSettingsView settings = engine.GetSliceSettings();
        // The settings are read again when the choice is made and may no longer be those the menu
        // was filled from, hence the fresh check against the current count.
        if (index >= settings.gridCount || !settings.grids) return;
        const Engine::SliceGrid grid = settings.grids[index];
        // The split table names no split below its fourth entry.
        if (grid > 8 || (settings.mode == 2 && grid < 3)) return;
        // Choosing an option keeps the mode: the flag is true only if the engine is in mode 2
        // already.
        engine.Split(grid, settings.mode == 2);
    }
    else if (&popup == &editor.outputPopup)
    {
        if (!editor.selection || index > Sampler::Group::kLastOutput) return;
        Engine::Transaction step(engine, MakeView(L"Set Output"));
        for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
            static_cast<Sampler::Group&>(*item).SetOutput(u8(index));
    }
    editor.Update();
}

namespace
{
// Stays null until InstallBatchImportDialog is called; until then ShowBatchImportDialog does
// nothing.
BatchImportDialogFn g_batchImport = nullptr;
} // namespace

void ShowBatchImportDialog(RAZ::Object& host, Engine& engine, BatchImport kind)
{
    if (g_batchImport) g_batchImport(host, engine, kind);
}

// Returns the function installed before, so a caller can put it back later. Passing null takes the
// dialog out again.
BatchImportDialogFn InstallBatchImportDialog(BatchImportDialogFn show) { return std::exchange(g_batchImport, show); }

namespace
{
// Hands out a new editor that nothing references yet; it is up to the caller to take hold of it.
Strova::Object& CreateEditor(Engine& engine, Tessaline::Instance& instance)
{
    return *new (*Strova::Detail::kStandardAllocator) Editor(engine, instance);
}
} // namespace

void InstallEditor()
{
    // Works on a copy of the current table and changes one entry before installing it, so services
    // that others have set are kept.
    Tessaline::ModuleViewServices services = Tessaline::GetModuleViewServices();
    services.createZirvEditor = &CreateEditor;
    Tessaline::InstallModuleViewServices(services);
}

namespace
{
// Registers the editor while static objects are being initialised; the comma expression discards
// the void call and yields true. The order between units is not fixed, so GetModuleViewServices
// has to work at any point of that phase.
const bool g_installed = (InstallEditor(), true);
} // namespace
} // namespace Zirv
