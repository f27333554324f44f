/*
 * Turns the content of a display into one stored graphic each time layout aligns it. The content
 * setters swap the referenced object, update the extent and ask for a new layout. OnSetLayout then
 * picks the align function from the content's type and keeps the standard pair, so that the custom
 * functions can call it as well. The align functions read the scroll offset and pixel sizes from
 * the enclosing view and build vertices for the visible range only. Spectrogram content is also
 * polled by the clock until its analysis is ready, which triggers one more alignment.
 */
#include "dsp/views/waveform_display.h"

#include "dsp/exp2.h"
#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/geometry.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DSP
{
using namespace Strova;
using RAZ::Core::LayoutFunction;

namespace
{
// Fewer frames of audio than this many seconds a pixel: draw a line through the frames.
constexpr float kLineSecondsPerPixel = 6.0f / 44100.0f;

// Both align paths store under this one address and AlignWaveform removes from it, so all of them
// must keep using the same key.
Address GraphicAddress() { return Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()); }

System::Renderer& DesktopRenderer() { return *RAZ::Core::desktop->renderer; }

void StoreGraphic(RAZ::Object& object, System::Graphic& made)
{
    Reference<Strova::Object> held(&made);
    object.OnStoreObject(GraphicAddress(), std::move(held));
}

// A channel's frame, 0 outside it as in the padding.
inline float FrameAt(const float* data, s64 count, s64 i) { return (i >= 0 && i < count) ? data[i] : 0.0f; }

// The result points into the stored object and is no copy, so use it before that entry can be
// replaced. It is null when the key is absent or holds another type.
const RAZ::Colour* FindColour(const RAZ::Object& object, Key key)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(ObjectOf<RAZ::Colour>::GetTypeIndex(), key), found);
    return (found && found->Is<ObjectOf<RAZ::Colour>>()) ? &static_cast<ObjectOf<RAZ::Colour>*>(found)->GetValue() : nullptr;
}
} // namespace

struct WaveformDisplay::Private
{
    // Goes by the type of the content, not by kSpectrogramState, so the casts in the align
    // functions match what is actually held.
    static bool IsSpectrogram(const WaveformDisplay& d) { return d.content->Is<Spectrogram>(); }

    // The standard function runs first and measured is set afterwards, so its own result there is
    // replaced. A waveform is 2 units high because drawing adds 1 to amplitudes between -1 and 1;
    // a spectrogram's rows start at 0 and fill 1 unit.
    static void Measure(RAZ::Object& object, Strova::Object& layoutData)
    {
        auto& d = static_cast<WaveformDisplay&>(object);
        if (d.standardAccommodate) d.standardAccommodate(object, layoutData);
        // The content's extent in frames and amplitude units, which the viewport scrolls over.
        d.layoutData.measured = RAZ::Size(d.length, IsSpectrogram(d) ? 1.0f : 2.0f);
    }

    static void AlignWaveform(RAZ::Object& object, Strova::Object& layoutData)
    {
        auto& d = static_cast<WaveformDisplay&>(object);
        const auto& waveform = static_cast<const Waveform&>(*d.content);
        const RAZ::ViewCoordinates& v = *d.view;
        // Column counts and buffer sizes are derived from the view's width, so a width of kLarge
        // or more must not reach the drawing code.
        if (d.size.width <= 4.0f || v.GetViewSize().width >= RAZ::kLarge.width)
            d.OnRemoveObject(GraphicAddress());
        else
        {
            const auto peaks = waveform.GetPeaks();
            // The pixel size is in frames, so the threshold follows the sample rate: a line is
            // drawn below 6 frames a pixel at 44100 Hz and below about 13 at 96000 Hz. Without
            // samples, peaks are the only source at any zoom.
            const auto samples = waveform.GetSample();
            if (samples.Empty())
                Polygons<true>(d, peaks.GetData(), peaks.GetSize());
            else if (v.GetPixelSize().width * d.inverseRate < kLineSecondsPerPixel)
                Lines(d, samples.GetData(), samples.GetSize());
            else
            {
                const float visible = std::min(d.length, v.GetViewRange().width);
                // Peaks serve while there is at least one for each pixel. With 10,000 peaks over
                // 1,000,000 frames, 200 frames a pixel gives 2 peaks a column and uses them; 50
                // frames a pixel gives half a peak, so the frames themselves are scanned.
                if (visible * (static_cast<float>(peaks.GetSize()) / d.length) >= visible * v.GetPixelScale().width)
                    Polygons<true>(d, peaks.GetData(), peaks.GetSize());
                else
                    Polygons<false>(d, samples.GetData(), samples.GetSize());
            }
        }
        for (RAZ::Core::Object* c = d.firstChild; c; c = c->nextSibling)
            c->SetRect(RAZ::Rect(0.0f, 0.0f, d.size.width, d.size.height));
        if (d.standardAlign) d.standardAlign(object, layoutData);
    }

