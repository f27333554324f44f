/*
 * Builds the pattern editor's window and keeps its four viewports, ruler, note grid, note column
 * and velocity lane, on one shared view. That view lives in offset and range, with ticks across
 * and rows down; ApplyViews pushes it out, while OnScrollGrid and OnClock bring the user's
 * scrolling back in. Clicks, keys and menus act on the PatternEditor or the player and then call
 * Update, and OnUpdate reads the player's state again, swaps the note column if needed and
 * rebuilds the events. Drags skip that full pass until the mouse is released.
 */
#include "app/module_views/event_player/event_player_view.h"

#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/module_views/view_styles.h"
#include "app/ui/hints.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/styles.h"
#include "engine/instance_services.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/graphic_layer.h"
#include "strova/glx/scenes.h"
#include "strova/glx/style_record.h"
#include "strova/system/osx/osx_app.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "app/module_views/event_player/signature_dialog.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/utilities.h"
#include "strova/glx/standard_messages.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
namespace Rules = EventPlayerRules;
using Strova::u32;
using Strova::u8;

// Links this class to Editor's record under its own type index and name; the constructor stores
// its address in m_class.
const Strova::ObjectClass EventPlayerView::kObjectType(&Editor::kObjectType,
                                                       &Strova::RunTimeTypeIndex<EventPlayerView>::value,
                                                       "EventPlayerView", Strova::Key("EventPlayerView"));

namespace
{
// These bits lie above the key codes used here, so a code and its modifiers fit in one switch
// value: Command with C is 46 | 0x4000.
constexpr u32 kShiftBit = 0x2000, kCommandBit = 0x4000, kOptionBit = 0x8000;
// Takes capitals only: A is 44, G is 50 and Z is 69, which leaves 70 and 71 free for the two grid
// step keys.
constexpr u32 Letter(char c) { return 44u + static_cast<u32>(c - 'A'); }
} // namespace

namespace
{
// The new object goes straight into a Reference, so no raw owning pointer is left in the
// constructor.
template <class T, class... A> Strova::Reference<T> Make(A&&... arguments)
{
    return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
}
const RAZ::Style& Child(const RAZ::Style& style, const char* name)
{
    return *RAZ::Detail::ChildStyle(style, Strova::Key(name));
}
Strova::System::Colour ToSystem(const RAZ::Colour& c) { return {c.r, c.g, c.b, c.a}; }
} // namespace

