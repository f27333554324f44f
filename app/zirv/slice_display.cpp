/*
 * Shows the sample with its slices, trim and play cursor, and turns marker gestures, keys and
 * dropped samples into engine edits. OnUpdate carries the engine's state to the view: it refills
 * the overlays, sets the marker ranges and rebuilds the position table that OnClock uses to place
 * the cursor. A marker gesture arrives as begin, perform and end messages, and the edit created at
 * its begin is held in the display's object store until the end. Trim mode is a pair of flag bits;
 * while either is set, the slice overlays give way to the trim markers.
 */
#include "app/zirv/slice_display.h"

#include "app/ui/shell/editor.h"
#include "app/zirv/editor.h"
#include "app/zirv/names.h"
#include "app/zirv/styles.h"
#include "sampler/group_impl.h"
#include "sampler/voice_pool.h"
#include "strova/core/convert.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/geometry.h"
#include "strova/system/gl/renderer.h"
#include "strova/glx/log.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"
#include "zirv/slice_transactions.h"

#include <cmath>

namespace Zirv
{

const Strova::ObjectClass SliceDisplay::kObjectType(&RAZ::Object::kObjectType, &Strova::RunTimeTypeIndex<SliceDisplay>::value,
                                                    "Zirv::SliceDisplay", Key("Zirv::SliceDisplay"));

namespace
{
constexpr Key kLooped{"Looped"}, kActive{"Active"};
constexpr u8 kOption = Strova::System::kModifierOption;

// The one held marker-overlay edit of the display.
using HeldEdit = Strova::ObjectOf<Reference<Strova::Object>>;
// Range and trim gestures share this address, so storing a new edit replaces one that is still
// held.
Strova::Address HeldAddress() { return Strova::Address(HeldEdit::GetTypeIndex(), Key()); }

// Null at either end of the slice order, so callers test the result.
Sampler::Group* Neighbour(const Sampler::Group& slice, bool next)
{
    return const_cast<Sampler::Group*>(next ? slice.GetNext() : slice.GetPrev());
}
} // namespace

struct SliceDisplay::Private
{
    // Receives the highlight requests of the slice markers. The value carries a group's address as
    // a number, so the group must be alive during the call; from then on the overlay holds its own
    // reference.
    static void Callback(RAZ::Object& target, Key key, Strova::u64 value)
    {
        auto& d = static_cast<SliceDisplay&>(target);
        if (key == SliceMarkers::kSetHighlight)
        {
            // Cleared first, so at most one slice is highlighted; a zero value leaves none.
            d.highlightOverlay.Clear();
            if (value) d.highlightOverlay.Select(*reinterpret_cast<const Sampler::Group*>(std::uintptr_t(value)));
        }
        else if (key == SliceMarkers::kClearHighlight)
            d.highlightOverlay.Clear();
    }

    // Gives the held edit, or null if the gesture began without one. The type is not recorded, so
    // range steps must cast it to a slice edit and trim steps to a trim edit.
    static Strova::Object* Held(SliceDisplay& d)
    {
        Strova::Object* found = nullptr;
        d.OnQueryObject(HeldAddress(), found);
        return found ? static_cast<HeldEdit&>(*found).GetValue().Get() : nullptr;
    }
    static void Hold(SliceDisplay& d, Reference<Strova::Object> edit)
    {
        // The holder owns a reference to the edit, which keeps it alive between the messages of a
        // gesture.
        Reference<Strova::Object> holder(new (*Strova::Detail::kStandardAllocator) HeldEdit(std::move(edit)));
        d.OnStoreObject(HeldAddress(), std::move(holder));
    }
    // Storing an empty reference gives up the held edit, which is how a gesture ends.
    static void Drop(SliceDisplay& d) { d.OnStoreObject(HeldAddress(), Reference<Strova::Object>()); }

