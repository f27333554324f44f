#include "wrappers/au/tests/au_fixture.h"

#include "testing/allocation_guard.h"
#include "testing/system_log_lines.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

namespace AuTest
{
namespace
{
// A host's list of two buffers for one bus.
struct StereoList
{
    UInt32 mNumberBuffers = 2;
    AudioBuffer mBuffers[2];
    float left[2048];
    float right[2048];

    explicit StereoList(UInt32 frames, bool own = true)
    {
        for (float& s : left)
            s = -9;
        for (float& s : right)
            s = -9;
        mBuffers[0] = {1, frames * 4, own ? left : nullptr};
        mBuffers[1] = {1, frames * 4, own ? right : nullptr};
    }
    AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(this); }
};
static_assert(offsetof(StereoList, mBuffers) == offsetof(AudioBufferList, mBuffers));

// A host's beat, tempo and transport, as the test sets them; its transport procedure writes
// every out-pointer, as a host may.
struct TimedHost
{
    static void Set(double at, double bpm, bool play, bool cycle, double start, double end)
    {
        beat = at;
        tempo = bpm;
        playing = play;
        cycling = cycle;
        loopStart = start;
        loopEnd = end;
    }
    static HostCallbackInfo Callbacks() { return HostCallbackInfo{nullptr, &Beat, nullptr, &Transport}; }
    static OSStatus Beat(void*, Float64* at, Float64* bpm)
    {
        *at = beat;
        *bpm = tempo;
        return 0;
    }
    static OSStatus Transport(void*, Boolean* play, Boolean* changed, Float64* sample, Boolean* cycle, Float64* start,
                              Float64* end)
    {
        *play = playing;
        *changed = false;
        *sample = 0;
        *cycle = cycling;
        *start = loopStart;
        *end = loopEnd;
        return 0;
    }
    static inline double beat = 0, tempo = 120, loopStart = 0, loopEnd = 0;
    static inline bool playing = false, cycling = false;
};

class AuRender : public AuFixture
{
protected:
    void SetUp() override
    {
        AuFixture::SetUp();
        The().outputs = 4;
        The().inputs = 2;
        m_block = Open();
        ASSERT_NE(m_block, nullptr);
    }
    void TearDown() override
    {
        if (m_block) Close(m_block);
        AuFixture::TearDown();
    }
    OSStatus Render(double sampleTime, UInt32 bus, UInt32 frames, AudioBufferList* list)
    {
        using F = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*);
        AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        AudioUnitRenderActionFlags flags = 0;
        return Method<F>(m_block, kAudioUnitRenderSelect)(m_block, &flags, &time, bus, frames, list);
    }
    OSStatus Midi(UInt32 status, UInt32 d1, UInt32 d2, UInt32 offset)
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
        return Method<F>(m_block, kMusicDeviceMIDIEventSelect)(m_block, status, d1, d2, offset);
    }
    OSStatus SetParameter(UInt32 id, float value, UInt32 offset)
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, float, UInt32);
        return Method<F>(m_block, kAudioUnitSetParameterSelect)(m_block, id, 0, 0, value, offset);
    }
    OSStatus GetParameter(UInt32 id, float* value)
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, float*);
        return Method<F>(m_block, kAudioUnitGetParameterSelect)(m_block, id, 0, 0, value);
    }
    template <class T> OSStatus Set(UInt32 id, UInt32 scope, const T& value)
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32);
        return Method<F>(m_block, kAudioUnitSetPropertySelect)(m_block, id, scope, 0, &value, sizeof value);
    }

    AudioComponentPlugInInterface* m_block = nullptr;
};

