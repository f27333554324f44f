// Drives players with outside bytes as a preset or a host might: any parameter values (NaN and
// infinities included), regions, seeks, block sizes, rebinding or not, on mono, stereo, looped
// and one-shot analyses. Every render must finish and write only its own samples.
#include "drenn/fft_player.h"
#include "support.h"
#include "strova/system/base/thread.h"

#include <cmath>
#include <vector>

using namespace Strova;

namespace
{
// Picked by the bits of the operation byte above its low three: 40 is 5 * 8 + 0, so it sets Pan.
const char* const kFloatKeys[] = {"SampleRate", "Speed", "SpeedNormalised", "Frequency", "Amp", "Pan"};

struct Analyses
{
    std::vector<float> channels[2];
    // Bit 0 of the index is stereo and bit 1 is looped, so 1 is the stereo one-shot and 2 the mono
    // looped one.
    Reference<Drenn::Analysis> played[4]; // mono, stereo; each one-shot and looped
};

// Made once before the first input and shared by all runs, so a run has to leave these analyses as
// it found them.
Analyses* g_analyses = nullptr;
constexpr u32 kFrames = 6000;
constexpr u32 kMaxBlock = 1024;
constexpr float kGuard = 12345.0f;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DrennFuzz::StartInScratchCaches();
    g_analyses = new Analyses;
    for (int c = 0; c < 2; ++c)
    {
        g_analyses->channels[c].assign(kFrames + 4, 0.0f);
        // The second channel has twice the pitch of the first, and both jump by 0.4 for 20 frames
        // at 0, 1500, 3000 and 4500.
        for (u32 i = 0; i < kFrames; ++i)
            g_analyses->channels[c][i] = 0.5f * std::sin(0.05f * (c + 1) * static_cast<float>(i)) +
                                         (i % 1500 < 20 ? 0.4f : 0.0f);
    }
    for (int i = 0; i < 4; ++i)
    {
        Drenn::Sample sample;
        sample.channels[0] = g_analyses->channels[0].data();
        sample.channels[1] = g_analyses->channels[1].data();
        sample.stereo = i & 1;
        sample.frames = kFrames;
        Drenn::Properties properties;
        properties.Insert(Drenn::kLoop.key, DSP::Integral32(i >> 1));
        g_analyses->played[i] = Drenn::Analysis::Create(sample, properties);
        // Waiting here means that a run plays finished analyses, and its result does not depend on
        // how far an analysis has got.
        while (!g_analyses->played[i]->GetProgress().IsDone())
            System::SuspendThread(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 4096) return 0;
    DrennFuzz::Reader in{data, size};
    Drenn::Properties properties;
    properties.Insert(Drenn::kPlayerStride.key, DSP::Integral32(in.Take<s32>()));
    Reference<Drenn::Player> player(Drenn::Player::Create(properties));
    // The stride in force is read back from the player, because the input value can be any 32-bit
    // number.
    const bool stride4 = static_cast<Drenn::FftPlayer&>(*player).flags & Drenn::FftPlayer::kStride4;
    const u32 stride = stride4 ? 8 : 1;
    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    // Room for the largest block at this stride and eight floats more. The last one holds the
    // guard: index 1031 at stride 1, 8199 at stride 8.
    std::vector<float> left(kMaxBlock * stride + 8), right(kMaxBlock * stride + 8);
    u32 rendered = 0;
    for (int operation = 0; in.More() && operation < 64; ++operation)
    {
        // The low three bits choose the operation and the rest are its argument: 27 is 3 * 8 + 3,
        // so SetSample gets analysis 3.
        const u8 what = in.Take<u8>();
        switch (what % 8)
        {
        case 0:
        {
            const float value = in.Take<float>();
            player->SetParameter(Key(kFloatKeys[(what >> 3) % 6]), Drenn::kFloat32, &value);
            break;
        }
        case 1:
        {
            const double value = in.Take<double>();
            player->SetParameter(Key("Speed"), Drenn::kFloat64, &value);
            break;
        }
        case 2:
        {
            const s32 value = in.Take<s32>();
            player->SetParameter(Key("Quality"), Drenn::kInt32, &value);
            break;
        }
        case 3:
        {
            // Declarators in one statement are initialised from left to right, so start takes the
            // earlier four bytes.
            const double start = in.Take<float>(), length = in.Take<float>();
            const u32 which = (what >> 3) % 5;
            player->SetSample(which < 4 ? *g_analyses->played[which] : Drenn::Detail::GetLibrary().nullAnalysis,
                              start, length);
            break;
        }
        case 4: player->ClearSample(); break;
        case 5: player->Bind(bindings); break;
        case 6: bindings.SetPosition(*player, in.Take<float>()); break;
        case 7:
        {
            // Bounded work: fast ratios make many steps per block.
            if (rendered > 8192) break;
            // The total is tested before this count is added, so one run can reach 8192 + 1024 =
            // 9216 frames.
            const u32 count = in.Take<u16>() % (kMaxBlock + 1);
            rendered += count;
            // Set again before each render. 12345 is exact in a float, so the test afterwards can
            // compare with !=.
            left.back() = right.back() = kGuard;
            if (what & 8)
                bindings.RenderStereo(*player, count, left.data(), right.data());
            else
                bindings.RenderMono(*player, count, left.data());
            if (left.back() != kGuard || right.back() != kGuard) std::abort();
            (void)bindings.GetPosition(*player);
            break;
        }
        }
    }
    return 0;
}
