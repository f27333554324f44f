/*
 * Checks the table that ties MIDI controllers and host parameter indices to parameters in a module
 * tree, from the byte form of one address up to events passing through a processed block. Tree
 * builds a small patch with a manager over it; Block feeds that manager events and collects what
 * it sends back. Assign only stages a change, which can be read after the next OnClock, while a
 * decoded table can be read at once. Expected bytes are written out by hand, so a change to a
 * stored format shows up here.
 */
#include "engine/assignment_manager.h"
#include "strova/core/convert.h"
#include "support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace EngineTest;
using Tessaline::Engine::AssignmentManager;
using Tessaline::Engine::ParamAddress;
using Tessaline::Engine::ParamRef;
using HostEvent = Strova::System::AudioPlugin::Event;
using Source = AssignmentManager::Source;
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{

Zove::Param::WText W(const wchar_t* text) { return Zove::Param::WText(Strova::MakeView(text)); }

// root -> group (UID 5) -> leaf (UID 7) holding "Level" (real -10..10), "Mode" (0..4) and
// "Gain" (real 0..1); the root holds one real parameter of its own.
struct Tree
{
    // A module needs its parent first, and the manager comes last because it is built over the
    // finished root. The trailing 128 bounds the host indices it accepts to 0..127.
    Tree()
    {
        root = &patch.Add();
        group = &patch.Add(root);
        group->SetUID(5);
        leaf = &patch.Add(group);
        leaf->SetUID(7);
        set = MakeSet(*leaf, "ParameterSet", {"Level", "Mode", "Gain"});
        rootSet = MakeSet(*root, "ParameterSet", {"Master"});
        manager = new (Heap()) AssignmentManager(host, state, *root, 128);
    }
    // Lets go of the manager while the patch, host and state it was built from are still alive.
    ~Tree() { manager = nullptr; }

    // Builds a parameter component inside the module and returns a bare pointer, which callers
    // here never release. The name picks the range: "Mode" is discrete 0..4, "Gain" is real 0..1,
    // and any other name is real -10..10. A parameter's index is its place in the list, so in the
    // leaf 0 is "Level", 1 is "Mode" and 2 is "Gain".
    static Zove::Param::Component* MakeSet(Probe& module, Strova::Key key, std::initializer_list<const char*> names)
    {
        auto* component = new (Heap()) Zove::Param::Component(module.GetOwnAccess(), key);
        // Sized for exactly one AddParam per name, and filled before the component receives it in
        // Populate.
        auto* storage = new (Heap()) Zove::Param::Allocation(static_cast<u32>(names.size()));
        for (const char* name : names)
        {
            const std::string n(name);
            Strova::Reference<Zove::Param::Properties, false> props;
            if (n == "Mode")
                props = new (Heap()) Zove::Param::Properties(W(L"Mode"), 0, 4, 0, 0);
            else if (n == "Gain")
                props = new (Heap()) Zove::Param::Properties(W(L"Gain"), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsReal, 0);
            else
                props = new (Heap()) Zove::Param::Properties(Zove::Param::WText(Strova::ToWString(Strova::MakeView(name))),
                                                             -10.0f, 10.0f, 0.0f, 0.0f, Zove::kAsReal, 0);
            storage->AddParam(module.GetOwnAccess(), 1, Strova::Key(std::string_view(name)), props);
        }
        component->Populate(module.GetOwnAccess(), *storage);
        return component;
    }

    // Makes a new object on each call, so two calls with one index give equal addresses that are
    // not the same object.
    Strova::Reference<ParamAddress, false> Address(u32 index) { return ParamAddress::Create(*root, *set, index); }
    float Value(u32 index) const { return set->GetStorage().GetValue(index).AsFloat(); }
    // Returns the stored form of one type's table, copied out of the encoder's array so that tests
    // can index and compare it.
    std::vector<u8> Encode(AssignmentManager::Type type)
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        manager->Encode(type, encoder);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }

    // Members are destroyed in reverse order, so the manager must stay declared after the patch,
    // host and state it depends on.
    Patch patch;
    RecordingHost host;
    Strova::File::PropertySet state;
    Probe* root = nullptr;
    Probe* group = nullptr;
    Probe* leaf = nullptr;
    Zove::Param::Component* set = nullptr;
    Zove::Param::Component* rootSet = nullptr;
    Strova::Reference<AssignmentManager, false> manager;
};

