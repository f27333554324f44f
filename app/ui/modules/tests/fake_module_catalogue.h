/*
 * Holds records in a map by record ID and answers lookups by walking that map, so a listing comes
 * out the same however the test ordered its additions. The group and ID listings share one filter
 * and hand back pointers into the map, which hold only while the catalogue and the record live.
 * Property reads give one shared empty set, and the calls that edit or update do nothing. Module
 * creation notes the identity before it asks the test's function.
 */
#pragma once
// A module database holding the records a test gives it: the listings filter by origin, type and
// pins as the real one does, and module creation asks the test's maker, recording each identity.
#include "app/ui/modules/module_database.h"
#include "strova/glx/object.h"
#include "zove/module.h"

#include <functional>
#include <map>
#include <vector>

namespace ModulesTest
{
using Tessaline::ModuleDatabase;
using Tessaline::PluginID;
using Record = ModuleDatabase::Record;

class FakeCatalogue : public ModuleDatabase
{
public:
    using Maker = std::function<Zove::Module*(Zove::Network&, PluginID)>;

    // Versions as (signature, identity) pairs; a plug-in when origin is 1.
    Record& Add(Strova::u8 origin, Strova::u8 typeFlags, const wchar_t* vendor, const wchar_t* name,
                std::vector<std::pair<Pins, PluginID>> versions, Tessaline::RecordID id)
    {
        // Category is left unset, so a listing by category puts the record under the empty text
        // unless the test fills it in through the returned reference.
        Record record;
        record.id = id;
        record.origin = origin;
        record.typeFlags = typeFlags;
        record.favourite = 0;
        record.vendor = Strova::Array<wchar_t>(vendor);
        record.name = Strova::Array<wchar_t>(name);
        for (const auto& [pins, plugin] : versions) record.versions.Insert(pins, plugin);
        // Adding an ID twice overwrites the earlier record in place. Map elements do not move, so
        // the returned reference survives later additions of other IDs.
        return records[id] = std::move(record);
    }

    const Properties& GetProperties(PluginID) const override { return m_none; }
    const Properties& GetUserProperties(PluginID) const override { return m_none; }
    // The menus never edit what the user stored.
    void SetProperties(PluginID, const Properties&) override {}
    void ClearUserProperties(PluginID) override {}
    void SetThumbnail(PluginID, const Thumbnail&, Strova::Key) override {}
    void ClearThumbnail(PluginID) override {}
    Strova::Array<wchar_t> GetThumbnailPath(PluginID) const override { return {}; }
    Strova::Reference<Strova::RAZ::Object> CreatePluginImage(PluginID, bool) override { return {}; }
    bool CanUpdateDatabase() const override { return false; }
    void UpdateDatabase(PluginID) override {}
    Strova::Reference<Strova::Data::Dynamic> GetInfo(PluginID) const override { return {}; }

    // The search text is ignored; only mask and filter choose the records.
    RecordsByGroup GetRecordsByGroup(Strova::u8 mask, const Record& filter, Strova::ArrayViewOfType<const wchar_t>,
                                     bool byCategory) const override
    {
        RecordsByGroup listing;
        for (const auto& [id, record] : records)
        {
            if (!Passes(mask, record, filter)) continue;
            const Strova::Array<wchar_t>& text = byCategory ? record.category : record.vendor;
            // The first record met, the one with the lowest ID, gives the group its text; later
            // ones join it.
            Group* group = listing.SearchValue(text, nullptr);
            if (!group) group = &listing.Insert(text, Group());
            group->Insert(record.name, &record);
        }
        return listing;
    }
    RecordsByID GetRecordsByID(Strova::u8 mask, const Record& filter, Strova::ArrayViewOfType<const wchar_t>) const override
    {
        RecordsByID listing;
        for (const auto& [id, record] : records)
            if (Passes(mask, record, filter)) listing.Insert(id, &record);
        return listing;
    }
    const Record* GetRecordByID(Tessaline::RecordID id, const Record* fallback) const override
    {
        const auto it = records.find(id);
        return it == records.end() ? fallback : &it->second;
    }
    const Record* GetRecordByPluginID(PluginID id, const Record* fallback) const override
    {
        // If two records hold the same identity, the one with the lower record ID is found.
        for (const auto& [key, record] : records)
            for (Strova::u32 i = 0; i < record.versions.GetSize(); ++i)
                if (record.versions.GetValue(i) == id) return &record;
        return fallback;
    }
    PluginID GetDefaultVersion(const Record& record) const override
    {
        // Takes the first version in signature order, with no preference by format or user mark; a
        // record without versions gives 0.
        return record.versions.GetSize() ? record.versions.GetValue(0) : PluginID(0);
    }
    Strova::Reference<Zove::Module> CreateModule(Zove::Network& network, PluginID id) const override
    {
        // Recorded first, so a request counts even when no maker is set or the maker returns null.
        created.push_back(id);
        return Strova::Reference<Zove::Module>(maker ? maker(network, id) : nullptr);
    }

    std::map<Tessaline::RecordID, Record> records;
    Maker maker;
    // Mutable because CreateModule is const in the interface.
    mutable std::vector<PluginID> created;

private:
    // Each mask bit switches on one test, and mask 0 passes every record.
    static bool Passes(Strova::u8 mask, const Record& record, const Record& filter)
    {
        if ((mask & 1) && record.origin != filter.origin) return false;
        // One shared bit is enough: flags 3 pass a filter of 2, flags 1 do not. The equality test
        // lets 0 match 0, which share no bit.
        if ((mask & 2) && !(record.typeFlags & filter.typeFlags) && record.typeFlags != filter.typeFlags) return false;
        if (mask & 4)
        {
            bool fits = false;
            // One fitting pair is enough. With this bit set, an empty version list on either side
            // fails the record.
            for (Strova::u32 i = 0; i < record.versions.GetSize() && !fits; ++i)
                for (Strova::u32 j = 0; j < filter.versions.GetSize() && !fits; ++j)
                    fits = Tessaline::Fits(record.versions.GetKey(i), filter.versions.GetKey(j));
            if (!fits) return false;
        }
        return true;
    }

    Properties m_none;
};
} // namespace ModulesTest