    // Pushes one vertex a pixel, in blocks of 32. For 1000 visible frames at 0.25 pixels a frame
    // there are 7.8125 blocks: 7 whole ones of 128 frames each and a last one of 26 pixels, 250
    // vertices in total.
    static void Lines(WaveformDisplay& d, const float* data, u32 n)
    {
        const RAZ::ViewCoordinates& v = *d.view;
        const float offset = v.GetOffset().x;
        const float visible = std::min(static_cast<float>(n), v.GetViewRange().width);
        const float scale = v.GetPixelScale().width;
        const float blocks = visible * scale / 32.0f;
        const u32 whole = static_cast<u32>(blocks);
        // Positions in double: past 2^24 frames a float step of less than a frame is lost, and
        // the pixels of a block would all read its first frame.
        const double perBlock = static_cast<double>(visible) / blocks;
        const double step = 1.0 / static_cast<double>(scale);
        // Rounding up makes neighbouring pixels overlap rather than skip frames: at 2.5 frames a
        // pixel, the pixels starting at 0 and 2.5 read frames 0 to 2 and 2 to 4. Zoomed in past
        // one pixel a frame, the stride is 1 and pixels repeat a frame.
        const s64 stride = static_cast<s64>(std::ceil(1.0f / scale));
        const double start = static_cast<double>(offset) + d.firstFrame;
        const u32 last = static_cast<u32>((blocks - static_cast<float>(whole)) * 32.0f);
        d.vertices.Clear();
        const u32 total = whole * 32u + last;
        // SetSize followed by Clear raises the capacity in one go and leaves the array empty for
        // the pushes.
        if (d.vertices.GetCapacity() < total) d.vertices.SetSize(total), d.vertices.Clear();
        auto block = [&](double pos, u32 pixels)
        {
            for (u32 p = 0; p < pixels; ++p, pos += step)
            {
                const s64 i = static_cast<s64>(pos);
                float hi = 0.0f, lo = 0.0f;
                // Frames past the channel read as silence: a stride can be longer than the padding.
                for (s64 k = i; k < i + stride; ++k)
                {
                    const float x = FrameAt(data, n, k);
                    hi = std::max(hi, x);
                    lo = std::min(lo, x);
                }
                // Keeps the extreme farther from zero with its sign, so a short peak survives: a
                // high of 0.3 and a low of -0.5 give -0.5, drawn at y 0.5.
                const float value = stride == 0 ? 0.0f : (hi > -lo ? hi : lo);
                d.vertices.Push(System::Point<float>{static_cast<float>(pos - d.firstFrame), value + 1.0f});
            }
        };
        // Each block starts from a freshly computed position, so the rounding of the repeated
        // additions cannot build up beyond 32 pixels.
        for (u32 b = 0; b < whole; ++b)
            block(start + b * perBlock, 32);
        block(start + whole * perBlock, last);
        const float width = System::GetMaxDpiFactor() > 1 ? 3.0f : 1.5f;
        StoreGraphic(d, DesktopRenderer().CreatePrimitives(System::kPrimitiveLineStrip, d.vertices.GetView(), 1, width));
    }

