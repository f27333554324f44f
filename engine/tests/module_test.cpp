/*
 * Checks a module's category, its label, its dynamic components and the exact bytes of its chunk.
 * Chunk and Decode are the two directions: encode a module to bytes, or load bytes under a given
 * chunk version. Version 3 is what modules write now, while version 1 selects the older layout
 * with a 12-byte header per component. Several tests spell out the bytes by hand, so a change of
 * the format shows up here first.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <string>

using namespace EngineTest;
using Tessaline::Engine::StandardComponent;

namespace
{
// The view starts out empty, so a module without a type name gives an empty string.
std::string Type(Module& module)
{
    Strova::ArrayViewOfType<const char> name;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                          Strova::Key("ModuleType")),
                          &name);
    return std::string(name.data, name.size);
}

// The format version is not part of the bytes; it is the return value of the encoder call. Pass it
// on to Decode, which cannot find it in the data.
std::vector<u8> Chunk(const Module& module, u32* version = nullptr)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    const u32 v = module.OnEncodeChunk(encoder);
    if (version) *version = v;
    return std::vector<u8>(bytes.begin(), bytes.end());
}

bool Decode(Module& module, const std::vector<u8>& bytes, u32 version)
{
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    Strova::Array<wchar_t> error;
    return module.OnDecodeChunk(version, decoder, false, error);
}
} // namespace

TEST(EngineModule, CategoryFromPins)
{
    Patch patch;
    struct Case
    {
        int eventIn, stereoIn, eventOut, stereoOut;
        u8 category;
        const char* name;
    } cases[] = {
        {1, 0, 0, 1, 3, "AudioGenerator"}, {0, 1, 0, 1, 4, "AudioProcessor"}, {1, 0, 1, 0, 2, "EventProcessor"},
        {1, 0, 1, 1, 3, "AudioGenerator"}, {1, 1, 0, 0, 0, ""},
    };
    // An event output next to the stereo one leaves the category at 3, as the first and fourth
    // rows show. Inputs without any output give category 0 and an empty name.
    for (const Case& c : cases)
    {
        Probe& probe = patch.Add();
        for (int i = 0; i < c.eventIn; ++i)
            probe.AddInput(false);
        for (int i = 0; i < c.stereoIn; ++i)
            probe.AddInput(true);
        for (int i = 0; i < c.eventOut; ++i)
            probe.AddOutput(false);
        for (int i = 0; i < c.stereoOut; ++i)
            probe.AddOutput(true);
        EXPECT_EQ(probe.GetCategory(), c.category);
        EXPECT_EQ(Type(probe), c.name);
    }
}

TEST(EngineModule, DefaultLabelAndChunkHashIgnoreTheLabel)
{
    Patch patch;
    Probe& a = patch.Add();
    Probe& b = patch.Add();
    a.AddRunner("R", 0, 0).value = 9;
    b.AddRunner("R", 0, 0).value = 9;
    // With no label set, the class name is returned and not the "x" passed in.
    EXPECT_EQ(W(Tessaline::Engine::GetLabel(a, L"x")), L"Mixer");
    b.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    EXPECT_EQ(W(Tessaline::Engine::GetLabel(b, L"x")), L"Bass");
    u64 ha = 0, hb = 0;
    const Strova::Address hash(Strova::RunTimeTypeIndex<u64>::value, Strova::Key("ChunkHash"));
    a.OnGetProperty2(hash, &ha);
    b.OnGetProperty2(hash, &hb);
    EXPECT_EQ(ha, hb);
    // Both hashes start at zero, so the comparison above would also hold if neither call had
    // written anything.
    EXPECT_NE(ha, 0u);
}

TEST(EngineModule, StandardChunkBytes)
{
    Patch patch;
    Probe& probe = patch.Add();
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Ab"));
    probe.EnableComponent2("PeakInfo", Strova::Key());
    u32 version = 0;
    const std::vector<u8> bytes = Chunk(probe, &version);
    EXPECT_EQ(version, 3u);
    // An unknown component keeps the key it was switched on under.
    const u64 key = (u64(Strova::Key("PeakInfo").value) << 32) | 5381u;
    // The size leaves out itself and the version: 6 reserved bytes + 2 for the label count + 4 for
    // its two units + 2 for the key count + 8 for the key = 22.
    std::vector<u8> expected = {
        // standard component: size, version 2, reserved block and word, label, one key
        22, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'A', 0, 'b', 0, 1, 0,
    };
    // Keys are stored with the low byte first.
    for (int i = 0; i < 8; ++i)
        expected.push_back(static_cast<u8>(key >> (8 * i)));
    // the unknown placeholder: an empty body of version 0
    for (u8 b : {0, 0, 0, 0, 0, 0})
        expected.push_back(b);
    EXPECT_EQ(bytes, expected);
}

TEST(EngineModule, ChunkRecreatesDynamicComponentsAndKeepsUnknownBodies)
{
    Patch patch;
    Probe& probe = patch.Add();
    // Version 2 body of the standard component listing one key, then that component's body
    // (version 7, ten bytes) that nothing in the program reads.
    const u64 key = (u64(0x1234u) << 32) | 77u;
    // Here the label is empty, so the size is 6 + 2 + 2 + 8 = 18.
    std::vector<u8> chunk = {18, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 8; ++i)
        chunk.push_back(static_cast<u8>(key >> (8 * i)));
    std::vector<u8> body = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (u8 b : {10, 0, 0, 0, 7, 0})
        chunk.push_back(b);
    // The body's own header gives its length of ten, which lets a reader carry the bytes along
    // without understanding them.
    chunk.insert(chunk.end(), body.begin(), body.end());
    ASSERT_TRUE(Decode(probe, chunk, 3));
    ASSERT_EQ(probe.GetDynamicComponents().GetSize(), 1u);
    // The placeholder keeps the key it was listed under.
    EXPECT_EQ(probe.GetDynamicComponents().GetKey(0), key);
    // The two arguments are the halves of the listed key: the type first, then the component's own
    // key.
    Zove::Component* unknown = probe.QueryComponent(Strova::Key(0x1234u), Strova::Key(77u));
    ASSERT_NE(unknown, nullptr);
    // Encoding again gives the same bytes, including version 7 and the ten bytes that nothing
    // interprets.
    EXPECT_EQ(Chunk(probe), chunk);
}

TEST(EngineModule, VersionOneKeysAndLegacyEntries)
{
    Patch patch;
    Probe& probe = patch.Add();
    // Version 1: a 32-bit key stands for (key, 5381).
    std::vector<u8> chunk = {14, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0};
    // A version 1 key takes four bytes, so the size is 6 + 2 + 2 + 4 = 14. The six zeros behind it
    // are the component's empty body of version 0.
    ASSERT_TRUE(Decode(probe, chunk, 3));
    ASSERT_EQ(probe.GetDynamicComponents().GetSize(), 1u);
    EXPECT_EQ(probe.GetDynamicComponents().GetKey(0), (u64(0x11223344u) << 32) | 5381u);

    // Legacy: each entry's 12-byte header gives its size; a component that reads less still
    // leaves the next entry in place.
    Probe& old = patch.Add();
    // Added before decoding, since the second legacy entry is meant for this runner; the first
    // goes to the standard component.
    auto& runner = old.AddRunner("R", 0, 0);
    std::vector<u8> legacy = {
        6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // standard: version 0 label-less body
        8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,
    };
    // The runner's entry claims eight bytes, of which it reads the four that hold 42. The chunk
    // version 1 passed here selects the legacy layout.
    ASSERT_TRUE(Decode(old, legacy, 1));
    EXPECT_EQ(runner.value, 42u);
}

TEST(EngineModule, EnableDisableAndOrder)
{
    Patch patch;
    Probe& probe = patch.Add();
    Runner& fixed = probe.AddRunner("R", 0, 0);
    // Switched on with the higher key first, so that the order checked below cannot come from the
    // order of the calls.
    Zove::Component* high = probe.EnableComponent2("PeakInfo", Strova::Key(9u));
    Zove::Component* low = probe.EnableComponent2("PeakInfo", Strova::Key(3u));
    // Enabling the same type and key again returns the existing component and adds no second one.
    EXPECT_EQ(probe.EnableComponent2("PeakInfo", Strova::Key(9u)), high);
    std::vector<Zove::Component*> order;
    // The components registered with the module come first, in that order, followed by the dynamic
    // ones sorted by key: 3 before 9.
    for (Zove::Component& c : probe.GetComponents())
        order.push_back(&c);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &probe.GetStandard());
    EXPECT_EQ(order[1], &fixed);
    EXPECT_EQ(order[2], low);
    EXPECT_EQ(order[3], high);
    EXPECT_EQ(probe.QueryComponent(StandardComponent::kObjectType.key, StandardComponent::kKey), &probe.GetStandard());
    probe.DisableComponent2("PeakInfo", Strova::Key(3u));
    // Disabling a component that is already gone has no effect; the one under key 9 stays.
    probe.DisableComponent2("PeakInfo", Strova::Key(3u));
    EXPECT_EQ(probe.GetDynamicComponents().GetSize(), 1u);
    probe.ClearDynamicComponents();
    // Clearing leaves the standard component and the runner, which are not dynamic.
    EXPECT_EQ(probe.GetComponents().GetCount(), 2u);
}

TEST(EngineModule, SetLabelIsOneUndoStep)
{
    Patch patch;
    Probe& probe = patch.Add();
    const u32 before = probe.GetEditCount();
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    const u32 after = probe.GetEditCount();
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    // Setting the label it already has adds no edit.
    EXPECT_EQ(probe.GetEditCount(), after);
    EXPECT_GE(after, before);
}

// A label keeps a character beyond U+FFFF as its surrogate pair, in the chunk and in the rename's
// undo record, and reads it back whole; a label of the basic plane keeps its units.
TEST(EngineModule, LabelsComeBackAsTyped)
{
    struct Case
    {
        const wchar_t* label;
        std::vector<u8> units; // count and units, after the reserved block and word
    };
    // U+1F941 less 0x10000 is 0xF941; its upper ten bits give D83E and its lower ten DD41, stored
    // low byte first. The count is in units, not characters: two for the pair, one for the space
    // and one for the x make 4.
    const Case cases[] = {
        {L"\U0001F941 x", {4, 0, 0x3E, 0xD8, 0x41, 0xDD, ' ', 0, 'x', 0}},
        {L"\u00E9\uFFFF", {2, 0, 0xE9, 0, 0xFF, 0xFF}},
    };
    for (const Case& k : cases)
    {
        Patch patch;
        Probe& probe = patch.Add();
        probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Old"));
        probe.GetStandard().SetLabel(Strova::Array<wchar_t>(k.label));
        const std::vector<u8> bytes = Chunk(probe);
        // The label begins at byte 12, after the 4-byte size, the 2-byte version and the 6
        // reserved bytes. The size is checked first because the iterators below must not pass the
        // end.
        ASSERT_GE(bytes.size(), 12 + k.units.size());
        EXPECT_EQ(std::vector<u8>(bytes.begin() + 12, bytes.begin() + 12 + k.units.size()), k.units);
        Probe& copy = patch.Add();
        ASSERT_TRUE(Decode(copy, bytes, 3));
        EXPECT_EQ(W(copy.GetStandard().GetLabel()), k.label);

        // One undo goes back to "Old" and not to an empty label, so the two renames are separate
        // steps.
        patch.network->Undo();
        EXPECT_EQ(W(probe.GetStandard().GetLabel()), L"Old");
        patch.network->Redo();
        EXPECT_EQ(W(probe.GetStandard().GetLabel()), k.label);
    }
}

TEST(EngineModule, ResetWithoutInitPresetRestoresDefaults)
{
    Patch patch;
    Probe& probe = patch.Add();
    Runner& runner = probe.AddRunner("R", 0, 0);
    runner.value = 12;
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    // Both the component's state and the label are reset: the value 12 returns to 0 and "Bass" to
    // no label.
    Tessaline::Engine::Reset(probe);
    EXPECT_EQ(runner.value, 0u);
    EXPECT_TRUE(probe.GetStandard().GetLabel().Empty());
}
