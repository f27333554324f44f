#pragma once
#include <cstdint>
#include "drenn/fft_analysis.h"

namespace Drenn
{
// Plays one analysis back by resynthesis: every outputHop output samples a phase vocoder
// turns the frame under the read position into a grain of N samples, which starts in the
// next of N/hop lanes; every output sample sums the sounding lanes. The read position
// moves at speedStep (the stretch), the lanes are read at frequencyStep (the pitch).
//
// One thread drives a player: the owner, on the audio thread for the bound operations,
// SetSample, ClearSample and SetParameter. Nothing here locks; after Create nothing
// allocates, and no analysis is ever destroyed by a player (see CollectAnalyses).
class FftPlayer : public Player
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr u32 kN = FftAnalysis::kN;
    static constexpr s32 kEmptySlot = 0x7FFFFFFF;
    static constexpr u32 kLaneGroups = kN / 512; // 16 lanes: the overlap at the smallest hop
    static constexpr u32 kBandGroups = kN / 8;
    static const u32 kHopSizes[3];
    static const u32 kPreRolls[3];
    static const float kGainCorrection[3];

    enum Flag : u8
    {
        kHasAnalysis = 1,
        kLoop = 2,
        kStereo = 4,
        kCubic = 8,
        kStride4 = 16
    };

    using Complex = FftAnalysis::Complex;

    // The four frames fetched last, keyed by frame number alone.
    struct FrameCache
    {
        struct Slot
        {
            s32 frame = kEmptySlot;
            Strova::Array<Complex> entries; // 2N: a stereo frame's sum and difference spectra
        };

        FrameCache();
        // The frame's spectra, valid until the fourth following miss.
        const Complex* Fetch(const FftAnalysis& analysis, s32 frame);
        void Empty();

        Strova::Array<float> work; // the frame generator's two time arrays, back to back
        Slot slots[4];
        u8 next = 0;
        // Analysis samples from here on are silent in the frames: past the end of the region
        // played, which is not the note's audio. The slots hold frames made with this end.
        s64 end = kNoEnd;
        static constexpr s64 kNoEnd = INT64_MAX;
    };

    // Four overlap-add grains side by side; lane L owns the N ring entries from laneOffset[L].
    // The two entries after the last lane stay zero: interpolation reads them past lane 3.
    struct alignas(16) LaneGroup
    {
        LaneGroup();

        s32 laneOffset[4];
        s32 mask[4];
        float frameLength[4];
        float readPos[4];
        float readRate[4];
        Strova::Array<Complex> ring;
    };

    struct ActiveGroups
    {
        LaneGroup* first = nullptr;
        u32 count = 0;
    };

    explicit FftPlayer(bool stride4);
    ~FftPlayer() override;

    void ClearSample() override;
    void SetSample(Analysis& analysis, double start, double length) override;
    Analysis& GetSample() const override { return *analysis; }
    void SetParameter(Strova::Key key, DataType type, const void* value) override;
    void Bind(Bindings& bindings) override;
    void OnGetProperty2(Strova::Address address, void* value) override;

    // The attached analysis; only while hasAnalysis is set.
    const FftAnalysis& GetAnalysis() const { return static_cast<const FftAnalysis&>(*analysis); }
    // Before the first "Quality" no lane is active and nothing plays.
    bool IsReady() const { return activeGroups[0].count != 0; }
    // A lane of an active group of a played channel still sounds.
    bool AnyLaneSounds() const;

    template <bool kLoop> void AdvancePosition(double samples) { MovePosition<kLoop>(speedStep * samples); }
    // Moves the position by this many analysis samples, folded into the region when looped.
    template <bool kLoop> void MovePosition(double distance);
    template <bool kLoop, bool kStereo> void Step();

    template <bool kLoop, bool kStereo> static void SetPosition(Player& player, double x);
    static double GetPosition(const Player& player);
    template <bool kLoop, bool kStereo, bool kCubic, bool kStride4>
    static bool RenderMono(Player& player, u32 count, float* out);
    template <bool kLoop, bool kStereo, bool kCubic, bool kStride4>
    static bool RenderStereo(Player& player, u32 count, float* left, float* right);
    template <bool kStride4> static bool NullRenderMono(Player& player, u32 count, float* out);
    template <bool kStride4> static bool NullRenderStereo(Player& player, u32 count, float* left, float* right);
    template <u32 kFlags> static void DoBind(Bindings& bindings);

    const Plan* fftSetup;
    Analysis* analysis;
    double regionStart = 0.0;
    double regionLength = 1.0;
    u32 hop = 256;
    u32 preRoll = 0;
    float outputGain = 0.0f;
    Strova::Array<float> phase[2];
    double position = 0.0;
    double hopCountdown = 0.0;
    bool inRegion = false;
    Strova::Array<u16> bandIds[2];
    u16 lastFrameId = 0xFFFF;
    float outputRateRatio = 1.0f;
    float frequencyStep = 1.0f;
    float outputHop = 256.0f;
    double speedStep = 1.0;
    float amp = 1.0f;
    float panLeft = 1.0f;
    float panRight = 1.0f;
    FrameCache frameCache;
    Strova::Array<LaneGroup> laneGroups[2];
    ActiveGroups activeGroups[2];
    u32 stepCount = 0;
    u8 flags = 0;

private:
    void Hold(Analysis& next);
};

namespace Detail
{
// The render driver: mixes the block in runs between synthesis steps. mix(M) writes and
// advances M samples, step() runs one synthesis step. A step falls after the whole samples
// of its countdown and the fraction is carried on; a countdown that has gone negative (a
// block far longer than outputHop squared) counts as zero, so the due steps run at once.
template <class Mix, class StepFn>
void DriveRender(double& hopCountdown, float outputHop, u32 count, Mix&& mix, StepFn&& step)
{
    u32 n = count;
    double remaining = count;
    double c = hopCountdown;
    while (c < remaining)
    {
        u32 m = c > 0.0 ? static_cast<u32>(c) : 0;
        if (m > n) m = n;
        mix(m);
        step();
        n -= m;
        if (c > -1.0) remaining -= c;
        c = outputHop + (c - m);
        hopCountdown = c;
    }
    mix(n);
    hopCountdown = c - n;
    if (hopCountdown < 0.0)
    {
        step();
        hopCountdown += outputHop;
    }
}
} // namespace Detail
} // namespace Drenn
