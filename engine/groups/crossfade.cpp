/*
 * Blends two or four neighbouring stereo inputs into one stereo output, chosen by a point (x, y)
 * on a grid laid over the inputs. Edits to the pins, the grid or the curve mark the module for a
 * rebuild, and OnRefresh then makes new ProcessData and picks the first-call routine. From there
 * the audio routine replaces itself through info.process: it glides while the point is away from
 * its target, then mixes with kept gains until a parameter changes. Point, target and phase live
 * in Xfade and so outlast a rebuild, while sources and gains live in ProcessData.
 */
#include "engine/groups/crossfade.h"

#include "engine/groups/pins.h"
#include "zove/property_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using F4 = Strova::Vec::F4;

namespace
{
using Strova::Detail::Heap;
constexpr Strova::Key kSampleRate{"SampleRate"};
// This key and the two below are looked up only when a chunk of an older version is read.
constexpr Strova::Key kChannelCount{Strova::u32(0x7C88FFECu)};
constexpr Strova::Key kGrid{"Grid"};
constexpr Strova::Key kCurve{"Curve"};

u32 ClampChannels(u32 n) { return n < 2 ? 2 : n > Xfade::kMaxChannels ? Xfade::kMaxChannels : n; }

float Fraction(float p)
{
    float f = p - std::floor(p);
    if (f < 0) f += 1;
    return f;
}

// A stored curve is kept as it stands, but one that is no number reads as the default 1.0: the
// gains are shaped by it, and a NaN there would reach every frame.
float StoredCurve(float curve) { return std::isfinite(curve) ? curve : 1.0f; }

// The (channel, gain) pairs of the point (x, y) on a grid of columns by rows.
void Locate(Xfade::ProcessData& data, float x, float y)
{
    // Written so that NaN takes the lower bound: it must not reach the conversions below.
    x = x > 0 ? (x < 1 ? x : 1) : 0;
    y = y > 0 ? (y < 1 ? y : 1) : 0;
    const u32 n = data.columns * data.rows;
    // Example with 4 columns, 1 row, x = 0.5 and curve 1: px is 1.5, so ix is 1 and fx is 0.5. The
    // weights are 0.5 + 1 * 0.5 * 0.5 = 0.75 each, for inputs 1 and 2. Curve 0 gives a linear
    // fade, and no finite curve moves the end weights 0 and 1.
    const float px = float(data.columns - 1) * x;
    const float py = float(data.rows - 1) * y;
    const u32 ix = u32(px);
    const u32 iy = u32(py);
    const float fx = Fraction(px);
    const float fy = Fraction(py);
    const F4 base(1 - fx, fx, 1 - fy, fy);
    const F4 w = base + data.curve * base * (F4(1.0f) - base);
    if (data.rows < 2)
    {
        data.sources[0] = ix % n;
        // At x = 1 the right neighbour lies past the last input. With 4 columns ix is 3 and the
        // neighbour wraps to 0, where its gain is 0, so the index stays valid.
        data.sources[1] = (ix + 1) % n;
        data.gains[0] = w[0];
        data.gains[1] = w[1];
        data.gains[2] = data.gains[3] = 0;
        data.sources[2] = data.sources[3] = 0;
        return;
    }
    // Inputs are numbered row by row. On a grid of 4 by 2, x = 0.5 and y = 0.25 give j = 1 and the
    // inputs 1, 2, 5 and 6. At an edge the wrapped inputs again get gain 0.
    const u32 j = ix + iy * data.columns;
    data.sources[0] = j % n;
    data.sources[1] = (j + 1) % n;
    data.sources[2] = (j + data.columns) % n;
    data.sources[3] = (j + data.columns + 1) % n;
    data.gains[0] = w[0] * w[2];
    data.gains[1] = w[1] * w[2];
    data.gains[2] = w[0] * w[3];
    data.gains[3] = w[1] * w[3];
}

// Mixes the frames from..to with fixed gains. kRows must agree with data.rows, and the caller must
// have checked that every source index has an input.
template <bool kRows> void Mix(iComponent::ProcessInfo& info, const Xfade::ProcessData& data, u32 from, u32 to)
{
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    constexpr u32 kTerms = kRows ? 4 : 2;
    const Zove::StereoStream* in[kTerms];
    for (u32 k = 0; k < kTerms; ++k)
        in[k] = static_cast<const Zove::StereoStream*>(info.inputs[data.sources[k]]);
    for (u32 i = from; i < to; ++i)
    {
        float l = 0, r = 0;
        for (u32 k = 0; k < kTerms; ++k)
        {
            l += in[k]->left[i] * data.gains[k];
            r += in[k]->right[i] * data.gains[k];
        }
        // Written only after all terms of the frame are read, so an output sharing its buffers
        // with an input would still mix correctly.
        out.left[i] = l;
        out.right[i] = r;
    }
}

void LoadTarget(Xfade& fade)
{
    const Zove::Param::Component::View& view = *fade.view;
    fade.target = F4(view.Get(0).AsFloat(), view.Get(1).AsFloat(), 0.0f, 0.0f);
}

void Step(Xfade& fade) { fade.current += (fade.target - fade.current) * fade.coefficient; }

template <bool kRows> void Smooth(iComponent::ProcessInfo& info, Xfade& fade, Xfade::ProcessData& data)
{
    // One step per four frames of the stream, however the calls cut it: a host's calls of one to
    // three frames glide as larger ones do, neither frozen nor a step per call.
    u32 at = fade.phase;
    for (u32 i = 0; i < info.frames;)
    {
        if (at == 0)
        {
            Step(fade);
            Locate(data, fade.current[0], fade.current[1]);
        }
        // Runs up to the next step or the end of the call. With a phase of 3 and 6 frames the runs
        // are 1, 4 and 1 frames long, and the phase left for the next call is 1.
        const u32 n = std::min(4u - at, info.frames - i);
        Mix<kRows>(info, data, i, i + n);
        i += n;
        at = (at + n) & 3u;
    }
    fade.phase = at;
    // Only the lanes of x and y count; the other two are unused.
    const int far = (Strova::Vec::Abs(fade.current - fade.target) > fade.threshold).Mask() & 3;
    if (far)
    {
        info.process = &Xfade::Component::OnProcess<false, kRows, true>;
        return;
    }
    // Settled: the kept gains are the point's own. One more step would leave the point up to the
    // threshold short of an edge, where a row of 16 still leaks a neighbour at about -50 dB.
    fade.current = fade.target;
    Locate(data, fade.current[0], fade.current[1]);
    info.process = &Xfade::Component::OnProcess<false, kRows, false>;
}
} // namespace

