/*
 * Turns mouse drags into modulation lanes, on a ring round a knob and on two handles over the
 * sample display. A press opens a transaction and a record inside it, starts a lane with points at
 * both ends and retriggers the engine. Drags key clamped values at the engine's clock and publish
 * a copy of the lane, so playback follows while the user is still drawing. Release adds the last
 * point, drops the trailing one, publishes again and closes the record before the transaction.
 * Both controls use the clock callback for display and leave the keying of points to the messages.
 */
#include "app/ferrisk/mod_recording.h"
#include "app/ui/hints.h"
#include "app/ui/presses.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/scenes.h"
#include "strova/glx/window.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/window.h"
#include "zove/network.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Ferrisk
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using ModRing = Editor::ParamStrip::ModRing;

const Strova::ObjectClass ModRing::kObjectType(&RAZ::Object::kObjectType, &Strova::RunTimeTypeIndex<ModRing>::value,
                                               "Editor::ParamStrip::ModRing", Key("Editor::ParamStrip::ModRing"));
const Strova::ObjectClass Editor::PosRecorder::kObjectType(&RAZ::Object::kObjectType,
                                                           &Strova::RunTimeTypeIndex<Editor::PosRecorder>::value,
                                                           "Editor::PosRecorder", Key("Editor::PosRecorder"));

namespace
{
constexpr Key kRecording{"Recording"};
constexpr Key kModulated{"Modulated"};
constexpr float kTicksPerSecond = 384.0f;
constexpr u8 kPointerCursor = Strova::System::kCursorHand;

// Lanes and the shown modulation both keep to -1 to 1.
float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// Makes a separate lane to hand to the modulators, so the recorder can go on editing its own after
// publishing.
Modulator& Copy(const Modulator& lane) { return *new (*Strova::Detail::kStandardAllocator) Modulator(lane); }

WText Seconds(u32 ticks)
{
    // The cast drops the fraction: 960 ticks are 2.5 seconds and read "2 sec.".
    const std::wstring text = std::to_wstring(static_cast<u32>(static_cast<float>(ticks) / kTicksPerSecond)) + L" sec.";
    return WText(Strova::ArrayViewOfType<const wchar_t>(text.c_str(), static_cast<u32>(text.size())));
}

bool IsShiftHeld() { return (Strova::System::GetModifierKeys() & 1) != 0; }

// The lane ends one tick after the last point the user drew.
void DropTrailingPoint(Modulator& lane)
{
    // A negative index means that the lane has no trailing point, and then nothing is removed.
    const s32 at = lane.points.Search(ModRing::kTrailingTick);
    if (at >= 0) lane.points.Remove(u32(at));
    // Without this the length would still be the one worked out from the trailing point.
    lane.UpdateLength();
}
} // namespace

void SetPoint(Modulator& lane, s32 tick, float value)
{
    lane.points.Retrieve(tick) = value;
    lane.UpdateLength();
}

// The ring ---------------------------------------------------------------------------------

ModRing::ModRing(ParamStrip& owner, u8 ringRow)
    : strip(owner), row(ringRow), modulation(new (*Strova::Detail::kStandardAllocator) RAZ::Value()), position(Key())
{
    m_class = &kObjectType;
    Editor& editor = owner.editor;
    RAZ::Detail::UpdateNow(owner.control);
    knob = Reference<RAZ::Object>(&owner.control.GetWidget());
    // Narrows the knob's hit area to its face, which leaves the band around it to the ring. The
    // destructor sets the radius back to 0.
    if (knob->Is<RAZ::Poti>()) static_cast<RAZ::Poti&>(*knob).hitRadius = kFaceRadius;
    parameter = Tessaline::Engine::ParamRef(owner.control.GetComponent(), owner.control.GetIndex());
    modulation->SetRange(-1.0f, 1.0f);
    // The knob and the ring share this value: OnClock writes it and then realigns the knob. The
    // destructor takes it out again under the same key.
    knob->OnStoreObject(Strova::Address(RAZ::Value::GetTypeIndex(), Key("mod")), Reference<Strova::Object>(modulation.Get()));
    Tessaline::SetHint(*this, *editor.hints, Key("ModRing"));
    SetStyle(*editor.graphics->modRing);
    play.SetStyle(*editor.graphics->play);
    position.SetStyle(*editor.graphics->position);
    SetMouseCursor(kPointerCursor);
    Tessaline::SetHint(play, *editor.hints, Key("ModPlay"));
    // The position display is a Poti but just shows progress, so it must not react to the mouse.
    position.EnableMouse(false, false);
    position.SetAxis(false, false, false, false); // the play position runs left to right
    // The rest of the transport beside the play button: the style gives it only a height.
    position.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    play.SetParent(owner.transport);
    position.SetParent(owner.transport);
    // Beneath the knob, filling the control.
    SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    if (auto* first = static_cast<RAZ::Object*>(owner.control.GetFirstChild()))
        InsertBefore(*first);
    else
        SetParent(owner.control);
    // The handler holds a weak reference, so a press that comes after the ring is gone does
    // nothing.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    Tessaline::SetLeftPressHandler(play,
                                   [self]
                                   {
                                       if (self.IsAlive()) static_cast<ModRing&>(*self).OnClickPlay();
                                   });
    // The editor's list holds a plain pointer, which the destructor has to remove.
    editor.rings.push_back(this);
    Update();
}