TEST_F(AuRender, TooManyFramesOrAMissingBusLeaveTheBuffersAlone)
{
    StereoList list(2048);
    EXPECT_EQ(Render(0, 0, 2048, list.List()), 1);
    EXPECT_EQ(Render(0, 2, 256, list.List()), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(Render(0, 0xFFFFFFFFu, 256, list.List()), kAudioUnitErr_InvalidElement);
    EXPECT_TRUE(The().blocks.empty());
    EXPECT_EQ(list.left[0], -9.0f);
    EXPECT_EQ(list.right[2047], -9.0f);
}

TEST_F(AuRender, BusesOfOneSampleTimeShareOneBlock)
{
    StereoList a(256), b(256);
    ASSERT_EQ(Render(0, 0, 256, a.List()), 0);
    ASSERT_EQ(Render(0, 1, 256, b.List()), 0);
    EXPECT_EQ(The().blocks.size(), 1u);
    EXPECT_EQ(a.left[255], 1.001f);
    EXPECT_EQ(a.right[0], 2.001f);
    EXPECT_EQ(b.left[0], 3.001f);
    EXPECT_EQ(b.right[255], 4.001f);
    // Only the frames asked for.
    EXPECT_EQ(a.left[256], -9.0f);

    // Reset lets the same time render again.
    using ResetF = OSStatus (*)(void*, UInt32, UInt32);
    ASSERT_EQ(Method<ResetF>(m_block, kAudioUnitResetSelect)(m_block, 0, 0), 0);
    ASSERT_EQ(Render(0, 0, 256, a.List()), 0);
    EXPECT_EQ(The().blocks.size(), 2u);
    EXPECT_EQ(a.left[0], 1.002f);
}

// A host's render thread may come with denormals on: the client's block runs flushed, and
// the host's thread gets its own mode back.
TEST_F(AuRender, TheClientsBlockRunsWithDenormalsFlushedAndTheHostKeepsItsMode)
{
    StereoList list(256);
    FloatMode before = 0, after = 0;
    OSStatus status = -1;
    std::thread(
        [&]
        {
            SetFloatMode(GetFloatMode() & ~kFlushDenormals);
            before = GetFloatMode();
            status = Render(0, 0, 256, list.List());
            after = GetFloatMode();
        })
        .join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(The().flushed, std::vector<bool>{true});
    // The status flags (inexact and the like) are sticky and any arithmetic raises them.
    EXPECT_EQ(after & ~0x3Fu, before & ~0x3Fu);
}

TEST_F(AuRender, HostBuffersGetNoMoreThanTheBlockAndNullDataGetsOurs)
{
    StereoList own(128);
    // A host that says its buffer is larger than the block is given the block alone.
    own.mBuffers[0].mDataByteSize = 2048 * 4;
    ASSERT_EQ(Render(0, 0, 128, own.List()), 0);
    EXPECT_EQ(own.left[127], 1.001f);
    EXPECT_EQ(own.left[128], -9.0f);

    StereoList none(128, false);
    ASSERT_EQ(Render(128, 0, 128, none.List()), 0);
    ASSERT_NE(none.mBuffers[0].mData, nullptr);
    EXPECT_EQ(none.mBuffers[0].mDataByteSize, 512u);
    EXPECT_EQ(static_cast<float*>(none.mBuffers[1].mData)[0], 2.002f);

    // A list of one buffer gets that one only.
    StereoList one(128);
    one.mNumberBuffers = 1;
    ASSERT_EQ(Render(256, 1, 128, one.List()), 0);
    EXPECT_EQ(one.left[0], 3.003f);
    EXPECT_EQ(one.right[0], -9.0f);
}

TEST_F(AuRender, TransportDefaultsAndTheHostsTempo)
{
    StereoList list(64);
    ASSERT_EQ(Render(0, 0, 64, list.List()), 0);
    ASSERT_EQ(The().transports.size(), 1u);
    EXPECT_EQ(The().transports[0].playing, 0);
    EXPECT_EQ(The().transports[0].tempo, 2.0);
    EXPECT_EQ(The().transports[0].position, 0.0);

    TimedHost::Set(12.5, 90, true, false, 0, 0);
    ASSERT_EQ(Set(kAudioUnitProperty_HostCallbacks, 0, TimedHost::Callbacks()), 0);
    ASSERT_EQ(Render(64, 0, 64, list.List()), 0);
    EXPECT_EQ(The().transports[1].playing, 1);
    EXPECT_DOUBLE_EQ(The().transports[1].tempo, 1.5);
    EXPECT_EQ(The().transports[1].position, 12.5);
}

// A host that loops tells where each call starts and, with its transport, whether it cycles
// and where: a call running past the loop's end reaches the client in two pieces, cut half a
// frame or more before the end, the second from where the beat is there counted from the
// loop's start. Without a cycle that plays, or with the end outside the call, it stays whole.
TEST_F(AuRender, ACallRunningPastTheHostsLoopEndGoesOnFromTheLoopsStart)
{
    constexpr double kBeat = 2.0 / 44100.0; // a frame's beats at 120 bpm
    ASSERT_EQ(Set(kAudioUnitProperty_HostCallbacks, 0, TimedHost::Callbacks()), 0);
    struct Case
    {
        double beat;
        bool playing, cycling;
        std::vector<u32> frames;
        std::vector<double> positions;
    } cases[] = {
        {12.0 - 100 * kBeat, true, true, {99, 29}, {12.0 - 100 * kBeat, 4.0 - kBeat}},
        {12.0 - 99.25 * kBeat, true, true, {98, 30}, {12.0 - 99.25 * kBeat, 4.0 - 1.25 * kBeat}},
        {12.0 - 1.25 * kBeat, true, true, {128}, {4.0 - 1.25 * kBeat}}, // all of the call past the end
        {12.0 - 100 * kBeat, true, false, {128}, {12.0 - 100 * kBeat}},
        {12.0 - 100 * kBeat, false, true, {128}, {12.0 - 100 * kBeat}},
        {12.0 - 129 * kBeat, true, true, {128}, {12.0 - 129 * kBeat}},
        {12.0, true, true, {128}, {12.0}},
    };
    double time = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "beat " << c.beat << (c.playing ? ", playing" : "") << (c.cycling ? ", cycling" : ""));
        TimedHost::Set(c.beat, 120, c.playing, c.cycling, 4.0, 12.0);
        The().frames.clear();
        The().transports.clear();
        StereoList list(128);
        ASSERT_EQ(Render(time += 128, 0, 128, list.List()), 0);
        EXPECT_EQ(The().frames, c.frames);
        ASSERT_EQ(The().transports.size(), c.positions.size());
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_NEAR(The().transports[i].position, c.positions[i], 1e-9) << "piece " << i;
    }
}