std::vector<u8> Bytes(const ParamAddress& address)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    address.Encode(encoder);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Reads one address in the layout of the given version. The optional out value is the number of
// bytes taken, found as the total minus what the decoder has left, so tests can tell a short read
// from a full one.
Strova::Reference<ParamAddress, false> Decode(const std::vector<u8>& bytes, u32 version, u32* consumed = nullptr)
{
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    auto address = ParamAddress::Decode(decoder, version);
    if (consumed) *consumed = static_cast<u32>(bytes.size()) - decoder.GetRemaining();
    return address;
}

// Appends the value low byte first whatever the machine's own order: 0x1234 becomes 34 12 00 00.
void Put32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}
} // namespace

// The path runs from the owning module upwards and leaves the root out, giving {7, 5} for the
// leaf. A parameter of the root itself therefore has an empty path, which is still valid.
TEST(ParamAddress, PathsUpToTheRoot)
{
    Tree tree;
    auto address = tree.Address(0);
    auto path = address->GetModuleID();
    ASSERT_EQ(path.size, 2u);
    EXPECT_EQ(path[0], 7u);
    EXPECT_EQ(path[1], 5u);
    EXPECT_TRUE(address->Validate(*tree.root));
    ParamRef ref = address->Locate(*tree.root);
    EXPECT_EQ(ref.storage.Get(), &tree.set->GetStorage());
    EXPECT_EQ(ref.GetIndex(), 0u);

    auto own = ParamAddress::Create(*tree.root, *tree.rootSet, 0);
    EXPECT_EQ(own->GetModuleID().size, 0u);
    EXPECT_TRUE(own->Validate(*tree.root));

    // The address keeps the UID 5 it saw when created, not a link to the group, so renumbering the
    // group cuts it off: Validate fails and Locate returns a null reference.
    tree.group->SetUID(6);
    EXPECT_FALSE(address->Validate(*tree.root));
    EXPECT_TRUE(address->Locate(*tree.root).IsNull());
}

// Covers each layout an address can be read from. Version 2 is two 4-byte keys, a count byte and
// one 4-byte UID per module, which makes 4 + 4 + 1 + 2 * 4 = 17 bytes for "Mode" in the leaf.
TEST(ParamAddress, ByteForms)
{
    Tree tree;
    auto address = tree.Address(1);
    std::vector<u8> expected;
    Put32(expected, Strova::Key("ParameterSet"));
    Put32(expected, Strova::Key("Mode"));
    expected.push_back(2);
    Put32(expected, 7);
    Put32(expected, 5);
    EXPECT_EQ(Bytes(*address), expected);
    EXPECT_TRUE(*Decode(expected, 2) == *address);

    // Version 1 has a fixed size of four words and room for a single module. The second word ends
    // up in the low half of the parameter ID and the fourth in the high half; the third shows in
    // neither.
    std::vector<u8> v1;
    Put32(v1, 7);
    Put32(v1, 0x1234);
    Put32(v1, 0xFFFFFFFF);
    Put32(v1, 0x5678);
    auto one = Decode(v1, 1);
    ASSERT_EQ(one->GetModuleID().size, 1u);
    EXPECT_EQ(one->GetModuleID()[0], 7u);
    EXPECT_EQ(one->GetParamID(), u64(0x1234) | (u64(0x5678) << 32));

    // Version 0 takes 32 bytes however many follow, so 8 of the 40 are left. An unknown version
    // such as 3 takes none, leaving the decoder where it was.
    u32 consumed = 0;
    std::vector<u8> zeros(40, 0);
    auto zero = Decode(zeros, 0, &consumed);
    EXPECT_EQ(consumed, 32u);
    EXPECT_EQ(zero->GetParamID(), u64(5381) | (u64(5381) << 32));
    Decode(zeros, 3, &consumed);
    EXPECT_EQ(consumed, 0u);
}

