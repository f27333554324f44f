#include "wrappers/vst/vst_plugin.h"

#include "platform/gl/gl.h"
#include "platform/runloop/application.h"
#include "platform/runloop/loop.h"
#include "platform/windowing/windowing.h"
#include "strova/core/library.h"
#include "strova/system/base/float_mode.h"
#include "strova/system/base/thread.h"
#include "strova/system/plugin_host.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/window.h"
#include "wrappers/au/audio_plugin_implementation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace Strova::System::Osx
{
VstPlugin& VstPlugin::Get()
{
    // Made once, also when two hosts' threads ask at the same time.
    static VstPlugin plugin;
    return plugin;
}

VstPlugin::VstPlugin()
{
    if (&OnFirstVstInstance) OnFirstVstInstance();
    AudioPlugin::OnConfigure(m_configuration);
}

VstPlugin::~VstPlugin() = default;

OSX::App& VstPlugin::Enter()
{
    if (m_instances++ == 0)
    {
        m_app = &OSX::App::Acquire();
        Strova::Detail::Retain<OSX::App>(m_app);
    }
    return *m_app;
}

void VstPlugin::Leave()
{
    if (m_instances == 0 || --m_instances != 0) return;
    OSX::App* app = m_app;
    m_app = nullptr;
    Strova::Detail::Release<OSX::App>(app);
}
} // namespace Strova::System::Osx

namespace Strova::System::Common
{
namespace
{
using namespace Platform::Vst2;

const char* const kInputNames[16] = {"In 1+2",   "In 3+4",   "In 5+6",   "In 7+8",   "In 9+10",  "In 11+12",
                                     "In 13+14", "In 15+16", "In 17+18", "In 19+20", "In 21+22", "In 23+24",
                                     "In 25+26", "In 27+28", "In 29+30", "In 31+32"};
const char* const kOutputNames[16] = {"Out 1+2",   "Out 3+4",   "Out 5+6",   "Out 7+8",   "Out 9+10",  "Out 11+12",
                                      "Out 13+14", "Out 15+16", "Out 17+18", "Out 19+20", "Out 21+22", "Out 23+24",
                                      "Out 25+26", "Out 27+28", "Out 29+30", "Out 31+32"};

// Copies at most size - 1 bytes, whole characters only, and the terminator: the host's buffer
// is size bytes.
void CopyText(void* ptr, const char* text, std::size_t length, std::size_t size)
{
    if (!ptr || size == 0) return;
    const std::size_t n = FitUTF8(text, u32(length), u32(size - 1));
    std::memcpy(ptr, text, n);
    static_cast<char*>(ptr)[n] = 0;
}
void CopyText(void* ptr, const char* text, std::size_t size) { CopyText(ptr, text, std::strlen(text), size); }
void CopyText(void* ptr, const Array<char>& text, std::size_t size)
{
    CopyText(ptr, text.GetData(), text.GetSize(), size);
}

bool OnMainThread() { return GetThreadID() == Strova::kMainThreadID; }

// Some hosts (Ardour's) open and idle editors on a thread of their own while their main thread
// saves, restores and closes: the calls that reach the product's editor or state take turns.
// Recursive: the editor's own calls to the host may come back in.
std::recursive_mutex& EditorTurns()
{
    static std::recursive_mutex turns;
    return turns;
}

bool TakesTurns(std::int32_t opcode)
{
    switch (opcode)
    {
    case effClose:
    case effSetSampleRate:
    case effSetBlockSize:
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
    case effGetChunk:
    case effSetChunk:
        return true;
    default:
        return false;
    }
}

// One plug-in instance the host made: the effect record it drives, the client, and the
// events between two blocks.
class VstInstance final : public AudioPluginImplementation
{
public:
    static constexpr u32 kEventCapacity = 128;
    // Parameters whose changes a full buffer keeps aside for the end of its block.
    static constexpr u32 kOwedCapacity = 128;
    static constexpr u32 kOutgoingCapacity = 64;
    // The client's room before the host sets a block size.
    static constexpr u32 kFramesBeforeTheHostSays = 1024;
    // An event's offset holds no more.
    static constexpr u32 kMostFramesInOneCall = AudioPlugin::Event::kMaxOffset + 1;

    static char st_hostname[160];
    static const float st_rcp_sixty;

    VstInstance(HostCallback host, Osx::VstPlugin& plugin);
    ~VstInstance() override;

