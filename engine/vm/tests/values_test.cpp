/*
 * Checks the value objects that scripts work with: a module's parameters, breakpoint tables with
 * their readers, and LFO curves with their lookups. The parameter tests go through a small rig
 * whose storage holds the values, so a write made through one handle is visible through the next.
 * The table and LFO tests build objects directly, edit them through the script functions, then
 * read them back through readers or compare their encoded bytes. Some expected bytes and numbers
 * come from short Python programs, which keeps the expectation independent of the C++ under test.
 * Readers and lookups remember their last result, so the order of reads within a test matters.
 */
#include "engine/tests/support.h"
#include "engine/vm/lfo.h"
#include "engine/vm/parameters.h"
#include "engine/vm/tables.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "testing/allocation_guard.h"
#include "testing/lock_counter.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

using Strova::s32;
using Strova::u32;
using Strova::u8;
using namespace ZoveVM;

namespace
{
// The hooks here read nothing of their type record.
const Strova::VM::Detail::Type& NoType()
{
    // Built on the first call and kept for the rest of the run, so the hooks are handed the same
    // record each time.
    static const Strova::Reference<Strova::VM::Detail::Type> type(new (*Strova::Detail::kStandardAllocator) Strova::VM::Detail::Type());
    return *type;
}

// Wraps a raw pointer, whether it comes straight from new or from one of the Create functions, so
// the tests need no clean-up code of their own.
template <class T> Strova::Reference<T, false> Hold(T* made) { return Strova::Reference<T, false>(made); }

// Callers write *Text(L"...") inside a call. The returned reference is a temporary that lives to
// the end of that full expression, which covers the call but nothing after it.
Strova::Reference<Strova::VM::String, false> Text(const wchar_t* text)
{
    return Hold(new (EngineTest::Heap()) Strova::VM::String(Strova::Array<wchar_t>(text).GetView()));
}

// A module with a real parameter -12..12, an integer 0..10, a switch and an enumeration.
struct Rig
{
    Rig() : probe(patch.Add())
    {
        set = new (EngineTest::Heap()) Zove::Param::Component(probe.GetOwnAccess(), "Set");
        auto* storage = new (EngineTest::Heap()) Zove::Param::Allocation(4);
        // The order of the add calls below fixes the indexes the tests use: 0 is Real, 1 is Int, 2
        // is On and 3 is Mode.
        auto add = [&](const char* key, Zove::Param::Properties* p) { storage->AddParam(probe.GetOwnAccess(), 1, Strova::Key(std::string_view(key)), p); };
        add("Real", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Real"), -12.0f, 12.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
        add("Int", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Int"), s32(0), s32(10), s32(0), 3));
        add("On", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"On"), false, 3));
        add("Mode", new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Mode"), s32(0), s32(3), s32(0), 3));
        set->Populate(probe.GetOwnAccess(), *storage);
    }
    // Makes a new Parameter on every call. Two calls with one index share no handle, so what the
    // second one sees must have gone through the set's storage. Indexes outside the set are
    // accepted too and give a null parameter.
    Strova::Reference<Parameter, false> At(s32 i) { return Hold(Parameters::CreateParameter(*set, i)); }
    // Tests take this before and after a write; the difference tells a real change from a write of
    // the value already stored.
    u32 Counter() const { return set->GetStorage().GetChangeCounter(); }

    // Must stay declared ahead of probe: members are built in declaration order, and probe's
    // initialiser calls patch.Add().
    EngineTest::Patch patch;
    EngineTest::Probe& probe;
    Zove::Param::Component* set;
};
} // namespace

// Input is clamped to 0..1 and then mapped to the range, so 0.25 on -12..12 gives -12 + 0.25 * 24
// = -6. NaN ends at the maximum. Integers round halves to even: 2.5 becomes 2, while 0.35f * 10 is
// exactly 3.5 in float and becomes 4.
TEST(ScriptParameters, SetNormalisedStoresThroughTheNormaliser)
{
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // (index, normalised, stored as real or as integer)
    const struct
    {
        s32 index;
        float n;
        float real;
        s32 integer;
    } cases[] = {{0, 1.5f, 12.0f, 0}, {0, -0.5f, -12.0f, 0}, {0, nan, 12.0f, 0}, {0, 0.25f, -6.0f, 0},
                 {1, 0.26f, 0.0f, 3}, {1, 0.25f, 0.0f, 2}, {1, 0.35f, 0.0f, 4}};
    for (const auto& c : cases)
    {
        Parameters::SetNormalised(*rig.At(c.index), c.n);
        // The stored value carries no type of its own here, so the index decides whether it is
        // read as a float or as an integer.
        const DSP::Integral32 v = rig.set->GetStorage().GetValue(u32(c.index));
        if (c.index == 0)
            EXPECT_EQ(v.AsFloat(), c.real) << c.n;
        else
            EXPECT_EQ(v.AsInt(), c.integer) << c.n;
    }
    // The round trip is not exact for integers: 0.26 is stored as 3, which reads back as 3 / 10 =
    // 0.3.
    Parameters::SetNormalised(*rig.At(1), 0.26f);
    EXPECT_FLOAT_EQ(Parameters::GetNormalised(*rig.At(1)), 0.3f);
    // The same value again is no change.
    const u32 before = rig.Counter();
    // Change is judged on the stored value, after rounding: 0.26 gives 3 again and the counter
    // stays put. The 0.9 that follows stores 9 and moves it by one.
    Parameters::SetNormalised(*rig.At(1), 0.26f);
    EXPECT_EQ(rig.Counter(), before);
    Parameters::SetNormalised(*rig.At(1), 0.9f);
    EXPECT_EQ(rig.Counter(), before + 1);
    EXPECT_NE(rig.set->GetStorage().GetChanged(), 0);
}

// A lookup that misses still returns something usable: the shared null properties or a reference
// to the shared null storage. The tests compare addresses to prove it is the shared object and not
// an equal copy.
TEST(ScriptParameters, IndexesOutsideTheSetGiveTheNullAnswers)
{
    Rig rig;
    EXPECT_EQ(Parameters::GetSize(*rig.set), 4);
    EXPECT_EQ(Parameters::GetID(*rig.set, 1).value, Strova::Key("Int").value);
    Zove::Param::Properties& null = *Strova::Detail::NullInstance<Zove::Param::Properties>::instance;
    // 4 is the first index past the end of the four parameters, and -1 covers the signed side.
    for (s32 i : {4, -1})
    {
        EXPECT_EQ(Parameters::GetID(*rig.set, i).value, 5381u) << i;
        EXPECT_EQ(Parameters::GetProperties(*rig.set, i), &null) << i;
        EXPECT_EQ(&rig.At(i)->reference.GetStorage(), Strova::Detail::NullInstance<Zove::Param::Allocation>::instance);
        // The null reference writes nothing: not the set, and not the null storage every
        // failed lookup shares, so another missing parameter still reads 0.
        Parameters::SetNormalised(*rig.At(i), 1.0f);
        EXPECT_EQ(Tessaline::Engine::ParamRef().GetValue().bits, 0u) << i;
        Parameter missing;
        EXPECT_EQ(Parameters::GetNormalised(missing), 0.0f) << i;
    }
    // Had a write above landed on Real, this would read 12, because normalised 1 is the top of its
    // range.
    EXPECT_EQ(rig.set->GetStorage().GetValue(0).AsFloat(), 0.0f);
    // The member "properties" is the parameter's own description.
    EXPECT_EQ(rig.At(2)->properties.Get(), &rig.set->GetStorage().GetProperties(2));
    EXPECT_EQ(rig.At(-1)->properties.Get(), &null);
}

TEST(ScriptParameters, MadePropertiesFollowTheirForm)
{
    auto real = Hold(Parameters::CreateReal(*Text(L"Cut"), -1.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(real->type, Zove::Param::kReal);
    // The step is a fixed 0.00001 for a real made this way; the 0.5 passed last does not end up in
    // it.
    EXPECT_EQ(real->step.AsFloat(), 0.00001f);
    EXPECT_EQ(real->GetFlags(), 3);
    EXPECT_EQ(&real->GetConverter(), &Zove::kAsReal);

    auto items = Hold(new (EngineTest::Heap()) Zove::Param::Properties());
    auto integer = Hold(Parameters::CreateInteger(*Text(L"Steps"), 1, 8, 4));
    EXPECT_EQ(integer->type, Zove::Param::kInteger);
    EXPECT_EQ(integer->max.AsInt(), 8);
    EXPECT_EQ(integer->step.AsInt(), 1);

    // The default 7 is reduced to 1, which keeps it within the switch's maximum of 1.
    auto on = Hold(Parameters::CreateSwitch(*Text(L"On"), 7));
    EXPECT_EQ(on->type, Zove::Param::kBoolean);
    EXPECT_EQ(on->def.AsInt(), 1);
    EXPECT_EQ(on->max.AsInt(), 1);

    auto label = Hold(Parameters::GetLabel(*integer));
    EXPECT_EQ(std::wstring(label->GetText().GetData(), label->GetText().GetSize()), L"Steps");
    // The value text of a normalised position goes through the type's normaliser (0..maximum).
    auto text = Hold(Parameters::NormalisedToString(*integer, 0.5f));
    // 0.5 * 8 = 4. A mapping over the declared range 1..8 would give 4.5 before rounding, so this
    // pins down that the minimum is left out.
    EXPECT_EQ(std::wstring(text->GetText().GetData(), text->GetText().GetSize()), L"4");
}

// 2147483647 has no exact float; the nearest is 2147483648, one more than an s32 can hold. A plain
// float product cast back to integer would overflow at normalised 1, so both the text and the
// stored value are checked there.
TEST(ScriptParameters, IntegerRangeEndingAtTheLimitShowsAndStoresItsMaximum)
{
    auto integer = Hold(Parameters::CreateInteger(*Text(L"Big"), 0, 2147483647, 0));
    auto text = Hold(Parameters::NormalisedToString(*integer, 1.0f));
    EXPECT_EQ(std::wstring(text->GetText().GetData(), text->GetText().GetSize()), L"2147483647");

    Rig rig;
    // GetProperties returns a const reference, but the object was created non-const in Rig, so
    // writing through the cast is defined. It widens Int to the limit in place, and the
    // SetNormalised below works with the new maximum.
    Zove::Param::Properties& at = const_cast<Zove::Param::Properties&>(rig.set->GetStorage().GetProperties(1));
    at.max = DSP::Integral32(s32(2147483647));
    Parameters::SetNormalised(*rig.At(1), 1.0f);
    EXPECT_EQ(rig.set->GetStorage().GetValue(1).AsInt(), 2147483647);
}

// Poll answers whether anything changed since the previous Poll, and answering clears it. The
// first call reports 1 with no write at all, so a script picks up the initial values.
TEST(ScriptParameters, MonitorReportsOnceForAnyNumberOfChanges)
{
    Rig rig;
    auto monitor = Hold(Parameters::CreateMonitor(*rig.set));
    EXPECT_EQ(Parameters::Poll(*monitor), 1);
    EXPECT_EQ(Parameters::Poll(*monitor), 0);
    // Both writes alter their stored values, Real from 0 to about -9.6 and Int from 0 to 9, yet
    // the next Poll reports them together as one change.
    Parameters::SetNormalised(*rig.At(0), 0.1f);
    Parameters::SetNormalised(*rig.At(1), 0.9f);
    EXPECT_EQ(Parameters::Poll(*monitor), 1);
    EXPECT_EQ(Parameters::Poll(*monitor), 0);
    // An equal value is no change.
    Parameters::SetNormalised(*rig.At(1), 0.9f);
    EXPECT_EQ(Parameters::Poll(*monitor), 0);
}

namespace
{
// Encodes through the script hook, so the bytes include the size and tag ahead of the table's own
// body. Comparing two such results is how the tests decide that tables are equal or unchanged.
Strova::Array<u8> Stored(const DSP::Table& table)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    Tables::Encode(NoType(), table, encoder);
    return bytes;
}
// Two lowercase digits per byte, the form Python's hex() prints. The int cast is needed because a
// stream would write a u8 as a character.
std::string Hex(Strova::ArrayViewOfType<const u8> bytes)
{
    std::ostringstream out;
    for (u8 b : bytes)
        out << std::hex << (b < 16 ? "0" : "") << int(b);
    return out.str();
}
// Reads the positions in the order given on one reader, which also moves on that reader's memory
// of its last level.
std::vector<float> Levels(TableReader& reader, std::initializer_list<s32> positions)
{
    std::vector<float> out;
    for (s32 p : positions)
    {
        // -2 is outside the levels used here, so a read that leaves its output untouched shows up
        // in the result.
        float level = -2.0f;
        reader.Read(p, level);
        out.push_back(level);
    }
    return out;
}
} // namespace

TEST(ScriptTables, StoredBlockIsSizeTagAndBody)
{
    if (!Testing::ExpectTool("python3", "python3")) return;
    auto table = Hold(new (EngineTest::Heap()) DSP::Table());
    Tables::SetValue(*table, 5, 0.5f);
    const Strova::Array<u8> block = Stored(*table);
    Strova::Array<u8> body;
    Strova::Data::Encoder bodyEncoder(body);
    table->Encode(bodyEncoder);
    // The size field counts the body alone, hence the block length minus the 8 header bytes. Both
    // fields are little-endian.
    const std::string header = Testing::PythonOutput(
        "import struct,sys\nn=int(sys.argv[1]) if len(sys.argv)>1 else 0\n"
        "print(struct.pack('<II', " + std::to_string(block.GetSize()) + " - 8, 0x740F63C5).hex())");
    // 16 hex digits are the 8 header bytes; cutting there also drops the newline that print adds.
    EXPECT_EQ(Hex(block.GetView()), header.substr(0, 16) + Hex(body.GetView()));
    EXPECT_EQ(Hex(Strova::ArrayViewOfType<const u8>(block.GetData() + 4, 4)), "c5630f74");

    // Decoding into another table gives an equal one.
    auto other = Hold(new (EngineTest::Heap()) DSP::Table());
    Strova::Data::Decoder decoder(block.GetView());
    EXPECT_EQ(Tables::Decode(nullptr, NoType(), *other, decoder), other.Get());
    EXPECT_EQ(Hex(Stored(*other).GetView()), Hex(block.GetView()));
    EXPECT_TRUE(decoder.IsAtEnd());
}

TEST(ScriptTables, DecodeSkipsOtherBlocksAndRefusesSizesPastTheBytes)
{
    if (!Testing::ExpectTool("python3", "python3")) return;
    auto source = Hold(new (EngineTest::Heap()) DSP::Table());
    Tables::SetValue(*source, 3, 1.0f);
    const Strova::Array<u8> block = Stored(*source);
    const Strova::VM::Detail::Type& none = NoType();
    // A block of another tag, 5 bytes of body, then a u32 that must read as 77.
    const std::string other = Testing::PythonOutput("import struct\nprint((struct.pack('<II', 5, 0x12345678) + b'abcde' + struct.pack('<I', 77)).hex())");
    Strova::Array<u8> bytes;
    // Turns two digits at a time into a byte and stops at the newline.
    for (size_t i = 0; i + 1 < other.size() && other[i] != '\n'; i += 2)
        bytes.Push(static_cast<u8>(std::stoi(other.substr(i, 2), nullptr, 16)));
    // Given a breakpoint first, so that a reset to an empty table would be noticed as well as a
    // wrongly decoded one.
    auto target = Hold(new (EngineTest::Heap()) DSP::Table());
    Tables::SetValue(*target, 7, 0.25f);
    const std::string before = Hex(Stored(*target).GetView());
    Strova::Data::Decoder decoder(bytes.GetView());
    Tables::Decode(nullptr, none, *target, decoder);
    // The input is 8 header bytes, 5 of body and 4 for the number. Decode has to step over exactly
    // 13 so that whatever follows an unknown block stays readable.
    EXPECT_EQ(decoder.GetRemaining(), 4u);
    EXPECT_EQ(decoder.Read<u32>(), 77u);
    EXPECT_EQ(Hex(Stored(*target).GetView()), before);

    // A size past the bytes: nothing decoded, the read ends.
    Strova::Array<u8> cut(block);
    // The true body is 8 bytes shorter than the block, so storing the whole length as the size
    // claims 8 bytes more than there are.
    const u32 huge = block.GetSize();
    std::memcpy(cut.GetData(), &huge, 4);
    Strova::Data::Decoder past(cut.GetView());
    Tables::Decode(nullptr, none, *target, past);
    EXPECT_EQ(Hex(Stored(*target).GetView()), before);
    EXPECT_TRUE(past.IsAtEnd());

    // Decoding into a null object writes a new table, never the shared object.
    Strova::Data::Decoder again(block.GetView());
    auto made = Hold(Tables::Decode(nullptr, none, Strova::Detail::gNullObject, again));
    // An assertion and not an expectation, since the static_cast below is valid only when the
    // result really is a Table.
    ASSERT_TRUE(made->IsKindOf(DSP::Table::kObjectType));
    EXPECT_EQ(Hex(Stored(static_cast<DSP::Table&>(*made)).GetView()), Hex(block.GetView()));
}

TEST(ScriptTables, EditsAndReaders)
{
    auto table = Hold(new (EngineTest::Heap()) DSP::Table());
    // Positions held to 0..length: 20 moves the end point, -3 the first.
    Tables::SetValue(*table, 20, 0.75f);
    Tables::SetValue(*table, -3, 0.5f);
    // Levels are held to at most 1, so 2 is stored as 1. The table now has breakpoints at 0, 8 and
    // 16, 16 being the length a new table starts with.
    Tables::SetValue(*table, 8, 2.0f);
    ASSERT_EQ(table->GetBreakpoints().GetSize(), 3u);
    EXPECT_EQ(table->GetBreakpoints().GetKey(2), 16);
    EXPECT_EQ(table->GetBreakpoints().GetValue(2).level, 0.75f);
    EXPECT_EQ(table->GetBreakpoints().GetValue(0).level, 0.5f);
    EXPECT_EQ(table->GetBreakpoints().GetValue(1).level, 1.0f);

    auto wrapping = Hold(Tables::MakeReader(*table, 1));
    auto plain = Hold(Tables::MakeReader(*table, 0));
    // Positions are taken modulo the length 16: 17 becomes 1, 16 becomes 0 and 56 becomes 8. The
    // end point's own level 0.75 is therefore not returned.
    EXPECT_EQ(Levels(*wrapping, {17, 16, 9, 7, 8 + 16 * 3}), (std::vector<float>{0.5f, 0.5f, 1.0f, 0.5f, 1.0f}));
    // Beyond the last breakpoint the last segment (at 8) holds; before 0 the first level.
    EXPECT_EQ(Levels(*plain, {16, 40, -5}), (std::vector<float>{1.0f, 1.0f, 0.5f}));
    auto defaults = Hold(static_cast<TableReader*>(Tables::CreateReader(nullptr, NoType())));
    EXPECT_EQ(defaults->period, 2147483647);

    // The reader is a snapshot; change detection compares with the last read.
    Tables::SetValue(*table, 9, 0.0f);
    float level = 0;
    auto reader = Hold(Tables::MakeReader(*table, 0));
    // Reports 1 although level already holds 0: the comparison is with the reader's own memory,
    // not with the caller's variable. Position 10 lies in the same held segment and reports 0.
    EXPECT_EQ(Tables::Read(*reader, 9, level), 1);
    EXPECT_EQ(Tables::Read(*reader, 10, level), 0);
    EXPECT_EQ(Tables::Read(*reader, 8, level), 1);
    // This reader was made before the edit at 9 and still gives the old level.
    EXPECT_EQ(Levels(*plain, {9}), (std::vector<float>{1.0f}));

    // Clearing everything keeps the end points' levels.
    Tables::ClearRange(*table, 0, 17);
    ASSERT_EQ(table->GetBreakpoints().GetSize(), 2u);
    EXPECT_EQ(table->GetBreakpoints().GetValue(0).level, 0.5f);
    EXPECT_EQ(table->GetBreakpoints().GetValue(1).level, 0.75f);
    Tables::SetLength(*table, -4);
    // The length has a floor of 1, so -4 does not produce an empty or negative table.
    EXPECT_EQ(Tables::GetLength(*table), 1);
    auto copy = Hold(Tables::Copy(*table));
    Tables::SetLength(*copy, 32);
    EXPECT_EQ(Tables::GetLength(*table), 1);
}

namespace
{
// Starts from 99, far outside the curve's range, so a lookup that writes nothing fails the
// comparison.
float ReadAt(LFO::Lookup& lookup, float x)
{
    float v = 99.0f;
    lookup.Read(x, v);
    return v;
}
} // namespace

TEST(ScriptLFOs, ShapesReadAsTheirCurves)
{
    auto lfo = Hold(new (EngineTest::Heap()) LFO());
    // The lookup follows the LFO it was created from: the shape and phase set later in this test
    // take effect without making a new one.
    auto lookup = Hold(LFO::Lookup::Create(*lfo));
    // Scale 0 until SetRange.
    EXPECT_EQ(ReadAt(*lookup, 0.25f), 0.0f);
    lookup->SetRange(0.0f, 1.0f);
    // As made: the triangle, whatever the stored shape says.
    EXPECT_NEAR(ReadAt(*lookup, 0.125f), 0.5f, 1e-6f);
    lfo->SetShape(0.0f);
    // The curve repeats with period 1 in both directions, so 1.25 reads like 0.25 and -0.25 like
    // 0.75.
    const float triangle[][2] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f}, {1.25f, 1.0f}, {-0.25f, -1.0f}};
    for (const auto& c : triangle)
        EXPECT_NEAR(ReadAt(*lookup, c[0]), c[1], 1e-6f) << c[0];
    // A new LFO already stores shape 0.5, but its curve is worked out when a setter runs. That is
    // why 0.125 gave 0.5 earlier and gives 0.75 from here on.
    lfo->SetShape(0.5f);
    EXPECT_NEAR(ReadAt(*lookup, 0.125f), 0.75f, 1e-6f);
    // The phase shifts the cycle.
    lfo->SetPhase(0.25f);
    // The phase is added to the position, so reading at 0 lands on the peak at 0.25.
    EXPECT_NEAR(ReadAt(*lookup, 0.0f), 1.0f, 1e-6f);
    // A lookup made without arguments maps the null LFO's triangle into 0..1.
    auto fallback = Hold(static_cast<LFO::Lookup*>(LFO::Lookup::CreateDefault(nullptr, NoType())));
    EXPECT_EQ(fallback->lfo.Get(), &NullLFO());
    // The curve's -1..1 becomes 0.5 + 0.5 * curve: the peak at 0.25 gives 1 and the trough at 0.75
    // gives 0.
    EXPECT_NEAR(ReadAt(*fallback, 0.25f), 1.0f, 1e-6f);
    EXPECT_NEAR(ReadAt(*fallback, 0.75f), 0.0f, 1e-6f);
}

