/*
 * Answers an Audio Unit host's calls on behalf of a product client: properties, parameters, MIDI,
 * editor views and rendering. The constructor creates the client, sizes the channel memory and
 * tells the client its channels, block size and rate before a host can render. Parameter changes
 * off the main thread and MIDI go through Append into one of two event buffers; Render swaps the
 * buffers, hands the filled one to the client with the host's beat and tempo, and copies the
 * result out. m_parameters holds the values the host reads back, and PropertyChanged passes state
 * changes to the registered listeners.
 */
#include "wrappers/au/audio_unit.h"

#include "strova/core/library.h"
#include "strova/system/base/float_mode.h"
#include "strova/system/base/thread.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/system_log.h"
#include "wrappers/au/au_kind.h"
#include "wrappers/au/plugin_view.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Strova::System
{
namespace
{
constexpr double kOneSixtieth = 1.0 / 60.0;
// The top bit of m_fill names the event buffer being filled and the lower 31 bits count its
// claimed slots, so one atomic operation can read or change both together.
constexpr u32 kFillIndex = 0x80000000u;
constexpr UInt32 kParameterFlags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
                                   kAudioUnitParameterFlag_IsGlobalMeta;

// AudioBufferList ends in an array of variable length, so it lives in a byte vector sized for the
// number of inputs and is viewed through this cast.
AudioBufferList& InputList(std::vector<unsigned char>& bytes) { return *reinterpret_cast<AudioBufferList*>(bytes.data()); }

// SetParameter asks this to choose between calling the client at once and queueing the change for
// Render.
bool IsMainThread() { return GetThreadID() == Strova::kMainThreadID; }

// A parameter's value is set from any thread and read back by the render call.
void StoreValue(float& value, float to) { std::atomic_ref<float>(value).store(to, std::memory_order_relaxed); }
// atomic_ref needs a non-const object, hence the cast; nothing is written through it.
float LoadValue(const float& value)
{
    return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
}

// A host's value within the range the parameter's information publishes; no number is its
// minimum. What the host reads back is then what the parameter holds.
float HeldWithin(const AudioUnitParameterInfo& info, float value)
{
    // The first comparison is false for NaN, which is what sends it to minValue. Testing for
    // `value < info.minValue` instead would let it through. With a range of 0 to 1, 1.7 is held at
    // 1.
    return value > info.minValue ? (value < info.maxValue ? value : info.maxValue) : info.minValue;
}

// The client takes the rate as a float: one that is no positive float is no rate, and would
// leave every coefficient and delay the client takes from it no number.
bool IsRate(double rate) { return rate > 0.0 && rate <= std::numeric_limits<float>::max(); }

// Property data arrives as an untyped host pointer with no promise of alignment, so values are
// copied bytewise here and in Read, not through a cast pointer.
template <class T> void Write(void* data, const T& value) { std::memcpy(data, &value, sizeof value); }
template <class T> T Read(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}
} // namespace

// The callbacks and format get usable values before the client is created. When OnCreate gives no
// client, construction stops there without setting m_valid, and the methods that need the client
// test GetClient() for null.
AudioUnit::AudioUnit(AudioComponentInstance instance, AudioPlugin::Configuration& configuration)
    : m_instance(instance)
{
    // Render calls these three procedures without a null check, so they must point at something
    // from here on; SetProperty puts the same defaults back when a host passes null.
    m_input.inputProc = &AudioUnit::NullInput;
    m_host.beatAndTempoProc = &AudioUnit::DefaultBeatAndTempo;
    m_host.transportStateProc = &AudioUnit::DefaultTransportState;
    // The format is non-interleaved, so the 4 bytes per packet and per frame count one 32-bit
    // float of one channel, although there are 2 channels.
    m_format = {44100.0, kAudioFormatLinearPCM,
                kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
                4, 1, 4, 2, 32, 0};
    m_parameterIds.reserve(64);
    m_parameters.reserve(64);

    Client* client = AudioPlugin::OnCreate(*this, configuration);
    if (!client) return;
    SetClient(client);
    m_valid = true;
    m_inputs = configuration.inputs;
    m_outputs = configuration.outputs;
    m_inputPointers.assign(m_inputs, nullptr);
    m_outputPointers.assign(m_outputs, nullptr);
    m_pieceInputs.assign(m_inputs, nullptr);
    m_pieceOutputs.assign(m_outputs, nullptr);

    const u32 count = configuration.parameters;
    // One bit for each parameter, rounded up to whole 64-bit words: 64 parameters take one word
    // and 65 take two. m_restated and m_owed use the same layout, so the three can be combined
    // word by word in Render.
    m_pendingParameters = std::vector<std::atomic<u64>>((count + 63) / 64);
    m_restated.assign(m_pendingParameters.size(), 0);
    m_owed.assign(m_pendingParameters.size(), 0);
    m_parameterIds.resize(count);
    m_parameters.resize(count);
    for (u32 i = 0; i < count; ++i)
    {
        m_parameterIds[i] = i;
        Parameter& p = m_parameters[i];
        // Zeroing also sets minValue to 0, so with the maxValue below the published range is 0 to
        // 1, the range that SetParameter holds host values to.
        std::memset(&p.info, 0, sizeof p.info);
        p.info.unit = kAudioUnitParameterUnit_Generic;
        p.info.maxValue = 1.0f;
        p.info.flags = kParameterFlags;
        p.value = 0;
    }

    // Inputs and outputs share these channels: channel i is the memory of input i and of output i,
    // so the larger of the two counts is enough.
    const u32 channels = std::max(m_inputs, m_outputs);
    m_channels.resize(channels);
    // One entry for each stereo pair, saying whether that pair exists on the input and on the
    // output side. With 2 inputs and 4 outputs the entries are {2, 2} and {0, 2}.
    for (u32 i = 0; i < channels / 2; ++i)
        m_layouts.push_back({static_cast<SInt16>(i < m_inputs / 2 ? 2 : 0), static_cast<SInt16>(i < m_outputs / 2 ? 2 : 0)});
    // Room for at least one AudioBuffer is kept even without inputs, so the bytes hold a complete
    // AudioBufferList.
    m_inputListBytes.assign(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max(m_inputs, 1u), 0);
    InputList(m_inputListBytes).mNumberBuffers = m_inputs;

    client->OnInit();
    client->OnSetIO(m_inputs, m_outputs);
    // This allocates the channels and fills m_outputPointers, so m_channels and the pointer arrays
    // must already have their final lengths.
    SetMaximumFrames(1024);
    // The client is called directly because SetRate would return early: the rate is already the
    // one in m_format.
    client->OnSetSampleRate(static_cast<float>(m_format.mSampleRate));
    // Comes last because it asks the initialised client for its parameter names and values.
    OnUpdateDisplay();
}

AudioUnit::~AudioUnit()
{
    // A view outlives the instance when its host keeps it: it must not reach us any more.
    std::vector<PluginView*> views = std::move(m_views);
    // The loop walks the local list, so a RemoveView made during Detach changes the member m_views
    // and leaves this iteration alone.
    for (PluginView* view : views)
        view->Detach();
    m_editorView = nullptr;
}

// The view added last becomes the editor view, the one that OnSetSize, OpenEditor and CloseEditor
// act on.
void AudioUnit::AddView(PluginView& view)
{
    m_views.push_back(&view);
    m_editorView = &view;
}

// Taking out the editor view leaves no editor view, even when other views remain in the list;
// another becomes one through AddView. A view that is not in the list changes nothing.
void AudioUnit::RemoveView(PluginView& view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), &view), m_views.end());
    if (m_editorView == &view) m_editorView = nullptr;
}

