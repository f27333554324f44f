/*
 * Carries an instance's state and device setup across sessions and through the host's chunks.
 * OnInit decodes the settings entry and applies the device setup behind the state; OnDeinit writes
 * the same fields in the same order, so it and ReadStateEntry must change together. Chunks hold
 * the state alone, behind a fixed header. The setters for device, size, rate and channels clear
 * m_keepStoredSetup, which decides whether OnDeinit saves the setup that was read or the current
 * one.
 */
#include "quib/instance.h"

#include "quib/hooks.h"
#include "quib/legacy_registry.h"
#include "quib/settings.h"
#include "strova/data/codec.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"

#include <cmath>
#include <cstring>

namespace Quib
{
const ObjectClass Instance::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Instance>::value, "Quib::Instance",
                                        Key("Quib::Instance")};

namespace
{
// One bit per channel in a u64; shifting by 64 or more would be undefined, so higher channels stay
// outside the masks.
constexpr u32 kMaskChannels = 64;

u32 ChannelCount(System::AudioPlugin& host, bool output)
{
    const u32 count = host.GetAudioChannels(output).GetSize();
    return count < kMaskChannels ? count : kMaskChannels;
}

using Names = Array<Array<wchar_t>>;

Names EnabledNames(const Sequence<Array<wchar_t>>& enabled)
{
    Names names;
    for (const auto& entry : enabled)
        names.Push(entry.key);
    return names;
}
} // namespace

// When a library already exists it is shared, and the product id, names and edition passed here go
// unused.
Instance::Instance(System::Instance& host, u32 productId, ArrayViewOfType<const wchar_t> makerName,
                   ArrayViewOfType<const wchar_t> productName, Key edition, bool hasEditor)
    : m_host(&host), m_library(Library::Get() ? Reference<Library>(Library::Get())
                                              : Library::Acquire(productId, makerName, productName, edition)),
      m_hasEditor(hasEditor)
{
    m_class = &kObjectType;
    m_deviceListener = System::CreateListener(System::kNotificationDevices, this, &Instance::OnChangeDevices);
}

Instance::~Instance()
{
    // The listener was created with a bare `this`. Left to member order, it would outlive the MIDI
    // sets that OnChangeDevices uses.
    m_deviceListener = Reference<System::Common::Callback>();
    m_library = Reference<Library>();
}

System::AudioPlugin* Instance::Host() const
{
    // Null means the host is no audio plug-in interface; the device methods then do nothing.
    return m_host->IsKindOf(System::AudioPlugin::kObjectType) ? static_cast<System::AudioPlugin*>(m_host) : nullptr;
}

bool Instance::ReadStateEntry(File::PropertySet& state, ArrayViewOfType<const u8> entry, DeviceSetup& setup,
                              bool* damaged)
{
    bool scratch = false;
    bool& failed = damaged ? *damaged : scratch;
    Data::Decoder decoder(entry);
    state.Decode(decoder);
    failed = decoder.HasFailed();
    // An entry that ends right after the state is whole but has no setup: the result is false with
    // `failed` false. OnDeinit writes such an entry when Host() is null.
    if (decoder.HasFailed() || decoder.IsAtEnd()) return false;
    Data::Decode(decoder, setup.device);
    setup.bufferSize = decoder.Read<u32>();
    setup.sampleRate = decoder.Read<float>();
    setup.masks[0] = decoder.Read<u64>();
    setup.masks[1] = decoder.Read<u64>();
    Data::Decode(decoder, setup.enabled[0]);
    Data::Decode(decoder, setup.enabled[1]);
    // A rate no device has is damage, not a setting to hand the hardware.
    const bool rate = std::isfinite(setup.sampleRate) && setup.sampleRate >= 0 && setup.sampleRate <= 10'000'000;
    // Leftover bytes count as damage yet do not spoil the setup: a good setup with one extra byte
    // returns true with `failed` set, while a NaN rate returns false with it set. A rate of 0
    // passes.
    failed = decoder.HasFailed() || !rate || !decoder.IsAtEnd();
    return !decoder.HasFailed() && rate;
}

