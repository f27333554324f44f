/*
 * Fills a network's module factory with the product's creators, each under its class key, and
 * builds the root for an instance. Entries written with Retrieve replace an earlier one, while
 * Insert puts a further entry ahead, so the order of the calls decides which creator a lookup
 * finds. Creators built from CreateWrapper open a transaction around the new module; the small
 * functions below forward to a class's own creation function without one. CreateEngine runs the
 * whole registration and then makes the root.
 */
#include "app/engine_creation.h"

#include "app/built_engines.h"
#include "app/instance.h"
#include "engine/class.h"
#include "engine/effects/beat_delay.h"
#include "engine/effects/band_split.h"
#include "engine/effects/chorus.h"
#include "engine/effects/filter.h"
#include "engine/effects/gate.h"
#include "engine/effects/lofi.h"
#include "engine/effects/saturator.h"
#include "engine/effects/scope.h"
#include "engine/effects/stereo_width.h"
#include "engine/effects/synverb.h"
#include "engine/players/event_player.h"
#include "engine/groups/crossfade.h"
#include "engine/groups/key_split.h"
#include "engine/groups/script_processor.h"
#include "engine/missing_module.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/players/audio_deck.h"
#include "engine/plugins/plugin.h"

namespace Tessaline
{
namespace
{
using Engine::Detail::CreateWrapper;
using Engine::Detail::PlainGroup;

// These five give differing creation functions the one signature the factory stores, dereferencing
// where a pointer comes back.
Engine::Module& CreateMixer(Zove::Network& network) { return Engine::Mixer::Create(network); }
Engine::Module& CreateBandSplit(Zove::Network& network) { return *Engine::BandSplit::Create(network); }
Engine::Module& CreateStereoWidth(Zove::Network& network) { return *Engine::CreateStereoWidth(network); }
Engine::Module& CreateBeatDelay(Zove::Network& network) { return *Engine::CreateBeatDelay(network); }
Engine::Module& CreateEventProcessor(Zove::Network& network) { return Engine::Detail::CreateEventProcessor(network); }
} // namespace

Engine::Module& CreateXfade(Zove::Network& network) { return Engine::Xfade::Create(network); }

Engine::Module& CreatePlaceholder(Zove::Network& network, Strova::Key storedClass)
{
    return *Engine::Detail::CreateMissing(network, storedClass);
}

// Run again on the same network, this overwrites the Retrieve entries but adds another copy of
// each Insert entry.
void FillModuleFactory(Zove::Network& network)
{
    Engine::ModuleFactoryTable& modules = Engine::AquireModuleFactory(network).GetValue();
    auto assign = [&modules](Strova::Key key, Engine::ModuleCreator creator) { modules.Retrieve(key.value) = creator; };
    assign(Strova::Key("Group"), &CreateWrapper<PlainGroup, false>::Call);
    assign(Strova::Key("AudioDeck"), &CreateWrapper<Engine::AudioDeck, true>::Call);
    assign(Strova::Key("EventPlayer"), &CreateWrapper<Engine::EventPlayer, false>::Call);
    assign(Strova::Key("KeySplit"), &CreateWrapper<Engine::KeySplit, false>::Call);
    assign(Strova::Key("EventMonitor"), &CreateWrapper<Engine::EventMonitor, false>::Call);
    assign(Strova::Key("Plugin"), &CreateWrapper<Engine::Plugin, true>::Call);
    assign(Strova::Key("Mixer"), &CreateMixer);
    assign(Strova::Key("XFade"), &CreateXfade);
    assign(Strova::Key("BandSplit"), &CreateBandSplit);
    assign(Strova::Key("Scope"), &CreateWrapper<Engine::Scope, false>::Call);
#ifdef TESSALINE_FERRISK_ENGINE
    assign(Strova::Key("Ferrisk"), &CreateWrapper<Ferrisk::API, true>::Call);
#endif
#ifdef TESSALINE_ORISCA_ENGINE
    assign(Strova::Key("Orisca"), &CreateWrapper<OriscaX::Engine, true>::Call);
#endif
#ifdef TESSALINE_ZIRV_ENGINE
    assign(Strova::Key("Zirv"), &CreateWrapper<Zirv::Engine, true>::Call);
#endif

    // The effects share the one factory.
    Engine::ModuleFactoryTable& effects = Engine::AquireModuleFactory(network).GetValue();
    // From here on modules and effects name the same table, so a write through either one is seen
    // through the other.
    assign(Strova::Key("StereoWidth"), &CreateStereoWidth);
    effects.Retrieve(Strova::Key("StereoWidth").value) = &CreateStereoWidth;
    // RegisterFx calls Retrieve before Insert, and that order matters in a shared table: the other
    // way round, Retrieve would find the newly inserted plain creator and overwrite it with the
    // wrapped one.
    RegisterFx<Engine::Gate>(modules, effects);
    RegisterFx<Engine::Filter>(modules, effects);
    RegisterFx<Engine::Chorus>(modules, effects);
    RegisterFx<Engine::Lofi>(modules, effects);
    RegisterFx<Engine::SynVerb>(modules, effects);
    assign(Strova::Key("BeatDelay"), &CreateBeatDelay);
    effects.Retrieve(Strova::Key("BeatDelay").value) = &CreateBeatDelay;
    RegisterFx<Engine::Saturator>(modules, effects);
    // Two keys lead to the same creator, so a module stored under either the number or the name is
    // made as the script processor.
    effects.Insert(0xDE38586Au, &CreateEventProcessor);
    effects.Insert(Strova::Key("ScriptProcessor").value, &CreateEventProcessor);
}

Engine::Root& CreateEngine(Instance& instance)
{
    // Filled before the root exists, so a class lookup made while the root is being constructed
    // already finds its creator.
    FillModuleFactory(instance.GetNetwork());
    return *new (*Strova::Detail::kStandardAllocator) Engine::Root(instance);
}
} // namespace Tessaline