// The count is stored in one byte, so 255 is the longest path that can be written. The loop hangs
// 256 modules below the root, one more than fits.
TEST(ParamAddress, PathsDeeperThanTheCountByteAreRefused)
{
    Tree tree;
    Probe* at = tree.root;
    for (u32 depth = 0; depth < 256; ++depth)
    {
        at = &tree.patch.Add(at);
        at->SetUID(depth + 1);
    }
    auto* deep = Tree::MakeSet(*at, "ParameterSet", {"Level"});
    auto address = ParamAddress::Create(*tree.root, *deep, 0);
    // Refused: the address resolves to nothing, and its bytes still read back as written.
    EXPECT_EQ(address->GetModuleID().size, 0u);
    // Two 4-byte keys and a count byte of zero, with no UIDs behind it.
    EXPECT_EQ(Bytes(*address).size(), 9u);
    EXPECT_FALSE(address->Validate(*tree.root));

    // 255 modules still fit.
    auto* fits = Tree::MakeSet(*static_cast<Probe*>(at->GetParentModule()), "ParameterSet", {"Level"});
    auto kept = ParamAddress::Create(*tree.root, *fits, 0);
    EXPECT_EQ(kept->GetModuleID().size, 255u);
    EXPECT_TRUE(*Decode(Bytes(*kept), 2) == *kept);
    EXPECT_TRUE(kept->Validate(*tree.root));
}

// Both sets sit in the leaf under the key "Extra" and differ only in their parameter, "A" or "B".
// Locate still reaches the second one while Validate refuses the address, so a hit from Locate
// does not imply that Validate passes.
TEST(ParamAddress, SecondComponentWithTheSameKey)
{
    Tree tree;
    Tree::MakeSet(*tree.leaf, "Extra", {"A"});
    auto* second = Tree::MakeSet(*tree.leaf, "Extra", {"B"});
    auto address = ParamAddress::Create(*tree.root, *second, 0);
    EXPECT_EQ(address->Locate(*tree.root).storage.Get(), &second->GetStorage());
    EXPECT_FALSE(address->Validate(*tree.root));
}

TEST(Assignments, AssignMovesAndPublishesAtTheClock)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    auto level = tree.Address(0);
    // The two-argument source is a MIDI channel and controller, and the lookup right after it must
    // still be null, because the change is only staged until OnClock.
    m.Assign(Source(0, 7), *level);
    EXPECT_EQ(m.GetDestination(AssignmentManager::kMidi, Source(0, 7)), nullptr);
    m.OnClock();
    ASSERT_NE(m.GetDestination(AssignmentManager::kMidi, Source(0, 7)), nullptr);
    // A parameter holds one MIDI source at a time, so controller 8 replaces 7 and the table stays
    // at one entry.
    m.Assign(Source(0, 8), *level);
    m.OnClock();
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kMidi).GetSize(), 1u);
    EXPECT_NE(m.GetDestination(AssignmentManager::kMidi, Source(0, 8)), nullptr);
    EXPECT_EQ(m.GetSource(AssignmentManager::kMidi, *level)->key, Source(0, 8).key);
    // The same source to the same parameter again (an equal address, not the same object)
    // changes nothing and is no edit.
    const u32 edits = m.GetEditCount(AssignmentManager::kMidi);
    m.Assign(Source(0, 8), *tree.Address(0));
    m.OnClock();
    EXPECT_EQ(m.GetEditCount(AssignmentManager::kMidi), edits);
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kMidi).GetSize(), 1u);

    // Invalid sources change nothing.
    m.Assign(Source(0, 128), *tree.Address(1));
    // The three bad sources each break a different limit: controllers end at 127, channels at 15,
    // and the raw word carries type 3 in its top byte.
    m.Assign(Source(16, 0), *tree.Address(1));
    m.Assign(Source(u32(2u | (3u << 24))), *tree.Address(1));
    m.OnClock();
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kMidi).GetSize(), 1u);
    EXPECT_TRUE(m.IsValid(Source(u8(127))));
    // With 127 host parameters the last index is 126, so the index accepted by the manager above
    // is refused here.
    AssignmentManager small(tree.host, tree.state, *tree.root, 127);
    EXPECT_FALSE(small.IsValid(Source(u8(127))));
}

// Reset fills the host table by itself without counting as an edit. The leaf's three parameters
// are not picked up, as they belong to a module further down.
TEST(Assignments, ResetOfHostAssignsRealParameters)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    m.Reset(AssignmentManager::kHost);
    m.OnClock();
    // Only the root's own sets: its one real parameter.
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kHost).GetSize(), 1u);
    EXPECT_EQ(m.GetEditCount(AssignmentManager::kHost), 0u);
}

