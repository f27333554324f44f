// The event player's editor over a real event player: the factory, its reset and stored view
// state, the layout texts, the key table and the note column's preview.
#include "app/editor_init.h"
#include "app/module_views/event_player/event_player_view.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "engine/players/tests/event_player_support.h"
#include "quib/kit/notifications.h"
#include "quib/kit/tests/kit_world.h"
#include "platform/panels/panels.h"
#include "platform/startup/startup.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/system/osx/osx_app.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "strova/core/convert.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/animation.h"
#include "strova/glx/scenes.h"
#include "zove/ext_in.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::EventPlayerView;
using Tessaline::PatternEditor;

using KeyUpMsg = RAZ::MsgType<RAZ::Keys::kKeyUp.value, System::KeyCode, RAZ::Keys::kKeycode.value, bool,
                              RAZ::Keys::kRepeat.value, Flags<u8>, RAZ::Keys::kModifiers.value>;

// Builds the string from pointer and size, so the text does not need to end with a terminator.
std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Holds one real event player and an editor over it. Tests change the player or send the view
// messages, then call OnUpdate where a check depends on what the view derives from the player,
// such as its texts.
struct ViewRig
{
    ViewRig()
    {
        KitTest::World::Get();
        view = Make();
    }
    // Makes a further editor over the same player, so a test can check what a second view reads
    // back from the module. The result is empty if the factory hands out some other type, which is
    // why the first test asserts on it before using it. OnUpdate has already run, so the texts can
    // be read at once.
    Reference<EventPlayerView> Make()
    {
        Reference<Strova::Object> made(
            &Tessaline::GetModuleViewServices().createEventPlayerView(*rig.player));
        Reference<EventPlayerView> typed(dynamic_cast<EventPlayerView*>(made.Get()));
        if (typed.Get()) typed->OnUpdate();
        return typed;
    }
    // Sends the key straight to the view with the modifiers inside the message. The application's
    // own modifier state is not touched; the Option test further down sets that state itself and
    // goes through OnKeyPress instead. The result tells whether the view took the key.
    bool Key(System::KeyCode code, u8 modifiers = 0)
    {
        RAZ::KeyDownMsg message(code, false, Flags<u8>{modifiers});
        return view->OnMessage(*view, message);
    }
    // Reads the name of the last undo step, which is found on the history entry before the newest
    // one. Call it only after an edit, since the previous entry is dereferenced without a check.
    std::wstring LastStep()
    {
        Zove::Network& n = *rig.patch.network;
        const auto text = n.GetHistoryDescription(*n.GetNewest()->GetPrev());
        return std::wstring(text.GetData(), text.GetSize());
    }

    // Must stay declared before the view: Make needs the player, and members are destroyed in
    // reverse order, so the view lets go before the player's rig does.
    PlayerTest::Rig rig;
    Reference<EventPlayerView> view;
};

TEST(EventPlayerView, FactoryResetAndTexts)
{
    ViewRig r;
    ASSERT_NE(r.view.Get(), nullptr);
    EXPECT_STREQ(r.view->GetClass().name, "EventPlayerView");
    EXPECT_EQ(r.view->GetClass().parent, &Tessaline::Editor::kObjectType);
    EXPECT_EQ(r.view->GetFlags(), 0x1000001u);
    // A module that is no event player gets no editor. The factory returns a reference, so "none"
    // is the address of the shared null object and not a null pointer.
    EngineTest::Probe& other = r.rig.patch.Add();
    EXPECT_EQ(&Tessaline::GetModuleViewServices().createEventPlayerView(other),
              static_cast<Strova::Object*>(&Strova::Detail::gNullObject));

    // Nothing stored: the view resets to notes 36 to 59 over the whole pattern.
    EXPECT_FALSE(r.view->OnDecode(0));
    r.view->OnReset();
    EXPECT_EQ(r.view->offset.y, 36.0f);
    EXPECT_EQ(r.view->range.height, 24.0f);
    EXPECT_EQ(r.view->range.width, 1536.0f);
    EXPECT_EQ(r.view->edit.newEventVelocity, 0.75f);
    EXPECT_TRUE(r.view->edit.snap);
    EXPECT_FALSE(r.view->ShowsDrumMap());

    EXPECT_EQ(W(r.view->lengthText), L"1 bars");
    EXPECT_EQ(W(r.view->gridText), L"1/16");
    // 2304 ticks over a 4/4 bar of 1536 make 1.5 bars. The text is built in OnUpdate, so it has to
    // run after the change and before the check.
    r.view->edit.SetPatternLength(2304);
    r.view->OnUpdate();
    EXPECT_EQ(W(r.view->lengthText), L"1.5 bars");
    // Signatures the dialog accepts, and one stored unchecked, count without dividing by zero.
    r.rig.player->SetSignature(Tessaline::Engine::EventPlayer::Signature(u8(2), u8(2)));
    r.view->OnUpdate();
    // A beat is a whole note of 1536 ticks divided by the signature's lower number: 1536 / 2 =
    // 768.
    EXPECT_EQ(r.view->beatUnit, 768u);
    r.rig.player->SetSignature(Tessaline::Engine::EventPlayer::Signature(u8(0), u8(4)));
    r.view->OnUpdate();
    // With no beats in the bar the length is counted as if there were one: 2304 / 384 = 6.
    EXPECT_EQ(W(r.view->lengthText), L"6 bars");

    const auto types = r.view->GetSupportedFileTypes();
    ASSERT_GE(types.GetSize(), 2u);
    EXPECT_EQ(W(types[types.GetSize() - 1]), L"mid");

    // No cursor while stopped.
    r.rig.player->Play(false);
    r.view->OnClock(0.016f);
    EXPECT_EQ(r.view->playCursor, -64);
}