// The editor starts on the plain keyboard as its note list. OnUpdate replaces that with a drum
// map's lanes when the player feeds a single instrument that has one, and puts the keyboard back
// when it no longer does.
EventPlayerView::EventPlayerView(Engine::EventPlayer& owner)
    : Editor(owner, 0x1000001), player(owner), edit(owner, keyboard)
{
    m_class = &kObjectType;
    beatGrid = Make<RAZ::Grid>(false);
    snapGrid = Make<RAZ::Grid>(false);
    rowGrid = Make<RAZ::Grid>(true);
    leftColumn = Make<RAZ::Object>();
    header = Make<RAZ::Object>();
    playButton = Make<RAZ::Button>();
    recordButton = Make<RAZ::Button>();
    thruButton = Make<RAZ::Button>();
    doubleButton = Make<RAZ::Button>();
    dragHandle = Make<RAZ::Button>();
    lengthPopup = Make<RAZ::Popup>();
    keyboardViewport = Make<RAZ::ViewPort>(true, false, true);
    modulationList = Make<RAZ::Object>();
    footer = Make<RAZ::Object>();
    velocityButton = Make<RAZ::Button>(Strova::Array<wchar_t>(Strova::MakeView(L"Vel")));
    gridPopup = Make<RAZ::Popup>();
    snapButton = Make<RAZ::Button>(Strova::Array<wchar_t>(Strova::MakeView(L"Snap")));
    rightColumn = Make<RAZ::Object>();
    rulerViewport = Make<RAZ::ViewPort>(true, false, true);
    rulerContent = Make<RAZ::Object>();
    gridViewport = Make<RAZ::ViewPort>(true, false, true);
    gridContent = Make<RAZ::Object>();
    laneViewport = Make<RAZ::ViewPort>(true, false, true);
    laneContent = Make<RAZ::Object>();
    keyboardWidget = Make<Keyboard>();
    // The note list reaches the widget through this plain pointer, while keyboardWidget holds the
    // reference to it.
    keyboard.keys = keyboardWidget.Get();
    noteRenderer = Strova::Reference<EventPlayerWidgets::Renderer<false>, false>(
        new (*Strova::Detail::kStandardAllocator) EventPlayerWidgets::Renderer<false>(*this));
    velocityRenderer = Strova::Reference<EventPlayerWidgets::Renderer<true>, false>(
        new (*Strova::Detail::kStandardAllocator) EventPlayerWidgets::Renderer<true>(*this));

    // Only the pointer at the note column or the lane (their bars, the wheel) leads them; what
    // their layout does to their views is the grid's to say.
    const auto byPointer = [](RAZ::ViewPort& viewport)
    {
        // Without a desktop there is no pointer to ask about, and a scroll then counts as caused
        // by layout.
        if (!RAZ::Core::desktop) return false;
        const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
        // Climbs from the object under the pointer to its ancestors, so a bar or a key inside the
        // viewport counts as the viewport itself. The climb ends at the shared null object as well
        // as at a null address.
        for (const RAZ::Object* up = &RAZ::Core::desktop->GetMouseOver(); up && up != none;
             up = &up->GetParent())
            if (up == &viewport) return true;
        return false;
    };
    // Marks the change and leaves the copying to OnClock. The |= keeps a mark that an earlier
    // signal set, even if this one comes from layout.
    keyboardScroll.emplace(keyboardViewport->GetView().GetSignal(),
                           [this, byPointer] { syncPending |= byPointer(*keyboardViewport); });
    laneScroll.emplace(laneViewport->GetView().GetSignal(),
                       [this, byPointer] { syncPending |= byPointer(*laneViewport); });
    // ApplyViews sets the grid's view itself, and that signal must not be taken for a scroll by
    // the user.
    gridScroll.emplace(gridViewport->GetView().GetSignal(),
                       [this]
                       {
                           if (!applyingViews) OnScrollGrid();
                       });

    // The hints come from the product library's resources; without one the buttons go unhinted.
    if (Quib::Library::Get())
    {
        HintFile& hints = HintFile::Retrieve(Strova::MakeView(L"vesk-hints.txt"));
        const std::pair<RAZ::Object*, const char*> hinted[] = {
            {playButton.Get(), "EventPlayerPlay"},  {recordButton.Get(), "EventPlayerRec"},
            {thruButton.Get(), "EventPlayerThru"},  {lengthPopup.Get(), "EventPlayerLen"},
            {doubleButton.Get(), "EventPlayerDbl"}, {dragHandle.Get(), "EventPlayerDrag"}};
        for (auto [object, key] : hinted)
            SetHint(*object, hints, Strova::Key(std::string_view(key)));
    }
    RAZ::SkipEnter(*thruButton, 1);

    const RAZ::Style& view = ModuleViewStyle(Strova::Key("EventPlayer"));
    const RAZ::Style& left = Child(view, "Left");
    const RAZ::Style& headerStyle = Child(left, "Header");
    const RAZ::Style& footerStyle = Child(left, "Footer");
    const RAZ::Style& right = Child(view, "Right");
    SetStyle(view);
    header->SetStyle(headerStyle);
    playButton->SetStyle(Child(headerStyle, "Play"));
    thruButton->SetStyle(Child(headerStyle, "EventsThru"));
    recordButton->SetStyle(Child(headerStyle, "Record"));
    doubleButton->SetStyle(Child(headerStyle, "Double"));
    lengthPopup->SetStyle(Child(view, "Popup"));
    dragHandle->SetStyle(Child(right, "Drag"));
    RAZ::SetStyle(*rulerViewport, Child(right, "Timeline"));
    RAZ::SetStyle(*keyboardViewport, Child(view, "Keyboard"));
    RAZ::SetStyle(*gridViewport, Child(view, "ViewPort"));
    modulationList->SetStyle(Child(view, "ModulationList"));
    RAZ::SetStyle(*laneViewport, Child(view, "Modulation"));
    footer->SetStyle(footerStyle);
    for (RAZ::Object* button :
         {static_cast<RAZ::Object*>(velocityButton.Get()), static_cast<RAZ::Object*>(gridPopup.Get()),
          static_cast<RAZ::Object*>(snapButton.Get())})
        button->SetStyle(Child(footerStyle, "Button"));
    keyboardWidget->SetStyle(Child(Child(view, "Keyboard"), "content"));
    keyboardWidget->SetAxis(true, false, false, false);

    // The first constructor makes the horizontal bar and the second the vertical one. The note
    // column has a vertical bar alone, which OnUpdate later finds as bar[1] to switch its zoom;
    // the lane below is the reverse.
    keyboardViewport->SetViewBarCtrs(
        RAZ::ViewPort::BarConstructor(RAZ::ViewPort::kCreateNullBar),
        RAZ::ViewPort::BarConstructor([](RAZ::ViewPort& v) -> RAZ::AbstractViewBar&
                                      { return EventPlayerWidgets::ViewBar::Create(v, true); }),
        false, false);
    keyboardViewport->EnableViewBars(false, true);
    laneViewport->SetViewBarCtrs(
        RAZ::ViewPort::BarConstructor([](RAZ::ViewPort& v) -> RAZ::AbstractViewBar&
                                      { return EventPlayerWidgets::ViewBar::Create(v, false); }),
        RAZ::ViewPort::BarConstructor(RAZ::ViewPort::kCreateNullBar), false, false);
    laneViewport->EnableViewBars(true, false);
    // Ruler and grid carry no bars: the ruler follows the shared view, and the grid is moved by
    // the wheel, the zoom keys and the bars of its neighbours.
    rulerViewport->EnableViewBars(false, false);
    gridViewport->EnableViewBars(false, false);
    rulerViewport->SetContent(*rulerContent);
    gridViewport->SetContent(*gridContent);
    laneViewport->SetContent(*laneContent);
    keyboardViewport->SetContent(*keyboardWidget);

    // The style's "Grid" layers find the rulers by id: none, "grid" and "y".
    const auto store = [](RAZ::Object& content, Strova::Key id, RAZ::Grid& grid)
    {
        content.OnStoreObject(
            Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<RAZ::Grid>::value), id),
            Strova::Reference<Strova::Object>(&grid));
    };
    rowGrid->SetUnit(12.0f, 0);
    // The same ruler object goes to all three contents, so the one SetUnit call in OnUpdate moves
    // the beat lines of ruler, grid and lane together.
    for (RAZ::Object* content : {rulerContent.Get(), gridContent.Get(), laneContent.Get()})
        store(*content, Strova::Key(), *beatGrid);
    store(*gridContent, Strova::Key("grid"), *snapGrid);
    store(*laneContent, Strova::Key("grid"), *snapGrid);
    store(*gridContent, Strova::Key("y"), *rowGrid);
    RAZ::SetGraphicLayerRedrawFn(
        *gridContent,
        RAZ::GraphicLayerRedrawFn([this](RAZ::Object& o) -> Strova::System::Graphic&
                                  { return EventPlayerWidgets::Renderer<false>::OnAlign(o, *this); }),
        Strova::Key());
    RAZ::SetGraphicLayerRedrawFn(
        *laneContent,
        RAZ::GraphicLayerRedrawFn([this](RAZ::Object& o) -> Strova::System::Graphic&
                                  { return EventPlayerWidgets::Renderer<true>::OnAlign(o, *this); }),
        Strova::Key());

    SetAxis(false, false, false, false);
    leftColumn->SetAxis(true, false, false, false);
    rightColumn->SetAxis(true, false, false, false);
    header->EnableAutoFit(false, true, false);
    footer->EnableAutoFit(false, true, false);
    struct Placing
    {
        RAZ::Object* child;
        RAZ::Object* parent;
        u8 x, y;
    };
    // The rows of one parent appear in the order in which its children are attached, and the two
    // columns are attached to the view last, when they already hold their own children.
    const Placing placing[] = {{playButton.Get(), header.Get(), 0, 3},
                               {recordButton.Get(), header.Get(), 0, 3},
                               {thruButton.Get(), header.Get(), 0, 3},
                               {lengthPopup.Get(), header.Get(), 3, 3},
                               {doubleButton.Get(), header.Get(), 0, 3},
                               {header.Get(), leftColumn.Get(), 0, 3},
                               {keyboardViewport.Get(), leftColumn.Get(), 3, 3},
                               {footer.Get(), leftColumn.Get(), 0, 3},
                               {velocityButton.Get(), footer.Get(), 0, 3},
                               {gridPopup.Get(), footer.Get(), 3, 3},
                               {snapButton.Get(), footer.Get(), 0, 3},
                               {rulerViewport.Get(), rightColumn.Get(), 0, 3},
                               {gridViewport.Get(), rightColumn.Get(), 3, 3},
                               {laneViewport.Get(), rightColumn.Get(), 0, 3},
                               {leftColumn.Get(), this, 0, 3},
                               {rightColumn.Get(), this, 3, 3}};
    for (const Placing& p : placing)
    {
        p.child->SetAlignment(0, p.x, p.y);
        p.child->SetParent(*p.parent);
    }
    // Left out of the table because OnUpdate links it ahead of the footer while the lane is shown
    // and detaches it when the lane is hidden.
    modulationList->SetAlignment(0, 0, 3);
    dragHandle->SetAlignment(1, 2, 1);
    dragHandle->SetParent(*rulerViewport);
    EnableEnterOnHover(*rulerViewport, *dragHandle);

    // The lane cannot be zoomed in further than PPQ ticks across, and it keeps its full height of
    // one unit.
    laneViewport->GetView().SetMinRange(RAZ::Size(static_cast<float>(edit.GetPPQ()), 1.0f));
    // These bounds hold until ApplyBounds replaces them with the size of the pattern and its rows.
    RAZ::SetBounds(*gridContent, Strova::Key(), RAZ::kLarge, RAZ::kLarge);
    for (RAZ::Object* content : {rulerContent.Get(), laneContent.Get()})
        RAZ::SetBounds(*content, Strova::Key(), RAZ::Size(RAZ::kLarge.width, 1.0f), RAZ::kLarge);
    RAZ::SetFlag(*this, Strova::Key("resize-x"), true);
    EnableOnAttachDetachWindow(true);
    EnableOnClock(true);
    Update();
}

