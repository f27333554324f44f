#pragma once
// Our declarations of the Audio Unit version 2 host interface, the parts of AudioToolbox,
// the Component Manager and Core Foundation that a plug-in uses, with a small implementation
// of each for Linux, where no host framework exists. The record layouts are the published
// ones (64-bit); each service that a host would observe has a recording hook for tests.
#include <cstddef>
#include <cstdint>

extern "C" {
using OSStatus = std::int32_t;
using ComponentResult = std::int32_t;
using Boolean = unsigned char;
using Float32 = float;
using Float64 = double;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using SInt16 = std::int16_t;
using UInt8 = std::uint8_t;

// Core Foundation: reference-counted objects, freed by the last CFRelease.
struct TsCFObject;
using CFTypeRef = const TsCFObject*;
using CFStringRef = const TsCFObject*;
using CFDictionaryRef = const TsCFObject*;
using CFMutableDictionaryRef = TsCFObject*;
using CFNumberRef = const TsCFObject*;
using CFDataRef = const TsCFObject*;
using CFURLRef = const TsCFObject*;
using CFBundleRef = TsCFObject*;
using CFAllocatorRef = const void*;
using CFIndex = long;
using CFTypeID = unsigned long;
using CFStringEncoding = UInt32;
using CFNumberType = long;

enum : CFTypeID
{
    kTsCFDictionaryTypeID = 1,
    kTsCFNumberTypeID = 2,
    kTsCFStringTypeID = 3,
    kTsCFDataTypeID = 4,
    kTsCFURLTypeID = 5,
    kTsCFBundleTypeID = 6,
};
enum : CFStringEncoding
{
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};
enum : CFNumberType
{
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat64Type = 6,
    kCFNumberIntType = 9,
};
// The callbacks of the standard CF types: keys and values are retained while held. Only
// their addresses matter here.
struct CFDictionaryKeyCallBacks
{
    CFIndex version;
};
struct CFDictionaryValueCallBacks
{
    CFIndex version;
};
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
extern const CFAllocatorRef kCFAllocatorDefault;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);

// Keys are compared by string content (strings) or identity (anything else).
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keys,
                                                 const CFDictionaryValueCallBacks* values);
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The key of index `index` in insertion order, or null.
const void* TsCFDictionaryGetKeyAt(CFDictionaryRef dictionary, CFIndex index);

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

// Mac Roman bytes above 0x7F become the characters of the Mac OS Roman table.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean external);
// The length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef text);
// False when the text does not fit with its terminator or has a character the encoding lacks.
Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex size, CFStringEncoding encoding);
// A constant string that is never freed, as a literal in a host's code would be.
CFStringRef TsCFStringMakeConstant(const char* utf8);

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
const UInt8* CFDataGetBytePtr(CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* path, CFIndex length,
                                                 Boolean directory);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean absolute, UInt8* buffer, CFIndex size);

// Bundles: a loaded library registers its identifier with an address inside it; the bundle's
// URL is the folder of the file that holds the address. Not retained for the caller.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
void TsCFBundleRegister(const char* identifier, const void* address);

// Audio Unit version 2.
struct TsAudioComponentInstance;
using AudioComponentInstance = TsAudioComponentInstance*;
using AudioUnit = AudioComponentInstance;
using ComponentInstance = AudioComponentInstance;
using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;
using AudioComponentMethod = void (*)();

enum : OSStatus
{
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
};
constexpr ComponentResult badComponentSelector = static_cast<ComponentResult>(0x80008002u);

enum : AudioUnitScope
{
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
    kAudioUnitScope_Note = 5,
};

enum : AudioUnitPropertyID
{
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_CurrentPreset = 28,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_PresentPreset = 36,
    kMusicDeviceProperty_InstrumentCount = 1000,
    kAudioUnitProperty_FirstPrivate = 64000,
};

