// Converting a module in its place: mergers by channel count, sample instruments by their
// regions, and the registry of class pairs.
#include "model_support.h"

#include "app/built_engines.h"
#include "app/interface/conversion.h"
#include "app/utilities.h"
#include "engine/groups/crossfade.h"
#include "engine/groups/factory_table.h"
#include "engine/interfaces.h"
#include "engine/players/audio_deck.h"
#include "library_held.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "quib/settings.h"

#include <string>

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;
using Regions = Engine::iSampler::Regions;

namespace
{
// The real engines' class records under short names. The fakes below carry these same records, so
// the converter meets the classes it has pairs for while the tests control the content.
const Engine::Class& kGranular = Ferrisk::Engine::kClass;
const Engine::Class& kMulti = OriscaX::Engine::kClass;
const Engine::Class& kSlicer = Zirv::Engine::kClass;

// A sample instrument of a real engine's class that keeps whatever regions it is given.
class FakeSampler : public EngineTest::Probe, public Engine::iSampler
{
public:
    // Declaring the interface on the module is what lets code that only has the module find its
    // regions. The pins are one event input and one audio output, enough to wire the fake into a
    // group.
    FakeSampler(Zove::Network& network, const Engine::Class& record) : Probe(network, record)
    {
        Quib::DeclareInterface<Engine::iSampler>(*this, this);
        AddInput(false);
        AddOutput(true);
    }
    void GetRegions(Regions& out) const override { out = regions; }
    void SetRegions(const Regions& in) override { regions = in; }
    // A sample set here is dropped, so content can pass from one fake to another only through the
    // regions.
    const DSP::Sample& GetSample() const override { return Engine::GetNullSampler().GetSample(); }
    void SetSample(const DSP::Sample&) override {}
    Regions regions;
};

// One region as a sampler hands it out. A null path leaves "SamplePath" unset, which is a
// different state from a stored path of no characters.
Strova::Reference<Strova::Data::Dynamic> Region(const wchar_t* path)
{
    Strova::Reference<Strova::Data::Dynamic> region(new (EngineTest::Heap()) Strova::Data::Dynamic());
    if (path)
    {
        Bytes packed;
        for (const wchar_t* c = path; *c; ++c) {
            // Two bytes for each character, low byte first and no terminator: L"x" is stored as 78
            // 00, and the 11 characters of "/a/loop.wav" as 22 bytes.
            packed.Push(u8(*c));
            packed.Push(u8(u32(*c) >> 8));
        }
        StoreBytes(*region, Strova::Key("SamplePath"), packed.GetView());
    }
    return region;
}

// The factory table holds one plain function per class ID and passes it nothing but the network,
// so each class needs a creator of its own. The module comes back without a parent.
Engine::Module& CreateGranular(Zove::Network& network) { return *new (EngineTest::Heap()) FakeSampler(network, kGranular); }
Engine::Module& CreateMulti(Zove::Network& network) { return *new (EngineTest::Heap()) FakeSampler(network, kMulti); }
Engine::Module& CreateSlicer(Zove::Network& network) { return *new (EngineTest::Heap()) FakeSampler(network, kSlicer); }

// The record's name is wide text with a length. Each character is narrowed on its own, which keeps
// ASCII names intact.
std::string Name(const Engine::Class* record) { return std::string(record->name.GetData(), record->name.GetData() + record->name.GetSize()); }

// Writes the candidates in the converter's order: "+" after a class the module can become now, "-"
// after one that is paired with its class but refused for its present content.
std::string Listed(const Convertor::Candidates& candidates)
{
    std::string text;
    for (const auto& candidate : candidates) text += Name(candidate.Get<0>()) + (candidate.Get<1>() ? "+ " : "- ");
    return text;
}

// Stores the feature as nine bytes: a 32-bit 1, the key's value low byte first, then the switch.
// It writes to the library's settings, so the library must be held. Features already read are
// dropped afterwards, so that a converter built next goes by the new value.
void SetAudioPlayer(bool on)
{
    const u32 key = Strova::Key("AudioPlayer").value;
    const u8 bytes[9] = {1, 0, 0, 0, u8(key), u8(key >> 8), u8(key >> 16), u8(key >> 24), u8(on)};
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Strova::Key(kFeaturesKey),
                               Strova::ArrayViewOfType<const u8>(bytes, 9));
    DropFeatures();
}

