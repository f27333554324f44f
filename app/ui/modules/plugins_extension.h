#pragma once
#include "app/ui/modules/module_database.h"
#include "nimbrel/database.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/system/osx/window.h"

// The record-database extension of the plug-in class: one item per plug-in version, keyed by
// the catalogue's 64-bit identity, with a metadata chunk and a thumbnail chunk. The module
// database publishes a user's view of a plug-in through it and finds thumbnails with it.
// Main thread only.
namespace Tessaline
{
class Plugins : public Nimbrel::Extension
{
public:
    static const Strova::ObjectClass kObjectType;
    using Thumbnail = Strova::Tuple<Strova::System::BitmapInfo, Strova::Array<Strova::u8>>;
    using Row = Quib::Database::Table::ConstRecord;

    // The thumbnail chunk of an item.
    static constexpr Strova::Key kImage{"Image"};

    // A "Plugins" extension of the database; the parameter bytes are not read.
    static Strova::Reference<Nimbrel::Extension> Create(Nimbrel::Database& database,
                                                        Strova::ArrayViewOfType<const Strova::u8> parameters);

    // Creates or updates the item of the version from its scan-record properties and
    // thumbnail. True when the item went to the database: false when the properties are not
    // of that identity, or a new item would lack a chunk the class requires.
    virtual bool UpdateRecord(PluginID id, const Strova::Data::Dynamic& properties, const Thumbnail& thumbnail) = 0;
    // The first row of the whole table whose "InternalID" is the identity; otherwise the
    // table's null record, not valid.
    virtual Row FindRecord(PluginID id) const = 0;
};

// The same extension for community databases; its class record is given to no object.
class PluginsCommunity
{
public:
    static const Strova::ObjectClass kObjectType;

    static Strova::Reference<Nimbrel::Extension> Create(Nimbrel::Database& database,
                                                        Strova::ArrayViewOfType<const Strova::u8> parameters);
};

namespace PluginsKeys
{
inline constexpr Strova::Key kInternalID{"InternalID"};
inline constexpr Strova::Key kPluginID{"PluginID"};
inline constexpr Strova::Key kFilename{"Filename"};
inline constexpr Strova::Key kFormat{"Format"};
inline constexpr Strova::Key kVendor{"Vendor"};
inline constexpr Strova::Key kName{"Name"};
inline constexpr Strova::Key kCategory{"Category"};
// The stored result filter: one byte, 0 none, 1 "No Thumbnails", 2 "Duplicates".
inline constexpr Strova::Key kFilterSetting{"Plugins/Filter"};
} // namespace PluginsKeys

// Registers the product's record-database extensions with the session, which must exist.
void RegisterVeskNimbrelExtensions();
} // namespace Tessaline
