#include "app/editor_init.h"
#include "app/utilities.h"
#include "app/views/module_from_sample.h"
#include "dsp/sample.h"
#include "engine/players/audio_deck.h"
#include "engine/rex_loader.h"
#include "engine/tests/support.h"
#include "orisca/engine.h"
#include "orisca/words.h"
#include "quib/library.h"
#include "zirv/engine.h"
#include "zirv/slicer_transients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Strova::u32;
using Strova::u8;
using Strova::Detail::Heap;
using SampleRef = Strova::Reference<DSP::Sample, false>;
constexpr float kRate = 44100.0f;

enum class Made
{
    instrument,
    slicer,
    deck,
};

SampleRef Silent(float seconds, float rate = kRate)
{
    const u32 frames = static_cast<u32>(seconds * rate);
    SampleRef sample(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(L"s.wav"), rate, 1, frames));
    float* data = sample->GetChannel(0);
    for (u32 i = 0; i < frames; ++i)
        data[i] = 0.0f;
    return sample;
}

SampleRef Sine(float seconds)
{
    SampleRef sample = Silent(seconds);
    for (u32 i = 0; i < sample->GetFrameCount(); ++i)
        sample->GetChannel(0)[i] = 0.5f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / kRate);
    return sample;
}

// Sharp decaying clicks over silence at the given times.
SampleRef Clicks(float seconds, const std::vector<float>& times)
{
    SampleRef sample = Silent(seconds);
    float* data = sample->GetChannel(0);
    for (float t : times)
    {
        const u32 at = static_cast<u32>(t * kRate);
        for (u32 i = 0; i < 2000 && at + i < sample->GetFrameCount(); ++i)
            data[at + i] = 0.9f * std::exp(-static_cast<float>(i) / 200.0f) * ((i / 20) % 2 ? -1.0f : 1.0f);
    }
    return sample;
}

void StoreSlices(DSP::Sample& sample, u32 count, Strova::Key source)
{
    Strova::Reference<Tessaline::Engine::SliceList, false> list(new (Heap()) Tessaline::Engine::SliceList());
    list->key = source.value;
    for (u32 i = 0; i < count; ++i)
        list->GetValue().Push(Strova::Tuple<int, float>(static_cast<int>(i * 100), 1.0f));
    sample.OnStoreObject(Tessaline::Engine::SliceList::AddressOf(Strova::Key()),
                         Strova::Reference<Strova::Object>(list.Get()));
}

// With no library open the feature set is the process's own, which the test fills.
class ModuleFromSample : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(Quib::Library::Get(), nullptr); }
    void TearDown() override
    {
        Tessaline::GetFeatures().entries.clear();
        made = Strova::Reference<Tessaline::Engine::Module, false>();
        sampleLibrary = Strova::Reference<Strova::Object>();
        patch.reset();
    }

    void EnableAudioDeck(bool on) { Tessaline::GetFeatures().entries = {{Strova::Key("AudioPlayer").value, on}}; }

    Made Make(const DSP::Sample& sample)
    {
        made = &Tessaline::CreateModuleFromSample(*patch->network, sample);
        if (dynamic_cast<OriscaX::Engine*>(made.Get())) return Made::instrument;
        if (dynamic_cast<Zirv::Engine*>(made.Get())) return Made::slicer;
        EXPECT_NE(dynamic_cast<Tessaline::Engine::AudioDeck*>(made.Get()), nullptr);
        return Made::deck;
    }

    std::unique_ptr<EngineTest::Patch> patch = std::make_unique<EngineTest::Patch>();
    // The engines start from the library's null sample.
    Strova::Reference<Strova::Object> sampleLibrary = DSP::AquireLibrary(*patch->pool, &DSP::Sample::Create);
    Strova::Reference<Tessaline::Engine::Module, false> made;
};

