/*
 * Chooses what kind of module a sample becomes, builds it in the given network and hands it back.
 * The slice list, the length and the beat count are tested first, and the transient analysis of
 * the first channel comes last; the first test that decides ends the search. Loops go to a slicer
 * or a deck, short or unrhythmic sounds to an instrument. One transaction spans the whole choice,
 * and the chooser is entered in the module view services during static initialisation.
 */
#include "app/views/module_from_sample.h"

#include "app/editor_init.h"
#include "app/utilities.h"
#include "dsp/sample.h"
#include "engine/players/audio_deck.h"
#include "engine/rex_loader.h"
#include "orisca/engine.h"
#include "orisca/group_edit.h"
#include "zirv/engine.h"
#include "zirv/slicer_transients.h"
#include "zove/transaction.h"

#include <cfloat>
#include <cmath>

namespace Tessaline
{
namespace
{
using Strova::u32;

constexpr u32 kLoopSlices = 9;
constexpr float kLongest = 32.0f;
constexpr float kShortest = 1.25f;
constexpr u32 kFewestTransients = 8;
constexpr u32 kBins = 8;
// An absolute spread, not scaled by the count. Sixteen transients with two in each bin spread 0
// and pass; sixteen in one bin give the root of 14 * 14 + 7 * 2 * 2 = 224, about 15, and fail.
constexpr float kBunched = 5.0f;

const Engine::SliceList* FindSlices(const DSP::Sample& sample)
{
    Strova::Object* found = nullptr;
    sample.OnQueryObject(Engine::SliceList::AddressOf(Strova::Key()), found);
    if (!found || !found->IsKindOf(Engine::SliceList::kObjectType)) return nullptr;
    return static_cast<const Engine::SliceList*>(found);
}

// Returns a pointer straight into the sample's channel, so the count is not needed and the sample
// must stay alive during the analysis.
const float* FetchFirstChannel(void* user, u32 first, u32)
{
    return static_cast<const DSP::Sample*>(user)->GetChannel(0) + first;
}

struct Found
{
    Strova::Array<Slicer::Transient> transients;
    static void Deliver(void* user, const Slicer::Transient* first, u32 count)
    {
        auto& list = static_cast<Found*>(user)->transients;
        for (u32 i = 0; i < count; ++i)
            list.Push(first[i]);
    }
};

// An even spread of many transients over the whole sample is a rhythmic loop.
bool IsRhythmic(const DSP::Sample& sample)
{
    Found found;
    const Slicer::Input input{const_cast<DSP::Sample*>(&sample), &FetchFirstChannel, sample.GetFrameCount(),
                              sample.GetSampleRate(), 0, sample.GetFrameCount()};
    Slicer::Slice(input, {&found, &Found::Deliver}, 0xFFFFFFFFu, Slicer::kSnapToZeroCrossing);
    if (found.transients.GetSize() <= kFewestTransients) return false;
    return Detail::TransientSpread(found.transients.GetView(), sample.GetFrameCount()) < kBunched;
}

Engine::Module& MakeSlicer(Zove::Network& network, const DSP::Sample& sample)
{
    Zirv::Engine& slicer = Zirv::Engine::Create(network);
    // Reset comes before the mode and the sample, so it cannot undo them.
    static_cast<Zove::Module&>(slicer).Reset();
    slicer.SetMode(0);
    slicer.SetSample(sample, true);
    return slicer;
}

Engine::Module& MakeLoopModule(Zove::Network& network, const DSP::Sample& sample)
{
    if (!CheckFeature(Strova::Key("AudioPlayer"))) return MakeSlicer(network, sample);
    Engine::AudioDeck& deck = *Engine::AudioDeck::Create(network);
    static_cast<Zove::Module&>(deck).Reset();
    Engine::SetSample(deck, sample);
    return deck;
}

Engine::Module& MakeInstrument(Zove::Transaction& transaction, Zove::Network& network, const DSP::Sample& sample)
{
    OriscaX::Engine& instrument = *OriscaX::Engine::Create(network);
    static_cast<Zove::Module&>(instrument).Reset();
    if (SamplerV3::Group* group = instrument.GetComponent().groups.GetFirst())
    {
        // The zone shares the sample; nothing here writes its frames.
        SamplerV3::Zone& zone = OriscaX::AddZone(transaction, *group, const_cast<DSP::Sample&>(sample));
        OriscaX::SetKeyRange(zone, 60, 0, 128);
    }
    return instrument;
}
} // namespace

float Detail::TransientSpread(Strova::ArrayViewOfType<const Slicer::Transient> transients, u32 frames)
{
    // Fewer frames than bins would give bins of no width.
    const u32 width = frames / kBins ? frames / kBins : 1;
    u32 counts[kBins] = {};
    for (const Slicer::Transient& t : transients)
    {
        // A negative position would wrap to a huge unsigned value, so it counts as frame 0.
        const u32 position = t.position > 0 ? static_cast<u32>(t.position) : 0;
        const u32 bin = position / width;
        // The width is rounded down, so late frames can pass the eighth bin: for 100 frames the
        // width is 12 and position 99 gives 8, counted in bin 7.
        ++counts[bin < kBins ? bin : kBins - 1];
    }
    const float mean = static_cast<float>(transients.GetSize()) / kBins;
    float sum = 0.0f;
    for (u32 count : counts)
        sum += (static_cast<float>(count) - mean) * (static_cast<float>(count) - mean);
    return sum < FLT_MIN ? 0.0f : std::sqrt(sum);
}

Engine::Module& CreateModuleFromSample(Zove::Network& network, const DSP::Sample& sample)
{
    Zove::Transaction transaction(network);
    if (const Engine::SliceList* slices = FindSlices(sample))
    {
        // Tested before the slice count, so a REX sample with few slices still gets the slicer,
        // and the audio deck is not considered for it.
        if (slices->key == Engine::kREXSource.value) return MakeSlicer(network, sample);
        if (slices->GetValue().GetSize() >= kLoopSlices) return MakeLoopModule(network, sample);
    }
    // A sample without a usable rate has no length to speak of: it counts as short, rather than
    // as an endless recording.
    const float rate = sample.GetSampleRate();
    const float duration = rate > 0.0f && std::isfinite(rate) ? static_cast<float>(sample.GetFrameCount()) / rate : 0.0f;
    if (duration > kLongest) return MakeLoopModule(network, sample);
    if (sample.GetBeats()) return MakeLoopModule(network, sample);
    if (duration <= kShortest) return MakeInstrument(transaction, network, sample);
    // Reached with no beat count and a length above 1.25 and up to 32 seconds.
    return IsRhythmic(sample) ? MakeLoopModule(network, sample) : MakeInstrument(transaction, network, sample);
}

namespace
{
// Installed once at start-up, beside the other views' entries.
[[maybe_unused]] const bool g_installed = []
{
    // The current table is read, changed in one entry and put back, which keeps the entries other
    // views installed.
    ModuleViewServices services = GetModuleViewServices();
    services.createModuleFromSample = &CreateModuleFromSample;
    InstallModuleViewServices(services);
    return true;
}();
} // namespace
} // namespace Tessaline