// The loop walks m_views itself, so Close must not add or remove views while it runs.
void AudioUnit::CloseViewsBut(PluginView& view)
{
    for (PluginView* other : m_views)
        if (other != &view) other->Close();
}

// Reports the size as taken even when there is no view to resize.
bool AudioUnit::OnSetSize(s32 width, s32 height)
{
    if (m_editorView) m_editorView->SetSize(width, height);
    return true;
}

Object& AudioUnit::GetLibrary() { return OSX::App::Acquire(); }

void AudioUnit::OpenEditor()
{
    if (m_editorView) m_editorView->Open();
}

void AudioUnit::CloseEditor()
{
    if (m_editorView) m_editorView->Close();
}

// The names are empty, but their number is right: a caller learns from the length how many
// channels there are.
Array<Array<wchar_t>> AudioUnit::GetAudioChannels(bool output) const
{
    Array<Array<wchar_t>> names;
    for (u32 i = 0, n = output ? m_outputs : m_inputs; i < n; ++i)
        names.Push(Array<wchar_t>());
    return names;
}

// The delay is kept in frames; GetProperty turns it into seconds with the rate in force when the
// host asks.
void AudioUnit::ReportProcessingDelay(u32 frames)
{
    m_latency = frames;
    PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
}

// Opens a change gesture for the host, to be closed by EndAutomation with the same index, with the
// Automate calls in between.
void AudioUnit::BeginAutomation(u32 index)
{
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    event.mArgument.mParameter = {m_instance, index, kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

// The event carries no value, so the new one is stored before the notice: a listener that answers
// by calling GetParameter then reads it. The client is not called, as the change comes from its
// side.
void AudioUnit::Automate(u32 index, float value)
{
    if (index < m_parameters.size()) StoreValue(m_parameters[index].value, value);
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = {m_instance, index, kAudioUnitScope_Global, 0};
    // With no sending listener named, none is left out of the notice.
    AUEventListenerNotify(nullptr, nullptr, &event);
}

void AudioUnit::EndAutomation(u32 index)
{
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
    event.mArgument.mParameter = {m_instance, index, kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

// Copies names and values from the client into m_parameters, then tells the host that its
// parameter list is out of date. Without a client it does nothing beyond the log line.
void AudioUnit::OnUpdateDisplay()
{
    Detail::LogSystem("OnUpdateDisplay");
    Client* client = GetClient();
    if (!client) return;
    for (u32 i = 0; i < m_parameters.size(); ++i)
    {
        Array<char> name;
        client->OnGetParameterInfo(i, name);
        AudioUnitParameterInfo& info = m_parameters[i].info;
        // One byte of the field is held back for the closing zero. A longer name is cut between
        // characters, so the host still gets valid UTF-8.
        const u32 length = Common::FitUTF8(name.GetData(), name.GetSize(), sizeof info.name - 1);
        std::memset(info.name, 0, sizeof info.name);
        // An empty name copies nothing, which keeps a possibly null data pointer out of memcpy.
        if (length) std::memcpy(info.name, name.GetData(), length);
        StoreValue(m_parameters[i].value, client->OnGetParameterValue(i));
    }
    PropertyChanged(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
}

// Resizes the memory that Render reads and writes, so the two must not overlap. An unchanged size
// returns at once, with no notice to listeners or client.
void AudioUnit::SetMaximumFrames(u32 frames)
{
    if (frames == m_maximumFrames) return;
    m_maximumFrames = frames;
    for (std::vector<float>& channel : m_channels)
    {
        // Channels grow but do not shrink, so going back to a smaller block size allocates
        // nothing.
        if (channel.size() < frames) channel.resize(frames);
        std::fill(channel.begin(), channel.end(), 0.0f);
    }
    // Growing a vector may move its memory, so the pointers in the input list and in
    // m_outputPointers have to be taken again after the resize.
    AudioBufferList& list = InputList(m_inputListBytes);
    for (u32 i = 0; i < m_inputs; ++i)
        list.mBuffers[i] = {1, frames * 4, m_channels[i].data()};
    for (u32 k = 0; k < m_outputs; ++k)
        m_outputPointers[k] = m_channels[k].data();
    PropertyChanged(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
    if (Client* client = GetClient()) client->OnSetBufferSize(frames);
}

// There is one rate for the whole unit, whichever scope the host set it on, so listeners hear of
// it for both input and output where channels exist. The client already has the new rate when they
// are called.
void AudioUnit::SetRate(double rate)
{
    if (rate == m_format.mSampleRate) return;
    m_format.mSampleRate = rate;
    if (Client* client = GetClient()) client->OnSetSampleRate(static_cast<float>(rate));
    if (m_inputs)
    {
        PropertyChanged(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
        PropertyChanged(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0);
    }
    if (m_outputs)
    {
        PropertyChanged(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0);
        PropertyChanged(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0);
    }
}

// Properties.

OSStatus AudioUnit::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, UInt32* size,
                                    Boolean* writable) const
{
    // The size doubles as a scope check: several properties report 0 bytes outside the global
    // scope. That is still a success here, while GetProperty refuses it.
    const bool global = scope == kAudioUnitScope_Global;
    UInt32 bytes = 0;
    bool canWrite = false;
    switch (id)
    {
    // The 8 bytes are the dictionary reference that GetProperty writes, not the size of the saved
    // state behind it.
    case kAudioUnitProperty_ClassInfo: bytes = 8; canWrite = true; break;
    case kAudioUnitProperty_MakeConnection: bytes = sizeof(AudioUnitConnection); canWrite = true; break;
    case kAudioUnitProperty_SampleRate: bytes = 8; canWrite = true; break;
    case kAudioUnitProperty_ParameterList: bytes = global ? 4 * static_cast<UInt32>(m_parameterIds.size()) : 0; break;
    case kAudioUnitProperty_ParameterInfo: bytes = sizeof(AudioUnitParameterInfo); break;
    case kAudioUnitProperty_StreamFormat: bytes = sizeof(AudioStreamBasicDescription); canWrite = true; break;
    case kAudioUnitProperty_ElementCount: bytes = 4; break;
    case kAudioUnitProperty_Latency: bytes = global ? 8 : 0; break;
    // Each layout is two SInt16 values, input channels and then output channels, hence 4 bytes.
    case kAudioUnitProperty_SupportedNumChannels: bytes = 4 * static_cast<UInt32>(m_layouts.size()); break;
    case kAudioUnitProperty_MaximumFramesPerSlice: bytes = global ? 4 : 0; canWrite = global; break;
    case kAudioUnitProperty_LastRenderError: bytes = global ? 4 : 0; break;
    case kAudioUnitProperty_SetRenderCallback: bytes = sizeof(AURenderCallbackStruct); canWrite = true; break;
    case kAudioUnitProperty_HostCallbacks: bytes = sizeof(HostCallbackInfo); canWrite = true; break;
    case kAudioUnitProperty_CurrentPreset: bytes = sizeof(AUPreset); canWrite = true; break;
    case kAudioUnitProperty_InPlaceProcessing: bytes = 4; canWrite = true; break;
    case kAudioUnitProperty_ElementName: bytes = 8; break;
    case kAudioUnitProperty_CocoaUI: bytes = global ? sizeof(AudioUnitCocoaViewInfo) : 0; break;
    case kAudioUnitProperty_PresentPreset: bytes = sizeof(AUPreset); canWrite = true; break;
    case kMusicDeviceProperty_InstrumentCount: bytes = global ? 4 : 0; break;
    case kAudioUnitProperty_FirstPrivate: bytes = 8; break;
    default: return kAudioUnitErr_InvalidProperty;
    }
    // Either out-pointer may be null; GetProperty passes null for the one it does not need.
    if (size) *size = bytes;
    if (writable) *writable = canWrite;
    return 0;
}

// The size is checked once up front, so the cases below can write their value without testing the
// room again. A null size counts as 0 bytes given and is refused. On failure neither the data nor
// the size is written.
OSStatus AudioUnit::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                                UInt32* size)
{
    UInt32 needed = 0;
    if (GetPropertyInfo(id, scope, element, &needed, nullptr) != 0 || !data) return kAudioUnitErr_InvalidProperty;
    const UInt32 given = size ? *size : 0;
    // A size of 0 is a scope the property has no value in.
    if (needed == 0 || given < needed) return kAudioUnitErr_InvalidProperty;
    const bool global = scope == kAudioUnitScope_Global;
    switch (id)
    {
    case kAudioUnitProperty_ClassInfo:
        // The host receives its own reference to the dictionary and has to release it.
        Write<CFTypeRef>(data, CopyClassInfo());
        break;
    case kAudioUnitProperty_SampleRate:
        Write(data, m_format.mSampleRate);
        break;
    case kAudioUnitProperty_ParameterList:
        std::memcpy(data, m_parameterIds.data(), 4 * m_parameterIds.size());
        break;
    case kAudioUnitProperty_ParameterInfo:
        // For this property the element number is the parameter's id.
        if (element >= m_parameters.size()) return kAudioUnitErr_InvalidProperty;
        Write(data, m_parameters[element].info);
        break;
    case kAudioUnitProperty_StreamFormat:
    {
        AudioStreamBasicDescription format = m_format;
        // Each bus is a stereo pair, so the answer is 2 channels on a side that exists; any other
        // scope leaves 0 and is refused.
        format.mChannelsPerFrame = (scope == kAudioUnitScope_Input && m_inputs) ||
                                           (scope == kAudioUnitScope_Output && m_outputs)
                                       ? 2
                                       : 0;
        if (format.mChannelsPerFrame == 0) return kAudioUnitErr_InvalidProperty;
        Write(data, format);
        break;
    }
    case kAudioUnitProperty_ElementCount:
        // Elements are stereo pairs: 4 output channels make 2 output elements.
        Write<UInt32>(data, scope == kAudioUnitScope_Input ? m_inputs / 2 : scope == kAudioUnitScope_Output ? m_outputs / 2 : 0);
        break;
    case kAudioUnitProperty_Latency:
        // The host wants seconds: 441 frames at a rate of 44100 are 0.01.
        Write<Float64>(data, m_latency / m_format.mSampleRate);
        break;
    case kAudioUnitProperty_SupportedNumChannels:
        // GetPropertyInfo gives a size for this property in every scope, so the scope has to be
        // refused here.
        if (!global) return kAudioUnitErr_InvalidProperty;
        std::memcpy(data, m_layouts.data(), 4 * m_layouts.size());
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        Write<UInt32>(data, m_maximumFrames);
        break;
    case kAudioUnitProperty_LastRenderError:
    case kMusicDeviceProperty_InstrumentCount:
        Write<UInt32>(data, 0);
        break;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        if (!global && scope != kAudioUnitScope_Part) return kAudioUnitErr_InvalidProperty;
        // The host releases the name it gets.
        Write(data, AUPreset{0, static_cast<CFStringRef>(CFRetain(AU::Acquire().defaultName))});
        break;
    case kAudioUnitProperty_InPlaceProcessing:
        Write<UInt32>(data, m_inPlace ? 1 : 0);
        break;
    case kAudioUnitProperty_ElementName:
    {
        const char* prefix = scope == kAudioUnitScope_Input ? "Input" : scope == kAudioUnitScope_Output ? "Output" : "";
        char text[48];
        // Channel numbers start at 1: output element 1 is named "Output 3+4". The string is
        // created for the host, which releases it.
        std::snprintf(text, sizeof text, "%s %u+%u", prefix, 2 * element + 1, 2 * element + 2);
        Write(data, CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman));
        break;
    }
    case kAudioUnitProperty_CocoaUI:
    {
        CFStringRef identifier = CFStringCreateWithCString(nullptr, AUKind::kBundleIdentifier, kCFStringEncodingUTF8);
        // The lookup gives a bundle that is not ours to release, whereas the URL and the class
        // name below are created for the host and pass to it.
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
        CFRelease(identifier);
        if (!bundle) return kAudioUnitErr_InvalidProperty;
        AudioUnitCocoaViewInfo info{CFBundleCopyBundleURL(bundle),
                                    {CFStringCreateWithCString(nullptr, AUKind::kViewFactoryClass, kCFStringEncodingUTF8)}};
        Write(data, info);
        break;
    }
    case kAudioUnitProperty_FirstPrivate:
    {
        if (!GetClient()) return kAudioUnitErr_InvalidProperty;
        // Reading this property has an effect: a successful read creates and opens another view
        // and hands its pointer to the caller. Nothing here deletes it.
        auto* view = new PluginView(*this);
        view->Open();
        Write(data, view);
        break;
    }
    default:
        // The set-only properties.
        return kAudioUnitErr_InvalidProperty;
    }
    if (size) *size = needed;
    return 0;
}


// Data longer than the property needs is accepted and the rest ignored. A value that fails a check
// below leaves the unit as it was.
OSStatus AudioUnit::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* data, UInt32 size)
{
    UInt32 needed = 0;
    Boolean writable = false;
    if (GetPropertyInfo(id, scope, element, &needed, &writable) != 0 || !writable || !data || size < needed)
        return kAudioUnitErr_InvalidProperty;
    switch (id)
    {
    case kAudioUnitProperty_ClassInfo:
        return SetClassInfo(Read<CFTypeRef>(data));
    // Accepted without effect, so a host that sets them sees success.
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        return 0;
    case kAudioUnitProperty_SampleRate:
    {
        const double rate = Read<Float64>(data);
        if (!IsRate(rate)) return kAudioUnitErr_InvalidProperty;
        SetRate(rate);
        return 0;
    }
    case kAudioUnitProperty_StreamFormat:
    {
        const auto format = Read<AudioStreamBasicDescription>(data);
        // Of the whole format just the channel count and the rate are looked at; a host that asks
        // for another sample layout still gets the one in m_format.
        if (format.mChannelsPerFrame != 2 || !IsRate(format.mSampleRate)) return kAudioUnitErr_InvalidProperty;
        SetRate(format.mSampleRate);
        return 0;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
    {
        const auto frames = Read<UInt32>(data);
        // Zero and oversized blocks are refused before SetMaximumFrames allocates anything.
        if (frames == 0 || frames > kMaximumFramesLimit) return kAudioUnitErr_InvalidProperty;
        SetMaximumFrames(frames);
        return 0;
    }
    case kAudioUnitProperty_SetRenderCallback:
    {
        const auto callback = Read<AURenderCallbackStruct>(data);
        // A null procedure goes back to NullInput. The old user data may stay, since NullInput
        // ignores it.
        if (callback.inputProc)
            m_input = callback;
        else
            m_input.inputProc = &AudioUnit::NullInput;
        PropertyChanged(id, kAudioUnitScope_Input, element);
        return 0;
    }
    case kAudioUnitProperty_HostCallbacks:
    {
        const auto host = Read<HostCallbackInfo>(data);
        // The whole set is replaced, so a procedure the host leaves out this time does not survive
        // from an earlier call; the two that Render uses fall back to the defaults.
        m_host = host;
        if (!m_host.beatAndTempoProc) m_host.beatAndTempoProc = &AudioUnit::DefaultBeatAndTempo;
        if (!m_host.transportStateProc) m_host.transportStateProc = &AudioUnit::DefaultTransportState;
        PropertyChanged(id, kAudioUnitScope_Global, 0);
        return 0;
    }
    case kAudioUnitProperty_InPlaceProcessing:
        m_inPlace = Read<UInt32>(data) != 0;
        return 0;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Builds the dictionary a host saves with its project, with the client's state as bytes under
// "data", where SetClassInfo looks for it. The caller owns the result. m_state is scratch space,
// emptied before and after.
CFMutableDictionaryRef AudioUnit::CopyClassInfo()
{
    m_state.Clear();
    if (Client* client = GetClient()) client->OnGetPluginChunk(m_state);
    CFMutableDictionaryRef info =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    auto number = [&](const char* key, SInt32 value)
    {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        CFNumberRef v = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
        // The dictionary keeps its own references to key and value, so ours are released right
        // after.
        CFDictionarySetValue(info, k, v);
        CFRelease(k);
        CFRelease(v);
    };
    // Releases just the key: the value still belongs to whoever passed it, such as the shared
    // default name.
    auto object = [&](const char* key, CFTypeRef value)
    {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        CFDictionarySetValue(info, k, value);
        CFRelease(k);
    };
    number("version", 1);
    number("type", static_cast<SInt32>(AUKind::kType));
    number("manufacturer", static_cast<SInt32>(AUKind::kManufacturer));
    number("subtype", static_cast<SInt32>(AUKind::kSubType));
    object("name", AU::Acquire().defaultName);
    CFDataRef bytes = CFDataCreate(nullptr, m_state.GetData(), m_state.GetSize());
    object("data", bytes);
    CFRelease(bytes);
    // CFDataCreate copied the bytes, so the state can be let go here.
    m_state.Clear();
    return info;
}

// Restores what CopyClassInfo saved. The client takes the state first; OnUpdateDisplay then reads
// the restored values back into m_parameters, without which GetParameter would go on answering
// with the old ones.
OSStatus AudioUnit::SetClassInfo(CFTypeRef info)
{
    if (CFGetTypeID(info) != kTsCFDictionaryTypeID) return kAudioUnitErr_InvalidProperty;
    CFStringRef key = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, key));
    CFRelease(key);
    if (CFGetTypeID(data) != kTsCFDataTypeID) return kAudioUnitErr_InvalidProperty;
    // The view points into memory that the host's dictionary owns, so it holds good for the length
    // of this call.
    if (Client* client = GetClient())
        client->OnSetPluginChunk(ArrayViewOfType<const u8>(CFDataGetBytePtr(data), static_cast<u32>(CFDataGetLength(data))));
    PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
    OnUpdateDisplay();
    return 0;
}

// The list is kept sorted by id, which the binary searches here, in RemovePropertyListener and in
// PropertyChanged depend on. An id has one listener: a second one for the same id is ignored with
// success and the first stays.
OSStatus AudioUnit::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc procedure, void* userData)
{
    auto at = std::lower_bound(m_listeners.begin(), m_listeners.end(), id,
                               [](const PropertyListener& l, AudioUnitPropertyID key) { return l.id < key; });
    if (at != m_listeners.end() && at->id == id) return 0;
    m_listeners.insert(at, PropertyListener{id, procedure, userData});
    return 0;
}

// The id alone decides what goes; removing one that has no listener is a success.
OSStatus AudioUnit::RemovePropertyListener(AudioUnitPropertyID id)
{
    auto at = std::lower_bound(m_listeners.begin(), m_listeners.end(), id,
                               [](const PropertyListener& l, AudioUnitPropertyID key) { return l.id < key; });
    if (at != m_listeners.end() && at->id == id) m_listeners.erase(at);
    return 0;
}

// Calls the listener at once on the calling thread and returns whether there was one.
bool AudioUnit::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    auto at = std::lower_bound(m_listeners.begin(), m_listeners.end(), id,
                               [](const PropertyListener& l, AudioUnitPropertyID key) { return l.id < key; });
    if (at == m_listeners.end() || at->id != id || !at->procedure) return false;
    at->procedure(at->userData, m_instance, id, scope, element);
    return true;
}

// Parameters and events.

OSStatus AudioUnit::GetParameter(AudioUnitParameterID id, AudioUnitParameterValue* value) const
{
    if (id >= m_parameters.size()) return kAudioUnitErr_InvalidParameter;
    if (value) *value = LoadValue(m_parameters[id].value);
    return 0;
}

// Off the main thread the change is queued for Render at its offset. If the queue is full, the
// parameter's bit is set in m_pendingParameters and Render later takes the stored value: id 70 is
// bit 6 of word 1. That is why the value is stored before either path, and why the bit is set with
// release order.
OSStatus AudioUnit::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value, UInt32 offset)
{
    if (id >= m_parameters.size()) return kAudioUnitErr_InvalidParameter;
    // The held value goes to the store, the client and the queue alike, so the three cannot
    // disagree.
    value = HeldWithin(m_parameters[id].info, value);
    StoreValue(m_parameters[id].value, value);
    if (IsMainThread())
    {
        if (Client* client = GetClient()) client->OnSetParameterValue(id, value);
    }
    else if (!Append(AudioPlugin::Event::Parameter(offset, id, value), offset))
        m_pendingParameters[id / 64].fetch_or(u64{1} << (id % 64), std::memory_order_release);
    return 0;
}

// Ramps and unknown parameter ids are skipped and the rest still applied, so one bad entry does
// not fail the batch. A null list is accepted when the count is 0.
OSStatus AudioUnit::ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count)
{
    if (!events && count) return kAudioUnitErr_InvalidParameter;
    for (UInt32 i = 0; i < count; ++i)
    {
        const AudioUnitParameterEvent& e = events[i];
        if (e.eventType != kParameterEvent_Immediate || e.parameter >= m_parameters.size()) continue;
        SetParameter(e.parameter, e.eventValues.immediate.value, e.eventValues.immediate.bufferOffset);
    }
    return 0;
}

