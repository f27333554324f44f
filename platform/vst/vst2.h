/*
 * Declares the binary contract between host and plug-in as plain structs, function pointer types
 * and numbers. The two sides are built separately and share these structs by address, so field
 * order, widths and padding must not change; the static_asserts stop a build where they do. Calls
 * run both ways: the entry function takes the host's callback and returns an AEffect, whose
 * dispatcher receives the eff opcodes, while the callback receives the audioMaster ones. The tags
 * and offsets at the end serve program and bank files, which are read by byte position and not
 * through these structs.
 */
#pragma once
// The VST 2.4 plug-in interface as far as the host uses it, declared from its published
// numbers (SysV layout on 64-bit Linux). Program and bank files (fxp, fxb) store every
// multi-byte field big-endian.
#include <cstddef>
#include <cstdint>

namespace Platform::Vst2
{
// Declared ahead because the function types below take a pointer to it before its fields are
// known.
struct AEffect;
using Dispatcher = intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index, intptr_t value,
                                void* ptr, float opt);
using HostCallback = Dispatcher;
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, std::int32_t frames);
// The entry function every plug-in library exports ("VSTPluginMain", older ones "main").
using EntryProc = AEffect* (*)(HostCallback callback);

inline constexpr std::int32_t kEffectMagic = 0x56737450; // "VstP"

// The 4-byte fields before a pointer can leave a gap: magic ends at 4 but dispatcher starts at 8,
// and flags ends at 60 but resvd1 starts at 64.
struct AEffect
{
    std::int32_t magic;
    // One function for many requests: what index, value, ptr and opt mean, and what is returned,
    // depends on the opcode.
    Dispatcher dispatcher;
    // Adds its result to what the output buffers hold, whereas processReplacing overwrites them.
    ProcessProc process;
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    intptr_t resvd1; // the host's object
    intptr_t resvd2;
    // The plug-in's latency in samples, which a host needs to keep tracks aligned.
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Fills the struct from offset 136 to its full 192 bytes.
    char future[56];
};
static_assert(sizeof(AEffect) == 192);
// Checked besides the size, because swapping two fields of equal width would leave the size as it
// was.
static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, process) == 16 &&
              offsetof(AEffect, setParameter) == 24 && offsetof(AEffect, getParameter) == 32 &&
              offsetof(AEffect, numPrograms) == 40 && offsetof(AEffect, numParams) == 44 &&
              offsetof(AEffect, numInputs) == 48 && offsetof(AEffect, numOutputs) == 52 &&
              offsetof(AEffect, flags) == 56 && offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, resvd2) == 72 &&
              offsetof(AEffect, initialDelay) == 80 && offsetof(AEffect, ioRatio) == 92 &&
              offsetof(AEffect, object) == 96 && offsetof(AEffect, user) == 104 && offsetof(AEffect, uniqueID) == 112 &&
              offsetof(AEffect, version) == 116 && offsetof(AEffect, processReplacing) == 120 &&
              offsetof(AEffect, processDoubleReplacing) == 128 && offsetof(AEffect, future) == 136);

// Effect flags.
inline constexpr std::int32_t effFlagsHasEditor = 1, effFlagsCanReplacing = 0x10, effFlagsProgramChunks = 0x20,
                              effFlagsIsSynth = 0x100;

// Dispatcher opcodes.
enum Opcode : std::int32_t
{
    // The values are fixed by the interface and have gaps, so give any added opcode its number
    // explicitly.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A value of 1 switches processing on and 0 switches it off.
    effMainsChanged = 12,
    // The plug-in stores a pointer to its own ERect through ptr, so ptr is the address of a
    // pointer and the host does not free the result.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    // An index of 1 asks for the current program and 0 for the whole bank; the return value is the
    // size in bytes, and the data stays the plug-in's.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    // Called repeatedly on a shell plug-in, which returns the identifier of its next member and 0
    // after the last.
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Host callback opcodes.
enum HostOpcode : std::int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    // Asked by a shell plug-in while it is being created, to learn which of its members to make.
    audioMasterCurrentId = 2,
    // The answer is a pointer to a VstTimeInfo, passed back as an intptr_t.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Effect categories.
inline constexpr std::int32_t kPlugCategEffect = 1, kPlugCategSynth = 2, kPlugCategShell = 10;

// The text buffers the host hands over, each with room for its terminator.
inline constexpr std::int32_t kVstMaxProgNameLen = 24, kVstMaxParamStrLen = 8, kVstMaxVendorStrLen = 64,
                              kVstMaxProductStrLen = 64, kVstMaxEffectNameLen = 32, kVstMaxLabelLen = 64,
                              kVstMaxShortLabelLen = 8;

// The plug-in side's answer about one input or output pin.
inline constexpr std::int32_t kVstPinIsActive = 1, kVstPinIsStereo = 2;
inline constexpr std::int32_t kSpeakerArrStereo = 1;
// The label's 64 bytes and two 4-byte fields put shortLabel at 72; with its 8 bytes and the 48
// spare ones the size is 128.
struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    std::int32_t flags;
    std::int32_t arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, shortLabel) == 72);