TEST(EventPlayerView, Keys)
{
    ViewRig r;
    // The rows run in order, each starting from the grid the row before left, beginning at 96. Key
    // 63 switches between straight and triplet (96 * 2 / 3 = 64, and back), 71 halves and 70
    // doubles. The repeated 71 checks the lower end: a triplet grid stops at 32 and a straight one
    // at 48, and the key still counts as handled.
    const struct
    {
        System::KeyCode code;
        u32 grid;
    } grids[] = {{System::KeyCode(63), 64}, {System::KeyCode(71), 32}, {System::KeyCode(71), 32},
                 {System::KeyCode(70), 64}, {System::KeyCode(63), 96}, {System::KeyCode(71), 48},
                 {System::KeyCode(71), 48}, {System::KeyCode(70), 96}};
    for (const auto& g : grids)
    {
        EXPECT_TRUE(r.Key(g.code));
        EXPECT_EQ(r.rig.player->GetGrid(), g.grid) << int(g.code);
        // The length of newly drawn notes follows the grid; without this a finer grid would still
        // draw the old, longer notes.
        EXPECT_EQ(r.view->edit.newEventLength, g.grid);
    }
    EXPECT_TRUE(r.Key(System::KeyCode(50))); // G
    EXPECT_FALSE(r.view->edit.snap);
    EXPECT_FALSE(r.Key(System::KeyCode(50), 8)); // Command+G is not the view's

    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(60, 4, 96, 0.5f));
    pattern.AddEvent(PlayerTest::Note(62, 200, 96, 0.5f));
    r.rig.player->SetPattern(0, std::move(pattern));
    r.view->OnUpdate();
    EXPECT_TRUE(r.Key(System::KeyCode(44), 8)); // Command+A
    // Moves the selection one grid step of 96 ticks to the left. The note at 200 goes to 104; the
    // one at 4 goes to -92, which wraps round the pattern of 1536 to 1444. The list stays ordered
    // by time, so the two notes change places and index 0 is now the one that was at 200.
    EXPECT_TRUE(r.Key(System::KeyCode(26), 4)); // Option+Left
    {
        // The release arrives with no modifiers and ends the nudge, so that it stands in the
        // history as a finished step before its name is read.
        KeyUpMsg up(System::KeyCode(26), false, Flags<u8>{});
        EXPECT_TRUE(r.view->OnMessage(*r.view, up));
    }
    EXPECT_EQ(r.LastStep(), L"Nudge");
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetValue(0).time, 104u);
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetValue(1).time, 1444u); // 4 - 96 wraps

    r.view->OnUpdate();
    EXPECT_TRUE(r.Key(System::KeyCode(19)));
    EXPECT_EQ(r.LastStep(), L"Clear Events");
    EXPECT_TRUE(r.rig.player->GetPattern(0).events.Empty());
}