// kFirst loads the target without waiting for a change, and kSmoothing tells a gliding routine
// from a settled one. Smooth chooses which instance the next call runs.
template <bool kFirst, bool kRows, bool kSmoothing> void Xfade::Component::OnProcess(ProcessInfo& info)
{
    auto& fade = static_cast<Xfade&>(*info.module);
    auto& data = *static_cast<ProcessData*>(info.processor);
    if (!info.numOutputs) return;
    // The sources could point past the inputs given, so the output is silent. This returns before
    // the change flag is taken and leaves info.process alone, so a pending move is still seen once
    // the inputs are there.
    if (info.numInputs < data.columns * data.rows)
    {
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        std::memset(out.left, 0, sizeof(float) * info.frames);
        std::memset(out.right, 0, sizeof(float) * info.frames);
        return;
    }
    const bool changed = fade.view->storage->TakeChanged() != 0;
    if constexpr (kFirst)
        LoadTarget(fade);
    else if (changed)
        LoadTarget(fade);
    if constexpr (!kFirst && !kSmoothing)
    {
        if (!changed)
        {
            Mix<kRows>(info, data, 0, info.frames);
            return;
        }
    }
    Smooth<kRows>(info, fade, data);
}

// ---- the component ----

Xfade::Component::Component(Zove::Core::Access& access) : EngineComponent(access, kXfadeClass.classID, kPersistent) {}

// Lists the grids that use all n inputs exactly, columns in the low 32 bits and rows in the high
// ones. Columns are halved with rounding down: 8 gives 8x1, 4x2 and 2x4, 6 gives 6x1 and 3x2, but
// 5 gives only 5x1, since 2x2 is not 5. From two inputs up the list is never empty.
Strova::Array<u64> Xfade::Component::MakeGrids(u32 n)
{
    Strova::Array<u64> list;
    if (n < 2) return list;
    for (u32 columns = n, rows = 1;; columns /= 2, rows *= 2)
    {
        if (columns * rows == n) list.Push(u64(columns) | (u64(rows) << 32));
        if (columns < 4) break;
    }
    return list;
}