TEST(ScriptLFOs, SteepestShapeMatchesTheTabledExponential)
{
    if (!Testing::ExpectTool("python3", "python3")) return;
    auto lfo = Hold(new (EngineTest::Heap()) LFO());
    lfo->SetShape(1.0f);
    // The model: the table's entries 2^((i - 510.5) / 1021) to six significant digits, read as
    // float32, interpolated as the curve's set-up does, all in float32.
    const std::vector<double> c = Testing::PythonNumbers(
        "import struct\n"
        "f=lambda x: struct.unpack('<f', struct.pack('<f', x))[0]\n"
        "T=[f(float('%.6g' % 2**((i-510.5)/1021))) for i in range(1022)]\n"
        "y=f(struct.unpack('<f', bytes.fromhex('1e9bd440'))[0])\n"
        "n=round(y); g=f(f(y-n)*1021); e=510+round(g); w=f(f(510.5-e)+g); i=e&1023\n"
        "v=f(T[i]+f(f(T[i+1]-T[i])*w))\n"
        "c=f(f(v*2**n)+1)\n"
        "print(repr(c))\n");
    ASSERT_EQ(c.size(), 1u);
    // r holds the reciprocal of the curve value. Inverting twice on the expected side repeats the
    // same float roundings, which is what makes an exact comparison possible.
    EXPECT_EQ(1.0f / lfo->r, 1.0f / (1.0f / static_cast<float>(c[0])));
    EXPECT_FLOAT_EQ(lfo->curve, static_cast<float>(c[0]));
    EXPECT_EQ(lfo->triangle, 0.0f);
    // Saturated a little past 0.
    auto lookup = Hold(LFO::Lookup::Create(*lfo));
    lookup->SetRange(0.0f, 1.0f);
    // The plain triangle would be at 4 * 0.01 = 0.04 here.
    EXPECT_GT(ReadAt(*lookup, 0.01f), 0.99f);
}

