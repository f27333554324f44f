/*
 * Checks the mixer as an edited and stored object: its channels, pins, parameter keys and IDs,
 * undo and redo, chunk reading and writing, copy and paste, and its run inside a network. Edits go
 * through the mixer, which keeps channel list, input pins and parameter storage in step, and the
 * tests read those back through small helpers. Stored data is compared as bytes, partly against
 * bodies put together by hand for the current and the older layout. Channel IDs tie it together:
 * they outlive a change of position and form the low half of a channel's parameter keys.
 */
#include "engine/effects/mixer/tests/mixer_support.h"

#include "engine/groups/module_type.h"
#include "engine/module.h"
#include "strova/data/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace MixerTest;
using namespace Tessaline::Engine;
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
// Returns the keys in storage order, so a comparison also catches parameters that swap places.
std::vector<u32> Keys(const MixerImpl& mixer)
{
    const Zove::Param::Allocation& set = mixer.GetParameters().GetStorage();
    std::vector<u32> keys;
    for (u32 i = 0; i < set.GetCount(); ++i)
        keys.push_back(set.keys[i].value);
    return keys;
}

std::vector<u16> Ids(const MixerImpl& mixer)
{
    std::vector<u16> ids;
    for (const auto& c : mixer.inputs)
        ids.push_back(c->id);
    return ids;
}

// The result begins with the header Encode writes, a 32-bit length and a 16-bit version, before
// the body itself.
std::vector<u8> Body(const Zove::Component& component)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Reads a body straight into the component, as a module chunk of that version would.
bool DecodeBody(Zove::Component& component, u16 version, const std::vector<u8>& body)
{
    // The bytes come without the length and version that Body's result starts with, so the version
    // is handed in separately.
    Strova::Data::Decoder decoder(body.data(), u32(body.size()));
    component.OnDecode(version, decoder, false);
    return !decoder.HasFailed();
}

// Stored numbers are little-endian, low byte first, whatever the machine. The wider helpers build
// on this one and put the low half first.
void Put16(std::vector<u8>& b, u32 v)
{
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
void Put32(std::vector<u8>& b, u32 v)
{
    Put16(b, v);
    Put16(b, v >> 16);
}
void Put64(std::vector<u8>& b, Strova::u64 v)
{
    Put32(b, u32(v));
    Put32(b, u32(v >> 32));
}

// A version-1 body: the counts and channel records as given (name, id, reserved).
struct Stored
{
    std::wstring name;
    u16 id;
    u8 reserved;
};
// Writes the counts as told without checking them against the records, which lets a test build
// bodies that contradict themselves. The output's record comes last, and an output byte of 0
// stands for one output.
std::vector<u8> BodyV1(u16 next, u32 inputs, u32 outputByte, const std::vector<Stored>& channels)
{
    std::vector<u8> b;
    Put16(b, next);
    Put16(b, 0);
    b.push_back(u8(inputs));
    b.push_back(u8(outputByte));
    Put32(b, 0);
    for (const Stored& c : channels)
    {
        Put16(b, u32(c.name.size()));
        for (wchar_t ch : c.name)
            Put16(b, u32(ch));
        Put16(b, c.id);
        b.push_back(c.reserved);
    }
    return b;
}

// The older record has a 32-bit name length and a 32-bit ID, 11 bytes for an empty name. The
// 0xBEEF word and the 0xABCD half of the ID are filler that must leave no trace: 0xABCD0001 has to
// read as ID 1.
std::vector<u8> OldRecord(const std::wstring& name, u32 id, u8 reserved)
{
    std::vector<u8> b;
    Put32(b, u32(name.size()));
    for (wchar_t ch : name)
        Put16(b, u32(ch));
    Put16(b, 0xBEEF);
    Put32(b, id | 0xABCD0000u);
    b.push_back(reserved);
    return b;
}

float Value(const MixerImpl& mixer, u32 index) { return mixer.GetParameters().GetStorage().GetValue(index).AsFloat(); }
} // namespace