// A call of more frames than an event's offset reaches goes to the client in pieces: each event
// in the piece its offset falls in (one past the call in the last), the transport moving on
// with the pieces, and each piece's channels where its frames lie in the host's.
TEST_F(AuRender, ACallPastAnEventsReachGoesInPiecesWithEachEventInItsOwn)
{
    struct Host
    {
        static OSStatus Beat(void*, Float64* beat, Float64* tempo)
        {
            *beat = 2;
            *tempo = 90;
            return 0;
        }
        static OSStatus Ramp(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                             AudioBufferList* data)
        {
            for (UInt32 f = 0; f < frames; ++f)
                static_cast<float*>(data->mBuffers[0].mData)[f] = static_cast<float>(f);
            return 0;
        }
    };
    HostCallbackInfo host{};
    host.beatAndTempoProc = &Host::Beat;
    ASSERT_EQ(Set(kAudioUnitProperty_HostCallbacks, 0, host), 0);
    ASSERT_EQ(Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, AURenderCallbackStruct{&Host::Ramp, nullptr}), 0);
    constexpr UInt32 kFrames = 40000;
    ASSERT_EQ(Set<UInt32>(kAudioUnitProperty_MaximumFramesPerSlice, 0, kFrames), 0);
    for (UInt32 offset : {5u, 16383u, 16384u, 20000u, 39999u, 45000u})
        ASSERT_EQ(Midi(0x90, 60, 100, offset), 0);
    std::thread([&] { EXPECT_EQ(SetParameter(3, 0.5f, 30000), 0); }).join();
    std::vector<float> left(kFrames, -9), right(kFrames, -9);
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list{2, {{1, kFrames * 4, left.data()}, {1, kFrames * 4, right.data()}}};
    ASSERT_EQ(Render(0, 0, kFrames, reinterpret_cast<AudioBufferList*>(&list)), 0);

    EXPECT_EQ(The().frames, (std::vector<u32>{16384, 16384, 7232}));
    ASSERT_EQ(The().blocks.size(), 3u);
    auto offsets = [](const std::vector<u64>& block)
    {
        std::vector<u32> at;
        for (u64 bits : block)
            at.push_back(AudioPlugin::Event{bits}.GetOffset());
        return at;
    };
    EXPECT_EQ(offsets(The().blocks[0]), (std::vector<u32>{5, 16383}));
    EXPECT_EQ(offsets(The().blocks[1]), (std::vector<u32>{0, 3616, 13616}));
    EXPECT_EQ(offsets(The().blocks[2]), (std::vector<u32>{7231, 12232}));
    EXPECT_EQ(AudioPlugin::Event{The().blocks[1][2]}.GetKind(), AudioPlugin::Event::kParameter);
    // 90 beats a minute at 44.1 kHz.
    for (u32 piece = 0; piece < 3; ++piece)
        EXPECT_DOUBLE_EQ(The().transports[piece].position, 2 + 1.5 * 16384 * piece / 44100) << piece;
    EXPECT_EQ(The().firstInputSamples[0], 32768.0f) << "the last piece reads the input from its own frame";
    // The client's block n writes output k as k + 1 + n / 1000.
    for (u32 piece = 0; piece < 3; ++piece)
        for (u32 at : {16384 * piece, std::min(16384 * piece + 16383, kFrames - 1)})
        {
            EXPECT_EQ(left[at], 1 + float(piece + 1) / 1000) << at;
            EXPECT_EQ(right[at], 2 + float(piece + 1) / 1000) << at;
        }
}