// Must run after every change to the input pins: it recounts them, rebuilds the grids and asks for
// new process data.
void Xfade::Component::UpdateChannels()
{
    Xfade& fade = Owner();
    u32 n = 0;
    for (const Zove::Core::Pin& pin : fade.GetInputs())
        n += pin.GetStreamClass().record == &Zove::StereoStream::kObjectType ? 1 : 0;
    channels = u8(n);
    grids = MakeGrids(n);
    // Fewer channels can mean fewer grids. Going from 16 to 15 inputs cuts the list from four to
    // one, so a selection of 3 becomes 0.
    if (grids.GetSize() && selected >= grids.GetSize()) selected = u8(grids.GetSize() - 1);
    fade.MarkRecompile();
}

void Xfade::Component::OnReset()
{
    curve = 1.0f;
    selected = 0;
    SetNumPins(Owner().GetOwnAccess(), true, Zove::StereoStream::kObjectType, 2);
    UpdateChannels();
}

void Xfade::Component::OnDecode(u16 version, Strova::Data::Decoder& body, bool)
{
    if (version != 1) return;
    // Same order as OnEncode writes. The grid index is taken unchecked, because UpdateChannels
    // limits it once the pins are set.
    const u32 stored = body.Read<u8>();
    selected = body.Read<u8>();
    curve = StoredCurve(body.Read<float>());
    // A count outside 2..16 would leave no grid to blend with.
    SetNumPins(Owner().GetOwnAccess(), true, Zove::StereoStream::kObjectType, ClampChannels(stored));
    UpdateChannels();
}

u16 Xfade::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(channels);
    encoder.Append(selected);
    encoder.Append(curve);
    return 1;
}

void Xfade::Component::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    auto* data = new (Heap()) ProcessData();
    Strova::Reference<Strova::Object> hold(data);
    // Without a grid this falls back to 2 by 1, so Locate never divides by a count of zero.
    const u64 grid = grids.GetSize() ? grids[selected < grids.GetSize() ? selected : 0] : (u64(2) | (u64(1) << 32));
    data->columns = u32(grid);
    data->rows = u32(grid >> 32);
    data->curve = F4(curve);
    // Starts from the point as it stands, not from the target, so a rebuild in mid-glide does not
    // jump.
    Locate(*data, Owner().current[0], Owner().current[1]);
    process = data->rows >= 2 ? &OnProcess<true, true, true> : &OnProcess<true, false, true>;
    processor = hold;
}

// ---- the module ----

Xfade::Xfade(Zove::Core::Network& network) : AudioMerger(network, kXfadeClass)
{
    m_component = new (Heap()) Component(GetOwnAccess());
    RegisterStaticComponent_(*m_component);
    m_parameters = new (Heap()) Zove::Param::Component(GetOwnAccess(), Strova::Key(""));
    RegisterStaticComponent_(*m_parameters);
    auto* storage = new (Heap()) Zove::Param::Allocation(2);
    // LoadTarget reads these by position, so X must stay first and Y second.
    const Strova::Tuple<Strova::Key, const wchar_t*> params[] = {{kX, L"X"}, {kY, L"Y"}};
    for (const auto& [key, name] : params)
        storage->AddParam(GetOwnAccess(), 1, key,
                          new (Heap()) Zove::Param::Properties(WText(Strova::MakeView(name)), 0.0f, 1.0f, 0.0f, 0.5f,
                                                               Zove::kAsPercent, 3));
    m_parameters->Populate(GetOwnAccess(), *storage);
    view = new (Heap()) Zove::Param::Component::View(*m_parameters);
    m_output = new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false);
    UpdateCoefficient();
    // Comes last because it creates the two starting inputs and marks the module for a rebuild.
    m_component->OnReset();
}

Xfade::~Xfade() = default;

Module& Xfade::Create(Zove::Core::Network& network) { return *new (Heap()) Xfade(network); }

void Xfade::UpdateCoefficient()
{
    // The coefficient leaves 1% of the distance after the glide time. At 48000 Hz the rate is
    // 12000 steps a second, so a time of 20 ms makes 240 steps and a coefficient of about 0.019.
    // The floor of one step keeps the division valid for a time of 0.
    const float steps = std::max(rate[0] * time[0] / 1000.0f, 1.0f);
    coefficient = F4(1.0f - std::pow(0.01f, 1.0f / steps));
}

