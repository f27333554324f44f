/*
 * Turns presses, drags and hovers over a loop's slices into engine edits, and draws the slices'
 * markers. A hover runs the hit test and keeps the result in hit; a press acts on that stored hit,
 * often by building a gesture object that holds one engine step in activeDrag until mouse up.
 * Alignment rebuilds the point lists from the slice map, turns them into graphics and picks the
 * renderer that draws them. Slices are addressed by their place in the map, so places found before
 * an add or a removal must be looked up again afterwards. The free functions near the end apply a
 * setting to the whole selection inside one transaction and serve as the menu's actions.
 */
#include "app/zirv/slice_markers.h"

#include "app/ui/shell/file_browser.h"
#include "app/zirv/names.h"
#include "app/zirv/slice_display.h"
#include "quib/library.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/library.h"
#include "strova/glx/menu.h"
#include "strova/glx/renderers.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/keys.h"
#include "zirv/slice_transactions.h"
#include "zove/component.h"

#include <cmath>

namespace Zirv
{
using RAZ::Detail::Points;

const Strova::ObjectClass SliceMarkers::kObjectType(&RAZ::Object::kObjectType, &Strova::RunTimeTypeIndex<SliceMarkers>::value,
                                                    "Zirv::SliceMarkers", Key("Zirv::SliceMarkers"));

namespace
{
using Slice = Engine::Slice;
using SliceMap = Engine::SliceMap;

// Gives null for a place outside the map, so callers pass hit.index, hit.index - 1 or hit.index +
// 1 without checking. With four slices, places -1 and 4 both give null. The cast is there because
// the map is const while edits need a mutable group.
Sampler::Group* GroupAtPlace(const SliceMap& map, s32 place)
{
    if (place < 0 || u32(place) >= map.slices.GetSize()) return nullptr;
    return const_cast<Sampler::Group*>(map.slices.GetValue(u32(place)).group.Get());
}

// Reads the keyboard at the moment of the call, not a state stored with the message. With a mask
// of several bits, one held key is enough.
bool Held(u8 modifier) { return (Strova::System::GetModifierKeys() & modifier) != 0; }

// Null when no group has the focus, so each use tests the result or passes it on as an optional
// slice.
const Slice* FocusedSlice(const Engine& engine, const Sampler::Selection& selection)
{
    const Sampler::Group* focus = selection.GetFocusGroup();
    return focus ? GetSlice(engine.GetSlices(), *focus) : nullptr;
}

// Keeps the order of the points, which matters: lines are read in pairs and triangles in threes.
Strova::Array<Strova::System::Point<float>> ToSystem(const Points& points)
{
    Strova::Array<Strova::System::Point<float>> out;
    for (const RAZ::Point& p : points)
        out.Push(Strova::System::Point<float>{p.x, p.y});
    return out;
}
} // namespace

// Computes the markers in view units: frames across, with px and py the size of one pixel. It
// needs no renderer and tells the caller whether there are shift bars, which decides the renderer
// used.
bool BuildMarkerGeometry(const SliceMap& map, float px, float py, float H, MarkerWorkspace& w)
{
    // The workspace is kept between alignments; without clearing, markers of the previous zoom or
    // of removed slices would be drawn again.
    w.heads.Clear();
    w.shiftBars.Clear();
    w.startLines.Clear();
    w.endLines.Clear();
    w.gaps.Clear();
    // Guards the divisions below. py is just multiplied, so it needs no such guard.
    if (px <= 0.0f) px = 1.0f;
    for (const auto& item : map.slices)
    {
        const Slice& s = item.value;
        // Snaps the start down to the left edge of its pixel column. With start 1003 and px 4,
        // 250.75 floors to 250 and x is 1000.
        const float x = std::floor(float(s.start) / px) * px;
        // Three pixel columns wide: the marker's own and one on each side. For x 1000 and px 4 it
        // runs from 996 to 1008.
        RAZ::Detail::AddGradient(w.gaps, kGapFrom, kGapTo, RAZ::Rect(x - px, 0.0f, 3.0f * px, H), false);
        // Half a pixel further puts the line in the middle of its column, at 1002 in the same
        // example.
        w.startLines.Push(RAZ::Point(x + 0.5f * px, 0.0f));
        w.startLines.Push(RAZ::Point(x + 0.5f * px, H));
        // Just a slice with a length of its own gets an end line here. With start 1000, length 502
        // and px 4, the end 1502 snaps to 1500 and the line stands at 1502.
        if (s.flags & Engine::kSliceHasLength)
        {
            const float x2 = std::floor(float(s.start + s.length) / px) * px;
            RAZ::Detail::AddGradient(w.gaps, kGapFrom, kGapTo, RAZ::Rect(x2 - px, 0.0f, 3.0f * px, H), false);
            w.endLines.Push(RAZ::Point(x2 + 0.5f * px, 0.0f));
            w.endLines.Push(RAZ::Point(x2 + 0.5f * px, H));
        }
        // The view runs upward: its foot is y 0, its top H.
        w.heads.Push(RAZ::Point(x, 6.0f * py));
        // The three points form a right-angled triangle with its corner at the marker's foot and
        // legs of six pixels. Scaling by px and py keeps that size on screen at any zoom.
        w.heads.Push(RAZ::Point(x, 0.0f));
        w.heads.Push(RAZ::Point(x + 6.0f * px, 0.0f));
        if (s.flags & Engine::kSliceHasShift)
        {
            // The shifted position may lie on either side of the start, so the bar begins at the
            // smaller x and takes the absolute distance as width. With x 1000, shift -40 and px 4,
            // xs is 960 and the bar covers 960 to 1000.
            const float xs = std::round(float(s.start + s.shift) / px) * px;
            RAZ::Detail::AddRectFill(w.shiftBars, RAZ::Rect(std::min(x, xs), H - 20.0f * py, std::fabs(xs - x), 4.0f * py));
        }
    }
    return !w.shiftBars.Empty();
}

// Draws the markers' graphics; with kShift the shift bars too.
template <bool kShift> class MarkerRenderer final : public RAZ::Core::Renderer
{
public:
    // Both instantiations carry the key of the markers' class and differ in variant: 1 with the
    // shift bars, 0 without.
    MarkerRenderer() { key = SliceMarkers::kObjectType.key; variant = kShift; }
    const Background& GetBackgroundColour() const override
    {
        return Strova::Detail::NullInstance<RAZ::Core::Renderer>::instance->GetBackgroundColour();
    }
    // Layout is left to Private::OnAlign, which SliceMarkers::OnSetLayout installs, so the
    // renderer has nothing to do here.
    void OnAccommodate(RAZ::Object&, Strova::Object&) override {}
    void OnAlign(RAZ::Object&, Strova::Object&) override {}
    // Draws from back to front, so the order of the calls decides what covers what: the strip lies
    // lowest, the heads lie over the lines and the insert line over everything else.
    void OnDraw(RAZ::Core::Matrix& m, RAZ::Object& object, bool) override
    {
        auto& markers = static_cast<SliceMarkers&>(object);
        // A renderer of its own bypasses the standard one, which would apply the markers' own
        // enter and exit: their exit in trim mode hides them.
        const float own = RAZ::GetOpacity(markers, RAZ::kEnterExitKey);
        if (own <= 0.0f) return;
        const RAZ::Detail::SavedTransform saved(m);
        m.opacity *= own;
        // The band and the insert line come and go with the insert line's enter and exit;
        // the matrix's opacity, the markers' own, is applied to every graphic as it renders.
        const float o = RAZ::GetOpacity(markers.insertLine, RAZ::kEnterExitKey);
        const RAZ::Point position = m.offset;
        const RAZ::Scale scale = m.scale;
        {
            // The solid rectangle gets its place and size from the matrix alone: the offset moves
            // it to the strip's origin and the scale stretches it to the strip's size.
            const RAZ::Rect& r = markers.bottomStrip;
            m.offset = RAZ::Point(position.x + r.origin.x * scale.x, position.y + r.origin.y * scale.y);
            m.scale = RAZ::Scale(r.size.width * scale.x, r.size.height * scale.y);
            RAZ::Detail::kSolidRectangle->Render(m.GetTransform(), Strova::System::Colour{16.0f / 255.0f, 16.0f / 255.0f,
                                                                                          16.0f / 255.0f, 0.2509f * o});
            // The graphics that follow hold points in the markers' own coordinates, so the strip's
            // offset and scale must be undone before they render.
            m.offset = position;
            m.scale = scale;
        }
        const auto draw = [&](SliceMarkers::Graphic g, const RAZ::Colour& c)
        {
            // Graphics are null until an alignment has run with a renderer present.
            if (!markers.graphics[g].IsNull()) markers.graphics[g]->Render(m.GetTransform(), RAZ::Detail::ToSystemColour(c));
        };
        if constexpr (kShift) draw(SliceMarkers::kShiftBars, RAZ::Colour{1.0f, 1.0f, 1.0f, 0.65f});
        draw(SliceMarkers::kGaps, RAZ::Colour{1.0f, 1.0f, 1.0f, 1.0f});
        // The start lines are drawn twice from the same points: first in the shadow colour, then
        // the stippled black on top. Swapped, the shadow would cover the stipple.
        draw(SliceMarkers::kStartLines, kStartMarkerShadow);
        draw(SliceMarkers::kStippledStartLines, RAZ::Colour{0.0f, 0.0f, 0.0f, 1.0f});
        draw(SliceMarkers::kEndLines, kEndMarker);
        draw(SliceMarkers::kHeads, kStartMarker);
        draw(SliceMarkers::kInsertLine, RAZ::Colour{1.0f, 1.0f, 1.0f, o});
    }
};

struct SliceMarkers::Private
{
    // One renderer of each kind, made on first use, serves all markers. That works because OnDraw
    // takes its state from the object passed in and keeps none in the renderer.
    static MarkerRenderer<true>& WithShift()
    {
        static MarkerRenderer<true> renderer;
        return renderer;
    }
    static MarkerRenderer<false>& WithoutShift()
    {
        static MarkerRenderer<false> renderer;
        return renderer;
    }

