/*
 * Tests parameter descriptions, the storage that holds their values, the set that saves and loads
 * them, and the transactions that edit them. Most tests build a Rig, which puts a three-parameter
 * storage into a device's set and records the set's notifications; they then act on the storage or
 * the set and read the values back. Saved bodies are put together by hand and framed by
 * DecodeBody, so loading is checked apart from encoding. The null objects are checked too, since
 * null references answer through them. Two tests run threads against one storage or against the
 * shared null storage.
 */
#include "strova/system/base/atomic.h"
#include "module_support.h"
#include "support.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <thread>

using namespace ZoveTest;
using Zove::Param::Properties;
using Zove::Param::WText;
using DSP::Integral32;
using Strova::u32;
using Strova::u8;

namespace
{
WText W(const wchar_t* text) { return WText(Strova::MakeView(text)); }
// Copies by pointer and length, so the text needs no terminating null character.
std::wstring S(const WText& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Builds a real-valued parameter shown as a plain number, with flags 1. The SetFlags test leans on
// that 1: asking for 1 again must keep the object, asking for 0 must replace it.
Strova::Reference<Properties, false> Real(const wchar_t* name, float lo, float hi, float step, float def)
{
    return new (*Strova::Detail::kStandardAllocator) Properties(W(name), lo, hi, step, def, Zove::kAsReal, 1);
}

// Builds an enumeration with flags 0, where def is an index into the labels. The range follows
// from the label count, so three labels give 0..2.
Strova::Reference<Properties, false> Enum(std::initializer_list<const wchar_t*> labels, u32 def = 0)
{
    Strova::Array<WText> list;
    for (const wchar_t* label : labels)
        list.Push(W(label));
    // The list is moved into the constructor, so it must not be read after this.
    return new (*Strova::Detail::kStandardAllocator) Properties(W(L"Mode"), std::move(list), def, 0);
}

// A device whose parameter set holds Cutoff (mask 1), Mode (mask 2) and Gain (mask 4).
struct Rig
{
    Rig()
    {
        // A new set starts on the library's null storage, so the library is acquired before the
        // first Component is made.
        Zove::AquireLibrary(*patch.pool);
        Device& device = patch.AddDevice();
        module = &device;
        // Kept as a plain pointer, unlike the storage below, so the rig itself holds no reference
        // to the set.
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(device.GetOwnAccess(), "ParameterSet");
        // Sized for the three AddParam calls that follow; the count written into a chunk is this
        // 3.
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(3);
        Zove::Core::Access& access = device.GetOwnAccess();
        // The mask is one bit for each parameter, while values are addressed by index. Gain has
        // index 2 and mask 4, so a write to index 2 shows up as 4 in TakeChanged.
        storage->AddParam(access, 1, "Cutoff", Real(L"Cutoff", 0.0f, 1.0f, 0.01f, 0.5f));
        storage->AddParam(access, 2, "Mode", Enum({L"A", L"B", L"C"}, 1));
        storage->AddParam(access, 4, "Gain", Real(L"Gain", -1.0f, 1.0f, 0.0f, 0.0f));
        set->Populate(access, *storage);
        // Connected after Populate, so nothing signalled while the set is being filled can end up
        // in seen.
        listener.Connect(set->signal);
        // The handler captures this, so a Rig has to stay at the address where it was built.
        listener = [this](Zove::Param::Notification kind, unsigned int index) { seen.push_back({u32(kind), index}); };
    }
    Zove::Param::Allocation& Storage() { return *storage; }

    // Declared first and so destroyed last, after the listener and the storage reference have
    // gone.
    Patch patch;
    Device* module = nullptr;
    Zove::Param::Component* set = nullptr;
    Strova::Reference<Zove::Param::Allocation, false> storage;
    Strova::SignalListener<Zove::Param::Notification, unsigned int> listener;
    // Notifications as (kind, index) pairs in order of arrival. One complete edit of parameter 0
    // gives {0, 0}, {1, 0}, {2, 0}.
    std::vector<std::pair<u32, u32>> seen;
};

// Returns the whole chunk with its header: a 4-byte body size, a 2-byte version, then the body.
std::vector<u8> Encode(const Zove::Component& component)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Puts the header Encode writes in front of a body, so a test can hand the component any version
// and any bytes. The size counts the body alone, without the 6 header bytes.
void DecodeBody(Zove::Component& component, Strova::u16 version, const std::vector<u8>& body)
{
    Strova::Array<u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    encoder.Append(static_cast<u32>(body.size()));
    encoder.Append(version);
    encoder.Append(body.data(), static_cast<u32>(body.size()));
    // The decoder reads through a view of chunk, so chunk has to live until Decode returns.
    Strova::Data::Decoder decoder(chunk.GetView());
    component.Decode(decoder, false);
}

// Appends the value's bytes in the host's order. Callers name the type because its width sets the
// layout: Put<u16>(out, 3) adds two bytes, while a bare 3 would be deduced as int and add four.
template <class T> void Put(std::vector<u8>& out, T value)
{
    u8 bytes[sizeof(T)];
    // memcpy reads the bytes without breaking the aliasing rules, whatever T is.
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

u32 Bits(float f) { return Integral32(f).bits; }
} // namespace

// The first table goes from value to text, the second from text to value. Showing a value does not
// clamp it: 2.0 on a 0..1 parameter must still read "2.000".
TEST(ParamProperties, ConvertersReadAndWriteTheirTexts)
{
    auto percent = Strova::Reference<Properties, false>(
        new (*Strova::Detail::kStandardAllocator) Properties(W(L"Mix"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsPercent, 0));
    // The argument types choose the constructor: integers here, a bool for the switch below,
    // floats for the real and percent parameters.
    auto integer = Strova::Reference<Properties, false>(
        new (*Strova::Detail::kStandardAllocator) Properties(W(L"Steps"), -10, 10, 0, 0));
    auto boolean = Strova::Reference<Properties, false>(new (*Strova::Detail::kStandardAllocator) Properties(W(L"On"), true, 0));
    auto real = Real(L"X", 0, 1, 0, 0);
    auto mode = Enum({L"A", L"B", L"C"});
    // The odd rows lie outside the normal values. 0x100 is not zero, yet it must show as Off; its
    // low byte is zero. With three labels, 4 must show as B and -1 as A, which agrees with an
    // unsigned remainder: 4 % 3 = 1 and 4294967295 % 3 = 0.
    struct Shown
    {
        const Properties* p;
        Integral32 value;
        const wchar_t* text;
    } shown[] = {
        {real.Get(), 0.5f, L"0.500"},       {real.Get(), -12.25f, L"-12.250"},   {real.Get(), 2.0f, L"2.000"},
        {percent.Get(), 0.125f, L"12.5%"},  {percent.Get(), 1.0f, L"100.0%"},    {percent.Get(), 0.25f, L"25.0%"},
        {integer.Get(), Strova::s32(-7), L"-7"}, {boolean.Get(), Strova::s32(1), L"On"}, {boolean.Get(), Strova::s32(0), L"Off"},
        {boolean.Get(), u32(0x100), L"Off"}, {mode.Get(), u32(4), L"B"},          {mode.Get(), Strova::s32(-1), L"A"},
    };
    for (const Shown& c : shown)
        EXPECT_EQ(S(c.p->GetValueLabel(c.value)), c.text) << c.text;

    // Typed halves go to the even neighbour: "2.5" gives 2 and "3.5" gives 4. A percent text is
    // scaled, so "50" gives 0.5. For the switch only the word "on", in any case and without extra
    // spaces, gives 1; "1" and "true" give 0.
    struct Parsed
    {
        const Properties* p;
        const wchar_t* text;
        Integral32 value;
    } parsed[] = {
        {real.Get(), L"0.25", 0.25f},     {percent.Get(), L"50", 0.5f},       {integer.Get(), L"2.5", Strova::s32(2)},
        {integer.Get(), L"3.5", Strova::s32(4)}, {boolean.Get(), L"on", Strova::s32(1)}, {boolean.Get(), L"ON", Strova::s32(1)},
        // Past 32 bits a typed number holds at the nearer end, so that clamping keeps its side.
        {integer.Get(), L"99999999999", Strova::s32(2147483647)}, {integer.Get(), L"-99999999999", Strova::s32(-2147483647 - 1)},
        {integer.Get(), L"2147483647.4", Strova::s32(2147483647)},
        {boolean.Get(), L"oN", Strova::s32(1)}, {boolean.Get(), L"1", Strova::s32(0)}, {boolean.Get(), L"true", Strova::s32(0)},
        {boolean.Get(), L"On ", Strova::s32(0)}, {boolean.Get(), L"Off", Strova::s32(0)},
        // A typed label selects that label; digits still give the index.
        {mode.Get(), L"C", Strova::s32(2)}, {mode.Get(), L"B", Strova::s32(1)}, {mode.Get(), L"2", Strova::s32(2)},
    };
    // Comparing bits lets one check serve reals and integers alike, and it asks for the exact
    // float.
    for (const Parsed& c : parsed)
        EXPECT_EQ(c.p->FromValueLabel(W(c.text)).bits, c.value.bits) << c.text;
}

TEST(ParamProperties, RangesStepsAndCopies)
{
    // A step of zero or below is replaced by the smallest step, 1e-5, so quantising never divides
    // by zero. A step of 2e-5 is above that and stays as given.
    EXPECT_EQ(Real(L"a", 0, 1, 0.0f, 0)->step.AsFloat(), 1e-5f);
    EXPECT_EQ(Real(L"a", 0, 1, -1.0f, 0)->step.AsFloat(), 1e-5f);
    EXPECT_EQ(Real(L"a", 0, 1, 2e-5f, 0)->step.AsFloat(), 2e-5f);

    // Without labels the range is empty: max is the count less one, -1, and lies below min. There
    // is no label to pick, so the value 5 shows as its own number.
    Strova::Reference<Properties, false> none(
        new (*Strova::Detail::kStandardAllocator) Properties(W(L"Empty"), Strova::Array<WText>(), 0, 0));
    EXPECT_EQ(none->min.AsInt(), 0);
    EXPECT_EQ(none->max.AsInt(), -1);
    EXPECT_EQ(S(none->GetValueLabel(Strova::s32(5))), L"5");

    auto mode = Enum({L"A", L"B"}, 1);
    // This constructor takes a new name and new flags and carries over type, range and default.
    // The converter is compared by address, because the copy must share it and not make its own.
    Strova::Reference<Properties, false> copy(new (*Strova::Detail::kStandardAllocator) Properties(*mode, W(L"Other"), 9));
    EXPECT_EQ(copy->GetType(), Zove::Param::kEnumeration);
    EXPECT_EQ(copy->GetFlags(), 9);
    EXPECT_EQ(copy->max.AsInt(), 1);
    EXPECT_EQ(copy->def.AsInt(), 1);
    EXPECT_EQ(&copy->GetConverter(), &mode->GetConverter());
}

TEST(ParamLibrary, IsMadeOnceWithItsNullObjects)
{
    // Two patches, each with its pool: the second acquire must return the library made for the
    // first, whose null network stays on the first pool.
    Patch first, second;
    Zove::Library& library = Zove::AquireLibrary(*first.pool);
    EXPECT_EQ(&Zove::AquireLibrary(*second.pool), &library);
    EXPECT_EQ(&library.NullNetwork->GetResourcePool(), first.pool.Get());
    EXPECT_TRUE(library.NullModule->OnGetFileExtension().Empty());
    EXPECT_EQ(library.Allocation->GetCount(), 1u);
    EXPECT_EQ(library.Allocation->keys[0], Strova::Key(5381u));
    // A set not yet populated reads the null storage; populating the null set changes nothing.
    Strova::Reference<Zove::Param::Allocation, false> other(new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(1));
    library.ParameterSet->Populate(library.NullModule->GetOwnAccess(), *other);
    EXPECT_EQ(library.ParameterSet->storage.Get(), library.Allocation.Get());
}

// The null objects answer for missing ones through typed references. The null edit must not
// be an edit left open for the program's life: it holds no network transaction, so the
// creating thread's scopes and every network's undo history go on as without it.
TEST(ParamLibrary, NullObjectsAreRegisteredAndTheNullEditHoldsNoTransactionOpen)
{
    using Strova::Detail::NullInstance;
    using Scope = Strova::Detail::ScopeOf<unsigned int>;
    // Gives the number of the calling thread's innermost open scope, or 0 where the thread has
    // none.
    auto innermost = [] { return Scope::GetCurrent() ? *Scope::GetCurrent() : 0u; };
    Rig rig;
    Zove::Library& library = Zove::AquireLibrary(*rig.patch.pool);
    EXPECT_EQ(NullInstance<Zove::Core::Stream>::instance, library.NullStream.Get());
    EXPECT_EQ(NullInstance<Zove::Network>::instance, library.NullNetwork.Get());
    EXPECT_EQ(NullInstance<Zove::Module>::instance, library.NullModule.Get());
    // One object can answer for several types. The null set stands in for any Component, and the
    // null edit is registered both as a parameter transaction and as a plain Record.
    EXPECT_EQ(NullInstance<Zove::Component>::instance, library.ParameterSet.Get());
    EXPECT_EQ(NullInstance<Zove::Internal::TransactionArchive>::instance, &Zove::Internal::TransactionArchive::Null());
    ASSERT_NE(library.NullEdit.Get(), nullptr);
    EXPECT_EQ(NullInstance<Zove::Param::Component::Transaction>::instance, library.NullEdit.Get());
    EXPECT_EQ(NullInstance<Zove::Component::Record>::instance, library.NullEdit.Get());
    // A null reference can still be used: IsNull is true, yet Get returns the null module and
    // calls through it work. Code that wants to know whether a reference is set has to ask IsNull,
    // not compare Get with nullptr.
    const Strova::Reference<Zove::Module> none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.Get(), library.NullModule.Get());
    EXPECT_TRUE(none->OnGetFileExtension().Empty());

    // The library's set-up is the bottom scope (1) of this thread alone.
    EXPECT_EQ(innermost(), 1u);
    // Starts at a value no check expects, so a thread that wrote nothing could not pass. The join
    // below makes the read after it well ordered.
    unsigned int elsewhere = 99;
    std::thread([&] { elsewhere = innermost(); }).join();
    EXPECT_EQ(elsewhere, 0u);

    // Nothing is open on the null network or module, so edits there open and end their own.
    EXPECT_EQ(library.NullNetwork->openTransaction, nullptr);
    EXPECT_FALSE(library.NullModule->IsDuringTransaction());
    {
        // The braces end the transaction before the checks after them: inside, the network points
        // at it and the scope is 2; once it is destroyed the pointer is null and the scope is 1
        // again.
        Zove::Transaction transaction(*library.NullNetwork);
        EXPECT_EQ(innermost(), 2u);
        EXPECT_EQ(library.NullNetwork->openTransaction, &transaction.Get());
    }
    EXPECT_EQ(library.NullNetwork->openTransaction, nullptr);
    EXPECT_EQ(innermost(), 1u);

    // An edit of a real network is a step of its own history, inside scope 2.
    Zove::Network& network = *rig.patch.network;
    // History is compared with this count, not with zero, so steps from building the rig do not
    // matter.
    const int before = network.GetNumItem();
    {
        // The edit has to be destroyed before the history is counted. The one SetReal then counts
        // as one step, and Undo takes Cutoff from 0.25 back to its default 0.5.
        Zove::Param::Component::Transaction edit(*rig.set, 0, true);
        EXPECT_EQ(innermost(), 2u);
        edit.SetReal(0.25f, true);
    }
    EXPECT_EQ(innermost(), 1u);
    EXPECT_EQ(network.GetNumItem(), before + 1);
    network.Undo();
    EXPECT_EQ(rig.Storage().GetValue(0).AsFloat(), 0.5f);

    // Writing through the null edit touches only the null storage and records nowhere.
    library.NullEdit->SetDiscrete(1);
    EXPECT_EQ(library.NullNetwork->GetNumItem(), 0);
}

TEST(ParamSet, ChunkIsKeysThenValues)
{
    Rig rig;
    // Gain is moved off its default 0, so the expected bytes show that current values are written
    // and not defaults.
    rig.Storage().SetValueMT(2, 0.25f);
    std::vector<u8> expected;
    // The body size: 2 bytes of count, three 4-byte keys and three 4-byte values, 26 in all.
    Put<u32>(expected, 2 + 12 + 12);
    Put<Strova::u16>(expected, 1);
    Put<Strova::u16>(expected, 3);
    for (const char* name : {"Cutoff", "Mode", "Gain"})
        Put<u32>(expected, Strova::Key(name).value);
    Put<u32>(expected, Bits(0.5f));
    // An enumeration is stored as its index; Mode still has its default, 1.
    Put<u32>(expected, 1);
    Put<u32>(expected, Bits(0.25f));
    EXPECT_EQ(Encode(*rig.set), expected);
}

TEST(ParamSet, DecodingMatchesByKey)
{
    Rig rig;
    LogCapture log;
    Zove::Param::Allocation& s = rig.Storage();
    std::vector<u8> same;
    Put<Strova::u16>(same, 3);
    for (const char* name : {"Cutoff", "Mode", "Gain"})
        Put<u32>(same, Strova::Key(name).value);
    for (u32 bits : {Bits(0.75f), 2u, Bits(-0.5f)})
        Put<u32>(same, bits);
    // Clears the marks left by building the rig, so the 7 checked below (1 + 2 + 4) comes from the
    // decoding alone.
    s.TakeChanged();
    DecodeBody(*rig.set, 1, same);
    EXPECT_EQ(s.GetValue(0).AsFloat(), 0.75f);
    EXPECT_EQ(s.GetValue(1).AsInt(), 2);
    EXPECT_EQ(s.GetValue(2).AsFloat(), -0.5f);
    EXPECT_EQ(s.TakeChanged(), 7);
    EXPECT_TRUE(log.lines.empty());

    // Another order, an unknown key, and Mode missing.
    std::vector<u8> moved;
    Put<Strova::u16>(moved, 3);
    for (const char* name : {"Gain", "Nope", "Cutoff"})
        Put<u32>(moved, Strova::Key(name).value);
    for (u32 bits : {Bits(0.125f), 99u, Bits(0.25f)})
        Put<u32>(moved, bits);
    DecodeBody(*rig.set, 1, moved);
    EXPECT_EQ(s.GetValue(0).AsFloat(), 0.25f);
    // Mode held 2 before this load. A parameter the body does not name goes back to its default,
    // 1, and is logged; the unknown key with its value 99 is dropped without a log line.
    EXPECT_EQ(s.GetValue(1).AsInt(), 1);
    EXPECT_EQ(s.GetValue(2).AsFloat(), 0.125f);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, "[missing] Mode");

    // A body shorter than its count changes nothing.
    std::vector<u8> shortBody;
    // A count of 3 calls for 26 bytes, but only 6 are there, so the load has to stop before it
    // writes a value.
    Put<Strova::u16>(shortBody, 3);
    Put<u32>(shortBody, 1);
    DecodeBody(*rig.set, 1, shortBody);
    EXPECT_EQ(s.GetValue(0).AsFloat(), 0.25f);
}

// Loading treats two kinds of bad value differently: NaN and the infinities give the default,
// while finite numbers outside the range go to the nearer end.
TEST(ParamSet, StoredValuesReadIntoTheirRangesAndNoNumberReadsAsTheDefault)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        // The stored bits come first, then what each parameter must read as afterwards.
        u32 cutoff, mode, gain;
        float readCutoff;
        Strova::s32 readMode;
        float readGain;
    };
    // Cutoff 0..1 (default 0.5), Mode 0..2, Gain -1..1 (default 0).
    const Case cases[] = {
        {Bits(std::numeric_limits<float>::quiet_NaN()), 7u, Bits(inf), 0.5f, 2, 0.0f},
        {Bits(-inf), u32(-3), Bits(-40.0f), 0.5f, 0, -1.0f},
        {Bits(3.0f), 2u, Bits(1e30f), 1.0f, 2, 1.0f},
        {Bits(0.25f), 0u, Bits(-0.75f), 0.25f, 0, -0.75f},
    };
    for (const bool same : {true, false})
        for (const Case& c : cases)
        {
            // A new rig for each case, so no value carries over from the one before.
            Rig rig;
            std::vector<u8> body;
            // The keys in the set's order take the copying path, another order the matching one.
            const char* names[] = {"Cutoff", "Mode", "Gain"};
            const u32 values[] = {c.cutoff, c.mode, c.gain};
            // Gives 0, 1, 2 or 2, 1, 0. Keys and values are both written in this order, so the
            // n-th value still belongs to the n-th key.
            const u32 order[3] = {same ? 0u : 2u, 1u, same ? 2u : 0u};
            Put<Strova::u16>(body, 3);
            for (u32 i : order)
                Put<u32>(body, Strova::Key(names[i]).value);
            for (u32 i : order)
                Put<u32>(body, values[i]);
            DecodeBody(*rig.set, 1, body);
            EXPECT_EQ(rig.Storage().GetValue(0).AsFloat(), c.readCutoff) << same;
            EXPECT_EQ(rig.Storage().GetValue(1).AsInt(), c.readMode) << same;
            EXPECT_EQ(rig.Storage().GetValue(2).AsFloat(), c.readGain) << same;
        }
}