TEST(Mixer, ANewMixerHasOneInputAndOneOutput)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    // The low 16 bits of a key are the channel's ID and the bits above tell the slot. The output
    // with ID 2 comes first with gain and pan, then input 1 with enable, gain and pan.
    EXPECT_EQ(Keys(mixer), (std::vector<u32>{0xF0002, 0x100002, 0x1, 0x10001, 0x20001}));
    EXPECT_EQ(mixer.nextChannelId, 3);
    ASSERT_EQ(mixer.GetNumChannels(), 1u);
    EXPECT_EQ(mixer.GetChannel(0)->id, 1);
    EXPECT_EQ(mixer.GetOutputChannel(0)->id, 2);
    EXPECT_EQ(mixer.GetInputs().GetCount(), 1u);
    EXPECT_EQ(mixer.GetOutputs().GetCount(), 1u);
    EXPECT_EQ(mixer.GetChannel(1), nullptr);
    EXPECT_EQ(mixer.GetOutputChannel(1), nullptr);

    const Mixer::Channel& in = *mixer.GetChannel(0);
    const Mixer::Channel& out = *mixer.GetOutputChannel(0);
    EXPECT_EQ(in.GetParameterIndex(Mixer::Channel::kEnable), 2u);
    EXPECT_EQ(in.GetParameterIndex(Mixer::Channel::kGain), 3u);
    EXPECT_EQ(in.GetParameterIndex(Mixer::Channel::kPan), 4u);
    EXPECT_EQ(in.GetParameterIndex(Mixer::Channel::ParamID(3)), Mixer::Channel::kNone);
    // The output has no switch, so code that goes through the slots of any channel must expect
    // kNone here.
    EXPECT_EQ(out.GetParameterIndex(Mixer::Channel::kEnable), Mixer::Channel::kNone);
    EXPECT_EQ(out.GetParameterIndex(Mixer::Channel::kGain), 0u);
    EXPECT_EQ(out.GetParameterIndex(Mixer::Channel::kPan), 1u);
    EXPECT_FLOAT_EQ(Value(mixer, 0), 0.708f);
    EXPECT_EQ(mixer.GetParameters().GetStorage().GetValue(2).AsInt(), 1);

    EXPECT_EQ(std::wstring(Tessaline::Engine::GetLabel(mixer, L"").GetData(), 7), L"Mixer 1");
    // Read in order: length 20, version 1, next ID 3, a zero word, one input, output byte 0, four
    // zero bytes. Then come two channels of five bytes, each an empty name, its ID and the
    // reserved byte.
    EXPECT_EQ(Body(*mixer.component), (std::vector<u8>{0x14, 0, 0, 0, 1, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                                         1, 0, 0, 0, 0, 2, 0, 0}));
}

TEST(Mixer, SixteenInputsAtMostAndTheLastNeverGoes)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    for (int i = 0; i < 15; ++i)
    {
        Zove::Core::Pin* pin = mixer.AddChannel();
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin, mixer.GetInputs().GetLast());
    }
    // The output took ID 2 when the mixer was made, so the added inputs run from 3 to 17.
    std::vector<u16> expected{1};
    for (u16 id = 3; id <= 17; ++id)
        expected.push_back(id);
    EXPECT_EQ(Ids(mixer), expected);
    const u32 steps = rig.patch.network->GetPosition();
    EXPECT_EQ(mixer.AddChannel(), nullptr);
    EXPECT_EQ(mixer.GetNumChannels(), 16u);
    EXPECT_EQ(mixer.GetInputs().GetCount(), 16u);
    // The refused channel must not leave an undo step behind, or the user would undo nothing.
    EXPECT_EQ(rig.patch.network->GetPosition(), steps);
    // Two parameters of the output and three for each input make 50.
    EXPECT_EQ(Keys(mixer).size(), 2u + 3 * 16);
    EXPECT_EQ(std::wstring(Tessaline::Engine::GetLabel(mixer, L"").GetData(), 8), L"Mixer 16");

    Rig one;
    // The single input stays, and the refusal is not recorded as a step either.
    one.mixer.RemoveChannel(0);
    EXPECT_EQ(one.mixer.GetNumChannels(), 1u);
    EXPECT_EQ(one.patch.network->GetPosition(), 0u);
}

