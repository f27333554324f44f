#pragma once
// A record-database back end for the catalogue's tests: its items live in its table, numbered
// from 1 in the first column, and every chunk map it is handed is recorded. The test class says
// the schema and how chunk requests are answered.
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/data/checksum.h"

#include <cstring>
#include <string>
#include <vector>

namespace Testing
{
class TableItemsDB : public Nimbrel::Database
{
public:
    TableItemsDB(Nimbrel::Session& session, Strova::Key domain, Strova::Key classKey)
        : Nimbrel::Database(session, domain, classKey, true)
    {
    }

    bool CheckAccess(Nimbrel::AccessLevel) const override { return true; }
    bool IsItemOwner(Strova::u32) const override { return true; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Strova::Data::Dynamic&) override {}
    void OnClear() override {}
    void OnAddItem(const Chunks& chunks) override
    {
        Nimbrel::Record record = GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(chunks.SearchValue(Nimbrel::kMetaData)->GetView(), record);
        const Strova::u32 id = ++next;
        std::memcpy(record.GetData() + GetTable().GetColumns()[0]->GetOffset(), &id, 4);
        added.push_back(chunks);
    }
    void OnUpdateItem(Strova::u32 id, const Chunks& chunks) override
    {
        updatedIDs.push_back(id);
        updated.push_back(chunks);
    }
    void OnRemoveItem(Strova::u32) override {}
    void OnSynchronise(Strova::u32 schemaHash, Strova::u32) override
    {
        const std::string xml = Schema();
        const Strova::u32 checksum = Strova::Data::CalculateChecksum32(Strova::ArrayViewOfType<const Strova::u8>(
            reinterpret_cast<const Strova::u8*>(xml.data()), Strova::u32(xml.size())));
        if (checksum != schemaHash) Initalise(*NimbrelTest::ParseSchema(xml), checksum);
    }
    void OnClearCache() override {}

    Strova::u32 next = 0;
    std::vector<Chunks> added;
    std::vector<Chunks> updated;
    std::vector<Strova::u32> updatedIDs;

protected:
    virtual std::string Schema() const = 0;
};
} // namespace Testing