Zove::Core::Pin* Xfade::AddChannel()
{
    if (GetNumChannels() >= kMaxChannels) return nullptr;
    Zove::Component::Record record(*m_component, L"Add Channel");
    Zove::Core::Pin* pin = new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), true);
    m_component->UpdateChannels();
    return pin;
}

void Xfade::RemoveChannel(u32 index)
{
    // Two inputs are the least that can be blended, so the last pair stays.
    if (GetNumChannels() <= 2 || index >= GetNumChannels()) return;
    Zove::Component::Record record(*m_component, L"Remove Channel");
    if (Zove::Core::Pin* pin = GetPinAt(GetInputs(), index))
    {
        pin->Disconnect(GetOwnAccess());
        pin->Leave();
    }
    m_component->UpdateChannels();
}

u32 Xfade::GetNumChannels() const { return GetInputs().GetCount(); }

Zove::Core::Pin* Xfade::GetChannelPin(u32 index) { return GetPinAt(GetInputs(), index); }

Strova::Reference<Zove::Component::Record, false> Xfade::CreateTransaction()
{
    return Strova::Reference<Zove::Component::Record, false>(new (Heap()) Zove::Component::Record(*m_component, L"SetCurve"));
}

// The record is not used in the body; the parameter obliges the caller to hold one, such as that
// from CreateTransaction, which can span many calls.
void Xfade::SetCurve(Zove::Component::Record&, float value)
{
    m_component->curve = value;
    // The routine reads the curve from the process data: rebuild it.
    MarkRecompile();
}

float Xfade::GetCurve() const { return m_component->curve; }
const Strova::Array<u64>& Xfade::GetGrids() const { return m_component->grids; }

u64 Xfade::GetCurrentGrid() const
{
    const auto& grids = m_component->grids;
    return grids.GetSize() ? grids[m_component->selected] : 0;
}

void Xfade::SelectGrid(u32 index)
{
    Zove::Component::Record record(*m_component, L"Select Grid");
    const u32 last = m_component->grids.GetSize() ? m_component->grids.GetSize() - 1 : 0;
    // An index past the end selects the last grid.
    m_component->selected = u8(index < last ? index : last);
    MarkRecompile();
}

void Xfade::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Module::OnSetVariable(key, value);
    if (key == kSampleRate)
    {
        // Smooth steps once per four frames, so the step rate is a quarter of the sample rate.
        rate = F4(value.AsFloat() * 0.25f);
        UpdateCoefficient();
    }
}

bool Xfade::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    if (version > kXfadeClass.chunkVersion) return false;
    if (version == kXfadeClass.chunkVersion) return Module::OnDecodeChunk(version, decoder, session, error);
    // The older layout is read in sequence: the standard component, a property set, then the
    // parameters. Each read moves the decoder on, so the order must hold.
    LegacyImportComponentChunk(GetStandard(), decoder, session);
    {
        Strova::Reference<Zove::PropertySet, false> set(new (Heap()) Zove::PropertySet(GetOwnAccess(), Strova::Key("PropertySet")));
        LegacyImportComponentChunk(*set, decoder, false);
        const u32 count = set->GetIntegral(kChannelCount, 2);
        const u32 grid = set->GetIntegral(kGrid, 0);
        const u32 bits = set->GetIntegral(kCurve, 0x3F800000u);
        set->Detach(GetOwnAccess());
        SetNumPins(GetOwnAccess(), true, Zove::StereoStream::kObjectType, ClampChannels(count));
        // Capped before the narrowing, as 256 would otherwise wrap to grid 0. UpdateChannels then
        // lowers it to the last grid there is.
        m_component->selected = u8(grid > 255 ? 255 : grid);
        float stored;
        // The property set holds the curve as an integer with the float's bits, so it is copied
        // bit for bit, not converted.
        std::memcpy(&stored, &bits, 4);
        m_component->curve = StoredCurve(stored);
        m_component->UpdateChannels();
    }
    LegacyImportComponentChunk(*m_parameters, decoder, session);
    return true;
}
} // namespace Tessaline::Engine
