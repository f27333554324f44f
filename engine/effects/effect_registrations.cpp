/*
 * Fills a factory table with one creator for each effect class, keyed by the class identifier.
 * Effects that can be constructed from a network alone share the Make template, while three go
 * through creation functions of their own, wrapped to give the same signature.
 */
#include "engine/effects/effect_registrations.h"

#include "engine/effects/band_split.h"
#include "engine/effects/beat_delay.h"
#include "engine/effects/chorus.h"
#include "engine/effects/filter.h"
#include "engine/effects/gate.h"
#include "engine/effects/lofi.h"
#include "engine/effects/saturator.h"
#include "engine/effects/scope.h"
#include "engine/effects/stereo_width.h"
#include "engine/effects/synverb.h"
#include "zove/network.h"

namespace Tessaline::Engine
{
namespace
{
// T must derive from Module and have a constructor taking the network. The object comes from the
// standard allocator and is returned by reference, with nothing here keeping hold of it.
template <class T> Module& Make(Zove::Network& network)
{
    return *new (*Strova::Detail::kStandardAllocator) T(network);
}
Module& MakeBandSplit(Zove::Network& network) { return *BandSplit::Create(network); }
Module& MakeStereoWidth(Zove::Network& network) { return *CreateStereoWidth(network); }
Module& MakeBeatDelay(Zove::Network& network) { return *CreateBeatDelay(network); }
} // namespace

void RegisterEffectModules(ModuleFactoryTable& table)
{
    // Each row pairs a class record with the creator of that same class. Nothing checks the
    // pairing, so a mismatched row would build the wrong effect under an identifier. The records
    // are held by reference and the array lasts just for this call.
    const struct
    {
        const Class& record;
        ModuleCreator create;
    } entries[] = {
        {kBandSplitClass, &MakeBandSplit}, {kStereoWidthClass, &MakeStereoWidth},
        {kGateClass, &Make<Gate>},         {kBeatDelayClass, &MakeBeatDelay},
        {kFilterClass, &Make<Filter>},     {kSynVerbClass, &Make<SynVerb>},
        {kScopeClass, &Make<Scope>},       {kEventMonitorClass, &Make<EventMonitor>},
        {kChorusClass, &Make<Chorus>},     {kLofiClass, &Make<Lofi>},
        {kSaturatorClass, &Make<Saturator>},
    };
    for (const auto& entry : entries)
        table.Insert(entry.record.classID.value, entry.create);
}
} // namespace Tessaline::Engine