// Closes an edit that is still open when the view goes. Like each mouse release, it makes the call
// without asking whether one is running.
EventPlayerView::~EventPlayerView() { edit.EndTransaction(); }

// Brings the whole view in line with the player and the editor. The order counts: the note column
// is settled before the bounds, because it gives the number of rows, and the bounds before the
// views, because new bounds rescale them. The events are rebuilt and drawn last.
void EventPlayerView::OnUpdate()
{
    Editor::OnUpdate();
    RAZ::Select(*velocityButton, laneShown);
    RAZ::Object& laneBody = *laneViewport->body;
    RAZ::EnableDraw(laneBody, Strova::Key(), laneShown);
    if (laneShown)
    {
        RAZ::ClearBounds(laneBody, Strova::Key());
        // Linked once and then left alone, since this runs on each update and not just when the
        // lane is switched on.
        if (!modulationList->IsLinked()) modulationList->InsertBefore(*footer);
    }
    else
    {
        // A height limit of zero folds the lane's body away while the viewport stays in the
        // column; ClearBounds above lifts the limit again.
        RAZ::SetBounds(laneBody, Strova::Key(), RAZ::kSmall, RAZ::Size(RAZ::kLarge.width, 0.0f));
        modulationList->Detach();
    }
    laneViewport->Accommodate();
    RAZ::Select(*thruButton, player.EventsThruEnabled());
    RAZ::Select(*recordButton, player.IsRecording());
    // Hidden while recording, not detached; each crossing starts its transition once.
    if (player.IsRecording() != RAZ::HasExited(*thruButton))
    {
        if (player.IsRecording())
            RAZ::Exit(*thruButton, false);
        else
            RAZ::Enter(*thruButton, 1);
    }

    const u32 length = edit.CurrentLength();
    const Rules::Signature signature = player.GetSignature();
    // The sign carries the snap state, so switching snap alone changes the key below: a grid of 24
    // becomes -24 with snap off.
    const Strova::s16 grid = static_cast<Strova::s16>(edit.snap ? player.GetGrid() : -player.GetGrid());
    // Packs what the texts and grid lines depend on into one number: the length in the upper 32
    // bits, the signed grid in the next 16 and the signature in the lowest 16. The grid passes
    // through a 16-bit unsigned type first, or the sign of a negative one would spread into the
    // length. An unchanged key skips the relabelling.
    const Strova::u64 key = static_cast<Strova::u64>(length) << 32 |
                            static_cast<Strova::u64>(static_cast<Strova::u16>(grid)) << 16 |
                            static_cast<u32>(Strova::Get<0>(signature)) << 8 | Strova::Get<1>(signature);
    if (key != layoutKey)
    {
        layoutKey = key;
        cachedLength = static_cast<float>(length);
        lengthText = Rules::MakeLengthText(length, Rules::TicksPerBar(edit.GetPPQ(), signature));
        beatUnit = Rules::TicksPerBeat(edit.GetPPQ(), signature);
        gridText = Rules::GetGridDescription(edit.GetPPQ(), player.GetGrid()).text;
        RAZ::SetText(*lengthPopup, lengthText);
        RAZ::SetText(*gridPopup, gridText);
        RAZ::Select(*snapButton, edit.snap);
        const u32 ppq = edit.GetPPQ();
        // The label function holds its own copies of the PPQ and the signature, so it does not
        // follow a later change; a new signature changes the key and brings a new function.
        beatGrid->SetUnit(static_cast<float>(beatUnit),
                          RAZ::Grid::LabelFunction([ppq, signature](float x)
                                                   { return Rules::MakeBeatDisplay(x, ppq, signature); }));
        snapGrid->SetUnit(static_cast<float>(player.GetGrid()), 0);
        laidOut = {}; // the views again on the next frame
    }

    // One instrument with a drum map shows its lanes; anything else the keyboard.
    Engine::iDrumMap* found = nullptr;
    std::optional<RAZ::Point> rows; // offset and height of the rows a new column shows
    Zove::Module* instrument = nullptr;
    const auto instruments = GetDestinationInstruments(player, 0);
    // With several destinations no single drum map could name the rows, so found and instrument
    // stay null and the keyboard is shown.
    if (instruments.GetSize() == 1)
    {
        instrument = instruments[0];
        found = Quib::FindInterface<Engine::iDrumMap>(*instrument);
    }
    if (found != drumSource)
    {
        drumSource = found;
        // The viewport lets go of the old column first, then the column itself is released, and
        // last the DrumMapNotes it was built on. In another order the column could still refer to
        // lanes that are gone.
        keyboardViewport->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        drumColumn = nullptr;
        drum.reset();
        noteColour = {1.0f, 1.0f, 1.0f, 1.0f};
        if (found)
        {
            // A press in the column sounds the note through the player, at the same 0.75 velocity
            // that previews from the keyboard use.
            drum = std::make_unique<DrumMapNotes>(
                *found,
                [this](bool on, u8 note) { on ? player.PlayNote(note, 0.75f) : player.ReleaseNote(note); });
            // A drum map was found on instrument, so it is not null here. Without a colour object
            // the notes keep the white set above.
            if (const ColourObject* colour = GetColour(*instrument))
                noteColour = ToSystem(colour->GetValue());
            drumColumn = Make<EventPlayerWidgets::DrumMapView>(*this, *drum, noteColour);
        }
        // The editor must point at the new list before the lines below read its row unit, zoom
        // rule and row count; the old list, if it was a drum map, has been destroyed by now.
        edit.notes = drum ? static_cast<NoteListInterface*>(drum.get()) : &keyboard;
        keyboardViewport->SetContent(drum ? static_cast<RAZ::Object&>(*drumColumn)
                                          : static_cast<RAZ::Object&>(*keyboardWidget));
        rowGrid->SetUnit(edit.notes->rowGridUnit, 0);
        // The bar may be absent or of another kind, so it is checked before its zoom handle is
        // switched. Fixed rows, as in a drum map, keep their height.
        if (keyboardViewport->bar[1].Get())
            if (auto* bar = dynamic_cast<EventPlayerWidgets::ViewBar*>(keyboardViewport->bar[1].Get()))
                RAZ::Enable(*bar->zoom, !edit.notes->fixedRows);
        // Fewer than 16 rows still get a content of 16, so a small drum map is not stretched over
        // the whole height.
        content.height = std::max(16.0f, static_cast<float>(edit.notes->rowCount));
        // The rows shown for the other column (notes 36 to 59 of the keyboard) may lie past
        // this one's, whose rows a drum map does not let the user zoom: keep what fits, not
        // what the viewports make of the old view in the new bounds.
        const float height = std::min(range.height, content.height);
        // Rows 36 to 59 shown before a 32-row map become offset 8 and height 24; before a 16-row
        // map, offset 0 and height 16. The height never exceeds the content, so the upper limit of
        // the clamp cannot be negative. The result is held in rows because ApplyBounds, further
        // down, disturbs the views.
        rows = {std::clamp(offset.y, 0.0f, content.height - height), height};
        laidOut = {};
    }
    if (drum)
    {
        // The instrument's own editor may have chosen another pad, so lanes and focus are read
        // again on each update, before the events are rebuilt and drawn.
        drum->Refresh();
        if (drumColumn.Get()) drumColumn->Realign();
    }
    // Twice the pattern's length, which leaves as much room after its end as the pattern itself
    // takes: 1536 ticks give a width of 3072.
    content.width = 2.0f * static_cast<float>(length);
    ApplyBounds();
    if (rows)
    {
        // New bounds scale the viewports' views with them (24 keyboard rows became a row and
        // a half of a drum map): the rows chosen go on after.
        offset.y = rows->x;
        range.height = rows->y;
        ApplyViews();
    }
    // Comes before both Realign calls, so that grid and lane are laid out from the new event list
    // and not from the old one.
    edit.Rebuild();
    gridContent->Realign();
    laneContent->Realign();
}

