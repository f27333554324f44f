/*
 * Exercises groups through edits, property calls and stored chunks, and checks the resulting pins,
 * children, history labels and bytes. Each test works on a GroupPatch of its own. The chunk tests
 * encode a body or write one by hand, change bytes at known offsets and decode it into a new
 * group; the undo tests step through the network's history and compare encodings. The offsets come
 * from the version 1 body: two packed pin counts, the UID counter at 8, a u16 child count at 12,
 * child records from 14, then the connection entries.
 */
#include "group_support.h"

#include "engine/groups/module_type.h"
#include "engine/utilities.h"
#include "nimbrel/metadata.h"
#include "quib/interface_slot.h"
#include "strova/vm/bindings.h"
#include "strova/vm/environment.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/string.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace GroupTest;
using namespace Tessaline::Engine;
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
std::wstring Text(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Pins form a linked list, so i must be below the pin count: the walk dereferences whatever it
// reaches. A group keeps event pins in front, so with one event and one audio input, index 1 is
// the audio pin.
Zove::Core::Pin& In(Zove::Core::Module& m, u32 i = 0)
{
    Zove::Core::Pin* p = m.GetInputs().GetFirst();
    while (i--)
        p = p->GetNext();
    return *p;
}
Zove::Core::Pin& Out(Zove::Core::Module& m, u32 i = 0)
{
    Zove::Core::Pin* p = m.GetOutputs().GetFirst();
    while (i--)
        p = p->GetNext();
    return *p;
}

// Gives the direct children only, in list order, which is also the order their records have in an
// encoded body.
std::vector<Module*> Children(Group& group)
{
    std::vector<Module*> list;
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
        list.push_back(static_cast<Module*>(c));
    return list;
}

// The label is read from the item before the newest one, so the history must hold at least two
// items when this is called.
std::wstring LastLabel(Zove::Network& network)
{
    return Text(network.GetHistoryDescription(*network.GetNewest()->GetPrev()));
}

// A group with one audio input and output and two effects chained between them.
struct Chain
{
    // The children take UIDs 1 and 2. With three links of one destination each, an encoded body
    // ends in three connection entries of 2 + 8 bytes, and the chunk tests count back from that
    // end.
    explicit Chain(GroupPatch& p) : group(p.NewGroup(0, 0, 1, 1))
    {
        a = &static_cast<Fx&>(group.AddModule(p.NewFx()));
        b = &static_cast<Fx&>(group.AddModule(p.NewFx()));
        group.AddDestination(In(group), a->input);
        group.AddDestination(a->output, b->input);
        group.AddDestination(b->output, Out(group));
    }
    Group& group;
    Fx* a;
    Fx* b;
};

// An engine module whose type record derives from a record of the given name.
struct Typed : EngineTest::Probe
{
    // Only the address of the record is kept, so the record must outlive the module; the two below
    // have static storage. Swapping it changes the type that a walk over the modules sees, while
    // the behaviour stays that of a plain probe.
    Typed(Zove::Core::Network& network, const Strova::ObjectClass& type) : Probe(network) { m_class = &type; }
};
const Strova::ObjectClass kKeySplitType(&Module::kObjectType, &Strova::RunTimeTypeIndex<Typed>::value, "KeySplit",
                                        Strova::Key("KeySplit"));
const Strova::ObjectClass kPlayerType(&Module::kObjectType, &Strova::RunTimeTypeIndex<EngineTest::Runner>::value,
                                      "EventPlayer", Strova::Key("EventPlayer"));
} // namespace

// The audio input is wired straight to the output only when a group is made with one of each; with
// two audio inputs and one output nothing is connected.
TEST(Group, AResetGroupHasItsDefaultPinsAndPassesOneAudioChannelThrough)
{
    GroupPatch p;
    Group& one = p.NewGroup(1, 0, 1, 1);
    // The packed counts hold event inputs in the lowest byte, then event outputs, audio inputs and
    // audio outputs. So (1, 0, 1, 1) reads 0x01010001.
    EXPECT_EQ(PackPinCounts(GetIO(one)), 0x01010001u);
    ASSERT_EQ(In(one, 1).GetDestinations().GetSize(), 1u);
    EXPECT_EQ(In(one, 1).GetDestinations()[0], &Out(one));
    Group& two = p.NewGroup(0, 0, 2, 1);
    EXPECT_TRUE(In(two).GetDestinations().Empty());
    EXPECT_EQ(Text(one.OnGetFileExtension()), L"tsgrp");
    WText label;
    one.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<WText>::value, Tessaline::kDefaultLabel), &label);
    EXPECT_EQ(Text(label), L"New Group");
}

