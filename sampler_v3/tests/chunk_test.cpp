#include "sampler_v3/tests/support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SamplerTest
{
namespace
{
using SamplerV3::GroupImpl;
using SamplerV3::ZoneImpl;
// Two groups (identifiers 0 and 5), three zones with edited trims, loops and properties.
void BuildInstrument(ChunkRig& rig)
{
    SamplerV3::ComponentImpl& c = rig.Component();
    auto& first = static_cast<GroupImpl&>(*c.groups.GetFirst());
    c.nextGroupId = 5;
    auto& second = static_cast<GroupImpl&>(SamplerV3::Group::Create(c));
    second.SetOutput(3);
    second.SetLfoSyncMode(0, 2);
    ZoneImpl& a = rig.AddZone(first, L"a.wav", 1000);
    a.SetTrim({100, 500});
    a.EnableLoop(true);
    a.SetLoop({200, 50});
    a.SetLoopXFade(0.25f);
    a.SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(60));
    rig.AddZone(first, L"b.wav", 300).SetFadeOut(0.5f);
    rig.AddZone(second, L"c\U0001F600.wav", 64).SetLoopMode(true, false);
}
} // namespace

TEST(SamplerChunk, BodiesHaveTheirFixedLayout)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    c.Clear();
    c.nextGroupId = 1;
    EXPECT_EQ(rig.Body(), (ByteList{0, 0, 0, 0, 8, 0x20, 0, 0, 0, 1, 0}));

    // One group, one zone on a five-character path with no properties: 9 + 4 + 43 + 2 bytes.
    c.nextGroupId = 7;
    SamplerV3::Group& g = SamplerV3::Group::Create(c);
    ZoneImpl& zone = rig.AddZone(g, L"abcde", 10);
    zone.properties.Reset();
    const ByteList body = rig.Body();
    ASSERT_EQ(body.size(), 58u);
    const ByteList head{0, 0, 0, 0, 8, 0x20, 0, 1, 0, 7, 0, 1, 0, 5, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), body.begin()));
    SamplerV3::Detail::SampleProperties p;
    std::memcpy(&p, body.data() + head.size(), 28);
    EXPECT_EQ(p.trimLength, 10);
    EXPECT_EQ(p.loopFlags, 4u);
    EXPECT_EQ(p.loopLength, 1);
    // An empty set, then the counter.
    EXPECT_EQ(ByteList(body.end() - 4, body.end()), (ByteList{0, 0, 8, 0}));
}

TEST(SamplerChunk, AnInstrumentRoundTripsAndMissingSamplesKeepWhatTheyRead)
{
    ChunkRig rig;
    BuildInstrument(rig);
    const ByteList saved = rig.Chunk();
    const ByteList body = rig.Body();

    ChunkRig other;
    ASSERT_TRUE(other.Load(saved));
    SamplerV3::ComponentImpl& c = other.Component();
    ASSERT_EQ(c.groups.GetCount(), 2u);
    auto& first = static_cast<GroupImpl&>(*c.groups.GetFirst());
    auto& second = static_cast<GroupImpl&>(*c.groups.GetLast());
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(second.id, 5u);
    EXPECT_EQ(c.nextGroupId, 6u);
    // The groups' own components came back with them.
    EXPECT_EQ(second.GetOutput(), 3u);
    EXPECT_EQ(second.GetLfoSyncMode(0), 2u);
    ASSERT_EQ(first.zones.GetCount(), 2u);
    auto& a = static_cast<ZoneImpl&>(*first.zones.GetFirst());
    // None of the files exists: placeholders, with the file's trim and loop kept aside.
    EXPECT_TRUE(a.sample->missing);
    EXPECT_EQ(a.sample->GetName(), Strova::MakeView(L"a.wav"));
    EXPECT_EQ(a.GetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(0)).AsInt(), 60);
    EXPECT_TRUE(a.LoopEnabled());
    EXPECT_EQ(a.GetLoopXFade(), 0.25f);
    EXPECT_EQ(static_cast<ZoneImpl&>(*first.zones.GetLast()).GetFadeOut(), 0.5f);
    auto& c3 = static_cast<ZoneImpl&>(*second.zones.GetFirst());
    EXPECT_TRUE(c3.LoopFlipEnabled());
    // The path's character above U+FFFF came back whole, so the path still names its file.
    EXPECT_EQ(W(c3.sample->GetName()), L"c\U0001F600.wav");

    // Saved while still missing: the same trims and loops as the first save.
    const ByteList again = other.Body();
    ChunkRig third;
    ASSERT_TRUE(third.Load(other.Chunk()));
    EXPECT_EQ(third.Body(), again);
    SamplerV3::Detail::SampleProperties p;
    const u32 firstZone = 9 + 4 + 2 + 2 * 5 + 1;
    std::memcpy(&p, again.data() + firstZone, 28);
    EXPECT_EQ(p.trimStart, 100);
    EXPECT_EQ(p.trimLength, 500);
    EXPECT_EQ(p.loopStart, 200);
    EXPECT_EQ(p.loopLength, 50);
    EXPECT_EQ(ByteList(again.begin(), again.begin() + firstZone + 28), ByteList(body.begin(), body.begin() + firstZone + 28));
}