    AEffect& GetEffect() { return m_effect; }
    static VstInstance& Of(AEffect* effect) { return *static_cast<VstInstance*>(effect->object); }

    Object& GetLibrary() override { return *m_app; }
    void OpenEditor() override;
    void CloseEditor() override;
    u32 GetBufferSize() const override { return m_blockSize; }
    float GetSampleRate() const override { return m_sampleRate; }
    Array<Array<wchar_t>> GetAudioChannels(bool output) const override;
    void ReportProcessingDelay(u32 frames) override;
    void BeginAutomation(u32 parameter) override;
    void Automate(u32 parameter, float value) override;
    void EndAutomation(u32 parameter) override;
    bool OnSetSize(s32 width, s32 height) override;
    void OnUpdateDisplay() override;
    virtual u32 GetPlatform() const { return 0; }

    static intptr_t Dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr,
                               float opt);
    static void SetParameter(AEffect* effect, std::int32_t index, float value);
    static float GetParameter(AEffect* effect, std::int32_t index);
    static void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);

    // Ends the instance: the list's reference and the host's go.
    void Close();
    void SetClientFromHost(Client* client) { SetClient(client); }
    // After the client's channels are set: its room for a block, and the channel lists of
    // the pieces of a larger one.
    void PrepareBlocks(u32 inputs, u32 outputs);

private:
    intptr_t Dispatch(std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt);
    using NativeWindow = Platform::Windowing::NativeWindow;
    // The open editor's window inside the host's view (the host's X window), made a child
    // of it; null when none is open.
    void OpenEditorIn(void* parent);
    NativeWindow* EditorWindow();
    // The client sees the first 128 of a block, but for notes and their ends, for which a full
    // buffer drops its earliest controller, and parameter changes, which a full buffer keeps
    // for its end with the last value. The offset is kept whole beside the event, whose own
    // holds 14 bits.
    void Append(AudioPlugin::Event event, u32 offset);
    void Process(float** inputs, float** outputs, std::int32_t frames);
    // From frame `wrapAt` on (when below `frames`) the beat goes on from `wrapBeat`: the host's
    // loop came back to its start within the call.
    void ProcessInPieces(float** inputs, float** outputs, u32 frames, const AudioPlugin::Event* events,
                         const u32* offsets, u32 count, u32 wrapAt, double wrapBeat);
    // Adds the client's events of a block that starts `start` frames into the host's call to
    // the outgoing list.
    void Collect(const AudioPlugin::EventBuffer& out, u32 start);
    bool HasEditorFlag() const { return (m_effect.flags & effFlagsHasEditor) != 0; }
    bool EditorOpen() const { return m_editor.Get() != Strova::Detail::NullInstance<Window>::instance; }
    intptr_t CallHost(std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt)
    {
        return m_host(&m_effect, opcode, index, value, ptr, opt);
    }

    HostCallback m_host;
    Osx::VstPlugin* m_plugin;
    AEffect m_effect{};
    OSX::App* m_app;
    AudioPlugin::Configuration* m_configuration;
    u16 m_gestures = 0;
    u32 m_blockSize = 0;
    // The most frames the client was told a block holds.
    u32 m_clientFrames = 0;
    float m_sampleRate = 1.0f;
    Array<u8> m_state;
    ERect m_rect{0, 0, 256, 256};
    Reference<Window> m_editor;
    AudioPlugin::Event m_events[2][kEventCapacity + kOwedCapacity];
    u32 m_offsets[2][kEventCapacity + kOwedCapacity] = {};
    u32 m_fillIndex = 0;
    u32 m_fillCount = 0;
    // Held while an event goes in and while the block takes the buffer: events come from the
    // audio thread and from any other thread a host sets parameters on.
    std::atomic_flag m_filling;
    // Parameters changed while the buffer was full, and their last values.
    u64 m_owed[kOwedCapacity / 64] = {};
    float m_owedValues[kOwedCapacity] = {};
    AudioPlugin::EventBuffer m_blockEvents;
    VstEventsOf<kOutgoingCapacity> m_outgoing{};
    VstMidiEvent m_outgoingEvents[kOutgoingCapacity]{};
    u32 m_outgoingCount = 0;
    // A piece of a larger call: its events and where its channels start.
    AudioPlugin::Event m_pieceEvents[kEventCapacity + kOwedCapacity];
    Array<const float*> m_pieceInputs;
    Array<float*> m_pieceOutputs;
};

char VstInstance::st_hostname[160] = {};
const float VstInstance::st_rcp_sixty = 1.0f / 60.0f;