// Keys as the window delivers them: a release goes to whoever took the press and carries no
// modifiers. Right, Right, Up with Option held is one undo step, ended by letting Option go.
TEST(EventPlayerView, NudgeLastsWhileOptionIsHeld)
{
    ViewRig r;
    // This is the application's modifier state, shared by the whole process. It has to be back at
    // 0 when the test ends, or later tests would run with Option held.
    u8& held = System::OSX::App::Acquire().m_modifiers;
    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(60, 400, 96, 0.5f));
    r.rig.player->SetPattern(0, std::move(pattern));
    r.view->OnUpdate();
    EXPECT_TRUE(r.Key(System::KeyCode(44), 8)); // Command+A
    held = System::kModifierOption;
    // The change of a modifier reaches the view as key code 0, after the held state has been set.
    // The release below follows the same order: first the state, then the key.
    r.view->OnKeyPress(System::KeyCode(0), false);
    for (const System::KeyCode arrow : {System::KeyCode(27), System::KeyCode(27), System::KeyCode(24)})
    {
        EXPECT_TRUE(r.view->OnKeyPress(arrow, false));
        r.view->OnKeyRelease(arrow);
        // Letting go of an arrow must not close the transaction. If it did, the three moves would
        // become three undo steps and the single Undo below would take back only the last.
        EXPECT_NE(PatternEditor::st_transaction, nullptr); // Option still held
    }
    held = 0;
    r.view->OnKeyRelease(System::KeyCode(0));
    EXPECT_EQ(PatternEditor::st_transaction, nullptr);
    // Two moves right add 2 * 96 ticks, giving 592, and one move up adds a semitone, 60 to 61.
    const auto& moved = r.rig.player->GetPattern(0).events.GetValue(0);
    EXPECT_EQ(moved.time, 400u + 2 * 96u);
    EXPECT_EQ(moved.note, 61);
    EXPECT_EQ(r.LastStep(), L"Nudge");
    r.rig.patch.network->Undo();
    // The pattern is read again after the undo instead of through the earlier reference, which was
    // taken from the state before it.
    const auto& back = r.rig.player->GetPattern(0).events.GetValue(0);
    EXPECT_EQ(back.time, 400u);
    EXPECT_EQ(back.note, 60);
}

TEST(EventPlayerView, PopupItems)
{
    ViewRig r;
    r.rig.player->SetSignature(Tessaline::Engine::EventPlayer::Signature(u8(6), u8(8)));
    // The entry is an index into 1, 2, 4 and so on bars, and the bar follows the signature: at 6/8
    // it is 6 * 192 = 1152 ticks, so index 2 gives 4 * 1152 = 4608.
    r.view->OnLengthItem(2);
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 4608u);
    EXPECT_EQ(r.LastStep(), L"Edit Pattern");
    r.view->OnLengthItem(6); // "Signature" is not a length
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 4608u);
    r.view->OnGridItem(192);
    EXPECT_EQ(r.rig.player->GetGrid(), 192u);
    // Zero is no grid size but the switch between straight and triplet, applied to the current
    // grid: 192 * 2 / 3 = 128. The length of new notes follows here as it does for the keys.
    r.view->OnGridItem(0);
    EXPECT_EQ(r.rig.player->GetGrid(), 128u);
    EXPECT_EQ(r.view->edit.newEventLength, 128u);
}

// OnEncode stores the view's state with the player, and a fresh view over the same player decodes
// it. The second encode replaces the first.
TEST(EventPlayerView, ViewStateTravelsWithTheModule)
{
    ViewRig r;
    r.view->OnReset();
    // A view of 8 notes is encoded but refused when read back, so OnDecode returns false and the
    // caller can fall back to a reset. The 12 notes used below are accepted.
    r.view->range.height = 8.0f;
    r.view->OnEncode();
    EXPECT_FALSE(r.Make()->OnDecode(0));

    r.view->offset = {192.0f, 40.0f};
    r.view->range = {768.0f, 12.0f};
    r.view->laneShown = true;
    r.view->edit.newEventLength = 192;
    r.view->edit.snap = false;
    r.view->OnEncode();
    Reference<EventPlayerView> again = r.Make();
    ASSERT_TRUE(again->OnDecode(0));
    EXPECT_EQ(again->offset.x, 192.0f);
    EXPECT_EQ(again->offset.y, 40.0f);
    EXPECT_EQ(again->range.width, 768.0f);
    EXPECT_EQ(again->range.height, 12.0f);
    EXPECT_TRUE(again->laneShown);
    EXPECT_EQ(again->edit.newEventLength, 192u);
    EXPECT_FALSE(again->edit.snap);
}