TEST_F(AuRender, InputsArePulledIntoOurBuffersOrTheHostsAndAFailureStillRenders)
{
    struct Input
    {
        static OSStatus Fill(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                             AudioBufferList* data)
        {
            auto* host = static_cast<float*>(self);
            for (UInt32 i = 0; i < data->mNumberBuffers; ++i)
            {
                if (!data->mBuffers[i].mData) return -1;
                for (UInt32 f = 0; f < frames; ++f)
                    static_cast<float*>(data->mBuffers[i].mData)[f] = 0.5f + static_cast<float>(i);
            }
            (void)host;
            return -42;
        }
    };
    ASSERT_EQ(Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, AURenderCallbackStruct{&Input::Fill, nullptr}), 0);
    StereoList list(32);
    EXPECT_EQ(Render(0, 0, 32, list.List()), -42);
    ASSERT_EQ(The().blocks.size(), 1u);
    EXPECT_EQ(The().firstInputSamples, (std::vector<float>{0.5f, 1.5f}));

    // In place: the inputs are the host's buffers.
    ASSERT_EQ(Set<UInt32>(kAudioUnitProperty_InPlaceProcessing, 0, 1), 0);
    EXPECT_EQ(Render(32, 0, 32, list.List()), -42);
    EXPECT_EQ(The().lastInputs[0], list.left);
    EXPECT_EQ(The().lastInputs[1], list.right);

    // In place, a host list without memory: the input procedure is given buffers to fill (ours,
    // as the host gets back), and the block reads what it wrote.
    StereoList empty(32, false);
    EXPECT_EQ(Render(64, 0, 32, empty.List()), -42) << "the input procedure had buffers";
    EXPECT_EQ(The().firstInputSamples, (std::vector<float>{0.5f, 1.5f}));
    ASSERT_NE(empty.mBuffers[0].mData, nullptr);
    EXPECT_EQ(The().lastInputs[0], empty.mBuffers[0].mData);
    EXPECT_EQ(static_cast<const float*>(empty.mBuffers[1].mData)[31], 2 + float(The().blocks.size()) / 1000);
}

