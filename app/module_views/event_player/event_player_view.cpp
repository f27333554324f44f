#include "app/module_views/event_player/event_player_view.h"

#include "app/interface/insertion.h"
#include "app/module_views/event_player/signature_dialog.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/utilities.h"
#include "strova/glx/standard_messages.h"

#include <algorithm>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
namespace Rules = EventPlayerRules;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass EventPlayerView::kObjectType(&Editor::kObjectType, &Strova::RunTimeTypeIndex<EventPlayerView>::value,
                                                       "EventPlayerView", Strova::Key("EventPlayerView"));

namespace
{
constexpr u32 kShiftBit = 0x2000, kCommandBit = 0x4000, kOptionBit = 0x8000;
constexpr u32 Letter(char c) { return 44u + static_cast<u32>(c - 'A'); }
} // namespace

EventPlayerView::EventPlayerView(Engine::EventPlayer& owner)
    : Editor(owner, 0x1000001), player(owner), edit(owner, keyboard)
{
    m_class = &kObjectType;
    EnableOnClock(true);
    Update();
}

EventPlayerView::~EventPlayerView() { edit.EndTransaction(); }

void EventPlayerView::OnUpdate()
{
    Editor::OnUpdate();
    const u32 length = edit.CurrentLength();
    const Rules::Signature signature = player.GetSignature();
    const Strova::s16 grid = static_cast<Strova::s16>(edit.snap ? player.GetGrid() : -player.GetGrid());
    const Strova::u64 key = static_cast<Strova::u64>(length) << 32 | static_cast<Strova::u64>(static_cast<Strova::u16>(grid)) << 16 |
                            static_cast<u32>(Strova::Get<0>(signature)) << 8 | Strova::Get<1>(signature);
    if (key != layoutKey)
    {
        layoutKey = key;
        lengthText = Rules::MakeLengthText(length, Rules::TicksPerBar(edit.GetPPQ(), signature));
        beatUnit = Rules::TicksPerBeat(edit.GetPPQ(), signature);
        gridText = Rules::GetGridDescription(edit.GetPPQ(), player.GetGrid()).text;
    }

    // One instrument with a drum map shows its lanes; anything else the keyboard.
    Engine::iDrumMap* found = nullptr;
    const auto instruments = GetDestinationInstruments(player, 0);
    if (instruments.GetSize() == 1) found = Quib::FindInterface<Engine::iDrumMap>(*instruments[0]);
    if (found != drumSource)
    {
        drumSource = found;
        drum.reset();
        if (found)
            drum = std::make_unique<DrumMapNotes>(*found, [this](bool on, u8 note)
                                                  { on ? player.PlayNote(note, 0.75f) : player.ReleaseNote(note); });
        edit.notes = drum ? static_cast<NoteListInterface*>(drum.get()) : &keyboard;
        content.height = std::max(16.0f, static_cast<float>(edit.notes->rowCount));
    }
    if (drum) drum->Refresh();
    content.width = 2.0f * static_cast<float>(length);
    edit.Rebuild();
}

void EventPlayerView::OnClock(float)
{
    const bool here = player.IsPlaying() && player.GetPlayingPattern() == player.GetCurrent();
    playCursor = here ? static_cast<int>(player.GetPlayPosition() / 96 * 96) : -64;
}

void EventPlayerView::OnReset()
{
    const float length = static_cast<float>(edit.CurrentLength());
    offset = {0.0f, 36.0f};
    range = {length, 24.0f};
    edit.newEventLength = player.GetGrid();
    edit.newEventVelocity = 0.75f;
}

void EventPlayerView::OnEncode() const
{
    edit.StoreViewState({laneShown ? 1u : 0u, laneHeight, content.width, content.height, offset.x, offset.y, range.width,
                         range.height, edit.newEventLength, edit.snap});
}

bool EventPlayerView::OnDecode(u32)
{
    const auto state = edit.ReadViewState();
    if (!state) return false;
    laneShown = state->laneShown != 0;
    laneHeight = state->laneHeight;
    content = {state->contentWidth, state->contentHeight};
    offset = {state->offsetX, state->offsetY};
    range = {state->rangeWidth, state->rangeHeight};
    edit.newEventLength = state->newEventLength;
    edit.snap = state->snap;
    return true;
}

void EventPlayerView::OnGetSupportedFileTypes(FileTypes& types) const
{
    Editor::OnGetSupportedFileTypes(types);
    types.Push(Strova::Array<wchar_t>(Strova::MakeView(kMid)));
}

void EventPlayerView::SetGrid(u32 grid)
{
    player.SetGrid(static_cast<Strova::u16>(grid));
    edit.newEventLength = player.GetGrid();
    Update();
}