// The plug-in side's answer about one parameter.
struct VstParameterProperties
{
    // Three floats and a 64-byte label come first, which puts flags at 12 + 64 = 76.
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    std::int32_t flags;
    std::int32_t minInteger;
    std::int32_t maxInteger;
    std::int32_t stepInteger;
    std::int32_t largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(VstParameterProperties) == 152 && offsetof(VstParameterProperties, flags) == 76 &&
              offsetof(VstParameterProperties, shortLabel) == 96 && offsetof(VstParameterProperties, displayIndex) == 104);

inline constexpr std::int32_t kVstMidiType = 1;

// The general form of an event: type tells which struct the bytes really are, so it must be tested
// before a cast to VstMidiEvent.
struct VstEvent
{
    std::int32_t type;
    std::int32_t byteSize;
    // The event's place in samples, counted from the start of the audio block it belongs to.
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};

// Shares its first four fields and its size with VstEvent, which lets a pointer to it stand in the
// event list.
struct VstMidiEvent
{
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    std::uint8_t midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(VstEvent) == 32 && sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);

// The event list the host hands over: room for the host's fixed count of events.
template <std::int32_t kCount> struct VstEventsOf
{
    // Four bytes of padding follow, so reserved is at 8 and events at 16; with 32 pointers that
    // makes 16 + 32 * 8 = 272 bytes.
    std::int32_t numEvents;
    intptr_t reserved;
    // The events are pointed to and not held, so they must stay alive as long as the list is in
    // use.
    VstEvent* events[kCount];
};
using VstEvents = VstEventsOf<2>; // as plug-ins send them: the count says how many follow
static_assert(sizeof(VstEventsOf<32>) == 272 && offsetof(VstEvents, events) == 16);

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Musical position, counted in quarter notes.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    // Tells which optional fields are filled in; tempo, for one, counts only when kVstTempoValid
    // is set.
    std::int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, flags) == 84);

// Time info flags.
inline constexpr std::int32_t kVstTransportChanged = 1, kVstTransportPlaying = 2, kVstTransportCycleActive = 4,
                              kVstPpqPosValid = 0x200, kVstTempoValid = 0x400, kVstCyclePosValid = 0x1000;

// The vertical edge comes first in each pair; the width is right - left and the height bottom -
// top.
struct ERect
{
    std::int16_t top, left, bottom, right;
};
static_assert(sizeof(ERect) == 8);

// Four-character tags of program and bank files, as read big-endian.
constexpr std::uint32_t Tag(const char (&text)[5])
{
    // The step through uint8_t keeps a negative char from spreading sign bits over the other
    // bytes. "CcnK" gives 0x43636E4B. The array of 5 admits a four-character literal with its
    // terminator.
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}
// Stands at the start of programs and banks alike; the tag at kFxMagic then tells the four kinds
// apart.
inline constexpr std::uint32_t cMagic = Tag("CcnK");
inline constexpr std::uint32_t fMagic = Tag("FxCk");        // regular program
inline constexpr std::uint32_t bankMagic = Tag("FxBk");     // regular bank
inline constexpr std::uint32_t chunkPresetMagic = Tag("FPCh"); // program chunk
inline constexpr std::uint32_t chunkBankMagic = Tag("FBCh");   // bank chunk

// Offsets from the start of a file.
namespace Preset
{
// The name takes 28 bytes from offset 28 and so ends at 56. What follows depends on the kind:
// parameters of 4 bytes, number i at 56 + 4 * i, or a chunk's size with its data at 60.
inline constexpr std::uint32_t kChunkMagic = 0, kByteSize = 4, kFxMagic = 8, kVersion = 12, kFxID = 16,
                               kFxVersion = 20, kNumParams = 24, kPrgName = 28, kPrgNameSize = 28, kParams = 56,
                               kProgramChunkSize = 56, kProgramChunk = 60;
// The smallest file that names its kind.
inline constexpr std::uint32_t kMinimumSize = 28;
} // namespace Preset
namespace Bank
{
// A regular bank has its first program at 156, where a chunk bank has the chunk's size, followed
// by its data at 160. The count at 24 shares its place with a program's kNumParams, so check the
// kind before reading it.
inline constexpr std::uint32_t kNumPrograms = 24, kHeaderSize = 156, kChunkSize = 156, kChunk = 160;
} // namespace Bank
} // namespace Platform::Vst2