// Gives the grid its full size in ticks and rows. Ruler and lane share the width but are one unit
// high, which is why their views below use a height of 1.
void EventPlayerView::ApplyBounds()
{
    RAZ::SetBounds(*gridContent, Strova::Key(), RAZ::Size(content.width, content.height), RAZ::kLarge);
    for (RAZ::Object* c : {rulerContent.Get(), laneContent.Get()})
        RAZ::SetBounds(*c, Strova::Key(), RAZ::Size(content.width, 1.0f), RAZ::kLarge);
}

// Pushes offset and range to all four viewports. Lane and ruler take the horizontal half, the note
// column takes the vertical half, and the grid takes both.
void EventPlayerView::ApplyViews()
{
    // The grid's own signal would copy its view back while the others are still old.
    applyingViews = true;
    laneViewport->GetView().SetView(RAZ::Point(offset.x, 0.0f), RAZ::Size(range.width, 1.0f));
    rulerViewport->GetView().SetView(RAZ::Point(offset.x, 0.0f), RAZ::Size(range.width, 1.0f));
    gridViewport->GetView().SetView(offset, range);
    keyboardViewport->GetView().SetView(RAZ::Point(0.0f, offset.y), RAZ::Size(1.0f, range.height));
    applyingViews = false;
    viewsPending = false;
    const RAZ::ViewPort::View& lane = laneViewport->GetView();
    const RAZ::ViewPort::View& keys = keyboardViewport->GetView();
    // Read back from the viewports instead of copied from the members, because a viewport may
    // clamp what it is given. OnClock compares against these values, so a clamp is not mistaken
    // for a move by the user. In appliedKeys, x holds the vertical offset and y the height.
    appliedLane = {lane.GetOffset().x, lane.GetViewRange().width};
    appliedKeys = {keys.GetOffset().y, keys.GetViewRange().height};
    keyboardViewport->Redraw();
    // Cleared last, since the SetView calls above can raise the signals that set it while the
    // pointer is over the column or the lane.
    syncPending = false;
}

// Answers a change of the grid's view. A resized grid is given the members' view again, while an
// unchanged size means that the grid was scrolled or zoomed, and then the members follow the grid.
void EventPlayerView::OnScrollGrid()
{
    // Until the grid has a size its view is clamped to nothing; the members keep what it should show.
    const RAZ::Size& body = gridViewport->body->size;
    if (body.width <= 0.0f || body.height <= 0.0f) return;
    if (body.width != laidOut.width || body.height != laidOut.height)
    {
        // A new size: the views again from the members, as the clamps of the old size left them.
        laidOut = body;
        // Inside the grid body's layout pass, what the other viewports mark for their own layout
        // is dropped when the pass ends, and the note column would keep its old scale: the
        // clock applies them.
        if (gridViewport->body->busy & RAZ::Core::kDirtyRealign)
            viewsPending = true;
        else
            ApplyViews();
        return;
    }
    // Here the grid leads: its view becomes the shared one and goes out to the other three.
    RAZ::ViewPort::View& view = gridViewport->GetView();
    offset = view.GetOffset();
    range = view.GetViewRange();
    ApplyViews();
}