    // The horizontal delta of the last drag message handled, shared by all instances. A press sets
    // it to zero, and a message with the same x is dropped, so a gesture sees its first OnDrag
    // once the pointer has moved sideways.
    static float st_mousedrag;

    // One gesture: one engine step, ended by releasing the object.
    class Drag : public Strova::Object
    {
    public:
        // The step is handed over before a derived constructor's body runs, so edits made in that
        // body, such as the first removal of EraseDrag, already belong to it.
        Drag(SliceMarkers& m, RAZ::Msg& message, bool incremental, Reference<Strova::Object> step)
            : markers(m), transaction(std::move(step))
        {
            RAZ::EnableCapture(message, true, incremental);
        }
        // Implementations add the offset to a value kept from the press, so it is a distance from
        // there in the markers' units and not a change since the last call.
        virtual void OnDrag(float offset) = 0;

        SliceMarkers& markers;
        // Destroyed after a derived destructor's body has run, so SelectDrag releases its slice
        // while the step is still open.
        Reference<Strova::Object> transaction;
    };

    // Selects and plays the pressed slice; dragging on moves focus and sound from slice to slice.
    class SelectDrag final : public Drag
    {
    public:
        SelectDrag(SliceMarkers& m, RAZ::Msg& message)
            : Drag(m, message, false, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                     Engine::Transaction(m.engine, MakeView(L"Select"))))
        {
            current = Reference<Sampler::Group>(m.engine.GetComponent().groups.GetFirst());
            const SliceMap& map = m.engine.GetSlices();
            Sampler::Group* slice = GroupAtPlace(map, m.hit.index);
            if (!slice) return;
            Sampler::Selection& sel = m.selection;
            // Command toggles one slice. An unselected slice is added and played; a selected one
            // is dropped while at least two are selected, so this branch can't empty the
            // selection.
            if (Held(Strova::System::kModifierCommand))
            {
                if (!sel.IsSelected(*slice))
                {
                    sel.Select(*slice);
                    m.engine.PlayGroup(*slice, 1.0f);
                }
                else if (sel.GetSize() >= 2)
                    sel.Deselect(*slice);
            }
            else if (Held(Strova::System::kModifierShift) && sel)
            {
                Tessaline::AbstractSelection::BulkAction bulk(sel);
                const Slice* focused = FocusedSlice(m.engine, sel);
                // Shift selects from the focused slice to the pressed one, in either direction.
                // With the focus at 5 and a press on 2, places 2 to 5 are selected; without a
                // focused slice the range is the pressed slice alone.
                const s32 from = focused ? PlaceInMap(map, *focused) : m.hit.index;
                const s32 lo = std::min(from, m.hit.index), hi = std::max(from, m.hit.index);
                for (s32 i = lo; i <= hi; ++i)
                    if (Sampler::Group* g = GroupAtPlace(map, i)) sel.Select(*g);
                // Moved after the range has been worked out from the old focus. The next Shift
                // press then extends from this slice.
                sel.SetFocus(*slice);
            }
            else
            {
                m.display.SetFocus(*slice);
                m.engine.PlayGroup(*slice, 1.0f);
            }
            current = Reference<Sampler::Group>(slice);
            lastIndex = m.hit.index;
            m.Realign();
        }
        // Runs when the gesture is released, at mouse up or when the markers are destroyed, and
        // lets go of the slice last played.
        ~SelectDrag() override
        {
            if (!current.IsNull()) markers.engine.ReleaseGroup(*current);
        }
        void OnDrag(float offset) override
        {
            // The height stays that of the press, so moving up or down during the drag can't
            // change the row that is hit.
            markers.ProcessMouseOver(markers.pressPointer.x + offset, markers.pressPointer.y);
            Sampler::Group* slice = GroupAtPlace(markers.engine.GetSlices(), markers.hit.index);
            // Staying on the same slice does nothing; otherwise each drag message would start its
            // sound afresh.
            if (!slice || slice == current.Get()) return;
            // Released before the next one plays and while current still names the old slice, so
            // the sweep passes the sound on instead of piling up voices.
            if (!current.IsNull()) markers.engine.ReleaseGroup(*current);
            Notify(markers, kSetHighlight, slice);
            markers.display.SetFocus(*slice);
            markers.engine.PlayGroup(*slice, 1.0f);
            current = Reference<Sampler::Group>(slice);
        }

