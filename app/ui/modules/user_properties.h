#pragma once
// What the module database does with a user's properties of one module, apart from the
// database itself: which values differ from what the registry says, and the information
// document of a plug-in.
#include "app/ui/modules/module_database.h"

namespace Tessaline::UserProperties
{
using Properties = ModuleDatabase::Properties;

inline constexpr Strova::Key kPath{"Path"};
inline constexpr Strova::Key kFormat{"Format"};
inline constexpr Strova::Key kPluginID{"PluginID"};
inline constexpr Strova::Key kVendor{"Vendor"};
inline constexpr Strova::Key kName{"Name"};
inline constexpr Strova::Key kCategory{"Category"};
inline constexpr Strova::Key kFlags{"Flags"};
inline constexpr Strova::Key kFavourite{"Favourite"};
inline constexpr Strova::Key kImage{"Image"};
inline constexpr Strova::Key kFavouriteParameters{0x4012E5C6u};
// The origins of a thumbnail, stored under "Image".
inline constexpr Strova::Key kCustom{"Custom"};
inline constexpr Strova::Key kCapture{"Capture"};

// The byte-array values of given that the registry's view lacks or holds otherwise, without
// "Path": what a plug-in's user entry keeps.
Properties ChangedValues(const Properties& registry, const Properties& given);

// The information document of a plug-in version in the node form: seven root attributes from
// its scan record, then the user's texts, favourite parameters and (with a thumbnail file in
// the own bitmap format and an "Image" property) the thumbnail as PNG hexadecimal.
Strova::Reference<Strova::Data::Dynamic> MakeInfo(PluginID id, const Properties& scanRecord, const Properties& user,
                                                  Strova::ArrayViewOfType<const Strova::u8> thumbnailFile);
} // namespace Tessaline::UserProperties