TEST(Mixer, RemovingTheMiddleInputKeepsTheOthersAndTheirValues)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    mixer.AddChannel();
    mixer.AddChannel();
    const Zove::Param::Allocation& set = mixer.GetParameters().GetStorage();
    // The three inputs get different values, and just the last one is switched off, so a mix-up
    // after the removal would show.
    for (u32 c = 0; c < 3; ++c)
    {
        const Mixer::Channel& ch = *mixer.GetChannel(c);
        set.SetValueMT(ch.GetParameterIndex(Mixer::Channel::kGain), 0.1f * float(c + 1));
        set.SetValueMT(ch.GetParameterIndex(Mixer::Channel::kPan), -0.2f * float(c + 1));
        set.SetValueMT(ch.GetParameterIndex(Mixer::Channel::kEnable), DSP::Integral32(u32(c != 2)));
    }
    // The pins are kept as pointers to prove below that the same pins survive, not merely as many
    // of them.
    Zove::Core::Pin* first = mixer.GetInputs().GetFirst();
    Zove::Core::Pin* third = mixer.GetInputs().GetLast();

    // An index past the end, even the largest one, is ignored and must not wrap to a valid
    // channel.
    mixer.RemoveChannel(3);
    mixer.RemoveChannel(0xFFFFFFFF);
    EXPECT_EQ(mixer.GetNumChannels(), 3u);
    mixer.RemoveChannel(1);
    EXPECT_EQ(Ids(mixer), (std::vector<u16>{1, 4}));
    EXPECT_EQ(mixer.GetInputs().GetFirst(), first);
    EXPECT_EQ(mixer.GetInputs().GetLast(), third);
    EXPECT_EQ(mixer.GetInputs().GetCount(), 2u);
    // Storage and parameter indices are fetched again, because the set shrinks from 11 parameters
    // to 8 and a former index may mean something else.
    const Zove::Param::Allocation& now = mixer.GetParameters().GetStorage();
    const Mixer::Channel& a = *mixer.GetChannel(0);
    const Mixer::Channel& b = *mixer.GetChannel(1);
    EXPECT_EQ(a.GetIndex(), 0u);
    EXPECT_EQ(b.GetIndex(), 1u);
    EXPECT_FLOAT_EQ(now.GetValue(a.GetParameterIndex(Mixer::Channel::kGain)).AsFloat(), 0.1f);
    // The former third input is now at index 1 and must still have its own 0.3, not the 0.2 of the
    // input that stood there.
    EXPECT_FLOAT_EQ(now.GetValue(b.GetParameterIndex(Mixer::Channel::kGain)).AsFloat(), 0.3f);
    EXPECT_FLOAT_EQ(now.GetValue(b.GetParameterIndex(Mixer::Channel::kPan)).AsFloat(), -0.6f);
    EXPECT_EQ(now.GetValue(a.GetParameterIndex(Mixer::Channel::kEnable)).AsInt(), 1);
    EXPECT_EQ(now.GetValue(b.GetParameterIndex(Mixer::Channel::kEnable)).AsInt(), 0);
}

TEST(Mixer, UndoAndRedoOfAddingAChannel)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    const Zove::Param::Allocation* before = &mixer.GetParameters().GetStorage();
    // With one input, index 3 is that input's gain. It is set before the step is recorded, so both
    // undo and redo have to keep it.
    before->SetValueMT(3, 0.25f);
    mixer.AddChannel();
    mixer.GetParameters().GetStorage().SetValueMT(mixer.GetChannel(1)->GetParameterIndex(Mixer::Channel::kGain), 0.5f);
    // A later edit of the new channel's value belongs to no record; the redo state holds the
    // value it had when the record closed.
    rig.patch.network->Undo();
    EXPECT_EQ(mixer.GetNumChannels(), 1u);
    EXPECT_EQ(mixer.GetInputs().GetCount(), 1u);
    // The counter goes back along with the channel, so the redo hands out ID 3 again and the
    // parameter keys match.
    EXPECT_EQ(mixer.nextChannelId, 3);
    EXPECT_FLOAT_EQ(Value(mixer, mixer.GetChannel(0)->GetParameterIndex(Mixer::Channel::kGain)), 0.25f);
    rig.patch.network->Redo();
    ASSERT_EQ(mixer.GetNumChannels(), 2u);
    EXPECT_EQ(mixer.GetInputs().GetCount(), 2u);
    EXPECT_EQ(Ids(mixer), (std::vector<u16>{1, 3}));
    EXPECT_EQ(mixer.nextChannelId, 4);
    EXPECT_FLOAT_EQ(Value(mixer, mixer.GetChannel(0)->GetParameterIndex(Mixer::Channel::kGain)), 0.25f);
    // The redo brings back the default of 0.708, not the 0.5 written after the step was closed.
    EXPECT_FLOAT_EQ(Value(mixer, mixer.GetChannel(1)->GetParameterIndex(Mixer::Channel::kGain)), 0.708f);
}