TEST(EventPlayerView, ExportMidiSavesWhereTheDialogSays)
{
    ViewRig r;
    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(60, 0, 96, 0.75f));
    r.rig.player->SetPattern(0, std::move(pattern));
    Platform::Panels::Fake& panels = Platform::Startup::GetFakes()->panels;
    // The fake panels are shared by the process, so requests from earlier tests are dropped before
    // counting.
    panels.requests.clear();
    // No answer has been queued, which the fake treats as a cancelled dialog. The request is
    // recorded all the same, so its title and types can be checked.
    EXPECT_FALSE(r.view->ExportMidi()); // cancelled
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Export MIDI");
    EXPECT_EQ(panels.requests[0].types, (std::vector<std::string>{"mid"}));

    // The header's file menu ends with the export, which saves where the dialog says.
    Reference<EditorTest::RecordingMenu> menu = KitTest::Make<EditorTest::RecordingMenu>();
    Tessaline::Editor::PopulateMenu request(Tessaline::Editor::kFileContext, *menu);
    EXPECT_TRUE(r.view->OnMessage(*r.view, request));
    ASSERT_GE(menu->entries.size(), 2u);
    EXPECT_EQ(menu->Lines().back(), "Export MIDI");
    EXPECT_EQ(menu->Lines()[menu->entries.size() - 2], "-");
    Testing::TempFolder folder;
    // The answer has to be queued before the press, because the dialog opens and returns within
    // that call.
    panels.answers.push_back({true, folder.Native("out.mid")});
    RAZ::MouseDownMsg press(false, false);
    RAZ::Object& item = *menu->entries.back().object;
    EXPECT_TRUE(item.Send(press, item));
    const std::vector<unsigned char> file = Testing::ReadWholeFile(folder.Native("out.mid"));
    // A MIDI file header takes 14 bytes and a track header 8, which leaves 12 for the events. Byte
    // 22 is the first delta time, so the note-on status is at 23, the note at 24 and the velocity
    // at 25: 0.75 * 127 = 95.25, stored as 95 or 0x5F.
    ASSERT_EQ(file.size(), 34u);
    EXPECT_EQ(file[23], 0x90);
    EXPECT_EQ(file[25], 0x5F);

    // A place that cannot be written (inside a plain file) says so.
    std::vector<std::string> notes;
    RAZ::SetEventHandler(*r.view, Quib::kNotification, [&notes](RAZ::Object&, RAZ::Msg& message) {
        const Array<wchar_t> text = RAZ::ReadArgument<Array<wchar_t>>(message, Key(), Array<wchar_t>());
        notes.push_back(std::string(text.GetData(), text.GetData() + text.GetSize()));
        return true;
    });
    // The temporary stream closes at the end of the statement, so the file exists before the
    // export tries to use its name as a folder.
    std::ofstream(folder.Native("plain")) << "x";
    panels.answers.push_back({true, folder.Native("plain/out.mid")});
    EXPECT_FALSE(r.view->ExportMidi());
    EXPECT_EQ(notes, std::vector<std::string>{"Could not save " + folder.Native("plain/out.mid")});

    // The drag handle hands the same file, written in the cache folder, to the window's drag.
    const Array<wchar_t> caches = System::GetPath(System::kPathCaches);
    // The cache path belongs to the whole process. It points into the temporary folder only for
    // the one press and is put back before the checks, so a failing check cannot leave it changed.
    System::Detail::SetPath(
        System::kPathCaches,
        ToWString(ArrayViewOfType<const char>(folder.Native("caches/").c_str())).GetView());
    EXPECT_TRUE(r.view->OnMessage(*r.view->dragHandle, press));
    System::Detail::SetPath(System::kPathCaches, caches.GetView());
    // Nothing here creates the folders below the temporary one, so this also checks that the
    // export makes them.
    EXPECT_EQ(Testing::ReadWholeFile(folder.Native("caches/Tessaline/EventPlayer.mid")), file);
}

// A platform window whose file drag is dropped on this program, which may put another editor
// in this one's place before the drag returns.
class DroppingPlatform : public RazTest::RecordingPlatform
{
public:
    // Records the call before running the callback, so the drag is on record even when the
    // callback releases the editor that started it. With no callback set it only records.
    void DragFiles(const Array<Array<wchar_t>>& paths) override
    {
        RecordingPlatform::DragFiles(paths);
        if (onDrag) onDrag();
    }
    std::function<void()> onDrag;
};