void EventPlayerView::OnLengthItem(u32 k)
{
    if (k > 5) return;
    edit.SetPatternLength(Rules::LengthOfItem(k, edit.GetPPQ(), player.GetSignature()));
    Update();
}

bool EventPlayerView::ExportMidi()
{
    const Strova::Array<wchar_t> types[] = {Strova::Array<wchar_t>(Strova::MakeView(kMid))};
    const Strova::Array<wchar_t> title(Strova::MakeView(L"Export MIDI"));
    Quib::Library* library = Quib::Library::Get();
    // The last folder is remembered in the settings while a library is open.
    const Strova::Array<wchar_t> path =
        library ? RAZ::ShowFileDialog(library->GetSettings(), Strova::Key("EventPlayer/MidiExport"), true, title, types, {})
                : RAZ::ShowFileDialog(true, title, types, {});
    if (path.Empty()) return false;
    const Strova::Array<u8> bytes = Rules::ExportMidiFile(player, edit.GetPPQ());
    return Strova::File::Save(path.GetView(), bytes.GetView());
}

void EventPlayerView::OnGridItem(u32 value) { SetGrid(value ? value : Rules::ToggleTriplet(player.GetGrid())); }

bool EventPlayerView::OnKey(u32 code, u32 modifiers)
{
    if (code >= 24 && code <= 27 && (modifiers & PatternEditor::kOption)) return edit.NudgeKey(code, modifiers);
    const u32 value = code | ((modifiers & PatternEditor::kShift) ? kShiftBit : 0u) |
                      ((modifiers & PatternEditor::kCommand) ? kCommandBit : 0u) |
                      ((modifiers & PatternEditor::kOption) ? kOptionBit : 0u);
    const u32 grid = player.GetGrid();
    switch (value)
    {
    case Letter('G'): edit.snap = !edit.snap; break;
    case Letter('R'): player.IsRecording() ? player.StopRecording() : player.StartRecording(0); break;
    case Letter('T'): SetGrid(Rules::ToggleTriplet(grid)); break;
    case Letter('V'): laneShown = !laneShown; break;
    case 70: SetGrid(Rules::StepGrid(edit.GetPPQ(), grid, true)); break;
    case 71: SetGrid(Rules::StepGrid(edit.GetPPQ(), grid, false)); break;
    case Letter('A') | kCommandBit: edit.SelectAll(true); break;
    case Letter('C') | kCommandBit: edit.Copy(); break;
    case Letter('D') | kCommandBit: edit.SelectAll(false); break;
    case Letter('Q') | kCommandBit: edit.Execute(PatternEditor::kQuantise, static_cast<int>(grid), 0); break;
    case Letter('Q') | kCommandBit | kShiftBit: edit.Execute(PatternEditor::kQuantiseHalf, static_cast<int>(grid), 0); break;
    case Letter('T') | kCommandBit: ShowSignatureDialog(*this, *this); break;
    case Letter('V') | kCommandBit: edit.Paste(); break;
    case Letter('X') | kCommandBit:
        edit.Copy();
        edit.Clear();
        break;
    case 17:
    case 19: edit.Clear(); break;
    default: return false;
    }
    Update();
    return true;
}

bool EventPlayerView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const auto modifiers = [&]
    {
        const auto* flags = RAZ::FindArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers);
        return flags ? static_cast<u32>(flags->value) : 0u;
    };
    if (const u32 code = IsKey(message, RAZ::Keys::kKeyDown))
    {
        if (OnKey(code, modifiers())) return true;
    }
    else if (message.key == RAZ::Keys::kKeyUp)
    {
        edit.KeyUp(modifiers());
        return true;
    }
    else if (message.key == Strova::Key(PlayNoteMsg::kMessageKey))
    {
        const auto* play = RAZ::FindArgument<bool>(message, Strova::Key("play"));
        const auto* note = RAZ::FindArgument<u8>(message, Strova::Key("note"));
        if (play && note)
        {
            if (*play)
            {
                player.PlayNote(*note, 0.75f);
                edit.notes->Highlight(*note, 1);
            }
            else
            {
                player.ReleaseNote(*note);
                edit.notes->UnHighlight(*note);
            }
        }
        return true;
    }
    if (message.key == Strova::Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Strova::Key("menu"));
        if (menu && RAZ::ReadArgument<Strova::Key>(message, Strova::Key("context"), Strova::Key(0u)) == kFileContext)
        {
            PopulateFileMenu(*menu);
            menu->AddSeparator();
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Export MIDI"), 1), RAZ::Keys::kMouseDown,
                                     [this] { ExportMidi(); });
            return true;
        }
    }
    return Editor::OnMessage(source, message);
}

Strova::Object& CreateEventPlayerView(Engine::Module& module)
{
    auto* player = dynamic_cast<Engine::EventPlayer*>(&module);
    if (!player) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) EventPlayerView(*player);
}
} // namespace Tessaline