        s32 lastIndex = -1;
        Reference<Sampler::Group> current;
    };

    // Moves a start, a length or a shift. Each message sets the value read at the press plus the
    // offset, so rounding does not add up over a long drag.
    class EditDrag final : public Drag
    {
    public:
        EditDrag(SliceMarkers& m, RAZ::Msg& message, Sampler::Group& slice, Engine::SliceTransaction::Type type)
            : Drag(m, message, type == Engine::SliceTransaction::kShift,
                   Reference<Strova::Object>(Engine::SliceTransaction::Create(slice, type).Get()))
        {
            m.selection.SetFocus(slice);
            // Position and length start from the calculated bounds, shift from the slice's entry
            // in the map. If the slice has no entry, the shift starts from 0.
            const Bounds b = CalculateBounds(slice);
            if (type == Engine::SliceTransaction::kPosition)
                start = b.start;
            else if (type == Engine::SliceTransaction::kLength)
                start = b.length;
            else if (type == Engine::SliceTransaction::kShift)
                if (const Slice* s = GetSlice(m.engine.GetSlices(), slice)) start = s->shift;
        }
        void OnDrag(float offset) override
        {
            // The cast holds because the constructor made the step with SliceTransaction::Create.
            // The sum is cut toward zero: a start of 1000 with offset 12.7 gives 1012, with offset
            // -12.7 it gives 987.
            static_cast<Engine::SliceTransaction&>(*transaction).SetValue(DSP::Integral32(s32(double(offset) + start)),
                                                                          DSP::Integral32(s32(0)));
        }
        double start = 0.0;
    };

