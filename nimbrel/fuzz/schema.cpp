// Schema documents compiled into table structures and read back.
#include "nimbrel/fuzz/fuzz_database.h"
#include "strova/file/xml.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared ahead of the database, which keeps a plain pointer to it, so it is released after
    // the database.
    Reference<Data::Dynamic> schema(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::kXML->OnUnpack(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), *schema, File::ErrorHandler());
    Reference<FuzzDatabase> database(new (*Strova::Detail::kStandardAllocator) FuzzDatabase());
    // Has to precede RetrieveTable, since OnInitalise compiles the document this points to.
    database->schema = schema.Get();
    Reference<Quib::Database::Table> table = database->RetrieveTable(Key(1u));
    Reference<Quib::Database::Table> copy = table->CreateTemporary(false);
    return 0;
}
