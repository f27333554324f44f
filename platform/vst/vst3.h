/*
 * Fixes the binary contract between host and plug-in: plain structs that both sides must lay out
 * identically, and abstract classes whose virtual methods are called by slot position. Control
 * starts at the module entry points, where GetFactoryProc yields a factory; its createInstance
 * makes objects, and queryInterface reaches their other interfaces. For each audio block, one
 * ProcessData carries buffers, events, parameter changes and timing into IAudioProcessor::process.
 * Calls in the other direction go through interfaces such as IComponentHandler, IPlugFrame and
 * IRunLoop. Reordering methods still compiles but makes calls land in the wrong function, so new
 * methods belong in new interfaces.
 */
#pragma once
// The VST3 interfaces as far as the host uses them, declared from their published
// identifiers, method orders and sizes (64-bit Linux: identifiers are four big-endian
// 32-bit words, no virtual destructors so the method slots stay where they are).
#include <cstddef>
#include <cstdint>

namespace Platform::Vst3
{
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;

// Success is 0 and kResultFalse is 1, so compare with a constant: a bare `if (result)` takes the
// failure branch as true.
inline constexpr tresult kNoInterface = -1, kResultOk = 0, kResultTrue = 0, kResultFalse = 1, kInvalidArgument = 2,
                         kNotImplemented = 3;

// An identifier as four words, each stored big-endian.
struct Iid
{
    char bytes[16];
    // Shifting makes the byte order independent of the machine: 0xC0000000 is stored as C0 00 00
    // 00, and 0x00000046 ends in 46.
    constexpr Iid(uint32 a, uint32 b, uint32 c, uint32 d)
        : bytes{char(a >> 24), char(a >> 16), char(a >> 8), char(a), char(b >> 24), char(b >> 16), char(b >> 8), char(b),
                char(c >> 24), char(c >> 16), char(c >> 8), char(c), char(d >> 24), char(d >> 16), char(d >> 8), char(d)}
    {
    }
};
inline bool Equal(const char* a, const Iid& b);

// Lifetime is by reference count: an object is let go with release(), not deleted through an
// interface pointer.
class FUnknown
{
public:
    // On success the pointer in `obj` carries a reference that the caller must release. `iid`
    // decays to a plain pointer, so nothing checks that 16 bytes are there.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    // Each interface below hides this with its own iid; one that forgot to would silently inherit
    // its parent's.
    static constexpr Iid iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
};

class IBStream;
class IPlugView;
class IMessage;
class IParamValueQueue;

// Unrelated groups share these values, so swapped arguments go unnoticed: getBusCount(kAudio,
// kOutput) passes 0, 1, while the reverse passes 1, 0 and counts event inputs.
enum : int32
{
    kAudio = 0,
    kEvent = 1,
    kInput = 0,
    kOutput = 1,
    kSample32 = 0,
    kRealtime = 0,
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2,
};

struct PFactoryInfo
{
    char vendor[64];
    char url[256];
    char email[128];
    int32 flags;
};

struct PClassInfo
{
    TUID cid;
    int32 cardinality;
    char category[32];
    char name[64];
};

// Starts with the same 116 bytes as PClassInfo; the additions follow from classFlags on.
struct PClassInfo2
{
    TUID cid;
    int32 cardinality;
    char category[32];
    char name[64];
    uint32 classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct BusInfo
{
    int32 mediaType;
    int32 direction;
    int32 channelCount;
    String128 name;
    int32 busType;
    uint32 flags;
};

struct RoutingInfo
{
    int32 mediaType;
    int32 busIndex;
    int32 channel;
};

// Three 256-byte strings after the 4-byte id put stepCount at 772 and the double at 776, already
// aligned, so there is no padding.
struct ParameterInfo
{
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;
    int32 flags;
};

struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    double sampleRate;
};

// One bus. channelBuffers32 points to numChannels channel pointers, and silenceFlags has one bit
// per channel, the lowest for channel 0.
struct AudioBusBuffers
{
    int32 numChannels;
    uint64 silenceFlags;
    float** channelBuffers32;
};

struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate
{
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext
{
    // Bits that say which of the optional fields below are filled in; a reader must test the bit
    // before using the field.
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
// Masks to be combined: playing with a valid musical position and tempo is 2 | 0x200 | 0x400 =
// 0x602.
inline constexpr uint32 kPlaying = 2, kProjectTimeMusicValid = 0x200, kTempoValid = 0x400;

struct NoteOnEvent
{
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

// Not the field order of NoteOnEvent: the float at byte 4 is velocity here but tuning there, so
// positional initialisers cannot be copied between the two.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct LegacyMIDICCOutEvent
{
    uint8 controlNumber;
    std::int8_t channel;
    std::int8_t value;
    std::int8_t value2;
};

struct Event
{
    int32 busIndex;
    int32 sampleOffset;
    double ppqPosition;
    std::uint16_t flags;
    std::uint16_t type;
    // `type` tells which member is live; reading another one reinterprets its bytes.
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        LegacyMIDICCOutEvent midiCCOut;
        // The widest member of the published union, which fixes its size and alignment.
        struct
        {
            // The pointer forces 8-byte alignment, so the union starts at 24 rather than 20 and
            // takes 24 bytes. Without it Event would shrink from 48 to 40 bytes.
            uint32 a;
            int32 b;
            uint32 c;
            const void* d;
        } widest;
    };
};
inline constexpr std::uint16_t kNoteOnEvent = 0, kNoteOffEvent = 1, kLegacyMIDICCOutEvent = 65535;
// The last two lie above 127, the highest MIDI controller number, so they share one number range
// with real controllers without clashing.
inline constexpr int16 kCtrlModWheel = 1, kAfterTouch = 128, kPitchBend = 129;

// Edges, not a size: {10, 20, 410, 320} is 400 wide and 300 high.
struct ViewRect
{
    int32 left, top, right, bottom;
};

class IEventList;
class IParameterChanges;

// Holds only borrowed pointers. `inputs` and `outputs` point to arrays of numInputs and numOutputs
// buses; numSamples must not exceed the maxSamplesPerBlock given to setupProcessing.
struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

static_assert(sizeof(PFactoryInfo) == 452 && sizeof(PClassInfo2) == 440 && sizeof(BusInfo) == 276 &&
              sizeof(ParameterInfo) == 792 && sizeof(ProcessSetup) == 24 && sizeof(AudioBusBuffers) == 24 &&
              sizeof(ProcessData) == 80 && sizeof(ProcessContext) == 112 && sizeof(Event) == 48 && sizeof(ViewRect) == 16);
// Sizes alone would miss two equally large fields changing places, so some offsets are pinned too:
// five int32 make 20 bytes, and padding moves `inputs` to 24.
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, samplesToNextClock) == 104 && offsetof(Event, type) == 18 &&
              offsetof(Event, noteOn) == 24 && offsetof(ProcessData, inputs) == 24);

class IPluginBase : public FUnknown
{
public:
    // The context is the host's object, which the plug-in can query for IHostApplication. A
    // successful initialize is paired with terminate before the last release.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static constexpr Iid iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
};

class IPluginFactory : public FUnknown
{
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both identifiers are 16 raw bytes despite the string type. They may contain zeros, so string
    // functions must not touch them.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    static constexpr Iid iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
};

// Adds its method after the four inherited ones. Reach it through queryInterface, not a cast: an
// older factory has no such slot.
class IPluginFactory2 : public IPluginFactory
{
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    static constexpr Iid iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
};

class IComponent : public IPluginBase
{
public:
    // Names the class to create from the factory when the edit controller is a separate object.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(int32 mode) = 0;
    virtual int32 getBusCount(int32 type, int32 dir) = 0;
    virtual tresult getBusInfo(int32 type, int32 dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in, RoutingInfo& out) = 0;
    virtual tresult activateBus(int32 type, int32 dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    static constexpr Iid iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
};

// Not a base of IComponent, so it is queried from the component. The call order is setupProcessing
// while inactive, setActive(1), setProcessing(1), then process; stopping runs backwards.
class IAudioProcessor : public FUnknown
{
public:
    // Each arrangement is a mask with one bit per speaker, so left and right together are 0x3.
    virtual tresult setBusArrangements(uint64* inputs, int32 numIns, uint64* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(int32 dir, int32 index, uint64& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static constexpr Iid iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
};

class IComponentHandler;

class IEditController : public IPluginBase
{
public:
    // Takes the state written by IComponent::getState, whereas setState takes the controller's
    // own. Rewind the stream between writing and reading, or the reader starts at the end.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 index, ParameterInfo& info) = 0;
    // The array parameter is really a pointer, so the caller must provide room for all 128
    // characters.
    virtual tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The returned view carries a reference for the caller to release; null means there is no
    // editor.
    virtual IPlugView* createView(FIDString name) = 0;
    static constexpr Iid iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
};

class IConnectionPoint : public FUnknown
{
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
    static constexpr Iid iid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
};

// Controllers reach a plug-in as parameter changes, so the host asks here which parameter one
// drives. `id` counts only when the call succeeds.
class IMidiMapping : public FUnknown
{
public:
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, int16 midiControllerNumber,
                                                ParamID& id) = 0;
    static constexpr Iid iid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
};

class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // `type` says how to interpret `parent`. Call removed() before that parent goes away.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
    static constexpr Iid iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
};

class IPlugFrame : public FUnknown
{
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
    static constexpr Iid iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
};

class IHostApplication : public FUnknown
{
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
    static constexpr Iid iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
};

class IComponentHandler : public FUnknown
{
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    static constexpr Iid iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
};

class IAttributeList : public FUnknown
{
public:
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: a String128 buffer is 256.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 size) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& size) = 0;
    static constexpr Iid iid{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4};
};