VstInstance::VstInstance(HostCallback host, Osx::VstPlugin& plugin)
    : m_host(host), m_plugin(&plugin), m_app(&plugin.Enter()), m_configuration(&plugin.GetConfiguration()),
      m_editor(Strova::Detail::NullInstance<Window>::instance)
{
    m_effect.magic = kEffectMagic;
    m_effect.dispatcher = &Dispatcher;
    m_effect.setParameter = &SetParameter;
    m_effect.getParameter = &GetParameter;
    m_effect.processReplacing = &ProcessReplacing;
    m_effect.ioRatio = 1.0f;
    m_effect.object = this;
    m_effect.version = 1;
    for (u32 i = 0; i < kOutgoingCapacity; ++i)
    {
        m_outgoingEvents[i].type = kVstMidiType;
        m_outgoingEvents[i].byteSize = sizeof(VstMidiEvent);
        m_outgoing.events[i] = reinterpret_cast<VstEvent*>(&m_outgoingEvents[i]);
    }
}

VstInstance::~VstInstance()
{
    SetClient(nullptr);
    m_editor = Reference<Window>();
    m_plugin->Leave();
}

void VstInstance::Close()
{
    CloseEditor();
    if (Client* client = GetClient()) client->OnDeinit();
    // The list's reference, then the host's: the last one ends the instance.
    Instance::GetList().Detach(*this);
    Strova::Detail::Release<VstInstance>(this);
}

void VstInstance::PrepareBlocks(u32 inputs, u32 outputs)
{
    m_pieceInputs = Array<const float*>();
    m_pieceOutputs = Array<float*>();
    for (u32 i = 0; i < inputs; ++i)
        m_pieceInputs.Push(nullptr);
    for (u32 i = 0; i < outputs; ++i)
        m_pieceOutputs.Push(nullptr);
    // A block must not find the client without room, whether or not the host says its size.
    m_clientFrames = kFramesBeforeTheHostSays;
    if (Client* client = GetClient()) client->OnSetBufferSize(m_clientFrames);
}

Array<Array<wchar_t>> VstInstance::GetAudioChannels(bool output) const
{
    Array<Array<wchar_t>> channels;
    const u32 count = output ? m_configuration->outputs : m_configuration->inputs;
    for (u32 i = 0; i < count; ++i)
        channels.Push(Array<wchar_t>());
    return channels;
}

void VstInstance::OpenEditor()
{
    if (!GetParentView())
    {
        CloseEditor();
        return;
    }
    if (!EditorOpen()) OpenEditorIn(GetParentView());
}

void VstInstance::OpenEditorIn(void* parent)
{
    st_plugin = this;
    SetParentView(parent);
    if (Client* client = GetClient()) m_editor = &client->OnOpenEditor();
    st_plugin = nullptr;
    if (NativeWindow* native = EditorWindow()) native->EmbedIn(reinterpret_cast<std::uintptr_t>(parent));
}

Platform::Windowing::NativeWindow* VstInstance::EditorWindow()
{
    if (!EditorOpen()) return nullptr;
    // The system window is the editor's content view.
    auto* view = static_cast<Platform::Windowing::View*>(m_editor->GetSystemWindow());
    return view ? view->GetWindow() : nullptr;
}

void VstInstance::CloseEditor()
{
    if (!EditorOpen()) return;
    // Out of the host's window before the host lets it go, whoever still holds the editor.
    if (NativeWindow* native = EditorWindow()) native->EmbedIn(0);
    m_editor = Strova::Detail::NullInstance<Window>::instance;
    if (Client* client = GetClient()) client->OnCloseEditor();
}

void VstInstance::ReportProcessingDelay(u32 frames)
{
    m_effect.initialDelay = std::int32_t(frames);
    CallHost(audioMasterIOChanged, 0, 0, nullptr, 0.0f);
}

void VstInstance::BeginAutomation(u32 parameter)
{
    ++m_gestures;
    CallHost(audioMasterBeginEdit, std::int32_t(parameter), 0, nullptr, 0.0f);
}

void VstInstance::Automate(u32 parameter, float value)
{
    if (m_gestures > 0) CallHost(audioMasterAutomate, std::int32_t(parameter), 0, nullptr, value);
}

void VstInstance::EndAutomation(u32 parameter)
{
    CallHost(audioMasterEndEdit, std::int32_t(parameter), 0, nullptr, 0.0f);
    if (m_gestures > 0) --m_gestures;
}

