/*
 * Drives the host's audio callback with fake device buffers and checks what reaches the client and
 * what is written back. Start sets up a device and a running host with the recording client; tests
 * then run blocks through RunBlock, which returns the output, or pass their own guarded buffers to
 * CallProc or the callback itself. Expected samples follow from two formulas, Interleaved for
 * input and the recording client's channel and frame pattern for output. Tests that swap the
 * client do so between Pause and Resume.
 */
#include "strova/system/osx/tests/core_audio_fixture.h"

#include "strova/system/base/float_mode.h"
#include "testing/allocation_guard.h"
#include "testing/patience.h"

#include <bit>
#include <cmath>
#include <chrono>
#include <thread>

namespace CoreAudioTest
{
namespace
{
using Platform::Audio::Buffer;
using Platform::Audio::BufferList;

// No sample in the kernel test equals this: its output -(1000 * c + i) would need c = 12 and i =
// 345, and those blocks have at most 64 frames. A stray write of a sample therefore shows.
constexpr float kGuard = -12345.0f;
constexpr u32 kGuardWords = 8;

// Samples with guard words before and after, to catch a kernel that strays.
struct Guarded
{
    // Everything starts as guard words and only the middle is then filled. A count of 200 makes
    // 216 words, with the samples at 8 to 207.
    explicit Guarded(std::size_t count, float fill = 0) : words(count + 2 * kGuardWords, kGuard)
    {
        std::fill(begin(), begin() + count, fill);
        size = count;
    }
    float* begin() { return words.data() + kGuardWords; }
    // Compares exactly, which works because the guard value is only stored and never computed
    // with. It says nothing about the samples themselves.
    bool Intact() const
    {
        for (u32 i = 0; i < kGuardWords; ++i)
            if (words[i] != kGuard || words[kGuardWords + size + i] != kGuard) return false;
        return true;
    }
    std::vector<float> words;
    std::size_t size = 0;
};

class CoreAudioCallback : public CoreAudioFixture
{
protected:
    // A started host on one device with every channel enabled.
    Platform::Audio::DeviceID Start(std::vector<u32> inputs, std::vector<u32> outputs, u32 frames = 512)
    {
        // Each entry of inputs and outputs is the channel count of one device buffer, so {6} is a
        // single interleaved buffer of six channels and {} is a side without buffers.
        Platform::Audio::DeviceID device =
            hardware.AddDevice(Described("Device",
                                         [&](Platform::Audio::Fake::Description& s)
                                         {
                                             s.inputs = inputs;
                                             s.outputs = outputs;
                                         }));
        CoreAudio& audio = MakeHost();
        audio.SetAudioDevice(Wide("Device"));
        audio.SetBufferSize(frames);
        // The channel lists are read from the chosen device, so this has to follow SetAudioDevice.
        for (bool output : {false, true})
            for (u32 i = 0; i < audio.GetAudioChannels(output).GetSize(); ++i)
                audio.EnableAudioChannel(output, i, true);
        audio.OnStart();
        return device;
    }
};

TEST_F(CoreAudioCallback, StereoInputIsSplitAndSixOutputsAreInterleaved)
{
    Platform::Audio::DeviceID device = Start({2}, {6});
    auto outputs = hardware.RunBlock(device, {Interleaved(2, 512, 0)});
    ASSERT_EQ(client->lastInputs.size(), 2u);
    EXPECT_EQ(client->lastFrames, 512u);
    for (u32 i = 0; i < 512; ++i)
    {
        ASSERT_EQ(client->lastInputs[0][i], static_cast<float>(i));
        ASSERT_EQ(client->lastInputs[1][i], 100.0f + i);
    }
    ASSERT_EQ(outputs.size(), 1u);
    // The client writes 1000 * (channel + 1) + frame, so frame 3 of channel 2 must be 3003 and sit
    // at index 3 * 6 + 2 = 20. A swapped channel or a shifted frame gives another number.
    for (u32 i = 0; i < 512; ++i)
        for (u32 c = 0; c < 6; ++c)
            ASSERT_EQ(outputs[0][i * 6 + c], 1000.0f * (c + 1) + i) << "frame " << i << " channel " << c;
}

TEST_F(CoreAudioCallback, EveryKernelConvertsExactlyItsFramesAndStaysInsideItsBuffers)
{
    // Every output kernel (1 to 20 channels) and every input kernel, on block sizes that
    // the eight-frame steps do and do not divide.
    for (u32 frames : {64u, 13u, 1u})
        for (u32 n = 1; n <= 20; ++n)
        {
            std::vector<Guarded> channels;
            std::vector<CoreAudio::Channel> records(n);
            for (u32 c = 0; c < n; ++c)
                channels.emplace_back(frames);
            for (u32 c = 0; c < n; ++c)
                records[c].buffer = channels[c].begin();

            Guarded device(static_cast<std::size_t>(n) * frames);
            std::vector<float> source = Interleaved(n, frames, 0.5f);
            std::copy(source.begin(), source.end(), device.begin());
            Buffer buffer{n, static_cast<u32>(source.size() * sizeof(float)), device.begin()};
            // One and two channels have input kernels of their own; from three up the index is
            // held at 3, the general kernel.
            CoreAudio::kInputKernels[std::min(n, 3u)](buffer, records.data(), frames);
            for (u32 c = 0; c < n; ++c)
            {
                EXPECT_TRUE(channels[c].Intact()) << n << " channels, " << frames << " frames";
                for (u32 i = 0; i < frames; ++i)
                    ASSERT_EQ(channels[c].begin()[i], 0.5f + 100.0f * c + i) << n << " in, channel " << c;
            }

            // The outputs are zero or negative while the input pass left values of 0.5 and more,
            // so samples left over from that pass cannot be mistaken for converted output.
            for (u32 c = 0; c < n; ++c)
                for (u32 i = 0; i < frames; ++i)
                    channels[c].begin()[i] = -(1000.0f * c + i);
            std::fill(device.begin(), device.begin() + device.size, 0.0f);
            // Output kernels are specific up to 16 channels. Counts 17 to 20 all share entry 17,
            // so the general kernel is tried at several widths.
            CoreAudio::kOutputKernels[std::min(n, 17u)](records.data(), buffer, frames);
            EXPECT_TRUE(device.Intact()) << n << " channels, " << frames << " frames";
            for (u32 i = 0; i < frames; ++i)
                for (u32 c = 0; c < n; ++c)
                    ASSERT_EQ(device.begin()[i * n + c], -(1000.0f * c + i)) << n << " out, channel " << c;
        }
}

TEST_F(CoreAudioCallback, TwentyOutputsAndThreeInputsUseTheGeneralKernels)
{
    EXPECT_EQ(CoreAudio::kInputKernels[3], &CoreAudio::ProcessInputs);
    EXPECT_EQ(CoreAudio::kOutputKernels[17],
              static_cast<CoreAudio::OutputKernel>(&CoreAudio::ProcessOutputs));
    Platform::Audio::DeviceID device = Start({3}, {20}, 64);
    auto outputs = hardware.RunBlock(device, {Interleaved(3, 64, 0)});
    ASSERT_EQ(client->lastInputs.size(), 3u);
    // Channel 2 at frame 63 is 100 * 2 + 63 = 263, the last sample of the input block.
    EXPECT_EQ(client->lastInputs[2][63], 263.0f);
    ASSERT_EQ(outputs.size(), 1u);
    // Index 63 * 20 + 19 is the last sample of the output block, where channel 19 holds 1000 * 20
    // + 63. It is right only if the general kernel reached the end with the proper stride.
    EXPECT_EQ(outputs[0][63 * 20 + 19], 20063.0f);
}

TEST_F(CoreAudioCallback, WhilePausedTheCallbackTouchesNothing)
{
    Platform::Audio::DeviceID device = Start({2}, {2});
    host->Pause();
    Guarded input(1024, 7.0f), output(1024, 9.0f);
    Buffer in{2, 1024 * sizeof(float), input.begin()}, out{2, 1024 * sizeof(float), output.begin()};
    BufferList inputs{1, &in}, outputs{1, &out};
    const u32 blocks = client->blocks.load();
    // Called directly, not through the fake device, so the callback's own result can be checked:
    // it still returns 0 while paused.
    EXPECT_EQ(CoreAudio::ProcessAudioCallback(device, nullptr, &inputs, nullptr, &outputs, nullptr, host), 0);
    EXPECT_EQ(client->blocks.load(), blocks);
    // The 9s must survive. A paused callback leaves the buffer as it was and does not even write
    // silence.
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 1024, [](float v) { return v == 9.0f; }));
    host->Resume();
}

