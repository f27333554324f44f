#pragma once
#include "strova/system/base/atomic.h"
#include "strova/core/array.h"
#include "zove/event_stream.h"

namespace Tessaline::Engine
{
// The scope's display tap: per channel 1024 columns of (maximum, minimum) over the window,
// written by the audio thread and read by the view without a lock (the view skips the column
// at counter mod 1024, the next one overwritten). The signal passes unchanged.
class ScopeCore
{
public:
    static constexpr Strova::u32 kColumns = 1024;
    static constexpr Strova::u32 kBlobSize = 6;

    float sampleRate = 1.0f;
    Strova::u8 mode = 0; // the view's display setting, kept and stored
    float windowSize = 8.0f;
    Strova::u8 clearRequest = 1;
    float left[kColumns][2] = {};
    float right[kColumns][2] = {};
    float accumulator[4] = {}; // left max, left min, right max, right min
    Strova::u32 columnCounter = 0;
    float reciprocalRate = 1.0f;
    float columnsPerSecond = 1.0f;
    float phaseStep = 0.0f;
    float phase = -0.5f;

    // False (and nothing changed) unless the window is positive and finite.
    bool SetWindowSize(float seconds);
    void SetSampleRate(float rate)
    {
        sampleRate = rate;
        clearRequest = 1;
    }
    void Process(Strova::u32 frames, const float* inL, const float* inR, float* outL, float* outR);

    // Bytes: version 1, mode, window size (f32, little-endian).
    Strova::Array<Strova::u8> Store() const;
    // Only a whole version-1 blob with a usable window is taken.
    bool Restore(Strova::ArrayViewOfType<const Strova::u8> blob);
};

// The event monitor's tap: the first 12 bytes of the last 32 events that are neither null nor
// clock events. The counter is raised atomically after its entry is written.
class EventMonitorCore
{
public:
    static constexpr Strova::u32 kEntries = 32;
    static constexpr Strova::u32 kEntryBytes = 12;

    Strova::u8 ring[kEntries][kEntryBytes];
    Strova::u32 counter = 0;
    // Events whose entry the audio thread has begun to write: counter + 1 while one is being
    // written, else counter. Tells a reader which entries its copy may have caught overwritten.
    Strova::u32 writing = 0;

    EventMonitorCore();
    // Audio thread: records, and passes the input events to the emptied output as far as it
    // holds them without growing.
    void Process(const Zove::EventStream& input, Zove::EventStream& output);
    // Audio thread: records one event whatever its type.
    void Record(const Zove::Event& event);
    Strova::u32 GetCounter() const { return Strova::System::AtomicLoad(counter, Strova::System::kAcquire); }
    // Any thread: copies the entry of event `number` (one below GetCounter or earlier); false
    // when the audio thread has written, or is writing, a later event over it, so the copy may
    // be of another event or of two.
    bool CopyEntry(Strova::u32 number, Strova::u8 (&entry)[kEntryBytes]) const;
};
} // namespace Tessaline::Engine