    // Removes the slice under the press and then those whose markers the drag crosses, all within
    // one step.
    class EraseDrag final : public Drag
    {
    public:
        EraseDrag(SliceMarkers& m, RAZ::Msg& message)
            : Drag(m, message, false, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                     Engine::Transaction(m.engine, MakeView(L"Remove Slices"))))
        {
            Notify(m, kClearHighlight, nullptr);
            // Kept before Rehit, which overwrites markers.hit. A press on the end marker of slice
            // 2 removes slice 3, whose start that marker shows.
            const u8 pressedPart = m.hit.part;
            Rehit(0.0f);
            Remove(pressedPart == 6 ? m.hit.index + 1 : m.hit.index);
            // The removal renumbers the places behind it: with slice 3 gone, the former 4 is now
            // 3. The hit has to be found again before it is stored or used for the focus.
            Rehit(0.0f);
            lastIndex = Hovered();
            Focus(m.hit.index);
        }
        // The end marker of the focused slice is the next slice's start: crossing it removes
        // that start, as crossing any other marker does.
        void OnDrag(float offset) override
        {
            Rehit(offset);
            const s32 hovered = Hovered();
            // A removal takes a change of the hovered place. lastIndex is taken again after each
            // one because the old number belongs to the map before the removal and would look like
            // another crossing.
            if (hovered != lastIndex && hovered != -1)
            {
                Remove(Target(offset));
                Rehit(offset);
                lastIndex = Hovered();
                Focus(markers.hit.index);
            }
        }
        // The pointer is where it was pressed, moved by the drag.
        void Rehit(float offset) { markers.ProcessMouseOver(markers.pressPointer.x + offset, markers.pressPointer.y); }
        void Remove(s32 place)
        {
            if (Sampler::Group* g = GroupAtPlace(markers.engine.GetSlices(), place)) markers.engine.RemoveSlice(*g, true);
        }
        // The hovered slice, the focused slice's end marker counting as the next slice's start.
        s32 Hovered() const
        {
            const MarkerHit& h = markers.hit;
            // With index 2, a hit on part 6 counts as 3. An index of -1 is caught first, so that
            // it can't become place 0.
            return h.index < 0 ? -1 : h.index + (h.part == 6 ? 1 : 0);
        }
        // The marker the pointer is on or, over a body, the one the drag crossed.
        s32 Target(float offset) const
        {
            const MarkerHit& h = markers.hit;
            if (h.part == 5 || h.part == 6) return Hovered();
            // Over a body the sign of the offset tells which marker was passed. Dragging right
            // into slice 3 crossed the start of 3; dragging left into slice 1 crossed the start of
            // 2, which is index + 1.
            return offset >= 0.0f ? h.index : h.index + 1;
        }
        void Focus(s32 place)
        {
            if (Sampler::Group* g = GroupAtPlace(markers.engine.GetSlices(), place)) markers.selection.SetFocus(*g);
        }
        s32 lastIndex = -1;
    };

    // Does nothing unless both the receiver and the function are set. The slice travels as a plain
    // address without ownership, and null becomes 0, as when the highlight is cleared.
    static void Notify(SliceMarkers& m, Key key, const Sampler::Group* slice)
    {
        if (m.callback.Get<0>() && m.callback.Get<1>())
            m.callback.Get<1>()(*m.callback.Get<0>(), key, Strova::u64(reinterpret_cast<std::uintptr_t>(slice)));
    }

    // Takes ownership of the new gesture. Its constructor has already run by now, so what a press
    // changes at once is done before this call.
    static void Start(SliceMarkers& m, Drag* drag)
    {
        m.activeDrag = nullptr;
        m.activeDrag = Reference<Strova::Object>(drag);
    }

    static void AddSlice(SliceMarkers& m)
    {
        const float mx = m.pressPointer.x;
        const DSP::Sample& sample = m.engine.GetSample();
        // The display's snap distance is already in frames (six of its pixels).
        const int radius = Held(Strova::System::kModifierShift) ? 0 : m.display.sampleDisplay.GetSnapSensitivity();
        const int frame = DSP::FindZeroX(sample, Strova::Tuple<int, int>(0, int(sample.GetFrameCount())), int(mx), radius);
        // A negative frame must not reach the cast: u32(-1) would be 4294967295. It becomes frame
        // 0 instead.
        Sampler::Group& added = m.engine.AddSlice(u32(std::max(frame, 0)), true);
        m.selection.SetFocus(added);
    }

    static void OpenMenu(SliceMarkers& m)
    {
        Sampler::Group* slice = GroupAtPlace(m.engine.GetSlices(), m.hit.index);
        if (!slice) return;
        // Focus comes before filling, because FillMenu takes its ticks from the focused slice.
        m.selection.SetFocus(*slice);
        Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
        m.PopulateMenu(*menu);
    }

    static void FillMenu(SliceMarkers& m, RAZ::Menu& menu)
    {
        const Slice* focused = FocusedSlice(m.engine, m.selection);
        // With no focused slice the flags read as 0, which shows Link Length ticked and Enable
        // Loop unticked.
        const u32 flags = focused ? focused->flags : 0;
        // An open menu may outlive the editor: its entries hold the markers weakly.
        Strova::Detail::WeakReference<RAZ::Object> self(m);
        using Action = void (*)(SliceMarkers&);
        // The handler captures just the weak reference and a plain function pointer. Capturing
        // locals of this function by reference would leave them dangling, since the handler runs
        // after it has returned.
        auto on = [&](RAZ::Object& entry, Action action)
        {
            RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown,
                                     [self, action]()
                                     {
                                         if (self.IsAlive()) action(static_cast<SliceMarkers&>(*self));
                                     });
        };
        auto item = [&](const wchar_t* text, Action action, bool enabled = true)
        {
            RAZ::Object& entry = menu.AddItem(MakeView(text), 0);
            RAZ::Enable(entry, enabled);
            on(entry, action);
        };
        auto option = [&](const wchar_t* text, bool selected, Action action)
        { on(RAZ::AddMenuOption(menu, MakeView(text), selected), action); };
        item(L"Select All", [](SliceMarkers& s) { s.display.SelectAll(); });
        item(L"Select None", [](SliceMarkers& s) { s.display.SelectNone(); });
        menu.AddSeparator();
        // The tick is the reverse of the flag: a slice with a length of its own is not linked.
        option(L"Link Length", (flags & Engine::kSliceHasLength) == 0,
               [](SliceMarkers& s) { ToggleLength(s.selection); });
        option(L"Enable Loop", (flags & Engine::kSliceLoops) != 0,
               [](SliceMarkers& s) { ToggleLoopFlag(s.selection, Engine::kLoopOn); });
        menu.AddSeparator();
        item(L"Reset", [](SliceMarkers& s) { ResetSlices(s.selection); });
        item(L"Copy Settings",
             [](SliceMarkers& s)
             {
                 if (Sampler::Group* g = s.selection.GetFocusGroup()) Copy(*g);
             });
        // The clipboard is looked at while the menu is built, so the entry's state is that of the
        // moment it opened.
        item(
            L"Paste Settings", [](SliceMarkers& s) { Paste(s.selection); },
            Quib::GetClipboard(kSliceClipboard).size != 0);
        menu.AddSeparator();
        item(L"Zoom Slice",
             [](SliceMarkers& s)
             {
                 if (Sampler::Group* g = s.selection.GetFocusGroup()) s.display.ZoomSlice(*g);
             });
        item(L"Zoom Out", [](SliceMarkers& s) { s.display.sampleDisplay.ZoomOut(); });
        menu.AddSeparator();
        item(L"Open Sample", [](SliceMarkers& s) { s.display.sampleDisplay.OpenSample(); });
    }

    // Installed by OnSetLayout. It rebuilds all the graphics from the current map and view, so a
    // change to the slices, the zoom or insertX shows after the next alignment.
    static void OnAlign(RAZ::Object& object, Strova::Object&)
    {
        auto& m = static_cast<SliceMarkers&>(object);
        const RAZ::ViewCoordinates& view = m.display.sampleDisplay.GetView();
        const float px = view.GetPixelSize().width > 0.0f ? view.GetPixelSize().width : 1.0f;
        const float py = view.GetPixelSize().height > 0.0f ? view.GetPixelSize().height : 1.0f;
        const float H = view.GetViewRange().height;
        m.bottomStrip = RAZ::Rect(0.0f, 0.0f, m.size.width, kBottomStrip * py);
        MarkerWorkspace& w = *m.workspace;
        // Runs before the check for a renderer, so the strip and drawsShift are up to date even
        // when no graphics can be made.
        m.drawsShift = BuildMarkerGeometry(m.engine.GetSlices(), px, py, H, w);
        Strova::System::Renderer* renderer = RAZ::Core::desktop ? RAZ::Core::desktop->renderer : nullptr;
        // Without a renderer the earlier graphics and the renderer chosen before stay in place.
        if (!renderer) return;
        auto make = [&](Graphic g, Strova::System::Primitive kind, const Points& points, u8 options)
        {
            m.graphics[g] = Reference<Strova::System::Graphic>(&renderer->CreatePrimitives(kind, ToSystem(points).GetView(), options, 1.0f));
        };
        Strova::Array<Strova::Tuple<Strova::System::Point<float>, Strova::System::Colour>> coloured;
        // Each gap point carries its own colour for the gradient, so the gaps need coloured points
        // and can't go through make, which passes positions alone.
        for (const auto& p : w.gaps)
            coloured.Push(Strova::Tuple<Strova::System::Point<float>, Strova::System::Colour>(
                Strova::System::Point<float>{p.Get<0>().x, p.Get<0>().y}, RAZ::Detail::ToSystemColour(p.Get<1>())));
        m.graphics[kGaps] = Reference<Strova::System::Graphic>(
            &renderer->CreatePrimitives(Strova::System::kPrimitiveTriangles, coloured.GetView(), 0, 1.0f));
        make(kStartLines, Strova::System::kPrimitiveLines, w.startLines, 0);
        make(kStippledStartLines, Strova::System::kPrimitiveLines, w.startLines, 2);
        make(kEndLines, Strova::System::kPrimitiveLines, w.endLines, 2);
        make(kHeads, Strova::System::kPrimitiveTriangles, w.heads, 0);
        make(kShiftBars, Strova::System::kPrimitiveTriangles, w.shiftBars, 0);
        Points insert;
        // Snapped like the start lines, so a slice added at this spot gets its marker in the same
        // pixel column unless it moves to a zero crossing.
        const float ix = std::floor(m.insertX / px) * px + 0.5f * px;
        insert.Push(RAZ::Point(ix, H - 2.5f * py));
        insert.Push(RAZ::Point(ix, 1.5f * py));
        make(kInsertLine, Strova::System::kPrimitiveLines, insert, 0);
        // The choice follows this alignment's geometry, so the renderer switches when the first
        // shift bar appears or the last one goes.
        if (m.drawsShift)
            m.SetRenderer(WithShift(), 0);
        else
            m.SetRenderer(WithoutShift(), 0);
    }
};

