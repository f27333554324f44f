// Table structures from database files: the table's and each column's client data, then the
// records read back as metadata and written again.
#include "nimbrel/fuzz/fuzz_database.h"
#include "nimbrel/metadata.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reference<FuzzDatabase> database(new (*Strova::Detail::kStandardAllocator) FuzzDatabase());
    Reference<Quib::Database::Table> table = database->RetrieveTable(Key(1u));
    Data::Decoder decoder(data, static_cast<u32>(size));
    table->Decode(decoder);
    for (u32 row = 0; row < table->GetRecordCount() && row < 64; ++row)
    {
        Nimbrel::Record record = table->GetRecord(row);
        Reference<Data::Dynamic> metadata =
            Nimbrel::RecordToMetaData(Nimbrel::ConstRecord(*table, record.GetData(), record.IsValid()));
        Nimbrel::MetaDataToRecord(*metadata, record);
    }
    Reference<Quib::Database::Table> copy = table->CreateTemporary(true);
    return 0;
}
