#pragma once
// The process-wide catalogue of what a user can insert: one record per module, each with the
// versions (pin signature -> identity) it can be created as.
#include "app/interface/module_pins.h"
#include "strova/core/array.h"
#include "strova/core/compare.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/system/osx/window.h"

namespace Zove
{
class Network;
class Module;
} // namespace Zove
namespace Strova::RAZ
{
class Object;
}

namespace Tessaline
{
class Instance;

// One version of one insertable module: a built-in class, or one plug-in in one format inside
// one plug-in file. High half: format and identifier words; low half: the file's bare name.
using PluginID = Strova::u64;
// One record, whatever its versions: vendor hash << 32 | name hash.
using RecordID = Strova::u64;

class ModuleDatabase : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    using Pins = ModulePins;
    using Properties = Strova::Data::Dynamic;
    // Ordered by signature; a new entry goes before the entries of an equal signature.
    using Versions = Strova::Sequence<Pins, PluginID>;

    struct Record
    {
        Record();
        Record(const Record& other);
        Record(Record&& other) noexcept;
        Record& operator=(const Record& other);
        ~Record();

        RecordID id;
        // 0 built-in module, 1 plug-in.
        Strova::u8 origin;
        // Bit 0 instrument, bit 1 effect.
        Strova::u8 typeFlags;
        Strova::u8 favourite;
        Strova::Array<wchar_t> vendor;
        Strova::Array<wchar_t> name;
        Strova::Array<wchar_t> category;
        Versions versions;
    };

    using Group = Strova::Sequence<Strova::Array<wchar_t>, const Record*, Strova::StandardCompare>;
    using RecordsByGroup = Strova::Sequence<Strova::Array<wchar_t>, Group, Strova::CaseInsensitive>;
    using RecordsByID = Strova::Sequence<RecordID, const Record*>;

    // Builds the database on the first call; the caller retains the result, and the last
    // release destroys it.
    static ModuleDatabase& Aquire(Instance& instance);
    // Whether the database exists, without building it.
    static bool IsAwake();

    // Notified at the end of every rebuild.
    Strova::Signal<>& GetChangeSignal() { return m_changed; }

    // The merged property set of a plug-in version, or the null property set.
    virtual const Properties& GetProperties(PluginID id) const = 0;
    // The user's own properties of a version, or the null property set.
    virtual const Properties& GetUserProperties(PluginID id) const = 0;

    // The user's own view of a module: edited texts, the favourite, favourite parameters and
    // a thumbnail. Each change is stored at once and asks for a rebuild.
    using Thumbnail = Strova::Tuple<Strova::System::BitmapInfo, Strova::Array<Strova::u8>>;
    virtual void SetProperties(PluginID id, const Properties& properties) = 0;
    virtual void ClearUserProperties(PluginID id) = 0;
    virtual void SetThumbnail(PluginID id, const Thumbnail& bitmap, Strova::Key origin) = 0;
    virtual Strova::Array<wchar_t> GetThumbnailPath(PluginID id) const = 0;
    // A new object showing the thumbnail (or the placeholder look without one); download asks
    // the plug-in record database for a missing one.
    virtual Strova::Reference<Strova::RAZ::Object> CreatePluginImage(PluginID id, bool download) = 0;
    // Whether the user may contribute to the plug-in record database.
    virtual bool CanUpdateDatabase() const = 0;
    virtual void UpdateDatabase(PluginID id) = 0;
    virtual Strova::Reference<Strova::Data::Dynamic> GetInfo(PluginID id) const = 0;
    virtual void ClearThumbnail(PluginID id) = 0;

    // Lookups; the record pointers stay valid until the next rebuild.
    virtual RecordsByGroup GetRecordsByGroup(Strova::u8 mask, const Record& filter,
                                             Strova::ArrayViewOfType<const wchar_t> search, bool byCategory) const = 0;
    virtual RecordsByID GetRecordsByID(Strova::u8 mask, const Record& filter,
                                       Strova::ArrayViewOfType<const wchar_t> search) const = 0;
    virtual const Record* GetRecordByID(RecordID id, const Record* fallback) const = 0;
    virtual const Record* GetRecordByPluginID(PluginID id, const Record* fallback) const = 0;
    virtual PluginID GetDefaultVersion(const Record& record) const = 0;
    virtual Strova::Reference<Zove::Module> CreateModule(Zove::Network& network, PluginID id) const = 0;

protected:
    ModuleDatabase();
    ~ModuleDatabase() override;

    Strova::Signal<> m_changed;
};

// The identity of a plug-in version from its scan record ("Path", "Format", "PluginID").
PluginID ToInternalID(const Strova::Data::Dynamic& scanRecord);
// The identity of a built-in module class.
PluginID BuiltinPluginID(Strova::Key classID);
// The record of a plug-in: vendor folded to lower case, name as it is.
RecordID PluginRecordID(Strova::ArrayViewOfType<const char> vendor, Strova::ArrayViewOfType<const char> name);
// The record of a built-in class: the maker name and the class name.
RecordID BuiltinRecordID(Strova::ArrayViewOfType<const wchar_t> className);
// Whether every byte of a is at least the same byte of b.
bool Fits(ModulePins a, ModulePins b);

// The version of a record to create for a slot accepting any of the targets: a version of the
// wanted kind that fits, else any that fits, else the record's default version.
PluginID FilterTargetVersion(const ModuleDatabase::Record& record, const Strova::Array<ModulePins>& targets,
                             bool wantEffect);

namespace Engine
{
// Whether a hosted plug-in may go on with the processor it holds when its state is recalled;
// false while the database does not exist.
bool AllowFastRecall(Strova::ArrayViewOfType<const wchar_t> path, Strova::Key format,
                     Strova::ArrayViewOfType<const Strova::u8> identifier);
// The database's merged properties of the plug-in version with the hashes of the version's
// identity (its high and low halves), "Name" and "Vendor" among them; the null property set
// while the database does not exist or has no such version.
Strova::Reference<Strova::Data::Dynamic> GetModuleProperties(Strova::u32 nameHash, Strova::u32 idHash);
} // namespace Engine
} // namespace Tessaline