// Covers both ways the array can come into being: its generic class, or the typed view that native
// code constructs. Both must report the same class record, or the group would not recognise one of
// them as the stored resources.
TEST(Group, TheStoredScriptTextsAreCollectedAsUntypedResources)
{
    using Texts = Strova::VM::DynamicArray<Strova::VM::String>;
    Strova::Reference<Strova::VM::TBindings> environment(Strova::VM::TBindings::Create());
    environment->RegisterTemplateType(Strova::VM::kGlobal, "Allocation", 1,
                                      &Strova::VM::Detail::BindAllocation::Instantiate::Call);
    environment->RegisterTemplateType(Strova::VM::kGlobal, "Array", 1,
                                      &Strova::VM::Detail::BindDynamicArray::InstantiateArrayGeneric::Call);
    Strova::VM::Detail::Type* const element[1] = {static_cast<Strova::VM::Detail::Bindings&>(*environment).stringType};
    // The templates have to be registered before this lookup by name; the result is the script
    // type for an array of strings, which both arrays below are created with.
    Strova::VM::Detail::Type* arrayType = environment->InstantiateTemplateType(
        Strova::VM::MakeKey(Strova::VM::kGlobal, Strova::MakeView("Array")),
        Strova::ArrayViewOfType<Strova::VM::Detail::Type* const>(element, 1));
    ASSERT_NE(arrayType, nullptr);

    // A script makes its array of the generic class; native code makes the view itself.
    Texts::Generic* const made[] = {Texts::Generic::Create(nullptr, *arrayType),
                                    new (*Strova::Detail::kStandardAllocator) Texts(nullptr, *arrayType)};
    for (Texts::Generic* array : made)
    {
        Strova::Reference<Texts::Generic> texts(array);
        ASSERT_EQ(&texts->GetClass(), &Texts::kObjectType);
        const wchar_t* const paths[] = {L"/kits/kick.wav", L"/kits/snare.wav"};
        // Slots must exist before they are written, so the array is grown to 2 first and each
        // string is then stored through its slot.
        texts->Expand(nullptr, 2);
        for (u32 i = 0; i < 2; ++i)
        {
            Strova::Reference<Strova::VM::String> text(new (*Strova::Detail::kStandardAllocator)
                                                           Strova::VM::String(Strova::MakeView(paths[i])));
            Texts::Generic::StoreSlot(texts->At(i), &*text);
        }

        GroupPatch p;
        Group& group = p.NewGroup(0, 0, 1, 1);
        group.OnStoreObject(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Texts>::value),
                                            Strova::Key("resources")),
                            Strova::Reference<Strova::Object>(&*texts));
        Zove::Module::Resources resources;
        // One path is already listed with type 7. Collecting must keep that value and add just the
        // other path with type 0, leaving two entries rather than three.
        resources.Insert(WText(L"/kits/snare.wav"), 7);
        group.CollectResources(resources);
        ASSERT_EQ(resources.GetSize(), 2u);
        ASSERT_NE(resources.SearchValue(WText(L"/kits/kick.wav")), nullptr);
        EXPECT_EQ(*resources.SearchValue(WText(L"/kits/kick.wav")), 0u);
        EXPECT_EQ(*resources.SearchValue(WText(L"/kits/snare.wav")), 7u);
    }
}

// A UID is never handed out twice within the group: the counter goes on rising after a removal, so
// a stored connection or history record that names a UID cannot come to mean another module.
TEST(Group, ChildrenTakeFreshUIDsFromTheCounter)
{
    GroupPatch p;
    Group& group = p.NewGroup(0, 0, 1, 1);
    Fx& a = p.NewFx();
    Fx& b = p.NewFx();
    Fx& c = p.NewFx();
    group.AddModule(a);
    group.AddModule(b);
    group.AddModule(c);
    EXPECT_EQ(a.GetUID(), 1u);
    EXPECT_EQ(b.GetUID(), 2u);
    EXPECT_EQ(c.GetUID(), 3u);
    // Adding a module that is already a child changes neither its UID nor its place in the list.
    group.AddModule(a);
    EXPECT_EQ(a.GetUID(), 1u);
    // This frees UID 2, yet the next module gets 4, because the counter stands at 3 and is not
    // turned back.
    group.RemoveModule(b);
    Fx& d = p.NewFx();
    group.AddModule(d);
    EXPECT_EQ(d.GetUID(), 4u);
    EXPECT_EQ(Children(group), (std::vector<Module*>{&a, &c, &d}));
    EXPECT_EQ(GetChildByID(group, 3), &c);
    // A child of another group stays there.
    Group& other = p.NewGroup(0, 0, 0, 0);
    other.RemoveModule(c);
    EXPECT_EQ(c.GetParent(), &group);
}

// A new pin goes behind the last pin of its own kind, so event inputs push audio inputs back.
// Indices therefore shift on edits, and each check below looks the pins up again by position.
TEST(Group, PinsAreSortedEventsFirstAndLabelled)
{
    GroupPatch p;
    Group& group = p.NewGroup(0, 0, 2, 1);
    Zove::Core::Pin& first = In(group);
    Zove::Core::Pin& event = group.AddInput(&Zove::EventStream::kObjectType);
    EXPECT_EQ(LastLabel(p.network), L"Add Event Input");
    EXPECT_EQ(&In(group), &event);
    EXPECT_EQ(&In(group, 1), &first);
    Zove::Core::Pin& second = group.AddInput(&Zove::EventStream::kObjectType);
    EXPECT_EQ(&In(group, 1), &second);
    group.AddOutput(&Zove::StereoStream::kObjectType);
    EXPECT_EQ(LastLabel(p.network), L"Add Audio Output");
    group.RemoveOutput(1);
    EXPECT_EQ(LastLabel(p.network), L"Remove Audio Output");
    group.RemoveInput(0);
    EXPECT_EQ(LastLabel(p.network), L"Remove Event Input");
    EXPECT_EQ(&In(group), &second);
    // Undo brings the removed event input back in front of the other one. The test checks its
    // stream class and not its address, since the restored pin may be a new object; the pin that
    // was not removed must still be the same one.
    p.network.Undo();
    EXPECT_EQ(PackPinCounts(GetIO(group)), 0x01020002u);
    EXPECT_EQ(In(group).GetStreamClass().record, &Zove::EventStream::kObjectType);
    EXPECT_EQ(&In(group, 1), &second);
    // Arguments are in the order event in, event out, audio in, audio out. Going from (2, 0, 2, 1)
    // to (0, 1, 1, 1) removes and adds pins in a single call.
    group.OnSetIO({u8(0), u8(1), u8(1), u8(1)});
    EXPECT_EQ(PackPinCounts(GetIO(group)), 0x01010100u);
}