struct Converting : LibraryHeld
{
    // The order matters: the setting needs the library, and it must be written before a network's
    // converter is first acquired, because the converter reads it once.
    void SetUp() override
    {
        LibraryHeld::SetUp();
        SetAudioPlayer(false);
        rig = std::make_unique<Rig>();
        group = &rig->NewGroup(1, 0, 0, 1);
        interface = &iStructure::Aquire(rig->network)->AquireInterface(*group);
        // Under the real class IDs the table now makes fakes. A conversion creates its target
        // through this table, which is what allows a result of class kSlicer to be cast to
        // FakeSampler.
        auto& table = Engine::AquireModuleFactory(rig->network).GetValue();
        table.Insert(kGranular.classID.value, &CreateGranular);
        table.Insert(kSlicer.classID.value, &CreateSlicer);
        table.Insert(kMulti.classID.value, &CreateMulti);
    }
    void TearDown() override
    {
        // The rig has to go while the library is still held. Left to the member's destructor, it
        // would outlive the library's teardown.
        rig.reset();
        DropFeatures();
        LibraryHeld::TearDown();
    }
    // Adds a fake with one region for each path, in order; an empty list gives a sampler without
    // regions, and a null entry a region without a path.
    FakeSampler& Sampler(const Engine::Class& record, std::initializer_list<const wchar_t*> paths)
    {
        auto* made = new (EngineTest::Heap()) FakeSampler(rig->network, record);
        for (const wchar_t* path : paths) made->regions.Push(Region(path));
        group->AddModule(*made);
        return *made;
    }
    std::unique_ptr<Rig> rig;
    Group* group = nullptr;
    iGroup* interface = nullptr;
};
} // namespace

TEST_F(Converting, AFiveInputMixerBecomesACrossfadeWiredAsTheMixerWasAndBack)
{
    auto& mixer = rig->NewMixer(*group, "Mix", 5);
    std::vector<Zove::Module*> sources;
    for (u32 i = 0; i < 5; ++i)
    {
        auto& fx = rig->Effect(*group, ("Fx" + std::to_string(i)).c_str());
        Rig::Connect(*group, Rig::Out(fx), Rig::In(mixer, i));
        sources.push_back(&fx);
    }
    Rig::Connect(*group, Rig::Out(mixer), Rig::Out(*group));
    Convertor& converter = Convertor::Aquire(rig->network);
    // There is one converter per network, so asking again gives the same object.
    EXPECT_EQ(&converter, &Convertor::Aquire(rig->network));
    EXPECT_EQ(Listed(converter.GetConversionCandidates(mixer)), Name(&Engine::Xfade::kClass) + "+ ");

    Convert(*interface, mixer, Engine::Xfade::kClass);
    EXPECT_EQ(LastStep(rig->network), L"Convert " + std::wstring(Engine::Mixer::kClass.name.GetData(), Engine::Mixer::kClass.name.GetSize()) +
                                          L" to " + std::wstring(Engine::Xfade::kClass.name.GetData(), Engine::Xfade::kClass.name.GetSize()));
    // The interface's conversion returns nothing, so the new module is looked up among the group's
    // children.
    Engine::Xfade* xfade = nullptr;
    for (auto* child = group->GetFirst(); child; child = child->GetNext())
        if (auto* found = dynamic_cast<Engine::Xfade*>(&static_cast<Zove::Module&>(*child))) xfade = found;
    ASSERT_NE(xfade, nullptr);
    // The crossfade may have more channels than the mixer had, so five is only the lower bound.
    ASSERT_GE(xfade->GetNumChannels(), 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(Fed(Rig::Out(*sources[i])), Name(xfade)) << i;
    EXPECT_EQ(Rig::Out(*group).GetSource(), &Rig::Out(*xfade));

    // Called directly, the converter returns the module it made, or null for a pair it refuses.
    // The new mixer takes the crossfade's channel count, which need not be five.
    const Strova::Reference<Engine::Module, false> back = converter.Convert(*xfade, Engine::Mixer::kClass);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(static_cast<Engine::Mixer&>(*back).GetNumChannels(), xfade->GetNumChannels());
}

TEST_F(Converting, SampleInstrumentsConvertOnlyWhenEveryRegionPlaysOneFile)
{
    Convertor& converter = Convertor::Aquire(rig->network);
    // Both targets are listed in either case and share one verdict, since it depends on the
    // source's regions and not on the target.
    const auto expect = [&](bool ok) { return Name(&kGranular) + (ok ? "+ " : "- ") + Name(&kSlicer) + (ok ? "+ " : "- "); };
    struct Case
    {
        std::initializer_list<const wchar_t*> paths;
        bool convertible;
    } cases[] = {
        {{L"/a/loop.wav", L"/a/loop.wav"}, true},
        {{L"/a/loop.wav", L"/a/loop.wa"}, false}, // a prefix is not the same file
        {{L"/a/loop.wav", L"/a/Loop.wav"}, false},
        {{}, false},
        {{nullptr, nullptr}, true}, // no path on either: both empty
    };
    // Paths must match in length as well as content: "/a/loop.wa" is 20 bytes, all equal to the
    // first 20 of the 22 in "/a/loop.wav", and still counts as another file.
    for (const Case& c : cases)
    {
        auto& sampler = Sampler(kMulti, c.paths);
        // CanConvert looks at the class alone, so it holds even for the sampler without regions;
        // the verdict on the content is in the candidate list.
        EXPECT_TRUE(converter.CanConvert(sampler));
        EXPECT_EQ(Listed(converter.GetConversionCandidates(sampler)), expect(c.convertible)) << c.paths.size();
    }
    // Without "AudioPlayer" the audio deck neither converts nor is a target.
    auto& deck = Sampler(Engine::AudioDeck::kClass, {L"x"});
    EXPECT_FALSE(converter.CanConvert(deck));
    EXPECT_TRUE(converter.GetConversionCandidates(deck).Empty());
    // A single region would pass the one-file rule, so the null result comes from the target
    // class.
    EXPECT_TRUE(converter.Convert(Sampler(kMulti, {L"x"}), Engine::AudioDeck::kClass).IsNull());
}

TEST_F(Converting, RegionsAndConnectionsSurviveAndAnUnregisteredTargetLeavesTheModule)
{
    auto& sampler = Sampler(kMulti, {L"/s/kick.wav", L"/s/kick.wav"});
    // Conversion takes the sampler out of its group; this reference keeps the object alive until
    // the test ends.
    const Strova::Reference<Zove::Module, false> keep(&sampler);
    Rig::Connect(*group, Rig::Out(sampler), Rig::Out(*group));
    // Copied by value before the conversion, so the later comparison does not depend on the old
    // module's regions.
    const Bytes path = *QueryBytes(*sampler.regions[0], Strova::Key("SamplePath"));

    Convert(*interface, sampler, Engine::Mixer::kClass); // not a pair: nothing changes
    EXPECT_EQ(Rig::Out(*group).GetSource(), &Rig::Out(sampler));

    Convert(*interface, sampler, kSlicer);
    FakeSampler* made = nullptr;
    for (auto* child = group->GetFirst(); child; child = child->GetNext())
        if (&static_cast<Engine::Module&>(static_cast<Zove::Module&>(*child)).GetClass() == &kSlicer)
            made = static_cast<FakeSampler*>(&static_cast<Zove::Module&>(*child));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->regions.GetSize(), 2u);
    EXPECT_EQ(*QueryBytes(*made->regions[1], Strova::Key("SamplePath")), path);
    EXPECT_EQ(Rig::Out(*group).GetSource(), &Rig::Out(*made));

    EXPECT_EQ(LastStep(rig->network), L"Convert " + std::wstring(kMulti.name.GetData(), kMulti.name.GetSize()) + L" to " +
                                          std::wstring(kSlicer.name.GetData(), kSlicer.name.GetSize()));
    // Undo brings the group's modules back from its chunk: a multi-sample instrument feeds the output again.
    rig->network.Undo();
    ASSERT_NE(Rig::Out(*group).GetSource(), nullptr);
    // Compared by class and not by address, because the undo makes the module anew.
    EXPECT_EQ(&static_cast<Engine::Module&>(static_cast<Zove::Module&>(Rig::Out(*group).GetSource()->GetModule())).GetClass(), &kMulti);
}