bool VstInstance::OnSetSize(s32 width, s32 height)
{
    // The editor measures points, the host's X window pixels: at a density above 1 a host
    // sized to the points would show a part of the editor. While the editor is being made its
    // window is the content view just created.
    NativeWindow* native = EditorWindow();
    if (!native && OSX::g_pluginview) native = OSX::g_pluginview->GetNative();
    const double scale = native ? native->GetBackingScaleFactor() : 1.0;
    if (scale > 1.0)
    {
        width = static_cast<s32>(std::lround(width * scale));
        height = static_cast<s32>(std::lround(height * scale));
    }
    m_rect.right = std::int16_t(width);
    m_rect.bottom = std::int16_t(height);
    CallHost(audioMasterSizeWindow, width, height, nullptr, 0.0f);
    return true;
}

void VstInstance::OnUpdateDisplay()
{
    if (m_gestures == 0 && EditorOpen()) CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

// A controller, pressure or bend: the next one says the same again.
bool GivesWay(AudioPlugin::Event event)
{
    if (event.GetKind() != AudioPlugin::Event::kMidi || event.StartsOrEndsNotes()) return false;
    const u8 kind = event.GetStatus() & 0xF0;
    return kind == 0xA0 || kind == 0xB0 || kind == 0xD0 || kind == 0xE0;
}

// Brief turns on the event buffer; the other side never waits for more than one event's entry.
class FillTurn
{
public:
    explicit FillTurn(std::atomic_flag& flag) : m_flag(flag)
    {
        while (m_flag.test_and_set(std::memory_order_acquire))
        {
        }
    }
    ~FillTurn() { m_flag.clear(std::memory_order_release); }
    FillTurn(const FillTurn&) = delete;
    FillTurn& operator=(const FillTurn&) = delete;

private:
    std::atomic_flag& m_flag;
};

void VstInstance::Append(AudioPlugin::Event event, u32 offset)
{
    FillTurn turn(m_filling);
    AudioPlugin::Event* events = m_events[m_fillIndex];
    u32* offsets = m_offsets[m_fillIndex];
    if (m_fillCount >= kEventCapacity && event.GetKind() == AudioPlugin::Event::kParameter)
    {
        // A dropped change would leave the parameter where it was for good.
        if (const u32 index = event.GetIndex(); index < kOwedCapacity)
        {
            m_owedValues[index] = event.GetValue();
            m_owed[index / 64] |= u64(1) << (index % 64);
        }
        return;
    }
    if (m_fillCount >= kEventCapacity)
    {
        // Dropping a note's end behind a dense controller stream would leave it hanging: the
        // earliest controller or parameter change goes instead, and the order stays.
        if (!event.StartsOrEndsNotes()) return;
        u32 at = 0;
        while (at < m_fillCount && !GivesWay(events[at]) &&
               !(events[at].GetKind() == AudioPlugin::Event::kParameter && events[at].GetIndex() < kOwedCapacity))
            ++at;
        if (at == m_fillCount) return;
        if (events[at].GetKind() == AudioPlugin::Event::kParameter)
        {
            // Its value waits for the block's end, unless a later one of its parameter stands.
            const u32 index = events[at].GetIndex();
            const u64 bit = u64(1) << (index % 64);
            bool later = (m_owed[index / 64] & bit) != 0;
            for (u32 k = at + 1; !later && k < m_fillCount; ++k)
                later = events[k].GetKind() == AudioPlugin::Event::kParameter && events[k].GetIndex() == index;
            if (!later)
            {
                m_owedValues[index] = events[at].GetValue();
                m_owed[index / 64] |= bit;
            }
        }
        std::memmove(events + at, events + at + 1, (m_fillCount - at - 1) * sizeof *events);
        std::memmove(offsets + at, offsets + at + 1, (m_fillCount - at - 1) * sizeof *offsets);
        --m_fillCount;
    }
    offsets[m_fillCount] = offset;
    events[m_fillCount++] = event;
}

intptr_t VstInstance::Dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr,
                                 float opt)
{
    if (!effect || !effect->object) return 0;
    if (!TakesTurns(opcode)) return Of(effect).Dispatch(opcode, index, value, ptr, opt);
    std::lock_guard<std::recursive_mutex> turn(EditorTurns());
    // The editor's drawing makes the renderer's context current on the thread of the turn and
    // leaves it there. A turn on a thread that held none gives it back: a host whose editors
    // live on a thread of their own and closes on its main thread would otherwise leave one
    // context current on both, and the driver crashes in the next thread that takes it after
    // the editor thread made it anew.
    const Platform::Gl::Backend* before = Platform::Gl::GetBackend();
    const bool held = before && before->GetCurrentContext() != 0;
    const intptr_t result = Of(effect).Dispatch(opcode, index, value, ptr, opt);
    // Asked again: the last close may have ended the connection the backend was made over.
    Platform::Gl::Backend* gl = held ? nullptr : Platform::Gl::GetBackend();
    if (gl && gl->GetCurrentContext() != 0) gl->MakeCurrent(0, 0);
    return result;
}