// Shape is held to 0..1 and phase to -1..1. NaN goes to the lower bound in both, unlike a
// normalised parameter, where it goes to the maximum.
TEST(ScriptLFOs, ClampingChangeReportsAndStoredForm)
{
    auto lfo = Hold(new (EngineTest::Heap()) LFO());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // (shape in, stored) and (phase in, stored)
    const float shapes[][2] = {{-1.0f, 0.0f}, {2.0f, 1.0f}, {nan, 0.0f}, {0.3f, 0.3f}};
    for (const auto& s : shapes)
    {
        lfo->SetShape(s[0]);
        EXPECT_EQ(lfo->GetShape(), s[1]);
    }
    const float phases[][2] = {{5.0f, 1.0f}, {-5.0f, -1.0f}, {nan, -1.0f}, {0.5f, 0.5f}};
    for (const auto& p : phases)
    {
        lfo->SetPhase(p[0]);
        EXPECT_EQ(lfo->GetPhase(), p[1]);
    }
    // Counts setter calls and not differing values: the NaN phase leaves -1 as it was and still
    // adds one, giving 4 + 4.
    EXPECT_EQ(lfo->changes, 8u);

    auto lookup = Hold(LFO::Lookup::Create(*lfo));
    lookup->SetRange(0.5f, 0.5f);
    float v = 0;
    EXPECT_EQ(lookup->Read(0.1f, v), 1);
    EXPECT_EQ(lookup->Read(0.1f, v), 0);

    lfo->SetShape(0.25f);
    lfo->SetPhase(-0.5f);
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    LFO::Encode(NoType(), *lfo, encoder);
    // Shape comes first and phase second, as little-endian floats, with a third float after them:
    // 12 bytes with no size or tag in front.
    EXPECT_EQ(Hex(bytes.GetView()), "0000803e000000bf0000003f");

    // Decoding sets the three stored values; fewer than 12 bytes change nothing.
    auto other = Hold(new (EngineTest::Heap()) LFO());
    // One byte short. The length has to be checked before the first value is taken, or the shape
    // would already have become 0.25 and the decoder would have moved.
    Strova::Data::Decoder shortInput(bytes.GetData(), 11);
    LFO::Decode(nullptr, NoType(), *other, shortInput);
    EXPECT_EQ(other->GetShape(), 0.5f);
    EXPECT_EQ(shortInput.GetRemaining(), 11u);
    Strova::Data::Decoder whole(bytes.GetView());
    LFO::Decode(nullptr, NoType(), *other, whole);
    EXPECT_EQ(other->GetShape(), 0.25f);
    EXPECT_EQ(other->GetPhase(), -0.5f);
    EXPECT_TRUE(whole.IsAtEnd());
}