void Instance::OnInit()
{
    m_state.Reset();
    ArrayViewOfType<const u8> entry = Detail::GetSetting(m_library->GetSettings(), kStateEntry);
    DeviceSetup setup;
    System::AudioPlugin* host = Host();
    // A damaged device setup restores the state alone; the stored file is kept aside first.
    bool damaged = false;
    const bool restores = RestoresStoredSession();
    // The device setup lies behind the state, so a state that is not wanted must still be decoded,
    // into this throwaway set.
    File::PropertySet ignored;
    // Must be set before NoteDamagedState below, which does nothing while it is false.
    m_stateFromSettings = restores && !entry.Empty();
    const bool whole = !entry.Empty() && ReadStateEntry(restores ? m_state : ignored, entry, setup, &damaged);
    if (damaged) NoteDamagedState("the instance's state");
    if (whole && host)
    {
        // Calls the host directly, because this class's own setters would clear m_keepStoredSetup.
        // The device comes first, since SetChannelFlags asks the host for its channel count.
        host->SetAudioDevice(setup.device);
        host->SetBufferSize(setup.bufferSize);
        host->SetSampleRate(setup.sampleRate);
        SetChannelFlags(*host, false, setup.masks[0], m_channelMasks);
        SetChannelFlags(*host, true, setup.masks[1], m_channelMasks);
        m_storedSetup.device = setup.device;
        m_storedSetup.bufferSize = setup.bufferSize;
        m_storedSetup.sampleRate = setup.sampleRate;
        m_storedSetup.masks[0] = setup.masks[0];
        m_storedSetup.masks[1] = setup.masks[1];
        m_keepStoredSetup = true;
        // Only the wanted names are recorded here; OnChangeDevices below switches on those that
        // are present.
        for (bool output : {false, true})
        {
            Sequence<Array<wchar_t>>& enabled = Ports(output).enabled;
            enabled.Clear();
            for (const Array<wchar_t>& name : setup.enabled[output])
                enabled.Insert(name);
        }
    }
    // Runs without a stored setup too, as it also fills the port lists.
    if (host) OnChangeDevices(this);
}

void Instance::OnDeinit()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    m_state.Encode(encoder);
    if (System::AudioPlugin* host = Host())
    {
        // Writes back what OnInit read as long as no setter has replaced it, even if the host
        // settled on something else.
        if (m_keepStoredSetup)
        {
            Data::Encode(encoder, m_storedSetup.device);
            encoder.Append(m_storedSetup.bufferSize);
            encoder.Append(m_storedSetup.sampleRate);
            encoder.Append(m_storedSetup.masks[0]);
            encoder.Append(m_storedSetup.masks[1]);
        }
        else
        {
            Data::Encode(encoder, host->GetAudioDevice());
            encoder.Append(host->GetBufferSize());
            encoder.Append(host->GetSampleRate());
            encoder.Append(m_channelMasks[0]);
            encoder.Append(m_channelMasks[1]);
        }
        // The MIDI names come from the live sets in both cases, because enabling a port does not
        // clear m_keepStoredSetup.
        Data::Encode(encoder, EnabledNames(m_midiIn.enabled));
        Data::Encode(encoder, EnabledNames(m_midiOut.enabled));
    }
    // An instance that did not take the stored session leaves it to the one whose it is.
    if (RestoresStoredSession()) Detail::StoreSetting(m_library->GetSettings(), kStateEntry, bytes.GetView());
}