// A group has no switch of its own: setting it passes the value to the children, and reading it
// says enabled as soon as one child that offers a bypass is enabled.
TEST(Group, BypassReachesEveryChildThatOffersOne)
{
    GroupPatch p;
    Group& group = p.NewGroup(0, 0, 1, 1);
    EXPECT_TRUE(group.Enabled());
    // A probe offers no bypass, so it must not count; a group with nothing to switch reads as
    // enabled.
    group.AddModule(*new (EngineTest::Heap()) EngineTest::Probe(p.network));
    EXPECT_TRUE(group.Enabled());
    Fx& a = static_cast<Fx&>(group.AddModule(p.NewFx()));
    Fx& b = static_cast<Fx&>(group.AddModule(p.NewFx()));
    group.Enable(false);
    EXPECT_FALSE(a.Enabled());
    EXPECT_FALSE(b.Enabled());
    EXPECT_FALSE(group.Enabled());
    b.Enable(true);
    EXPECT_TRUE(group.Enabled());
    EXPECT_EQ(Quib::FindInterface<iBypass>(group), static_cast<iBypass*>(&group));
    // The pointer starts out set so that the check can tell that the group cleared it.
    iComponent::ProcessFunction bypass = &FxBase::OnBypass;
    group.BindBypass(bypass);
    EXPECT_EQ(bypass, nullptr);
}

// Asks the group for properties by type and key, in the way older content does. The type part of
// the address matters as much as the key: both maps below are asked for as the same Sequence type.
TEST(Group, PropertiesOfTheLegacyMapsTypeTextAndMetadata)
{
    GroupPatch p;
    Group& outer = p.NewGroup(0, 0, 1, 1);
    Group& inner = static_cast<Group&>(outer.AddModule(*new (EngineTest::Heap()) Group(p.network, 0, 0, 1, 1, kVeskClass)));
    using Map = Strova::Sequence<u64, Strova::Key>;
    const u32 mapType = Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Map>::value);
    Map params;
    // The parameter map is the identity over 1024 entries, so entry 1023 maps to 1023; checking
    // the last one shows both the length and the values.
    outer.OnGetProperty2(Strova::Address(mapType, Strova::Key("Params")), &params);
    ASSERT_EQ(params.GetSize(), 1024u);
    EXPECT_EQ(params.GetKey(1023), 1023u);
    EXPECT_EQ(params.GetValue(1023).value, 1023u);
    Map sets;
    outer.OnGetProperty2(Strova::Address(mapType, Strova::Key("ParameterSets")), &sets);
    ASSERT_EQ(sets.GetSize(), 1u);
    EXPECT_EQ(sets.GetKey(0), 0x7465536D61726150ull);
    EXPECT_EQ(sets.GetValue(0).value, 0xC28FC34Au);

    // The caller supplies the table and the group fills it. A group directly under the root adds
    // no bank field, while a group inside another group does.
    auto metadata = [](Group& group)
    {
        Strova::Reference<Strova::Data::Dynamic> table(new (EngineTest::Heap()) Strova::Data::Dynamic());
        group.OnGetProperty2(
            Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value),
                            Strova::Key("")),
            table.Get());
        return table;
    };
    EXPECT_EQ(Nimbrel::GetField(*metadata(outer), Tessaline::Lirrow::kBank), nullptr);
    Strova::Reference<Strova::Data::Dynamic> innerData = metadata(inner);
    const Strova::Array<u8>* bank = Nimbrel::GetField(*innerData, Tessaline::Lirrow::kBank);
    ASSERT_NE(bank, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(bank->GetData()), bank->GetSize()).find("Group"), std::string::npos);

    // Here storing works as a query: the group overwrites the string object it is handed. The text
    // starts as something else so that the change shows, and the key has to follow the new text.
    Strova::Reference<Strova::VM::String> type(new (EngineTest::Heap()) Strova::VM::String(L"Anything"));
    outer.OnStoreObject(Strova::Address(Strova::VM::String::kObjectType.GetTypeIndex(), Strova::Key("type")),
                        Strova::Reference<Strova::Object>(type.Get()));
    EXPECT_EQ(Text(type->GetText()), L"Group");
    EXPECT_EQ(type->GetKey(), Strova::Key("Group"));
}

// The type is found by following the links from the group's inputs, so a module counts only if it
// is connected. That is why each case wires its modules to the event input.
TEST(Group, TheModuleTypeFollowsWhatTheInputsLeadTo)
{
    GroupPatch p;
    const Strova::Address address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                  Tessaline::Lirrow::kModuleType);
    struct Case
    {
        bool split, player;
        const char* type;
    };
    // An event player decides for Sequence even when a key split was added before it. A key split
    // alone, or nothing typed at all, gives Instrument.
    for (const Case& c : {Case{true, false, "Instrument"}, Case{false, true, "Sequence"}, Case{true, true, "Sequence"},
                          Case{false, false, "Instrument"}})
    {
        Group& group = p.NewGroup(1, 0, 0, 1);
        auto add = [&](const Strova::ObjectClass& type)
        {
            // The flag chooses the pin kind: false makes an event pin, true an audio pin. The
            // typed modules thus turn events into audio, as an instrument does.
            auto& m = static_cast<EngineTest::Probe&>(group.AddModule(*new (EngineTest::Heap()) Typed(p.network, type)));
            group.AddDestination(In(group), m.AddInput(false));
            m.AddOutput(true);
        };
        if (c.split) add(kKeySplitType);
        if (c.player) add(kPlayerType);
        if (!c.split && !c.player)
        {
            // An event processor: the walk goes past it and finds nothing typed.
            auto& m = static_cast<EngineTest::Probe&>(group.AddModule(*new (EngineTest::Heap()) EngineTest::Probe(p.network)));
            group.AddDestination(In(group), m.AddInput(false));
            m.AddOutput(false);
        }
        Strova::ArrayViewOfType<const char> type;
        group.OnGetProperty2(address, &type);
        EXPECT_EQ(std::string(type.GetData(), type.GetSize()), c.type) << c.split << c.player;
    }
}

