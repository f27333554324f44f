/*
 * Checks what the engine shows to the outside: the parameter set names, the page names, the module
 * type and the legacy key tables, together with type records and constants that have to keep their
 * exact values. Queries go through OnQueryObject, which hands out an object, or OnGetProperty2,
 * which fills one the caller supplies. Both choose their answer by an address made of a type index
 * and a key, so a query only matches when the type is right as well.
 */
#include "engine/interfaces.h"
#include "quib/interface_slot.h"
#include "sampler/engine.h"
#include "sampler/registrations.h"
#include "sampler/tests/support.h"
#include "strova/vm/string.h"
#include "zove/component.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace SamplerV2Test
{
namespace
{
using PageNames = Strova::Sequence<Strova::Key, Sampler::WView>;
using LegacyKeys = Strova::Sequence<u64, Strova::Key>;

// Looks up one text in the name table; a key without an entry gives "(none)", so a failed check
// prints something readable.
std::wstring Name(const Strova::Data::Dynamic& table, u32 key)
{
    Strova::Object* entry = nullptr;
    table.OnQueryObject(Strova::Address(Strova::RunTimeTypeIndex<Strova::VM::String>::value, Strova::Key(key)), entry);
    return entry ? W(static_cast<Strova::VM::String&>(*entry).GetText()) : L"(none)";
}
} // namespace

TEST(SamplerV2Views, ParameterSetNamesKeepRemovedGroups)
{
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    for (int i = 0; i < 3; ++i)
        Sampler::Group::Create(*rig.engine);
    rig.GroupAt(1).Discard(true);
    // The list closes up after the first removal, so position 1 now holds id 2. Ids 0 and 3
    // remain, which makes position and id differ for the last group.
    rig.GroupAt(1).Discard(true);
    ASSERT_EQ(c.groups.GetLast()->id, 3u);
    Sampler::SetLabel(*c.groups.GetLast(), L"Snare");
    const Strova::Address at(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Strova::Key("ParameterSetNames"));
    Strova::Object* first = nullptr;
    rig.engine->OnQueryObject(at, first);
    ASSERT_NE(first, nullptr);
    const auto& table = static_cast<const Strova::Data::Dynamic&>(*first);
    // The upper 16 bits of the key are the group's id and the lower half is 1 in both lookups, so
    // 0x00030001 belongs to group 3. The default name has no leading zero here, unlike
    // GetDefaultLabel.
    EXPECT_EQ(Name(table, 0x00000001), L"Slice 1");
    EXPECT_EQ(Name(table, 0x00030001), L"Snare");

    c.groups.GetLast()->Discard(true);
    Strova::Object* again = nullptr;
    rig.engine->OnQueryObject(at, again);
    // The second query returns the same table, so the reference taken above still reads current
    // contents.
    EXPECT_EQ(again, first);
    EXPECT_EQ(Name(table, 0x00030001), L"Snare"); // a removed group's name stays
}

TEST(SamplerV2Views, PagesModuleTypeAndRemapTables)
{
    EngineRig<> rig;
    PageNames names;
    rig.engine->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<PageNames>::value, Strova::Key()), &names);
    ASSERT_EQ(names.GetSize(), 11u);
    const Strova::Key amp("AEnvAtk");
    u32 underAmp = 0;
    for (const auto& entry : names)
        underAmp += entry.key == amp ? 1 : 0;
    // One key may stand on two pages. The list keeps both entries, and a search by key must settle
    // on "Amp Envelope".
    EXPECT_EQ(underAmp, 2u);
    EXPECT_EQ(amp.value, 0x38455DCFu);
    EXPECT_EQ(W(*names.SearchValue(amp)), L"Amp Envelope");
    EXPECT_EQ(W(*names.SearchValue(Strova::Key("Pitch"))), L"Main");
    EXPECT_EQ(W(*names.SearchValue(Strova::Key(u32(0x7C84EEF5)))), L"FX");
    EXPECT_EQ(W(*names.SearchValue(Strova::Key("MEnv3Atk"))), L"Mod Env 3");
    EXPECT_EQ(W(*names.SearchValue(Strova::Key("Lfo2Shp"))), L"LFO 2");

    const Strova::Address typeAt(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                 Strova::Key(u32(0x6A2661ED)));
    // Each call starts with an empty view, so the text can only come from the query it has just
    // made.
    auto type = [&]
    {
        Strova::ArrayViewOfType<const char> text;
        rig.engine->OnGetProperty2(typeAt, &text);
        return std::string(text.GetData(), text.GetSize());
    };
    EXPECT_EQ(type(), "Instrument");
    // Declaring a drum map is enough to change the type; even the null map counts.
    Quib::DeclareInterface<Tessaline::Engine::iDrumMap>(*rig.engine, &Tessaline::Engine::GetNullDrumMap());
    EXPECT_EQ(type(), "Kit");

    // Without a result object nothing is filled, whatever the address.
    rig.engine->OnGetProperty2(typeAt, nullptr);
    rig.engine->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<PageNames>::value, Strova::Key()), nullptr);

    const Strova::Address setsAt(Strova::RunTimeTypeIndex<LegacyKeys>::value, Strova::Key(u32(0x565E36C5)));
    LegacyKeys a, b, params;
    rig.engine->OnGetProperty2(setsAt, &a);
    rig.engine->OnGetProperty2(setsAt, &b);
    rig.engine->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<LegacyKeys>::value, Strova::Key("Params")),
                               &params);
    const Sampler::Global& global = *rig.Component().global;
    // Guards the copy check below: if the table were empty, clearing `a` would prove nothing.
    ASSERT_GT(a.GetSize(), 0u);
    EXPECT_EQ(a.GetSize(), global.legacyNumbered.GetSize());
    EXPECT_EQ(params.GetSize(), global.legacyRenames.GetSize());
    a.Clear();
    EXPECT_EQ(b.GetSize(), global.legacyNumbered.GetSize()); // copies, apart from each other and the table
}