ModRing::~ModRing()
{
    // A recording still running is completed first, while the knob, the buttons and the record it
    // needs are still in place.
    if (data) Finish();
    knob->OnRemoveObject(Strova::Address(RAZ::Value::GetTypeIndex(), Key("mod")));
    if (knob->Is<RAZ::Poti>()) static_cast<RAZ::Poti&>(*knob).hitRadius = 0.0f;
    std::vector<ModRing*>& rings = strip.editor.rings;
    for (auto it = rings.rbegin(); it != rings.rend(); ++it)
        if (*it == this)
        {
            // A reverse iterator's base is one element further on. In {a, b, c} with it at b,
            // it.base() is c and std::next(it).base() is b, the one to erase.
            rings.erase(std::next(it).base());
            break;
        }
    position.Detach();
    play.Detach();
}

void ModRing::OnClickPlay()
{
    Zove::Transaction step(strip.editor.engine.GetTopNetwork(), MakeView(L"Edit Modulation"));
    strip.editor.modulators.Toggle(step, row);
    Update();
}

// Needs both record and data, so it can run just between the press and the end of Finish.
void ModRing::Publish() { strip.editor.modulators.Set(*record, Copy(data->lane)); }

void ModRing::Finish()
{
    Engine& engine = strip.editor.engine;
    // Keys the value held at release, so the lane lasts until then even if the mouse had stopped
    // moving. The clock is read before the engine is retriggered below.
    SetPoint(data->lane, s32(engine.GetClockPosition()), Clamp1(data->value));
    DropTrailingPoint(data->lane);
    Publish();
    engine.Retrigger();
    play.ClearState(kRecording);
    position.ClearState(kRecording);
    // Has to come before Update, because OnUpdate asks IsRecording whether to keep the knob marked
    // and the clock running.
    data.reset();
    record = nullptr; // closes the "Edit Modulator" record
    // The step opened before the record, so it is let go after it.
    step = nullptr;
    Update();
}

void ModRing::OnUpdate()
{
    const Modulator& lane = strip.editor.modulators.Get(row);
    // A lane with one point or none cannot be played, whatever its enabled flag says, and the
    // button goes inactive.
    const bool playable = lane.points.GetSize() > 1;
    const bool playing = playable && lane.enabled;
    play.Activate(playable);
    RAZ::Select(play, playing);
    if (playing || IsRecording())
        knob->SetState(kModulated, 0);
    else
        knob->ClearState(kModulated);
    // The clock runs just while there is something to animate, so OnClock can count on a running
    // recording or a playing lane.
    EnableOnClock(playing || IsRecording());
}