// "Purge Channels" removes unconnected inputs with no record of the connections: undo and
// redo must put each channel back on its own pin, or a source plays through another strip.
TEST(Mixer, UndoAndRedoOfRemovingAChannelKeepEveryChannelOnItsPin)
{
    struct Case
    {
        // Middle, first and last input are removed in turn, since a pin put back at the wrong
        // place would shift the others differently in each case.
        u32 removed;
        bool connected; // whether the removed input had a source
    };
    for (const Case& c : std::vector<Case>{{1, false}, {0, false}, {2, false}, {1, true}})
    {
        SCOPED_TRACE(c.removed);
        Rig rig;
        MixerImpl& mixer = rig.mixer;
        mixer.AddChannel();
        mixer.AddChannel();
        std::vector<Zove::Core::Pin*> sources;
        u32 at = 0;
        for (Zove::Core::Pin* pin = mixer.GetInputs().GetFirst(); pin; pin = pin->GetNext(), ++at)
        {
            EngineTest::Probe& p = rig.patch.Add();
            sources.push_back(&p.AddOutput());
            // Leaves the input to be removed without a source unless the case asks for one; the
            // others are connected.
            if (at != c.removed || c.connected) sources.back()->AddDestination(p.GetOwnAccess(), *pin);
        }
        // Lists the source of each input pin in pin order, with null for an unconnected one. This
        // shows which signal reaches which strip.
        auto sourcesNow = [&mixer]()
        {
            std::vector<Zove::Core::Pin*> now;
            for (Zove::Core::Pin* pin = mixer.GetInputs().GetFirst(); pin; pin = pin->GetNext())
                now.push_back(pin->GetSource());
            return now;
        };
        const std::vector<Zove::Core::Pin*> before = sourcesNow();
        const std::vector<u16> ids = Ids(mixer);

        mixer.RemoveChannel(c.removed);
        std::vector<Zove::Core::Pin*> after = before;
        after.erase(after.begin() + c.removed);
        ASSERT_EQ(sourcesNow(), after);

        rig.patch.network->Undo();
        EXPECT_EQ(Ids(mixer), ids);
        // A source of the removed input comes back with the group's own record, not this one.
        std::vector<Zove::Core::Pin*> undone = before;
        // For the connected case with sources s0, s1, s2, removing input 1 leaves s0, s2, and the
        // undo gives s0, null, s2. The null must be at the removed place and nowhere else.
        undone[c.removed] = nullptr;
        EXPECT_EQ(sourcesNow(), undone);
        rig.patch.network->Redo();
        EXPECT_EQ(Ids(mixer).size(), 2u);
        EXPECT_EQ(sourcesNow(), after);
    }
}

TEST(Mixer, TheChunkReadsBackWhatItWrote)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    for (int i = 0; i < 15; ++i)
        mixer.AddChannel();
    mixer.GetChannel(4)->name = Strova::Array<wchar_t>(L"Kick");
    mixer.GetChannel(15)->name = Strova::Array<wchar_t>(L"\x00E9t\x00E9");
    mixer.GetChannel(15)->reserved = 7;
    mixer.GetOutputChannel(0)->name = Strova::Array<wchar_t>(L"Main \U0001F941");
    // Shifts the named channels down by one, so Kick is found at index 3 and the reserved 7 at
    // index 14. The input added next gets a fresh ID, so position and ID no longer run in
    // parallel.
    mixer.RemoveChannel(0);
    mixer.AddChannel();
    const std::vector<u8> chunk = Body(*mixer.component);

    Rig other;
    Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
    // Decode reads the header as well, so the chunk goes in just as Body returned it.
    other.mixer.component->Decode(decoder, false);
    EXPECT_FALSE(decoder.HasFailed());
    // Writing the decoded mixer again must give the same bytes, which also covers fields that are
    // not compared one by one below.
    EXPECT_EQ(Body(*other.mixer.component), chunk);
    EXPECT_EQ(Ids(other.mixer), Ids(mixer));
    EXPECT_EQ(std::wstring(other.mixer.GetChannel(3)->name.GetData(), 4), L"Kick");
    // A character beyond U+FFFF went out as its surrogate pair and came back whole.
    const auto& main = other.mixer.GetOutputChannel(0)->name;
    EXPECT_EQ(std::wstring(main.GetData(), main.GetSize()), L"Main \U0001F941");
    // The length counts 16-bit units: five for the text and two for the pair D83E DD41, 7 in all,
    // whatever the size of wchar_t is.
    const std::vector<u8> pair{7, 0, 'M', 0, 'a', 0, 'i', 0, 'n', 0, ' ', 0, 0x3E, 0xD8, 0x41, 0xDD};
    EXPECT_NE(std::search(chunk.begin(), chunk.end(), pair.begin(), pair.end()), chunk.end());
    EXPECT_EQ(other.mixer.GetChannel(14)->reserved, 7);
    EXPECT_EQ(other.mixer.GetInputs().GetCount(), 16u);
    EXPECT_EQ(Keys(other.mixer), Keys(mixer));
    other.mixer.RemoveChannel(0);
    other.mixer.AddChannel();
    // The ID counter is stored too: after the same edit the copy hands out the ID the first mixer
    // would give next.
    EXPECT_EQ(other.mixer.GetChannel(15)->id, mixer.nextChannelId);
}