TEST(Assignments, TablesVersionFiveRoundTripKeepsTheEditCount)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    // Assigned in the order 3, 1 so that the sorted order of the stored entries can be told from
    // the order of the calls.
    m.Assign(Source(u8(3)), *tree.Address(0));
    m.Assign(Source(u8(1)), *tree.Address(2));
    m.OnClock();
    const std::vector<u8> bytes = tree.Encode(AssignmentManager::kHost);
    ASSERT_GE(bytes.size(), 9u);
    // The header is 9 bytes: version (2), type (1, where 1 is host), edit count (4) and entry
    // count (2), low byte first. Each entry is then a 4-byte source followed by its address.
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 2); // edit count
    EXPECT_EQ(bytes[7], 2); // entries
    // First entry in key order: host index 1.
    EXPECT_EQ(bytes[9], 1);
    // The top byte of the source word is its type, so host index 1 is stored as 01 00 00 01.
    EXPECT_EQ(bytes[12], 1);

    AssignmentManager other(tree.host, tree.state, *tree.root, 128);
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    // Decode sets the edit count from the stream instead of adding to it. Counting the two loaded
    // entries as edits would give 4 here.
    other.Decode(AssignmentManager::kHost, decoder);
    EXPECT_EQ(other.GetAssignments(AssignmentManager::kHost).GetSize(), 2u);
    // Loading twice leaves the stored count as it was.
    EXPECT_EQ(other.GetEditCount(AssignmentManager::kHost), 2u);
    Strova::Data::Decoder again(bytes.data(), static_cast<u32>(bytes.size()));
    other.Decode(AssignmentManager::kHost, again);
    EXPECT_EQ(other.GetEditCount(AssignmentManager::kHost), 2u);
}

TEST(Assignments, StoredTypeBytesAreChecked)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    m.Assign(Source(0, 1), *tree.Address(0));
    m.OnClock();
    // A host table read as the MIDI table: three bytes, and the MIDI table is emptied.
    std::vector<u8> host = {5, 0, 1, 0, 0, 0, 0, 0, 0};
    Strova::Data::Decoder decoder(host.data(), static_cast<u32>(host.size()));
    m.Decode(AssignmentManager::kMidi, decoder);
    // Reading stops after version and type, once the type turns out not to be the one asked for;
    // the edit and entry counts make up the 6 bytes left.
    EXPECT_EQ(decoder.GetRemaining(), 6u);
    m.OnClock();
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kMidi).GetSize(), 0u);

    // Entries whose source names a type that does not exist are dropped.
    std::vector<u8> odd = {5, 0, 0, 0, 0, 0, 0, 1, 0};
    // Index 7 with type 3. The address that follows is well formed, so the source alone is the
    // reason the entry is dropped.
    Put32(odd, 7u | (3u << 24));
    const auto address = Bytes(*tree.Address(0));
    odd.insert(odd.end(), address.begin(), address.end());
    Strova::Data::Decoder oddDecoder(odd.data(), static_cast<u32>(odd.size()));
    m.Decode(AssignmentManager::kMidi, oddDecoder);
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kMidi).GetSize(), 0u);
}

// The older layout is a version, then two sections, host and MIDI, each a 4-byte count followed by
// its records. A record is four words: source, component key, a zero that here leads to the root,
// and parameter key.
TEST(Assignments, LegacyImportThroughTheInstanceState)
{
    Tree tree;
    std::vector<u8> legacy = {4, 0};
    Put32(legacy, 1);
    // The source word is laid out the other way round from the current one: type in the low byte
    // and index in the top byte, so this is host index 2.
    Put32(legacy, 1u | (2u << 24));
    Put32(legacy, Strova::Key("ParameterSet"));
    Put32(legacy, 0);
    Put32(legacy, Strova::Key("Master"));
    Put32(legacy, 1);
    // Controller 9 in the top byte, channel 1 in the byte below and type 0 at the bottom, matching
    // Source(1, 9).
    Put32(legacy, (9u << 24) | (1u << 16));
    Put32(legacy, Strova::Key("ParameterSet"));
    Put32(legacy, 0);
    Put32(legacy, Strova::Key("Master"));
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    bytes->GetValue() = Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(legacy.data(), static_cast<u32>(legacy.size())));
    const Strova::Address at(Strova::File::ByteArray::GetTypeIndex(), AssignmentManager::kLegacyKey);
    Strova::Array<u8> image;
    {
        // A scratch property set produces the image, so the old bytes reach the manager by the
        // same route as a loaded state: through Decode on the set it was built with.
        Strova::File::PropertySet source;
        source.OnStoreObject(at, Strova::Reference<Strova::Object>(bytes));
        Strova::Data::Encoder encoder(image);
        source.Encode(encoder);
    }
    Strova::Data::Decoder decoder(image.GetView());
    tree.state.Decode(decoder);
    AssignmentManager& m = *tree.manager;
    // One parameter holds one source per type: the MIDI and the host record both land.
    EXPECT_NE(m.GetDestination(AssignmentManager::kHost, Source(u8(2))), nullptr);
    EXPECT_NE(m.GetDestination(AssignmentManager::kMidi, Source(1, 9)), nullptr);
    Strova::Object* left = nullptr;
    // The import uses the old object up. If it stayed in the state, a later save could carry it
    // along next to the current tables.
    tree.state.OnQueryObject(at, left);
    EXPECT_EQ(left, nullptr);
}

