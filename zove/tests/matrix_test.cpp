/*
 * Checks the modulation matrix from its connection list down to the floats it writes. A MatrixRig
 * registers sources and destinations as byte offsets into a Block, edits go through the component,
 * and Compile turns its connections into a Processor. Init_ then sets one lane when a voice
 * starts, and Apply_ updates the lanes for each block. Other tests cover the list limit, undo, and
 * both the current and the older stored layout.
 */
#include "module_support.h"
#include "zove/matrix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

using namespace ZoveTest;
using Strova::u32;
using Strova::u8;
namespace M = Zove::Matrix;

namespace
{
// The vectors a voice block holds, four lanes each; the header stands for the engine's own
// data at offset 0.
struct Block
{
    // The rig fills this with 7, so a write through an offset left at 0 would be noticed.
    alignas(16) float header[4];
    alignas(16) float velocity[4];
    alignas(16) float lfo[4];
    alignas(16) float env[4];
    alignas(16) float pitch[4];
    alignas(16) float amp[4];
    alignas(16) float start[4];
};

void Fill(float (&v)[4], float x) { v[0] = v[1] = v[2] = v[3] = x; }

struct MatrixRig
{
    MatrixRig()
    {
        map.RegisterSource("Velocity", M::WText(Strova::MakeView(L"Velocity")), false, false, offsetof(Block, velocity));
        map.RegisterSource("LFO", M::WText(Strova::MakeView(L"LFO")), true, true, offsetof(Block, lfo));
        map.RegisterSource("Env", M::WText(Strova::MakeView(L"Env")), true, false, offsetof(Block, env));
        // The 36 is the largest amount a connection to Pitch may have when added: 48 is clamped to
        // 36. Amp is registered without a range and its amounts are held to -1 to 1.
        map.RegisterDest("Pitch", M::WText(Strova::MakeView(L"Pitch")), true, 36.0f, offsetof(Block, pitch));
        map.RegisterDest("Amp", M::WText(Strova::MakeView(L"Amp")), true, offsetof(Block, amp));
        map.RegisterDest("Start", M::WText(Strova::MakeView(L"Start")), false, 1.0f, offsetof(Block, start));
        Device& device = patch.AddDevice();
        matrix = new (*Strova::Detail::kStandardAllocator) M::Component(device.GetOwnAccess(), map, "Matrix");
        Fill(block.header, 7.0f);
        Fill(block.velocity, 1.0f);
        Fill(block.lfo, 0.0f);
        Fill(block.env, 0.25f);
        // Destinations start at 99, a value no test expects as a result, so a lane that was not
        // written can be told from one reset to 0 or 1.
        Fill(block.pitch, 99.0f);
        Fill(block.amp, 99.0f);
        Fill(block.start, 99.0f);
    }
    // Tests add their connections before calling this, because the terms are built from the
    // component's list.
    M::Processor Compile() { return M::Processor(matrix->GetModule().GetOwnAccess(), *matrix); }
    void Add(std::string_view source, std::string_view dest, float amount, bool enabled = true)
    {
        matrix->AddConnection(M::Connection{u8(enabled), Strova::Key(source), Strova::Key(dest), amount});
    }

    // Declared before patch, so it is destroyed after the patch and the component living there.
    M::Map map;
    Patch patch;
    M::Component* matrix = nullptr;
    Block block;
};

} // namespace

TEST(Matrix, WithoutConnectionsLanesStartNeutral)
{
    MatrixRig rig;
    M::Processor processor = rig.Compile();
    // Only lane 2 is started. Amp is multiplied, so its neutral value is 1, while the destinations
    // that are added to begin at 0; lane 1 keeps its 99.
    processor.Init_(&rig.block, 2);
    EXPECT_EQ(rig.block.amp[2], 1.0f);
    EXPECT_EQ(rig.block.pitch[2], 0.0f);
    EXPECT_EQ(rig.block.start[2], 0.0f);
    EXPECT_EQ(rig.block.amp[1], 99.0f);
    // With no connections there is nothing to reset per block, so Apply_ leaves the lanes alone.
    processor.Apply_(&rig.block);
    EXPECT_EQ(rig.block.amp[1], 99.0f);
    EXPECT_TRUE(processor.blockResets.Empty());
}