System::Window& Instance::OnOpenEditor()
{
    System::Window& none = *Strova::Detail::NullInstance<System::Window>::instance;
    ToolkitHooks& toolkit = GetToolkitHooks();
    if (!m_hasEditor || m_editorOpen || !toolkit.openEditor) return none;
    System::Window* window = toolkit.openEditor(*this);
    if (!window) return none;
    // Set only once a window exists, so closing after a failed open returns early and the shared
    // editor count stays balanced.
    m_editorOpen = true;
    // The count spans instances: the first editor turns refresh on, a second only raises it to 2,
    // and refresh stops when the last one closes.
    if (Library::st_editors++ == 0) m_library->SetRefresh(true);
    return *window;
}

void Instance::OnCloseEditor()
{
    if (!m_editorOpen) return;
    m_editorOpen = false;
    if (GetToolkitHooks().closeEditor) GetToolkitHooks().closeEditor(*this);
    if (--Library::st_editors == 0) m_library->SetRefresh(false);
    m_library->ReleaseStyleSheetsFromIDE();
}

void Instance::OnGetPluginChunk(Array<u8>& chunk)
{
    chunk.SetSize(0);
    Data::Encoder encoder(chunk);
    // The header is 12 bytes: product id at 0, tag at 4, version at 8, where ReadPluginChunk picks
    // it up.
    encoder.Append(m_library->GetProductID());
    encoder.Append(kChunkTag, 4);
    encoder.Append(kChunkVersion);
    m_state.Encode(encoder);
}

bool Instance::ReadPluginChunk(File::PropertySet& state, ArrayViewOfType<const u8> chunk)
{
    if (chunk.GetSize() < kChunkHeader) return false;
    // Copied bytewise because the chunk's data need not be aligned for a u32. Version 0 selects
    // the older registry format.
    u32 version;
    std::memcpy(&version, chunk.GetData() + 8, 4);
    Data::Decoder decoder(chunk.Sub(kChunkHeader, chunk.GetSize() - kChunkHeader));
    if (version == 0)
        ImportLegacyRegistry(state, decoder, true);
    else
        state.Decode(decoder);
    return true;
}

void Instance::OnSetPluginChunk(ArrayViewOfType<const u8> chunk)
{
    // The state now counts as the host's, so NoteDamagedState leaves the stored session's file
    // alone.
    m_stateFromSettings = false;
    ReadPluginChunk(m_state, chunk);
}

void Instance::NoteDamagedState(ArrayViewOfType<const char> part, bool tell)
{
    if (m_stateFromSettings) m_library->KeepDamagedSession(part, tell);
}

void Instance::MarkDevicesChanged() { Detail::StoreSetting(m_state, kDevicesChanged, {}); }

void Instance::OnChangeDevices(void* context)
{
    Instance& instance = *static_cast<Instance*>(context);
    System::AudioPlugin* host = instance.Host();
    if (!host) return;
    for (bool output : {false, true})
    {
        MidiPorts& midi = instance.Ports(output);
        const Names names = host->GetMidiPorts(output);
        // Rebuilt before any port is enabled, because EnableMidiPort looks its index up here.
        midi.ports.Clear();
        for (u32 i = 0; i < names.GetSize(); ++i)
            midi.ports.Insert(names[i], i);
        // Ports are matched by name since indices can shift: if "B" was port 1 and port 0
        // disappears, "B" is found at 0 and enabled there. Among equal names the first match ends
        // the search.
        const Names enabled = EnabledNames(midi.enabled);
        for (const Array<wchar_t>& name : enabled)
        {
            for (u32 i = 0; i < names.GetSize(); ++i)
            {
                if (!(names[i] == name)) continue;
                if (!host->MidiPortEnabled(output, i)) instance.EnableMidiPort(output, name, true);
                break;
            }
        }
    }
    instance.MarkDevicesChanged();
}

void Instance::EnableMidiPort(bool output, const Array<wchar_t>& name, bool enable)
{
    System::AudioPlugin* host = Host();
    if (!host) return;
    MidiPorts& midi = Ports(output);
    // An absent port has no index, so only the wish is recorded below; OnChangeDevices enables the
    // port once it appears.
    if (const u32* index = midi.ports.SearchValue(name)) host->EnableMidiPort(output, *index, enable);
    if (enable)
    {
        if (midi.enabled.Search(name) < 0) midi.enabled.Insert(name);
    }
    else
        RemoveKey(midi.enabled, name);
    MarkDevicesChanged();
}