intptr_t VstInstance::Dispatch(std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt)
{
    Client* client = GetClient();
    const bool parameter = index >= 0 && index < m_effect.numParams;
    switch (opcode)
    {
    case effClose:
        Close();
        return 1;
    case effGetProgramName:
        CopyText(ptr, "Default", kVstMaxProgNameLen);
        return 0;
    case effGetParamLabel:
        CopyText(ptr, "%", kVstMaxParamStrLen);
        return 0;
    case effGetParamDisplay:
        if (parameter && client && ptr)
        {
            char text[32];
            const int length = std::snprintf(text, sizeof text, "%.1f", double(client->OnGetParameterValue(u32(index))) * 100.0);
            // A negative zero, or a value a hair below zero, is zero to the user.
            const bool negativeZero = std::strcmp(text, "-0.0") == 0;
            const char* shown = negativeZero ? text + 1 : text;
            CopyText(ptr, shown, length > 0 ? std::size_t(length) - (negativeZero ? 1 : 0) : 0, kVstMaxParamStrLen);
        }
        return 0;
    case effGetParamName:
        if (parameter && client && OnMainThread())
        {
            Array<char> name;
            client->OnGetParameterInfo(u32(index), name);
            CopyText(ptr, name, kVstMaxParamStrLen);
        }
        return 0;
    case effSetSampleRate:
        // Some hosts send the rate again with each resume: the client, which starts afresh at a
        // new rate and so cuts what sounds, hears of changes only.
        if (opt == m_sampleRate) return 0;
        // A rate of nothing, below nothing or no number is none: every coefficient and delay
        // the client takes from it would be no number, some of them for good.
        if (!(opt > 0.0f && opt <= std::numeric_limits<float>::max())) return 0;
        m_sampleRate = opt;
        if (client) client->OnSetSampleRate(opt);
        return 0;
    case effSetBlockSize:
        // A size of nothing or less is none: the client would be left without room, or made
        // to find room for four billion frames.
        if (value <= 0) return 0;
        m_blockSize = u32(value);
        m_clientFrames = m_blockSize;
        if (client) client->OnSetBufferSize(u32(value));
        return 0;
    case effEditGetRect:
        if (!HasEditorFlag()) return 0;
        if (ptr) *static_cast<ERect**>(ptr) = &m_rect;
        return 1;
    case effEditOpen:
        if (!HasEditorFlag()) return 0;
        if (!EditorOpen()) OpenEditorIn(ptr);
        return 1;
    case effEditClose:
        if (HasEditorFlag())
        {
            SetParentView(nullptr);
            CloseEditor();
        }
        return 0;
    case effEditIdle:
        // Hosts that own the loop call this instead of letting ours run: due ticks and
        // window events are handled here, never waited for. A host whose editors live on a
        // thread of their own calls it there, and nothing else runs the loop.
        Platform::Runloop::GetMainLoop().RunOnce();
        return 0;
    case effGetChunk:
        m_state.Clear();
        if (client) client->OnGetPluginChunk(m_state);
        if (ptr) *static_cast<void**>(ptr) = m_state.GetData();
        return intptr_t(m_state.GetSize());
    case effSetChunk:
        if (client && ptr && value > 0)
            client->OnSetPluginChunk(ArrayViewOfType<const u8>(static_cast<const u8*>(ptr), u32(value)));
        return value;
    case effProcessEvents:
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        if (!events) return 1;
        // The list is declared with two slots; the count says how many follow.
        VstEvent* const* slots = events->events;
        for (std::int32_t i = 0; i < events->numEvents; ++i)
        {
            const VstEvent* event = slots[i];
            if (!event || event->type != kVstMidiType) continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            const u32 offset = u32(std::max(midi->deltaFrames, 0));
            AudioPlugin::Event word =
                AudioPlugin::Event::Midi(offset, 0, midi->midiData[0], midi->midiData[1], midi->midiData[2]);
            word.bits |= u64(midi->midiData[3]) << 56;
            Append(word, offset);
        }
        return 1;
    }
    case effCanBeAutomated:
        return 1;
    case effGetInputProperties:
    case effGetOutputProperties:
    {
        auto* pin = static_cast<VstPinProperties*>(ptr);
        if (!pin) return 1;
        const u32 pair = (static_cast<u32>(index) / 2) % 16;
        const char* const* names = opcode == effGetInputProperties ? kInputNames : kOutputNames;
        const char* name = names[pair];
        CopyText(pin->label, name, kVstMaxLabelLen);
        pin->flags = kVstPinIsActive | kVstPinIsStereo;
        pin->arrangementType = kSpeakerArrStereo;
        CopyText(pin->shortLabel, name, kVstMaxShortLabelLen);
        return 1;
    }
    case effGetPlugCategory:
        return (m_effect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategEffect;
    case effGetEffectName:
        CopyText(ptr, m_configuration->productName, kVstMaxEffectNameLen);
        return 1;
    case effGetProductString:
        // At most 32 characters, as the effect name, in the larger buffer.
        CopyText(ptr, m_configuration->productName, kVstMaxEffectNameLen + 1);
        return 1;
    case effGetVendorString:
        CopyText(ptr, m_configuration->vendorName, kVstMaxVendorStrLen);
        return 1;
    case effGetVendorVersion:
        return 1000;
    case effCanDo:
    {
        if (!ptr) return 0;
        const char* asked = static_cast<const char*>(ptr);
        for (const char* can : {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
                                "receiveVstTimeInfo"})
            if (std::strcmp(asked, can) == 0) return 1;
        return 0;
    }
    case effGetParameterProperties:
    {
        auto* properties = static_cast<VstParameterProperties*>(ptr);
        if (!parameter || !client || !properties || !OnMainThread()) return 0;
        Array<char> name;
        client->OnGetParameterInfo(u32(index), name);
        properties->flags = 0;
        CopyText(properties->label, name, kVstMaxLabelLen);
        CopyText(properties->shortLabel, name, kVstMaxShortLabelLen);
        properties->displayIndex = std::int16_t(index);
        return 1;
    }
    case effGetVstVersion:
        return 2400;
    default:
        return 0;
    }
}

