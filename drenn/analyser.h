#pragma once
#include "drenn/fft_analysis.h"
#include "strova/core/function.h"

namespace Drenn
{
// The working object of one analysis run: onset flags and desmear gains per record, and the
// stages that fill and then fold them into the analysis. Lives on the worker thread only;
// its destruction marks the analysis done.
class FftAnalysis::Analyser
{
public:
    static constexpr float kTiny = 1.5259022e-5f; // 1/65535: keeps every ratio finite
    static constexpr u32 kUnityGains = 0xFFFFFFFFu;

    struct SyncInfo
    {
        u16* flags;          // bins values in flagStore, 1 where an onset is flagged
        u16 full;            // 1 while every bin is flagged
        u32 gains;           // offset of the record's gains in gainPool, or kUnityGains
        u16 flagCount;
    };

    // One frame's blocks and spectrum, regenerated only when another frame is asked for.
    struct RawFrameBuffer
    {
        explicit RawFrameBuffer(const FftAnalysis& owner);
        const Complex* Get(s32 frame);

        const FftAnalysis& analysis;
        s32 frame = 0x7FFFFFFF;
        Strova::Array<float> time;
        Strova::Array<Complex> spectrum;
        u32 generated = 0;
    };

    explicit Analyser(FftAnalysis& owner);
    ~Analyser();
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    void Detect(s32 horizontal, s32 vertical, float threshold);
    void InsertFirst();
    void HorizontalSnap(s32 width);
    void MonoFill(s32 divisor);
    template <bool kStereo> void Enhance();
    void Fold();

    // Record of frame f.
    SyncInfo& Record(s32 frame) { return syncInfos[static_cast<u32>(frame + static_cast<s32>(analysis.overlap))]; }
    void Flag(SyncInfo& record, u32 bin);
    void Unflag(SyncInfo& record, u32 bin);
    void FlagAll(SyncInfo& record);
    void ClearAll(SyncInfo& record);
    float* GainsOf(SyncInfo& record);
    void AddFraction(float step);

    FftAnalysis& analysis;
    const DSP::FFT::Plan* fft;
    Strova::Array<u16> flagStore;
    Strova::Array<float> gainPool;
    Strova::Array<SyncInfo> syncInfos;
    u32 binCount = kBins;
    u32 flaggedFrames = 0;
    Strova::Array<Strova::FnOfType<void()>> stages;
};
} // namespace Drenn