    // Runs a drag on the range markers. Begin chooses the kind of edit from the dragged edge,
    // perform feeds it the markers' current range, and the end stage releases it.
    static void OnRangeTransaction(SliceDisplay& d, RAZ::Msg& message)
    {
        const u8 stage = u8(RAZ::IsTransaction(message));
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0);
        Sampler::Group* focused = d.selection.GetFocusGroup();
        const bool endEdge = d.rangeMarkers->hit == DSP::SampleDisplay::Markers::kHitTrimEnd;
        if (stage == RAZ::kTransactionBegin)
        {
            d.heldIsLength = false;
            if (!focused) return;
            using T = Engine::SliceTransaction;
            Reference<T, false> edit;
            // A nonzero index means the loop range, zero the slice's own range.
            if (index != 0)
                edit = T::Create(*focused, T::kLoop);
            else if (endEdge)
            {
                // The end of a slice can mean two things. If the slice has a length of its own, or
                // Option is held, the drag edits that length. Otherwise the end is where the next
                // slice starts, so the drag moves that neighbour. Without a neighbour no edit is
                // created and the steps that follow do nothing.
                if (d.engine.HasLength(*focused) || (Strova::System::GetModifierKeys() & kOption))
                {
                    edit = T::Create(*focused, T::kLength);
                    d.heldIsLength = true;
                }
                else if (Sampler::Group* next = Neighbour(*focused, true))
                    edit = T::Create(*next, T::kPosition);
            }
            else
                edit = T::Create(*focused, T::kPosition);
            // The store takes its own reference, so the edit outlives this local one.
            if (!edit.IsNull()) Hold(d, Reference<Strova::Object>(edit.Get()));
            return;
        }
        if (stage == RAZ::kTransactionPerform)
        {
            auto* edit = static_cast<Engine::SliceTransaction*>(Held(d));
            // The focus may be gone by now, or the begin stage may have created nothing.
            if (!focused || !edit) return;
            if (index != 0)
            {
                const DSP::SampleDisplay::Markers::Range& loop = d.rangeMarkers->GetRange(true);
                d.LogLoopStep(loop.Get<0>());
                edit->SetValue(DSP::Integral32(s32(loop.Get<0>())), DSP::Integral32(s32(loop.Get<1>())));
                return;
            }
            const DSP::SampleDisplay::Markers::Range& range = d.rangeMarkers->GetRange(false);
            if (endEdge)
            {
                // Uses the choice made at begin, so letting go of Option during the drag doesn't
                // change what is edited. With a range that starts at 1000 and is 500 long, an own
                // length is set to 500, while a neighbour is moved to 1500.
                const bool ownLength = d.heldIsLength;
                edit->SetValue(DSP::Integral32(s32(ownLength ? range.Get<1>() : range.Get<0>() + range.Get<1>())),
                               DSP::Integral32(s32(0)));
            }
            else
                edit->SetValue(DSP::Integral32(s32(range.Get<0>())), DSP::Integral32(s32(0)));
            return;
        }
        // Rearms the log line for the next gesture.
        d.loggedStage = 0xFF;
        Drop(d);
    }

    // The trim's counterpart of the range gesture. There is one kind of edit here, and it takes
    // start and length together.
    static void OnTrimTransaction(SliceDisplay& d, RAZ::Msg& message)
    {
        const u8 stage = u8(RAZ::IsTransaction(message));
        if (stage == RAZ::kTransactionBegin)
        {
            Reference<Engine::TrimTransaction, false> edit = Engine::TrimTransaction::Create(d.engine);
            Hold(d, Reference<Strova::Object>(edit.Get()));
        }
        else if (stage == RAZ::kTransactionPerform)
        {
            if (auto* edit = static_cast<Engine::TrimTransaction*>(Held(d)))
            {
                const DSP::SampleDisplay::Markers::Range& range = d.trimMarkers->GetRange(false);
                edit->SetValue(int(range.Get<0>()), int(range.Get<1>()));
            }
        }
        else
            Drop(d);
    }

    // Refreshes the display and the nearest editor above it, whose look may depend on the trim
    // flags. The climb ends at the null object or at a parent that isn't linked.
    static void UpdateEditor(SliceDisplay& d)
    {
        d.Update();
        for (RAZ::Object* p = &d.GetParent(); p && p != Strova::Detail::NullInstance<RAZ::Object>::instance; p = &p->GetParent())
        {
            if (p->Is<Editor>())
            {
                p->Update();
                break;
            }
            if (!p->IsLinked()) break;
        }
    }