TEST(ScriptReaders, TableAndLFOReadsAllocateNothingAndTakeNoLock)
{
    auto table = Hold(new (EngineTest::Heap()) DSP::Table());
    // The length must be raised before the breakpoints go in. Positions are held to the current
    // length, so at the initial 16 the later ones would all pile up on the end point.
    Tables::SetLength(*table, 256);
    for (s32 i = 1; i < 64; ++i)
        Tables::SetValue(*table, i * 4, static_cast<float>(i) / 64.0f);
    auto reader = Hold(Tables::MakeReader(*table, 1));
    auto lfo = Hold(new (EngineTest::Heap()) LFO());
    lfo->SetShape(0.7f);
    auto lookup = Hold(LFO::Lookup::Create(*lfo));
    lookup->SetRange(0.0f, 1.0f);
    float sum = 0.0f;
    // Started after the readers and the lookup exist, because making them allocates. From here to
    // the end of the loop just the reads are measured.
    Testing::AllocationGuard allocations;
    Testing::LockCounter locks;
    // Covers negative positions and positions past the length of 256, so the wrapping paths are
    // measured too.
    for (s32 i = -300; i < 300; ++i)
    {
        float level = 0.0f, value = 0.0f;
        Tables::Read(*reader, i, level);
        lookup->Read(static_cast<float>(i) / 97.0f, value);
        sum += level + value;
    }
    EXPECT_EQ(allocations.GetCount(), 0u);
    EXPECT_EQ(locks.GetCount(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(ScriptTables, ReadersFollowSlopesAsThePlaybackFormDoes)
{
    // Slopes reach scripts only in tables made elsewhere.
    auto table = Hold(new (EngineTest::Heap()) DSP::Table());
    Tables::SetLength(*table, 32);
    // Uses the table's own SetValue, which takes the whole Value. A first field of 1 makes the
    // level run in a line to the next breakpoint.
    table->SetValue(0, DSP::Table::Value{1, 0.0f});
    table->SetValue(8, DSP::Table::Value{0, 1.0f});
    table->SetValue(12, DSP::Table::Value{1, 0.25f});
    table->SetValue(20, DSP::Table::Value{1, 0.75f});
    table->SetValue(20, DSP::Table::Value{1, 0.75f});
    const DSP::Table::Processor model(*table);
    auto reader = Hold(Tables::MakeReader(*table, 0));
    // Runs past the length of 32 so that the reader and the model must also agree beyond the end.
    for (s32 r = 0; r < 40; ++r)
    {
        float level = -2.0f;
        reader->Read(r, level);
        EXPECT_FLOAT_EQ(level, model.GetLevel(r)) << r;
    }
    // A fixed number besides the model, so that both being wrong in the same way would still fail:
    // halfway from level 0 at 0 to level 1 at 8 is 0.5.
    float level = -2.0f;
    reader->Read(4, level);
    EXPECT_FLOAT_EQ(level, 0.5f);
}