    // Elements are peak pairs (maximum, minimum) or frames.
    template <bool kPeaks> static void Polygons(WaveformDisplay& d, const void* elements, u32 n)
    {
        const RAZ::ViewCoordinates& v = *d.view;
        const float total = d.length;
        const float offset = v.GetOffset().x;
        const float visible = std::min(v.GetViewRange().width, total);
        const u32 columns = static_cast<u32>(v.GetViewSize().width);
        // One pixel of amplitude: silence stays visible when both channels share the view.
        const float px = v.GetPixelSize().height;
        const float step = visible / v.GetViewSize().width;
        RAZ::Detail::Points& points = RAZ::Detail::TakePointWorkspace();
        const u32 used = columns * 12u;
        // The workspace only grows here and may be longer than needed, with old points past used.
        // The copy below therefore counts to used and not to the array's size.
        if (points.GetSize() < used) points.SetSize(used);
        double pos = static_cast<double>(offset) + static_cast<double>(d.firstFrame);
        // Converts a frame position to an element index. Frames map one to one, while 10 peaks
        // over 1000 frames put frame 250 at peak 2.
        u32 index = static_cast<u32>(std::max(0.0, pos * n / total));
        // The shape begins as silence at the left edge, so the first column slopes from there to
        // its own extremes.
        float previousTop = 1.0f + px, previousBottom = 1.0f;
        RAZ::Point* out = points.GetData();
        for (u32 c = 0; c < columns; ++c)
        {
            const float x0 = static_cast<float>(pos) - d.firstFrame;
            const float x1 = x0 + step;
            pos += step;
            // The column covers the elements from index up to but not including end, and the next
            // one goes on from end, so no element is counted twice. Clamping to n keeps the reads
            // inside the data when the view reaches past it.
            const u32 end = static_cast<u32>(std::clamp(pos * n / total, 0.0, static_cast<double>(n)));
            // Starting at one pixel and zero keeps every top above 1 and every bottom at or below
            // 1, so the rectangle built below cannot turn inside out.
            float hi = px, lo = 0.0f;
            for (u32 i = index; i < end; ++i)
            {
                if constexpr (kPeaks)
                {
                    const Waveform::Peak& peak = static_cast<const Waveform::Peak*>(elements)[i];
                    hi = std::max(hi, peak.Get<0>());
                    lo = std::min(lo, peak.Get<1>());
                }
                else
                {
                    const float x = static_cast<const float*>(elements)[i];
                    hi = std::max(hi, x);
                    lo = std::min(lo, x);
                }
            }
            const float top = hi + 1.0f, bottom = lo + 1.0f;
            // Four triangles join the previous column's edges at x0 to this column's at x1. T and
            // Bm bound the rectangle common to both, and a wedge above and one below fill the
            // slopes. With tops of 1.2 and then 1.5, the rectangle ends at 1.2 and the upper wedge
            // rises to 1.5 at x1.
            const float T = std::min(top, previousTop), Bm = std::max(bottom, previousBottom);
            *out++ = RAZ::Point(x0, previousTop);
            *out++ = RAZ::Point(top > previousTop ? x1 : x0, top);
            *out++ = RAZ::Point(x1, std::min(previousTop, top));
            *out++ = RAZ::Point(x0, previousBottom);
            *out++ = RAZ::Point(bottom < previousBottom ? x1 : x0, std::max(previousBottom, bottom));
            *out++ = RAZ::Point(x1, bottom);
            *out++ = RAZ::Point(x0, T);
            *out++ = RAZ::Point(x1, T);
            *out++ = RAZ::Point(x1, Bm);
            *out++ = RAZ::Point(x0, T);
            *out++ = RAZ::Point(x0, Bm);
            *out++ = RAZ::Point(x1, Bm);
            previousTop = top;
            previousBottom = bottom;
            // Taking the larger value keeps index from moving back when the view starts beyond the
            // last element and end is clamped to n.
            index = std::max(index, end);
        }
        d.vertices.Clear();
        if (d.vertices.GetCapacity() < used) d.vertices.SetSize(used), d.vertices.Clear();
        for (u32 i = 0; i < used; ++i)
            d.vertices.Push(System::Point<float>{points[i].x, points[i].y});
        StoreGraphic(d, DesktopRenderer().CreatePrimitives(System::kPrimitiveTriangles, d.vertices.GetView(), 1, 1.0f));
    }