float SliceMarkers::Private::st_mousedrag = 0.0f;

SliceMarkers::SliceMarkers(SliceDisplay& display_, const Callback& callback_)
    : engine(display_.engine), selection(display_.selection), display(display_), callback(callback_),
      workspace(&MarkerWorkspace::Acquire())
{
    m_class = &kObjectType;
    // The insert line starts in its exited state, so the band and the line, which take its
    // opacity, stay hidden until a hover enters it.
    RAZ::SkipExit(insertLine, false);
    insertLine.SetParent(*this);
}

SliceMarkers::~SliceMarkers()
{
    // Released while the other members are still alive: the gesture refers to these markers, and
    // SelectDrag's destructor calls the engine through them.
    activeDrag = nullptr;
    insertLine.Detach();
}

// Converts a pointer position in the markers' coordinates and stores the hit for later presses.
// Drags call it too, with a position worked out from the press, so each call replaces both hit and
// lastPointer.
const MarkerHit& SliceMarkers::ProcessMouseOver(float mx, float my)
{
    const RAZ::ViewCoordinates& view = display.sampleDisplay.GetView();
    MarkerPointer in;
    in.mx = mx;
    in.px = view.GetPixelSize().width > 0.0f ? view.GetPixelSize().width : 1.0f;
    in.py = view.GetPixelSize().height > 0.0f ? view.GetPixelSize().height : 1.0f;
    in.maxHeight = view.GetMaxRange().height;
    // The view runs upward; the hit test measures down from the top of its range.
    in.my = in.maxHeight - (my + view.GetOffset().y);
    // The view's offset has already been taken into my above.
    in.offsetY = 0.0f;
    in.playMode = playMode;
    lastPointer = RAZ::Point(mx, my);
    hit = HitTestSlices(engine.GetSlices(), FocusedSlice(engine, selection), in);
    // The part doubles as an index into kCursors, so a part added to the hit test needs a cursor
    // there too.
    SetMouseCursor(kCursors[hit.part]);
    return hit;
}

