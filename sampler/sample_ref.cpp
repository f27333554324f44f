#include "sampler/sample_ref.h"

#include <algorithm>

namespace Sampler
{
namespace
{
// Lengths that files and callers hand over may be negative or not numbers.
float NotBelowZero(float frames) { return frames > 0.0f ? frames : 0.0f; }

s32 Frames(const DSP::Sample& sample)
{
    return static_cast<s32>(std::min<u32>(sample.GetFrameCount(), 0x7FFFFFFF));
}
} // namespace

SampleRef::SampleRef(const DSP::Sample& source) : sample(const_cast<DSP::Sample*>(&source))
{
    trimLength = Frames(source);
    if (const DSP::Sample::Loop* loop = source.GetLoop(); loop && loop != Strova::Detail::NullInstance<DSP::Sample::Loop>::instance)
    {
        // The library's loop is unsigned: clamped into the trim as a set loop is, so a start
        // past 2^31 cannot turn negative.
        const auto& [start, length] = loop->GetValue();
        loopFlags = kLoopOn | kLoopRelease;
        SetLoop(static_cast<s32>(std::min<u32>(start, 0x7FFFFFFF)), static_cast<s32>(std::min<u32>(length, 0x7FFFFFFF)));
    }
    UpdatePlayMode();
}

Detail::SampleProperties SampleRef::GetProperties() const
{
    return {trimStart, trimLength, fadeOut, loopFlags, loopStart, loopLength, loopXFade};
}

void SampleRef::SetProperties(const Detail::SampleProperties& p)
{
    trimStart = p.trimStart;
    trimLength = p.trimLength;
    fadeOut = NotBelowZero(p.fadeOut);
    loopFlags = p.loopFlags & 7u;
    loopStart = p.loopStart;
    loopLength = p.loopLength;
    loopXFade = NotBelowZero(p.loopXFade);
    ClampTrim();
    // A zone starts with an unset loop of length 0, off; read back so, it is written back the
    // same, and a restored state is not taken for a damaged one.
    const bool unset = loopLength == 0 && !(loopFlags & kLoopOn);
    if (!unset) ClampLoop();
    UpdatePlayMode();
}

void SampleRef::SetTrim(s32 start, s32 length)
{
    trimStart = start;
    trimLength = length;
    ClampTrim();
    ClampLoop();
}

void SampleRef::SetFadeOut(float frames)
{
    fadeOut = NotBelowZero(frames);
    UpdatePlayMode();
}

void SampleRef::SetLoop(s32 start, s32 length)
{
    loopStart = start;
    loopLength = length;
    ClampLoop();
}

void SampleRef::EnableLoop(bool on)
{
    loopFlags = on ? loopFlags | kLoopOn : loopFlags & ~u32(kLoopOn);
    UpdatePlayMode();
}

void SampleRef::SetLoopMode(bool flip, bool release)
{
    loopFlags = (loopFlags & kLoopOn) | (flip ? kLoopFlip : 0u) | (release ? kLoopRelease : 0u);
    UpdatePlayMode();
}

void SampleRef::SetLoopXFade(float frames)
{
    loopXFade = NotBelowZero(frames);
    UpdatePlayMode();
}

void SampleRef::ClampTrim()
{
    const s32 frames = Frames(*sample);
    trimLength = std::min(std::max(trimLength, 1), frames);
    trimStart = std::max(std::min(std::max(trimStart, 0), frames - trimLength), 0);
}

void SampleRef::ClampLoop()
{
    loopLength = std::min(std::max(loopLength, 1), trimLength);
    loopStart = std::min(std::max(loopStart, trimStart), trimStart + trimLength - loopLength);
}

void SampleRef::UpdatePlayMode()
{
    const u32 index = (LoopEnabled() ? 4u : 0u) | (LoopFlipEnabled() ? 2u : 0u) | (loopXFade > 0.0f ? 1u : 0u);
    playMode = (sample->GetChannelCount() > 1 ? 1u : 0u) | (fadeOut != 0.0f ? 2u : 0u) | (u32(kLoopModes[index]) << 2) |
               (LoopEnabled() && LoopReleaseEnabled() ? 1u << 11 : 0u);
}
} // namespace Sampler
