// Metadata chunks written into the records of a table with a column of every type.
#include "nimbrel/fuzz/fuzz_database.h"
#include "nimbrel/metadata.h"
#include "strova/file/xml.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

namespace
{
const char kSchema[] = R"(<Structure><UInt8 id="a"/><UInt16 id="b"/><UInt32 id="c"/><UInt64 id="d"/>
<Float32 id="e"/><Float64 id="f"/><Date32 id="g"/><Binary id="h"/><ArrayUInt32 id="i"/><ArrayUInt64 id="j"/>
<CString id="k"/><WString id="l"/><Enum id="m"><Tag id="x"/></Enum><Tags id="n"/></Structure>)";
} // namespace

namespace
{
// The record schema, made once.
struct Rig
{
    Data::Dynamic* schema = []
    {
        // Held for the whole run: a heap object nobody holds goes with the first release.
        static Reference<Data::Dynamic> parsed(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(kSchema), sizeof kSchema - 1),
                             *parsed, File::ErrorHandler());
        return parsed.Get();
    }();
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    auto& schema = rig.schema;
    Reference<FuzzDatabase> database(new (*Strova::Detail::kStandardAllocator) FuzzDatabase());
    database->schema = schema;
    Reference<Quib::Database::Table> table = database->RetrieveTable(Key(1u));
    Nimbrel::Record record = table->AddRecord();
    ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    Nimbrel::MetaDataToRecord(bytes, record);
    Nimbrel::MetaDataToRecord(bytes, record);
    Reference<Data::Dynamic> back = Nimbrel::RecordToMetaData(Nimbrel::ConstRecord(*table, record.GetData(), true));
    Nimbrel::EncodeMetaData(*back);
    return 0;
}
