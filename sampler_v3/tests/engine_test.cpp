/*
 * Builds a sampler engine on a Rig and checks what it holds at rest: its default group and voice
 * pool, the global record shared by engines of one class, and the answers to property and object
 * queries. No test here plays a note. Queries go through OnGetProperty2 or OnQueryObject with a
 * typed address, and several expected keys are hashed in Python so that the engine's own hash is
 * not its own witness. The engine's polyphony, label prefix and page counts come from
 * FakeSamplerEngine::Configure.
 */
#include "engine/interfaces.h"
#include "quib/interface_slot.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/registrations.h"
#include "sampler_v3/tests/support.h"
#include "strova/data/arguments.h"
#include "strova/vm/string.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Tessaline::Engine
{
// The page-name test only names this type and passes a reference to it, so no member of it is used
// here.
class iDrumMap;
}

namespace SamplerTest
{
namespace
{
using SamplerV3::Engine;
using PageNames = Strova::Sequence<Strova::Key, SamplerV3::WView>;
using LegacyKeys = Strova::Sequence<u64, Strova::Key>;

// Starts at 5381 and takes h * 33 + c modulo 2^32, with bytes from 128 up counted as negative,
// like a signed char. For "X" that is 5381 * 33 + 88 = 177661, or 0x2B5FD, which the page-name
// test also pins as a literal.
u32 Djb2(const std::string& text)
{
    const std::string out = Testing::PythonOutput(
        "import sys\nh=5381\nfor c in sys.stdin.buffer.read(): h=(h*33+(c if c<128 else c-256))&0xFFFFFFFF\nprint(h)",
        text);
    return static_cast<u32>(std::stoul(out));
}

// Writes the label the way stored settings carry it, as a packed wide-character array inside a
// byte-array object, so that GetLabel and the label table must unpack it again.
void SetLabel(SamplerV3::Group& group, const wchar_t* text)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue() = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(Strova::MakeView(text)));
    group.settings->GetSet().OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), SamplerV3::kGroupLabel),
                                           std::move(hold));
}
} // namespace

TEST(SamplerEngine, ANewEngineHasGroupZeroEightOutputsAndItsVoicePool)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    ASSERT_EQ(c.groups.GetCount(), 1u);
    EXPECT_EQ(c.groups.GetFirst()->id, 0u);
    EXPECT_EQ(c.currentGroup, c.groups.GetFirst());
    EXPECT_EQ(c.nextGroupId, 1u);
    EXPECT_EQ(c.numOutputs, 8u);
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 8u);
    EXPECT_EQ(rig.engine->GetInputs().GetCount(), 1u);
    // 32 is the defaultPolyphony of the test class, not its maximum of 128.
    EXPECT_EQ(c.GetPolyphony(), 32u);
    EXPECT_EQ(c.voiceManager.blockCount, 32u);
    EXPECT_EQ(c.voiceManager.ring.GetSize(), 128u);
    // Before a first note the whole ring points at one voice, the first of block 0.
    for (auto* entry : c.voiceManager.ring)
        EXPECT_EQ(entry, &c.voiceManager.storage[0].voices[0]);
    for (u32 i = 0; i < c.voiceManager.blockCount; ++i)
    {
        const SamplerV3::VoiceBlockImpl& block = c.voiceManager.storage[i];
        EXPECT_EQ(block.blockIndex, i);
        // Voice block i and block i of the standard engine belong together. EngineRig in the
        // support header relies on this when it pairs Block(i) with Element(i).
        EXPECT_EQ(block.engineBlock, &c.standardEngine->GetBlock(i));
    }
    // Asking for the standard key must find the engine the component already has, not make a
    // second one.
    EXPECT_EQ(SamplerV3::EngineX::Aquire(c, SamplerV3::EngineX::kStandardKey), c.standardEngine);
    // The rates before the network's variables arrive.
    EXPECT_EQ(c.sampleRate, 4.0f);
    EXPECT_FLOAT_EQ(c.smoothers[0].glideCoef[0], 0.99f);
    EXPECT_FLOAT_EQ(c.smoothers[1].settleThreshold[0], 0.0072f);
    EXPECT_FLOAT_EQ(c.smoothers[1].settleThreshold[1], 0.0001f);
}

TEST(SamplerEngine, EnginesOfAClassShareOneGlobalUntilTheLastGoes)
{
    // The class record is a function-local static and outlives the rigs, so its global pointer can
    // be watched before, during and after them. The null check holds only if no other engine of
    // this class is alive at this point.
    const SamplerV3::Class& record = Testing::FakeSamplerEngine::GetTestClass();
    EXPECT_EQ(record.global, nullptr);
    {
        Rig rig;
        SamplerV3::Global* shared = record.global;
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(rig.Component().global.Get(), shared);
        {
            Strova::Reference<Testing::FakeSamplerEngine, false> second(new (Heap()) Testing::FakeSamplerEngine(*rig.network));
            EXPECT_EQ(second->GetComponent().global.Get(), shared);
            // Two components, two standard engines.
            EXPECT_NE(second->GetComponent().standardEngine, rig.Component().standardEngine);
        }
        EXPECT_EQ(record.global, shared);
        // The second engine is gone, so the one reference left is that of the rig's component.
        EXPECT_EQ(shared->GetRetainCount(), 1u);
    }
    EXPECT_EQ(record.global, nullptr);
    // A global that has been released must be made afresh for the next engine.
    Rig again;
    EXPECT_NE(record.global, nullptr);
}