// Does the work that signals leave for later: it moves the play cursor, notices a new grid size,
// and takes over what the bars of the note column or the lane changed. The size comes first,
// because after a resize the viewports' own views can no longer be relied on.
void EventPlayerView::OnClock(float)
{
    const bool here = player.IsPlaying() && player.GetPlayingPattern() == player.GetCurrent();
    // Rounded down to steps of 96 ticks, so the grid is redrawn once per step and not on each tick
    // of the clock: position 250 gives 192. When this pattern is not the one playing, -64 puts the
    // cursor left of the pattern's start.
    const int cursor = here ? static_cast<int>(player.GetPlayPosition() / 96 * 96) : -64;
    if (cursor != playCursor)
    {
        playCursor = cursor;
        gridContent->Redraw();
    }
    const RAZ::Size body = gridViewport->body->size;
    if (body.width != laidOut.width || body.height != laidOut.height)
    {
        // A new size: the views again from the members, as the clamps of the old size left them.
        laidOut = body;
        ApplyViews();
    }
    else if (syncPending)
    {
        // Only what the note column's or the lane's bar changed since the views were applied.
        const RAZ::ViewPort::View& lane = laneViewport->GetView();
        const RAZ::ViewPort::View& keys = keyboardViewport->GetView();
        // Each axis is compared by itself, so a scroll of the lane leaves the vertical view alone
        // and a scroll of the note column leaves the horizontal one.
        if (lane.GetOffset().x != appliedLane.x || lane.GetViewRange().width != appliedLane.y)
        {
            offset.x = lane.GetOffset().x;
            range.width = lane.GetViewRange().width;
        }
        // appliedKeys holds a vertical offset and height, in spite of its members being called x
        // and y.
        if (keys.GetOffset().y != appliedKeys.x || keys.GetViewRange().height != appliedKeys.y)
        {
            offset.y = keys.GetOffset().y;
            range.height = keys.GetViewRange().height;
        }
        ApplyViews();
    }
    else if (viewsPending)
        ApplyViews();
    RAZ::Select(*playButton, player.IsPlaying());
}

void EventPlayerView::OnAttachWindow()
{
    Editor::OnAttachWindow();
    // Tracking reports the pointer without a pressed button, which is what the hover marks and the
    // resize cursors need. OnDetachWindow ends it for both contents.
    RAZ::Detail::BeginMouseTracking(*gridContent, [this](const RAZ::Point& at) { OnPointerOverGrid(at); },
                                    {});
    RAZ::Detail::BeginMouseTracking(*laneContent, [this](const RAZ::Point& at) { OnPointerOverLane(at); },
                                    {});
}

void EventPlayerView::OnDetachWindow()
{
    RAZ::Detail::EndMouseTracking(*gridContent);
    RAZ::Detail::EndMouseTracking(*laneContent);
    // An edit cannot go on without the window that would bring its mouse release, so it is closed
    // here, ahead of the base class's own detaching.
    edit.EndTransaction();
    Editor::OnDetachWindow();
}

void EventPlayerView::OnPointerOverGrid(PatternEditor::Point at)
{
    const PatternEditor::Hover before = edit.hover;
    // Ticks and rows per screen pixel at the present zoom, kept in the editor for later use as
    // well as for the hover test that follows.
    edit.pixelSize = {gridViewport->GetView().GetPixelSize().width,
                      gridViewport->GetView().GetPixelSize().height};
    // A grid without a size yields zero here; one tick per pixel then stands in for it.
    edit.HoverGrid(at, edit.pixelSize.x > 0.0f ? edit.pixelSize.x : 1.0f);
    // The cursor is touched only when the kind of hover changes, not on each move of the pointer.
    if (edit.hover != before)
        gridContent->SetMouseCursor(edit.hover == PatternEditor::kHoverStart ||
                                            edit.hover == PatternEditor::kHoverEnd
                                        ? Strova::System::kCursorResizeLeftRight
                                        : Strova::System::kCursorArrow);
}

void EventPlayerView::OnPointerOverLane(PatternEditor::Point at)
{
    const RAZ::Size& px = laneViewport->GetView().GetPixelSize();
    // The lane is one unit high, so its fallback is a small fraction of a unit and not 1 as in the
    // horizontal direction.
    edit.HoverLane(at, {px.width > 0.0f ? px.width : 1.0f, px.height > 0.0f ? px.height : 1.0f / 128.0f});
    // An index at or past the number of events means that none is under the pointer.
    laneContent->SetMouseCursor(edit.hovered < edit.events.GetSize() ? Strova::System::kCursorResizeUpDown
                                                                     : Strova::System::kCursorArrow);
}

// Shows the whole pattern across and 24 rows from row 36, then sets the defaults for new events:
// one grid step long, at velocity 0.75.
void EventPlayerView::OnReset()
{
    const float length = static_cast<float>(edit.CurrentLength());
    offset = {0.0f, 36.0f};
    range = {length, 24.0f};
    ApplyViews();
    edit.newEventLength = player.GetGrid();
    edit.newEventVelocity = 0.75f;
}

void EventPlayerView::OnEncode() const
{
    // Takes the members and not the viewports' views, which may have been clamped. The values are
    // matched by position, so their order has to be the one of the fields that OnDecode reads.
    edit.StoreViewState({laneShown ? 1u : 0u, laneHeight, content.width, content.height, offset.x, offset.y,
                         range.width, range.height, edit.newEventLength, edit.snap});
}

// Returns false and changes nothing when there is no stored state. Otherwise the members are
// filled first, then the bounds are applied and then the views.
bool EventPlayerView::OnDecode(u32)
{
    const auto state = edit.ReadViewState();
    if (!state) return false;
    // Without a window the viewports have no size yet, and their views would clamp to nothing.
    if (!HasWindow())
        for (RAZ::ViewPort* viewport : {gridViewport.Get(), keyboardViewport.Get(), laneViewport.Get()})
        {
            viewport->SetSize(RAZ::Size(1024.0f, 512.0f));
            RAZ::Detail::UpdateNow(*viewport);
        }
    laneShown = state->laneShown != 0;
    laneHeight = state->laneHeight;
    content = {state->contentWidth, state->contentHeight};
    offset = {state->offsetX, state->offsetY};
    range = {state->rangeWidth, state->rangeHeight};
    edit.newEventLength = state->newEventLength;
    edit.snap = state->snap;
    // Bounds go first, as in OnUpdate: set afterwards, they would rescale the views just restored.
    ApplyBounds();
    ApplyViews();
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
    // Read back from the player instead of taken from the argument, so the length of new events
    // matches the grid that the player actually holds.
    edit.newEventLength = player.GetGrid();
    Update();
}

void EventPlayerView::OnLengthItem(u32 k)
{
    // Items 0 to 5 are the menu's lengths from 1 to 32. Its Signature entry comes after them, has
    // its own handler and is ignored here.
    if (k > 5) return;
    edit.SetPatternLength(Rules::LengthOfItem(k, edit.GetPPQ(), player.GetSignature()));
    Update();
}