namespace
{
// Runs one block at a time through the manager. Output starts again at zero on every Run, so Sent
// reports the last block only.
struct Block
{
    explicit Block(Tree& t) : tree(t) {}
    void Run(std::vector<HostEvent> in)
    {
        input.events = in.data();
        input.count = static_cast<u32>(in.size());
        output.events = slots;
        output.count = 0;
        tree.manager->ProcessNetwork(*tree.patch.network, 32, input, output);
        // The input points into the vector passed by value, which dies when Run returns, so the
        // pointer must not outlive the call.
        input.events = nullptr;
        input.count = 0;
    }
    std::vector<std::array<u32, 3>> Sent() const
    {
        std::vector<std::array<u32, 3>> sent;
        for (u32 i = 0; i < output.count; ++i)
            sent.push_back({slots[i].GetStatus(), slots[i].GetData1(), slots[i].GetData2()});
        return sent;
    }
    Tree& tree;
    HostEvent slots[64];
    Strova::System::AudioPlugin::EventBuffer input, output;
};
} // namespace

// Status 0xB2 is a control change on channel 2. Value 127 drives "Level" to the top of -10..10 and
// is echoed once; an empty block afterwards sends nothing, since nothing has changed.
TEST(HostProcessing, ControlChangesAndTheirEcho)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    m.Assign(Source(2, 7), *tree.Address(0));
    m.Assign(Source(0, 1), *tree.Address(1));
    m.OnClock();
    Block block(tree);
    block.Run({HostEvent::Midi(0, 0, 0xB2, 7, 127)});
    EXPECT_EQ(tree.Value(0), 10.0f);
    EXPECT_EQ(block.Sent(), (std::vector<std::array<u32, 3>>{{0xB2, 7, 127}}));
    block.Run({});
    EXPECT_TRUE(block.Sent().empty());

    // Each value differs from the one before it, so each block has something to echo. For "Mode",
    // 64 / 127 * 4 is about 2.02 and gives 2; going back, 2 / 4 * 127 is 63.5 and the echo is 64.
    struct Case
    {
        u8 controller, data2;
        std::array<u32, 3> echo;
    } cases[] = {
        // The echo says what came in, at the parameter's precision.
        {7, 1, {0xB2, 7, 1}},
        {7, 0x7F, {0xB2, 7, 127}},
        {0x81, 64, {0xB0, 1, 64}}, // controller 1 (high bit dropped), discrete 0..4 gets 2
    };
    for (const Case& c : cases)
    {
        const u8 status = c.controller == 7 ? 0xB2 : 0xB0;
        block.Run({HostEvent::Midi(0, 0, status, c.controller, c.data2)});
        EXPECT_EQ(block.Sent(), (std::vector<std::array<u32, 3>>{c.echo})) << int(c.data2);
    }
    EXPECT_EQ(tree.set->GetStorage().GetValue(1).AsInt(), 2);

    // A parameter moved elsewhere is echoed once, within 0..127 even past its range.
    tree.set->GetStorage().SetValueMT(0, DSP::Integral32(25.0f));
    block.Run({});
    EXPECT_EQ(block.Sent(), (std::vector<std::array<u32, 3>>{{0xB2, 7, 127}}));
    block.Run({});
    EXPECT_TRUE(block.Sent().empty());
    EXPECT_NEAR(tree.Value(0), 25.0f, 0.0f);
}