// Writes the expected bytes out by hand, so a change to the stored layout fails here even if
// encoder and decoder change together and still agree with each other.
TEST(GroupChunk, TwoChainedChildrenEncodeAsStoredAndReadBackAlike)
{
    GroupPatch p;
    Chain chain(p);
    Strova::Array<u8> body = EncodeBody(chain.group.GetComponent());

    Strova::Array<u8> expected;
    Strova::Data::Encoder e(expected);
    // First the default pin counts, then the current ones, the UID counter and the number of
    // children.
    e.Append(u32(0x01010000));
    e.Append(u32(0x01010000));
    e.Append(u32(2));
    e.Append(u16(2));
    for (Fx* fx : {chain.a, chain.b})
    {
        Strova::Array<u8> blob;
        Strova::Data::Encoder b(blob);
        fx->Encode(b);
        // The record size covers the UID and the class, 4 bytes each, as well as the blob, but not
        // the size field itself. A reader therefore moves to the next child by 4 + size.
        e.Append(u32(blob.GetSize() + 8));
        e.Append(fx->GetUID());
        e.Append(kGateClass.classID.value);
        e.Append(blob.GetData(), blob.GetSize());
    }
    // One entry per source pin follows, the group's inputs first and then the children's outputs
    // in list order. Each is a u16 count and that many descriptors: the pin kind in the low bits,
    // the pin index from bit 16, the UID from bit 32. So 3 with UID 1 is the first input of the
    // first child, and 0 is the group's first output.
    e.Append(u16(1));
    e.Append(u64(3) | u64(1) << 32);
    e.Append(u16(1));
    e.Append(u64(3) | u64(2) << 32);
    e.Append(u16(1));
    e.Append(u64(0));
    EXPECT_EQ(body.GetView(), expected.GetView());

    // Into a group built with other defaults: the stored defaults and pins replace them.
    Group& copy = p.NewGroup(2, 2, 0, 0);
    DecodeBody(copy.GetComponent(), 1, body.GetView());
    EXPECT_EQ(PackPinCounts(copy.GetComponent().defaults), 0x01010000u);
    EXPECT_EQ(PackPinCounts(GetIO(copy)), 0x01010000u);
    EXPECT_EQ(copy.GetComponent().uidCounter, 2u);
    ASSERT_EQ(Children(copy).size(), 2u);
    EXPECT_EQ(Children(copy)[1]->GetUID(), 2u);
    // Encoding the copy again must give the same bytes, which covers what the checks above leave
    // out: the connections, and the blobs of the children.
    EXPECT_EQ(EncodeBody(copy.GetComponent()).GetView(), body.GetView());

    // The whole module too: chunk version 2 under the group's class identifier.
    Strova::Array<u8> session;
    Strova::Data::Encoder s(session);
    chain.group.Encode(s);
    Group& again = p.NewGroup(0, 0, 0, 0);
    Strova::Data::Decoder d(session.GetView());
    ASSERT_TRUE(again.Decode(d));
    EXPECT_EQ(EncodeBody(again.GetComponent()).GetView(), body.GetView());
    // Spelled out as a number because saved sessions carry it; a changed identifier would leave
    // their groups without a creator.
    EXPECT_EQ(again.OnGetClassID().value, 0x0D4436D2u);
}

// Version 0 begins with a layout number that decides how the pins are stored: 0 lists a key per
// pin, 1 holds packed counts, 2 holds no pins at all.
TEST(GroupChunk, VersionZeroLayoutsGivePinCounts)
{
    GroupPatch p;
    struct Case
    {
        u32 layout;
        std::vector<u64> inputs;
        u32 counts;
    };
    // For layout 0 the two input keys must come out as one event and one audio input, 0x00010001.
    // For layout 1 the stored 0x04030201 is taken as it is: 1 event in, 2 event out, 3 audio in, 4
    // audio out.
    for (const Case& c : {Case{0, {0xBFD892D7DF1AA193ull, 42}, 0x00010001u}, Case{2, {}, 0u},
                          Case{1, {}, 0x04030201u}})
    {
        Strova::Array<u8> body;
        Strova::Data::Encoder e(body);
        // The upper half is filled with other bits to show that only the low 16 bits select the
        // layout.
        e.Append(c.layout | 0xABCD0000u);
        if (c.layout == 1) e.Append(u32(0x04030201));
        if (c.layout == 0)
        {
            e.Append(u16(c.inputs.size()));
            e.Append(u16(0));
            for (u64 k : c.inputs)
                e.Append(k);
        }
        // The tail is alike for the three layouts: UID counter, child count, and the size of a
        // block that is empty here. A wrong pin length would shift it, so the counter check also
        // proves that the pins were read to their exact end.
        e.Append(u32(7));
        e.Append(u16(0));
        e.Append(u32(0));
        Group& group = p.NewGroup(0, 0, 1, 1);
        DecodeBody(group.GetComponent(), 0, body.GetView());
        EXPECT_EQ(PackPinCounts(GetIO(group)), c.counts) << c.layout;
        EXPECT_EQ(group.GetComponent().uidCounter, 7u);
        // Version 0 carries no defaults.
        EXPECT_EQ(PackPinCounts(group.GetComponent().defaults), 0x01010000u);
    }
}

