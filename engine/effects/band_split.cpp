/*
 * Splits a stereo signal into bands with the core's filter cascade, keeping split count and slope
 * in one component and the split frequencies in a separate parameter component. Edits, resets and
 * decoding end in Configure, which rebuilds output pins and parameters when the split count no
 * longer matches the pins. OnRefresh then picks an audio routine by slope and count and gives it a
 * view of the parameters. That routine turns changed values into glide targets and swaps itself
 * between a gliding and a fixed form.
 */
#include "engine/effects/band_split.h"

#include "engine/effects/band_split_core.h"
#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "engine/groups/pins.h"
#include "engine/groups/processor.h"
#include "engine/values.h"
#include "zove/property_set.h"
#include "zove/stream.h"

#include <cmath>

namespace Tessaline::Engine
{
namespace
{
using Strova::u32;
using Strova::u8;

using Strova::Detail::Heap;
constexpr Strova::Key kSplitKey{"Split"};
constexpr Strova::Key kSampleRateKey{"SampleRate"};
constexpr Strova::Key kLegacyMap{0xC9972E49u};

// The djb2 hash in 64-bit arithmetic: the older split parameter identifiers.
constexpr Strova::u64 Djb2_64(const char* text)
{
    // Nothing is cut to 32 bits: one "S" gives 5381 * 33 + 83 = 177656, and the five letters of
    // "Split" already pass the 32-bit range.
    Strova::u64 h = 5381;
    for (; *text; ++text)
        h = h * 33 + static_cast<Strova::u64>(static_cast<Strova::s64>(*text));
    return h;
}

// Limits and default are in Hz; Configure converts them to the normalised scale.
struct SplitParam
{
    const wchar_t* name;
    float lo, hi, def;
};
// Names and ranges, from kParamOffsets[count - 1].
constexpr SplitParam kParams[] = {
    {L"Mid", 75.0f, 16000.0f, 1000.0f},                                         // 2 bands
    {L"Lo", 75.0f, 10000.0f, 400.0f},     {L"High", 150.0f, 16000.0f, 2500.0f}, // 3 bands
    {L"Lo", 75.0f, 5000.0f, 250.0f},      {L"Mid", 150.0f, 10000.0f, 1000.0f},
    {L"High", 300.0f, 16000.0f, 4000.0f}, // 4
};
// Indexed by split count minus one: three splits start at row 3 and use rows 3, 4 and 5. A count
// outside 1 to 3 would read outside the tables.
constexpr u32 kParamOffsets[3] = {0, 1, 3};

// The scale is logarithmic: 0 shows as 25 Hz, 1 as 22000 Hz and 0.5 as their geometric mean, about
// 742 Hz.
void FreqToString(DSP::Integral32 value, WText& text)
{
    const float v = value.AsFloat();
    text = FrequencyToString(
        std::exp2(BandSplitCore::kMinLog + v * (BandSplitCore::kMaxLog - BandSplitCore::kMinLog)), true);
}
// The result is not limited here: a text read as 10 Hz gives about -0.135.
DSP::Integral32 StringToFreq(const WText& text)
{
    return DSP::Integral32(BandSplitCore::FreqToNormal(StringToFrequency(text)));
}

class BandSplitImpl : public BandSplit
{
public:
    class Component : public DynamicComponentOf<Zove::Component>
    {
    public:
        // Runs while the owner is still being constructed, with only its base class ready. It may
        // store the reference but must not reach the owner's parameters or core.
        Component(BandSplitImpl& owner)
            : DynamicComponentOf<Zove::Component>(owner.GetOwnAccess(), owner.GetClass().classID,
                                                  kPersistent),
              m_owner(owner)
        {
        }
        void OnReset() override
        {
            numSplit = 1;
            slope = 0;
            m_owner.Configure();
        }
        void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool) override
        {
            // Any other version reads nothing and keeps the current fields.
            if (version == 1)
            {
                numSplit = body.Read<u8>();
                slope = body.Read<u8>();
                // Must precede Configure, which uses the count as a table index.
                Clamp();
            }
            m_owner.Configure();
        }
        Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override
        {
            // OnDecode reads these two fields in the same order, so a changed layout needs a new
            // version number.
            encoder.Append(numSplit);
            encoder.Append(slope);
            return 1;
        }
        WText GetClassName() const override { return WText(); }
        void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override
        {
            // Each slope has three entries: slope 1 with two splits gives 1 * 3 + 2 - 1 = 4, the
            // three-band routine. A refresh starts in the gliding form, which recomputes the
            // filters from the glide.
            process = kProcessCallbacks[slope * 3 + numSplit - 1];
            processor = new (Heap()) Zove::Param::Component::View(m_owner.m_parameters);
        }
        // Stored data outside the routine table comes back inside it.
        void Clamp()
        {
            // A stored count of 0 becomes 1 and 7 becomes 3; with slope held to 0 or 1, the
            // routine index stays within 0 to 5.
            numSplit = numSplit < 1 ? 1 : numSplit > 3 ? 3 : numSplit;
            slope = slope > 1 ? 1 : slope;
        }