OSStatus AudioUnit::Reset()
{
    // Render skips processing when the sample time equals the last one. Forgetting it lets a host
    // start again at the same time and still get a fresh block.
    m_lastSampleTime = -1.0;
    return 0;
}

// The host gets success even when the buffer is full and the event is dropped; Render logs the
// number of drops.
OSStatus AudioUnit::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset)
{
    Append(AudioPlugin::Event::Midi(offset, 0, static_cast<u8>(status), static_cast<u8>(data1), static_cast<u8>(data2)),
           offset);
    return 0;
}

// Callable from several threads at once without a lock: a caller claims a slot by raising the
// count in m_fill, then fills it. False means the buffer was full.
bool AudioUnit::Append(AudioPlugin::Event event, u32 offset)
{
    // A status byte below 0x80 is no MIDI message; it would also read as an empty slot.
    if (event.bits == 0) return true;
    // The last kNoteRoom slots are kept for events that start or end notes, so a flood of
    // controller or parameter changes cannot crowd out a note's end.
    const u32 room = event.StartsOrEndsNotes() ? kEventCapacity + kNoteRoom : kEventCapacity;
    u32 state = m_fill.load(std::memory_order_acquire);
    for (;;)
    {
        const u32 count = state & ~kFillIndex;
        if (count >= room)
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        // Succeeds only if neither the count nor the buffer bit changed since the read, so a slot
        // cannot be claimed in a buffer that Render has just taken. On failure `state` holds the
        // new value and the room is checked again.
        if (m_fill.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) break;
    }
    // The slot is ours; the render call waits for its word if it switches meanwhile.
    m_offsets[state >> 31][state & ~kFillIndex] = offset;
    // The event word is stored last and with release order, so once Render sees it non-zero the
    // offset is there too. A state of 0x80000003 means buffer 1, slot 3.
    u64& slot = m_events[state >> 31][state & ~kFillIndex];
    std::atomic_ref<u64>(slot).store(event.bits, std::memory_order_release);
    return true;
}