TEST_F(Converting, AudioPlayerAtTheFirstBuildGivesTwelvePairsInOrder)
{
    SetAudioPlayer(true);
    // A network of its own, whose converter is first acquired with the feature on. Its factory
    // table gets no fakes, which is enough here because candidates are only listed and nothing is
    // converted.
    Rig other;
    Group& into = other.NewGroup(1, 0, 0, 1);
    Convertor& converter = Convertor::Aquire(other.network);
    const Engine::Class* classes[] = {&kGranular, &kMulti, &kSlicer, &Engine::AudioDeck::kClass};
    u32 pairs = 0;
    FakeSampler* last = nullptr;
    for (const Engine::Class* from : classes)
    {
        auto* module = new (EngineTest::Heap()) FakeSampler(other.network, *from);
        // One region always plays one file, so every pair should be marked "+".
        module->regions.Push(Region(L"one"));
        into.AddModule(*module);
        last = module;
        // Targets follow the order of the array with the source left out: from kMulti they are
        // kGranular, kSlicer, then the audio deck. Four sources with three targets each make the
        // twelve.
        std::string expected;
        for (const Engine::Class* to : classes)
            if (to != from) expected += Name(to) + "+ ";
        EXPECT_EQ(Listed(converter.GetConversionCandidates(*module)), expected) << Name(from);
        pairs += converter.GetConversionCandidates(*module).GetSize();
    }
    EXPECT_EQ(pairs, 12u);
    // Read once: switching the feature off later keeps this network's table.
    SetAudioPlayer(false);
    // The last module is the audio deck, the one class whose pairs depend on the feature, so it
    // would show a table that had been read again.
    EXPECT_TRUE(Convertor::Aquire(other.network).CanConvert(*last));
}