void VstInstance::SetParameter(AEffect* effect, std::int32_t index, float value)
{
    if (!effect || !effect->object) return;
    VstInstance& self = Of(effect);
    if (index < 0 || index >= self.m_effect.numParams) return;
    if (OnMainThread())
    {
        if (Client* client = self.GetClient()) client->OnSetParameterValue(u32(index), value);
        return;
    }
    self.Append(AudioPlugin::Event::Parameter(0, u32(index), value), 0);
}

float VstInstance::GetParameter(AEffect* effect, std::int32_t index)
{
    if (!effect || !effect->object) return 0.0f;
    VstInstance& self = Of(effect);
    Client* client = self.GetClient();
    if (!client || index < 0 || index >= self.m_effect.numParams) return 0.0f;
    return client->OnGetParameterValue(u32(index));
}

void VstInstance::ProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames)
{
    if (effect && effect->object) Of(effect).Process(inputs, outputs, frames);
}

namespace
{
// Without a musical position the host's sample count (valid in every answer) gives the beat at
// the tempo; a fixed beat 0 would send the clock back to its start at every block.
double BeatPosition(const VstTimeInfo& time, double beatsPerSecond, float ownRate)
{
    if (time.flags & kVstPpqPosValid) return time.ppqPos;
    const double rate = time.sampleRate > 0.0 ? time.sampleRate : ownRate > 1.0f ? double(ownRate) : 0.0;
    if (!(rate > 0.0) || !std::isfinite(time.samplePos)) return 0.0;
    const double beat = time.samplePos * beatsPerSecond / rate;
    return std::isfinite(beat) ? beat : 0.0;
}

// Hosts that fill the tempo without raising its flag are common; only a record that left the
// field empty (no positive number) falls back to 120 beats per minute.
bool TempoGiven(const VstTimeInfo& time)
{
    return (time.flags & kVstTempoValid) || (std::isfinite(time.tempo) && time.tempo > 0.0);
}

// The host's loop, when it plays in one (see WrapAtLoopEnd).
LoopWrap WrapOf(const VstTimeInfo& time, double position, double beatsPerFrame, u32 frames)
{
    constexpr std::int32_t kNeeded =
        kVstTransportPlaying | kVstTransportCycleActive | kVstCyclePosValid | kVstPpqPosValid;
    if ((time.flags & kNeeded) != kNeeded) return LoopWrap{frames, 0.0};
    return WrapAtLoopEnd(position, beatsPerFrame, frames, time.cycleStartPos, time.cycleEndPos);
}
} // namespace