    static void AlignSpectrogram(RAZ::Object& object, Strova::Object& layoutData)
    {
        auto& d = static_cast<WaveformDisplay&>(object);
        const auto& spectrogram = static_cast<const Spectrogram&>(*d.content);
        const RAZ::ViewCoordinates& v = *d.view;
        // Cleared before the size test, so a display too small to draw stores an empty vertex list
        // in place of an old picture.
        d.colouredVertices.Clear();
        if (d.size.height > 4.0f && v.GetViewSize().width < RAZ::kLarge.width)
        {
            RAZ::Detail::ColourPoints& points = RAZ::Detail::TakeColourPointWorkspace();
            // Reserves 6 points for each cell of 2 by 2 pixels: a view of 800 by 200 has 40,000
            // cells and gets room for 240,000 points.
            const u32 room = static_cast<u32>(v.GetViewSize().width * 1.5f * v.GetViewSize().height);
            if (points.GetCapacity() < room) points.SetSize(room);
            points.Clear();
            const float offset = v.GetOffset().x;
            const float visible = std::min(d.length, v.GetViewRange().width);
            const RAZ::Size cell(2.0f * v.GetPixelSize().width, 2.0f * v.GetPixelSize().height);
            const RAZ::Colour* stored = FindColour(d, kSpectrogramColour);
            const RAZ::Colour base = stored ? *stored : RAZ::Colour(0.0f, 0.0f, 0.0f, 1.0f);
            const float height = v.GetViewSize().height;
            const u32 bands = static_cast<u32>(height) / 2u;
            d.edges.SetSize(bands);
            d.amplitudes.SetSize(bands);
            for (u32 i = 0; i < bands; ++i)
            {
                // Taken at i + 1, so each edge is the far end of its row. A height of 200 gives
                // 100 bands with y from 0.01 to 1, and the exponential spaces the edges by equal
                // ratios instead of equal steps.
                const float y = static_cast<float>(i + 1) * 2.0f / height;
                d.edges[i] = FastExp2((3.912023f + 5.991464f * y) * OtherConstants<void>::kLog2_mult);
            }
            // A cell narrower than a float step at this offset would never advance.
            for (float x = offset; x < offset + visible && cell.width > 0.0f && x + cell.width > x; x += cell.width)
            {
                spectrogram.GetAmplitudes(x, d.edges, d.amplitudes);
                float y = 0.0f;
                for (u32 i = 0; i < bands; ++i, y += cell.height)
                {
                    RAZ::Colour c = base;
                    // The amplitude replaces the alpha of the base colour, so an alpha set in the
                    // style has no effect.
                    c.a = std::clamp(d.amplitudes[i], 0.0f, 1.0f);
                    RAZ::Detail::AddGradient(points, c, c, RAZ::Rect(x, y, cell.width, cell.height), false);
                }
            }
            if (d.colouredVertices.GetCapacity() < points.GetSize())
                d.colouredVertices.SetSize(points.GetSize()), d.colouredVertices.Clear();
            for (const auto& p : points)
            {
                const RAZ::Colour& c = p.Get<1>();
                d.colouredVertices.Push(Tuple<System::Point<float>, System::Colour>(
                    System::Point<float>{p.Get<0>().x, p.Get<0>().y}, System::Colour{c.r, c.g, c.b, c.a}));
            }
        }
        StoreGraphic(d, DesktopRenderer().CreatePrimitives(System::kPrimitiveTriangles, d.colouredVertices.GetView(), 1,
                                                           1.0f));
        if (d.standardAlign) d.standardAlign(object, layoutData);
    }
};