TEST_F(ModuleFromSample, AShortOneShotIsAnInstrumentWithOneZoneOverTheKeyboard)
{
    SampleRef sine = Sine(0.5f);
    ASSERT_EQ(Make(*sine), Made::instrument);
    auto& engine = static_cast<OriscaX::Engine&>(*made);
    ASSERT_EQ(engine.GetComponent().groups.GetCount(), 1u);
    SamplerV3::Group& group = *engine.GetComponent().groups.GetFirst();
    ASSERT_EQ(group.zones.GetCount(), 1u);
    const SamplerV3::Zone& zone = *group.zones.GetFirst();
    EXPECT_EQ(OriscaX::GetRootKey(zone), 60u);
    // Lowest key 0, 128 keys; velocities untouched.
    EXPECT_EQ(OriscaX::GetKeyVelRange(zone) & 0xFFFFu, 128u << 8);
}

TEST_F(ModuleFromSample, MetadataAndLengthDecideBeforeTheLoopTest)
{
    struct Case
    {
        const char* name;
        float seconds;
        u32 slices;
        const char* source;
        bool beats;
        Made expected;
    };
    const Case cases[] = {
        // A REX loop is a slicer at any length.
        {"rex, short", 0.3f, 2, "REX", false, Made::slicer},
        {"9 slices", 0.5f, 9, "Zirv", false, Made::slicer},
        // 8 slices go on to the length test: short, so an instrument.
        {"8 slices", 0.5f, 8, "Zirv", false, Made::instrument},
        {"beats", 0.5f, 0, nullptr, true, Made::slicer},
        {"just over 32 s", 32.05f, 0, nullptr, false, Made::slicer},
        {"1.25 s", 1.25f, 0, nullptr, false, Made::instrument},
        // Silent and longer than 1.25 s: no transients, so an instrument.
        {"silent 2 s", 2.0f, 0, nullptr, false, Made::instrument},
    };
    for (const Case& c : cases)
    {
        SampleRef sample = Silent(c.seconds);
        if (c.source) StoreSlices(*sample, c.slices, Strova::Key(c.source));
        if (c.beats)
            sample->OnStoreObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats),
                                  Strova::Reference<Strova::Object>(new (Heap()) DSP::Sample::Beats(4.0)));
        EXPECT_EQ(Make(*sample), c.expected) << c.name;
    }
}

TEST_F(ModuleFromSample, TheAudioDeckFeatureTurnsLoopsIntoDecks)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    SampleRef recording = Silent(40.0f);
    for (u32 i = 0; i < recording->GetFrameCount(); ++i)
        recording->GetChannel(0)[i] = noise(random);
    EXPECT_EQ(Make(*recording), Made::slicer);
    EnableAudioDeck(true);
    ASSERT_EQ(Make(*recording), Made::deck);
    EXPECT_EQ(&static_cast<Tessaline::Engine::AudioDeck&>(*made).GetSample(), recording.Get());
    // A REX loop stays a slicer with the feature on.
    SampleRef rex = Silent(0.5f);
    StoreSlices(*rex, 4, Tessaline::Engine::kREXSource);
    EXPECT_EQ(Make(*rex), Made::slicer);
}

// How many transients the detector finds, so each case is known to reach the spread test.
u32 CountTransients(const DSP::Sample& sample)
{
    u32 count = 0;
    const Slicer::Input input{const_cast<DSP::Sample*>(&sample),
                              [](void* user, u32 first, u32) -> const float*
                              { return static_cast<const DSP::Sample*>(user)->GetChannel(0) + first; },
                              sample.GetFrameCount(), sample.GetSampleRate(), 0, sample.GetFrameCount()};
    Slicer::Slice(input, {&count, [](void* user, const Slicer::Transient*, u32 n) { *static_cast<u32*>(user) = n; }},
                  0xFFFFFFFFu, Slicer::kSnapToZeroCrossing);
    return count;
}