TEST(Matrix, TermsScaleAndAddAtVoiceStartAndEveryBlock)
{
    // Pitch and Start add source x amount: 0.5 x 12 = 6. The Env rows for Amp fit a factor of 1 -
    // amount x (1 - source): 0.25 at amount 1 gives 0.25, and 0 at amount 0.5 gives 0.5. A
    // negative amount turns the source round, so full velocity at -1 silences Amp.
    struct Case
    {
        std::string_view source;
        float value;
        std::string_view dest;
        float amount;
        float expected;
    } cases[] = {
        {"Velocity", 1.0f, "Amp", -1.0f, 0.0f}, {"Env", 0.25f, "Amp", 1.0f, 0.25f}, {"Env", 0.0f, "Amp", 0.5f, 0.5f},
        {"LFO", -1.0f, "Amp", 1.0f, 0.0f},      {"LFO", 0.5f, "Pitch", 12.0f, 6.0f}, {"Velocity", 0.5f, "Start", 0.5f, 0.25f},
    };
    for (const Case& c : cases)
    {
        // A fresh rig per case keeps earlier connections from adding to the result.
        MatrixRig rig;
        rig.Add(c.source, c.dest, c.amount);
        float* source = reinterpret_cast<float*>(reinterpret_cast<u8*>(&rig.block) + rig.map.GetSourceByID(c.source).offset);
        float* dest = reinterpret_cast<float*>(reinterpret_cast<u8*>(&rig.block) + rig.map.GetDestByID(c.dest).offset);
        // All lanes get the value because lane 0 is checked after Init_ and lane 3 after Apply_.
        for (u32 l = 0; l < 4; ++l)
            source[l] = c.value;
        M::Processor processor = rig.Compile();
        processor.Init_(&rig.block, 0);
        EXPECT_EQ(dest[0], c.expected) << c.source << " " << c.dest;
        processor.Apply_(&rig.block);
        // Only destinations a continuous source reaches move every block.
        const bool everyBlock = rig.map.GetSourceByID(c.source).continuous && rig.map.GetDestByID(c.dest).continuous;
        // Init_ touched lane 0 only, so lane 3 still holds 99 unless Apply_ wrote it.
        EXPECT_EQ(dest[3], everyBlock ? c.expected : 99.0f) << c.source << " " << c.dest;
    }
}

TEST(Matrix, ConnectionsThatNameNothingWriteNothing)
{
    MatrixRig rig;
    rig.Add("LFO", "Pitch", 12.0f, false);
    // Built by hand because Add makes its keys from text, and this case needs a destination key of
    // 0.
    rig.matrix->AddConnection(M::Connection{1, Strova::Key("LFO"), Strova::Key(0u), 1.0f});
    rig.Add("Nowhere", "Pitch", 1.0f);
    rig.Add("LFO", "Nowhere", 1.0f);
    rig.Add("Nowhere", "Nothing", 1.0f);
    M::Processor processor = rig.Compile();
    // A disabled connection, or one with an end that is not registered, must yield no term at all.
    EXPECT_TRUE(processor.addTerms.Empty());
    EXPECT_TRUE(processor.mulTerms.Empty());
    processor.Init_(&rig.block, 0);
    processor.Apply_(&rig.block);
    for (float v : rig.block.header)
        EXPECT_EQ(v, 7.0f);
    // Init_ still resets the destination, hence 0 and not 99.
    EXPECT_EQ(rig.block.pitch[0], 0.0f);
}

