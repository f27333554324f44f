// The sampler core driven by this engine: posted notes, chunks and refreshes under a running
// audio thread.
#include "orisca/tests/support.h"
#include "testing/allocation_guard.h"
#include "testing/lock_counter.h"
#include "testing/patience.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace OriscaTest
{
namespace
{
// Encodes the whole engine into a plain byte vector, so that two chunks can be compared with ==. A
// wrong version from the encoder is reported but does not stop the test, and the bytes are
// returned either way.
std::vector<u8> Chunk(const Rig& rig)
{
    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    EXPECT_EQ(rig.engine->OnEncodeChunk(encoder), SamplerV3::Class::kChunkVersion);
    return std::vector<u8>(out.GetData(), out.GetData() + out.GetSize());
}

// The loudest sample of the engine's main output in the last block.
float Loudest(const Rig& rig)
{
    const auto& out = static_cast<const Zove::StereoStream&>(rig.engine->GetOutputs().GetFirst()->GetStream());
    float loudest = 0.0f;
    for (float v : out.samples)
        loudest = std::max(loudest, std::abs(v));
    return loudest;
}
} // namespace

TEST(OriscaCore, PostedNotesPlayThroughTheKeyMap)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& z = OriscaX::AddZone(g, rig.FileSample(L"a.wav"));
    // The root is 60 and the range is 12 keys from 60, that is 60 to 71. Key 64 lies inside and
    // plays 64 - 60 = 4 semitones up. Key 20 lies outside and must start nothing, which is why one
    // start is expected for two notes.
    OriscaX::SetKeyRange(z, 60, 60, 12);
    rig.Run();
    SamplerV3::ComponentImpl& c = rig.Component();
    // Posting a note does not start it on the spot. The starts are looked at only after the Run
    // that follows.
    c.PlayNote(64, 0.8f);
    c.PlayNote(20, 0.8f);
    rig.Run();
    ASSERT_EQ(voices.Starts().size(), 1u);
    EXPECT_EQ(voices.Starts()[0].zone, &z);
    EXPECT_FLOAT_EQ(voices.Starts()[0].trigger.velocity, 0.8f);
    EXPECT_FLOAT_EQ(voices.Starts()[0].trigger.pitch, 4.0f);
    EXPECT_TRUE(rig.Impl().GetKeyboardMt().IsHeld(64));
    EXPECT_EQ(c.voiceManager.activeCount, 1u);
    c.ReleaseNote(64);
    rig.Run();
    rig.Run();
    EXPECT_EQ(voices.Releases().size(), 1u);
    EXPECT_FALSE(rig.Impl().GetKeyboardMt().IsHeld(64));
    EXPECT_EQ(c.voiceManager.activeCount, 0u);
}

// A key struck again without a note-off, as hosts and MIDI files send it, on the real voice
// kernels: the new note sounds at its level, whether the first still plays or has run out,
// and its own note-off ends it.
TEST(OriscaCore, AKeyStruckAgainWithoutANoteOffSoundsAndItsNoteOffEndsIt)
{
    // The sample is one constant level, so the measured peak is the voice's gain times 0.5,
    // whatever part of the sample is playing. The 40000 frames fill 625 blocks of 64.
    constexpr u32 kFrames = 40000;
    constexpr float kLevel = 0.5f;
    const struct
    {
        const char* name;
        bool mono, firstRunsOut;
    } cases[] = {{"poly, first playing", false, false}, {"poly, first run out", false, true},
                 {"mono, first playing", true, false},  {"mono, first run out", true, true}};
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.name);
        Rig rig;
        Group& g = rig.NewGroup();
        OriscaX::EnableMono(g, t.mono);
        rig.samples.emplace_back(new (Heap()) DSP::Sample(T(L"/samples/long.wav"), 44100.0f, 1, kFrames));
        std::fill_n(rig.samples.back()->GetChannelPointers()[0], kFrames, kLevel);
        // The root is the struck key, 69, so the note plays untransposed and the sample's length
        // in frames is a fair measure of how long it sounds.
        OriscaX::SetKeyRange(OriscaX::AddZone(g, *rig.samples.back()), 69, 0, 128);
        rig.Run();
        SamplerV3::ComponentImpl& c = rig.Component();

        c.PlayNote(69, 1.0f);
        rig.Run();
        ASSERT_NEAR(Loudest(rig), kLevel, 1e-3f);
        if (t.firstRunsOut)
        {
            // The limit is 2 * 40000 / 64 = 1250 blocks, twice what the sample needs, so a voice
            // that never ends fails the next assertion instead of hanging the test.
            for (u32 blocks = 0; c.voiceManager.activeCount > 0 && blocks < 2 * kFrames / 64; ++blocks)
                rig.Run();
            ASSERT_EQ(c.voiceManager.activeCount, 0u) << "the first note runs out at the sample's end";
            // The block in which the voice ran out may still hold the sample's last frames. One
            // more block is rendered with no voice at all before silence is expected.
            rig.Run();
            EXPECT_EQ(Loudest(rig), 0.0f);
        }
        else
            for (u32 blocks = 0; blocks < 3; ++blocks)
                rig.Run();

        c.PlayNote(69, 1.0f);
        rig.Run();
        rig.Run();
        // After the first note has run out the new one is alone, so its level is known. Otherwise
        // the two add up while the first is released, and only a lower bound holds.
        if (t.firstRunsOut)
            EXPECT_NEAR(Loudest(rig), kLevel, 1e-3f) << "the second note sounds";
        else
            EXPECT_GE(Loudest(rig), kLevel - 1e-3f) << "the second note sounds over the first one's release";
        // Two voices are expected in the mono case too: mono ends the first note, but its voice
        // counts as active until its release is over.
        EXPECT_EQ(c.voiceManager.activeCount, t.firstRunsOut ? 1u : 2u) << "the new voice, beside the first while it still ends";

        // The wait is at most 40000 / 64 / 2 = 312 blocks, about half the sample, so a voice that
        // is gone by then was ended by the note-off and not by running out.
        c.ReleaseNote(69);
        // Well before the sample's end.
        for (u32 after = 0; c.voiceManager.activeCount > 0 && after < kFrames / 64 / 2; ++after)
            rig.Run();
        EXPECT_EQ(c.voiceManager.activeCount, 0u) << "the note-off ends the note before its sample does";
        rig.Run();
        EXPECT_EQ(Loudest(rig), 0.0f);
    }
}