TEST_F(AuRender, EventsArePackedWordsOfTheNextBlock)
{
    StereoList list(64);
    ASSERT_EQ(Midi(0x90, 0x13C, 100, 20000), 0);
    // From another thread: a parameter event at its offset in the next block.
    std::thread([&] { EXPECT_EQ(SetParameter(5, 0.25f, 10), 0); }).join();
    ASSERT_EQ(Render(0, 0, 64, list.List()), 0);
    ASSERT_EQ(The().blocks.size(), 1u);
    EXPECT_EQ(The().blocks[0], (std::vector<u64>{0x00643C9000001C40ull, 0x3E80000000050015ull}));
    ASSERT_EQ(Render(64, 0, 64, list.List()), 0);
    EXPECT_TRUE(The().blocks[1].empty());

    // From the main thread the client hears before the call returns, and no event follows.
    The().log.clear();
    ASSERT_EQ(SetParameter(6, 0.5f, 3), 0);
    EXPECT_EQ(The().log, std::vector<std::string>{"OnSetParameterValue 6 0.500000"});
    float value = 0;
    EXPECT_EQ(GetParameter(6, &value), 0);
    EXPECT_EQ(value, 0.5f);
    ASSERT_EQ(Render(128, 0, 64, list.List()), 0);
    EXPECT_TRUE(The().blocks[2].empty());

    // Unknown parameters are refused, and skipped among scheduled events.
    EXPECT_EQ(SetParameter(8, 1, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(GetParameter(8, &value), kAudioUnitErr_InvalidParameter);
    AudioUnitParameterEvent events[3]{};
    events[0].parameter = 8;
    events[0].eventType = kParameterEvent_Immediate;
    events[1].parameter = 2;
    events[1].eventType = kParameterEvent_Ramped;
    events[2].parameter = 3;
    events[2].eventType = kParameterEvent_Immediate;
    events[2].eventValues.immediate = {7, 0.75f};
    using Schedule = OSStatus (*)(void*, const AudioUnitParameterEvent*, UInt32);
    std::thread([&] { EXPECT_EQ(Method<Schedule>(m_block, kAudioUnitScheduleParametersSelect)(m_block, events, 3), 0); }).join();
    ASSERT_EQ(Render(192, 0, 64, list.List()), 0);
    EXPECT_EQ(The().blocks[3], std::vector<u64>{AudioPlugin::Event::Parameter(7, 3, 0.75f).bits});
}

TEST_F(AuRender, AutomationGesturesGoToTheEventListeners)
{
    Strova::System::AudioUnit& unit = UnitOf(m_block);
    unit.BeginAutomation(5);
    unit.Automate(5, 0.25f);
    unit.EndAutomation(5);
    ASSERT_EQ(The().automation.size(), 3u);
    const UInt32 types[] = {1, 0, 2};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(The().automation[i].mEventType, types[i]);
        EXPECT_EQ(The().automation[i].mArgument.mParameter.mAudioUnit, m_instance);
        EXPECT_EQ(The().automation[i].mArgument.mParameter.mParameterID, 5u);
        EXPECT_EQ(The().automation[i].mArgument.mParameter.mScope, 0u);
    }
    float value = 0;
    EXPECT_EQ(GetParameter(5, &value), 0);
    EXPECT_EQ(value, 0.25f);
}

TEST_F(AuRender, ParameterReportsGiveOneRefreshPerTickAndNoneAfterClosing)
{
    Strova::System::AudioUnit& unit = UnitOf(m_block);
    std::vector<std::string> heard;
    using Add = OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc, void*);
    ASSERT_EQ(Method<Add>(m_block, kAudioUnitAddPropertyListenerSelect)(m_block, 3, &Listen, &heard), 0);
    unit.ReportParametersChanged();
    unit.ReportParametersChanged();
    unit.ReportParametersChanged();
    Tick(2);
    EXPECT_EQ(heard, std::vector<std::string>{"3/0/0"});

    unit.ReportParametersChanged();
    Close(m_block);
    m_block = nullptr;
    Tick(2);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(AuRender, AFullBufferDropsLaterEventsUntilTheNextBlock)
{
    Testing::SystemLogLines log;
    StereoList list(64);
    for (u32 i = 0; i < 200; ++i)
        Midi(0xB0, 1, i & 0x7F, i);
    ASSERT_EQ(Render(0, 0, 64, list.List()), 0);
    ASSERT_EQ(The().blocks[0].size(), 128u);
    // The first 128 in order, none overwritten.
    for (u32 i = 0; i < 128; ++i)
        EXPECT_EQ(AudioPlugin::Event{The().blocks[0][i]}.GetOffset(), i);
    EXPECT_EQ(UnitOf(m_block).GetDroppedEvents(), 72u);
    Midi(0xB0, 1, 0, 0);
    ASSERT_EQ(Render(64, 0, 64, list.List()), 0);
    EXPECT_EQ(The().blocks[1].size(), 1u);
    // Counted once for the block that dropped them.
    std::vector<std::string> drops;
    for (const std::string& line : log.Get())
        if (line.find("dropped") != std::string::npos) drops.push_back(line);
    EXPECT_EQ(drops, std::vector<std::string>{"AudioUnit: 72 events dropped, the block's buffer was full"});
}

// A dense controller or bend stream must not swallow what starts or ends a sound: a note's end
// behind it would hang. Such events have room of their own past the buffer's, in order.
TEST_F(AuRender, NotesAndTheirEndsFindRoomBehindADenseStream)
{
    StereoList list(64);
    Midi(0x90, 60, 100, 0);
    ASSERT_EQ(Render(0, 0, 64, list.List()), 0);
    for (u32 i = 0; i < 200; ++i)
        Midi(0xE0, i & 0x7F, 64, i % 64);
    struct Case
    {
        u8 status, d1;
        bool kept;
    } cases[] = {{0x80, 60, true}, {0x93, 61, true}, {0xB0, 64, true}, {0xB1, 66, true}, {0xB2, 120, true},
                 {0xB3, 121, true}, {0xB4, 123, true}, {0xB0, 1, false}, {0xD0, 5, false}, {0xA0, 60, false}};
    for (const Case& c : cases)
        Midi(c.status, c.d1, 0, 63);
    ASSERT_EQ(Render(64, 0, 64, list.List()), 0);
    const std::vector<u64>& block = The().blocks[1];
    ASSERT_EQ(block.size(), 128u + 7u);
    for (u32 i = 0; i < 128; ++i)
        EXPECT_EQ(AudioPlugin::Event{block[i]}.GetStatus(), 0xE0) << i;
    u32 at = 128;
    for (const Case& c : cases)
    {
        if (!c.kept) continue;
        AudioPlugin::Event e{block[at++]};
        EXPECT_EQ(e.GetStatus(), c.status);
        EXPECT_EQ(e.GetData1(), c.d1);
        EXPECT_EQ(e.GetOffset(), 63u);
    }
    EXPECT_EQ(UnitOf(m_block).GetDroppedEvents(), 72u + 3u);

    // Their own room has an end too; the next block starts with all of it again.
    for (u32 i = 0; i < 300; ++i)
        Midi(0x90, i & 0x7F, 1, i);
    ASSERT_EQ(Render(128, 0, 64, list.List()), 0);
    EXPECT_EQ(The().blocks[2].size(), 256u);
    EXPECT_EQ(UnitOf(m_block).GetDroppedEvents(), 75u + 44u);
    Midi(0x80, 5, 0, 0);
    ASSERT_EQ(Render(192, 0, 64, list.List()), 0);
    EXPECT_EQ(The().blocks[3].size(), 1u);
}

// A host's automation behind a full buffer: the value the host set last reaches the client in
// that block, after its other events, though the change's own event found no room.
// A host's value past the published range 0..1 (or no number) is held at its edge: the client
// hears, and the host reads back, what the parameter can hold, from either thread.
TEST_F(AuRender, AValuePastTheRangeIsHeldAtItsEdgeAndReadBackSo)
{
    StereoList list(64);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {nan, 0.0f}, {inf, 1.0f},
                                             {-inf, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}};
    double time = 0;
    for (const auto& [given, held] : cases)
    {
        The().log.clear();
        ASSERT_EQ(SetParameter(4, given, 0), 0);
        EXPECT_EQ(The().log, std::vector<std::string>{"OnSetParameterValue 4 " + std::to_string(held)}) << given;
        float value = -7.0f;
        EXPECT_EQ(GetParameter(4, &value), 0);
        EXPECT_EQ(value, held) << given;

        std::thread([&, given = given] { EXPECT_EQ(SetParameter(5, given, 3), 0); }).join();
        value = -7.0f;
        EXPECT_EQ(GetParameter(5, &value), 0);
        EXPECT_EQ(value, held) << given;
        ASSERT_EQ(Render(time += 64, 0, 64, list.List()), 0);
        EXPECT_EQ(The().blocks.back(), std::vector<u64>{AudioPlugin::Event::Parameter(3, 5, held).bits}) << given;
    }
}