TEST(Mixer, ChunksOutsideTheLayoutAreRefusedAndChangeNothing)
{
    const std::vector<Stored> two{{L"a", 5, 0}, {L"", 6, 0}};
    const std::vector<Stored> three{{L"a", 5, 0}, {L"b", 7, 0}, {L"", 6, 0}};
    std::vector<Stored> seventeen;
    // Seventeen inputs need 18 records, because the output's follows them. The body is complete,
    // and the count is the reason to refuse it.
    for (u16 i = 0; i < 18; ++i)
        seventeen.push_back({L"", u16(10 + i), 0});
    std::vector<u8> truncated = BodyV1(9, 2, 0, three);
    // Cuts the reserved byte of the last record, so the failure comes at the very end, after the
    // other channels could be read.
    truncated.resize(truncated.size() - 1);
    std::vector<u8> longName = BodyV1(9, 1, 0, {});
    // Announces 65535 characters with none behind them, so the length has to be checked against
    // the bytes that remain.
    Put16(longName, 0xFFFF);
    struct Case
    {
        const char* what;
        std::vector<u8> body;
    } cases[] = {
        {"no inputs", BodyV1(9, 0, 0, {{L"", 6, 0}})},
        {"seventeen inputs", BodyV1(30, 17, 0, seventeen)},
        {"two outputs", BodyV1(9, 1, 1, three)},
        {"too few bytes", truncated},
        {"a name longer than the body", longName},
        {"two channels of one ID", BodyV1(9, 2, 0, {{L"a", 5, 0}, {L"b", 6, 0}, {L"", 5, 0}})},
        {"an input sharing the output's ID", BodyV1(9, 1, 0, {{L"a", 6, 0}, {L"", 6, 0}})},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        // Two inputs differ from a new mixer's one, so a decoder that resets the mixer before it
        // refuses would be noticed.
        rig.mixer.AddChannel();
        const std::vector<u8> before = Body(*rig.mixer.component);
        const std::vector<u32> keys = Keys(rig.mixer);
        EXPECT_FALSE(DecodeBody(*rig.mixer.component, 1, c.body)) << c.what;
        EXPECT_EQ(Body(*rig.mixer.component), before) << c.what;
        EXPECT_EQ(Keys(rig.mixer), keys) << c.what;
    }
    Rig rig;
    // The same three records are accepted when the counts fit them, so the refusals above come
    // from the counts and the missing byte.
    EXPECT_TRUE(DecodeBody(*rig.mixer.component, 1, BodyV1(9, 2, 0, three)));
    EXPECT_EQ(Ids(rig.mixer), (std::vector<u16>{5, 7}));
}

