// A host's buffer list for one stereo bus over two channels of its own.
#pragma once
#include "platform/audiounit/audio_unit.h"

#include <cstddef>

namespace AuHostTest
{
struct StereoList
{
    StereoList(float* left, float* right, UInt32 frames)
    {
        buffers[0] = {1, frames * 4, left};
        buffers[1] = {1, frames * 4, right};
    }
    AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(this); }

    UInt32 count = 2;
    AudioBuffer buffers[2];
};
static_assert(offsetof(StereoList, buffers) == offsetof(AudioBufferList, mBuffers));
} // namespace AuHostTest
