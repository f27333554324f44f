/*
 * Checks a chain of effect slots: the parameter page it adds to a set, its chunk bytes, what
 * happens to values when a slot changes type, and the processors built from it. FxRig registers
 * three types and places a page of eight parameters after one parameter of the group's own. The
 * types all run Shaper, which counts its calls in globals, so the processor test can tell how many
 * states were built, run and destroyed.
 */
#include "module_support.h"
#include "zove/voice_fx.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZoveTest;
using Strova::u32;
using Strova::u8;
namespace FX = Zove::VoiceFX;

namespace
{
// Shared by all Shaper objects, so a test that reads the counts sets them to zero first.
int g_constructs = 0, g_destructs = 0, g_monos = 0;
u32 g_properties = 0;

struct Shaper
{
    Shaper(float, u32 properties)
    {
        ++g_constructs;
        g_properties = properties;
    }
    ~Shaper() { ++g_destructs; }
    void ProcessMono(FX::V4*, u32) { ++g_monos; }
    // Eight floats at 16-byte alignment make sizeof(Shaper) 32, a multiple of 16, so an entry
    // placed after it keeps the alignment.
    alignas(16) float state[8] = {};
};

Strova::Reference<Zove::Param::Properties, false> Percent(const wchar_t* name, float def)
{
    return new (*Strova::Detail::kStandardAllocator)
        Zove::Param::Properties(Zove::Param::WText(Strova::MakeView(name)), 0.0f, 1.0f, 0.0f, def, Zove::kAsPercent, 0);
}

FX::Type MakeType(const char* id, const wchar_t* name, const wchar_t* a, const wchar_t* b, u8 stereo)
{
    FX::Type type;
    type.id = Strova::Key(id);
    type.name = Strova::MakeView(name);
    type.shortCode = Strova::MakeView(name);
    // The defaults 0.25 and 0.75 differ from the page's initial 0.5, so a test can see when a
    // type's default was applied.
    type.parameters.Push(Percent(a, 0.25f));
    type.parameters.Push(Percent(b, 0.75f));
    type.stateSize = sizeof(Shaper);
    type.construct = &FX::Map::Construct<Shaper>;
    type.destruct = &FX::Map::Destruct<Shaper>;
    type.stereo = stereo;
    return type;
}

// A group's parameter set with a chain page after one parameter of its own.
struct FxRig
{
    // Two parameters per slot and four slots, which gives the page of eight.
    FxRig() : map(2, 4)
    {
        map.Register(MakeType("LP24", L"LP24", L"Cutoff", L"Q", 0));
        map.Register(MakeType("BP", L"BP", L"Cutoff", L"Q", 0));
        map.Register(MakeType("Chorus", L"Chorus", L"Rate", L"Depth", 1));
        Zove::AquireLibrary(*patch.pool);
        Device& device = patch.AddDevice();
        Zove::Core::Access& access = device.GetOwnAccess();
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "ParameterSet");
        // One parameter of the group's own plus the eight of the page.
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(9);
        storage->AddParam(access, 1, "Gain", Percent(L"Gain", 1.0f));
        fx = new (*Strova::Detail::kStandardAllocator) FX::Component(access, map, *set, "VoiceFX");
        EXPECT_EQ(fx->CreatePage(*storage, 2), 8u);
        // The page is made once; a second call adds nothing and returns 0.
        EXPECT_EQ(fx->CreatePage(*storage, 2), 0u);
        set->Populate(access, *storage);
    }
    // Index 0 is Gain and the page starts at 1, two parameters per slot: Param(3, 1) is 1 + 6 + 1
    // = 8, the last one.
    const Zove::Param::Properties& Param(u32 slot, u32 j) const { return storage->GetProperties(1 + slot * 2 + j); }

    // Declared before patch, so it is destroyed after the patch; the FX component was built with
    // this map.
    FX::Map map;
    Patch patch;
    Zove::Param::Component* set = nullptr;
    Strova::Reference<Zove::Param::Allocation, false> storage;
    FX::Component* fx = nullptr;
};

std::wstring Name(const Zove::Param::Properties& p) { return std::wstring(p.GetName().GetData(), p.GetName().GetSize()); }
} // namespace