// Notes struck in the block and held voices playing on, on the real voice kernels: the block
// allocates nothing and takes no lock, at 16 voices and at the 64 the engine allows.
TEST(OriscaCore, HeldVoicesPlayWithoutAllocatingOrLocking)
{
    // The sample must outlast the test even on the highest key. Key 87 is 27 semitones above the
    // root 60 and reads about 4.76 times as fast, so at equal sample rates 100 blocks of 64 frames
    // use some 30400 of the 48000.
    constexpr u32 kFrames = 48000;
    for (u16 voices : {u16(16), u16(64)})
    {
        SCOPED_TRACE(voices);
        Rig rig;
        Group& g = rig.NewGroup();
        rig.samples.emplace_back(new (Heap()) DSP::Sample(T(L"/samples/long.wav"), 44100.0f, 1, kFrames));
        float* data = rig.samples.back()->GetChannelPointers()[0];
        for (u32 i = 0; i < kFrames; ++i)
            data[i] = float(i % 100) / 100.0f - 0.5f;
        OriscaX::SetKeyRange(OriscaX::AddZone(g, *rig.samples.back()), 60, 0, 128);
        SamplerV3::ComponentImpl& c = rig.Component();
        // The default polyphony is 32, so the pass with 64 voices needs the limit raised before
        // any note is struck.
        c.SetPolyphony(64);
        rig.Run();
        Strova::Reference<Zove::EventStream, false> notes(new (Heap()) Zove::EventStream());
        // Each note has its own key, from 24 up to 87 at most, and its own id. A repeated key
        // would end the note before it, and the final count of voices would fall short.
        for (u16 k = 0; k < voices; ++k)
            notes->Insert(Zove::ControlEvent(Zove::kEventNoteOn, u16(k % 64), u16(k + 1), u16(24 + k), 0.8f));
        SamplerV3::ProcessorImpl& p = rig.Processor();
        std::uint64_t allocations = 0, locks = 0;
        {
            // Both counters live only in this scope, and their results are copied out before it
            // closes. The assertions come afterwards, so whatever they allocate or lock themselves
            // is not counted.
            Testing::AllocationGuard guard;
            const Testing::LockCounter counter;
            p.clientProcess(c, p, *p.clientData, 0, *notes);
            for (u32 block = 0; block < 100; ++block)
                rig.network->Process(64);
            allocations = guard.GetCount();
            locks = counter.GetCount();
        }
        EXPECT_EQ(c.voiceManager.activeCount, voices) << "every note still sounds";
        EXPECT_GT(Loudest(rig), 0.0f);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
    }
}