void VstInstance::Process(float** inputs, float** outputs, std::int32_t frames)
{
    // As the client expects of every host; the host's thread gets its own mode back.
    ScopedFlushDenormals flush;
    const auto* time = reinterpret_cast<const VstTimeInfo*>(
        CallHost(audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid | kVstCyclePosValid, nullptr, 0.0f));
    m_blockEvents.playing = time && (time->flags & kVstTransportPlaying) ? 1 : 0;
    m_blockEvents.tempo = time && TempoGiven(*time) ? time->tempo * double(st_rcp_sixty) : 2.0;
    m_blockEvents.position = time ? BeatPosition(*time, m_blockEvents.tempo, m_sampleRate) : 0.0;
    AudioPlugin::Event* events = m_events[m_fillIndex];
    u32* offsets = m_offsets[m_fillIndex];
    u32 count = 0;
    {
        // A change set on another thread meanwhile goes into the other buffer, for the next block.
        FillTurn turn(m_filling);
        count = m_fillCount;
        m_fillCount = 0;
        m_fillIndex ^= 1;
        // Changes that found the buffer full come after its events, at the call's last frame.
        const u32 last = frames > 0 ? u32(frames) - 1 : 0;
        for (u32 word = 0; word < kOwedCapacity / 64; ++word)
        {
            for (u64 bits = m_owed[word]; bits; bits &= bits - 1)
            {
                const u32 index = 64 * word + u32(std::countr_zero(bits));
                offsets[count] = last;
                events[count++] = AudioPlugin::Event::Parameter(last, index, m_owedValues[index]);
            }
            m_owed[word] = 0;
        }
    }

    Client* client = GetClient();
    if (!client) return;
    m_outgoingCount = 0;
    const u32 total = u32(std::max(frames, 0));
    const double beatsPerFrame = m_sampleRate > 1.0f ? m_blockEvents.tempo / double(m_sampleRate) : 0.0;
    LoopWrap wrap = time ? WrapOf(*time, m_blockEvents.position, beatsPerFrame, total) : LoopWrap{total, 0.0};
    if (wrap.at == 0)
    {
        m_blockEvents.position = wrap.beat;
        wrap.at = total;
    }
    if (total <= std::min(m_clientFrames, kMostFramesInOneCall) && wrap.at >= total)
    {
        m_blockEvents.events = events;
        m_blockEvents.count = count;
        // A host may hand no array at all: the client takes a channel without memory as
        // silence in and nowhere out, as in a block that goes in pieces.
        const float** in = const_cast<const float**>(inputs);
        if (!in)
        {
            for (const float*& channel : m_pieceInputs)
                channel = nullptr;
            in = m_pieceInputs.GetData();
        }
        if (!outputs)
        {
            for (float*& channel : m_pieceOutputs)
                channel = nullptr;
            outputs = m_pieceOutputs.GetData();
        }
        AudioPlugin::EventBuffer out;
        client->OnProcess(total, m_blockEvents, out, in, outputs);
        Collect(out, 0);
    }
    else
        ProcessInPieces(inputs, outputs, total, events, offsets, count, wrap.at, wrap.beat);
    if (m_outgoingCount == 0) return;
    m_outgoing.numEvents = std::int32_t(m_outgoingCount);
    CallHost(audioMasterProcessEvents, 0, 0, &m_outgoing, 0.0f);
}