// Returns true only once the file is written. A cancelled dialog ends quietly, while a failed save
// tells the user.
bool EventPlayerView::ExportMidi()
{
    const Strova::Array<wchar_t> types[] = {Strova::Array<wchar_t>(Strova::MakeView(kMid))};
    const Strova::Array<wchar_t> title(Strova::MakeView(L"Export MIDI"));
    Quib::Library* library = Quib::Library::Get();
    // The last folder is remembered in the settings while a library is open.
    const Strova::Array<wchar_t> path =
        library ? RAZ::ShowFileDialog(library->GetSettings(), Strova::Key("EventPlayer/MidiExport"), true,
                                      title, types, {})
                : RAZ::ShowFileDialog(true, title, types, {});
    if (path.Empty()) return false;
    const Strova::Array<u8> bytes = Rules::ExportMidiFile(player, edit.GetPPQ());
    if (Strova::File::Save(path.GetView(), bytes.GetView())) return true;
    SayNotSaved(*this, path.GetView());
    return false;
}

void EventPlayerView::OnGridItem(u32 value)
{
    // Zero is what the menu passes for its Triplets entry; any other value is the grid itself.
    SetGrid(value ? value : Rules::ToggleTriplet(player.GetGrid()));
}

// Returns true when the key was used; on false, OnMessage hands it to the base editor. Most
// shortcuts end in Update, while zooming and nudging return before it.
bool EventPlayerView::OnKey(u32 code, u32 modifiers)
{
    // Checked ahead of the switch, which has no cases for these codes. A nudge stays open until
    // Option is released, when OnMessage calls KeyUp.
    if (code >= 24 && code <= 27 && (modifiers & PatternEditor::kOption))
        return edit.NudgeKey(code, modifiers);
    // Moves the editor's modifier flags up to bits that cannot collide with a key code. A shortcut
    // therefore matches with exactly its own modifiers: G toggles the snap, but Shift with G finds
    // no case and returns false.
    const u32 value = code | ((modifiers & PatternEditor::kShift) ? kShiftBit : 0u) |
                      ((modifiers & PatternEditor::kCommand) ? kCommandBit : 0u) |
                      ((modifiers & PatternEditor::kOption) ? kOptionBit : 0u);
    const u32 grid = player.GetGrid();
    switch (value)
    {
    case 30:
    case 42:
    case 31:
    case 43:
    case 30 | kCommandBit:
    case 42 | kCommandBit:
    case 31 | kCommandBit:
    case 43 | kCommandBit:
        // Minus zooms out, plus or equals in; with Command along the notes.
        ZoomAtMouse((value & kCommandBit) != 0, (code == 31 || code == 43));
        // Zooming changes the view and neither the pattern nor the settings, so the Update at the
        // end is skipped.
        return true;
    case Letter('G'):
        edit.snap = !edit.snap;
        break;
    case Letter('R'):
        player.IsRecording() ? player.StopRecording() : player.StartRecording(0);
        break;
    case Letter('T'):
        SetGrid(Rules::ToggleTriplet(grid));
        break;
    case Letter('V'):
        laneShown = !laneShown;
        break;
    case 70:
        SetGrid(Rules::StepGrid(edit.GetPPQ(), grid, true));
        break;
    case 71:
        SetGrid(Rules::StepGrid(edit.GetPPQ(), grid, false));
        break;
    case Letter('A') | kCommandBit:
        edit.SelectAll(true);
        break;
    case Letter('C') | kCommandBit:
        edit.Copy();
        break;
    case Letter('D') | kCommandBit:
        edit.SelectAll(false);
        break;
    case Letter('Q') | kCommandBit:
        edit.Execute(PatternEditor::kQuantise, static_cast<int>(grid), 0);
        break;
    case Letter('Q') | kCommandBit | kShiftBit:
        edit.Execute(PatternEditor::kQuantiseHalf, static_cast<int>(grid), 0);
        break;
    case Letter('T') | kCommandBit:
        ShowSignatureDialog(*this, *this);
        break;
    case Letter('V') | kCommandBit:
        edit.Paste();
        break;
    case Letter('X') | kCommandBit:
        // The copy has to come first, since Clear removes the events it would take.
        edit.Copy();
        edit.Clear();
        break;
    case 17:
    case 19:
        edit.Clear();
        break;
    default:
        return false;
    }
    Update();
    return true;
}

void EventPlayerView::OnRulerClick(float x)
{
    auto* in =
        static_cast<Zove::ExtIn*>(Zove::RetrieveModule(static_cast<Zove::Network&>(player.GetNetwork())));
    // The test for a negative x also protects the cast below, as converting a negative float to an
    // unsigned integer is undefined.
    if (!in || x < 0.0f) return;
    in->SetSongPosition(Rules::RulerSongPosition(static_cast<u32>(x), in->songPosition, edit.GetPPQ()));
}

void EventPlayerView::OnWheel(RAZ::Point delta)
{
    // Halts a scroll that is still running, so the target below starts from where the grid is now.
    gridViewport->StopScroll(true);
    // One unit of wheel travel is 64 pixels at any zoom: with rows 16 pixels high a pixel is 1/16
    // of a row, and the grid moves by 4 rows.
    const float target = gridViewport->GetView().GetOffset().y +
                         delta.y * 64.0f * gridViewport->GetView().GetPixelSize().height;
    gridViewport->StartScroll(true, target);
}

// Halves or doubles the visible range around the pointer. With offset 0, range 1000 and the
// pointer at 250, its share is a quarter; zooming in gives a range of 500 from offset 125, and 250
// is again a quarter of the way in.
void EventPlayerView::ZoomAtMouse(bool vertical, bool in)
{
    RAZ::ViewPort::View& view = gridViewport->GetView();
    // Without a window there is no pointer, and the view's own offset takes its place: the share
    // is then 0 and the near edge stays put.
    const RAZ::Point mouse =
        gridContent->HasWindow() ? RAZ::GetMousePosition(*gridContent) : view.GetOffset();
    const float at = vertical ? mouse.y : mouse.x;
    const float offsetNow = vertical ? view.GetOffset().y : view.GetOffset().x;
    const float rangeNow = vertical ? view.GetViewRange().height : view.GetViewRange().width;
    const float next = in ? rangeNow * 0.5f : rangeNow * 2.0f;
    // The point under the pointer stays where it is.
    const float share = rangeNow > 0.0f ? (at - offsetNow) / rangeNow : 0.0f;
    RAZ::Zoom(*gridViewport, vertical, 0.125f, at - share * next, next, 0.0f);
}