TEST(Matrix, ListHoldsAtMost255Connections)
{
    MatrixRig rig;
    for (u32 i = 0; i < 256; ++i)
        rig.Add("Env", "Pitch", 1.0f);
    EXPECT_EQ(rig.matrix->GetNumConnection(), 255u);
    // The count is a little-endian 16-bit number: 0x012C is 300, more than the list takes.
    std::vector<u8> body = {0x2C, 0x01};
    for (u32 i = 0; i < 300; ++i)
    {
        const u32 key = Strova::Key("Env").value, dest = Strova::Key("Pitch").value;
        const float amount = 48.0f;
        // One stored connection is 13 bytes: the enabled byte, then source key, destination key
        // and amount at offsets 1, 5 and 9. Those offsets are unaligned, so the values go in with
        // memcpy.
        u8 image[13] = {1};
        std::memcpy(image + 1, &key, 4);
        std::memcpy(image + 5, &dest, 4);
        std::memcpy(image + 9, &amount, 4);
        body.insert(body.end(), image, image + 13);
    }
    Decode(*rig.matrix, body);
    EXPECT_EQ(rig.matrix->GetNumConnection(), 255u);
    // Decoded amounts are kept as stored; added ones are clamped to the destination's range.
    EXPECT_EQ(rig.matrix->GetConnection(254).amount, 48.0f);
    std::vector<u8> written = Body(*rig.matrix);
    EXPECT_EQ(written.size(), 2u + 13u * 255u);
    // The counts differ, 255 against 300, so the comparison skips them and covers the first
    // record.
    EXPECT_TRUE(std::equal(written.begin() + 2, written.begin() + 15, body.begin() + 2));
    // A full list takes no more connections, so it has to be emptied before the clamping checks.
    rig.matrix->Clear();
    rig.Add("Env", "Pitch", 48.0f);
    rig.Add("Env", "Amp", -3.0f);
    EXPECT_EQ(rig.matrix->GetConnection(0).amount, 36.0f);
    EXPECT_EQ(rig.matrix->GetConnection(1).amount, -1.0f);
}

TEST(Matrix, EditsUndoAndRedo)
{
    MatrixRig rig;
    Zove::Network& network = *rig.patch.network;
    rig.Add("Env", "Pitch", 1.0f);
    // Added disabled so that the undo below also proves that the enabled byte is restored.
    rig.Add("LFO", "Amp", 0.5f, false);
    rig.Add("Velocity", "Start", 0.25f);
    // Removing index 1 moves the Velocity connection down into its place, which the redo check
    // relies on.
    rig.matrix->RemoveConnection(1);
    ASSERT_EQ(rig.matrix->GetNumConnection(), 2u);
    network.Undo();
    ASSERT_EQ(rig.matrix->GetNumConnection(), 3u);
    const M::Connection& back = rig.matrix->GetConnection(1);
    EXPECT_EQ(back.enabled, 0);
    EXPECT_EQ(back.source, Strova::Key("LFO"));
    EXPECT_EQ(back.dest, Strova::Key("Amp"));
    EXPECT_EQ(back.amount, 0.5f);
    network.Redo();
    EXPECT_EQ(rig.matrix->GetConnection(1).source, Strova::Key("Velocity"));
    network.Undo();

    {
        // Edits made through one handle form a single undo step. The inner scope ends the handle
        // before Undo is called.
        auto drag = rig.matrix->Begin(0);
        for (float amount : {2.0f, 5.0f, 60.0f})
            rig.matrix->SetConnection(*drag, M::Connection{1, Strova::Key("Env"), Strova::Key("Pitch"), amount});
    }
    EXPECT_EQ(rig.matrix->GetConnection(0).amount, 36.0f);
    // Goes from 36 straight back to 1, past the intermediate 2 and 5.
    network.Undo();
    EXPECT_EQ(rig.matrix->GetConnection(0).amount, 1.0f);
    network.Redo();
    EXPECT_EQ(rig.matrix->GetConnection(0).amount, 36.0f);

    rig.matrix->Clear();
    EXPECT_EQ(rig.matrix->GetNumConnection(), 0u);
    network.Undo();
    EXPECT_EQ(rig.matrix->GetNumConnection(), 3u);
    network.Redo();
    EXPECT_EQ(rig.matrix->GetNumConnection(), 0u);
    network.Undo();
    // A new edit after an undo: the next Undo and Redo must act on this connection, at index 3,
    // and not on the Clear undone before it.
    rig.Add("Env", "Amp", 0.75f);
    network.Undo();
    EXPECT_EQ(rig.matrix->GetNumConnection(), 3u);
    network.Redo();
    EXPECT_EQ(rig.matrix->GetConnection(3).amount, 0.75f);
}

