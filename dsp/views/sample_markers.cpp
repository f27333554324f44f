/*
 * Turns pointer input over a sample into edits of a trim range and a loop range, both held as
 * start and length in frames, and writes the trimmed part to a new WAV file. A pointer move picks
 * the handle or range underneath. The following press, drag and release read that pick and report
 * to listeners as a begin, perform and end or cancel sequence. Each range change leads to a
 * realign, which snaps the edges to pixels for drawing. Applying the trim saves the frames, reads
 * the file back and offers the new sample to the owner.
 */
#include "dsp/views/sample_markers.h"

#include "dsp/wav_writer.h"
#include "strova/core/debug.h"
#include "strova/file/log.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"

#include <cmath>
#include <vector>

namespace DSP
{
using namespace Strova;
using RAZ::Core::LayoutFunction;
using Markers = SampleDisplay::Markers;

const ObjectClass Markers::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Markers>::value, "Markers",
                                       Key("Markers"));
// Indexed by the hit value, so it needs one entry for each value OnMouseOver can store, the drag
// mode included.
const u8 Markers::st_mousecursor[7] = {1, 4, 4, 8, 4, 4, 8};
// The drag state is shared by all markers, which works because one press owns the pointer at a
// time. A press sets all three before a drag reads them.
float Markers::st_drag_init = 0.0f;
float Markers::st_drag = 0.0f;
Markers::Range Markers::st_range_init{0.0, 1.0};

namespace
{
// Local x runs in frames, so the width of a view pixel is a frame count, and it changes with the
// zoom.
float FramesPerPixel(const SampleDisplay& display) { return display.GetView().GetPixelSize().width; }

// The index tells listeners which range is being edited: 0 for the trim, 1 for the loop.
void EmitStage(Markers& markers, RAZ::Transaction stage, u32 index)
{
    RAZ::TransactionMsg::Emit(markers, stage, index);
}

Array<wchar_t> Wide(const wchar_t* text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)); }

void LogLine(const char* text) { File::log.Write(Debug::kLogMessage, ArrayViewOfType<const char>(text)); }

// Writes frames [start, start + frames) of every channel as 24-bit PCM beside the path, and
// puts the file in place only once all of it is written.
bool WriteTrim(const Sample& s, const Array<wchar_t>& path, u32 start, u32 frames)
{
    // The caller must keep start + frames within the sample, since the copy loop doesn't check it.
    const u32 channels = s.GetChannelCount();
    Array<wchar_t> partial(path);
    for (wchar_t c : ArrayViewOfType<const wchar_t>(L".partial")) partial.Push(c);
    bool written = false;
    {
        // The inner scopes release the data chunk before the writer closes, and the writer before
        // the finished file is moved into place.
        Reference<File::Detail::RIFF_Writer> writer = CreateWavWriter(partial, channels, s.GetSampleRate(), 24);
        {
            Reference<File::Detail::RIFF_Writer::Chunk> data = CreateWavDataWriter(*writer);
            const u64 count = u64(frames) * channels;
            if (count > 0 && count < 0x40000000ull)
            {
                std::vector<float> buffer(count);
                // Samples are interleaved by frame: in stereo, channel 1 of frame 3 lands at 3 * 2
                // + 1 = 7. The index is widened to 64 bits before multiplying so it can't wrap.
                for (u32 i = 0; i < frames; ++i)
                    for (u32 c = 0; c < channels; ++c)
                        buffer[u64(i) * channels + c] = s.GetChannel(c)[start + i];
                GetWavWriteSamplesFn(24, channels == 2)(*data, 1.0f,
                                                        ArrayViewOfType<float>(buffer.data(), static_cast<u32>(count)));
            }
        }
        written = writer->Status() && writer->Close();
    }
    if (written && File::Detail::ReplaceFile(partial.GetView(), path.GetView())) return true;
    // Reached when either the writing or the replacing failed, so no partial file is left behind.
    System::Delete(partial.GetView());
    return false;
}
} // namespace

Markers::Markers(SampleDisplay& owner) : display(&owner), markerStyle(&MarkersCStyle::GetDefault())
{
    m_class = &kObjectType;
    SetID(SampleDisplay::kMarkersID);
    SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    SetParent(*owner.content);
    // The loop bit, 8, starts clear, so the loop is neither drawn nor hit until EnableLoop sets
    // it.
    flags = 7;
}

Markers::~Markers() { markerStyle = Reference<MarkersCStyle>(); }

