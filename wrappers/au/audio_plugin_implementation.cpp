#include "wrappers/au/audio_plugin_implementation.h"

#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"

#include <cmath>

namespace Strova::System::Common
{
AudioPluginImplementation* AudioPluginImplementation::st_plugin = nullptr;

LoopWrap WrapAtLoopEnd(double position, double beatsPerFrame, u32 frames, double loopStart, double loopEnd)
{
    const LoopWrap none{frames, 0.0};
    if (!(beatsPerFrame > 0.0) || !std::isfinite(loopStart) || !std::isfinite(loopEnd) || !(loopStart < loopEnd) ||
        !(position < loopEnd))
        return none;
    const double exact = (loopEnd - position) / beatsPerFrame;
    if (!(exact < double(frames))) return none;
    const double at = std::fmax(0.0, std::floor(exact - 0.5));
    return LoopWrap{u32(at), loopStart - (exact - at) * beatsPerFrame};
}

namespace
{
// The content view made while an editor is being created is that plug-in's.
struct PluginMode
{
    PluginMode()
    {
        OSX::g_pluginMode.takePlugin = []() -> void*
        {
            AudioPluginImplementation* plugin = AudioPluginImplementation::st_plugin;
            AudioPluginImplementation::st_plugin = nullptr;
            return plugin;
        };
        OSX::g_pluginMode.setSize = [](void* plugin, s32 width, s32 height)
        { static_cast<AudioPluginImplementation*>(plugin)->OnSetSize(width, height); };
    }
} g_pluginMode;
} // namespace

AudioPluginImplementation::AudioPluginImplementation() { Instance::GetList().Append(*this); }

AudioPluginImplementation::~AudioPluginImplementation()
{
    // A pending refresh leaves the clock's list without running.
    m_refresh = Reference<Callback>();
    SetClient(nullptr);
    if (st_plugin == this) st_plugin = nullptr;
}

void AudioPluginImplementation::SetClient(Client* client)
{
    if (client) Strova::Detail::Retain<Client>(client);
    Client* old = m_client;
    m_client = client;
    if (old) Strova::Detail::Release<Client>(old);
}

void AudioPluginImplementation::ReportParametersChanged()
{
    if (!m_refresh.IsNull()) return;
    m_refresh = CreateListener(kNotificationClock, this, &AudioPluginImplementation::OnRefresh);
}

void AudioPluginImplementation::OnRefresh(void* self)
{
    auto* plugin = static_cast<AudioPluginImplementation*>(self);
    // Still pending while the host is told: a report made meanwhile is covered by this
    // refresh (a listener appended now would run within this same tick, again and again).
    plugin->OnUpdateDisplay();
    plugin->m_refresh = Reference<Callback>();
}

u32 FitUTF8(const char* text, u32 length, u32 room)
{
    if (length <= room) return length;
    // A character is a lead byte and at most three continuation bytes (10xxxxxx).
    auto continues = [&](u32 at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    u32 cut = room;
    for (u32 back = 0; back < 3 && cut > 0 && continues(cut); ++back)
        --cut;
    return continues(cut) ? room : cut;
}

} // namespace Strova::System::Common