TEST(Mixer, NewChannelsTakeTheNextUnusedId)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    // Stored by a mixer whose counter came round again: 65535 and 1 are taken.
    ASSERT_TRUE(DecodeBody(*mixer.component, 1, BodyV1(65535, 2, 0, {{L"", 65535, 0}, {L"", 0, 0}, {L"", 1, 0}})));
    // The counter starts at 65535, which is taken, wraps to 0, also taken, and passes the output's
    // 1 before it settles on 2. The next channel gets 3.
    mixer.AddChannel();
    mixer.AddChannel();
    EXPECT_EQ(Ids(mixer), (std::vector<u16>{65535, 0, 2, 3}));
    std::vector<u32> keys = Keys(mixer);
    // Once sorted, equal keys would be neighbours, so finding no such pair proves that no two
    // parameters share a key.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(Mixer, OldChannelRecordsAndAVersionZeroMixerKeepsItsGains)
{
    EXPECT_EQ(OldRecord(L"", 1, 0).size(), 11u);

    // The module chunk of an older version: 12-byte headers and version-0 bodies of the
    // standard component, the mixer and its parameters (64-bit identifiers).
    std::vector<u8> mixerBody;
    Put32(mixerBody, 0x12345678);
    Put16(mixerBody, 4);
    Put16(mixerBody, 0);
    // The 2 is the number of inputs; their records follow, and the output's comes last.
    for (u8 b : {0, 0, 2, 0, 0, 0, 0, 0})
        mixerBody.push_back(b);
    for (const auto& r : {OldRecord(L"Bass", 1, 3), OldRecord(L"", 2, 0), OldRecord(L"Out", 3, 0)})
        mixerBody.insert(mixerBody.end(), r.begin(), r.end());

    struct Old
    {
        u32 index;
        const char* name;
        float value;
    };
    // The first number is the channel's ID: 1 and 2 are the inputs and 3 the output, whose gain
    // and pan had names of their own.
    const Old values[] = {{1, "On", 0}, {1, "Gain", 0.25f}, {1, "Pan", -0.5f}, {2, "On", 1},
                          {2, "Gain", 0.9f}, {2, "Pan", 0.75f}, {3, "OutputGain", 0.5f}, {3, "OutputPan", 0.125f}};
    std::vector<u8> paramBody;
    Put16(paramBody, 8);
    // An identifier holds the channel's ID in the upper 32 bits and the key of the parameter's
    // name in the lower. The whole list of identifiers is written first and the values follow in
    // the same order.
    for (const Old& v : values)
        Put64(paramBody, (Strova::u64(v.index) << 32) | Strova::Key(Strova::MakeView(v.name)).value);
    // The switch is stored as an integer and the others as float bits. Writing 1.0f here would
    // store 0x3F800000 instead of 1.
    for (const Old& v : values)
        Put32(paramBody, std::string(v.name) == "On" ? u32(v.value) : DSP::Integral32(v.value).bits);

    std::vector<u8> chunk;
    // Puts the 12-byte header before a body: its size, then two zero fields, which make it version
    // 0.
    auto component = [&chunk](const std::vector<u8>& body)
    {
        Put32(chunk, u32(body.size()));
        Put32(chunk, 0);
        Put32(chunk, 0);
        chunk.insert(chunk.end(), body.begin(), body.end());
    };
    std::vector<u8> standard;
    Put16(standard, 0);
    // The order matters: the standard component comes first, then the mixer and last the
    // parameters, which need the mixer's channels to find their places.
    component(standard);
    component(mixerBody);
    component(paramBody);

    Rig rig;
    MixerImpl& mixer = rig.mixer;
    Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(mixer.OnDecodeChunk(1, decoder, false, error));
    ASSERT_EQ(Ids(mixer), (std::vector<u16>{1, 2}));
    EXPECT_EQ(mixer.GetOutputChannel(0)->id, 3);
    // Taken from the stored counter, one past the highest ID in use.
    EXPECT_EQ(mixer.nextChannelId, 4);
    EXPECT_EQ(std::wstring(mixer.GetChannel(0)->name.GetData(), 4), L"Bass");
    EXPECT_EQ(mixer.GetChannel(0)->reserved, 3);
    const Mixer::Channel& a = *mixer.GetChannel(0);
    const Mixer::Channel& b = *mixer.GetChannel(1);
    const Zove::Param::Allocation& set = mixer.GetParameters().GetStorage();
    EXPECT_EQ(set.GetValue(a.GetParameterIndex(Mixer::Channel::kEnable)).AsInt(), 0);
    EXPECT_EQ(set.GetValue(b.GetParameterIndex(Mixer::Channel::kEnable)).AsInt(), 1);
    EXPECT_FLOAT_EQ(set.GetValue(a.GetParameterIndex(Mixer::Channel::kGain)).AsFloat(), 0.25f);
    EXPECT_FLOAT_EQ(set.GetValue(a.GetParameterIndex(Mixer::Channel::kPan)).AsFloat(), -0.5f);
    EXPECT_FLOAT_EQ(set.GetValue(b.GetParameterIndex(Mixer::Channel::kGain)).AsFloat(), 0.9f);
    EXPECT_FLOAT_EQ(set.GetValue(b.GetParameterIndex(Mixer::Channel::kPan)).AsFloat(), 0.75f);
    // OutputGain and OutputPan end up at indices 0 and 1, where the output's parameters live now.
    EXPECT_FLOAT_EQ(set.GetValue(0).AsFloat(), 0.5f);
    EXPECT_FLOAT_EQ(set.GetValue(1).AsFloat(), 0.125f);
}