TEST_F(AuRender, AParameterSetBehindAFullBufferReachesTheClientWithItsLastValue)
{
    StereoList list(64);
    std::thread(
        [&]
        {
            for (u32 i = 0; i < 128; ++i)
                Midi(0xB0, 1, i & 0x7F, i % 64);
            EXPECT_EQ(SetParameter(2, 0.1f, 5), 0);
            EXPECT_EQ(SetParameter(5, 0.2f, 6), 0);
            AudioUnitParameterEvent event{};
            event.parameter = 2;
            event.eventType = kParameterEvent_Immediate;
            event.eventValues.immediate = {7, 0.3f};
            using Schedule = OSStatus (*)(void*, const AudioUnitParameterEvent*, UInt32);
            EXPECT_EQ(Method<Schedule>(m_block, kAudioUnitScheduleParametersSelect)(m_block, &event, 1), 0);
        })
        .join();
    ASSERT_EQ(Render(0, 0, 64, list.List()), 0);
    const std::vector<u64>& block = The().blocks[0];
    ASSERT_EQ(block.size(), 130u);
    std::vector<std::pair<u32, float>> values;
    for (u32 i = 128; i < block.size(); ++i)
    {
        const AudioPlugin::Event e{block[i]};
        ASSERT_EQ(e.GetKind(), AudioPlugin::Event::kParameter);
        values.push_back({e.GetIndex(), e.GetValue()});
    }
    EXPECT_EQ(values, (std::vector<std::pair<u32, float>>{{2, 0.3f}, {5, 0.2f}}));
    float value = 0;
    EXPECT_EQ(GetParameter(2, &value), 0);
    EXPECT_EQ(value, 0.3f);
    // Delivered once.
    ASSERT_EQ(Render(64, 0, 64, list.List()), 0);
    EXPECT_TRUE(The().blocks[1].empty());
}