TEST(EventPlayerView, MidiDraggedOutMayBeDroppedOnTheProgramThatMadeIt)
{
    ViewRig r;
    // Declared before the window, which is built on it, so that the window is destroyed first.
    Reference<DroppingPlatform> platform(new (*Strova::Detail::kStandardAllocator) DroppingPlatform());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    r.view->SetParent(*window->container);
    ASSERT_TRUE(r.view->HasWindow());
    Testing::TempFolder folder;
    const Array<wchar_t> caches = System::GetPath(System::kPathCaches);
    System::Detail::SetPath(
        System::kPathCaches,
        ToWString(ArrayViewOfType<const char>(folder.Native("caches/").c_str())).GetView());
    // The drop replaces the editor: its last holder lets it go while the drag runs.
    platform->onDrag = [&r]
    {
        // Detaching takes the editor out of the window's container, and clearing the reference
        // gives up the rig's hold. Both are needed for the editor to be gone while its own
        // OnMessage is still running.
        r.view->Detach();
        r.view = nullptr;
    };
    // A plain pointer on purpose of the check: a counted one would keep the editor alive through
    // the drop. It must not be used once OnMessage has returned. The handle does get a hold of its
    // own, as it is passed in as the source of the message.
    EventPlayerView* view = r.view.Get();
    Reference<RAZ::Object> handle(view->dragHandle.Get());
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(view->OnMessage(*handle, press));
    System::Detail::SetPath(System::kPathCaches, caches.GetView());
    EXPECT_EQ(platform->calls.back(), "DragFiles 1");
    EXPECT_EQ(r.view.Get(), nullptr);
    EXPECT_FALSE(Testing::ReadWholeFile(folder.Native("caches/Tessaline/EventPlayer.mid")).empty());
}

TEST(EventPlayerView, NotePreviewLightsTheKey)
{
    ViewRig r;
    EventPlayerView::PlayNoteMsg on(true, u8(61));
    EXPECT_TRUE(r.view->OnMessage(*r.view, on));
    EXPECT_EQ(r.view->keyboard.lit.count(61), 1u);
    EventPlayerView::PlayNoteMsg off(false, u8(61));
    // The off message has to name the same note as the on message; here it must leave no key lit
    // at all.
    EXPECT_TRUE(r.view->OnMessage(*r.view, off));
    EXPECT_TRUE(r.view->keyboard.lit.empty());
}

bool Selected(const RAZ::Object& object) { return object.CheckState(RAZ::Object::kSelected); }
// Sends the press as if it came from the given widget, then updates the view, because the buttons
// take their selected state and texts from the module in OnUpdate.
bool Press(EventPlayerView& view, RAZ::Object& source)
{
    RAZ::MouseDownMsg press(false, false);
    const bool handled = view.OnMessage(source, press);
    view.OnUpdate();
    return handled;
}
// Chooses the entry at that place in the menu, counting separators, as a press would.
void Choose(RAZ::Menu& menu, u32 index)
{
    // The menu itself emits the selection, so the handler put on it by the Populate call runs. The
    // context menu works differently: there the entry's own object emits a press.
    RAZ::Event message(RAZ::Keys::kMenuSelect);
    Data::Detail::Setter<const u32>::Store(message, RAZ::Keys::kIndex, index);
    menu.Emit(message);
}

