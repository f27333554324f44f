// What the audio thread may rely on: no allocation while playing, no analysis destroyed there.
#include "support.h"
#include "testing/allocation_guard.h"
#include "testing/lock_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace DrennTest;
using Drenn::FftPlayer;

namespace
{
// The shared allocation guard and lock counter, read together over one scope of this thread.
struct RealTimeGuard
{
    Testing::AllocationGuard allocations;
    Testing::LockCounter locks;

    std::uint64_t GetAllocations() const { return allocations.GetCount(); }
    std::uint64_t GetLocks() const { return locks.GetCount(); }
};

// Records the thread its destructor ran on.
class WatchedAnalysis : public FftAnalysis
{
public:
    WatchedAnalysis(const Audio& audio, std::atomic<bool>& destroyed, std::thread::id& thread)
        : FftAnalysis(audio.GetSample(), Drenn::Detail::ReadAnalysisProperties({}), false, 128),
          m_destroyed(destroyed), m_thread(thread)
    {
    }
    ~WatchedAnalysis() override
    {
        // The id is written before the atomic store, so whoever reads true from the flag may read
        // the id as well.
        m_thread = std::this_thread::get_id();
        m_destroyed.store(true);
    }

private:
    // Both references point at locals of the test, which have to outlive the analysis until it is
    // collected.
    std::atomic<bool>& m_destroyed;
    std::thread::id& m_thread;
};
} // namespace

TEST(DrennRealTime, GuardCountsThisThreadsBlocksAndLocksOnly)
{
    std::atomic<bool> go{false}, done{false};
    std::thread other(
        [&]
        {
            // Spins on an atomic, as the guarded thread does, so the handshake itself adds no lock
            // or block to the counts. The other thread's allocation falls between go and done,
            // inside the guard's life, and must still not show up there.
            while (!go.load())
                std::this_thread::yield();
            delete new int(1);
            done.store(true);
        });
    {
        RealTimeGuard guard;
        go.store(true);
        while (!done.load())
            std::this_thread::yield();
        EXPECT_EQ(guard.GetAllocations(), 0u);
        std::vector<int> some(100);
        EXPECT_EQ(guard.GetAllocations(), 1u);
#if !defined(__SANITIZE_THREAD__)
        std::mutex mutex;
        EXPECT_EQ(guard.GetLocks(), 0u);
        // Only taking the mutex counts: its constructor adds nothing and unlock is not a second
        // lock, so the pair gives 1.
        mutex.lock();
        mutex.unlock();
        EXPECT_EQ(guard.GetLocks(), 1u);
#endif
    }
    other.join();
}

TEST(DrennRealTime, SeekAndRenderAllocateNothingAndLockNothing)
{
    const Audio mono(Sines(30000, 44100.0f, {441.0f, 3000.0f}), 44100.0f);
    const Audio stereo(Sines(30000, 44100.0f, {441.0f}), Sines(30000, 44100.0f, {882.0f}), 44100.0f);
    for (const Audio* audio : {&mono, &stereo})
        for (int loop = 0; loop < 2; ++loop)
            for (float frequency : {1.0f, 1.7f})
                for (int stride : {1, 4})
                {
                    auto analysis = Analysed(*audio, Props({{"Loop", loop}}));
                    auto player = MakePlayer(Props({{"Stride", stride}}));
                    // Quality 1 has the smallest hop, 128, and activates all four groups, so steps
                    // come most often and the most lanes are mixed.
                    Set(*player, "Quality", 1);
                    player->SetSample(*analysis, 0.0, 30000.0);
                    Set(*player, "Frequency", frequency);
                    Drenn::Player::Bindings bindings;
                    player->Bind(bindings);
                    // Stereo with stride 4 moves 8 floats per sample, so 512 samples reach over
                    // 4096 floats; the other combinations need less.
                    std::vector<float> left(8 * 512), right(8 * 512);
                    // Taking a type index locks: the test does it before the guard.
                    const Strova::Address hopAddress(
                        Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<float>::value),
                        Strova::Key("PlaybackHopSize"));

                    RealTimeGuard guard;
                    // Each block renders 512 samples twice, 40960 over the whole loop. At one
                    // frame per output sample that carries the position from 20000 past the end at
                    // 30000, so wrapping and running out both happen under the guard.
                    bindings.SetPosition(*player, 20000.0);
                    for (int block = 0; block < 40; ++block)
                    {
                        bindings.RenderMono(*player, 512, left.data());
                        bindings.RenderStereo(*player, 512, left.data(), right.data());
                    }
                    bindings.SetPosition(*player, 10.0);
                    bindings.RenderStereo(*player, 512, left.data(), right.data());
                    (void)bindings.GetPosition(*player);
                    Set(*player, "Speed", 0.5);
                    Set(*player, "Pan", 0.2f);
                    float hop = 0.0f;
                    player->OnGetProperty2(hopAddress, &hop);
                    EXPECT_EQ(guard.GetAllocations(), 0u) << audio->stereo << loop << frequency << stride;
                    EXPECT_EQ(guard.GetLocks(), 0u) << audio->stereo << loop << frequency << stride;
                }
}