TEST(VoiceFX, PageAndChunk)
{
    FxRig rig;
    EXPECT_EQ(rig.fx->GetPageBase(), 1u);
    // Keys count slots from 1 and letter the parameters: index 8 is the fourth slot's second
    // parameter, FX4B.
    EXPECT_EQ(rig.storage->keys[1], Strova::Key("FX1A"));
    EXPECT_EQ(rig.storage->keys[8], Strova::Key("FX4B"));
    EXPECT_EQ(rig.storage->masks[8], 2);
    // A slot without a type shows placeholder names.
    EXPECT_EQ(Name(rig.Param(0, 0)), L"X");
    EXPECT_EQ(Name(rig.Param(0, 1)), L"Y");
    EXPECT_EQ(rig.fx->GetPage().GetSize(), 8u);
    EXPECT_EQ(rig.fx->GetPage().GetData()[0].AsFloat(), 0.5f);

    EXPECT_EQ(Body(*rig.fx), (std::vector<u8>{0, 0, 0, 1}));
    rig.fx->SetNumSlot(3);
    FX::Slot slot{Strova::Key("Chorus"), 0, 0x0102};
    rig.fx->SetSlot(1, slot);
    std::vector<u8> body = Body(*rig.fx);
    ASSERT_EQ(body.size(), 25u);
    const u32 chorus = Strova::Key("Chorus").value;
    // Four header bytes, the third being the slot count, then seven per slot: key, enabled and
    // properties, low byte first. That is 4 + 3 * 7 = 25. The bytes 05 15 00 00 are 5381, the key
    // that a slot past the end also reports in the next test.
    std::vector<u8> expected = {0, 0, 3, 1, 0x05, 0x15, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x05, 0x15, 0, 0, 1, 0, 0};
    // Fills in the second slot's key, left as zeros above, at offset 11.
    std::memcpy(&expected[4 + 7], &chorus, 4);
    EXPECT_EQ(body, expected);

    // Emptied first, so the checks below show what Decode restored, parameter names included.
    rig.fx->Clear();
    Decode(*rig.fx, body);
    ASSERT_EQ(rig.fx->GetNumSlot(), 3u);
    EXPECT_EQ(rig.fx->GetSlot(1).type, Strova::Key("Chorus"));
    EXPECT_EQ(rig.fx->GetSlot(1).properties, 0x0102);
    EXPECT_EQ(Name(rig.Param(1, 0)), L"Rate");
}

TEST(VoiceFX, ChunksAndSlotsStayInsideThePage)
{
    FxRig rig;
    std::vector<u8> body = {0, 0, 6, 1};
    for (u32 i = 0; i < 6; ++i)
    {
        const u32 key = Strova::Key("LP24").value;
        body.insert(body.end(), {u8(key), u8(key >> 8), u8(key >> 16), u8(key >> 24), 1, 0, 0});
    }
    // Slots past the fourth have no parameters of their own.
    Decode(*rig.fx, body);
    EXPECT_EQ(rig.fx->GetNumSlot(), 4u);
    EXPECT_EQ(Name(rig.Param(3, 1)), L"Q");

    rig.fx->SetNumSlot(6);
    EXPECT_EQ(rig.fx->GetNumSlot(), 4u);
    // Slot 5 lies beyond the page, so the write is ignored.
    FX::SetSlot(*rig.fx, 5, FX::Slot{Strova::Key("Chorus"), 1, 0});
    EXPECT_EQ(rig.fx->GetNumSlot(), 4u);

    rig.fx->SetNumSlot(1);
    // Reading past the slots in use gives a switched-off slot with a default key.
    const FX::Slot past = FX::GetSlot(*rig.fx, 1);
    EXPECT_EQ(past.type, Strova::Key(5381u));
    EXPECT_EQ(past.enabled, 0);
    // Writing just past the last slot in use, within the page, grows the chain from 1 to 2.
    FX::SetSlot(*rig.fx, 1, FX::Slot{Strova::Key("BP"), 1, 0});
    EXPECT_EQ(rig.fx->GetNumSlot(), 2u);
    // Written with enabled 1, yet the free GetSlot reports it as off.
    rig.fx->SetSlot(0, FX::Slot{Strova::Key(0u), 1, 0});
    EXPECT_EQ(FX::GetSlot(*rig.fx, 0).enabled, 0);
}