        // Bands is the split count plus one.
        template <int Slope, int Bands, bool Glide> static void OnProcess(ProcessInfo& info);
        static const ProcessFunction kProcessCallbacks[6];

        u8 numSplit = 1;
        u8 slope = 0;

    private:
        BandSplitImpl& m_owner;
    };

    explicit BandSplitImpl(Zove::Core::Network& network)
        : BandSplit(network, kClass), component(*new (Heap()) Component(*this)),
          m_parameters(*new (Heap())
                           Zove::Param::Component(GetOwnAccess(), Zove::Param::Component::kClassID)),
          m_input(SetNumPins::Create::AudioPin(GetOwnAccess(), true))
    {
        RegisterStaticComponent_(component);
        RegisterStaticComponent_(m_parameters);
    }
    ~BandSplitImpl() override = default;

    void OnSetMainThread() override {}

    void SetSlope(Slope value) override
    {
        Zove::Component::Record edit(component);
        component.slope = value > 1 ? 1 : static_cast<u8>(value);
        // With the pins already matching the count this returns at once, so a slope change keeps
        // the split values.
        Configure();
    }
    Slope GetSlope() const override { return static_cast<Slope>(component.slope); }
    void SetNumSplit(u32 count) override
    {
        // Leaves before the record is opened, so a refused count makes no edit.
        if (count > 3) return;
        Zove::Component::Record edit(component);
        component.numSplit = static_cast<u8>(count < 1 ? 1 : count);
        Configure();
    }
    u32 GetNumSplit() const override { return component.numSplit; }
    float GetSplit(u32 index) const override
    {
        const u32 n = component.numSplit;
        float values[3] = {}, used[3] = {};
        const Zove::Param::Allocation& storage = m_parameters.GetStorage();
        for (u32 i = 0; i < n && i < storage.GetCount(); ++i)
            values[i] = storage.GetValue(i).AsFloat();
        // Stored values may be out of order or too close. Two splits both stored at 0.5 are
        // reported from 0.45 and 0.5, as the filters use them.
        BandSplitCore::ClipSplits(values, used, n);
        return BandSplitCore::NormalToFreq(used[index < n ? index : n - 1]);
    }