TEST(SamplerV2StartUp, TypesLabelsAndConstants)
{
    const Strova::ObjectClass& block = Sampler::Standard::VoiceBlockX::kObjectType;
    EXPECT_STREQ(block.name, "VoiceBlockX");
    EXPECT_EQ(block.key.value, 0x9E329EDEu);
    EXPECT_EQ(block.parent, &Strova::Object::kObjectType);
    Sampler::Standard standard;
    // A Standard fills its block list on construction, and the blocks must be of the derived type,
    // not just the base one.
    EXPECT_TRUE(standard.blocks.GetFirst()->IsKindOf(block));

    const u32 own[3] = {Strova::RunTimeTypeIndex<Sampler::EngineX>::value,
                        Strova::RunTimeTypeIndex<Sampler::Standard>::value,
                        Strova::RunTimeTypeIndex<Sampler::Standard::VoiceBlockX>::value};
    const u32 shared[] = {Strova::RunTimeTypeIndex<DSP::Sample>::value,
                          Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value,
                          Strova::RunTimeTypeIndex<Zove::Component>::value,
                          Strova::RunTimeTypeIndex<Zove::EventStream>::value,
                          Strova::RunTimeTypeIndex<Zove::StereoStream>::value,
                          Strova::RunTimeTypeIndex<Strova::File::ByteArray>::value,
                          Strova::RunTimeTypeIndex<Sampler::Engine>::value};
    // A set drops duplicates, so a size of 3 + 7 = 10 means that no two of the types share an
    // index.
    std::set<u32> seen;
    for (u32 index : own)
        EXPECT_NE(index, 0u);
    for (u32 index : own)
        seen.insert(index);
    for (u32 index : shared)
        seen.insert(index);
    EXPECT_EQ(seen.size(), 3u + std::size(shared));

    // Holder records share one key whatever they hold.
    EXPECT_EQ(Strova::ObjectOf<double>::kObjectType.key.value, 0xA83848E2u);
    EXPECT_EQ(Strova::ObjectOf<Tessaline::Engine::iDrumMap*>::kObjectType.key.value, 0xA83848E2u);
    EXPECT_EQ(Strova::ObjectOf<Strova::Array<u8>>::kObjectType.key.value, 0xA83848E2u);
    EXPECT_STRNE(Strova::ObjectOf<double>::kObjectType.name, Strova::ObjectOf<Strova::Array<u8>>::kObjectType.name);

    // Label sizes follow the channel numbers: "1+2" has 3 characters, "9+10" has 4 and "11+12" has
    // 5.
    const u32 lengths[8] = {3, 3, 3, 3, 4, 5, 5, 5};
    for (u32 bus = 0; bus < 8; ++bus)
    {
        EXPECT_EQ(Sampler::Detail::kOutputLabels[bus].GetSize(), lengths[bus]);
        // Compares addresses, not text: the label must be a view into the constant table and not a
        // copy.
        EXPECT_EQ(Sampler::GetOutputLabel(bus).GetData(), Sampler::Detail::kOutputLabels[bus].GetData());
    }
    EXPECT_EQ(W(Strova::Array<wchar_t>(Sampler::Detail::kOutputLabels[4])), L"9+10");
    // Compared as bits, so that even a difference in the last place of the float fails.
    EXPECT_EQ(std::bit_cast<u32>(Sampler::GroupImpl::kDefaultReleaseTime), 0x3E4985ABu);
    EXPECT_EQ(Sampler::kGroupLabel.value, 0x0D952585u);
}
} // namespace SamplerV2Test