TEST_F(CoreAudioCallback, AShortDeviceBufferIsConvertedOnlyAsFarAsItReaches)
{
    Platform::Audio::DeviceID device = Start({2}, {2});
    // 100 frames where the block size says 512.
    Guarded input(200, 1.0f), output(200);
    // The byte size decides the length: 200 floats over 2 channels are 100 frames, and the client
    // must be given 100 and not the configured 512.
    Buffer in{2, 200 * sizeof(float), input.begin()}, out{2, 200 * sizeof(float), output.begin()};
    BufferList inputs{1, &in}, outputs{1, &out};
    ASSERT_TRUE(hardware.CallProc(device, &inputs, &outputs));
    EXPECT_EQ(client->lastFrames, 100u);
    EXPECT_TRUE(input.Intact());
    EXPECT_TRUE(output.Intact());
    // The last sample is frame 99 of the second channel, 2000 + 99.
    EXPECT_EQ(output.begin()[199], 2099.0f);
}

// A steady sine on every output, its phase carried from block to block.
class SineClient final : public Strova::System::Detail::PassiveClient
{
public:
    // Depends on nothing but the absolute frame number, so the test can compute the same value
    // again and compare for exact equality.
    static float At(u64 frame) { return static_cast<float>(std::sin(0.05 * static_cast<double>(frame))); }
    void OnSetIO(u32, u32 outputs) override { m_outputs = outputs; }
    void OnProcess(u32 frames, const AudioPlugin::EventBuffer&, AudioPlugin::EventBuffer&, const float**,
                   float** outputs) override
    {
        largestBlock = std::max(largestBlock, frames);
        // The frame number advances once per frame, after the same sample has gone to each output,
        // and is never reset between blocks.
        for (u32 i = 0; i < frames; ++i, ++m_frame)
            for (u32 k = 0; k < m_outputs; ++k)
                outputs[k][i] = At(m_frame);
    }
    u32 largestBlock = 0;

private:
    // Stays 0, and the client writes nothing, until OnSetIO reports the outputs.
    u32 m_outputs = 0;
    u64 m_frame = 0;
};