TEST(VoiceFX, SwitchingTypesKeepsValuesOfSameNamedParameters)
{
    FxRig rig;
    Zove::Network& network = *rig.patch.network;
    rig.fx->SetNumSlot(1);
    rig.fx->SetSlot(0, FX::Slot{Strova::Key("LP24"), 1, 0});
    // New names take the type's defaults.
    EXPECT_EQ(rig.storage->GetValue(1).AsFloat(), 0.25f);
    EXPECT_EQ(rig.storage->GetValue(2).AsFloat(), 0.75f);
    // Moves Cutoff off its default of 0.25. BP also has a Cutoff and keeps 0.5, while Chorus has
    // Rate in that place and starts at its default.
    Zove::SetReal(*rig.set, 1, 0.5f);
    rig.fx->SetSlot(0, FX::Slot{Strova::Key("BP"), 1, 0});
    EXPECT_EQ(rig.storage->GetValue(1).AsFloat(), 0.5f);
    {
        Zove::Transaction edit(network, Strova::MakeView(L"Chorus"));
        rig.fx->SetSlot(0, FX::Slot{Strova::Key("Chorus"), 1, 0});
    }
    EXPECT_EQ(rig.storage->GetValue(1).AsFloat(), 0.25f);
    EXPECT_EQ(Name(rig.Param(0, 0)), L"Rate");
    network.Undo();
    // One undo brings back the value, the type and the parameter names together.
    EXPECT_EQ(rig.storage->GetValue(1).AsFloat(), 0.5f);
    EXPECT_EQ(rig.fx->GetSlot(0).type, Strova::Key("BP"));
    EXPECT_EQ(Name(rig.Param(0, 0)), L"Cutoff");
}

TEST(VoiceFX, ProcessorsPackOneChainPerBlock)
{
    FxRig rig;
    {
        FX::Processor empty(rig.fx->GetModule().GetOwnAccess(), *rig.fx, 4, 44100.0f);
        EXPECT_FALSE(empty.active);
        EXPECT_EQ(empty.chainSize, 0u);
    }
    rig.fx->SetNumSlot(4);
    // Of the four slots two make entries: slot 1 with LP24 and slot 3 as the null entry. Slot 0
    // has key 0 and slot 2 is switched off, so neither is in the chain.
    rig.fx->SetSlot(0, FX::Slot{Strova::Key(0u), 1, 0});
    rig.fx->SetSlot(1, FX::Slot{Strova::Key("LP24"), 1, 7});
    rig.fx->SetSlot(2, FX::Slot{Strova::Key("Chorus"), 0, 0});
    g_constructs = g_destructs = g_monos = 0;
    {
        // Slot 3 keeps the null type, switched on: an entry that does nothing.
        FX::Processor processor(rig.fx->GetModule().GetOwnAccess(), *rig.fx, 3, 44100.0f);
        EXPECT_TRUE(processor.active);
        // Chorus is the one stereo type here and it is off.
        EXPECT_FALSE(processor.stereo);
        EXPECT_EQ(processor.activeEntryCount, 2u);
        // Each entry takes 80 bytes plus its state: 80 + 32 + 80 = 192.
        EXPECT_EQ(processor.chainSize, 80u + sizeof(Shaper) + 80u);
        // One Shaper in each of the three chains; the null entry constructs none.
        EXPECT_EQ(g_constructs, 3);
        EXPECT_EQ(g_properties, 7u);
        FX::Processor::Entry* entry = processor.GetChain(1);
        EXPECT_EQ(reinterpret_cast<Strova::u8*>(entry) - reinterpret_cast<Strova::u8*>(processor.GetChain(0)),
                  std::ptrdiff_t(processor.chainSize));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry->GetState()) % 16, 0u);
        // Counted from the start of the page as slot * 2, so slot 1 gives 2 and slot 3 gives 6
        // although slot 2 has no entry.
        EXPECT_EQ(entry->paramIndex, 2);
        entry->callbacks.ProcessMono(entry->GetState(), nullptr, 0);
        EXPECT_EQ(g_monos, 1);
        FX::Processor::Entry* null = entry->GetNext();
        EXPECT_EQ(null->size, 80);
        EXPECT_EQ(null->paramIndex, 6);
        EXPECT_EQ(null->callbacks.ProcessMono, &FX::Processor::VoiceBlock::ProcessMono);
    }
    EXPECT_EQ(g_destructs, 3);
    rig.fx->SetSlot(2, FX::Slot{Strova::Key("Chorus"), 1, 0});
    EXPECT_TRUE(FX::Processor(rig.fx->GetModule().GetOwnAccess(), *rig.fx, 1, 44100.0f).stereo);
    // Switches off the chain as a whole, even with slots still enabled.
    rig.fx->Enable(false);
    EXPECT_FALSE(FX::Processor(rig.fx->GetModule().GetOwnAccess(), *rig.fx, 1, 44100.0f).active);
}