// The published selectors of the component's methods.
enum : SInt16
{
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitRenderSelect = 14,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitScheduleParametersSelect = 17,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
    kAudioUnitComplexRenderSelect = 19,
    kAudioUnitProcessSelect = 20,
    kMusicDeviceMIDIEventSelect = 257,
    kMusicDeviceSysExSelect = 258,
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

enum : UInt32
{
    kAudioFormatLinearPCM = 0x6C70636D, // "lpcm"
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterUnit_Generic = 0,
};

struct AudioComponentDescription
{
    UInt32 componentType;
    UInt32 componentSubType;
    UInt32 componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

// The head of every instance block a factory returns.
struct AudioComponentPlugInInterface
{
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
};
using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*)(const AudioComponentDescription*);

struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

struct AudioUnitParameterInfo
{
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    UInt32 unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

struct AUChannelInfo
{
    SInt16 inChannels;
    SInt16 outChannels;
};

struct SMPTETime
{
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

struct AudioTimeStamp
{
    Float64 mSampleTime;
    std::uint64_t mHostTime;
    Float64 mRateScalar;
    std::uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Published with one buffer; a list of n buffers is allocated larger.
struct AudioBufferList
{
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

using AURenderCallback = OSStatus (*)(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                      UInt32 bus, UInt32 frames, AudioBufferList* data);
struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

using AudioUnitPropertyListenerProc = void (*)(void* refCon, AudioUnit unit, AudioUnitPropertyID id,
                                               AudioUnitScope scope, AudioUnitElement element);

using HostCallback_GetBeatAndTempo = OSStatus (*)(void* hostUserData, Float64* beat, Float64* tempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* hostUserData, UInt32* deltaToNextBeat,
                                                         Float32* numerator, UInt32* denominator,
                                                         Float64* downBeat);
using HostCallback_GetTransportState = OSStatus (*)(void* hostUserData, Boolean* playing, Boolean* changed,
                                                    Float64* sampleInTimeLine, Boolean* cycling,
                                                    Float64* cycleStart, Float64* cycleEnd);
struct HostCallbackInfo
{
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
};

struct AUPreset
{
    SInt32 presetNumber;
    CFStringRef presetName;
};

struct AudioUnitCocoaViewInfo
{
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};

struct AudioUnitConnection
{
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

enum : UInt32
{
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};
struct AudioUnitParameterEvent
{
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    UInt32 eventType;
    union
    {
        struct
        {
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct
        {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};

// AudioToolbox's parameter events.
enum : UInt32
{
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};
struct AudioUnitParameter
{
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
struct AudioUnitProperty
{
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
struct AudioUnitEvent
{
    UInt32 mEventType;
    union
    {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};
struct TsAUEventListener;
using AUEventListenerRef = TsAUEventListener*;
OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject, const AudioUnitEvent* event);

// The Component Manager: the call's selector and its arguments, the component instance first,
// then the call's arguments in order, each widened to a long.
struct ComponentParameters
{
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    UInt32 padding;
    long params[1];
};
using ComponentEntry = ComponentResult (*)(ComponentParameters* parameters, void* storage);
void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);

// The class table that stands in for the object run time: the view factory classes of the
// loaded plug-ins by name. A factory makes host views for an Audio Unit at a size.
struct TsViewFactory
{
    // "Default View" for ours.
    const char* (*description)();
    unsigned (*interfaceVersion)();
    // A new view, owned by the caller (releaseView gives it back), or null.
    void* (*viewForAudioUnit)(AudioUnit unit, double width, double height);
    void (*releaseView)(void* view);
    // The X window that shows the view's content, for the host to embed; 0 while it has none.
    std::uintptr_t (*windowOf)(void* view);
};
void TsRegisterClass(const char* name, const TsViewFactory* factory);
void TsUnregisterClass(const char* name);
const TsViewFactory* TsLookupClass(const char* name);

// Recording hooks for tests: each sees every call of its service, after it was made.
struct TsAudioUnitHooks
{
    void (*eventNotified)(const AudioUnitEvent& event) = nullptr;
    void (*storageSet)(ComponentInstance instance, void* storage) = nullptr;
    void (*classRegistered)(const char* name, const TsViewFactory* factory) = nullptr;
    // A key the plug-in's view did not handle, on its way up to the host's window.
    void (*keyPassed)(void* view, char32_t character, std::uint64_t modifierFlags) = nullptr;
};
TsAudioUnitHooks& TsGetAudioUnitHooks();
// The Core Foundation objects alive, for leak checks.
long TsCFLiveObjects();
}

static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(sizeof(AUChannelInfo) == 4);
static_assert(sizeof(AURenderCallbackStruct) == 16);
static_assert(sizeof(HostCallbackInfo) == 32);
static_assert(sizeof(AUPreset) == 16);
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);
static_assert(sizeof(AudioUnitConnection) == 16);
static_assert(sizeof(AudioComponentPlugInInterface) == 32);
static_assert(sizeof(AudioTimeStamp) == 64);
static_assert(sizeof(AudioBufferList) == 24);
static_assert(sizeof(AudioUnitParameterEvent) == 32);
static_assert(sizeof(AudioUnitEvent) == 32);
static_assert(offsetof(ComponentParameters, params) == 8);