// In module chunk version 1 the components follow one another, each under a header with its size
// and key, and the reader picks them by key.
TEST(GroupChunk, TheOlderModuleChunkReadsTheGroupBodyAfterTheStandardComponent)
{
    GroupPatch p;
    Strova::Array<u8> chunk;
    Strova::Data::Encoder e(chunk);
    auto header = [&](u32 size, Strova::Key key)
    {
        e.Append(size);
        e.Append(key.value);
        e.Append(u32(0));
    };
    // EncodeBody has already cut off the component's own frame, so the header written here is the
    // only one in front of these bytes.
    const Strova::Array<u8> standard = EncodeBody(p.NewGroup(0, 0, 0, 0).GetStandard());
    header(standard.GetSize(), Strova::Key(""));
    e.Append(standard.GetData(), standard.GetSize());
    // Layout 1 with (1, 0, 2, 1), UID counter 5, no children, an empty sized block.
    header(4 + 4 + 4 + 2 + 4, Strova::Key("Group"));
    e.Append(u32(1));
    e.Append(u32(0x01020001));
    e.Append(u32(5));
    e.Append(u16(0));
    e.Append(u32(0));
    // No component has this key. Its 3 bytes must be skipped by the size in the header, which the
    // end check confirms.
    header(3, Strova::Key("XY"));
    e.Append(u8(1));
    e.Append(u8(2));
    e.Append(u8(3));
    Group& group = p.NewGroup(0, 0, 1, 1);
    Strova::Data::Decoder d(chunk.GetView());
    WText error;
    EXPECT_TRUE(group.OnDecodeChunk(1, d, false, error));
    EXPECT_EQ(PackPinCounts(GetIO(group)), 0x01020001u);
    EXPECT_EQ(group.GetComponent().uidCounter, 5u);
    EXPECT_TRUE(d.IsAtEnd());
    EXPECT_FALSE(d.HasFailed());
}

// A descriptor that leads nowhere costs its own connection and nothing else; the entries after it
// are still read in step.
TEST(GroupChunk, ConnectionsThatNameNothingAreDroppedAndAnUnknownClassBecomesAPlaceholder)
{
    GroupPatch p;
    Chain chain(p);
    Strova::Array<u8> body = EncodeBody(chain.group.GetComponent());
    // The group input's descriptor names UID 9, the last one output 5 of the group.
    const u64 nobody = u64(3) | u64(9) << 32;
    // The three closing entries take 30 bytes, each a u16 count and a u64 descriptor. The first
    // descriptor so begins 28 bytes before the end and the last one 8 bytes before it.
    std::memcpy(body.GetData() + body.GetSize() - 28, &nobody, 8);
    const u64 missing = u64(5) << 16;
    std::memcpy(body.GetData() + body.GetSize() - 8, &missing, 8);
    {
        Testing::CapturedChannel log(Zove::Core::GetLog());
        Group& copy = p.NewGroup(0, 0, 1, 1);
        DecodeBody(copy.GetComponent(), 1, body.GetView());
        ASSERT_EQ(Children(copy).size(), 2u);
        // Two descriptors are broken but the message is expected once; the checks below show that
        // neither left a link behind.
        EXPECT_EQ(log.Count("Missing PIN"), 1);
        EXPECT_TRUE(In(copy).GetDestinations().Empty());
        // The middle connection was not touched and must survive between the two broken ones.
        EXPECT_EQ(static_cast<Fx*>(Children(copy)[1])->input.GetSource(), &Out(*Children(copy)[0]));
        EXPECT_TRUE(Out(*Children(copy)[1]).GetDestinations().Empty());
    }
    // A class nobody registered: the placeholder takes the UID and place.
    const u32 other = 0x12345678;
    // The first child record starts at 14 with its size and UID, so its class lies 8 bytes further
    // on. Overwriting it leaves all lengths as they are.
    std::memcpy(body.GetData() + 14 + 8, &other, 4);
    Group& copy = p.NewGroup(0, 0, 1, 1);
    DecodeBody(copy.GetComponent(), 1, body.GetView());
    ASSERT_EQ(Children(copy).size(), 2u);
    EXPECT_EQ(&Children(copy)[0]->GetClass(), &UnknownClass());
    EXPECT_EQ(Children(copy)[0]->GetUID(), 1u);
    EXPECT_EQ(&Children(copy)[1]->GetClass(), &kGateClass);
}

// A child of a class this build lacks comes without pins, but the connection block still holds
// the entries of the module it stood for: they give it its pins, so its neighbours' entries are
// not read as its own and the connections are written back as they were read.
TEST(GroupChunk, PlaceholdersTakeThePinsTheirConnectionsName)
{
    GroupPatch p;
    Chain chain(p);
    const Strova::Array<u8> stored = EncodeBody(chain.group.GetComponent());
    const auto destinations = [](Zove::Core::Pin& pin)
    {
        std::vector<Zove::Core::Pin*> list;
        for (Zove::Core::Pin* d : pin.GetDestinations())
            list.push_back(d);
        return list;
    };
    // When both are unknown they share one class, so the two output entries left in the block
    // divide evenly, one for each module.
    for (const std::vector<bool>& unknown : {std::vector<bool>{true, false}, {false, true}, {true, true}})
    {
        Strova::Array<u8> body(stored.GetView());
        // Walks the child records by their stored sizes, since the second record's position
        // depends on the length of the first blob.
        u32 at = 14;
        for (int i = 0; i < 2; ++i)
        {
            u32 size = 0;
            std::memcpy(&size, body.GetData() + at, 4);
            const u32 other = 0x12345678;
            if (unknown[i]) std::memcpy(body.GetData() + at + 8, &other, 4);
            at += 4 + size;
        }
        SCOPED_TRACE(std::string(unknown[0] ? "first" : "") + (unknown[1] ? " second" : "") + " unknown");
        Group& copy = p.NewGroup(0, 0, 1, 1);
        DecodeBody(copy.GetComponent(), 1, body.GetView());
        const std::vector<Module*> c = Children(copy);
        ASSERT_EQ(c.size(), 2u);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(&c[i]->GetClass() == &UnknownClass(), unknown[i]);
            ASSERT_EQ(c[i]->GetInputs().GetCount(), 1u);
            ASSERT_EQ(c[i]->GetOutputs().GetCount(), 1u);
            EXPECT_EQ(In(*c[i]).GetStreamClass().record, &Zove::StereoStream::kObjectType);
            EXPECT_EQ(Out(*c[i]).GetStreamClass().record, &Zove::StereoStream::kObjectType);
        }
        EXPECT_EQ(destinations(In(copy)), std::vector<Zove::Core::Pin*>{&In(*c[0])});
        EXPECT_EQ(destinations(Out(*c[0])), std::vector<Zove::Core::Pin*>{&In(*c[1])});
        EXPECT_EQ(destinations(Out(*c[1])), std::vector<Zove::Core::Pin*>{&Out(copy)});
        // Three entries of one descriptor each end the body.
        const Strova::Array<u8> again = EncodeBody(copy.GetComponent());
        // The last 30 bytes are exactly the three connection entries, so the comparison leaves the
        // children's blobs out. The size check guards the pointer arithmetic below it.
        ASSERT_GE(again.GetSize(), 30u);
        EXPECT_EQ(std::vector<u8>(again.end() - 30, again.end()), std::vector<u8>(stored.end() - 30, stored.end()));
    }
}