    void OnGetProperty2(Strova::Address address, void* value) override
    {
        using Map = Zove::Param::Component::RemapTable;
        if (value &&
            address == Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Map>::value),
                                       kLegacyMap))
        {
            Map& map = *static_cast<Map*>(value);
            // All three identifiers are mapped whatever the current count, since the data to be
            // remapped may hold more splits.
            for (u32 i = 0; i < 3; ++i)
                map.Insert(Djb2_64("Split") + i, Strova::Key(kSplitKey.value + i));
            return;
        }
        BandSplit::OnGetProperty2(address, value);
    }

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override
    {
        BandSplit::OnSetVariable(key, value);
        // An unusable rate leaves the core at its previous one.
        if (key == kSampleRateKey && Effects::UsableRate(value.AsFloat())) core.SetSampleRate(value.AsFloat());
    }

    bool OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override
    {
        if (version == 3) return BandSplit::OnDecodeChunk(version, decoder, session, error);
        if (version == 2)
        {
            // The three parts are read from one decoder, so their order is fixed by the chunk.
            LegacyImportComponentChunk(GetStandard(), decoder, session);
            Zove::PropertySet legacy(GetOwnAccess(), Strova::Key("PropertySet"));
            LegacyImportComponentChunk(legacy, decoder, session);
            component.slope = static_cast<u8>(legacy.GetIntegral(Strova::Key("Slope"), 0));
            component.numSplit = static_cast<u8>(legacy.GetIntegral(Strova::Key("NumSplit"), 1));
            component.Clamp();
            // Has to come before the parameter import: a changed count repopulates the parameters
            // with defaults, which would overwrite imported values.
            Configure();
            LegacyImportComponentChunk(m_parameters, decoder, session);
            return true;
        }
        // Other versions read nothing from the chunk and report success with one split and slope
        // 0.
        component.numSplit = 1;
        component.slope = 0;
        Configure();
        return true;
    }

    // Pins and parameters for the split count; the split values go back to its defaults.
    void Configure()
    {
        const u32 n = component.numSplit;
        // The pin count doubles as the record of the last configured split count: n splits need n
        // + 1 outputs.
        if (GetOutputs().GetCount() == n + 1) return;
        SetNumPins(GetOwnAccess(), false, Zove::StereoStream::kObjectType, n + 1);
        Strova::Reference<Zove::Param::Allocation, false> storage(new (Heap()) Zove::Param::Allocation(0));
        // One converter serves the parameters of all instances.
        static Zove::Param::Converter& text = Effects::MakeConverter(&FreqToString, &StringToFreq);
        for (u32 i = 0; i < n; ++i)
        {
            const SplitParam& p = kParams[kParamOffsets[n - 1] + i];
            Strova::Reference<Zove::Param::Properties, false> props(new (Heap()) Zove::Param::Properties(
                WText(Strova::MakeView(p.name)), BandSplitCore::FreqToNormal(p.lo),
                BandSplitCore::FreqToNormal(p.hi), 0.0f, BandSplitCore::FreqToNormal(p.def), text,
                Effects::kFlags));
            // Keys depend on position, not name: "Mid" of two bands and "Lo" of three share the
            // first key.
            storage->AddParam(GetOwnAccess(), Effects::kChangeMask, Strova::Key(kSplitKey.value + i), props);
        }
        m_parameters.Populate(GetOwnAccess(), *storage);
    }

    Component& component;
    BandSplitCore core;

private:
    Zove::Param::Component& m_parameters;
    Zove::Core::Pin& m_input;
};

template <int Slope, int Bands, bool Glide> void BandSplitImpl::Component::OnProcess(ProcessInfo& info)
{
    BandSplitImpl& self = static_cast<BandSplitImpl&>(*info.module);
    const Zove::Param::Component::View& view = Effects::GetView(info);
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    // Bands beyond the template's count keep null pointers, which the cascade does not touch.
    BandSplitCore::Outputs out{};
    for (int b = 0; b < Bands; ++b)
    {
        auto& stream = static_cast<Zove::StereoStream&>(*info.outputs[b]);
        out.left[b] = stream.left;
        out.right[b] = stream.right;
    }
    if (view.storage->TakeChanged())
    {
        float values[3] = {};
        // A split without a parameter in the view stays at 0, the bottom of the scale.
        for (u32 i = 0; i < Bands - 1 && i < view.GetCount(); ++i)
            values[i] = view.Get(i).AsFloat();
        self.core.SetTargets(values, Bands - 1);
        self.core.ProcessSamplesSmoothed<Slope, Bands>(info.frames, in.left, in.right, out);
        // New targets need the gliding form until it reports that the glide has settled; the fixed
        // form leaves the filter coefficients alone.
        if (!Glide) info.process = &OnProcess<Slope, Bands, true>;
        return;
    }
    if (Glide)
    {
        if (!self.core.ProcessSamplesSmoothed<Slope, Bands>(info.frames, in.left, in.right, out))
            info.process = &OnProcess<Slope, Bands, false>;
    }
    else
        self.core.ProcessSamples<Slope, Bands>(info.frames, in.left, in.right, out);
}

// The order must match the index computed in OnRefresh: slope first, then band count.
const iComponent::ProcessFunction BandSplitImpl::Component::kProcessCallbacks[6] = {
    &OnProcess<0, 2, true>, &OnProcess<0, 3, true>, &OnProcess<0, 4, true>,
    &OnProcess<1, 2, true>, &OnProcess<1, 3, true>, &OnProcess<1, 4, true>,
};
} // namespace

BandSplit* BandSplit::Create(Zove::Core::Network& network) { return new (Heap()) BandSplitImpl(network); }
// These forwarders give callers that include only the public header the same scale and spacing the
// filters use.
float BandSplit::FreqToNormal(float hz) { return BandSplitCore::FreqToNormal(hz); }
float BandSplit::NormalToFreq(float normal) { return BandSplitCore::NormalToFreq(normal); }
void BandSplit::ClipSplits(const float* source, float* destination, u32 count)
{
    BandSplitCore::ClipSplits(source, destination, count);
}
} // namespace Tessaline::Engine