namespace
{
// A device whose older files named Gain "Vol".
class Remapping : public Device
{
public:
    using Device::Device;
    // Supplies the table that tells a set which current key an older name stands for. A request
    // that does not match leaves value untouched.
    void OnGetProperty2(Strova::Address address, void* value) override
    {
        using Table = Zove::Param::Component::RemapTable;
        // Both the key and the type must match before the cast, since value is a bare pointer and
        // only the type index says it is a Table. The older name is packed with its first letter
        // in the lowest byte, so "Vol" is 0x6C6F56.
        if (address.GetKey().value == 0xC9972E49u &&
            address.GetTypeIndex() == Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Table>::value))
            static_cast<Table*>(value)->Insert(Strova::u64('V') | Strova::u64('o') << 8 | Strova::u64('l') << 16,
                                               Strova::Key("Gain"));
    }
};
} // namespace

TEST(ParamSet, LegacyChunksMatchPackedNames)
{
    Patch patch;
    Zove::AquireLibrary(*patch.pool);
    // Built by hand, because the remap table comes from this class's override.
    Strova::Reference<Remapping, false> device(new (*Strova::Detail::kStandardAllocator) Remapping(*patch.network));
    Zove::Core::Access& access = device->GetOwnAccess();
    auto* set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "ParameterSet");
    Strova::Reference<Zove::Param::Allocation, false> s(new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(2));
    s->AddParam(access, 1, "Cut", Real(L"Cut", 0, 1, 0, 0));
    s->AddParam(access, 2, "Gain", Real(L"Gain", 0, 1, 0, 0));
    set->Populate(access, *s);
    std::vector<u8> body;
    // In version 0 the body has 8-byte packed names where version 1 has 4-byte keys; the count
    // before them and the 4-byte values after them are the same.
    Put<Strova::u16>(body, 2);
    // "Cut" has no entry in the device's table and must be found by its own letters; "Vol" reaches
    // Gain only through the table.
    Put<Strova::u64>(body, Strova::u64('C') | Strova::u64('u') << 8 | Strova::u64('t') << 16);
    Put<Strova::u64>(body, Strova::u64('V') | Strova::u64('o') << 8 | Strova::u64('l') << 16);
    Put<u32>(body, Bits(0.5f));
    Put<u32>(body, Bits(0.75f));
    DecodeBody(*set, 0, body);
    EXPECT_EQ(s->GetValue(0).AsFloat(), 0.5f);
    EXPECT_EQ(s->GetValue(1).AsFloat(), 0.75f);

    // ExportLegacy64 is given the bare body, without the size and version that DecodeBody adds,
    // and must find both entries.
    Zove::Param::Component::Legacy legacy;
    Strova::Data::Decoder decoder(body.data(), static_cast<u32>(body.size()));
    Zove::Param::Component::ExportLegacy64(decoder, legacy);
    ASSERT_EQ(legacy.GetSize(), 2u);
    // With an empty table, legacy id 0 gives the same key that the null storage's single parameter
    // has.
    EXPECT_EQ(Zove::RemapLegacyID(0, {}), Strova::Key(5381u));
}