// Hosts may hand more than they said (or before they said): the client never gets more than
// it has room for, nor more than its events' offsets can reach.
void VstInstance::ProcessInPieces(float** inputs, float** outputs, u32 frames, const AudioPlugin::Event* events,
                                  const u32* offsets, u32 count, u32 wrapAt, double wrapBeat)
{
    // The client is told a size above 0 at creation and only such sizes after.
    const u32 piece = std::max(1u, std::min(m_clientFrames, kMostFramesInOneCall));
    const double position = m_blockEvents.position;
    const double beatsPerFrame = m_sampleRate > 1.0f ? m_blockEvents.tempo / double(m_sampleRate) : 0.0;
    constexpr u64 kOffsetBits = u64(AudioPlugin::Event::kMaxOffset) << 1;
    Client& client = *GetClient();
    for (u32 start = 0, length = 0; start < frames; start += length)
    {
        length = std::min(piece, frames - start);
        if (start < wrapAt && start + length > wrapAt) length = wrapAt - start;
        const bool last = start + length >= frames;
        u32 n = 0;
        for (u32 i = 0; i < count; ++i)
        {
            // An event past the call's end goes with its last piece, as it would have.
            if (offsets[i] < start || (offsets[i] >= start + length && !last)) continue;
            AudioPlugin::Event event = events[i];
            event.bits = (event.bits & ~kOffsetBits) | (u64((offsets[i] - start) & AudioPlugin::Event::kMaxOffset) << 1);
            m_pieceEvents[n++] = event;
        }
        m_blockEvents.events = m_pieceEvents;
        m_blockEvents.count = n;
        m_blockEvents.position = start < wrapAt ? position + double(start) * beatsPerFrame
                                                : wrapBeat + double(start - wrapAt) * beatsPerFrame;
        for (u32 c = 0; c < m_pieceInputs.GetSize(); ++c)
            m_pieceInputs[c] = inputs && inputs[c] ? inputs[c] + start : nullptr;
        for (u32 c = 0; c < m_pieceOutputs.GetSize(); ++c)
            m_pieceOutputs[c] = outputs && outputs[c] ? outputs[c] + start : nullptr;
        AudioPlugin::EventBuffer out;
        client.OnProcess(length, m_blockEvents, out, m_pieceInputs.GetData(), m_pieceOutputs.GetData());
        Collect(out, start);
    }
}

void VstInstance::Collect(const AudioPlugin::EventBuffer& out, u32 start)
{
    // The outgoing list holds 64: the rest of a call's events is dropped.
    for (u32 i = 0; out.events && i < out.count && m_outgoingCount < kOutgoingCapacity; ++i)
    {
        VstMidiEvent& midi = m_outgoingEvents[m_outgoingCount++];
        midi.deltaFrames = std::int32_t(start + out.events[i].GetOffset());
        const u32 bytes = u32(out.events[i].bits >> 32);
        std::memcpy(midi.midiData, &bytes, 4);
    }
}
} // namespace
} // namespace Strova::System::Common

using Strova::System::Common::VstInstance;

extern "C" Platform::Vst2::AEffect* VSTPluginMain(Platform::Vst2::HostCallback host)
{
    using namespace Platform::Vst2;
    using namespace Strova;
    if (!host) return nullptr;
    System::Osx::VstPlugin& plugin = System::Osx::VstPlugin::Get();
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;

    auto* instance = new (*Strova::Detail::kStandardAllocator) VstInstance(host, plugin);
    // The host's reference, given back by the close opcode.
    Strova::Detail::Retain<VstInstance>(instance);
    AEffect& effect = instance->GetEffect();

    static bool named = false;
    if (!named)
    {
        named = true;
        char vendor[256] = {}, product[256] = {};
        host(&effect, audioMasterGetVendorString, 0, 0, vendor, 0.0f);
        host(&effect, audioMasterGetProductString, 0, 0, product, 0.0f);
        vendor[sizeof vendor - 1] = product[sizeof product - 1] = 0;
        const int length = std::snprintf(VstInstance::st_hostname, 130, "%s %s", vendor, product);
        const std::size_t kept = length < 0 ? 0 : std::min<std::size_t>(std::size_t(length), 129);
        VstInstance::st_hostname[kept] = 0;
        System::kPluginHost = ArrayViewOfType<const char>(VstInstance::st_hostname, u32(kept));
    }

    System::AudioPlugin::Configuration& configuration = plugin.GetConfiguration();
    System::AudioPlugin::Client* client = System::AudioPlugin::OnCreate(*instance, configuration);
    instance->SetClientFromHost(client);
    effect.numParams = configuration.parameters;
    effect.uniqueID = std::int32_t(configuration.uniqueIdentifier);
    effect.flags = effFlagsCanReplacing | effFlagsProgramChunks | (configuration.instrument ? effFlagsIsSynth : 0);
    if (client) client->OnInit();
    effect.numInputs = configuration.inputs;
    effect.numOutputs = configuration.outputs;
    if (client) client->OnSetIO(configuration.inputs, configuration.outputs);
    instance->PrepareBlocks(configuration.inputs, configuration.outputs);
    if (configuration.editor) effect.flags |= effFlagsHasEditor;
    return &effect;
}