    // Handles the display's keys. The known ones are used up even when there is nothing to act on,
    // such as an arrow at the last slice; others return false and travel on.
    static bool OnKey(SliceDisplay& d, Strova::System::KeyCode key)
    {
        if (!d.selection) return false;
        Sampler::Group* focused = d.selection.GetFocusGroup();
        const u8 modifiers = Strova::System::GetModifierKeys();
        switch (key)
        {
        case Strova::System::kKeyReturn:
            if (focused) d.PlaySlice(*focused);
            return true;
        case Strova::System::kKeyUp:
            // In trim mode the slices are hidden, so the key zooms to the trim instead of the
            // focused slice.
            if (d.trimFlags)
                d.ZoomTrim();
            else if (focused)
                d.ZoomSlice(*focused);
            return true;
        case Strova::System::kKeyDown:
            d.sampleDisplay.ZoomOut();
            return true;
        case Strova::System::kKeyLeft:
        case Strova::System::kKeyRight:
            if (focused)
                if (Sampler::Group* other = Neighbour(*focused, key == Strova::System::kKeyRight))
                {
                    d.SetFocus(*other);
                    // With Option held, the arrows also play the slice they reach.
                    if (modifiers & kOption) d.PlaySlice(*other);
                }
            return true;
        default:
            return false;
        }
    }

    // Replaces the sample with its trimmed part and recreates the slices that start inside it, in
    // one transaction. Start and length are frames of the old sample.
    static void ApplyTrim(SliceDisplay& d, const DSP::Sample& sample, u32 start, u32 length)
    {
        Engine::Transaction step(d.engine, MakeView(L"Apply Trim"));
        struct Kept
        {
            s32 position;
            Strova::Array<Strova::u8> settings;
        };
        Strova::Array<Kept> kept;
        // Positions and settings are copied out before the sample is exchanged, so the loop below
        // doesn't walk the slice map while adding to it.
        for (const auto& item : d.engine.GetSlices().slices)
            kept.Push(Kept{item.key, item.value.group->Copy()});
        d.engine.SetSample(sample, false);
        for (const Kept& k : kept)
        {
            // Taken in 64 bits so that the difference can go negative. With start 1000 and length
            // 4000, a slice at 900 gives -100 and is dropped, one at 1000 moves to 0, and one at
            // 5000 gives 4000 and is dropped.
            const Strova::s64 offset = Strova::s64(k.position) - Strova::s64(start);
            if (offset < 0 || offset >= Strova::s64(length)) continue;
            Sampler::Group& added = d.engine.AddSlice(u32(offset), false);
            added.Paste(k.settings.GetView());
            // The position is set after the paste, so the new offset has the last word over
            // whatever the settings contained.
            Reference<Engine::SliceTransaction, false> place =
                Engine::SliceTransaction::Create(added, Engine::SliceTransaction::kPosition);
            place->SetValue(DSP::Integral32(s32(offset)), DSP::Integral32(s32(0)));
        }
    }
};

// The range and trim markers lie above the slice markers, so this passes the pointer down first
// and then reads a fresh hit. The top band and a slice's start or end marker give 0 here without
// asking the base class.
RAZ::Core::Return SliceDisplay::MarkersX::OnMouseOver(RAZ::Core::MouseOver over, u8 flags)
{
    SliceMarkers& slices = *owner.markers;
    // In trim mode the slice markers have exited and their hit is out of use, so the base class
    // decides alone.
    if (RAZ::HasExited(slices)) return DSP::SampleDisplay::Markers::OnMouseOver(over, flags);
    slices.OnMouseOver(over, flags);
    const MarkerHit& h = slices.hit;
    if (h.row == 2 || h.part == 5 || h.part == 6) return 0;
    if ((flags & 1) && h.part <= 1) return 1;
    return DSP::SampleDisplay::Markers::OnMouseOver(over, flags);
}

Selection::Selection(const Engine& engine_, bool dim_) : engine(engine_), dim(dim_)
{
    // Without this OnAttachWindow would not run, and the extents would be rounded for a pixel size
    // of 1.
    EnableOnAttachDetachWindow(true);
}

Selection::~Selection() = default;

void Selection::Clear()
{
    // Last first, as they were taken.
    while (slices.GetSize())
        slices.Remove(slices.GetSize() - 1);
    // An empty overlay needs no drawing, except the dim one: it also covers gaps that it reads
    // from the engine rather than from its list.
    RAZ::EnableDraw(*this, Key(), dim);
    Realign();
}

// Keeps a reference to the slice until the next Clear. Duplicates are not filtered out.
void Selection::Select(const Sampler::Group& slice)
{
    slices.Push(Reference<const Sampler::Group>(&slice));
    RAZ::EnableDraw(*this, Key(), true);
    // The geometry is made during alignment, so a change of the list has to ask for a new one.
    Realign();
}