TEST_F(AuRender, ConcurrentSendersEachArriveOnce)
{
    StereoList list(64);
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> go{false};
        auto send = [&](u32 thread)
        {
            while (!go.load())
            {
            }
            for (u32 i = 0; i < 64; ++i)
                Midi(0x90 | thread, i, 1 + (i & 0x3F), i);
        };
        std::thread a(send, 0), b(send, 1);
        go = true;
        a.join();
        b.join();
        ASSERT_EQ(Render(64.0 * round, 0, 64, list.List()), 0);
        const std::vector<u64>& block = The().blocks.back();
        ASSERT_EQ(block.size(), 128u);
        std::set<std::pair<u32, u32>> seen;
        for (u64 bits : block)
        {
            AudioPlugin::Event e{bits};
            EXPECT_EQ(e.GetData1(), e.GetOffset());
            EXPECT_EQ(e.GetData2(), 1 + (e.GetOffset() & 0x3F));
            seen.insert({e.GetStatus() & 0x0Fu, e.GetOffset()});
        }
        EXPECT_EQ(seen.size(), 128u);
    }
    EXPECT_EQ(UnitOf(m_block).GetDroppedEvents(), 0u);
}

TEST_F(AuRender, ConcurrentSendersDuringRendersLoseNothingUncounted)
{
    StereoList list(64);
    constexpr u32 kEach = 4000;
    std::atomic<int> running{2};
    auto send = [&](u32 thread)
    {
        for (u32 i = 0; i < kEach; ++i)
            Midi(0x90 | thread, i & 0x7F, 1 + ((i >> 7) & 0x3F), i);
        --running;
    };
    std::thread a(send, 0), b(send, 1);
    double time = 0;
    // Blocks switch while the senders append: each event arrives once, whole, or is counted.
    while (running.load() > 0)
        ASSERT_EQ(Render(time += 64, 0, 64, list.List()), 0);
    a.join();
    b.join();
    ASSERT_EQ(Render(time += 64, 0, 64, list.List()), 0);
    std::set<std::pair<u32, u32>> seen;
    u64 received = 0;
    // A sender's events keep its order across blocks: a note's end never comes before it.
    s64 latest[2] = {-1, -1};
    for (const std::vector<u64>& block : The().blocks)
        for (u64 bits : block)
        {
            AudioPlugin::Event e{bits};
            const u32 i = e.GetOffset();
            EXPECT_EQ(e.GetData1(), i & 0x7F);
            EXPECT_EQ(e.GetData2(), 1 + ((i >> 7) & 0x3F));
            EXPECT_TRUE(seen.insert({e.GetStatus() & 0x0Fu, i}).second) << "twice: " << i;
            s64& before = latest[e.GetStatus() & 1u];
            EXPECT_GT(s64{i}, before) << "sender " << (e.GetStatus() & 1u);
            before = i;
            ++received;
        }
    EXPECT_EQ(received + UnitOf(m_block).GetDroppedEvents(), 2u * kEach);
}

