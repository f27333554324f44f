#pragma once
#include "engine/class.h"
#include "strova/system/files/system_info.h"

// The class records of the group, root, mixer, key split, crossfade, band split, effect and
// script-processor modules, built before main in one fixed order (after the product record
// kVeskClass), and the product's folder. Constant after start-up; any thread may read them.
//
// Module classes that live elsewhere take their record from here, e.g.
//     static inline const Class& kClass = kGateClass;
// so the factory table, importers and chunks all see the one record.
namespace Tessaline
{
inline constexpr Strova::ArrayViewOfType<const wchar_t> kTessaline(L"Tessaline");
} // namespace Tessaline

namespace Tessaline::Engine
{
// Group::kClass: keys the group's factory entry, its importer and its component; groups
// themselves are built with kVeskClass.
extern const Class kGroupClass;
extern const Class kMixerClass;
extern const Class kKeySplitClass;
extern const Class kXfadeClass;
extern const Class kBandSplitClass;
extern const Class kStereoWidthClass;
extern const Class kGateClass;
extern const Class kBeatDelayClass;
extern const Class kChorusClass;
extern const Class kFilterClass;
extern const Class kLofiClass;
extern const Class kSynVerbClass;
extern const Class kScopeClass;
extern const Class kSaturatorClass;
extern const Class kEventMonitorClass;
namespace Detail
{
extern const Class kEventProcessorClass;
// The identifier stored modules of the older event shaper carry; re-created as the
// script event processor.
inline constexpr Strova::Key kEventShaperID{"EventShaper"};
} // namespace Detail

// The product's folder inside a system folder: that folder, "Morvaine/", "Tessaline/".
Strova::Array<wchar_t> GetVeskPath(Strova::System::Path kind);
} // namespace Tessaline::Engine
