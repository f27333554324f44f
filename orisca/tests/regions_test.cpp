/*
 * Exercises GetRegions and SetRegions of the sampler interface, which pass zones around as Dynamic
 * records of keyed byte arrays. Small helpers store and fetch raw bytes in such records, and
 * Sampler finds the interface on a Rig's engine. The tests send regions from one engine to
 * another, hand over records with values absent or cut short, and follow a sample path with a
 * character above 16 bits. SetRegions replaces the groups an engine had and makes one group per
 * record in order, so results are found by group position.
 */
#include "orisca/tests/support.h"
#include "quib/interface_slot.h"
#include "strova/data/arguments.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace OriscaTest
{
namespace
{
using Regions = Tessaline::Engine::iSampler::Regions;
using Strova::Data::Dynamic;

// An absent key gives an empty view, so a size of 0 is how the tests check that a key was not
// written. The view refers to bytes held by the record, which has to stay alive while it is used.
Strova::ArrayViewOfType<const u8> Bytes(const Dynamic& record, Strova::Key key)
{
    Strova::Object* found = nullptr;
    record.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), found);
    return found ? static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetView() : Strova::ArrayViewOfType<const u8>();
}

void Put(Dynamic& record, Strova::Key key, const void* data, u32 size)
{
    // The bytes are copied, so callers can pass local arrays and single floats.
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(static_cast<const u8*>(data), size));
    record.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key),
                         Strova::Reference<Strova::Object>(new (Heap()) Strova::File::ByteArray(std::move(bytes))));
}

const Dynamic* Nested(const Dynamic& record, Strova::Key key)
{
    Strova::Object* found = nullptr;
    record.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Dynamic>(), key), found);
    return static_cast<const Dynamic*>(found);
}

float FloatAt(const Dynamic* record, Strova::Key key)
{
    // -99 stays when the key is absent or its value is not four bytes long, and it is far from the
    // values expected below.
    float v = -99.0f;
    const auto bytes = Bytes(*record, key);
    if (bytes.size == 4) std::memcpy(&v, bytes.data, 4);
    return v;
}

// The gain control's curve: normal = log2(1 + 5.1681976 a) / 3.5 for amplitude a.
float NormalOf(double amplitude) { return float(std::log2(1.0 + 5.1681976 * amplitude) / 3.5); }

Tessaline::Engine::iSampler& Sampler(Rig& rig) { return *Quib::FindInterface<Tessaline::Engine::iSampler>(*rig.engine); }
} // namespace

TEST(OriscaRegions, ExchangeBetweenEnginesGivesOneGroupPerZone)
{
    Rig from;
    Group& g = from.NewGroup(L"Strings");
    Zone& a = OriscaX::AddZone(g, from.FileSample(L"a.wav", 400));
    Zone& b = OriscaX::AddZone(g, from.FileSample(L"b.wav", 300));
    OriscaX::SetKeyRange(a, 40, 30, 10);
    b.SetTrim(SamplerV3::FrameRange{10, 200});
    b.EnableLoop(true);
    b.SetLoop(SamplerV3::FrameRange{20, 100});
    Zove::SetReal(*g.parameters, 0, 3.0f);
    // Parameter 2 is the gain and 3 the pan. An amplitude of 0.25 gives log2(2.292) / 3.5, about
    // 0.342, and travels as about -12.04 dB.
    Zove::SetReal(*g.parameters, 2, NormalOf(0.25));
    Zove::SetReal(*g.parameters, 3, -0.5f);
    Regions regions;
    Sampler(from).GetRegions(regions);
    ASSERT_EQ(regions.GetSize(), 2u);
    u16 id = 0;
    std::memcpy(&id, Bytes(*regions[0], Strova::Key("GroupID")).data, 2);
    EXPECT_EQ(id, g.id);
    // The key is left out for a zone that does not loop, rather than written as an empty range.
    EXPECT_EQ(Bytes(*regions[0], Strova::Key("Loop")).size, 0u);
    EXPECT_EQ(Bytes(*regions[1], Strova::Key("Loop")).size, 8u);
    EXPECT_GT(Bytes(*regions[0], Strova::Key("GroupV3")).size, 0u);
    EXPECT_EQ(Bytes(*regions[0], Strova::Key("Mapping")).size, 0u);
    // The gain travels in decibels, the unit the granular engine and the audio deck read.
    EXPECT_NEAR(FloatAt(Nested(*regions[1], Strova::Key("Parameters")), Strova::Key("Gain")), 20.0 * std::log10(0.25), 1e-3);

    Rig to;
    // Must be gone afterwards: the two groups counted below are those made from the two regions.
    to.NewGroup(L"Old");
    Sampler(to).SetRegions(regions);
    ASSERT_EQ(to.Component().groups.GetCount(), 2u);
    for (const Group& made : to.Component().groups)
    {
        ASSERT_EQ(made.zones.GetCount(), 1u);
        const Zone& z = *made.zones.GetFirst();
        EXPECT_EQ(OriscaX::GetRootKey(z), 60u);
        // The key range set on the first zone does not travel, as its region has no Mapping. Both
        // zones come out with the full range: from 0, 128 keys and 128 velocities, 128 being 0x80.
        EXPECT_EQ(OriscaX::GetKeyVelRange(z), 0x80008000u);
        EXPECT_FLOAT_EQ(made.GetMainPage().values[0].AsFloat(), 3.0f);
        // Compared with a tolerance because the gain went through decibels and back.
        EXPECT_NEAR(made.GetMainPage().values[2].AsFloat(), NormalOf(0.25), 1e-5);
        EXPECT_FLOAT_EQ(made.GetMainPage().values[3].AsFloat(), -0.5f);
    }
    // Order is kept, so the last group holds the second zone, the one with the trim and the loop.
    const Zone& looped = *to.Component().groups.GetLast()->zones.GetFirst();
    EXPECT_EQ(W(looped.sample->GetName()), W(b.sample->GetName()));
    EXPECT_EQ(looped.GetTrim(), (SamplerV3::FrameRange{10, 200}));
    EXPECT_TRUE(looped.LoopEnabled());
    EXPECT_EQ(looped.GetLoop(), (SamplerV3::FrameRange{20, 100}));
    EXPECT_FALSE(to.Component().groups.GetFirst()->zones.GetFirst()->LoopEnabled());
}