void SliceMarkers::OnSetLayout(Strova::Object& layoutData, RAZ::Core::LayoutFunction& accommodateFunction,
                               RAZ::Core::LayoutFunction& alignFunction)
{
    RAZ::Object::OnSetLayout(layoutData, accommodateFunction, alignFunction);
    // Set after the base call, so that whatever the base class chooses for alignment does not
    // replace it.
    alignFunction = &Private::OnAlign;
}

void SliceMarkers::PopulateMenu(RAZ::Menu& menu) { Private::FillMenu(*this, menu); }

// Bit 0 of the engine's mode, copied here; the hit test sees a change of mode after the next
// update.
void SliceMarkers::OnUpdate() { playMode = (engine.GetMode() & 1) != 0; }

RAZ::Core::Return SliceMarkers::OnMouseOver(RAZ::Core::MouseOver over, u8 flags)
{
    RAZ::Object::OnMouseOver(over, flags);
    const RAZ::Point p = RAZ::GetMousePosition(*this);
    ShowHover(p.x, p.y);
    return 1;
}

void SliceMarkers::ShowHover(float mx, float my)
{
    ProcessMouseOver(mx, my);
    if (hit.part < 4)
    {
        // Parts below 4 belong to no slice. With index -1, a press that follows finds no slice
        // through GroupAtPlace.
        hit.index = -1;
        RAZ::Exit(insertLine, false);
        Private::Notify(*this, kClearHighlight, nullptr);
    }
    else
    {
        // Row 0 of a slice's body is where a press adds a slice, so the insert line shows there
        // and the display's own overlay is hidden meanwhile.
        const bool inserting = hit.part == 4 && hit.row == 0;
        if (inserting)
        {
            RAZ::Enter(insertLine, 1);
            insertX = std::floor(mx);
        }
        else
        {
            RAZ::Exit(insertLine, false);
            insertX = kHiddenInsert;
        }
        if (display.sampleDisplay.overlay.Get()) display.sampleDisplay.overlay->Show(!inserting);
        Private::Notify(*this, kSetHighlight, GroupAtPlace(engine.GetSlices(), hit.index));
    }
    // insertX takes effect through the graphic built in OnAlign, so the line would stay where it
    // was without this.
    Realign();
}