// Automation and a controller flood from two threads while blocks render: whatever was
// dropped, the client ends on the value the host set last for each parameter. A stored value
// handed over for a full buffer is read while the next buffer already fills, with changes
// older than it; they must not have the last word. The rounds give a loaded machine's
// scheduler more chances to stop the render call there.
TEST_F(AuRender, ConcurrentParameterFloodsLeaveTheClientOnTheLastValue)
{
    StereoList list(64);
    double time = 0;
    for (u32 round = 0; round < 8; ++round)
    {
        const u32 base = 3000 * round;
        const std::size_t firstBlock = The().blocks.size();
        std::atomic<int> running{2};
        std::thread automation(
            [&]
            {
                // Distinct values within the parameters' range, each exact.
                for (u32 i = 1; i <= 3000; ++i)
                    SetParameter(i % 4, float(base + i) / 32768.0f, i & 63);
                --running;
            });
        std::thread flood(
            [&]
            {
                for (u32 i = 0; i < 6000; ++i)
                    Midi(0xB0, 1, i & 0x7F, i & 63);
                --running;
            });
        while (running.load() > 0)
            ASSERT_EQ(Render(time += 64, 0, 64, list.List()), 0);
        automation.join();
        flood.join();
        ASSERT_EQ(Render(time += 64, 0, 64, list.List()), 0);
        float last[4] = {};
        for (std::size_t b = firstBlock; b < The().blocks.size(); ++b)
            for (u64 bits : The().blocks[b])
                if (const AudioPlugin::Event e{bits}; e.GetKind() == AudioPlugin::Event::kParameter)
                    last[e.GetIndex()] = e.GetValue();
        const float due[4] = {float(base + 3000) / 32768.0f, float(base + 2997) / 32768.0f,
                              float(base + 2998) / 32768.0f, float(base + 2999) / 32768.0f};
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(last[k], due[k]) << "parameter " << k << ", round " << round;
        if (HasFailure()) break;
    }
}

TEST_F(AuRender, RenderingAllocatesNothing)
{
    StereoList list(256);
    ASSERT_EQ(Render(0, 0, 256, list.List()), 0);
    // The client records nothing now: what is counted is the wrapper's.
    The().record = false;
    u64 allocations = 0;
    for (int i = 1; i < 9; ++i)
    {
        Midi(0x90, 60, 100, 5);
        std::thread([&] { SetParameter(2, 0.5f, 0); }).join();
        StereoList none(256, false);
        Testing::AllocationGuard guard;
        ASSERT_EQ(Render(256.0 * i, 0, 256, none.List()), 0);
        ASSERT_EQ(Render(256.0 * i, 1, 256, list.List()), 0);
        allocations += guard.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(list.left[0], 3.009f);
}

TEST_F(AuRender, BufferSizeChangesResizeAndTellTheClient)
{
    The().log.clear();
    ASSERT_EQ(Set<UInt32>(kAudioUnitProperty_MaximumFramesPerSlice, 0, 2048), 0);
    EXPECT_EQ(The().log, std::vector<std::string>{"OnSetBufferSize 2048"});
    EXPECT_EQ(UnitOf(m_block).GetBufferSize(), 2048u);
    StereoList list(2048);
    EXPECT_EQ(Render(0, 1, 2048, list.List()), 0);
    EXPECT_EQ(list.right[2047], 4.001f);
    // No room, or a host's -1 or more frames than a block may hold: refused, the size stays.
    The().log.clear();
    for (UInt32 frames : {0u, 0xFFFFFFFFu, 65537u})
        EXPECT_EQ(Set<UInt32>(kAudioUnitProperty_MaximumFramesPerSlice, 0, frames), kAudioUnitErr_InvalidProperty) << frames;
    EXPECT_TRUE(The().log.empty());
    EXPECT_EQ(UnitOf(m_block).GetBufferSize(), 2048u);
    EXPECT_EQ(UnitOf(m_block).GetAudioChannels(true).GetSize(), 4u);
    EXPECT_EQ(UnitOf(m_block).GetAudioChannels(false).GetSize(), 2u);
}
} // namespace
} // namespace AuTest