TEST_F(ModuleFromSample, EvenlySpreadClicksAreALoopAndBunchedOnesAnInstrument)
{
    // Sixteen clicks over 2 s: two in each eighth.
    std::vector<float> even;
    for (int i = 0; i < 16; ++i)
        even.push_back(0.125f * static_cast<float>(i));
    SampleRef loop = Clicks(2.0f, even);
    EXPECT_EQ(CountTransients(*loop), 16u);
    EXPECT_EQ(Make(*loop), Made::slicer);

    // 4 s: nine in the first eighth, then one each at 1, 2 and 3 s (spread about 8.1).
    std::vector<float> early;
    for (int i = 0; i < 9; ++i)
        early.push_back(0.055f * static_cast<float>(i));
    for (float t : {1.0f, 2.0f, 3.0f})
        early.push_back(t);
    SampleRef bunched = Clicks(4.0f, early);
    EXPECT_EQ(CountTransients(*bunched), 12u);
    EXPECT_EQ(Make(*bunched), Made::instrument);

    // The same sixteen clicks all in the first eighth of 2 s: too close to count apart.
    std::vector<float> crowded;
    for (int i = 0; i < 16; ++i)
        crowded.push_back(0.0155f * static_cast<float>(i));
    EXPECT_EQ(Make(*Clicks(2.0f, crowded)), Made::instrument);
}

TEST(TransientSpread, CountsEachBinAgainstAnEighthOfTheTotal)
{
    auto at = [](std::vector<int> positions)
    {
        std::vector<Slicer::Transient> list;
        for (int p : positions)
            list.push_back({p, 1.0f});
        return list;
    };
    struct Case
    {
        std::vector<Slicer::Transient> transients;
        u32 frames;
        float spread;
    };
    std::vector<int> even, first, skew;
    for (int i = 0; i < 16; ++i)
        even.push_back(i * 100), first.push_back(i), skew.push_back(i < 12 ? i * 50 : 700 + i);
    const Case cases[] = {
        {at(even), 1600, 0.0f},
        // 16 in one bin, mean 2: sqrt(14^2 + 7 * 2^2).
        {at(first), 1600, std::sqrt(224.0f)},
        // Bins of 100: 2,2,2,2,2,2,0,4 with mean 2, so sqrt(4 + 4).
        {at(skew), 800, std::sqrt(8.0f)},
        // Positions at or past eight widths count into the last bin; a negative one into the first.
        {at({-5, 1599, 5000, 90000}), 1600, std::sqrt(2 * 0.25f + 0.25f * 5 + 2.5f * 2.5f)},
        // Fewer frames than bins: bins one frame wide.
        {at({0, 1, 2}), 3, std::sqrt(3 * 0.625f * 0.625f + 5 * 0.375f * 0.375f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Tessaline::Detail::TransientSpread(
                        Strova::ArrayViewOfType<const Slicer::Transient>(c.transients.data(),
                                                                         static_cast<u32>(c.transients.size())),
                        c.frames),
                    c.spread, 1e-4f);
}

TEST_F(ModuleFromSample, EmptyAndRatelessSamplesMakeAnInstrument)
{
    SampleRef empty(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(L"e.wav"), kRate, 1, 0));
    EXPECT_EQ(Make(*empty), Made::instrument);
    // Frames at no rate would be an endless recording by the length rule.
    for (float rate : {0.0f, -44100.0f})
    {
        SampleRef rateless = Silent(0.0f, 1.0f);
        ASSERT_TRUE(rateless->Allocate(1, 1000));
        rateless->SetSampleRate(rate);
        EXPECT_EQ(Make(*rateless), Made::instrument) << rate;
    }
}
} // namespace

namespace
{
// The sample-file importers of every opened editor reach it through the module-view services.
TEST(ModuleFromSampleInstall, IsTheModuleViewServicesEntry)
{
    EXPECT_EQ(Tessaline::GetModuleViewServices().createModuleFromSample, &Tessaline::CreateModuleFromSample);
}
} // namespace
