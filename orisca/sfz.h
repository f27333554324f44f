#pragma once
#include "dsp/sample.h"
#include "engine/instance_services.h"
#include "sampler_v3/component.h"
#include "strova/file/file_system.h"
#include "strova/file/stream.h"

// SFZ text instruments: the reader builds a small model of groups and zones (loading each
// zone's sample on the way), and Convert turns the model into the engine's groups and zones.
// The reader knows a fixed set of headers and opcodes and ignores everything else quietly.
// Main thread (the import's).
namespace OriscaX
{
class SFZ
{
public:
    using CView = Strova::ArrayViewOfType<const char>;
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using s32 = Strova::s32;
    using u32 = Strova::u32;

    // The texts the reader understands and the export writes, so that what is written reads back.
    enum Opcode : u32
    {
        kControl, kGlobal, kGroup, kRegion,
        kDefaultPath,
        kPolyphony,
        kTranspose, kTune, kVolume, kPan, kAmpegAttack, kAmpegHold, kAmpegDecay, kAmpegSustain, kAmpegRelease,
        kAmpegVeltrack,
        kSample, kPitchKeycenter, kKey, kLoKey, kHiKey, kLoVel, kHiVel, kOffset, kEnd, kLoopMode, kLoopModeU,
        kLoopStart, kLoopStartU, kLoopEnd, kLoopEndU,
        kOpcodeCount
    };
    static constexpr CView kOpcodes[kOpcodeCount] = {
        "<control>", "<global>", "<group>", "<region>",
        "default_path",
        "polyphony",
        "transpose", "tune", "volume", "pan", "ampeg_attack", "ampeg_hold", "ampeg_decay", "ampeg_sustain",
        "ampeg_release", "ampeg_veltrack",
        "sample", "pitch_keycenter", "key", "lokey", "hikey", "lovel", "hivel", "offset", "end", "loopmode",
        "loop_mode", "loopstart", "loop_start", "loopend", "loop_end"};
    static constexpr CView kLoopModes[3] = {"no_loop", "loop_continuous", "loop_sustain"};

    // One region. Ranges are as written: the engine's setters limit them.
    struct Zone
    {
        Strova::Reference<DSP::Sample> sample;
        s32 start = 0;
        s32 length = 0;
        s32 loopStart = 0;
        s32 loopLength = 0;
        bool loop = false;
        bool loopRelease = false;
        // Whether loop points were written; without them a looped zone keeps the sample's loop.
        bool loopPoints = false;
        s32 lowKey = 0;
        s32 keyCount = 0;
        s32 rootKey = 0;
        s32 lowVelocity = 0;
        s32 velocityCount = 0;
        float gain = 0.0f;
        // Semitones the region's own "transpose" and "tune" add to its group's.
        float pitch = 0.0f;
    };

    // One group section; the envelope times are the engine's normalised 0..1.
    struct Group
    {
        float pitch = 0.0f;
        float volume = 0.0f;
        float pan = 0.0f;
        float attack = 0.0f;
        float hold = 0.0f;
        float decay = 0.0f;
        float sustain = 0.0f;
        float release = 0.0f;
        float velocityTracking = 0.0f;
        Strova::Array<Zone> zones;
    };

    // Reads what remains of the stream as the SFZ text of the file at path; the stream is left
    // as it was. Samples are found beside the file, in its "default_path" folder and through
    // the locators already attached to the file system the samples load through.
    SFZ(WView path, Strova::File::InStream& stream, Strova::File::FileSystem& files = Tessaline::GetFileSystem());
    SFZ(const SFZ&) = delete;
    SFZ& operator=(const SFZ&) = delete;

    explicit operator bool() const { return !groups.Empty(); }
    // A text without any region is no instrument: the import refuses it.
    bool HasRegion() const;

    // The SFZ range of "volume", in decibels. A region may reach the +12 dB that the map editor
    // gives a zone, so that an exported zone reads back at the level it was written with.
    static constexpr float kLowestVolume = -144.0f, kHighestVolume = 6.0f, kHighestRegionVolume = 12.0f;
    // The SFZ ranges of "transpose" (semitones) and "tune" (cents, as SFZ players take it).
    static constexpr s32 kMostSemitones = 127, kMostCents = 9600;
    // Bounds on what one file may make: zones are numbered in 16 bits, and every group carries
    // its own parameters, envelopes and effects in the engine (tens of kilobytes each).
    static constexpr u32 kMaxGroups = 4096, kMaxRegions = 65535;
    u32 GetNumGroup() const { return groups.GetSize(); }
    const Group& GetGroup(u32 index) const { return groups[index]; }

    s32 polyphony = 64;
    Strova::Array<Group> groups;
};

// Adds a group to the component for each group of the model, with its zones. The caller has
// cleared the component and set its polyphony, inside its transaction.
void Convert(const SFZ& sfz, SamplerV3::Component& component);
} // namespace OriscaX
