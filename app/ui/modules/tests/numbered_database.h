/*
 * Turns the database hooks into steps on the inherited table and on one folder per item. Adding
 * fills a row, numbers it and saves the chunks; updating saves chunks again; removing drops both
 * row and folder. The first column of the table must hold the number in four bytes, since adding
 * and removing go by it. Requests for chunks fail at once and are counted, so a test can see that
 * one was made.
 */
#pragma once
// A record-database back end for the extensions' tests: items live in its table, numbered
// from 1, their chunks (the metadata aside) in their chunk files; the schema comes by class
// key from the map; the access level is the test's.
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/data/checksum.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"

#include <cstring>
#include <map>
#include <string>

namespace ModulesTest
{
class NumberedDB final : public Nimbrel::Database
{
public:
    using Key = Strova::Key;
    using u32 = Strova::u32;

    NumberedDB(Nimbrel::Session& session, Key domain, Key classKey) : Nimbrel::Database(session, domain, classKey, true) {}

    // A level passes when its number is at most access, so lowering access shuts out the levels
    // above it.
    bool CheckAccess(Nimbrel::AccessLevel level) const override { return static_cast<u32>(level) <= access; }
    bool IsItemOwner(u32) const override { return true; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Strova::Data::Dynamic&) override {}
    void OnClear() override {}
    // The chunks must hold a metadata entry, from which the row is filled.
    void OnAddItem(const Chunks& chunks) override
    {
        Nimbrel::Record record = GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(chunks.SearchValue(Nimbrel::kMetaData)->GetView(), record);
        const u32 id = ++next;
        std::memcpy(record.GetData() + GetTable().GetColumns()[0]->GetOffset(), &id, 4);
        WriteChunks(id, chunks);
    }
    void OnUpdateItem(u32 id, const Chunks& chunks) override { WriteChunks(id, chunks); }
    void OnRemoveItem(u32 id) override
    {
        Quib::Database::Table& table = GetTable();
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            u32 unique = 0;
            std::memcpy(&unique, table.GetField(row, *table.GetColumns()[0]).data, 4);
            if (unique == id)
            {
                // Numbers are handed out once, so the first match is the last and the search can
                // stop here.
                table.RemoveRecord(row);
                break;
            }
        }
        Strova::File::DeletePath(GetItemFolder(id).GetView());
    }
    void OnSynchronise(u32 schemaHash, u32) override
    {
        const std::string& xml = schemas[GetClassKey().value];
        const u32 checksum = Strova::Data::CalculateChecksum32(
            Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(xml.data()), u32(xml.size())));
        // The schema is parsed only when its checksum differs from the caller's hash.
        if (checksum != schemaHash) Initalise(*NimbrelTest::ParseSchema(xml), checksum);
    }
    void OnClearCache() override {}
    Strova::Reference<Nimbrel::Request> OnGetChunks(Strova::ArrayViewOfType<const u32> ids,
                                                    Strova::ArrayViewOfType<const Key>, const Callback&,
                                                    const Callback& fail) const override
    {
        ++chunkRequests;
        requestedIDs += u32(ids.size);
        // The callback runs before the return, so the caller hears of the failure first and gets
        // an empty request after.
        fail();
        return Strova::Reference<Nimbrel::Request>();
    }

    // Shared by all instances, so entries stay from one test to the next.
    static inline std::map<u32, std::string> schemas;

    u32 next = 0;
    u32 access = Nimbrel::kAdmin;
    mutable u32 chunkRequests = 0;
    mutable u32 requestedIDs = 0;

private:
    void WriteChunks(u32 id, const Chunks& chunks)
    {
        Strova::File::CreatePath(GetItemFolder(id).GetView());
        for (const auto& chunk : chunks)
            if (chunk.key != Nimbrel::kMetaData) Strova::File::Save(GetChunkPath(id, chunk.key).GetView(), chunk.value.GetView());
    }
};
} // namespace ModulesTest