void SliceMarkers::OnMouseLeave()
{
    RAZ::Object::OnMouseLeave();
    Private::Notify(*this, kClearHighlight, nullptr);
    RAZ::Exit(insertLine, false);
    insertX = kHiddenInsert;
    if (hit.part < 4)
    {
        // Leaves a hit on a slice's body behind, with -1 raised to 0, so the stored hit names a
        // place again.
        hit.part = 4;
        if (hit.index == -1) hit.index = 0;
    }
    Realign();
}

// Returns true for messages it has used up; false leaves them to others. Presses are sorted by the
// part and row of the stored hit, drags go to the active gesture and mouse up ends it.
bool SliceMarkers::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    using T = Engine::SliceTransaction;
    if (const u8 click = RAZ::IsClick(message))
    {
        const SliceMap& map = engine.GetSlices();
        // No loop, no slices: the press is the display's, whose double click opens a loop and
        // whose right click its menu.
        if (!map.slices.GetSize()) return false;
        Private::st_mousedrag = 0.0f;
        Sampler::Group* slice = GroupAtPlace(map, hit.index);
        const u8 part = hit.part, row = hit.row;
        // Kept apart from lastPointer, which the hit tests made during a drag overwrite.
        pressPointer = lastPointer;
        if (!(click & 2))
        {
            if ((part == 5 || part == 6) && row == 2)
            {
                if (!slice) return true;
                // An end set by the slice's own length is not the next slice's start, so there is
                // no shift to drag here. Otherwise the marker stands for the next slice: part 6 at
                // index 2 edits the shift of slice 3, and past the last slice nothing starts.
                if (part == 6 && engine.HasLength(*slice)) return true;
                Sampler::Group* target = part == 6 ? GroupAtPlace(map, hit.index + 1) : slice;
                if (target) Private::Start(*this, new (*Strova::Detail::kStandardAllocator) Private::EditDrag(*this, message, *target, T::kShift));
            }
            else if (part == 6)
            {
                if (slice) Private::Start(*this, new (*Strova::Detail::kStandardAllocator) Private::EditDrag(*this, message, *slice, T::kLength));
            }
            else if (part == 5)
            {
                // With Option, a start marker edits the length of the slice before it and not its
                // own position. For the first slice there is no previous one, so the press moves
                // the start as usual.
                Sampler::Group* previous = GroupAtPlace(map, hit.index - 1);
                if (Held(Strova::System::kModifierOption) && previous && !engine.HasLength(*previous))
                    Private::Start(*this, new (*Strova::Detail::kStandardAllocator) Private::EditDrag(*this, message, *previous, T::kLength));
                else if (slice)
                    Private::Start(*this, new (*Strova::Detail::kStandardAllocator) Private::EditDrag(*this, message, *slice, T::kPosition));
            }
            else if (part == 4 && (row == 0 || Held(Strova::System::kModifierOption)))
                Private::AddSlice(*this);
            else
                Private::Start(*this, new (*Strova::Detail::kStandardAllocator) Private::SelectDrag(*this, message));
            return true;
        }
        if (part < 4) return false;
        if ((part == 5 || part == 6) && row == 2) return true;
        // Below the top row a body opens the menu; the top row falls through to erasing.
        if (part == 4 && row != 0)
        {
            if (hit.index != -1) Private::OpenMenu(*this);
            return true;
        }
        Sampler::Group* focused = selection.GetFocusGroup();
        // This end marker belongs to the slice's own length, so the press drops that length and
        // removes no slice. The step closes with this block, without a gesture.
        if (focused && part == 6 && engine.HasLength(*focused))
        {
            Engine::Transaction step(engine, MakeView(L"Link Length"));
            engine.ClearLength(*focused);
        }
        else
            Private::Start(*this, new (*Strova::Detail::kStandardAllocator) Private::EraseDrag(*this, message));
        return true;
    }
    if (const RAZ::Point* delta = RAZ::IsDrag(message))
    {
        // Compares the raw delta; a purely vertical move is dropped here.
        if (delta->x == Private::st_mousedrag) return true;
        Private::st_mousedrag = delta->x;
        // The cast relies on Start being what fills activeDrag, and it takes nothing but a Drag.
        // The delta is converted to the markers' units first.
        if (!activeDrag.IsNull()) static_cast<Private::Drag&>(*activeDrag).OnDrag(RAZ::GetMouseDrag(*this, *delta).x);
        Update();
        display.Update();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        activeDrag = nullptr;
        return true;
    }
    return false;
}