TEST(DrennRealTime, ConcurrentLastReleaseOnTheAudioThreadLeavesTheDestructorToTheMainThread)
{
    const Audio audio(Sines(30000, 44100.0f, {441.0f}), 44100.0f);
    StartLibrary();
    std::atomic<bool> destroyed{false};
    std::thread::id destroyer;
    auto* analysis = new (*Strova::Detail::kStandardAllocator) WatchedAnalysis(audio, destroyed, destroyer);
    auto player = MakePlayer();
    player->SetSample(*analysis, 0.0, 30000.0); // the player holds the only reference

    std::thread audioThread(
        [&]
        {
            RealTimeGuard guard;
            // Drops the last reference on this thread. The release only puts the analysis in a
            // queue, without a block or a lock, and the destructor waits until the main thread
            // calls CollectAnalyses.
            player->SetSample(Drenn::Detail::GetLibrary().nullAnalysis, 0.0, 0.0);
            EXPECT_EQ(guard.GetAllocations(), 0u);
            EXPECT_EQ(guard.GetLocks(), 0u);
        });
    audioThread.join();
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(Drenn::Detail::GetReleasedCount(), 1u);
    Drenn::CollectAnalyses();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(destroyer, std::this_thread::get_id());
    EXPECT_EQ(Drenn::Detail::GetReleasedCount(), 0u);

    // A real analysis whose worker still runs is told to stop, and collected once it has.
    std::vector<float> longer = Sines(44100 * 20, 44100.0f, {441.0f});
    // Twenty seconds of audio give the worker enough to do that it can still be busy when the
    // player lets go.
    const Audio slow(longer, 44100.0f);
    Drenn::Analysis* running = Drenn::Analysis::Create(slow.GetSample(), {});
    auto other = MakePlayer();
    other->SetSample(*running, 0.0, 1000.0);
    std::vector<Strova::Reference<FftPlayer>> players;
    std::vector<Strova::Reference<FftAnalysis>> analyses;
    for (int i = 0; i < 4; ++i)
    {
        analyses.push_back(Build(audio, {}));
        players.push_back(MakePlayer());
        players.back()->SetSample(*analyses.back(), 0.0, 1000.0);
    }
    // Leaves each player with the only reference to its own analysis, so every ClearSample below
    // is a last release and queues one entry.
    analyses.clear();
    std::thread([&] { other->ClearSample(); }).join();
    EXPECT_EQ(Drenn::Detail::GetReleasedCount(), 1u);
    // Many players' releases race into the queue.
    std::vector<std::thread> threads;
    // Here p names an element of players, which is neither resized nor destroyed before the joins,
    // so the threads can capture it by reference.
    for (auto& p : players)
        threads.emplace_back([&p] { p->ClearSample(); });
    for (auto& t : threads)
        t.join();
    // One entry comes from the long analysis and four from the racing threads; an entry lost in
    // the race would show as a smaller count.
    EXPECT_EQ(Drenn::Detail::GetReleasedCount(), 5u);
    Drenn::CollectAnalyses();
    // A single call empties the queue, the interrupted analysis included.
    EXPECT_EQ(Drenn::Detail::GetReleasedCount(), 0u);
}
