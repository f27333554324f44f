#pragma once
#include "sampler/config.h"
#include "dsp/sample.h"
#include "strova/core/reference.h"

namespace Sampler
{
using Strova::s32;

namespace Detail
{
// The stored settings of a sample reference, as zones carry them.
struct SampleProperties
{
    s32 trimStart;
    s32 trimLength;
    float fadeOut;
    u32 loopFlags;
    s32 loopStart;
    s32 loopLength;
    float loopXFade;
};
static_assert(sizeof(SampleProperties) == 28);
} // namespace Detail

// A sample with its playback settings and the packed play-mode word the voice code
// switches on: bit 0 stereo, bit 1 fade-out, bits 2-3 loop mode, bit 11 loop release.
class SampleRef
{
public:
    enum : u32
    {
        kLoopOn = 1,
        kLoopFlip = 2,
        kLoopRelease = 4,
    };
    // By (loop on << 2) | (flip << 1) | (crossfade > 0): off, forward, crossfaded, flip.
    static constexpr u8 kLoopModes[8] = {0, 0, 0, 0, 1, 2, 3, 3};

    explicit SampleRef(const DSP::Sample& sample);

    const DSP::Sample& GetSample() const { return *sample; }
    std::pair<s32, s32> GetTrim() const { return {trimStart, trimLength}; }
    float GetFadeOut() const { return fadeOut; }
    bool LoopEnabled() const { return loopFlags & kLoopOn; }
    std::pair<s32, s32> GetLoop() const { return {loopStart, loopLength}; }
    bool LoopFlipEnabled() const { return loopFlags & kLoopFlip; }
    bool LoopReleaseEnabled() const { return loopFlags & kLoopRelease; }
    float GetLoopXFade() const { return loopXFade; }
    u32 GetPlayMode() const { return playMode; }
    Detail::SampleProperties GetProperties() const;

    void SetProperties(const Detail::SampleProperties& properties);
    void SetTrim(s32 start, s32 length);
    void SetFadeOut(float frames);
    void SetLoop(s32 start, s32 length);
    void EnableLoop(bool on);
    void SetLoopMode(bool flip, bool release);
    void SetLoopXFade(float frames);

private:
    void ClampTrim();
    void ClampLoop();
    void UpdatePlayMode();

    Strova::Reference<DSP::Sample, false> sample;
    s32 trimStart = 0;
    s32 trimLength = 0;
    float fadeOut = 0.0f;
    u32 loopFlags = kLoopRelease;
    s32 loopStart = 0;
    s32 loopLength = 0;
    float loopXFade = 0.0f;
    u32 playMode = 0;
};
} // namespace Sampler