// Placeholders of different classes may differ in outputs: their entries cannot be shared out,
// so the read stops before the first of them rather than wiring the wrong pins. Kinds follow
// the pins an entry meets.
TEST(GroupChunk, PlaceholderPinsTakeTheirKindAndAmbiguousSharesAreNotRead)
{
    GroupPatch p;
    Group& group = p.NewGroup(1, 0, 1, 1);
    Fx& a = static_cast<Fx&>(group.AddModule(p.NewFx()));
    Fx& b = static_cast<Fx&>(group.AddModule(p.NewFx()));
    Fx& c = static_cast<Fx&>(group.AddModule(p.NewFx()));
    // Event pins lead a group's lists.
    Zove::Core::Pin& events = In(group, 0);
    Zove::Core::Pin& audio = In(group, 1);
    // This becomes the second input of b, behind the stereo one. The placeholder standing for b
    // must therefore end up with two inputs of different kinds.
    Zove::Core::Pin& bEvents = *new (EngineTest::Heap()) Zove::PinOf<Zove::EventStream>(b.GetOwnAccess(), true);
    group.AddDestination(events, bEvents);
    group.AddDestination(audio, a.input);
    group.AddDestination(a.output, b.input);
    group.AddDestination(b.output, c.input);
    group.AddDestination(c.output, Out(group));
    const Strova::Array<u8> stored = EncodeBody(group.GetComponent());
    // Puts new classes into the child records in order, with 0 leaving a child as it is, and
    // decodes the result. The returned pointers stay valid because the new group is attached to
    // the patch's network.
    const auto rename = [&](std::vector<u32> classes)
    {
        Strova::Array<u8> body(stored.GetView());
        u32 at = 14;
        for (u32 key : classes)
        {
            u32 size = 0;
            std::memcpy(&size, body.GetData() + at, 4);
            if (key) std::memcpy(body.GetData() + at + 8, &key, 4);
            at += 4 + size;
        }
        Group& copy = p.NewGroup(0, 0, 0, 0);
        DecodeBody(copy.GetComponent(), 1, body.GetView());
        return Children(copy);
    };
    {
        // The group's event input comes first in the block and names input 1 of the placeholder
        // before any entry has named input 0. Input 0 gets its stereo kind from the output of a,
        // which leads to it.
        const std::vector<Module*> children = rename({0, 0x1111, 0});
        ASSERT_EQ(children[1]->GetInputs().GetCount(), 2u);
        EXPECT_EQ(In(*children[1], 0).GetStreamClass().record, &Zove::StereoStream::kObjectType);
        EXPECT_EQ(In(*children[1], 1).GetStreamClass().record, &Zove::EventStream::kObjectType);
        ASSERT_EQ(children[1]->GetOutputs().GetCount(), 1u);
        EXPECT_EQ(static_cast<Fx*>(children[2])->input.GetSource(), &Out(*children[1]));
    }
    // Opened only now, so the count below covers the second decode alone.
    Testing::CapturedChannel log(Zove::Core::GetLog());
    const std::vector<Module*> children = rename({0, 0x1111, 0x2222});
    EXPECT_EQ(log.Count("The pins of a module of a missing class cannot be told"), 1);
    // The group's inputs come before the first placeholder and are read.
    EXPECT_NE(static_cast<Fx*>(children[0])->input.GetSource(), nullptr);
    for (Module* placeholder : {children[1], children[2]})
    {
        EXPECT_EQ(placeholder->GetInputs().GetCount(), 0u);
        EXPECT_EQ(placeholder->GetOutputs().GetCount(), 0u);
    }
    // The first child is known, but the module its output led to has no input to connect to.
    EXPECT_TRUE(Out(*children[0]).GetDestinations().Empty());
}

// A size that cannot be right must end the child list before a module is made, so no half-read
// child stays in the group.
TEST(GroupChunk, BrokenChildRecordsStopTheReadWithoutEmptyChildren)
{
    GroupPatch p;
    auto header = [](Strova::Data::Encoder& e, u16 n)
    {
        e.Append(u32(0x01010000));
        e.Append(u32(0x01010000));
        e.Append(u32(9));
        e.Append(n);
    };
    // A record needs at least 8 bytes for the UID and the class, so 0 and 7 are too small; the
    // last size reaches far beyond the body.
    for (u32 size : {0u, 7u, 0x7FFFFFFFu})
    {
        Strova::Array<u8> body;
        Strova::Data::Encoder e(body);
        header(e, 3);
        e.Append(size);
        e.Append(u32(1));
        Group& group = p.NewGroup(0, 0, 1, 1);
        DecodeBody(group.GetComponent(), 1, body.GetView());
        EXPECT_TRUE(Children(group).empty()) << size;
    }
    // Version 0: a child whose blob cannot be read ends the list there.
    Strova::Array<u8> body;
    Strova::Data::Encoder e(body);
    // Version 0 stores a child as UID, a 64-bit class and the blob size. The class is a registered
    // one, so it is the impossible blob size that ends the read.
    e.Append(u32(2));
    e.Append(u32(9));
    e.Append(u16(2));
    e.Append(u32(1));
    e.Append(u64(0x0D4436D2));
    e.Append(u32(0xFFFFFFFF));
    Group& group = p.NewGroup(0, 0, 1, 1);
    DecodeBody(group.GetComponent(), 0, body.GetView());
    EXPECT_TRUE(Children(group).empty());
}