void EventPlayerView::PopulateContextMenu(RAZ::Menu& menu, PatternEditor::Point at)
{
    // Adds one entry that runs its action on the mouse press, and returns it so that the caller
    // can still disable it.
    const auto item = [&menu](const wchar_t* text, auto&& run) -> RAZ::Object&
    {
        RAZ::Object& made = menu.AddItem(Strova::MakeView(text), 1);
        RAZ::SetEventHandlerVoid(made, RAZ::Keys::kMouseDown, std::forward<decltype(run)>(run));
        return made;
    };
    // Grid and note are fixed when the menu opens and copied into the entries, so moving the
    // pointer to an entry does not change what it acts on.
    const int grid = static_cast<int>(player.GetGrid());
    // The fraction within the row is dropped before the first note is added: y 12.7 in a column
    // that starts at note 36 gives note 48.
    const u8 note = static_cast<u8>(static_cast<int>(std::trunc(at.y)) + edit.notes->firstRowNote);
    item(L"Copy",
         [this]
         {
             edit.Copy();
             Update();
         });
    // Listed even when there is nothing to paste, but then disabled; that is decided once, as the
    // menu opens.
    RAZ::Enable(item(L"Paste",
                     [this]
                     {
                         edit.Paste();
                         Update();
                     }),
                edit.CanPaste());
    item(L"Clear",
         [this]
         {
             edit.Clear();
             Update();
         });
    menu.AddSeparator();
    item(L"Fill",
         [this, note]
         {
             edit.Fill(note);
             Update();
         });
    menu.AddSeparator();
    const std::pair<const wchar_t*, PatternEditor::ActionType> quantise[] = {
        {L"Quantise", PatternEditor::kQuantise},
        {L"Quantise 50%", PatternEditor::kQuantiseHalf},
        {nullptr, PatternEditor::kQuantise},
        {L"Quantise Start", PatternEditor::kQuantiseStart},
        {L"Quantise Start 50%", PatternEditor::kQuantiseStartHalf}};
    for (const auto& entry : quantise)
    {
        const wchar_t* text = entry.first;
        const PatternEditor::ActionType type = entry.second;
        // The entry without a text marks the place of a separator between the two groups.
        if (!text)
        {
            menu.AddSeparator();
            continue;
        }
        item(text,
             [this, type, grid]
             {
                 edit.Execute(type, grid, 0);
                 Update();
             });
    }
    menu.AddSeparator();
    // Moving by 12 rows is an octave on the keyboard only. In a drum map the rows are lanes, so
    // the entries are left out.
    if (!edit.notes->fixedRows)
    {
        item(L"Octave Up",
             [this]
             {
                 edit.Execute(PatternEditor::kNudge, 0, 12);
                 Update();
             });
        item(L"Octave Down",
             [this]
             {
                 edit.Execute(PatternEditor::kNudge, 0, -12);
                 Update();
             });
        menu.AddSeparator();
    }
    item(L"Signature", [this] { ShowSignatureDialog(*this, *this); });
}

void EventPlayerView::PopulateLengthMenu(RAZ::Menu& menu)
{
    // Six entries, 1, 2, 4, 8, 16 and 32, whose indices 0 to 5 are what OnLengthItem accepts.
    // Adding one here means raising the limit there.
    for (u32 n = 1; n <= 32; n *= 2)
    {
        // With a bar of a single tick, n ticks read as n bars, so the same function that labels
        // the popup also writes the entries.
        Strova::Array<wchar_t> text = Rules::MakeLengthText(n, 1);
        menu.AddItem(text.GetView(), 1);
    }
    menu.AddSeparator();
    RAZ::SetEventHandlerVoid(menu.AddItem(Strova::MakeView(L"Signature"), 1), RAZ::Keys::kMouseDown,
                             [this] { ShowSignatureDialog(*this, *this); });
    RAZ::SetOnMenuSelect(menu, [this](RAZ::Object&, u32 index) { OnLengthItem(index); });
}

// Lists the grids under labels made from their position: 1/1, 1/2, 1/4 and so on. The labels are
// right as long as GridMenuValues gives its values in that order, each half of the one before.
void EventPlayerView::PopulateGridMenu(RAZ::Menu& menu)
{
    const u32 grid = player.GetGrid();
    const Strova::Array<u32> values = Rules::GridMenuValues(edit.GetPPQ(), grid);
    std::vector<u32> kept;
    u32 n = 1;
    for (u32 value : values)
    {
        Strova::Array<wchar_t> text(Strova::MakeView(L"1/"));
        const std::wstring digits = std::to_wstring(n);
        for (wchar_t c : digits)
            text.Push(c);
        RAZ::Select(menu.AddItem(text.GetView(), 1), value == grid);
        kept.push_back(value);
        n *= 2;
    }
    menu.AddSeparator();
    RAZ::AddMenuOption(menu, Strova::MakeView(L"Triplets"), Rules::IsTriplet(grid));
    // The callback holds its own copy of the values, because it runs after this method has
    // returned. Triplets comes after them, so its index falls outside the list and is passed on as
    // 0, which OnGridItem takes as the toggle.
    RAZ::SetOnMenuSelect(menu, [this, kept](RAZ::Object&, u32 index)
                         { OnGridItem(index < kept.size() ? kept[index] : 0u); });
}

// Writes the pattern to one fixed file in the caches folder and drags that file out, so each drag
// replaces the file of the last. Without a window the file is still written and the result is
// true; false means that it could not be saved.
bool EventPlayerView::DragOutMidi()
{
    const Strova::Array<u8> bytes = Rules::ExportMidiFile(player, edit.GetPPQ());
    const WText& caches = Strova::System::GetPath(Strova::System::kPathCaches);
    // The folder's name is added directly to the caches path, which therefore has to end in a
    // separator.
    Strova::Array<wchar_t> folder(caches.GetView());
    for (wchar_t c : std::wstring_view(L"Tessaline/"))
        folder.Push(c);
    Strova::File::CreatePath(folder.GetView());
    Strova::Array<wchar_t> path(folder.GetView());
    for (wchar_t c : std::wstring_view(L"EventPlayer.mid"))
        path.Push(c);
    if (!Strova::File::Save(path.GetView(), bytes.GetView())) return false;
    lastDragFile = path;
    if (HasWindow())
    {
        Strova::Array<Strova::Array<wchar_t>> paths;
        paths.Push(path);
        GetWindow().DragFiles(paths);
    }
    return true;
}