// Stores the range as given, without clamping, and emits no message; ApplyTrim does its own
// clamping.
void Markers::SetRange(bool loop, double start, double length)
{
    (loop ? loopRange : trimRange) = Range(start, length);
    Realign();
}

void Markers::SetPosition(double newPosition)
{
    if (newPosition == position) return;
    position = newPosition;
    const float px = FramesPerPixel(*display);
    // Rounds to a whole pixel: at 4 frames per pixel, position 11 gives 2.75, then 3, so x is 12.
    // The edges don't depend on the position, so a redraw is enough.
    cursorX = std::nearbyint(static_cast<float>(position) / px) * px;
    Redraw();
}

void Markers::EnableCursor(bool enable)
{
    flags = static_cast<u8>(enable ? flags | 2 : flags & ~2);
    Realign();
}

void Markers::EnableLoop(bool enable)
{
    flags = static_cast<u8>(enable ? flags | 8 : flags & ~8);
    Realign();
}

void Markers::OnSetLayout(Strova::Object&, LayoutFunction&, LayoutFunction& alignFunction)
{
    ApplyStyle();
    alignFunction = &Markers::OnAlign;
}

void Markers::OnSetStyle(const RAZ::Style& newStyle)
{
    markerStyle = Reference<MarkersCStyle>(&MarkersCStyle::Retrieve(newStyle));
}

void Markers::OnAlign(RAZ::Object& object, Strova::Object&)
{
    auto& m = static_cast<Markers&>(object);
    const float px = FramesPerPixel(*m.display);
    const double k = 1.0 / px;
    const double ts = Get<0>(m.trimRange), tl = Get<1>(m.trimRange);
    const double ls = Get<0>(m.loopRange), ll = Get<1>(m.loopRange);
    // Starts round down and ends round up, so the drawn range covers every frame in it. At 4
    // frames per pixel, a start of 10 and a length of 13 give edges 8 and 24.
    m.edges[0] = static_cast<float>(std::floor(ts * k) * px);
    m.edges[1] = static_cast<float>(std::ceil((ts + tl) * k) * px);
    m.edges[2] = static_cast<float>(std::floor(ls * k) * px);
    m.edges[3] = static_cast<float>(std::ceil((ls + ll) * k) * px);
    // A part is drawn only if both the style and these markers enable it.
    const u32 index = m.markerStyle->flags & m.flags & 15;
    m.SetRenderer(MarkersCStyle::GetDrawable(index), 0);
}

RAZ::Core::Return Markers::OnMouseOver(RAZ::Core::MouseOver over, u8 mouseFlags)
{
    if (!RAZ::Object::OnMouseOver(over, mouseFlags)) return 0;
    const float x = RAZ::GetMousePosition(*this).x;
    const float px = FramesPerPixel(*display);
    const float r = 4.0f * px, w = 8.0f * px;
    // A handle reaches 4 pixels to each side of its edge: at 10 frames per pixel, edge 1000 takes
    // x from 960 up to but not including 1040.
    auto on = [x, r, w](float e) { return e - r <= x && x < e - r + w; };
    const float ts = static_cast<float>(Get<0>(trimRange)), te = static_cast<float>(Get<0>(trimRange) + Get<1>(trimRange));
    const float ls = static_cast<float>(Get<0>(loopRange)), le = static_cast<float>(Get<0>(loopRange) + Get<1>(loopRange));
    const bool loop = (flags & 8) != 0;
    // The order settles overlaps: edges win over range bodies, trim edges over loop edges, and the
    // end over the start when a range is very narrow.
    if (on(te))
        hit = kHitTrimEnd;
    else if (on(ts))
        hit = kHitTrimStart;
    else if (loop && on(le))
        hit = kHitLoopEnd;
    else if (loop && on(ls))
        hit = kHitLoopStart;
    else if (loop && ls <= x && x < le)
        hit = kHitLoop;
    else if (ts <= x && x < te)
        hit = static_cast<s32>(dragMode);
    else
        hit = kHitNone;
    SetMouseCursor(st_mousecursor[hit]);
    return hit != kHitNone;
}

// The base's reply as it is: squeezed to a bool, a drag capture (2) would read as a plain click
// (1) and the markers would never see their drags.
u8 Markers::OnMouseClick(u8 clickFlags) { return RAZ::Object::OnMouseClick(clickFlags); }