// The limit applies to reading: AddModule builds the deeper nest without complaint, and decoding
// its body keeps the outer levels and drops the rest.
TEST(GroupChunk, NestingBeyondTheLimitIsRefused)
{
    GroupPatch p;
    // Groups in groups, deeper than the limit.
    Group& top = p.NewGroup(0, 0, 1, 1);
    Group* at = &top;
    for (u32 i = 0; i < Group::kMaxDepth + 4; ++i)
        at = &static_cast<Group&>(at->AddModule(*new (EngineTest::Heap()) Group(p.network, 0, 0, 1, 1, kVeskClass)));
    Strova::Array<u8> body = EncodeBody(top.GetComponent());
    Testing::CapturedChannel log(Zove::Core::GetLog());
    Group& copy = p.NewGroup(0, 0, 1, 1);
    DecodeBody(copy.GetComponent(), 1, body.GetView());
    u32 depth = 0;
    // Each group here has at most one child, so following the first child counts the levels. The
    // copy itself is not counted.
    for (Zove::Core::Module* m = copy.GetFirst(); m; m = m->GetFirst())
        ++depth;
    EXPECT_EQ(depth, Group::kMaxDepth);
    EXPECT_GE(log.Count("nested too deep"), 1);
}

// Runs one edit of each kind, then one undo and one redo, and compares encoded bodies, which hold
// pins, children and connections together.
TEST(GroupUndo, EachStructuralRecordUndoesAndRedoes)
{
    GroupPatch p;
    Chain chain(p);
    Group& group = chain.group;
    Strova::Array<u8> start = EncodeBody(group.GetComponent());
    const u32 startPosition = p.network.GetPosition();
    struct Step
    {
        const wchar_t* label;
        std::function<void()> edit;
    };
    // The steps build on each other: the third adds the module with UID 3 that the last one
    // connects. That step looks its modules up by UID, since undo and redo may have replaced the
    // objects, and a pointer kept from before could be stale.
    const Step steps[] = {
        {L"Add Event Input", [&] { group.AddInput(&Zove::EventStream::kObjectType); }},
        {L"Remove Audio Output", [&] { group.RemoveOutput(0); }},
        {L"Add Module", [&] { group.AddModule(p.NewFx()); }},
        {L"Remove Module", [&] { group.RemoveModule(*chain.a); }},
        {L"Remove Destinations", [&] { group.RemoveDestinations(In(group)); }},
        {L"Add Destination", [&] { group.AddDestination(Out(*GetChildByID(group, 2)), In(*GetChildByID(group, 3))); }},
    };
    // The UID counter only grows: undo keeps UIDs unique, so it is left out of the comparison.
    auto state = [&]
    {
        // The counter lies at offset 8, behind the two packed pin counts; zeroing its 4 bytes
        // takes it out of the comparison.
        Strova::Array<u8> body = EncodeBody(group.GetComponent());
        std::memset(body.GetData() + 8, 0, 4);
        return body;
    };
    for (const Step& step : steps)
    {
        Strova::Array<u8> before = state();
        step.edit();
        EXPECT_EQ(LastLabel(p.network), step.label);
        Strova::Array<u8> after = state();
        p.network.Undo();
        EXPECT_EQ(state().GetView(), before.GetView()) << "undo " << Text(WText(step.label));
        p.network.Redo();
        EXPECT_EQ(state().GetView(), after.GetView()) << "redo " << Text(WText(step.label));
    }
    // An edit that changed nothing stays in the history.
    const Strova::s32 items = p.network.GetNumItem();
    group.AddDestination(Out(*GetChildByID(group, 2)), In(*GetChildByID(group, 3)));
    EXPECT_EQ(p.network.GetNumItem(), items + 1);
    // Stops at the position noted after the chain was built, so the setup itself is not undone.
    // CanUndo ends the loop if that position is never met.
    while (p.network.GetPosition() != startPosition && p.network.CanUndo())
        p.network.Undo();
    std::memset(start.GetData() + 8, 0, 4);
    EXPECT_EQ(state().GetView(), start.GetView());
}