bool Instance::MidiPortEnabled(bool output, const Array<wchar_t>& name) const
{
    // Answers from the user's choice, so it can be true for a port that is not present.
    return Ports(output).enabled.Search(name) >= 0;
}

u64 Instance::GetChannelFlags(System::AudioPlugin& host, bool output)
{
    u64 mask = 0;
    const u32 count = ChannelCount(host, output);
    // The u64 cast matters, as shifting a plain int by 32 or more is undefined. Channels 0 and 2
    // enabled give 1 | 4 = 5.
    for (u32 n = 0; n < count; ++n)
        if (host.AudioChannelEnabled(output, n)) mask |= u64(1) << n;
    return mask;
}

void Instance::SetChannelFlags(System::AudioPlugin& host, bool output, u64 mask, u64* stored)
{
    const u32 count = ChannelCount(host, output);
    for (u32 n = 0; n < count; ++n)
        host.EnableAudioChannel(output, n, (mask >> n) & 1);
    // Keeps the full mask, including bits for channels the device lacks: 0xF on a two-channel
    // device enables 0 and 1 but stores 0xF.
    stored[output ? 1 : 0] = mask;
}

bool Instance::IsStoredDeviceMissing() const
{
    const System::AudioPlugin* host = Host();
    // Once a setter has cleared m_keepStoredSetup, the stored name no longer counts as missing. An
    // empty stored name never does.
    return host && m_keepStoredSetup && !m_storedSetup.device.Empty() &&
           !(host->GetAudioDevice() == m_storedSetup.device);
}

void Instance::StandInForMissingDevice(const Array<wchar_t>& name)
{
    if (!IsStoredDeviceMissing()) return;
    SetAudioDevice(name);
    SetBufferSize(m_storedSetup.bufferSize);
    SetSampleRate(m_storedSetup.sampleRate);
    m_keepStoredSetup = true;
}

void Instance::SetAudioDevice(const Array<wchar_t>& name)
{
    System::AudioPlugin* host = Host();
    if (!host) return;
    m_keepStoredSetup = false;
    // Read before the switch so that the channel selection can be carried over to the new device.
    u64 in = GetChannelFlags(*host, false), out = GetChannelFlags(*host, true);
    // With no channel on, fall back to the first two: 3 sets bits 0 and 1.
    if (in == 0) in = 3;
    if (out == 0) out = 3;
    host->SetAudioDevice(name);
    SetChannelFlags(*host, false, in, m_channelMasks);
    SetChannelFlags(*host, true, out, m_channelMasks);
    MarkDevicesChanged();
}

void Instance::SetBufferSize(u32 frames)
{
    if (System::AudioPlugin* host = Host())
    {
        m_keepStoredSetup = false;
        host->SetBufferSize(frames);
        MarkDevicesChanged();
    }
}

void Instance::SetSampleRate(float rate)
{
    if (System::AudioPlugin* host = Host())
    {
        m_keepStoredSetup = false;
        host->SetSampleRate(rate);
        MarkDevicesChanged();
    }
}

void Instance::EnableAudioChannel(bool output, u32 channel, bool enable)
{
    System::AudioPlugin* host = Host();
    if (!host || channel >= host->GetAudioChannels(output).GetSize()) return;
    m_keepStoredSetup = false;
    // A channel from 64 up, say 70, is still switched in the host but has no bit to be saved in.
    // Below that, disabling channel 2 in mask 5 gives 5 & ~4 = 1.
    if (channel < kMaskChannels)
    {
        u64& mask = m_channelMasks[output ? 1 : 0];
        mask = enable ? mask | (u64(1) << channel) : mask & ~(u64(1) << channel);
    }
    host->EnableAudioChannel(output, channel, enable);
}
} // namespace Quib