TEST(Mixer, ANameBeyondTheBasicPlaneIsCopiedWhole)
{
    Rig rig;
    rig.mixer.AddChannel();
    Mixer::Channel& a = *rig.mixer.GetChannel(0);
    Mixer::Channel& b = *rig.mixer.GetChannel(1);
    a.name = Strova::Array<wchar_t>(L"\U0001F941k");
    const Strova::Array<u8> blob = a.Copy();
    ASSERT_GE(blob.GetSize(), 8u);
    // The length says 3 units, not 2 characters: the first character takes the pair D83E DD41 and
    // the k follows.
    EXPECT_EQ(std::vector<u8>(blob.GetData(), blob.GetData() + 8), (std::vector<u8>{3, 0, 0x3E, 0xD8, 0x41, 0xDD, 'k', 0}));
    b.Paste(blob.GetView());
    EXPECT_EQ(std::wstring(b.name.GetData(), b.name.GetSize()), L"\U0001F941k");
}

TEST(Mixer, CopyAndPasteBetweenChannels)
{
    Rig rig;
    MixerImpl& mixer = rig.mixer;
    mixer.AddChannel();
    Mixer::Channel& a = *mixer.GetChannel(0);
    Mixer::Channel& b = *mixer.GetChannel(1);
    Mixer::Channel& out = *mixer.GetOutputChannel(0);
    const Zove::Param::Allocation& set = mixer.GetParameters().GetStorage();
    a.name = Strova::Array<wchar_t>(L"Snare");
    set.SetValueMT(a.GetParameterIndex(Mixer::Channel::kEnable), DSP::Integral32(0u));
    set.SetValueMT(a.GetParameterIndex(Mixer::Channel::kGain), 0.3f);
    set.SetValueMT(a.GetParameterIndex(Mixer::Channel::kPan), 0.4f);
    const Strova::Array<u8> blob = a.Copy();
    // Two bytes of length, five characters of two bytes and seven values of four bytes.
    EXPECT_EQ(blob.GetSize(), 2u + 10 + 28);

    // Clears the marks of the writes above, so that the byte checked below holds what the paste
    // alone has changed.
    set.TakeChanged();
    b.Paste(blob.GetView());
    EXPECT_EQ(std::wstring(b.name.GetData(), b.name.GetSize()), L"Snare");
    EXPECT_EQ(set.GetValue(b.GetParameterIndex(Mixer::Channel::kEnable)).AsInt(), 0);
    EXPECT_FLOAT_EQ(set.GetValue(b.GetParameterIndex(Mixer::Channel::kGain)).AsFloat(), 0.3f);
    EXPECT_FLOAT_EQ(set.GetValue(b.GetParameterIndex(Mixer::Channel::kPan)).AsFloat(), 0.4f);
    // Pasting must mark enable, gain and pan as changed, otherwise the processor would go on with
    // its old targets.
    EXPECT_EQ(set.GetChanged(), 2 | 4 | 8);

    // An input's blob fits the output as well: gain and pan go to indices 0 and 1, and the switch
    // has no slot there.
    out.Paste(blob.GetView());
    EXPECT_EQ(std::wstring(out.name.GetData(), out.name.GetSize()), L"Snare");
    EXPECT_FLOAT_EQ(set.GetValue(0).AsFloat(), 0.3f);
    EXPECT_FLOAT_EQ(set.GetValue(1).AsFloat(), 0.4f);

    // A blob that cannot hold its name and seven values is ignored whole.
    const Strova::Array<u8> outBlob = out.Copy();
    // One byte short, the name could still be read but the last value could not. Nothing may be
    // taken over, not even the name.
    a.Paste(Strova::ArrayViewOfType<const u8>(outBlob.GetData(), outBlob.GetSize() - 1));
    EXPECT_EQ(std::wstring(a.name.GetData(), a.name.GetSize()), L"Snare");
    EXPECT_EQ(set.GetValue(a.GetParameterIndex(Mixer::Channel::kEnable)).AsInt(), 0);
    // The length claims 65535 characters while two bytes follow, so it must be checked before the
    // name is read.
    const u8 huge[] = {0xFF, 0xFF, 1, 2};
    a.Paste(Strova::ArrayViewOfType<const u8>(huge, 4));
    EXPECT_EQ(a.name.GetSize(), 5u);
    a.Paste({});
    EXPECT_EQ(a.name.GetSize(), 5u);

    // Values that are no number or outside their ranges read as a stored chunk's do.
    Strova::Array<u8> bad = a.Copy();
    const float nan = std::numeric_limits<float>::quiet_NaN(), far = 1e30f;
    // The values are the last 28 bytes whatever the length of the name, and a slot's value lies at
    // four times its ParamID.
    const u32 values = bad.GetSize() - 28;
    std::memcpy(bad.GetData() + values + 4 * Mixer::Channel::kGain, &nan, 4);
    std::memcpy(bad.GetData() + values + 4 * Mixer::Channel::kPan, &far, 4);
    b.Paste(bad.GetView());
    const u32 gain = b.GetParameterIndex(Mixer::Channel::kGain), pan = b.GetParameterIndex(Mixer::Channel::kPan);
    // A value that is no number becomes the default, while 1e30 is a number and is held to the
    // maximum.
    EXPECT_EQ(set.GetValue(gain).bits, set.GetProperties(gain).def.bits);
    EXPECT_EQ(set.GetValue(pan).AsFloat(), set.GetProperties(pan).max.AsFloat());
}