// Undo has to restore the place in the list as well as the links on both ends, since the position
// of a pin or child is part of what gets stored.
TEST(GroupUndo, RemovedModulesAndPinsComeBackWhereTheyWere)
{
    GroupPatch p;
    Chain chain(p);
    Group& group = chain.group;
    Fx* b = chain.b;
    group.RemoveModule(*chain.a);
    p.network.Undo();
    std::vector<Module*> list = Children(group);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->GetUID(), 1u);
    EXPECT_EQ(list[1], b);
    // Taken from the list and not from chain.a, because undo may have made a new object for the
    // removed module; b was never removed and must be the same object.
    auto* restored = static_cast<Fx*>(list[0]);
    ASSERT_EQ(In(group).GetDestinations().GetSize(), 1u);
    EXPECT_EQ(In(group).GetDestinations()[0], &restored->input);
    EXPECT_EQ(b->input.GetSource(), &restored->output);

    // An audio output at position 3 comes back at 3 with its source, and the source lists it
    // again (a new pin may sit where the removed one was, so the links say which pin it is).
    group.OnSetIO({u8(0), u8(0), u8(1), u8(4)});
    group.AddDestination(b->output, Out(group, 3));
    // Counts how often the pin is listed, so a link restored twice would show up as 2.
    const auto feeds = [&](const Zove::Core::Pin& pin) {
        const auto& d = b->output.GetDestinations();
        return std::count(d.GetData(), d.GetData() + d.GetSize(), &pin);
    };
    group.RemoveOutput(3);
    ASSERT_EQ(group.GetOutputs().GetCount(), 3u);
    // The source fed outputs 0 and 3; taking out output 3 must leave it with one destination.
    EXPECT_EQ(b->output.GetDestinations().GetSize(), 1u) << "the removed output left its source";
    p.network.Undo();
    ASSERT_EQ(group.GetOutputs().GetCount(), 4u);
    EXPECT_EQ(Out(group, 3).GetSource(), &b->output);
    EXPECT_EQ(feeds(Out(group, 3)), 1);
    EXPECT_EQ(feeds(Out(group, 0)), 1);
    p.network.Redo();
    EXPECT_EQ(group.GetOutputs().GetCount(), 3u);
}

// A step that adds a group and then fills it (as making a group of a selection does): redo
// brings the group back empty from its own record, then its children one by one, and its UID
// counter must end where it was, or the next module added inside takes a UID already in use.
TEST(GroupUndo, RedoOfAGroupFilledInTheSameStepKeepsItsUIDCounter)
{
    GroupPatch p;
    Group& top = p.NewGroup(0, 0, 1, 1);
    {
        // The transaction closes at the end of this block and makes the edits a single step, so
        // one Undo takes away the group with its contents.
        Zove::Transaction step(top, L"Encapsulate");
        auto& inner = static_cast<Group&>(top.AddModule(*new (EngineTest::Heap()) Group(p.network, 0, 0, 1, 1, kVeskClass)));
        Fx& a = static_cast<Fx&>(inner.AddModule(p.NewFx()));
        Fx& b = static_cast<Fx&>(inner.AddModule(p.NewFx()));
        inner.AddDestination(In(inner), a.input);
        inner.AddDestination(a.output, b.input);
        inner.AddDestination(b.output, Out(inner));
    }
    const Strova::Array<u8> after = EncodeBody(static_cast<Group&>(*top.GetFirst()).GetComponent());
    p.network.Undo();
    ASSERT_EQ(top.GetFirst(), nullptr);
    p.network.Redo();
    // Undo removed the first inner group, so it has to be fetched again after the redo.
    auto& inner = static_cast<Group&>(*top.GetFirst());
    EXPECT_EQ(EncodeBody(inner.GetComponent()).GetView(), after.GetView());
    inner.AddModule(p.NewFx());
    std::vector<u32> uids;
    for (Module* child : Children(inner)) uids.push_back(child->GetUID());
    EXPECT_EQ(uids, (std::vector<u32>{1, 2, 3}));

    // A chunk saved with the counter behind its children's UIDs.
    Strova::Array<u8> stale = after;
    // With the counter set to 0 while UIDs 1 and 2 are in use, reading must raise it to the
    // highest UID found; the next module then gets 3 and not 1.
    std::memset(stale.GetData() + 8, 0, 4);
    Group& reopened = p.NewGroup(0, 0, 1, 1);
    DecodeBody(reopened.GetComponent(), 1, stale.GetView());
    EXPECT_EQ(reopened.AddModule(p.NewFx()).GetUID(), 3u);
}

// While a recycler is active, decoding takes over an existing child when both UID and class match,
// and makes a new one otherwise. Existing modules so keep their identity, but the order comes from
// the stored body.
TEST(GroupRecycle, ARebuildKeepsTheModulesInTheStoredOrder)
{
    GroupPatch p;
    Chain chain(p);
    Group& group = chain.group;
    Fx* c = &static_cast<Fx&>(group.AddModule(p.NewFx()));
    Fx* d = &static_cast<Fx&>(group.AddModule(p.NewFx()));
    // Stored: d, b, then a child of UID 1 with another class; c is not named.
    Strova::Array<u8> stored;
    {
        Strova::Data::Encoder e(stored);
        e.Append(u32(0x01010000));
        e.Append(u32(0x01010000));
        e.Append(u32(4));
        e.Append(u16(3));
        for (Fx* fx : {d, chain.b})
            group.GetComponent().StoreModule(e, *fx);
        Group& stand = p.NewGroup(0, 0, 0, 0);
        stand.SetUID(1);
        group.GetComponent().StoreModule(e, stand);
        // Zero counts throughout, so the body names no connections.
        for (int i = 0; i < 4 + 3; ++i)
            e.Append(u16(0));
    }
    // Rebuilding drops c from the group; this reference keeps the object alive for the parent
    // check at the end.
    Strova::Reference<Strova::Object> hold(c);
    {
        Testing::CapturedChannel log(Zove::Core::GetLog());
        // The recycler must exist before the decode and lasts until the end of this block, where
        // its release also clears the component's pointer to it.
        Strova::Reference<Group::Recycler> recycler = group.BeginRecycle();
        DecodeBody(group.GetComponent(), 1, stored.GetView());
        EXPECT_EQ(log.Count("Group::Recycler"), 1);
    }
    std::vector<Module*> list = Children(group);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], d);
    EXPECT_EQ(list[1], chain.b);
    EXPECT_NE(list[2], chain.a);
    EXPECT_EQ(list[2]->GetUID(), 1u);
    EXPECT_TRUE(list[2]->IsKindOf(Group::kObjectType));
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_EQ(group.GetComponent().recycler, nullptr);
}