// A file that is there but that no loader reads gives a one-frame stand-in, as a missing one
// does: the zone keeps the trim and loop it was saved with, and written as read it gives back
// the stored bytes.
TEST(SamplerChunk, AnUnreadableSampleKeepsWhatItRead)
{
    Testing::TempFolder folder("sampler-unreadable");
    folder.Write("a.wav", std::string(64, 'x'));
    const std::wstring path = W(folder.Wide("a.wav"));
    ChunkRig rig;
    ZoneImpl& zone = rig.AddZone(*rig.Component().groups.GetFirst(), path.c_str(), 1000);
    zone.SetTrim({100, 500});
    zone.SetLoop({200, 50});
    const ByteList body = rig.Body();

    // The sample library reads through the first rig's files: they find what is on disk.
    const Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    {
        Strova::File::FileSystem::Lock lock(*rig.files);
        disk->Attach(lock, true);
    }
    ChunkRig other;
    ASSERT_TRUE(other.Load(rig.Chunk()));
    auto& read = static_cast<ZoneImpl&>(*other.Component().groups.GetFirst()->zones.GetFirst());
    ASSERT_FALSE(read.sample->missing);
    ASSERT_NE(read.sample->GetLoadFailure(), nullptr);
    {
        const DSP::Sample::AsRead asRead;
        EXPECT_EQ(other.Body(), body);
    }
    ChunkRig third;
    ASSERT_TRUE(third.Load(other.Chunk()));
    SamplerV3::Detail::SampleProperties p;
    const ByteList again = third.Body();
    std::memcpy(&p, again.data() + 9 + 4 + 2 + 2 * path.size() + 1, 28);
    EXPECT_EQ((std::vector<s32>{p.trimStart, p.trimLength, p.loopStart, p.loopLength}), (std::vector<s32>{100, 500, 200, 50}));
}

// A missing file found again as one that no loader reads: the zone still waits, with what it was
// saved with, for a file that reads.
TEST(SamplerChunk, AMissingSampleFoundUnreadableKeepsWaitingForAReadableOne)
{
    Testing::TempFolder folder("sampler-unreadable");
    folder.Write("bad.wav", std::string(64, 'x'));
    ChunkRig rig;
    ZoneImpl& zone = rig.AddZone(*rig.Component().groups.GetFirst(), L"gone.wav", 1000);
    zone.SetTrim({100, 500});
    zone.SetLoop({200, 50});
    const Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    {
        Strova::File::FileSystem::Lock lock(*rig.files);
        disk->Attach(lock, true);
    }
    ChunkRig other;
    ASSERT_TRUE(other.Load(rig.Chunk()));
    SamplerV3::Group& group = *other.Component().groups.GetFirst();
    ASSERT_TRUE(group.zones.GetFirst()->sample->missing);

    auto& bad = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(folder.Wide("bad.wav")));
    ASSERT_NE(bad.GetLoadFailure(), nullptr);
    SamplerV3::ResolveMissing(*group.zones.GetFirst(), bad);
    ASSERT_EQ(group.zones.GetFirst()->sample.Get(), &bad);

    Strova::Reference<DSP::Sample, false> good(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"good.wav")), 44100.0f, 1, 1000));
    const SamplerV3::Zone& found = SamplerV3::ResolveMissing(*group.zones.GetFirst(), *good);
    EXPECT_EQ(found.GetTrim(), (SamplerV3::FrameRange{100, 500}));
    EXPECT_EQ(found.GetLoop(), (SamplerV3::FrameRange{200, 50}));
}

TEST(SamplerChunk, SessionFlagsFollowOnlyASession)
{
    ChunkRig rig;
    rig.Component().sessionFlags = 0x55;
    const ByteList saved = rig.Chunk();
    ChunkRig other;
    other.Component().sessionFlags = 3;
    ASSERT_TRUE(other.Load(saved, false));
    EXPECT_EQ(other.Component().sessionFlags, 3u);
    ASSERT_TRUE(other.Load(saved, true));
    EXPECT_EQ(other.Component().sessionFlags, 0x55u);
}