TEST(SamplerEngine, PageNamesFollowThePagesAndTheModuleTypeFollowsTheDrumMap)
{
    Rig rig;
    PageNames names;
    rig.engine->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<PageNames>::value, Strova::Key()), &names);
    // Eleven matches the five single pages named below plus the three mod envelopes and three LFOs
    // that the test class configures.
    ASSERT_EQ(names.GetSize(), 11u);
    const std::pair<u32, const wchar_t*> expected[] = {{Djb2("Pitch"), L"Main"},       {0x7CA1DD1Du, L"Sample"},
                                                       {Djb2("FX1A"), L"FX"},          {Djb2("X"), L"XY Pad"},
                                                       {Djb2("MEnv1Atk"), L"Mod Env 1"}, {Djb2("Lfo1Shp"), L"LFO 1"},
                                                       {Djb2("AEnvAtk"), L"Amp Envelope"}};
    for (const auto& [key, name] : expected)
    {
        const SamplerV3::WView* found = names.SearchValue(Strova::Key(key));
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(W(*found), name);
    }
    // The lookups above depend on the Djb2 helper, so these literals pin the helper itself to
    // known values.
    EXPECT_EQ(Djb2("Pitch"), 0x0DE236DDu);
    EXPECT_EQ(Djb2("FX1A"), 0x7C84EEF5u);
    EXPECT_EQ(Djb2("X"), 0x0002B5FDu);

    // Queries again at each call, so the same lambda shows the answer before and after the drum
    // map is declared.
    auto type = [&]
    {
        Strova::ArrayViewOfType<const char> text;
        rig.engine->OnGetProperty2(
            Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value, Strova::Key("ModuleType")), &text);
        return std::string(text.GetData(), text.GetSize());
    };
    EXPECT_EQ(type(), "Instrument");
    // The null drum map is enough to turn the type into "Kit": what counts is that the interface
    // is declared, not what the map contains.
    Quib::DeclareInterface<Tessaline::Engine::iDrumMap>(*rig.engine, &Tessaline::Engine::GetNullDrumMap());
    EXPECT_EQ(type(), "Kit");
}

TEST(SamplerEngine, TheLabelTableIsRebuiltAtEachQuery)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // Ids count from zero and labels from one, so ids 9 and 99 should read 10 and 100.
    // Constructing a group with the component is all it takes for the table to list it.
    auto* ninth = new (Heap()) SamplerV3::GroupImpl(c, 9);
    auto* hundredth = new (Heap()) SamplerV3::GroupImpl(c, 99);
    const Strova::Address at(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Engine::kGroupLabels);
    auto text = [&](const Strova::Data::Dynamic& table, u32 id)
    {
        Strova::Object* entry = nullptr;
        // Entries are keyed by the group id in the upper 16 bits and 1 in the lower, so id 9 is
        // looked up as 0x00090001. A missing entry leaves the pointer null and shows up as
        // "(none)".
        table.OnQueryObject(Strova::Address(Strova::RunTimeTypeIndex<Strova::VM::String>::value, Strova::Key((id << 16) | 1)), entry);
        if (!entry) return std::wstring(L"(none)");
        auto& s = static_cast<Strova::VM::String&>(*entry);
        if (id == 0) { EXPECT_EQ(s.GetKey(), Strova::Key("Group 1")); }
        return W(s.GetText());
    };
    Strova::Object* first = nullptr;
    rig.engine->OnQueryObject(at, first);
    ASSERT_NE(first, nullptr);
    auto& table = static_cast<Strova::Data::Dynamic&>(*first);
    EXPECT_EQ(text(table, 0), L"Group 1");
    EXPECT_EQ(text(table, 9), L"Group 10");
    EXPECT_EQ(text(table, 99), L"Group 100");

    SetLabel(*ninth, L"Drums");
    Strova::Object* second = nullptr;
    rig.engine->OnQueryObject(at, second);
    // The rebuild happens inside the same object, which is why the table reference taken from the
    // first query can be read again below and shows the new label.
    EXPECT_EQ(second, first);
    EXPECT_EQ(text(table, 9), L"Drums");
    EXPECT_EQ(W(SamplerV3::GetLabel(*ninth)), L"Drums");

    // The group's own label pads the number to two digits; the table does not.
    EXPECT_EQ(W(SamplerV3::GetLabel(*c.groups.GetFirst())), L"Group 01");
    EXPECT_EQ(W(SamplerV3::GetLabel(*hundredth)), L"Group 100");
    SetLabel(*ninth, L"");
    EXPECT_EQ(W(SamplerV3::GetLabel(*ninth)), L"Group 10");
}

TEST(SamplerEngine, LegacyKeyMapsAreAnsweredAsCopies)
{
    Rig rig;
    // Both maps are filled into sequences owned by the test, one from old table keys and one from
    // old parameter names.
    LegacyKeys tables, params;
    rig.engine->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<LegacyKeys>::value, Engine::kLegacyTables), &tables);
    rig.engine->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<LegacyKeys>::value, Strova::Key("Params")), &params);
    EXPECT_EQ(tables.GetSize(), 256u);
    EXPECT_EQ(params.GetSize(), 7u);
    // The table number sits in the upper 32 bits of the old key. In the new key it moves to the
    // upper 16 bits above a 1, so table 5 gives (5 << 16) | 1 = 0x00050001.
    const Strova::Key* table5 = tables.SearchValue((u64(5) << 32) | 0xEF9708AFu);
    ASSERT_NE(table5, nullptr);
    EXPECT_EQ(table5->value, 0x00050001u);
    // Eight letters fill the 64 bits with the first in the lowest byte: 'M' is 0x4D at the bottom
    // and 'd' is 0x64 at the top.
    EXPECT_EQ(SamplerV3::PackLetters("MEnvHold"), 0x646C6F48766E454Dull);
    const Strova::Key* hold = params.SearchValue(0x646C6F48766E454Dull);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->value, 0x53FD9184u);
    EXPECT_EQ(hold->value, Djb2("MEnv1Hld"));
}
} // namespace SamplerTest