// Gives start and end pairs in frames, widened outwards to whole pixels: with 4 frames to a pixel,
// a slice from 10 to 21 becomes 8 to 24.
Strova::Array<Strova::Tuple<float, float>> Selection::GetExtents(float px) const
{
    Strova::Array<Strova::Tuple<float, float>> out;
    // Guards the divisions below against a view that has no size yet.
    if (px <= 0.0f) px = 1.0f;
    for (const Reference<const Sampler::Group>& slice : slices)
    {
        const Bounds b = CalculateBounds(*slice);
        out.Push(Strova::Tuple<float, float>(std::floor(float(b.start) / px) * px, std::ceil(float(b.start + b.length) / px) * px));
    }
    if (dim)
        for (const auto& item : engine.GetSlices().slices)
        {
            const Engine::Slice& s = item.value;
            // Dims the unused rest of an enabled slice that has its own length. A slice at 100
            // with length 50 and natural length 80 adds 150 to 180. Disabled slices are skipped,
            // since OnUpdate puts them into the list as a whole.
            const u32 both = Engine::kSliceEnabled | Engine::kSliceHasLength;
            if ((s.flags & both) != both) continue;
            out.Push(Strova::Tuple<float, float>(std::floor(float(s.start + s.length) / px) * px,
                                                 std::ceil(float(s.start + s.naturalLength) / px) * px));
        }
    return out;
}

// The containing view is kept because OnAlign needs its pixel size.
void Selection::OnAttachWindow() { view = Reference<RAZ::ViewPort::View>(&RAZ::GetContainingView(*this)); }

void Selection::OnSetLayout(Strova::Object& layoutData, RAZ::Core::LayoutFunction& accommodateFunction,
                            RAZ::Core::LayoutFunction& alignFunction)
{
    RAZ::Object::OnSetLayout(layoutData, accommodateFunction, alignFunction);
    // The function that was set is remembered and replaced by OnAlign, which calls it at its end
    // so that normal alignment still takes place.
    keptAlign = alignFunction;
    alignFunction = &Selection::OnAlign;
}

// Rebuilds the overlay's triangles for the current pixel size and height, then continues with the
// remembered function.
void Selection::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& s = static_cast<Selection&>(object);
    const float px = s.view.IsNull() ? 1.0f : s.view->GetPixelSize().width;
    const float height = s.size.height;
    RAZ::Detail::Points& points = RAZ::Detail::TakePointWorkspace();
    for (const Strova::Tuple<float, float>& e : s.GetExtents(px))
        RAZ::Detail::AddRectFill(points, RAZ::Rect(e.Get<0>(), 0.0f, e.Get<1>() - e.Get<0>(), height));
    // Without a renderer the graphic is skipped, but the alignment below still runs.
    if (RAZ::Core::desktop && RAZ::Core::desktop->renderer)
    {
        Strova::Array<Strova::System::Point<float>> vertices;
        for (const RAZ::Point& p : points)
            vertices.Push(Strova::System::Point<float>{p.x, p.y});
        Strova::System::Graphic& made =
            RAZ::Core::desktop->renderer->CreatePrimitives(Strova::System::kPrimitiveTriangles, vertices.GetView(), 0, 1.0f);
        // Each layout stores under the same address, so the new graphic takes the place of the
        // previous one.
        s.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::System::Graphic>(), Key()),
                        Reference<Strova::Object>(&made));
    }
    if (s.keptAlign) s.keptAlign(object, layoutData);
}