TEST(SamplerChunk, DuplicateIdentifiersFailAndTheCounterRisesAboveThoseInUse)
{
    ChunkRig rig;
    // Groups 3 and 9 without zones, a stored counter of 2.
    EXPECT_TRUE(rig.DecodeBody({0, 0, 0, 0, 8, 0x20, 0, 2, 0, 3, 0, 0, 0, 9, 0, 0, 0, 2, 0}));
    SamplerV3::ComponentImpl& c = rig.Component();
    ASSERT_EQ(c.groups.GetCount(), 2u);
    EXPECT_TRUE(c.groups.GetFirst()->zones.Empty());
    EXPECT_EQ(c.nextGroupId, 10u);
    EXPECT_EQ(SamplerV3::Group::Create(c).id, 10u);
    EXPECT_FALSE(rig.DecodeBody({0, 0, 0, 0, 8, 0x20, 0, 2, 0, 3, 0, 0, 0, 3, 0, 0, 0, 4, 0}));
    EXPECT_EQ(c.groups.GetCount(), 1u);
}

TEST(SamplerChunk, DamagedChunksFailWithAMessageAndKeepTheState)
{
    ChunkRig source;
    BuildInstrument(source);
    const ByteList saved = source.Chunk();

    ChunkRig rig;
    rig.Component().SetPolyphony(7);
    rig.AddZone(*rig.Component().groups.GetFirst(), L"kept.wav", 20);
    // Loaded once, so its zone reads its sample through the pool as a put-back one does.
    ASSERT_TRUE(rig.Load(rig.Chunk()));
    const ByteList before = rig.Chunk();
    // Every cut, inside the sampler's own part and the groups' components alike.
    for (u32 cut = 0; cut < saved.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(rig.Load(ByteList(saved.begin(), saved.begin() + cut)));
        EXPECT_FALSE(rig.messages.Empty());
        ASSERT_EQ(rig.Chunk(), before);
    }
    EXPECT_TRUE(rig.Load(saved));
}

TEST(SamplerChunk, OtherVersionsGoToTheImportHookWithTheCallersMessages)
{
    ChunkRig rig;
    rig.AddZone(*rig.Component().groups.GetFirst(), L"kept.wav", 20);
    const ByteList before = rig.Chunk();
    // Two parts: size, 64-bit key, body.
    const ByteList parts{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(rig.Load(parts, true, 0x1234));
    EXPECT_EQ(rig.Chunk(), before);
    EXPECT_EQ(rig.messages, Strova::MakeView(L"imported"));
    EXPECT_TRUE(rig.Load(parts, true, Testing::FakeSamplerEngine::kImportable));
    ASSERT_EQ(rig.engine->imported.size(), 2u);
    EXPECT_EQ(rig.engine->imported[0], (std::pair<u64, std::string>(1, "hi")));
    EXPECT_EQ(rig.engine->imported[1], (std::pair<u64, std::string>(2, "")));
    // A part running past the end reaches no hook.
    rig.engine->imported.clear();
    EXPECT_FALSE(rig.Load({9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'h'}, true, Testing::FakeSamplerEngine::kImportable));
    EXPECT_TRUE(rig.engine->imported.empty());
    EXPECT_FALSE(rig.messages.Empty());
}
} // namespace SamplerTest

namespace SamplerTest
{
TEST(SamplerChunk, ResourcesAreCollectedOncePerPathAndRelocatedOrDropped)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    SamplerV3::Group& first = *c.groups.GetFirst();
    SamplerV3::Group& second = SamplerV3::Group::Create(c);
    const u16 tid = rig.AddZone(first, L"a.wav", 100).tid;
    rig.AddZone(second, L"b.wav", 100);
    SamplerV3::Zone::Create(second, *rig.samples.front());
    Zove::Module::Resources resources;
    rig.engine->OnCollectResources(resources);
    ASSERT_EQ(resources.GetSize(), 2u);
    EXPECT_EQ(resources.GetValue(0), Strova::RunTimeTypeIndex<DSP::Sample>::value);

    Zove::Module::Relocation map;
    map.Insert(Strova::Array<wchar_t>(Strova::MakeView(L"nowhere.wav")), Strova::Array<wchar_t>(Strova::MakeView(L"x.wav")));
    map.Insert(Strova::Array<wchar_t>(Strova::MakeView(L"a.wav")), Strova::Array<wchar_t>(Strova::MakeView(L"c.wav")));
    map.Insert(Strova::Array<wchar_t>(Strova::MakeView(L"b.wav")), Strova::Array<wchar_t>());
    rig.engine->OnRelocateResources(map);
    // Both zones of a.wav play c.wav now (keeping their identity); b.wav's zone is gone.
    ASSERT_EQ(first.zones.GetCount(), 1u);
    EXPECT_EQ(W(first.zones.GetFirst()->sample->GetName()), L"c.wav");
    EXPECT_EQ(first.zones.GetFirst()->tid, tid);
    ASSERT_EQ(second.zones.GetCount(), 1u);
    EXPECT_EQ(W(second.zones.GetFirst()->sample->GetName()), L"c.wav");
}
} // namespace SamplerTest