// Sorts messages by kind: clicks, drags, releases, the wheel, popup menus, keys, note previews and
// the file menu. True means that the message was used up; what no branch takes goes to the base
// editor at the end.
bool EventPlayerView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const auto modifiers = [&]
    {
        const auto* flags = RAZ::FindArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers);
        return flags ? static_cast<u32>(flags->value) : 0u;
    };
    if (const u8 click = RAZ::IsClick(message))
    {
        const bool right = (click & 2) != 0, twice = (click & 4) != 0;
        const u32 held = Strova::System::GetModifierKeys();
        if (&source == gridContent.Get())
        {
            // Taken before the press is handled, so the context menu is filled for the same point
            // that GridPress was given.
            const PatternEditor::Point at = RAZ::GetMousePosition(*gridContent);
            switch (edit.GridPress(at, right, twice, held))
            {
            // Leaves before the Update below, as the press changed nothing. The context menu does
            // the same, because its entries call Update when they are chosen.
            case PatternEditor::kNotHandled:
                return false;
            case PatternEditor::kContextMenu:
            {
                Strova::Reference<RAZ::Menu> menu = OpenContextMenu();
                PopulateContextMenu(*menu, at);
                RAZ::EnableCapture(message, false, false);
                return true;
            }
            case PatternEditor::kCaptured:
                // The grid keeps the mouse after this press, so the drags and the release that
                // finish the edit arrive here too.
                RAZ::EnableCapture(message, true, false);
                break;
            case PatternEditor::kHandled:
                RAZ::EnableCapture(message, false, false);
                break;
            }
            Update();
            return true;
        }
        if (&source == laneContent.Get())
        {
            edit.LanePress(RAZ::GetMousePosition(*laneContent), held);
            Update();
            return true;
        }
        // From here on a click is a left one; the buttons and the ruler do not react to the right
        // button.
        if (right) return Editor::OnMessage(source, message);
        if (&source == rulerContent.Get())
            OnRulerClick(RAZ::GetMousePosition(*rulerContent).x);
        else if (&source == playButton.Get())
            player.Play(!player.IsPlaying());
        else if (&source == recordButton.Get())
            player.IsRecording() ? player.StopRecording() : player.StartRecording(0);
        else if (&source == thruButton.Get())
            ToggleThru((held & PatternEditor::kShift) != 0);
        else if (&source == doubleButton.Get())
            edit.DoublePattern();
        else if (&source == velocityButton.Get())
            laneShown = !laneShown;
        else if (&source == snapButton.Get())
            edit.snap = !edit.snap;
        else if (&source == dragHandle.Get())
        {
            // The drag runs until the drop, and a drop on this program may put another editor
            // in this one's place: nothing of it is touched after one that ended it.
            RAZ::EnableCapture(message, false, false);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            DragOutMidi();
            if (self.IsAlive()) Update();
            return true;
        }
        else
            return Editor::OnMessage(source, message);
        RAZ::EnableCapture(message, false, false);
        Update();
        return true;
    }
    if (const RAZ::Point* delta = RAZ::IsDrag(message))
    {
        // A drag without an open edit did not start on an event or the lane, so it belongs to the
        // base editor.
        if (!edit.IsRunning()) return Editor::OnMessage(source, message);
        // The edit is applied while the mouse moves, and then just the two contents are laid out
        // again. The full Update, with its bounds and note column, waits for the release.
        edit.Drag(RAZ::GetMouseDrag(source, *delta), Strova::System::GetModifierKeys());
        gridContent->Realign();
        laneContent->Realign();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        // A click on the ruler opens no edit, so there is nothing to close.
        if (&source == rulerContent.Get()) return true;
        // The selection band goes along with the edit, so the Update that follows draws the grid
        // without it.
        edit.band.reset();
        edit.EndTransaction();
        Update();
        return true;
    }
    // The wheel scrolls the grid's rows whichever part of the view it was turned over.
    if (message.key == RAZ::Keys::kMouseWheel)
    {
        if (const RAZ::Point* delta = RAZ::FindArgument<RAZ::Point>(message, RAZ::Keys::kDelta))
            OnWheel(*delta);
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == lengthPopup.Get())
        {
            PopulateLengthMenu(*menu);
            return true;
        }
        if (&source == gridPopup.Get())
        {
            PopulateGridMenu(*menu);
            return true;
        }
    }
    if (const u32 code = IsKey(message, RAZ::Keys::kKeyDown))
    {
        // A key that OnKey refuses falls through the checks below to the base editor.
        if (OnKey(code, modifiers())) return true;
    }
    else if (message.key == RAZ::Keys::kKeyDown && (modifiers() & PatternEditor::kOption))
    {
        // Taking the press of Option brings its release here, and that ends a nudge.
        return true;
    }
    else if (message.key == RAZ::Keys::kKeyUp)
    {
        // A release carries no modifiers: Option is read as it is held now.
        edit.KeyUp(Strova::System::GetModifierKeys());
        return true;
    }
    else if (message.key == Strova::Key(PlayNoteMsg::kMessageKey))
    {
        const auto* play = RAZ::FindArgument<bool>(message, Strova::Key("play"));
        const auto* note = RAZ::FindArgument<u8>(message, Strova::Key("note"));
        // Both arguments are needed to act. Sound and highlight are switched together, so a key
        // stays lit as long as its note is held.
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
        if (menu &&
            RAZ::ReadArgument<Strova::Key>(message, Strova::Key("context"), Strova::Key(0u)) == kFileContext)
        {
            // The usual file entries come first and the MIDI export is added beneath them; menus
            // of any other context are left to the base editor.
            PopulateFileMenu(*menu);
            menu->AddSeparator();
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Export MIDI"), 1),
                                     RAZ::Keys::kMouseDown, [this] { ExportMidi(); });
            return true;
        }
    }
    return Editor::OnMessage(source, message);
}

void EventPlayerView::ToggleThru(bool keepOthers)
{
    // Switching off ends here and leaves the other event players as they are, with or without
    // Shift.
    if (player.EventsThruEnabled())
    {
        player.EnableEventsThru(false);
        return;
    }
    // One event player of a group passes events through at a time, unless Shift adds another.
    // Every child counts, not only the tracks: those wait for a refresh and leave out loose modules.
    if (!keepOthers)
        if (iGroup* group = AquireParentInterface(player))
            for (Zove::Core::Module* child = group->GetGroup().GetFirst(); child; child = child->GetNext())
                if (auto* other = dynamic_cast<Engine::EventPlayer*>(child)) other->EnableEventsThru(false);
    // Has to follow the loop, which also visits this player if it is among the group's children
    // and would switch it off again.
    player.EnableEventsThru(true);
}

Strova::Object& CreateEventPlayerView(Engine::Module& module)
{
    // The pointer form of the cast gives null for another kind of module instead of throwing, and
    // the caller then gets the null object.
    auto* player = dynamic_cast<Engine::EventPlayer*>(&module);
    if (!player) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) EventPlayerView(*player);
}
} // namespace Tessaline