// Stacks the overlays and markers on the sample's content and starts outside trim mode. The
// selection must belong to an engine of this library's type, as the cast is unchecked.
SliceDisplay::SliceDisplay(Sampler::Selection& selection_)
    : engine(static_cast<Engine&>(selection_.GetEngine())), selection(selection_),
      nameLabel(new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay::NameDisplay(sampleDisplay)),
      selectionOverlay(engine, false), highlightOverlay(engine, false), dimOverlay(engine, true),
      markers(new (*Strova::Detail::kStandardAllocator) SliceMarkers(*this, SliceMarkers::Callback(this, &Private::Callback))),
      rangeMarkers(new (*Strova::Detail::kStandardAllocator) MarkersX(sampleDisplay, *this)),
      trimMarkers(new (*Strova::Detail::kStandardAllocator) MarkersX(sampleDisplay, *this))
{
    m_class = &kObjectType;
    selectionListener = [this](u32) { Update(); };
    selection.GetSignal().Append(selectionListener);
    if (styles)
    {
        SetStyle(*styles->sliceDisplay);
        sampleDisplay.SetStyle(*styles->sampleDisplay);
        trimMarkers->SetStyle(*styles->trim);
        selectionOverlay.SetStyle(*styles->selection);
        highlightOverlay.SetStyle(*styles->highlight);
        dimOverlay.SetStyle(*styles->dim);
    }
    // Dragging the whole range is off for both markers; EnableTrim turns it on for the trim alone.
    rangeMarkers->EnableDragMove(false);
    trimMarkers->EnableDragMove(false);
    // Entered with the fade the trim mode's exit runs backwards: an editor that opens on the
    // Trim tab exits them before any enter, and an exit without a fade would leave them drawn.
    RAZ::SkipEnter(*rangeMarkers, RAZ::kEnterFade);
    RAZ::SkipEnter(selectionOverlay, RAZ::kEnterFade);
    RAZ::SkipEnter(highlightOverlay, RAZ::kEnterFade);
    RAZ::SkipExit(*markers, false);

    SetAxis(true, false, false, false);
    RAZ::Object& content = *sampleDisplay.content;
    for (RAZ::Object* overlay : {static_cast<RAZ::Object*>(&highlightOverlay), static_cast<RAZ::Object*>(&selectionOverlay)})
    {
        overlay->SetAlignment(1, 3, 3);
        overlay->SetParent(content);
        // Both are sent to the bottom in turn, so the selection ends up below the highlight and
        // both lie under the rest.
        overlay->SendBottom();
    }
    for (RAZ::Object* overlay : {static_cast<RAZ::Object*>(&dimOverlay), static_cast<RAZ::Object*>(markers.Get())})
    {
        overlay->SetAlignment(1, 3, 3);
        overlay->SetParent(content);
    }
    // Raised in this order, so the trim markers end up above the range markers.
    rangeMarkers->SendTop();
    trimMarkers->SendTop();
    sampleDisplay.SetAlignment(0, 3, 3);
    sampleDisplay.SetParent(*this);
    // The play cursor follows the voices through OnClock.
    EnableOnClock(true);
    Update();
}

// Lets go of a held edit first, in case the display disappears during a gesture, then detaches the
// members before they are destroyed. The sample display is last, since the others sit on it.
SliceDisplay::~SliceDisplay()
{
    Private::Drop(*this);
    positions.Clear();
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(trimMarkers.Get()), static_cast<RAZ::Object*>(rangeMarkers.Get()), static_cast<RAZ::Object*>(markers.Get()),
                           static_cast<RAZ::Object*>(&dimOverlay), static_cast<RAZ::Object*>(&highlightOverlay),
                           static_cast<RAZ::Object*>(&selectionOverlay), static_cast<RAZ::Object*>(nameLabel.Get()),
                           static_cast<RAZ::Object*>(&sampleDisplay)})
        o->Detach();
}

void SliceDisplay::LogLoopStep(double start)
{
    // One line per gesture stage, not per step.
    if (loggedStage == 1) return;
    loggedStage = 1;
    Strova::Array<char> text = Strova::ToCString(s32(start));
    // The text is passed on as a C string, so it needs its terminator.
    text.Push('\0');
    RAZ::Log(Strova::Debug::LogType(0), text.GetData());
}

// Sets or clears bit 0 of the trim flags, while bit 1 tells that the pointer is on the trim
// markers. The bits are independent: switching off with flags 3 leaves 2, so trim mode lasts until
// the pointer leaves.
void SliceDisplay::EnableTrim(bool on)
{
    trimMarkers->EnableDragMove(on);
    const u8 flags = on ? u8(trimFlags | 1) : u8(trimFlags & ~1);
    if (flags != trimFlags) trimFlags = flags;
    Update();
}

bool SliceDisplay::SetSample(const DSP::Sample& sample)
{
    // If the display refuses the sample, the scale of the previous one stays in use.
    if (!sampleDisplay.SetSample(sample, DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu))) return false;
    // Turns the engine's player positions into frames for CursorPosition.
    frameScale = 1.0f / engine.GetResolution();
    return true;
}

void SliceDisplay::SelectAll() { selection.SelectAll(); }

