// Slice and engine properties from outside bytes (files, undo, other engines write them) through
// the slice map and every note map: whatever they hold, building and playing the maps must
// neither crash nor read past the stored values. Input: frames (u16), slice count (u8), mode
// (u8), then records of (slice, property, size, bytes); after the records, notes and clocks.
#include "sampler/group_impl.h"
#include "sampler_v3/fuzz/fuzz_network.h"
#include "zirv/engine_impl.h"
#include "zove/stream.h"

#include <cstdint>
#include <cstdlib>

namespace
{
using Strova::u32;
using Strova::u8;

constexpr Strova::Key kKeys[] = {
    Zirv::Property::kPosition, Zirv::Property::kLength,     Zirv::Property::kLoop,    Zirv::Property::kShift,
    Zirv::Property::kFadeOut,  Zirv::Property::kTail,       Zirv::Property::kTailLength, Zirv::Property::kNote,
    Zirv::Property::kChokeGroup, Zirv::Property::kProperties, Zirv::Property::kRootKey, Zirv::Property::kBeats,
    Zirv::Property::kWhiteKeysOnly, Zirv::Property::kSliceData,
};
constexpr u32 kEngineKeys = 10; // from here on: the module's own set
} // namespace

// The network and its libraries, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::FuzzNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zove::Network& network = Testing::FuzzNetwork();
    if (size < 4 || size > 4096) return 0;
    static bool rate = [&network]
    {
        network.SetVariable(Zove::kBufferSize, 64u);
        network.SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        return true;
    }();
    (void)rate;
    Strova::Data::Decoder in(data, static_cast<u32>(size));
    const u32 frames = 1 + in.Read<Strova::u16>() % 6000;
    const u32 slices = 1 + in.Read<u8>() % 12;
    const u8 mode = in.Read<u8>();

    Strova::Reference<Zirv::Engine, false> engine(&Zirv::Engine::Create(network));
    engine->Attach(network.GetRoot().GetOwnAccess());
    engine->ForceActive(true);
    Strova::Reference<DSP::Sample, false> sample(
        new (*Strova::Detail::kStandardAllocator) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"f.wav")), 44100.0f, 2, frames));
    for (u32 ch = 0; ch < 2; ++ch)
        for (u32 i = 0; i < frames; ++i)
            sample->GetChannelPointers()[ch][i] = float(i % 100) / 100.0f;
    engine->SetSample(*sample, false);
    for (u32 i = 1; i < slices; ++i)
        Sampler::Group::Create(*engine).properties->SetIntegral<Strova::s32>(Zirv::Property::kPosition,
                                                                             Strova::s32(i * frames / slices));
    engine->SetMode(mode);

    auto groupAt = [&engine](u32 i) -> Sampler::Group&
    {
        Sampler::Group* g = engine->GetComponent().groups.GetFirst();
        for (u32 k = 0; k < i && g->GetNext(); ++k)
            g = g->GetNext();
        return *g;
    };
    while (in.GetRemaining() >= 3)
    {
        const u8 target = in.Read<u8>();
        const u8 which = in.Read<u8>();
        const u8 length = in.Read<u8>() % 24;
        if (target == 0xFF) break;
        const u32 n = std::min<u32>(length, in.GetRemaining());
        const u8* bytes = n ? in.Take(n) : nullptr;
        const u32 k = which % (sizeof kKeys / sizeof kKeys[0]);
        Strova::Data::Dynamic& set = k >= kEngineKeys ? static_cast<Strova::Data::Dynamic&>(engine->GetPropertySet().GetSet())
                                                      : Zirv::SetOf(groupAt(target % slices));
        Zirv::StoreProperty(set, kKeys[k], bytes, bytes ? n : 0u);
    }
    engine->GetSlices();
    network.Refresh();
    network.Process(64);

    // Whatever map came out plays notes, clocks and auditions.
    Sampler::Map& map = engine->GetComponent().GetCurrentMap();
    const Sampler::GroupList groups = map.GetGroups();
    Sampler::Group& first = groupAt(0);
    while (in.GetRemaining() >= 2)
    {
        const u8 kind = in.Read<u8>();
        const u8 value = in.Read<u8>();
        switch (kind % 5)
        {
        case 0: map.OnNoteOn(groups, Zove::ControlEvent(Zove::kEventNoteOn, 0, value, value, 0.8f)); break;
        case 1: map.OnNoteOff(groups, Zove::ControlEvent(Zove::kEventNoteOff, 0, value, value, 0.0f)); break;
        case 2: map.OnClock(groups, Zove::ClockEvent(0, 2.0f, u32(value) * 97u)); break;
        case 3: map.OnTriggerGroup(groupAt(value % slices), Zove::ControlEvent(Sampler::kEventGroupTrigger, 0, 0, 0, 1.0f)); break;
        default: map.OnReleaseGroup(first, Zove::ControlEvent(Sampler::kEventGroupRelease, 0, 0, 0, 0.0f)); break;
        }
    }
    network.Process(64);
    engine->Detach(network.GetRoot().GetOwnAccess());
    // The undo steps would keep every run's engine.
    static_cast<Strova::Data::History&>(network).Reset();
    return 0;
}