class IMessage : public FUnknown
{
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
    static constexpr Iid iid{0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613};
};

class IBStream : public FUnknown
{
public:
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    // `buffer` is only read from, but is not const, so constant data needs a cast.
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    static constexpr Iid iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
};

class IEventList : public FUnknown
{
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    static constexpr Iid iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
};

// The changes of one parameter within a block, each point placed by its sample offset.
class IParamValueQueue : public FUnknown
{
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
    static constexpr Iid iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
};

class IParameterChanges : public FUnknown
{
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    static constexpr Iid iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
};

// Linux: the host's run loop, which editors use for their descriptors and timers.
class IEventHandler : public FUnknown
{
public:
    virtual void onFDIsSet(int fd) = 0;
    static constexpr Iid iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
};

class ITimerHandler : public FUnknown
{
public:
    virtual void onTimer() = 0;
    static constexpr Iid iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
};

class IRunLoop : public FUnknown
{
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    // Takes no descriptor, so a handler cannot be withdrawn from just one of several.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
    static constexpr Iid iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
};

// Module entry points of a Linux ".vst3" bundle's shared object.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* handle);
using ModuleExitProc = bool (*)();

// Compares all 16 bytes, zeros included. A string comparison would stop at the first zero and find
// FUnknown and IPluginFactory2 equal, as both identifiers begin with 00.
inline bool Equal(const char* a, const Iid& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b.bytes[i]) return false;
    return true;
}
} // namespace Platform::Vst3