// Deselects everything but keeps the focus. The focused object is referenced beforehand and set
// again afterwards, with the bulk action spanning both steps.
void SliceDisplay::SelectNone()
{
    Tessaline::AbstractSelection::BulkAction bulk(selection);
    Reference<Strova::Object> kept(selection.GetFocus());
    selection.SelectNone();
    if (!kept.IsNull()) selection.SetFocus(*kept);
}

void SliceDisplay::ZoomOut() { RAZ::RevealAll(sampleDisplay); }

void SliceDisplay::ZoomTrim()
{
    const auto trim = engine.GetSampleRef().ref.GetTrim();
    RAZ::Zoom(sampleDisplay, false, kZoomTime, float(trim.first), float(trim.second), kZoomMargin);
}

void SliceDisplay::ZoomSlice(const Sampler::Group& slice)
{
    const Bounds b = CalculateBounds(slice);
    RAZ::Zoom(sampleDisplay, false, kZoomTime, float(b.start), float(b.length), kZoomMargin);
}

void SliceDisplay::SetFocus(const Sampler::Group& slice)
{
    // If the selection doesn't take the focus, the view stays where it is.
    if (!selection.SetFocus(const_cast<Sampler::Group&>(slice))) return;
    const Bounds b = CalculateBounds(slice);
    RAZ::Reveal(sampleDisplay, false, float(b.start), float(b.length), kZoomMargin);
}

void SliceDisplay::PlaySlice(const Sampler::Group& slice) { engine.PlayGroup(slice, 1.0f); }
void SliceDisplay::ReleaseSlice(const Sampler::Group& slice) { engine.ReleaseGroup(slice); }

// Maps a player position to a frame in the view. An entry of offset 0, base 1000 and length 500
// shows 1200 at 1200 and stays at 1500 for 1700. An entry of offset 1000, base 0 and length 500
// takes positions counted from the slice start, so 200 also shows at 1200. A slice without an
// entry hides the cursor.
float SliceDisplay::CursorPosition(const Sampler::Group* slice, float value) const
{
    const Strova::Tuple<float, float, float>* entry = positions.SearchValue(slice);
    if (!entry) return kHiddenCursor;
    const float v = value * frameScale;
    const float offset = entry->Get<0>(), base = entry->Get<1>(), length = entry->Get<2>();
    return offset + base + std::min(std::max(v - base, 0.0f), length);
}

void SliceDisplay::OnClock(float)
{
    float cursor = kHiddenCursor;
    Sampler::VoicePool& voices = engine.GetVoiceManager();
    const u32 ringSize = voices.GetRingSize();
    if (ringSize)
    {
        // Looks at the slot just before the counter. Adding the ring size keeps the unsigned sum
        // from wrapping: with counter 0 and size 8 it reads slot 7.
        const Zove::VoiceManagerBase::VoiceRef* voice = voices.ring[(voices.voiceCounter + ringSize - 1) % ringSize];
        if (voice && voice->block)
        {
            const auto& block = static_cast<const Sampler::VoiceBlock&>(*voice->block);
            // The mask keeps the lane within the four positions read from a block.
            cursor = CursorPosition(block.group, float(block.player.position[voice->lane & 3]));
        }
    }
    rangeMarkers->SetPosition(cursor);
}