void ModRing::OnClock(float)
{
    Engine& engine = strip.editor.engine;
    const float p = parameter.GetNormal();
    float e;
    if (data)
    {
        // While data is set, dot is set too, as the press creates them together. At tick 480 the
        // time is 1.25 seconds and the dot's opacity 0.25.
        const float seconds = static_cast<float>(engine.GetClockPosition()) / kTicksPerSecond;
        dot->GetValue().a = seconds - std::floor(seconds); // the dot fades in once a second
        play.Realign();
        RAZ::SetText(position, Seconds(engine.GetClockPosition()));
        e = data->value;
    }
    else
    {
        const Modulator& lane = strip.editor.modulators.Get(row);
        // The played share of the lane: tick 192 of a lane 768 long gives 0.25.
        position.SetValue(static_cast<float>(strip.editor.modulators.GetPosition(row)) / static_cast<float>(lane.length));
        e = strip.editor.modulators.GetOutput(row);
    }
    // Maps the parameter from 0..1 to -1..1 and adds the modulation. A parameter of 0.75 with an
    // output of 0.8 gives 0.5 + 0.8 = 1.3, shown as 1. The knob is realigned only if Set returns
    // true.
    if (modulation->Set(Clamp1(2.0f * p - 1.0f + e))) knob->Realign();
}

// The radius is half the width and the edge counts as inside. In a 60 by 60 ring, (55, 30) is 25
// from the centre and taken; (5, 5) is about 35 away and not.
bool ModRing::Takes(const RAZ::Point& at) const
{
    const float r = size.width * 0.5f;
    const float dx = at.x - r, dy = at.y - size.height * 0.5f;
    return dx * dx + dy * dy <= r * r;
}

RAZ::Core::Return ModRing::OnMouseOver(RAZ::Core::MouseOver over, u8 flags)
{
    // Elsewhere the knob in the middle and whatever lies outside the circle keep the pointer.
    if (!Takes(RAZ::GetMousePosition(*this))) return 0;
    return RAZ::Object::OnMouseOver(over, flags);
}

bool ModRing::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source != this) return false;
    Editor& editor = strip.editor;
    Engine& engine = editor.engine;
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            Zove::Transaction clear(engine.GetTopNetwork(), MakeView(L"Clear Modulation"));
            // Clearing stores a default lane in a transaction of its own, so it is one undo step.
            editor.modulators.Set(clear, row, *new (*Strova::Detail::kStandardAllocator) Modulator());
            Update();
            RAZ::EnableCapture(message, false, false);
            return true;
        }
        if (data) return true; // one recording at a time
        data.emplace();
        dot = Reference<Strova::ObjectOf<RAZ::Colour>, false>(new (*Strova::Detail::kStandardAllocator)
                                                                  Strova::ObjectOf<RAZ::Colour>(RAZ::Colour(1, 1, 1, 1)));
        // The button holds the same colour object as dot, so OnClock can change its opacity in
        // place.
        play.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<RAZ::Colour>>(), Key()),
                           Reference<Strova::Object>(dot.Get()));
        play.SetState(kRecording, -2147483647);
        position.SetState(kRecording, -2147483647);
        // Held until Finish, so that every lane published during the drag belongs to one undo
        // step.
        step = Reference<Zove::Internal::NetworkTransaction, false>(
            &engine.GetTopNetwork().AquireTransaction(MakeView(L"Record Modulation")));
        record = editor.modulators.Begin(row);
        SetPoint(data->lane, 0, 0.0f);
        // Tick 2147483646 lies beyond any real recording and keeps the lane from ending while it
        // is drawn. One tick more is still within s32.
        SetPoint(data->lane, kTrailingTick, 0.0f);
        engine.Retrigger();
        // The lane starts at 0, so the knob first shows its own value with nothing added.
        modulation->Set(2.0f * parameter.GetNormal() - 1.0f);
        Update();
        RAZ::EnableCapture(message, true, true);
        return true;
    }
    if (const RAZ::Point* offset = RAZ::IsDrag(message))
    {
        if (!data) return true;
        // Upward movement is positive: from 0 to -128 adds 0.5, or 0.0625 with Shift. Since just
        // the movement after the last message counts, pressing Shift in mid-drag causes no jump.
        const float g = (data->lastOffset - offset->y) / kSensitivity[IsShiftHeld() ? 1 : 0];
        if (g != 0.0f)
        {
            // The sum may pass the limits. At 1.5 the lane gets 1, and the user has to drag back
            // 128 px before it starts to fall.
            data->value += g;
            const float v = Clamp1(data->value);
            SetPoint(data->lane, s32(engine.GetClockPosition()), v);
            // The trailing point takes the newest value, so the stretch ahead of the clock is
            // flat.
            SetPoint(data->lane, kTrailingTick, v);
            Publish();
        }
        data->lastOffset = offset->y;
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        // A right press starts no recording, so its release has nothing to finish.
        if (data) Finish();
        return true;
    }
    return false;
}