void ToggleLength(Sampler::Selection& selection)
{
    Engine& engine = static_cast<Engine&>(selection.GetEngine());
    Engine::Transaction step(engine, MakeView(L"Toggle Length"));
    Sampler::Group* focused = selection.GetFocusGroup();
    // The focused slice decides for the whole selection, so a mixed one ends up uniform. Without a
    // focus, link is false and the slices that lack a length receive one.
    const bool link = focused && engine.HasLength(*focused);
    for (const Reference<Strova::Object>& item : selection.GetSelection())
    {
        auto& slice = static_cast<Sampler::Group&>(*item);
        if (link)
            engine.ClearLength(slice);
        else if (!engine.HasLength(slice))
        {
            const Bounds b = CalculateBounds(slice);
            Reference<Engine::SliceTransaction, false> edit = Engine::SliceTransaction::Create(slice, Engine::SliceTransaction::kLength);
            // Three quarters of the present length, cut to whole frames: 1001 gives 750.75 and so
            // 750. Slices that already have a length keep theirs.
            edit->SetValue(DSP::Integral32(s32(std::trunc(0.75 * double(b.length)))), DSP::Integral32(s32(0)));
        }
    }
}

void SetLoopFlag(Sampler::Selection& selection, Engine::LoopFlags flag, bool on)
{
    Engine& engine = static_cast<Engine&>(selection.GetEngine());
    Engine::Transaction step(engine, MakeView(L"Set Loop Mode"));
    for (const Reference<Strova::Object>& item : selection.GetSelection())
        engine.SetLoopFlag(static_cast<Sampler::Group&>(*item), flag, on);
}

void ToggleLoopFlag(Sampler::Selection& selection, Engine::LoopFlags flag)
{
    const Engine& engine = static_cast<const Engine&>(selection.GetEngine());
    const Slice* focused = FocusedSlice(engine, selection);
    // The flag is a bit number, hence the shift. With no focused slice it counts as off, so the
    // toggle turns it on for the selection.
    const bool current = focused && (focused->loop.Get<0>() & (1u << flag)) != 0;
    SetLoopFlag(selection, flag, !current);
}

namespace
{
// Keeps each slice where it starts while its settings change.
template <class F> void KeepingPositions(Sampler::Selection& selection, const wchar_t* name, F change)
{
    Engine& engine = static_cast<Engine&>(selection.GetEngine());
    Engine::Transaction step(engine, MakeView(name));
    for (const Reference<Strova::Object>& item : selection.GetSelection())
    {
        auto& slice = static_cast<Sampler::Group&>(*item);
        // Read before the change, since resetting or pasting may replace the position along with
        // the other settings.
        const s32 position = CalculateBounds(slice).start;
        change(slice);
        // Written back as it was: a moving edit would be held by the neighbours the change
        // piled onto one frame.
        Zove::Component::Record record(*slice.properties, Strova::ArrayViewOfType<const wchar_t>());
        slice.properties->SetIntegral<s32>(Property::kPosition, position);
    }
}
} // namespace

void ResetSlices(Sampler::Selection& selection)
{
    KeepingPositions(selection, L"Reset Slice", [](Sampler::Group& slice) { slice.Reset(); });
}

// Stores the settings under the key that Paste reads and that the menu checks before enabling its
// entry.
void Copy(const Sampler::Group& slice)
{
    Strova::Array<u8>& clipboard = Quib::SetClipboard(kSliceClipboard);
    const Strova::Array<u8> bytes = slice.Copy();
    clipboard.Push(bytes.GetView());
}

void Paste(Sampler::Selection& selection)
{
    const Strova::ArrayViewOfType<const u8> bytes = Quib::GetClipboard(kSliceClipboard);
    // Leaves before a step is opened when there is nothing to paste or nothing selected.
    if (!bytes.size || !selection) return;
    // The view points into the clipboard's storage; a copy of its own keeps the bytes valid and
    // unchanged while the slices are edited. All selected slices get the same bytes, and each
    // keeps its own start.
    const Strova::Array<u8> kept(bytes);
    KeepingPositions(selection, L"Paste Slice", [&kept](Sampler::Group& slice) { slice.Paste(kept.GetView()); });
}
} // namespace Zirv