TEST(OriscaCore, TheChunkKeepsGroupAndZoneWordsAndTheModuleValues)
{
    Rig rig;
    Group& g = rig.NewGroup(L"Pad 1");
    // The two arguments end up in one word, the first in the low 16 bits and the second in the
    // high 16: 3 | 2 << 16 = 131075, which is what the decoded group is checked against.
    OriscaX::SetVoiceGroups(g, 3, 2);
    OriscaX::SetUnison(g, 5);
    Zone& z = OriscaX::AddZone(g, rig.FileSample(L"kick.wav"));
    OriscaX::SetKeyVelRange(z, 36, 1, 10, 100);
    OriscaX::SetKeyVelFade(z, 0, 0, 5, 6);
    OriscaX::SetRootKey(z, 36);
    OriscaX::SetFloatProperty(z, OriscaX::kZonePan, 0.5f);
    // The focus is stored as the group's id, so it means something after decoding only if the
    // group comes back with the same id.
    rig.engine->GetPropertySet().SetIntegral(OriscaX::Engine::kPadFocus, u32(g.id));
    const std::vector<u8> chunk = Chunk(rig);

    Rig other;
    Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
    Strova::Array<wchar_t> messages;
    ASSERT_TRUE(other.engine->OnDecodeChunk(SamplerV3::Class::kChunkVersion, decoder, false, messages)) << W(messages);
    ASSERT_EQ(other.Component().groups.GetCount(), 1u);
    const Group& back = *other.Component().groups.GetFirst();
    EXPECT_EQ(OriscaX::GetVoiceGroups(back), 3u | 2u << 16);
    EXPECT_EQ(OriscaX::GetUnison(back), 5u);
    const Zone& zb = *back.zones.GetFirst();
    EXPECT_EQ(OriscaX::GetKeyVelRange(zb), OriscaX::GetKeyVelRange(z));
    EXPECT_EQ(OriscaX::GetKeyVelFade(zb), OriscaX::GetKeyVelFade(z));
    EXPECT_EQ(OriscaX::GetRootKey(zb), 36u);
    EXPECT_FLOAT_EQ(OriscaX::GetFloatProperty(zb, OriscaX::kZonePan, 0.0f), 0.5f);
    EXPECT_EQ(other.engine->GetPropertySet().GetIntegral(OriscaX::Engine::kPadFocus, 0), u32(g.id));
    // Encoding the decoded engine again must give the same bytes. This also catches a stored value
    // that the checks above do not name but that decoding loses or changes.
    EXPECT_EQ(Chunk(other), chunk);
    // The stored focus becomes the drum map's at the next rebuild.
    other.Run();
    EXPECT_EQ(other.Impl().GetFocus().value, u32(g.id));
}

TEST(OriscaCore, OlderChunksAreNotReadYet)
{
    Rig rig;
    const u8 part[13] = {1, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'x'};
    Strova::Data::Decoder decoder(part, 13);
    Strova::Array<wchar_t> messages;
    EXPECT_FALSE(rig.engine->OnDecodeChunk(0x501, decoder, false, messages));
}

TEST(OriscaCore, ConcurrentBlocksPlayWhileTheMapIsRebuilt)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& z = OriscaX::AddZone(g, rig.FileSample(L"a.wav", 5000));
    Group& cycled = rig.NewGroup();
    OriscaX::AddZone(cycled, rig.FileSample(L"b.wav", 5000));
    OriscaX::SetVoiceGroups(cycled, 1, 1);
    rig.Run();
    SamplerV3::ComponentImpl& c = rig.Component();
    std::atomic<bool> done{false};
    // The thread uses the rig and the flag by reference, so it must be joined before they go. Keep
    // ASSERT macros out of the code up to the join: they return early, and destroying a thread
    // that is still joinable ends the program.
    std::thread audio(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
            {
                rig.network->Process(64);
                std::this_thread::yield();
            }
        });
    for (u32 i = 0; i < 200; ++i)
    {
        // Every third pass releases the key struck three passes before: at i = 3 that is 40 + 40 %
        // 40 = key 40, struck at i = 0. The very first release, of key 77, comes before that key
        // was ever struck.
        c.PlayNote(u8(40 + i % 40), 0.7f);
        if (i % 3 == 0) c.ReleaseNote(u8(40 + (i + 37) % 40));
        // The range starts at 0 to 49 and spans 40 keys, so it ends at 88 at most, and the unison
        // goes round 1 to 4. The map therefore changes on each pass while notes are still
        // sounding.
        OriscaX::SetKeyRange(z, int(i % 50), 40);
        OriscaX::SetUnison(g, 1 + i % 4);
        rig.network->Refresh();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const auto start = std::chrono::steady_clock::now();
    // The audio thread has to keep running here, since its blocks take part in emptying the queue.
    // The time limit turns a queue that never empties into a failed check below instead of a hang.
    while (c.GetQueuedCommandCount() > 0 && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(Testing::kPatience))
    {
        rig.network->Refresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(voices.startCount.load(), 0u);
    EXPECT_EQ(c.GetQueuedCommandCount(), 0u);
}
} // namespace OriscaTest