// The position recorder -------------------------------------------------------------------------

Editor::PosRecorder::PosRecorder(Editor& owner, DSP::SampleDisplay& shown)
    : renderer(new (*Strova::Detail::kStandardAllocator) Renderer()), engine(owner.engine), editor(owner), display(shown)
{
    m_class = &kObjectType;
    SetMouseCursor(kPointerCursor);
    SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    SetParent(*shown.content);
}

Editor::PosRecorder::~PosRecorder()
{
    // The record goes before the step that encloses it.
    record = nullptr;
    step = nullptr;
}

void Editor::PosRecorder::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction&, RAZ::Core::LayoutFunction& align)
{
    ApplyStyle();
    align = &PosRecorder::OnAlign;
    // Hidden while it records: the style's renderer, which leaves out what has no opacity.
    if (layoutData.cstyle->opacity != 0.0f) SetRenderer(*renderer, 0);
}

void Editor::PosRecorder::Renderer::OnDraw(RAZ::Core::Matrix& m, RAZ::Object& object, bool)
{
    auto& r = static_cast<PosRecorder&>(object);
    const Strova::System::Graphic* handle = r.editor.graphics->positionHandle.Get();
    // The graphic is null when there was no renderer to make it with.
    if (!handle) return;
    const RAZ::Point at = m.offset;
    const RAZ::Scale scale = m.scale;
    const float alpha = r.display.content->layoutData.cstyle->opacity;
    for (const RAZ::Point& p : {r.start, r.end})
    {
        m.offset = RAZ::Point(at.x + p.x * scale.x, at.y + p.y * scale.y);
        // One unit of the graphic becomes one display pixel, so the arrowheads keep their size at
        // any zoom.
        m.scale = RAZ::Scale(r.pixel.width * scale.x, r.pixel.height * scale.y);
        handle->Render(m.GetTransform(), Strova::System::Colour{1.0f, 0.0f, 0.0f, alpha});
    }
    // The matrix belongs to the caller, so both changed parts are put back.
    m.offset = at;
    m.scale = scale;
}

void Editor::PosRecorder::OnAlign(RAZ::Object& object, Strova::Object&) { static_cast<PosRecorder&>(object).Place(); }

void Editor::PosRecorder::Place()
{
    pixel = display.GetView().GetPixelSize();
    const API::Loop loop = engine.GetLoop();
    // Guards the divisions below against a view that has no pixel width yet.
    const double ux = pixel.width > 0.0f ? pixel.width : 1.0f;
    // Snaps to whole pixels. With 0.5 units a pixel, a loop start of 10.3 is 20.6 pixels, rounds
    // to 21 and is drawn at 10.5.
    start = RAZ::Point(static_cast<float>(ux * std::nearbyint(loop.start / ux)), FromBottom(14.0f));
    // Sits three pixels left of the rounded loop end: at 0.5 units a pixel, an end of 20.3 rounds
    // to 41 pixels, and 38 pixels give 19.
    end = RAZ::Point(static_cast<float>(ux * (std::nearbyint((loop.start + loop.length) / ux) - 3.0)), start.y);
}

bool Editor::PosRecorder::YUp() const { return Strova::Get<1>(display.GetView().GetInversion()); }

// The display's y axis points up (amplitude): its bottom edge is y 0 there.
float Editor::PosRecorder::FromBottom(float pixels) const
{
    // With a pixel height of 0.01, 14 pixels give 0.14 when y points up and size.height - 0.14
    // when it points down.
    return YUp() ? pixels * pixel.height : size.height - pixels * pixel.height;
}

u8 Editor::PosRecorder::HandleAt(const RAZ::Point& at) const
{
    const float edge = FromBottom(kStripHeight);
    if (YUp() ? (at.y < 0.0f || at.y > edge) : (at.y < edge || at.y > size.height)) return kNoRow;
    const API::Loop loop = engine.GetLoop();
    const double reach = kReach * pixel.width;
    // Tests the exact loop positions, not the snapped ones that are drawn. At 2 units a pixel the
    // reach is 32, so a start at 100 takes x from 68 up to, but not including, 132.
    auto near = [&](double x) { return x - reach <= at.x && at.x < x + reach; };
    if (near(loop.start)) return 0; // the start wins where the two overlap
    if (near(loop.start + loop.length)) return 1;
    return kNoRow;
}