TEST_F(CoreAudioCallback, ASteadySinePlaysOnWhateverBlockTheDeviceAsksFor)
{
    Platform::Audio::DeviceID device = Start({}, {2}, 512);
    auto* sine = new (*Strova::Detail::kStandardAllocator) SineClient();
    Strova::Detail::Retain<AudioPlugin::Client>(sine);
    host->Pause();
    host->SetClient(sine);
    // TearDown releases only the client attached to the host, which is now the sine. The recording
    // client's reference has to be given up here, and the pointer cleared so that nothing uses it
    // afterwards.
    Strova::Detail::Release<AudioPlugin::Client>(std::exchange(client, nullptr));
    host->EnableAudioChannel(true, 0, true);
    host->Resume();

    // Longer than the block size, equal, shorter, and not a multiple of it.
    u64 frame = 0;
    for (u32 deviceFrames : {1024u, 512u, 300u, 1000u, 2048u})
    {
        sine->largestBlock = 0;
        for (u32 block = 0; block < 2; ++block)
        {
            Guarded output(2 * deviceFrames);
            Buffer out{2, 2 * deviceFrames * static_cast<u32>(sizeof(float)), output.begin()};
            BufferList outputs{1, &out};
            ASSERT_TRUE(hardware.CallProc(device, nullptr, &outputs));
            ASSERT_TRUE(output.Intact());
            // The expected frame runs on through all blocks and sizes, so a frame dropped or
            // repeated where a request is split shifts the sine and fails.
            for (u32 i = 0; i < deviceFrames; ++i, ++frame)
                for (u32 c = 0; c < 2; ++c)
                    ASSERT_EQ(output.begin()[2 * i + c], SineClient::At(frame))
                        << deviceFrames << "-frame block " << block << " frame " << i << " channel " << c;
        }
        // A request for 1000 frames must reach the client in pieces of no more than 512, while one
        // for 300 goes through whole.
        EXPECT_EQ(sine->largestBlock, std::min(deviceFrames, 512u)) << deviceFrames;
    }
}