TEST(OriscaRegions, RecordsFromOtherModulesAreReadWithinTheirBytes)
{
    Rig rig;
    Regions regions;
    // A mapping, a short trim, no parameters at all.
    Strova::Reference<Dynamic> first(new (Heap()) Dynamic());
    // Root 50, low key 48 and a count of 4. Velocities are not part of it, so the check below
    // masks them out.
    const u8 mapping[3] = {50, 48, 4};
    Put(*first, Strova::Key("Mapping"), mapping, 3);
    // Fewer bytes than the eight a start and length take in Loop above; the record must still give
    // a zone.
    const u8 shortTrim[5] = {1, 2, 3, 4, 5};
    Put(*first, Strova::Key("Trim"), shortTrim, 5);
    regions.Push(first);
    // Parameters that name only the pan; the older engine's group blob, cut short.
    Strova::Reference<Dynamic> second(new (Heap()) Dynamic());
    Strova::Reference<Dynamic, false> parameters(new (Heap()) Dynamic());
    const float pan = 0.25f;
    Put(*parameters, Strova::Key("Pan"), &pan, 4);
    // Two bytes cannot make a float, so the gain has to fall back to the group's default while the
    // pan beside it is used.
    const u8 half[2] = {0, 0};
    Put(*parameters, Strova::Key("Gain"), half, 2);
    second->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Dynamic>(), Strova::Key("Parameters")),
                          Strova::Reference<Strova::Object>(parameters.Get()));
    regions.Push(second);
    Strova::Reference<Dynamic> third(new (Heap()) Dynamic());
    const u8 older[7] = {3, 9, 0, 0, 0, 1, 0};
    Put(*third, Strova::Key("GroupV2"), older, 7);
    regions.Push(third);
    Sampler(rig).SetRegions(regions);

    ASSERT_EQ(rig.Component().groups.GetCount(), 3u);
    const Group& g1 = *rig.Component().groups.GetFirst();
    const Zone& z1 = *g1.zones.GetFirst();
    EXPECT_EQ(OriscaX::GetRootKey(z1), 50u);
    EXPECT_EQ(OriscaX::GetKeyVelRange(z1) & 0xFFFF, 48u | 4u << 8);
    // Missing values keep the group's defaults, so a record without parameters is not silent.
    Rig fresh;
    const Group& plain = fresh.NewGroup();
    // Compared as raw words against an untouched group, so the defaults are not repeated here.
    for (u32 i : {0u, 2u, 3u})
        EXPECT_EQ(g1.GetMainPage().values[i].AsUnsigned(), plain.GetMainPage().values[i].AsUnsigned()) << i;
    const Group& g2 = *g1.GetNext();
    EXPECT_FLOAT_EQ(g2.GetMainPage().values[3].AsFloat(), 0.25f);
    EXPECT_EQ(g2.GetMainPage().values[2].AsUnsigned(), plain.GetMainPage().values[2].AsUnsigned());
    // The 3 that opens the seven-byte blob is still taken as the output, although the blob ends
    // early.
    EXPECT_EQ(g2.GetNext()->GetOutput(), 3u);
}

TEST(OriscaRegions, SamplePathsKeepCharactersAboveTheSixteenBitRange)
{
    Rig rig;
    Group& g = rig.NewGroup();
    // Needs a wchar_t wider than 16 bits to hold the third character.
    const wchar_t path[] = {L'/', L'x', wchar_t(0x1F3B9), L'.', L'w', L'a', L'v', 0};
    rig.samples.emplace_back(new (Heap()) DSP::Sample(T(path), 44100.0f, 1, 10));
    SamplerV3::Zone::Create(g, *rig.samples.back());
    Regions regions;
    Sampler(rig).GetRegions(regions);
    ASSERT_EQ(regions.GetSize(), 1u);
    // Seven characters, one of them a pair, make eight 16-bit units or 16 bytes, so no terminator
    // is stored.
    EXPECT_EQ(Bytes(*regions[0], Strova::Key("SamplePath")).size, 16u) << "a surrogate pair for the one character";
    Strova::Array<wchar_t> back;
    Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(Bytes(*regions[0], Strova::Key("SamplePath")), back);
    EXPECT_EQ(W(back), std::wstring(path));
    // The engine gets its own regions back. This replaces its groups, so the result is looked up
    // afresh and not through g.
    Sampler(rig).SetRegions(regions);
    EXPECT_EQ(W(rig.Component().groups.GetFirst()->zones.GetFirst()->sample->GetName()), std::wstring(path));
}
} // namespace OriscaTest