TEST(Mixer, ASampleRateChangeRebuildsTheProcessorAtTheNextRefresh)
{
    Rig rig;
    rig.Refresh();
    EXPECT_FALSE(rig.mixer.component->dirty);
    const std::vector<u8> before = Body(*rig.mixer.component);
    rig.patch.network->SetVariable(Zove::kSampleRate, 48000.0f);
    // The processor's coefficients depend on the rate, so the component asks for a rebuild. The
    // stored body and the undo position must not change with it.
    EXPECT_TRUE(rig.mixer.component->dirty);
    EXPECT_EQ(Body(*rig.mixer.component), before);
    EXPECT_EQ(rig.patch.network->GetPosition(), 0u);
    rig.Refresh();
    EXPECT_EQ(rig.Processor<1>().sampleRate, 48000.0f);

    // Peaks switch only through a rebuild, and only when they change.
    rig.mixer.EnablePeaks(false);
    EXPECT_FALSE(rig.mixer.component->dirty);
    rig.mixer.EnablePeaks(true);
    EXPECT_TRUE(rig.mixer.component->dirty);
    rig.Refresh();
    EXPECT_EQ(rig.Processor<1>().flags & 1, 1);
}

TEST(Mixer, MixesItsInputsInANetwork)
{
    Rig rig;
    Zove::Network& network = *rig.patch.network;
    network.SetVariable(Zove::kBufferSize, 8u);
    rig.mixer.AddChannel();
    const Zove::Param::Allocation& set = rig.mixer.GetParameters().GetStorage();
    // Output factor 1, inputs 1 and 0.25.
    set.SetValueMT(0, 1.0f / 1.4124f);
    set.SetValueMT(rig.mixer.GetChannel(0)->GetParameterIndex(Mixer::Channel::kGain), 1.0f / 1.4124f);
    // The gain is squared, so half the value gives a quarter of the level.
    set.SetValueMT(rig.mixer.GetChannel(1)->GetParameterIndex(Mixer::Channel::kGain), 0.5f / 1.4124f);
    EngineTest::Probe& a = rig.patch.Add();
    a.AddRunner("Gen", 0, 0);
    EngineTest::Probe& b = rig.patch.Add();
    b.AddRunner("Gen", 0, 0);
    a.AddOutput().AddDestination(a.GetOwnAccess(), *rig.mixer.GetInputs().GetFirst());
    b.AddOutput().AddDestination(b.GetOwnAccess(), *rig.mixer.GetInputs().GetLast());
    EngineTest::Probe& sink = rig.patch.Add();
    EngineTest::Runner& probe = sink.AddRunner("Probe", 0, 0);
    rig.mixer.GetOutputs().GetFirst()->AddDestination(rig.mixer.GetOwnAccess(), sink.AddInput());
    sink.AddOutput();
    sink.ForceActive(true);
    // The values are set before the refresh that builds the processor, so the gains start at their
    // targets and the very first frame is exact.
    network.Refresh();
    // Six frames are fewer than the buffer of 8 and end inside the second group of four.
    network.Process(6);
    ASSERT_EQ(probe.seen.size(), 6u);
    // Both generators give i + 1 at frame i, so the sum is (1 + 0.25) * (i + 1): 1.25, 2.5, 3.75
    // and so on.
    for (u32 i = 0; i < 6; ++i)
        EXPECT_NEAR(probe.seen[i], 1.25f * float(i + 1), 1e-5f) << i;
}