TEST_F(CoreAudioCallback, ALayoutWithMoreChannelsThanRecordsDoesNotOverrun)
{
    Platform::Audio::DeviceID device = Start({2}, {2});
    // The device now hands over two buffers of 4 channels each.
    std::vector<Guarded> storage;
    // The first two buffers serve as input and the last two as output. Each holds 4 * 512 samples,
    // twice what a two-channel device would give.
    for (u32 b = 0; b < 4; ++b)
        storage.emplace_back(4 * 512, 5.0f);
    Buffer in[2] = {{4, 4 * 512 * sizeof(float), storage[0].begin()},
                    {4, 4 * 512 * sizeof(float), storage[1].begin()}};
    Buffer out[2] = {{4, 4 * 512 * sizeof(float), storage[2].begin()},
                     {4, 4 * 512 * sizeof(float), storage[3].begin()}};
    BufferList inputs{2, in}, outputs{2, out};
    ASSERT_TRUE(hardware.CallProc(device, &inputs, &outputs));
    for (Guarded& buffer : storage)
        EXPECT_TRUE(buffer.Intact());
    // Buffers without channel records play silence.
    EXPECT_TRUE(
        std::all_of(storage[2].begin(), storage[2].begin() + 2048, [](float v) { return v == 0.0f; }));
    // The client still gets its block, though the layout no longer matches its channels.
    EXPECT_EQ(client->blocks.load(), 1u);
}

TEST_F(CoreAudioCallback, InputChannelsTheDeviceNoLongerFeedsAreSilent)
{
    Platform::Audio::DeviceID device = Start({2}, {2});
    Guarded stereo(2 * 512, 7.0f), output(2 * 512);
    Buffer in{2, 2 * 512 * sizeof(float), stereo.begin()}, out{2, 2 * 512 * sizeof(float), output.begin()};
    BufferList inputs{1, &in}, outputs{1, &out};
    // A matching block first, which leaves 7s in the client's input channels. Without it the
    // silence checked below could be memory that was never written.
    ASSERT_TRUE(hardware.CallProc(device, &inputs, &outputs));
    ASSERT_EQ(client->lastInputs.size(), 2u);
    EXPECT_EQ(client->lastInputs[1][511], 7.0f);

    // A buffer of four channels has no records to go to; no input list at all the same.
    Guarded wide(4 * 512, 5.0f);
    Buffer four{4, 4 * 512 * sizeof(float), wide.begin()};
    BufferList changed{1, &four};
    for (const BufferList* list : {static_cast<const BufferList*>(&changed), static_cast<const BufferList*>(nullptr)})
    {
        ASSERT_TRUE(hardware.CallProc(device, list, &outputs));
        ASSERT_EQ(client->lastInputs.size(), 2u);
        for (const auto& channel : client->lastInputs)
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.0f; }));
        // Puts the 7s back, so that the round with no input list cannot pass on zeros left by the
        // round before.
        ASSERT_TRUE(hardware.CallProc(device, &inputs, &outputs));
    }
}

TEST_F(CoreAudioCallback, EventsWrittenBeforeABlockArriveInItThoseDuringItInTheNext)
{
    Platform::Audio::DeviceID device = Start({}, {2});
    Platform::Midi::EndpointRef keys = midi.AddSource({"Keys", "In"});
    Tick(32);
    host->EnableMidiPort(false, 0, true);
    ASSERT_TRUE(host->MidiPortEnabled(false, 0));

    midi.Send(keys, {{0x90, 60, 100}, {0x90, 64, 90}, {0x80, 60, 0}});
    // The client calls this from inside OnProcess, when the block's events have already been
    // handed over. The controller message sent here in block 0 must therefore wait for block 1.
    client->duringBlock = [&](u32 block)
    {
        if (block == 0) midi.Send(keys, {{0xB0, 7, 127}});
    };
    hardware.RunBlock(device);
    ASSERT_EQ(client->lastEvents.size(), 3u);
    EXPECT_EQ(client->lastEvents[0].GetData1(), 60);
    EXPECT_EQ(client->lastEvents[1].GetData1(), 64);
    EXPECT_EQ(client->lastEvents[2].GetStatus(), 0x80);
    EXPECT_EQ(client->lastInputBuffer.playing, 0);
    EXPECT_EQ(client->lastInputBuffer.tempo, 2.0);
    EXPECT_EQ(client->lastInputBuffer.position, 0.0);
    EXPECT_TRUE(client->outputBufferWasEmpty);

    hardware.RunBlock(device);
    ASSERT_EQ(client->lastEvents.size(), 1u);
    EXPECT_EQ(client->lastEvents[0].GetStatus(), 0xB0);
    // A third block finds nothing, so each event was delivered once.
    hardware.RunBlock(device);
    EXPECT_TRUE(client->lastEvents.empty());
    EXPECT_TRUE(client->outputBufferWasEmpty);
}

