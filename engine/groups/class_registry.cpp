/*
 * Defines the class records that the modules share, and builds the path of the product's folder.
 * The records are globals with constructors, so C++ builds them from top to bottom as they are
 * written here. Moving or inserting a definition therefore changes the order of the list.
 */
#include "engine/groups/class_registry.h"

#include "quib/library.h"
#include "quib/product_folders.h"

namespace Tessaline::Engine
{
namespace
{
constexpr Strova::u32 kCategory = 1;
constexpr Class::WView kNone(L"");
constexpr Class::WView kGroupExtension(L"tsgrp");
constexpr Class::WView kFxExtension(L"tsfx");
} // namespace

// Construction order is the order of the list of records.
const Class kGroupClass(Tessaline::kClass, L"Group", Strova::Key("Group"), kCategory, 0x4064, kGroupExtension);
const Class kMixerClass(kVeskClass, L"Mixer", Strova::Key("Mixer"), kCategory, 2, kNone);
const Class kKeySplitClass(kVeskClass, L"KeySplit", Strova::Key("KeySplit"), kCategory, 3, kNone);
// The shown name and the key are spelled differently here. Xfade hands this record to its base,
// gives its classID to its component and checks stored chunks against its chunkVersion.
const Class kXfadeClass(kVeskClass, L"Crossfade", Strova::Key("XFade"), kCategory, 3, kNone);
const Class kBandSplitClass(kVeskClass, L"BandSplit", Strova::Key("BandSplit"), kCategory, 3, kNone);
const Class kStereoWidthClass(kVeskClass, L"Stereo Width", Strova::Key("StereoWidth"), kCategory, 4, kFxExtension);
const Class kGateClass(kVeskClass, L"Gate", Strova::Key("Gate"), kCategory, 4, kFxExtension);
const Class kBeatDelayClass(kVeskClass, L"Beat Delay", Strova::Key("BeatDelay"), kCategory, 4, kFxExtension);
const Class kChorusClass(kVeskClass, L"Chorus", Strova::Key("Chorus"), kCategory, 4, kFxExtension);
const Class kFilterClass(kVeskClass, L"Filter", Strova::Key("Filter"), kCategory, 4, kFxExtension);
const Class kLofiClass(kVeskClass, L"Lofi", Strova::Key("Lofi"), kCategory, 4, kFxExtension);
const Class kSynVerbClass(kVeskClass, L"SynVerb", Strova::Key("SynVerb"), kCategory, 4, kFxExtension);
const Class kScopeClass(kVeskClass, L"Scope", Strova::Key("Scope"), kCategory, 4, kNone);
const Class kSaturatorClass(kVeskClass, L"Saturator", Strova::Key("Saturator"), kCategory, 4, kFxExtension);
namespace Detail
{
// The nested namespace has no effect on the order: this record is still built after the
// Saturator's and before the Event Monitor's.
const Class kEventProcessorClass(kVeskClass, L"Event Processor", Strova::Key("ScriptProcessor"), kCategory, 4,
                                 kFxExtension);
}
const Class kEventMonitorClass(kVeskClass, L"Event Monitor", Strova::Key("EventMonitor"), kCategory, 4, kNone);

Strova::Array<wchar_t> GetVeskPath(Strova::System::Path kind)
{
    // The two names go in nesting order, outer folder first.
    return velmo::Detail::GetPath(kind, Quib::kMorvaine, Tessaline::kTessaline);
}
} // namespace Tessaline::Engine