bool Markers::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    // Relies on the loop hits being numbered above kHitTrim.
    const u32 index = hit > kHitTrim ? 1 : 0;
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            display->ShowContextMenu(this);
            return true;
        }
        if (click & 4) return false;
        st_drag_init = RAZ::GetMousePosition(*this).x;
        st_drag = 0.0f;
        // Each drag step works from this copy and the total offset, so snapping errors don't add
        // up over a drag.
        st_range_init = hit > kHitTrim ? loopRange : trimRange;
        EmitStage(*this, RAZ::kTransactionBegin, index);
        RAZ::EnableCapture(message, true, false);
        return true;
    }
    if (RAZ::IsDrag(message))
    {
        const float d = RAZ::GetMousePosition(*this).x - st_drag_init;
        if (d == st_drag) return true;
        st_drag = d;
        const int snap = display->GetSnapSensitivity();
        const Sample& s = display->GetSample();
        const Range whole(0.0, static_cast<double>(s.GetFrameCount()));
        switch (hit)
        {
        // Trim edits take the whole sample as their bounds, loop edits the current trim range.
        case kHitTrimStart: trimRange = Detail::SetTrimStart(s, whole, st_range_init, snap, d); break;
        case kHitTrimEnd: trimRange = Detail::SetTrimLength(s, whole, st_range_init, snap, d); break;
        case kHitTrim: trimRange = Detail::MoveRange(s, whole, st_range_init, snap, d); break;
        case kHitLoopStart: loopRange = Detail::SetTrimStart(s, trimRange, st_range_init, snap, d); break;
        case kHitLoopEnd: loopRange = Detail::SetTrimLength(s, trimRange, st_range_init, snap, d); break;
        case kHitLoop: loopRange = Detail::MoveRange(s, trimRange, st_range_init, snap, d); break;
        default: break;
        }
        // The range is already updated here, so listeners can read the new values from the
        // markers.
        EmitStage(*this, RAZ::kTransactionPerform, index);
        Realign();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        // A release with a zero last offset cancels, whether the pointer never moved or came back
        // exactly to where it was pressed.
        EmitStage(*this, st_drag != 0.0f ? RAZ::kTransactionEnd : RAZ::kTransactionCancel, index);
        Realign();
        return true;
    }
    return false;
}

void Markers::ApplyTrim()
{
    // Holds the sample through the dialog and the messages below, even if the display is given
    // another one meanwhile.
    Reference<const Sample> s(&display->GetSample());
    const Array<wchar_t> name(Get<1>(File::SplitFilename(s->GetName().GetView())));
    const Array<wchar_t> suggestion = File::IncrementFileNumber(name);
    const Array<wchar_t> wav(kWav);
    const Array<wchar_t> chosen =
        RAZ::ShowFileDialog(true, Wide(L"Select Output File"), ArrayViewOfType<const Array<wchar_t>>(&wav, 1), suggestion);
    if (chosen.Empty()) return;
    const Array<wchar_t> path = File::CorrectExtension(chosen.GetView(), kWav);
    // The range is cut to the sample: a trim past its end has no data to read. Both edges go to
    // the nearest frame: an owner that keeps the range as fractions of the sample hands edges a
    // hair off whole frames, and cutting start and length apart would lose the last frame.
    const double frames = s->GetFrameCount();
    const double from = std::clamp(std::nearbyint(Get<0>(trimRange)), 0.0, frames);
    // With start 10.9999999 and length 4.9999999 the edges become 11 and 16, so 5 frames are kept.
    // The lower bound keeps the count from going negative, and a trim wholly past the end gives 0
    // frames.
    const double to = std::clamp(std::nearbyint(Get<0>(trimRange) + Get<1>(trimRange)), from, frames);
    const u32 start = static_cast<u32>(from), count = static_cast<u32>(to - from);
    if (!WriteTrim(*s, path, start, count))
    {
        LogLine("Apply Trim: the trimmed file could not be written");
        return;
    }
    Reference<const Sample> trimmed(&Sample::Retrieve(path));
    // A rate of exactly 1 is the stand-in of a file that did not read back.
    if (trimmed->GetSampleRate() == 1.0f)
    {
        LogLine("Apply Trim: the trimmed file did not read back");
        return;
    }
    // The trim message goes first, with the place of the cut in the old sample; only if its Emit
    // returns false is the display's owner asked to open the result as a plain sample.
    if (!MarkersTrimMsg::Emit(*this, *trimmed, start, count)) SampleDisplayOpenMsg::Emit(*display, *trimmed);
}

} // namespace DSP