TEST(Matrix, ExportReadsTheOlderLayout)
{
    std::vector<u8> bytes = {2, 0};
    // The first record is disabled and must be left out; the second shows that an enabled byte
    // other than 1 counts too.
    for (u8 enabled : {u8(0), u8(3)})
    {
        bytes.push_back(enabled);
        const Strova::u64 source = 0x1122334455667788ull, dest = 0x99ull;
        const float amount = 0.5f;
        const u8* s = reinterpret_cast<const u8*>(&source);
        const u8* d = reinterpret_cast<const u8*>(&dest);
        const u8* a = reinterpret_cast<const u8*>(&amount);
        bytes.insert(bytes.end(), s, s + 8);
        bytes.insert(bytes.end(), d, d + 8);
        bytes.insert(bytes.end(), a, a + 4);
    }
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    M::Component::Exported tuples;
    M::Component::Export(decoder, tuples);
    ASSERT_EQ(tuples.GetSize(), 1u);
    EXPECT_EQ(tuples[0].Get<0>(), 0x1122334455667788ull);
    EXPECT_EQ(tuples[0].Get<1>(), 0x99ull);
    EXPECT_EQ(tuples[0].Get<2>(), 0.5f);
    // The skipped record must still be consumed in full: 2 + 2 x 21 = 44 bytes, each record being
    // 1 + 8 + 8 + 4.
    EXPECT_TRUE(decoder.IsAtEnd());
}

TEST(Matrix, AStoredAmountThatIsNoNumberReadsAsZeroAndOthersAsStored)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float stored[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 48.0f};
    // NaN and both infinities become 0, while 48 is kept although it exceeds Pitch's range of 36.
    const float read[] = {0.0f, 0.0f, 0.0f, 48.0f};
    std::vector<u8> body = {4, 0};
    for (float amount : stored)
    {
        body.push_back(1);
        for (Strova::Key key : {Strova::Key("LFO"), Strova::Key("Pitch")})
        {
            const u32 value = key.value;
            const u8* k = reinterpret_cast<const u8*>(&value);
            body.insert(body.end(), k, k + 4);
        }
        const u8* a = reinterpret_cast<const u8*>(&amount);
        body.insert(body.end(), a, a + 4);
    }
    MatrixRig rig;
    ZoveTest::Decode(*rig.matrix, body);
    ASSERT_EQ(rig.matrix->GetNumConnection(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(rig.matrix->GetConnection(i).amount, read[i]) << i;
    // Only the finite one adds: 48 x 0.5.
    Fill(rig.block.lfo, 0.5f);
    M::Processor processor = rig.Compile();
    processor.Init_(&rig.block, 0);
    // All four connections feed the same lane, so a single NaN left among the amounts would turn
    // the whole sum into NaN.
    EXPECT_EQ(rig.block.pitch[0], 24.0f);
    processor.Apply_(&rig.block);
    EXPECT_EQ(rig.block.pitch[3], 24.0f);

    // The older layout reads the same way.
    std::vector<u8> older = {1, 0, 1};
    // These 16 bytes are the two 8-byte keys. The connection is still exported, with its amount
    // replaced by 0.
    older.insert(older.end(), 16, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const u8* a = reinterpret_cast<const u8*>(&nan);
    older.insert(older.end(), a, a + 4);
    Strova::Data::Decoder decoder(older.data(), static_cast<u32>(older.size()));
    M::Component::Exported tuples;
    M::Component::Export(decoder, tuples);
    ASSERT_EQ(tuples.GetSize(), 1u);
    EXPECT_EQ(tuples[0].Get<2>(), 0.0f);
}