TEST(ParamSet, SetValueMTMarksOnlyChangedBits)
{
    Rig rig;
    Zove::Param::Allocation& s = rig.Storage();
    s.TakeChanged();
    const u32 counter = s.GetChangeCounter();
    // Gain already holds 0, so this write returns false and leaves mark and counter alone.
    EXPECT_FALSE(s.SetValueMT(2, 0.0f));
    EXPECT_EQ(s.GetChanged(), 0);
    EXPECT_EQ(s.GetChangeCounter(), counter);
    // -0.0f equals 0.0f as a float but has other bits. It must count as a change, so stored values
    // are compared by bits.
    EXPECT_TRUE(s.SetValueMT(2, -0.0f));
    EXPECT_EQ(s.TakeChanged(), 4);
    EXPECT_EQ(s.GetChangeCounter(), counter + 1);
}

TEST(ParamSet, ConcurrentSetValueMTLosesNoMaskOrCount)
{
    Rig rig;
    Zove::Param::Allocation& s = rig.Storage();
    s.TakeChanged();
    const u32 start = s.GetChangeCounter();
    constexpr u32 kWrites = 20000;
    // A plain variable: only the reader writes it while the threads run, and this thread touches
    // it after the join.
    u8 seen = 0;
    bool done = false;
    // Each write must differ from the last, as an equal one would not count. The first is 0.75,
    // which neither default (0.5 and 0) equals, and then 0.25 and 0.75 take turns. The two writers
    // use different indexes, so neither can turn the other's write into an equal one.
    auto writer = [&s](u32 index)
    {
        for (u32 i = 0; i < kWrites; ++i)
            s.SetValueMT(index, Integral32(static_cast<float>(i & 1 ? 0.25f : 0.75f)));
    };
    std::thread reader(
        [&]
        {
            // Takes marks while the writers set them; a take that was not one atomic step could
            // wipe a mark set in between.
            while (!Strova::System::AtomicLoad(done, Strova::System::kAcquire))
                seen = static_cast<u8>(seen | s.TakeChanged());
        });
    std::thread a(writer, 0), b(writer, 2);
    a.join();
    b.join();
    // Stored only after both writers are joined, so the reader keeps taking marks for as long as
    // they run.
    Strova::System::AtomicStore(done, true, Strova::System::kRelease);
    reader.join();
    // Picks up marks set after the reader's last take.
    seen = static_cast<u8>(seen | s.TakeChanged());
    EXPECT_EQ(seen, 1 | 4);
    // Two writers with 20000 changes each must move the counter by exactly 40000; a lost increment
    // would leave it short.
    EXPECT_EQ(s.GetChangeCounter() - start, 2 * kWrites);
}