// Host values are fractions of the range: 0.75 gives -10 + 0.75 * 20 = 5. Index 3 has no parameter
// but still remembers its value, while 200 lies past the 128 published ones and is ignored.
TEST(HostProcessing, HostParameters)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    m.Assign(Source(u8(0)), *tree.Address(0));
    m.OnClock();
    Block block(tree);
    block.Run({HostEvent::Parameter(0, 0, 0.75f), HostEvent::Parameter(0, 3, 0.25f), HostEvent::Parameter(0, 200, 0.5f)});
    EXPECT_EQ(tree.Value(0), 5.0f);
    EXPECT_EQ(m.GetParameterValue(0), 0.75f);
    EXPECT_EQ(m.GetParameterValue(3), 0.25f);
    // Indices past the published parameters change nothing and read as 0.
    EXPECT_EQ(m.GetParameterValue(200), 0.0f);
    m.SetParameterFromHost(200, 1.0f);
    // A direct call reaches the parameter at once, with no block or OnClock in between; half of
    // -10..10 is 0.
    m.SetParameterFromHost(0, 0.5f);
    EXPECT_EQ(tree.Value(0), 0.0f);

    Strova::Array<char> text;
    // An unassigned index answers with a placeholder made from its number, an assigned one with
    // the parameter's name.
    m.GetParameterInfo(3, text);
    EXPECT_EQ(std::string(text.GetData(), text.GetSize()), "{P003}");
    m.GetParameterInfo(0, text);
    EXPECT_EQ(std::string(text.GetData(), text.GetSize()), "Level");
}

TEST(HostProcessing, HostValuesPastTheUnitRangeStopAtItsEdges)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    // Host 0 drives "Level" (real -10..10), host 1 "Mode" (0..4); host 2 is unassigned.
    for (u8 index : {0, 1})
        m.Assign(Source(index), *tree.Address(index));
    m.OnClock();
    Block block(tree);
    // One host value per row, with what "Level", "Mode" and the read-back must then be. Ordered
    // comparisons with NaN are false, so a plain clamp can let it through; here it must land on
    // the lower edge like a negative value.
    struct Case
    {
        float host, level;
        Strova::s32 mode;
        float readBack;
    } cases[] = {
        {1.5f, 10.0f, 4, 1.0f},
        {1e30f, 10.0f, 4, 1.0f},
        {-2.0f, -10.0f, 0, 0.0f},
        {-1e30f, -10.0f, 0, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), -10.0f, 0, 0.0f},
        {std::numeric_limits<float>::infinity(), 10.0f, 4, 1.0f},
    };
    // Runs each value by both routes, as an event in a block and as a direct call, because the
    // limit has to hold on either one.
    for (const Case& c : cases)
        for (bool inBlock : {true, false})
        {
            // Start from the middle, so that an edge value is seen to arrive.
            m.SetParameterFromHost(0, 0.5f);
            m.SetParameterFromHost(1, 0.5f);
            m.SetParameterFromHost(2, 0.5f);
            if (inBlock)
                block.Run({HostEvent::Parameter(0, 0, c.host), HostEvent::Parameter(0, 1, c.host), HostEvent::Parameter(0, 2, c.host)});
            else
                for (u8 index : {0, 1, 2})
                    m.SetParameterFromHost(index, c.host);
            EXPECT_EQ(tree.Value(0), c.level) << c.host << " " << inBlock;
            EXPECT_EQ(tree.set->GetStorage().GetValue(1).AsInt(), c.mode) << c.host << " " << inBlock;
            // Assigned or not, the host reads back what was applied.
            for (u8 index : {0, 1, 2})
                EXPECT_EQ(m.GetParameterValue(index), c.readBack) << c.host << " " << inBlock << " " << int(index);
        }
}

TEST(Assignments, DroppedWhenTheModuleGoesAndEditsReachTheHost)
{
    Tree tree;
    AssignmentManager& m = *tree.manager;
    m.Assign(Source(u8(4)), *tree.Address(2));
    m.OnClock();
    // The set reports its own index 2, "Gain", and the host must hear 4, the index assigned to it,
    // with begin, value and end in that order.
    tree.set->signal.Notify(Zove::Param::kBegin, 2u);
    tree.set->signal.Notify(Zove::Param::kChange, 2u);
    tree.set->signal.Notify(Zove::Param::kEnd, 2u);
    EXPECT_EQ(tree.host.log, (std::vector<std::string>{"begin 4", "value 4", "end 4"}));

    // Taken after the edits above, so that only what follows can raise the count. The assignment
    // goes at the OnClock after the module is detached, and the host is told of the change.
    const int before = tree.host.changes;
    tree.leaf->Detach(tree.group->GetOwnAccess());
    m.OnClock();
    EXPECT_EQ(m.GetAssignments(AssignmentManager::kHost).GetSize(), 0u);
    EXPECT_GT(tree.host.changes, before);
}
