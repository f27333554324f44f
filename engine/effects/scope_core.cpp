#include "strova/system/base/atomic.h"
#include "engine/effects/scope_core.h"

#include <cmath>
#include <cstring>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u8;

bool ScopeCore::SetWindowSize(float seconds)
{
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) return false;
    windowSize = seconds;
    clearRequest = 1;
    return true;
}

void ScopeCore::Process(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    if (clearRequest)
    {
        clearRequest = 0;
        std::memset(left, 0, sizeof left);
        std::memset(right, 0, sizeof right);
        std::memset(accumulator, 0, sizeof accumulator);
    }
    reciprocalRate = 1.0f / sampleRate;
    columnsPerSecond = static_cast<float>(kColumns) / windowSize;
    phaseStep = columnsPerSecond * reciprocalRate;
    float* a = accumulator;
    for (u32 i = 0; i < frames; ++i)
    {
        const float l = inL[i], r = inR[i];
        a[0] = std::fmax(a[0], l);
        a[1] = std::fmin(a[1], l);
        a[2] = std::fmax(a[2], r);
        a[3] = std::fmin(a[3], r);
        const float x = phase + phaseStep;
        phase = x < 0.5f ? x : x - 1.0f;
        if (x >= 0.5f)
        {
            const u32 c = columnCounter % kColumns;
            left[c][0] = a[0];
            left[c][1] = a[1];
            right[c][0] = a[2];
            right[c][1] = a[3];
            ++columnCounter;
            a[0] = a[1] = a[2] = a[3] = 0.0f;
        }
        outL[i] = l;
        outR[i] = r;
    }
}

Strova::Array<u8> ScopeCore::Store() const
{
    Strova::Array<u8> blob;
    blob.SetSize(kBlobSize);
    blob[0] = 1;
    blob[1] = mode;
    std::memcpy(blob.GetData() + 2, &windowSize, 4);
    return blob;
}

bool ScopeCore::Restore(Strova::ArrayViewOfType<const u8> blob)
{
    if (blob.size < kBlobSize || blob.data[0] != 1) return false;
    float seconds;
    std::memcpy(&seconds, blob.data + 2, 4);
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) return false;
    mode = blob.data[1];
    windowSize = seconds;
    return true;
}

EventMonitorCore::EventMonitorCore()
{
    std::memset(ring, 0, sizeof ring);
    for (u8* entry : ring)
        entry[0] = kEntryBytes;
}

void EventMonitorCore::Record(const Zove::Event& event)
{
    using namespace Strova::System;
    // A record shorter than an entry is copied as far as it goes.
    u8 bytes[kEntryBytes] = {};
    std::memcpy(bytes, &event, event.length < kEntryBytes ? event.length : kEntryBytes);
    // Announced before the first byte changes: a reader that sees any new byte also sees this.
    AtomicStore(writing, counter + 1, kRelaxed);
    u8* entry = ring[counter % kEntries];
    for (u32 b = 0; b < kEntryBytes; ++b)
        AtomicStore(entry[b], bytes[b], kRelease);
    AtomicFetchAdd(counter, 1u, kRelease);
}

bool EventMonitorCore::CopyEntry(u32 number, u8 (&entry)[kEntryBytes]) const
{
    using namespace Strova::System;
    const u8* slot = ring[number % kEntries];
    for (u32 b = 0; b < kEntryBytes; ++b)
        entry[b] = AtomicLoad(slot[b], kAcquire);
    // Event number + 32 goes into the same entry; once it was begun the copy is not sure.
    return AtomicLoad(writing, kRelaxed) - number <= kEntries;
}

void EventMonitorCore::Process(const Zove::EventStream& input, Zove::EventStream& output)
{
    // The stream passed in place stays as it is; otherwise the events are copied as far as the
    // output holds them without growing (no allocation on the audio thread).
    const bool copy = &input != &output;
    if (copy) output.OnClear();
    const u32 entries = output.GetIndex().GetCapacity();
    const u32 bytes = output.GetBytes().GetCapacity();
    for (u32 i = 0, n = input.GetCount(); i < n; ++i)
    {
        const Zove::Event& event = input.Get(i);
        if (event.type > Zove::kEventClock) Record(event);
        if (copy && output.GetCount() + 1 <= entries && output.GetByteCount() + event.length <= bytes)
            output.Insert(event);
    }
}
} // namespace Tessaline::Engine