// A plug-in's network and a batch import's make parameter sets on two threads at once: every new
// set starts on the shared null storage, which none of them may write.
TEST(ParamSet, ConcurrentSetsMadeOnTwoNetworksLeaveTheNullStorageAlone)
{
    // Both rigs are built on this thread before the other starts, so the threads share only the
    // library and its null objects.
    Rig a, b;
    auto work = [](Rig& rig)
    {
        Zove::Core::Access& access = rig.module->GetOwnAccess();
        std::vector<Strova::Reference<Zove::Param::Component, false>> sets;
        // All 200 sets exist before the first is populated, so both threads have many sets on the
        // null storage at the same time.
        for (int i = 0; i < 200; ++i)
            sets.emplace_back(new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "More"));
        for (auto& set : sets)
            set->Populate(access, rig.Storage());
    };
    std::thread other(work, std::ref(b));
    work(a);
    other.join();
    const auto* null = Strova::Detail::NullInstance<Zove::Param::Allocation>::instance;
    ASSERT_NE(null, nullptr);
    // Populating a set gives its storage an owner, so a stray write to the null storage would show
    // here as an owner other than the null set.
    EXPECT_EQ(null->owner, Strova::Detail::NullInstance<Zove::Param::Component>::instance);
}

TEST(ParamEdit, QuantisesClampsAndNotifies)
{
    Rig rig;
    Zove::Param::Allocation& s = rig.Storage();
    {
        Zove::Param::Component::Transaction edit(*rig.set, 0, true);
        // With false the value goes to the parameter's own step: 0.123456 / 0.01 is about 12.3, so
        // 12 steps. The expected value is written as the same product, because 0.12f might differ
        // in its last bit.
        edit.SetReal(0.123456f, false);
        EXPECT_EQ(s.GetValue(0).AsFloat(), 12.0f * 0.01f);
        // With true the finest step is used: 0.123456 / 1e-5 is about 12345.6, which rounds to
        // 12346 steps.
        edit.SetReal(0.123456f, true);
        EXPECT_EQ(s.GetValue(0).AsFloat(), 12346.0f * 1e-5f);
        edit.SetReal(1.7f, false);
        EXPECT_EQ(s.GetValue(0).AsFloat(), 1.0f);
    }
    // One bracket for the whole edit: kind 0 when it starts, kind 1 for each of the three sets,
    // kind 2 when it is destroyed.
    EXPECT_EQ(rig.seen, (std::vector<std::pair<u32, u32>>{{0, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(S(Zove::Param::Component::Transaction::GetParamLabel(*rig.set, 0)), L"Set Cutoff");

    rig.seen.clear();
    {
        // The false switches off notifications only; the value is still written and clamped from 7
        // to 2.
        Zove::Param::Component::Transaction quiet(*rig.set, 1, false);
        quiet.SetDiscrete(7);
    }
    EXPECT_EQ(s.GetValue(1).AsInt(), 2);
    EXPECT_TRUE(rig.seen.empty());
    EXPECT_EQ(S(Zove::GetEnumValue(*rig.set, 1)), L"C");

    // Unchanged values still send the whole bracket.
    Zove::SetBool(*rig.set, 1, true);
    Zove::SetBool(*rig.set, 1, true);
    EXPECT_EQ(rig.seen, (std::vector<std::pair<u32, u32>>{{0, 1}, {1, 1}, {2, 1}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(s.GetValue(1).AsInt(), 1);

    Zove::SetReal(*rig.set, 2, -3.0f);
    EXPECT_EQ(Zove::GetReal(*rig.set, 2), -1.0f);
}

TEST(ParamEdit, UndoRestoresValuesSilently)
{
    Rig rig;
    Zove::Network& network = *rig.patch.network;
    const int before = network.GetNumItem();
    Zove::SetReal(*rig.set, 0, 0.25f);
    ASSERT_EQ(network.GetNumItem(), before + 1);
    // Clears the edit's own bracket, so anything in seen afterwards would come from Undo or Redo.
    rig.seen.clear();
    network.Undo();
    EXPECT_EQ(rig.Storage().GetValue(0).AsFloat(), 0.5f);
    network.Redo();
    EXPECT_EQ(rig.Storage().GetValue(0).AsFloat(), 0.25f);
    EXPECT_TRUE(rig.seen.empty());
    // The same value leaves no step.
    Zove::SetReal(*rig.set, 0, 0.25f);
    EXPECT_EQ(network.GetNumItem(), before + 1);
}

TEST(ParamEdit, SetFlagsReplacesPropertiesOnlyWhenTheyDiffer)
{
    Rig rig;
    // Kept for its address alone: after a replacement the old object may be gone, so it is
    // compared and not read.
    const Properties* old = &rig.Storage().GetProperties(0);
    Zove::SetFlags(rig.module->GetOwnAccess(), *rig.set, 0, 1);
    EXPECT_EQ(&rig.Storage().GetProperties(0), old);
    Zove::SetFlags(rig.module->GetOwnAccess(), *rig.set, 0, 0);
    EXPECT_NE(&rig.Storage().GetProperties(0), old);
    EXPECT_EQ(rig.Storage().GetProperties(0).GetFlags(), 0);
    EXPECT_EQ(S(rig.Storage().GetProperties(0).GetName()), L"Cutoff");
}

TEST(ParamSet, DynamicSetAppliesAnEarlyChunkWhenPopulated)
{
    Rig rig;
    Device& other = rig.patch.AddDevice();
    Zove::Core::Access& access = other.GetOwnAccess();
    Zove::Param::Component* dynamic = Zove::Param::Component::CreateDynamic(access, "ParameterSet");
    // Gives the first set a Cutoff unlike the 0.875 in the chunk, so the view's last check would
    // show a value that reached the wrong set.
    rig.Storage().SetValueMT(0, 0.0f);
    Zove::Param::Component::View view(*rig.set);
    // Values of the first set, written before the second set has parameters.
    std::vector<u8> saved;
    Put<Strova::u16>(saved, 1);
    Put<u32>(saved, Strova::Key("Cutoff").value);
    Put<u32>(saved, Bits(0.875f));
    // The set has no parameters yet, so the body cannot be matched and has to wait for Populate.
    DecodeBody(*dynamic, 1, saved);
    Strova::Reference<Zove::Param::Allocation, false> s(new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(2));
    s->AddParam(access, 1, "Cutoff", Real(L"Cutoff", 0, 1, 0, 0));
    s->AddParam(access, 2, "Q", Real(L"Q", 0, 1, 0, 0.5f));
    // Applies the waiting body: Cutoff becomes 0.875, while Q, which it does not name, keeps its
    // default 0.5.
    dynamic->Populate(access, *s);
    EXPECT_EQ(s->GetValue(0).AsFloat(), 0.875f);
    EXPECT_EQ(s->GetValue(1).AsFloat(), 0.5f);
    // Starts null and must stay null: once the chunk is applied, the device may no longer hold a
    // byte array under the key derived from the set's name.
    Strova::Object* left = nullptr;
    other.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(),
                                        Strova::Key(Strova::Key("ParameterSet").value - 843228481u)),
                        left);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(view.Get(0).AsFloat(), 0.0f);
    EXPECT_EQ(view.GetCount(), 3u);
}
