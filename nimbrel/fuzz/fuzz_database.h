/*
 * Gives tables the record database's behaviour through hooks of the table database: one compiles
 * the schema into a structure, the others attach client data and the functions that store and load
 * it.
 */
#pragma once
#include "nimbrel/column_data.h"
#include "nimbrel/database.h"

// A table database whose tables carry the record database's client data, without a session.
class FuzzDatabase final : public Quib::Database
{
public:
    Strova::Array<Strova::u8> OnInitalise(Strova::Key) override { return Nimbrel::Detail::CompileSchema(schema); }
    Strova::Reference<Strova::Object> OnCreateTableClientData(Table&, TableEncode& encode, TableDecode& decode) override
    {
        encode = &Nimbrel::TableData::Encode;
        decode = &Nimbrel::TableData::Decode;
        return Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Nimbrel::TableData());
    }
    Strova::Reference<Strova::Object> OnCreateColumnClientData(Column& column, ColumnEncode& encode,
                                                               ColumnDecode& decode) override
    {
        encode = &Nimbrel::ColumnData::Encode;
        decode = &Nimbrel::ColumnData::Decode;
        return Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                     Nimbrel::ColumnData(column.GetTable()));
    }

    // Not owned, and to be set before a table is retrieved. It stays null where the structure
    // comes from decoded bytes instead.
    const Strova::Data::Dynamic* schema = nullptr;
};
