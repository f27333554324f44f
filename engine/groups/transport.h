#pragma once
#include "strova/core/object.h"
#include "strova/core/signal.h"
#include "strova/data/dynamic.h"

namespace Zove
{
class ExtIn;
class Module;
} // namespace Zove

namespace Tessaline::Engine
{
// The main-thread front of a patch's transport (playing, tempo in beats per second, external
// sync), which the network's external input owns. It keeps the three values with the patch:
// the tempo always in the module's property set, playing and sync there too in the plug-in
// builds and in the program's settings in the standalone program. Stored state is applied when
// the property set is decoded (not while a snapshot or a render applies state), a reset sets
// 120 beats per minute, and every encode stores the state of that moment. Main thread only.
class Transport : public Strova::Object
{
public:
    static constexpr Strova::Key kStateKey{Strova::u32(0x699F5756u)};
    static constexpr Strova::Key kTempoKey{"bps"};
    static constexpr double kDefaultTempo = 2.0;
    // The tempos a user can set, in beats per minute, and the beats per second the tempo field
    // sends for one. A stored tempo outside them is damage and reads as the default.
    static constexpr float kMinimumBPM = 1.0f, kMaximumBPM = 999.9f;
    static constexpr float ToBeatsPerSecond(float bpm) { return bpm * 0.016666668f; }

    // Applies the stored state (or the defaults) at once.
    explicit Transport(Zove::Module& module);
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void Play(bool play);
    void SetTempo(double beatsPerSecond);
    void EnableExternalSync(bool enable);

    // The property-set listener: 1 reset, 2 decoded, 3 about to be encoded; others do nothing.
    template <bool kPlugin> static void OnRegistryNotification(Strova::u32 notification, Transport& transport);

    // Playing and sync when nothing is stored: 1 (playing) standalone, 2 (sync) in plug-ins.
    static Strova::u8 DefaultState(bool plugin) { return plugin ? 2 : 1; }

    // While one lives on the thread, an encode adds no playing-and-sync byte where none was
    // stored. A patch read back to be compared with its stored bytes then shows only what the
    // reading changed: the program keeps that byte in its settings, so the patches it saves
    // have none, and a plug-in reading one must not take it for damage.
    class ReadBack
    {
    public:
        ReadBack();
        ~ReadBack();
        ReadBack(const ReadBack&) = delete;
        ReadBack& operator=(const ReadBack&) = delete;
        static bool IsActive();
    };

private:
    Zove::Module& m_module;
    Zove::ExtIn* m_extIn;
    Strova::SignalListener<Strova::u32> m_listener;
};

namespace Detail
{
// Where the standalone transport keeps playing and sync: the maker library's settings by
// default (nothing is kept while there is no library). Returns the source it replaces.
using SettingsSource = Strova::Data::Dynamic* (*)();
SettingsSource InstallSettingsSource(SettingsSource source);

// The emulated clock's transport listener: samples per tick from "SampleRate" and "PPQ", and
// a recompile of the clock's module when playing changes. Main thread.
void FollowTransport(Zove::Module& clock, bool playing, float beatsPerSecond, double& samplesPerTick,
                     Strova::u8& running);
} // namespace Detail
} // namespace Tessaline::Engine
