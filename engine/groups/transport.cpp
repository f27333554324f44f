/*
 * Carries playing, external sync and tempo between the network's external input and the stored
 * settings. Construction applies the stored values at once, and later property-set notifications
 * reach the same handler. Each setter changes the external input first and then runs the encoding
 * branch directly, which reads the values back from it and stores them. Playing and sync share one
 * byte, playing in bit 0 and sync in bit 1, while the tempo is a separate four-byte float. Without
 * an external input, nothing is applied or stored.
 */
#include "engine/groups/transport.h"

#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/scope.h"
#include "strova/system/base/build_kind.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <cmath>
#include <cstring>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u8;

namespace
{
Strova::Data::Dynamic* LibrarySettings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &library->GetSettings() : nullptr;
}

Detail::SettingsSource g_settings = &LibrarySettings;

unsigned int ChunkContext()
{
    // No current scope counts as 0, so a restore outside one passes the context test in the
    // handler.
    const unsigned int* current = Strova::Detail::ScopeOf<unsigned int>::GetCurrent();
    return current ? *current : 0;
}

Zove::ExtIn* FindExtIn(Zove::Module& module)
{
    Zove::Module* found = Zove::RetrieveModule(module.GetTopNetwork());
    return found ? static_cast<Zove::ExtIn*>(found) : nullptr;
}

Strova::Data::Dynamic* StateStore(Zove::Module& module, bool plugin)
{
    // The standalone source can give null, so callers test the result before use.
    return plugin ? &module.GetMetaData() : g_settings();
}
} // namespace

Transport::Transport(Zove::Module& module) : m_module(module), m_extIn(FindExtIn(module))
{
    constexpr bool plugin = Strova::System::kApplicationType != 0;
    m_listener.Connect(module.GetMetaData().GetSignal());
    m_listener = [this](u32 notification) { OnRegistryNotification<plugin>(notification, *this); };
    OnRegistryNotification<plugin>(Strova::File::PropertySet::kRestored, *this);
}

Transport::~Transport() = default;

void Transport::Play(bool play)
{
    if (m_extIn) m_extIn->Play(play);
    OnRegistryNotification<Strova::System::kApplicationType != 0>(Strova::File::PropertySet::kEncoding, *this);
}

void Transport::SetTempo(double beatsPerSecond)
{
    if (m_extIn) m_extIn->SetBPS(beatsPerSecond);
    OnRegistryNotification<Strova::System::kApplicationType != 0>(Strova::File::PropertySet::kEncoding, *this);
}

void Transport::EnableExternalSync(bool enable)
{
    if (m_extIn) m_extIn->EnableExternalSync(enable);
    OnRegistryNotification<Strova::System::kApplicationType != 0>(Strova::File::PropertySet::kEncoding, *this);
}

template <bool kPlugin> void Transport::OnRegistryNotification(u32 notification, Transport& t)
{
    Zove::ExtIn* extIn = t.m_extIn;
    if (!extIn) return;
    switch (notification)
    {
    case Strova::File::PropertySet::kReset:
        extIn->SetBPS(kDefaultTempo);
        break;
    case Strova::File::PropertySet::kRestored:
    {
        // Snapshots and rendering apply module state without the transport.
        if (ChunkContext() > 2) break;
        // The default stands when there is no store or the stored value is empty. A byte of 3
        // turns on both playing and sync, 2 sync alone.
        u8 state = DefaultState(kPlugin);
        if (Strova::Data::Dynamic* store = StateStore(t.m_module, kPlugin))
        {
            const auto bytes = Quib::Detail::GetSetting(*store, kStateKey);
            if (!bytes.Empty()) state = bytes[0];
        }
        extIn->EnableExternalSync((state & 2) != 0);
        extIn->Play((state & 1) != 0);
        double tempo = kDefaultTempo;
        const auto bytes = Quib::Detail::GetSetting(t.m_module.GetMetaData(), kTempoKey);
        // Fewer than four bytes keep the default of 2.0. The accepted range is about 0.0167 to
        // 16.665 beats per second, and a NaN fails both comparisons, so it keeps the default too.
        if (bytes.GetSize() >= 4)
        {
            float stored = 0;
            std::memcpy(&stored, bytes.GetData(), 4);
            // A tempo of no length would stop the clock, and one far above what a user can
            // set would tick more often than the audio thread can keep up with.
            if (stored >= ToBeatsPerSecond(kMinimumBPM) && stored <= ToBeatsPerSecond(kMaximumBPM)) tempo = stored;
        }
        extIn->SetBPS(tempo);
        break;
    }
    case Strova::File::PropertySet::kEncoding:
    {
        const u8 state = u8((extIn->playing ? 1 : 0) | (extIn->ExternalSyncEnabled() ? 2 : 0));
        Strova::Data::Dynamic* store = StateStore(t.m_module, kPlugin);
        // During a read-back only a missing byte stays missing; one already stored is still
        // overwritten. The tempo below is stored either way.
        if (store && !(ReadBack::IsActive() && !Quib::Detail::FindSetting(*store, kStateKey)))
            Quib::Detail::StoreSetting(*store, kStateKey, Strova::ArrayViewOfType<const u8>(&state, 1));
        const float tempo = extIn->tempo;
        Quib::Detail::StoreSetting(t.m_module.GetMetaData(), kTempoKey,
                                   Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&tempo), 4));
        break;
    }
    default:
        break;
    }
}

namespace
{
// A count and not a flag, so nested read-backs stay active until the outermost one ends.
thread_local u32 g_readBacks = 0;
} // namespace

Transport::ReadBack::ReadBack() { ++g_readBacks; }
Transport::ReadBack::~ReadBack() { --g_readBacks; }
bool Transport::ReadBack::IsActive() { return g_readBacks != 0; }

// The template's body is in this file, so both forms are instantiated here for callers that see
// just the header.
template void Transport::OnRegistryNotification<false>(u32, Transport&);
template void Transport::OnRegistryNotification<true>(u32, Transport&);

namespace Detail
{
SettingsSource InstallSettingsSource(SettingsSource source)
{
    SettingsSource old = g_settings;
    // Null puts the library's settings back, so g_settings is never null when called.
    g_settings = source ? source : &LibrarySettings;
    return old;
}

void FollowTransport(Zove::Module& clock, bool playing, float bps, double& samplesPerTick, u8& running)
{
    const Zove::Core::Network& network = clock.GetNetwork();
    const double rate = network.GetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f)).AsFloat();
    const double ppq = double(network.GetVariable(Zove::kPPQ, DSP::Integral32(384u)).AsUnsigned());
    // A tempo that is zero, negative or not finite leaves the last tick length in place, and a
    // change of playing is still handled below.
    if (std::isfinite(bps) && bps > 0 && ppq > 0) samplesPerTick = rate / (ppq * double(bps));
    if (u8(playing ? 1 : 0) != running)
    {
        running = playing ? 1 : 0;
        clock.MarkRecompile();
    }
}
} // namespace Detail
} // namespace Tessaline::Engine