// The null view makes the reference usable before the first layout finds the real one, and
// ClearContent does the same for content.
WaveformDisplay::WaveformDisplay(const Key& key) : view(&RAZ::Detail::GetNullView())
{
    SetID(key);
    ClearContent();
}

WaveformDisplay::~WaveformDisplay()
{
    view = Reference<RAZ::ViewCoordinates>();
    content = Reference<const Strova::Object>();
}

void WaveformDisplay::ClearContent()
{
    ClearState(kSpectrogramState);
    // These values are 1 rather than 0 because alignment divides by the length.
    sampleRate = 1.0f;
    inverseRate = 1.0f;
    count = 1;
    length = 1.0f;
    // The content must not be null: GetContent and the align functions dereference it without a
    // test.
    content = Reference<const Strova::Object>(&Detail::g_null_peaktable);
    Realign();
    EnableOnClock(false);
}

void WaveformDisplay::SetContent(const Waveform& waveform, unsigned first)
{
    const float f = static_cast<float>(first);
    // The same waveform with a new first frame still needs a fresh alignment, so the early return
    // requires both to be unchanged.
    if (f != firstFrame)
        firstFrame = f;
    else if (content.Get() == &waveform)
        return;
    content = Reference<const Strova::Object>(&waveform);
    ClearState(kSpectrogramState);
    sampleRate = waveform.GetSampleRate();
    const u32 frames = waveform.GetSample().GetSize();
    // Without samples the number of peaks becomes the length, so one unit of the view is then a
    // peak instead of a frame.
    count = frames ? frames : waveform.GetPeaks().GetSize();
    length = static_cast<float>(count);
    inverseRate = 1.0f / sampleRate;
    RebuildLayout(layoutData.affectsParent != 0);
    Realign();
    EnableOnClock(false);
}

void WaveformDisplay::SetContent(const Spectrogram& spectrogram)
{
    if (content.Get() == &spectrogram) return;
    SetState(kSpectrogramState, 0);
    content = Reference<const Strova::Object>(&spectrogram);
    length = static_cast<float>(spectrogram.GetSampleLength());
    RebuildLayout(layoutData.affectsParent != 0);
    Realign();
    // The first alignment may come before the analysis has finished. OnClock aligns again once it
    // is ready and then switches the clock off.
    EnableOnClock(true);
}

void WaveformDisplay::OnClock(float)
{
    // Polls the analysis: one new picture when it has finished.
    if (Private::IsSpectrogram(*this) && static_cast<const Spectrogram&>(*content).IsReady())
    {
        Realign();
        EnableOnClock(false);
    }
}

void WaveformDisplay::OnSetStyle(const RAZ::Style& style)
{
    // White remains when the style has no colour text. The store below runs either way, so a
    // colour left from an earlier style is overwritten.
    RAZ::Colour colour = RAZ::kWhite;
    Strova::Object* text = nullptr;
    style.OnQueryObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), kColour), text);
    if (text && text->Is<ObjectOf<Array<char>>>())
    {
        const Array<char>& value = static_cast<ObjectOf<Array<char>>*>(text)->GetValue();
        RAZ::Detail::ParseColour(RAZ::Detail::ByteView(value.GetData(), value.GetSize()), colour);
    }
    Data::Detail::Setter<RAZ::Colour>::Store(*this, kColour, colour);
}

// The align function is fixed here from the content held at this moment, which is why both
// SetContent overloads assign content before they rebuild the layout. The enclosing view is looked
// up again on each call too.
void WaveformDisplay::OnSetLayout(Strova::Object&, LayoutFunction& accommodateFunction, LayoutFunction& alignFunction)
{
    const RAZ::Detail::LayoutPair pair = layoutSelector(ApplyStyle());
    standardAccommodate = pair.accommodate;
    standardAlign = pair.align;
    accommodateFunction = &Private::Measure;
    alignFunction = Private::IsSpectrogram(*this) ? &Private::AlignSpectrogram : &Private::AlignWaveform;
    view = Reference<RAZ::ViewCoordinates>(&RAZ::GetContainingView(*this));
}
} // namespace DSP