TEST_F(CoreAudioCallback, ABlockKeepsItsFirst128EventsAndCountsTheRestAsDropped)
{
    Platform::Audio::DeviceID device = Start({}, {2});
    Platform::Midi::EndpointRef keys = midi.AddSource({"Keys", "In"});
    Tick(32);
    host->EnableMidiPort(false, 0, true);
    // Note ends, which may take the whole buffer (starts and controllers leave room for them).
    for (u8 i = 0; i < 130; ++i)
        midi.Send(keys, {{0x80, static_cast<u8>(i & 0x7F), 1}});
    hardware.RunBlock(device);
    ASSERT_EQ(client->lastEvents.size(), 128u);
    // The kept events carry 0 to 127. Had the oldest been dropped instead, the first would be 2
    // and the last 129 & 0x7F = 1.
    EXPECT_EQ(client->lastEvents[0].GetData1(), 0);
    EXPECT_EQ(client->lastEvents[127].GetData1(), 127);
    EXPECT_EQ(host->GetDroppedMidiEvents(), 2u);
    // The two dropped events are gone for good and do not turn up in the next block.
    hardware.RunBlock(device);
    EXPECT_TRUE(client->lastEvents.empty());
}

// 1e-30 * 1e-10 is below the smallest normal float: a denormal, or 0 when flushed. As
// bits, since a thread that treats denormal operands as zero would compare it equal to 0.
u32 DenormalProduct()
{
    // Volatile makes the multiplication happen at run time under the thread's current mode; a
    // product folded by the compiler would ignore that mode.
    volatile float tiny = 1e-30f, scale = 1e-10f;
    return std::bit_cast<u32>(tiny * scale);
}

TEST_F(CoreAudioCallback, ABlockFlushesDenormalsOnAFreshThreadAndGivesTheCallerItsModeBack)
{
    Platform::Audio::DeviceID device = Start({2}, {2});
    bool flushedInside = false;
    // Starts at a nonzero value, so the check for 0 fails if the client was never called.
    u32 productInside = 1;
    client->duringBlock = [&](u32)
    {
        flushedInside = System::FlushesDenormals();
        productInside = DenormalProduct();
    };
    // A thread a plug-in host makes may come with denormals on or off.
    for (bool callerFlushes : {false, true})
    {
        System::FloatMode before = 0, after = 0;
        u32 productAfter = 0;
        // The floating-point mode belongs to a thread, so a new one for each case keeps these
        // changes away from the test's main thread.
        std::thread fresh(
            [&]
            {
                // The flush bits are cleared first, so both cases start from a known mode whatever
                // the new thread began with.
                const System::FloatMode mode = System::GetFloatMode() & ~System::kFlushDenormals;
                System::SetFloatMode(callerFlushes ? mode | System::kFlushDenormals : mode);
                before = System::GetFloatMode();
                hardware.RunBlock(device, {Interleaved(2, 512, 0)});
                after = System::GetFloatMode();
                productAfter = DenormalProduct();
            });
        fresh.join();
        EXPECT_TRUE(flushedInside) << "caller flushes: " << callerFlushes;
        EXPECT_EQ(productInside, 0u) << "caller flushes: " << callerFlushes;
        EXPECT_EQ(after, before) << "caller flushes: " << callerFlushes;
        // The arithmetic has to agree with the restored mode: the product is nonzero exactly when
        // the caller did not flush.
        EXPECT_EQ(productAfter != 0, !callerFlushes) << "caller flushes: " << callerFlushes;
    }
}