TEST(EventPlayerWidgets, HeaderAndFooterButtonsFollowTheModule)
{
    ViewRig r;
    EventPlayerView& v = *r.view;
    EXPECT_EQ(W(RAZ::GetText(*v.lengthPopup)), L"1 bars");
    EXPECT_EQ(W(RAZ::GetText(*v.gridPopup)), L"1/16");
    EXPECT_EQ(W(RAZ::GetText(*v.velocityButton)), L"Vel");
    EXPECT_EQ(W(RAZ::GetText(*v.snapButton)), L"Snap");
    EXPECT_TRUE(Selected(*v.snapButton));

    EXPECT_TRUE(Press(v, *v.playButton));
    v.OnClock(0.016f);
    // Compared with the player and not with a fixed value, so the button is checked to follow the
    // module whatever the press led to.
    EXPECT_EQ(Selected(*v.playButton), r.rig.player->IsPlaying());

    // While recording the thru button is hidden; it comes back when recording stops.
    EXPECT_TRUE(Press(v, *v.recordButton));
    EXPECT_TRUE(r.rig.player->IsRecording());
    EXPECT_TRUE(Selected(*v.recordButton));
    EXPECT_TRUE(RAZ::HasExited(*v.thruButton));
    EXPECT_TRUE(Press(v, *v.recordButton));
    EXPECT_FALSE(r.rig.player->IsRecording());
    EXPECT_FALSE(RAZ::HasExited(*v.thruButton));

    EXPECT_TRUE(Press(v, *v.thruButton));
    EXPECT_TRUE(r.rig.player->EventsThruEnabled());
    EXPECT_TRUE(Selected(*v.thruButton));
    EXPECT_TRUE(Press(v, *v.thruButton));
    EXPECT_FALSE(r.rig.player->EventsThruEnabled());

    // The velocity lane: the modulation list joins the left column before the footer, and the
    // lane's body is bounded to no height while hidden.
    EXPECT_FALSE(v.modulationList->IsLinked());
    EXPECT_EQ(Get<1>(RAZ::GetBounds(*v.laneViewport->body, Strova::Key())).height, 0.0f);
    EXPECT_TRUE(Press(v, *v.velocityButton));
    EXPECT_TRUE(v.laneShown);
    EXPECT_TRUE(Selected(*v.velocityButton));
    EXPECT_EQ(v.modulationList->GetNextSibling(), static_cast<RAZ::Core::Object*>(v.footer.Get()));
    EXPECT_GT(Get<1>(RAZ::GetBounds(*v.laneViewport->body, Strova::Key())).height, 0.0f);
    EXPECT_TRUE(Press(v, *v.velocityButton));
    EXPECT_FALSE(v.modulationList->IsLinked());

    // Snap off changes the layout key, so the button follows.
    EXPECT_TRUE(Press(v, *v.snapButton));
    EXPECT_FALSE(v.edit.snap);
    EXPECT_FALSE(Selected(*v.snapButton));

    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(60, 0, 96, 0.5f));
    r.rig.player->SetPattern(0, std::move(pattern));
    // Doubling copies the content as well as extending the length: 1536 becomes 3072 ticks and the
    // one note becomes two.
    EXPECT_TRUE(Press(v, *v.doubleButton));
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 3072u);
    EXPECT_EQ(W(RAZ::GetText(*v.lengthPopup)), L"2 bars");
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetSize(), 2u);

    // The beat ruler's unit and labels, the finest lines at the grid.
    EXPECT_EQ(v.beatGrid->unit, 384.0f);
    // Bars and beats count from one: 1920 = 1536 + 384 is one bar and one beat in, hence 2:2.
    EXPECT_EQ(W(v.beatGrid->label(1920.0f)), L"2:2");
    EXPECT_EQ(v.snapGrid->unit, 96.0f);
    EXPECT_EQ(v.rowGrid->unit, 12.0f);
}

TEST(EventPlayerWidgets, PopupMenusListAndChoose)
{
    ViewRig r;
    EventPlayerView& v = *r.view;
    Reference<EditorTest::RecordingMenu> lengths(new (*Strova::Detail::kStandardAllocator)
                                                     EditorTest::RecordingMenu());
    v.PopulateLengthMenu(*lengths);
    EXPECT_EQ(lengths->Lines(), (std::vector<std::string>{"1 bars", "2 bars", "4 bars", "8 bars", "16 bars",
                                                          "32 bars", "-", "Signature"}));
    Choose(*lengths, 2);
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 4u * 1536u);
    Choose(*lengths, 7); // "Signature" is no length
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 4u * 1536u);

    // Builds a new menu on each call, since the marked entries reflect the grid at the time of
    // filling. A menu opened earlier keeps its old marks.
    const auto grid = [&]
    {
        Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator)
                                                      EditorTest::RecordingMenu());
        v.PopulateGridMenu(*menu);
        return menu;
    };
    Reference<EditorTest::RecordingMenu> straight = grid();
    EXPECT_EQ(straight->Lines(),
              (std::vector<std::string>{"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "-", "Triplets"}));
    EXPECT_TRUE(Selected(*straight->entries[4].object)) << "96 ticks is 1/16";
    EXPECT_FALSE(Selected(*straight->entries[7].object));
    Choose(*straight, 3);
    EXPECT_EQ(r.rig.player->GetGrid(), 192u);
    Choose(*straight, 7); // "Triplets" toggles
    EXPECT_EQ(r.rig.player->GetGrid(), 128u);
    EXPECT_EQ(v.edit.newEventLength, 128u);
    Reference<EditorTest::RecordingMenu> triplets = grid();
    EXPECT_TRUE(Selected(*triplets->entries[7].object));
    // The entries name straight lengths, and the triplet setting is applied on top: 1/32 is 48
    // ticks, and 48 * 2 / 3 = 32.
    Choose(*triplets, 5);
    EXPECT_EQ(r.rig.player->GetGrid(), 32u) << "1/32 of a triplet grid";
    v.OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(*v.gridPopup)), L"1/32 T");
}