// Rendering.

OSStatus AudioUnit::Render(AudioUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32 bus, UInt32 frames,
                           AudioBufferList* data)
{
    // The channels hold m_maximumFrames samples, so a longer block would run past their end.
    if (frames > m_maximumFrames) return 1;
    // A bus is a pair of output channels; one without its first channel does not exist.
    if (!time || !data || 2 * static_cast<u64>(bus) >= m_outputs) return kAudioUnitErr_InvalidElement;
    OSStatus result = 0;
    Client* client = GetClient();
    // A host with several output buses calls once for each with the same sample time. The first
    // call processes the block for all channels; the later ones just copy their pair from
    // m_channels below.
    if (time->mSampleTime != m_lastSampleTime && client)
    {
        m_lastSampleTime = time->mSampleTime;
        Boolean playing = false;
        // These values stand if a host's procedure writes nothing.
        Float64 beat = 0.0, tempo = 120.0;
        // Every out-pointer is given: a host's procedure may write them all.
        Boolean changed = false, cycling = false;
        Float64 sample = 0, cycleStart = 0, cycleEnd = 0;
        m_host.transportStateProc(m_host.hostUserData, &playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd);
        m_host.beatAndTempoProc(m_host.hostUserData, &beat, &tempo);

        // Switch buffers: further events go to the other one, whose slots the last block emptied.
        const u32 state = m_fill.exchange((m_fill.load() & kFillIndex) ^ kFillIndex, std::memory_order_acq_rel);
        // Only this method flips the buffer bit, so loading it separately before the exchange is
        // sound even while events are being added. The exchange also restarts the count at 0: a
        // state of 0x80000005 means five events in buffer 1, and filling goes on in buffer 0.
        u64* events = m_events[state >> 31];
        u32* offsets = m_offsets[state >> 31];
        u32 count = state & ~kFillIndex;
        // A counted slot may still await its event word from another thread. The wait ends because
        // Append turns away zero events before it claims a slot.
        for (u32 i = 0; i < count; ++i)
            while (std::atomic_ref<u64>(events[i]).load(std::memory_order_acquire) == 0)
            {
            }
        // The buffer is ours now: changes that found it full follow its events, with the
        // value the host set last; what still finds no room waits for the next block.
        // Such a value is read after the switch: changes the host made before the read may
        // have gone into the other buffer meanwhile and would reach the client a block later,
        // with older values. A parameter handed over so in the last block that this block
        // carries again gets its stored value once more after them.
        if (m_restating)
        {
            for (u32 i = 0; i < count; ++i)
            {
                const AudioPlugin::Event e{events[i]};
                const u32 id = e.GetIndex();
                // A bit is owed when the parameter was handed over from its stored value in the
                // last block and also has an event in this one, which may carry an older value.
                if (e.GetKind() == AudioPlugin::Event::kParameter && id < m_parameters.size())
                    m_owed[id / 64] |= m_restated[id / 64] & (u64{1} << (id % 64));
            }
            m_restating = false;
        }
        for (u32 word = 0; word < m_pendingParameters.size(); ++word)
        {
            // Both words are emptied as they are read, because the loop below builds m_restated
            // anew for this block.
            u64 bits = m_owed[word];
            m_owed[word] = 0;
            m_restated[word] = 0;
            // The plain load spares an atomic write on each word when nothing is pending. The
            // acquire exchange pairs with the release in SetParameter, so a bit seen here comes
            // with its stored value.
            if (m_pendingParameters[word].load(std::memory_order_relaxed) != 0)
                bits |= m_pendingParameters[word].exchange(0, std::memory_order_acquire);
            // Goes through the set bits from the lowest up; `bits & (bits - 1)` clears the lowest
            // one.
            for (; bits; bits &= bits - 1)
            {
                // Isolates the lowest set bit: binary 0110 gives 0010.
                const u64 bit = bits & (~bits + 1);
                const u32 id = 64 * word + static_cast<u32>(std::countr_zero(bits));
                // Here the room kept for notes may be used too, as no more events can join this
                // buffer. When even that is full, the bit goes back and the parameter is tried
                // again in the next block.
                if (count == kEventCapacity + kNoteRoom)
                {
                    m_pendingParameters[word].fetch_or(bit, std::memory_order_relaxed);
                    continue;
                }
                const float value = LoadValue(m_parameters[id].value);
                // The last frame puts the value after the block's other events, so an older change
                // of the same parameter cannot override it. A block of 0 frames uses offset 0.
                const u32 last = frames ? frames - 1 : 0;
                offsets[count] = last;
                events[count++] = AudioPlugin::Event::Parameter(last, id, value).bits;
                m_restated[word] |= bit;
                m_restating = true;
            }
        }
        // Counts the refused Append calls, including parameter changes whose latest value still
        // arrives through m_pendingParameters.
        if (const u32 dropped = m_dropped.exchange(0))
        {
            m_droppedTotal.fetch_add(dropped);
            char line[96];
            std::snprintf(line, sizeof line, "AudioUnit: %u events dropped, the block's buffer was full", dropped);
            Detail::LogSystem(line);
        }
        m_block.playing = playing ? 1 : 0;
        // Beats per second from here on: 120 beats a minute become 2.
        m_block.tempo = tempo * kOneSixtieth;
        m_block.position = beat;
        const double beatsPerFrame = m_format.mSampleRate > 0.0 ? m_block.tempo / m_format.mSampleRate : 0.0;
        // `at` equal to `frames` stands for no wrap inside this call.
        Common::LoopWrap wrap{frames, 0.0};
        if (playing && cycling) wrap = Common::WrapAtLoopEnd(beat, beatsPerFrame, frames, cycleStart, cycleEnd);
        // The loop's end falls on the very start of the call, so the whole call plays from the
        // loop's start and needs no cut.
        if (wrap.at == 0)
        {
            m_block.position = wrap.beat;
            wrap.at = frames;
        }
        m_block.events = reinterpret_cast<AudioPlugin::Event*>(events);
        m_block.count = count;

        if (m_inputs)
        {
            if (m_inPlace)
            {
                // A host buffer without memory is lent ours for the pull, so the input procedure
                // gets buffers it can write; the host's list gets its null back afterwards.
                u32 lent = 0;
                // Eight entries, matched by the `i < 8` test below: further buffers without memory
                // are not lent ours.
                AudioBuffer held[8];
                for (u32 i = 0; i < m_inputs; ++i)
                {
                    void* host = i < data->mNumberBuffers ? data->mBuffers[i].mData : nullptr;
                    m_inputPointers[i] = host ? static_cast<const float*>(host) : m_channels[i].data();
                    if (!host && i < data->mNumberBuffers && i < 8)
                    {
                        lent |= 1u << i;
                        held[i] = data->mBuffers[i];
                        data->mBuffers[i] = {1, frames * 4, m_channels[i].data()};
                    }
                }
                AudioUnitRenderActionFlags flags = 0;
                // A failed pull does not stop the block: the client still processes, and the error
                // is returned to the host at the end.
                result = m_input.inputProc(m_input.inputProcRefCon, &flags, time, bus, frames, data);
                for (u32 i = 0; i < m_inputs && i < data->mNumberBuffers; ++i)
                {
                    AudioBuffer& buffer = data->mBuffers[i];
                    // The procedure may have put its own memory in the list instead of filling
                    // what it was given, so the pointer is read again after the call.
                    if (buffer.mData) m_inputPointers[i] = static_cast<const float*>(buffer.mData);
                    // The null is put back only where our memory is still in place; a pointer the
                    // procedure set itself stays.
                    if ((lent >> i & 1) && buffer.mData == m_channels[i].data()) buffer = held[i];
                }
            }
            else
            {
                // The list is filled in afresh for each block, since the procedure may have
                // changed its count, sizes or pointers last time.
                AudioBufferList& list = InputList(m_inputListBytes);
                list.mNumberBuffers = m_inputs;
                for (u32 i = 0; i < m_inputs; ++i)
                {
                    m_inputPointers[i] = m_channels[i].data();
                    list.mBuffers[i] = {1, frames * 4, m_channels[i].data()};
                }
                AudioUnitRenderActionFlags flags = 0;
                result = m_input.inputProc(m_input.inputProcRefCon, &flags, time, bus, frames, &list);
                for (u32 i = 0; i < m_inputs && i < list.mNumberBuffers; ++i)
                    if (list.mBuffers[i].mData) m_inputPointers[i] = static_cast<const float*>(list.mBuffers[i].mData);
            }
        }
        {
            ScopedFlushDenormals flush;
            // A short call without a loop cut goes to the client in one go; otherwise it is split,
            // so the client is not handed more than kPieceFrames at once.
            if (frames <= kPieceFrames && wrap.at >= frames)
            {
                // The client needs somewhere to write its own events; they are not read
                // afterwards.
                AudioPlugin::EventBuffer output;
                client->OnProcess(frames, m_block, output, m_inputPointers.data(), m_outputPointers.data());
            }
            else
                ProcessInPieces(*client, frames, offsets, wrap.at, wrap.beat);
        }
        // Emptied for the block after next, which fills this buffer again.
        for (u32 i = 0; i < count; ++i)
            events[i] = 0;
        // The buffer goes back to being filled, so m_block must not keep pointing into it.
        m_block.events = nullptr;
        m_block.count = 0;
    }
    const u32 bytes = frames * 4;
    // Bus 1 takes channels 2 and 3. The copy is limited to the size of the host's buffer.
    for (u32 k = 0; k < 2 && k < data->mNumberBuffers && 2 * bus + k < m_outputs; ++k)
    {
        std::vector<float>& channel = m_channels[2 * bus + k];
        AudioBuffer& buffer = data->mBuffers[k];
        if (buffer.mData)
            std::memcpy(buffer.mData, channel.data(), std::min(buffer.mDataByteSize, bytes));
        else
        {
            // A host that brings no memory gets a pointer to ours, whose contents last until the
            // next block is processed.
            buffer.mData = channel.data();
            buffer.mDataByteSize = bytes;
        }
    }
    return result;
}