TEST_F(CoreAudioCallback, ADirectBlockWithAPassiveClientAllocatesNothing)
{
    Platform::Audio::DeviceID device = Start({2}, {6});
    // Stands in for the recording client, which copies inputs and events into vectors in every
    // block and would be counted.
    Strova::System::Detail::PassiveClient passive;
    host->Pause();
    host->SetClient(&passive);
    host->Resume();
    std::vector<float> input = Interleaved(2, 512, 0), output(6 * 512);
    Buffer in{2, static_cast<u32>(input.size() * sizeof(float)), input.data()};
    Buffer out{6, static_cast<u32>(output.size() * sizeof(float)), output.data()};
    BufferList inputs{1, &in}, outputs{1, &out};

    std::uint64_t allocations = 0;
    {
        Testing::AllocationGuard guard;
        // Called directly because RunBlock returns its output in vectors, whose allocations would
        // count too.
        CoreAudio::ProcessAudioCallback(device, nullptr, &inputs, nullptr, &outputs, nullptr, host);
        // Copied out while the guard is alive; the check waits until later, so its own work cannot
        // affect the count.
        allocations = guard.GetCount();
    }
    host->Pause();
    // The passive client lives on this stack and must be detached before the test returns.
    // TearDown then finds the recording client attached and releases that.
    host->SetClient(client);
    host->Resume();
    EXPECT_EQ(allocations, 0u);
}

// The guard above proves nothing unless it sees what this thread allocates.
TEST(AllocationGuard, CountsTheCallingThreadsAllocationsAndNoOtherThreads)
{
    std::atomic<bool> go{false}, done{false};
    std::thread other(
        [&]
        {
            while (!go.load())
                System::SpinPause();
            int* volatile kept = new int(1);
            delete kept;
            done = true;
        });
    // Made after the other thread, because starting a thread may allocate on this one. The other
    // thread waits for go, so its allocation still falls within the guard's life.
    Testing::AllocationGuard guard;
    go = true;
    while (!done.load())
        System::SpinPause();
    const std::uint64_t afterOther = guard.GetCount();
    // Through a volatile pointer, so that no optimiser drops the pair.
    int* volatile kept = new int(2);
    delete kept;
    const std::uint64_t afterNew = guard.GetCount();
    Strova::Array<int> grown;
    grown.Push(3);
    const std::uint64_t afterArray = guard.GetCount();
    other.join();

    EXPECT_EQ(afterOther, 0u);
    EXPECT_EQ(afterNew, 1u);
    // The counts add up: one for the new, none for the delete, and one for the storage the first
    // Push needs.
    EXPECT_EQ(afterArray, 2u) << "the framework's allocator is seen too";
}

class CoreAudioConcurrent : public CoreAudioCallback
{
};

TEST_F(CoreAudioConcurrent, BlocksRunWhileTheMainThreadReconfigures)
{
    Platform::Audio::DeviceID device = Start({2}, {2});
    std::atomic<bool> done{false};
    std::atomic<u32> ran{0};
    std::thread audio(
        [&]
        {
            // Only a call that returns output counts as a block that ran; the others are simply
            // tried again.
            while (!done.load())
                if (!hardware.RunBlock(device, {Interleaved(2, 2048, 0)}).empty()) ran.fetch_add(1);
        });
    // Each change pauses, rebuilds the buffers at another size and resumes under the
    // running device thread; a block that ran on stale buffers would read or write freed
    // memory.
    for (u32 round = 0; round < 40; ++round)
    {
        // Even rounds use 2048 frames and odd rounds 64, so the size changes between rounds. Every
        // third round also switches a channel off: round 3 turns off channel 1 at 64 frames.
        host->SetBufferSize(round % 2 ? 64 : 2048);
        host->EnableAudioChannel(true, round % 2, round % 3 != 0);
    }
    // On a loaded machine the device thread may not have reached a block yet.
    Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                       [&] { return ran.load() != 0; });
    done = true;
    // The thread uses the fixture's device and this test's locals, so it has to end before either
    // goes away.
    audio.join();
    EXPECT_GT(ran.load(), 0u);
}
} // namespace
} // namespace CoreAudioTest