// Brings the view in line with the engine and the selection. Lists and positions are refilled from
// nothing, so no trace of removed slices stays behind.
void SliceDisplay::OnUpdate()
{
    selectionOverlay.Clear();
    for (const Reference<Strova::Object>& item : selection.GetSelection())
    {
        const auto& group = static_cast<const Sampler::Group&>(*item);
        // A group on its way out may still be in the selection, but it is no longer shown.
        if (!group.IsPendingDeletion()) selectionOverlay.Select(group);
    }
    markers->Update();
    const auto trim = engine.GetSampleRef().ref.GetTrim();
    trimMarkers->SetRange(false, trim.first, trim.second);

    const Engine::SliceMap& map = engine.GetSlices();
    const Sampler::Group* focused = selection.GetFocusGroup();
    // If no slice in the map has the focus, the range markers keep their last range.
    if (const Engine::Slice* slice = focused ? GetSlice(map, *focused) : nullptr)
    {
        rangeMarkers->SetRange(false, slice->start, slice->length);
        const u32 loop = slice->loop.Get<0>();
        const bool on = (loop & (1u << Engine::kLoopOn)) != 0, unlinked = (loop & (1u << Engine::kLoopRange)) != 0;
        // A loop with its own range gets loop markers that can be dragged. A loop without one
        // covers the slice and is shown by a state, so the two displays exclude each other.
        if (on && unlinked)
        {
            rangeMarkers->EnableLoop(true);
            rangeMarkers->SetRange(true, slice->loop.Get<1>(), slice->loop.Get<2>());
            rangeMarkers->ClearState(kLooped);
        }
        else
        {
            rangeMarkers->EnableLoop(false);
            if (on)
                rangeMarkers->SetState(kLooped, 0);
            else
                rangeMarkers->ClearState(kLooped);
        }
    }

    dimOverlay.Clear();
    positions.Clear();
    for (const auto& item : map.slices)
    {
        const Engine::Slice& s = item.value;
        if (!(s.flags & Engine::kSliceEnabled)) dimOverlay.Select(*s.group);
        const Sampler::Group::PageView page = s.group->GetMainPage();
        // The count is tested before value 1 is read. A tail slice with that value at zero reports
        // positions counted from its own start, hence the swapped offset and base in its entry.
        const bool forwardTail = (s.flags & Engine::kSliceHasTail) && page.count > 1 && page.values[1].bits == 0;
        positions.Insert(s.group.Get(), forwardTail ? Strova::Tuple<float, float, float>(float(s.start), 0.0f, float(s.length))
                                                    : Strova::Tuple<float, float, float>(0.0f, float(s.start), float(s.length)));
    }

    // Compared with the flags last applied, so an ordinary update doesn't start the enter and exit
    // effects again.
    if (trimFlags != appliedTrimFlags)
    {
        appliedTrimFlags = trimFlags;
        RAZ::Object* hidden[4] = {&selectionOverlay, &highlightOverlay, rangeMarkers.Get(), static_cast<RAZ::Object*>(markers.Get())};
        for (RAZ::Object* o : hidden)
            if (trimFlags)
                RAZ::Exit(*o, false);
            else
                RAZ::Enter(*o, 1);
        if (trimFlags)
            trimMarkers->SetState(kActive, 0);
        else
            trimMarkers->ClearState(kActive);
    }
}

// Routes marker gestures, keys and sample messages; true means the message is used up.
bool SliceDisplay::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kTransaction)
    {
        if (&source == rangeMarkers.Get())
        {
            Private::OnRangeTransaction(*this, message);
            return true;
        }
        if (&source == trimMarkers.Get())
        {
            Private::OnTrimTransaction(*this, message);
            return true;
        }
    }
    if (&source == trimMarkers.Get() && (message.key == RAZ::Keys::kMouseEnter || message.key == RAZ::Keys::kMouseLeave))
    {
        // Hovering over the trim markers sets bit 1, which shows trim mode for as long as the
        // pointer stays, whatever the tab says.
        trimFlags = message.key == RAZ::Keys::kMouseEnter ? u8(trimFlags | 2) : u8(trimFlags & ~2);
        Private::UpdateEditor(*this);
        return true;
    }
    if (message.key == RAZ::Keys::kKeyDown) return Private::OnKey(*this, RAZ::IsKey(message, RAZ::Keys::kKeyDown));
    if (message.key == Key("SampleDisplayOpen"))
    {
        if (const DSP::Sample* sample = RAZ::FindObjectArgument<DSP::Sample>(message, Key("sample")))
        {
            engine.SetSample(*sample, true);
            // Climbs to the nearest enclosing editor and asks it for the focus. The second half of
            // the condition lets an editor count even if it is not linked to a parent itself.
            for (RAZ::Object* p = &GetParent(); p->IsLinked() || p->Is<Tessaline::Editor>(); p = &p->GetParent())
                if (p->Is<Tessaline::Editor>())
                {
                    RAZ::Event::Emit(*p, Key("RequestFocus"), Strova::Data::Dynamic());
                    break;
                }
        }
        return true;
    }
    if (message.key == Key("MarkersTrim"))
    {
        const DSP::Sample* sample = RAZ::FindObjectArgument<DSP::Sample>(message, Key("sample"));
        // Without a sample the message is used up and nothing changes. A missing start or length
        // reads as 0, and with length 0 no slice is kept.
        if (sample)
            Private::ApplyTrim(*this, *sample, RAZ::ReadArgument<u32>(message, Key("start"), 0),
                               RAZ::ReadArgument<u32>(message, Key("length"), 0));
        return true;
    }
    return false;
}
} // namespace Zirv