TEST(EventPlayerWidgets, ContextMenuOverTheGrid)
{
    ViewRig r;
    EventPlayerView& v = *r.view;
    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(60, 50, 10, 0.5f));
    r.rig.player->SetPattern(0, std::move(pattern));
    v.OnUpdate();
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator)
                                                  EditorTest::RecordingMenu());
    // The point is in content units, ticks across and notes up, so 64.5 is the middle of the row
    // of note 64. Fill uses it later.
    v.PopulateContextMenu(*menu, {0.0f, 64.5f});
    EXPECT_EQ(menu->Lines(),
              (std::vector<std::string>{"Copy", "Paste (disabled)", "Clear", "-", "Fill", "-", "Quantise",
                                        "Quantise 50%", "-", "Quantise Start", "Quantise Start 50%", "-",
                                        "Octave Up", "Octave Down", "-", "Signature"}));
    const auto run = [&](const std::string& text)
    {
        RAZ::MouseDownMsg press(false, false);
        menu->Find(text)->object->Emit(press);
    };
    run("Quantise 50%");
    // The nearest grid line to 50 is 96, and half of the way there is 50 + 46 / 2 = 73.
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetValue(0).time, 73u);
    run("Octave Up");
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetValue(0).note, 72);
    // Fill writes the note under the point where the menu opened.
    run("Fill");
    unsigned filled = 0;
    const auto& events = r.rig.player->GetPattern(0).events;
    for (u32 i = 0; i < events.GetSize(); ++i)
        filled += events.GetValue(i).note == 64;
    // The pattern has 1536 / 96 = 16 grid steps and Fill writes to half that number. The original
    // note is at 72 by now and is not counted.
    EXPECT_EQ(filled, 8u);
}

TEST(EventPlayerWidgets, RulerWheelAndScrollSync)
{
    ViewRig r;
    EventPlayerView& v = *r.view;
    Zove::Network& network = *r.rig.patch.network;
    Reference<Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>, false> in(
        new (Strova::Detail::Heap()) Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>(network));
    in->Attach(network.GetRoot().GetOwnAccess());
    // The clicked beat, keeping the song's place within its beat.
    const struct
    {
        u32 song;
        float x;
        u32 position;
    } clicks[] = {{1000, 1000.0f, 1000}, {1000, 100.0f, 232}, {0, 1919.0f, 1536}};
    for (const auto& c : clicks)
    {
        // Set again for each row, because the click before has moved it.
        in->songPosition = c.song;
        v.OnRulerClick(c.x);
        EXPECT_EQ(in->songPosition, c.position) << c.x;
    }
    in->Detach(network.GetRoot().GetOwnAccess());

    // The grid leads at once; the note column's bar reaches the grid on the next frame.
    for (RAZ::ViewPort* viewport :
         {v.gridViewport.Get(), v.keyboardViewport.Get(), v.laneViewport.Get(), v.rulerViewport.Get()})
    {
        // There is no window in this test to lay the viewports out, so they get a size and an
        // update by hand before their views are used.
        viewport->SetSize(RAZ::Size(1024.0f, 512.0f));
        RAZ::Detail::UpdateNow(*viewport);
    }
    v.OnReset();
    v.gridViewport->GetView().SetView(RAZ::Point(384.0f, 48.0f), RAZ::Size(768.0f, 12.0f));
    EXPECT_EQ(v.offset.x, 384.0f);
    EXPECT_EQ(v.range.height, 12.0f);
    EXPECT_EQ(v.keyboardViewport->GetView().GetOffset().y, 48.0f);
    EXPECT_EQ(v.keyboardViewport->GetView().GetViewRange().height, 12.0f);
    EXPECT_EQ(v.rulerViewport->GetView().GetOffset().x, 384.0f);
    EXPECT_EQ(v.laneViewport->GetView().GetViewRange().width, 768.0f);
    // Only the vertical part matters to the note column. The grid takes over offset 30 and height
    // 20 on the frame but keeps its own x of 384.
    v.keyboardViewport->GetView().SetView(RAZ::Point(0.0f, 30.0f), RAZ::Size(1.0f, 20.0f));
    EXPECT_EQ(v.gridViewport->GetView().GetOffset().y, 48.0f) << "not before the frame";
    v.syncPending = true; // as the pointer at the note column's bar marks it
    v.OnClock(0.016f);
    EXPECT_EQ(v.gridViewport->GetView().GetOffset().y, 30.0f);
    EXPECT_EQ(v.gridViewport->GetView().GetViewRange().height, 20.0f);
    EXPECT_EQ(v.gridViewport->GetView().GetOffset().x, 384.0f);

    // Plus zooms the time axis in, minus out; with Command the notes. The note column follows.
    {
        // Turns animation off for this block, so a zoom has its final value as soon as the key
        // returns. Every zoom in is followed by its zoom out, so the next pair can compare with
        // the same starting range.
        RAZ::AnimationScope instant(false);
        const RAZ::Size before = v.gridViewport->GetView().GetViewRange();
        EXPECT_TRUE(r.Key(System::KeyCode(31)));
        EXPECT_EQ(v.gridViewport->GetView().GetViewRange().width, before.width / 2.0f);
        EXPECT_TRUE(r.Key(System::KeyCode(30)));
        EXPECT_EQ(v.gridViewport->GetView().GetViewRange().width, before.width);
        EXPECT_TRUE(r.Key(System::KeyCode(43), 8));
        EXPECT_EQ(v.gridViewport->GetView().GetViewRange().height, before.height / 2.0f);
        EXPECT_EQ(v.keyboardViewport->GetView().GetViewRange().height, before.height / 2.0f);
        EXPECT_TRUE(r.Key(System::KeyCode(42), 8));
        EXPECT_EQ(v.gridViewport->GetView().GetViewRange().height, before.height);
    }

    // The wheel scrolls the grid down the notes, and the note column follows.
    {
        RAZ::AnimationScope instant(false);
        v.OnWheel({0.0f, -0.25f});
    }
    EXPECT_LT(v.gridViewport->GetView().GetOffset().y, 30.0f);
    EXPECT_EQ(v.keyboardViewport->GetView().GetOffset().y, v.gridViewport->GetView().GetOffset().y);
}