// Splits a call into pieces of at most kPieceFrames, with a cut at wrapAt so that no piece spans
// the loop's end. If kPieceFrames were 256, a call of 600 frames with a wrap at 300 would run as
// 256, 44, 256 and 44.
void AudioUnit::ProcessInPieces(Client& client, u32 frames, const u32* offsets, u32 wrapAt, double wrapBeat)
{
    const AudioPlugin::EventBuffer whole = m_block;
    // The offset sits in the event word from bit 1 up. It is replaced for each piece, worked out
    // from the separate offsets array and not from the word.
    const u64 offsetBits = u64{AudioPlugin::Event::kMaxOffset} << 1;
    for (u32 start = 0, length = 0; start < frames; start += length)
    {
        length = std::min(kPieceFrames, frames - start);
        if (start < wrapAt && start + length > wrapAt) length = wrapAt - start;
        const bool last = start + length == frames;
        // In the order they came; an offset past the call lands in its last piece.
        u32 count = 0;
        for (u32 i = 0; i < whole.count; ++i)
        {
            const u32 at = offsets[i];
            // Each event ends up in exactly one piece: those before this piece were taken earlier,
            // and the last piece takes what remains.
            if (at < start || (at >= start + length && !last)) continue;
            const u64 bits = whole.events[i].bits;
            // Offsets count from the piece's own start: an event at frame 270 in a piece that
            // starts at 256 gets 14.
            m_pieceEvents[count++] = (bits & ~offsetBits) | (u64{(at - start) & AudioPlugin::Event::kMaxOffset} << 1);
        }
        AudioPlugin::EventBuffer piece = whole;
        piece.events = reinterpret_cast<AudioPlugin::Event*>(m_pieceEvents);
        piece.count = count;
        // Worked out from the start of the call or of the loop, not added up piece by piece, so
        // rounding does not build up. With a tempo of 2 beats per second at 44100, a piece
        // starting at frame 441 lies 0.02 beats further on.
        piece.position = start < wrapAt ? whole.position + whole.tempo * start / m_format.mSampleRate
                                        : wrapBeat + whole.tempo * (start - wrapAt) / m_format.mSampleRate;
        for (u32 i = 0; i < m_inputs; ++i)
            m_pieceInputs[i] = m_inputPointers[i] ? m_inputPointers[i] + start : nullptr;
        // The pieces write one after another into the same channels, so Render finds the whole
        // block there in one run.
        for (u32 k = 0; k < m_outputs; ++k)
            m_pieceOutputs[k] = m_outputPointers[k] + start;
        AudioPlugin::EventBuffer output;
        client.OnProcess(length, piece, output, m_pieceInputs.data(), m_pieceOutputs.data());
    }
}

// Used while the host has set no input procedure: it writes nothing and reports success.
OSStatus AudioUnit::NullInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
    return 0;
}

// Gives the same beat and tempo that Render starts from, for hosts without a clock of their own.
OSStatus AudioUnit::DefaultBeatAndTempo(void*, Float64* beat, Float64* tempo)
{
    if (beat) *beat = 0.0;
    if (tempo) *tempo = 120.0;
    return 0;
}

// Reports a stopped transport and leaves the cycling flag as the caller set it, which in Render is
// false, so no loop wrap is worked out.
OSStatus AudioUnit::DefaultTransportState(void*, Boolean* playing, Boolean*, Float64*, Boolean*, Float64*, Float64*)
{
    if (playing) *playing = false;
    return 0;
}
} // namespace Strova::System