RAZ::Core::Return Editor::PosRecorder::OnMouseOver(RAZ::Core::MouseOver over, u8 flags)
{
    // Off the handles the display below takes the pointer.
    handle = HandleAt(RAZ::GetMousePosition(*this));
    if (handle == kNoRow) return 0;
    return RAZ::Object::OnMouseOver(over, flags);
}

void Editor::PosRecorder::Publish() { editor.modulators.Set(*record, Copy(lane)); }

bool Editor::PosRecorder::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source != this || handle == kNoRow) return false;
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            Zove::Transaction reset(engine.GetTopNetwork(), MakeView(L"Reset Modulation"));
            // Between recordings lane is the default one, so a copy of it resets the row.
            editor.modulators.Set(reset, handle, Copy(lane));
            editor.Update();
            RAZ::EnableCapture(message, false, false);
            return true;
        }
        if (IsRecording()) return true;
        // Unlike the ring, this holds the whole distance since the press. It must start at 0
        // because release uses it even if the mouse never moved.
        lastOffset = 0.0f;
        // The fraction of the sample one pixel spans.
        const RAZ::ViewPort::View& view = display.GetView();
        const float whole = view.GetMaxRange().width;
        // Showing 500 of 1000 units across 250 pixels gives 500 / (250 * 1000) = 0.002, so a 100
        // pixel drag records 0.2. An empty range or view gives 0, and the drag then records 0.
        dragScale = whole > 0.0f && view.GetViewSize().width > 0.0f
                        ? view.GetViewRange().width / (view.GetViewSize().width * whole)
                        : 0.0f;
        step = Reference<Zove::Internal::NetworkTransaction, false>(
            &engine.GetTopNetwork().AquireTransaction(MakeView(L"Record Modulation")));
        record = editor.modulators.Begin(handle);
        SetPoint(lane, 0, 0.0f);
        SetPoint(lane, ModRing::kTrailingTick, 0.0f);
        // Replaces the row's old lane with a flat one at once, before the first drag arrives.
        Publish();
        engine.Retrigger();
        RAZ::EnableDraw(*this, Key(), false);
        EnableOnClock(true);
        editor.Update();
        RAZ::EnableCapture(message, true, true);
        return true;
    }
    if (const RAZ::Point* offset = RAZ::IsDrag(message))
    {
        // The offset is in window pixels; the drag scale counts the display's own, which a
        // frame showing the editor smaller makes fewer window pixels.
        const float x = RAZ::GetMouseDrag(display, *offset).x;
        // An unchanged horizontal offset adds no point, so purely vertical movement is ignored.
        if (!IsRecording() || x == lastOffset) return true;
        lastOffset = x;
        const float v = Clamp1(lastOffset * dragScale);
        SetPoint(lane, s32(engine.GetClockPosition()), v);
        SetPoint(lane, ModRing::kTrailingTick, v);
        Publish();
        display.Update();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        if (!IsRecording()) return true;
        SetPoint(lane, s32(engine.GetClockPosition()), Clamp1(lastOffset * dragScale));
        DropTrailingPoint(lane);
        Publish();
        // IsRecording looks at record, so this has to precede editor.Update below.
        record = nullptr;
        step = nullptr;
        // The next recording and the right-press reset both rely on finding an empty lane here.
        lane.points.Clear();
        lane.UpdateLength(); // back to the default lane
        engine.Retrigger();
        RAZ::EnableDraw(*this, Key(), true);
        EnableOnClock(false);
        editor.Update();
        return true;
    }
    return false;
}

void Editor::PosRecorder::OnClock(float)
{
    if (!IsRecording()) return;
    // Both the hooks and their value display may be absent; the time is then simply not shown.
    if (Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*this))
        if (Tessaline::ValueDisplay* shown = hooks->GetValueDisplay())
            shown->Display(WText(handle == 0 ? L"Start" : L"Length"), Seconds(engine.GetClockPosition()));
}
} // namespace Ferrisk