std::vector<u32> Levels(const Tessaline::EventPlayerWidgets::ZoomWidget& zoom)
{
    return std::vector<u32>(zoom.levels.GetData(), zoom.levels.GetData() + zoom.levels.GetSize());
}

TEST(EventPlayerWidgets, ZoomBarsStepThroughDoublingLevels)
{
    ViewRig r;
    EventPlayerView& v = *r.view;
    for (RAZ::ViewPort* viewport : {v.gridViewport.Get(), v.keyboardViewport.Get(), v.laneViewport.Get()})
    {
        viewport->SetSize(RAZ::Size(1024.0f, 512.0f));
        RAZ::Detail::UpdateNow(*viewport);
    }
    v.OnReset();
    auto* lane = dynamic_cast<Tessaline::EventPlayerWidgets::ViewBar*>(v.laneViewport->bar[0].Get());
    auto* keys = dynamic_cast<Tessaline::EventPlayerWidgets::ViewBar*>(v.keyboardViewport->bar[1].Get());
    ASSERT_NE(lane, nullptr);
    ASSERT_NE(keys, nullptr);
    // The time bar starts at a quarter bar, the note bar at an octave; both end at the content.
    lane->zoom->OnUpdate();
    // A quarter of the 4/4 bar is 1536 / 4 = 384, and the levels double from there.
    EXPECT_EQ(Levels(*lane->zoom), (std::vector<u32>{384, 768, 1536, 3072}));
    keys->zoom->OnUpdate();
    EXPECT_EQ(Levels(*keys->zoom).front(), 12u);

    // A press takes the level of the view's range (1536 ticks); each 64 points of drag is a step.
    lane->zoom->OnMouseClick(1);
    EXPECT_EQ(lane->zoom->startLevel, 2);
    // The drag is counted from the level taken at the press, not from the previous row. From index
    // 2, 64 points lead to index 3 and -64 to index 1; a longer drag stops at the first or last
    // level instead of running out of the list.
    const struct
    {
        float drag;
        float level;
    } steps[] = {{0.0f, 1536.0f},  {64.0f, 3072.0f},   {96.0f, 3072.0f},
                 {-64.0f, 768.0f}, {-1000.0f, 384.0f}, {1000.0f, 3072.0f}};
    for (const auto& step : steps)
        EXPECT_EQ(lane->zoom->LevelAfter(step.drag), step.level) << step.drag;
    r.rig.player->SetSignature(Tessaline::Engine::EventPlayer::Signature(u8(6), u8(8)));
    lane->zoom->OnUpdate();
    // A 6/8 bar has 1152 ticks, so the levels start at 288. Doubling 2304 would give 4608, past
    // the content, so the content's own 3072 closes the list although it is no doubling.
    EXPECT_EQ(Levels(*lane->zoom), (std::vector<u32>{288, 576, 1152, 2304, 3072}));
    EXPECT_FALSE(keys->zoom->CheckState(RAZ::Object::kDisabled)) << "the keyboard's rows zoom";
}
} // namespace
} // namespace ModuleViewsTest
