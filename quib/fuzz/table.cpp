// Table streams and partitions from database files: structure, records, heap and free heap,
// then the operations that follow references and types read from them.
#include "quib/database.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Strova;

namespace
{
// Supplies the one override needed to create a database here, returning no initial bytes.
class FuzzDatabase final : public Quib::Database
{
public:
    Array<u8> OnInitalise(Key) override { return Array<u8>(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reference<FuzzDatabase> database(new (*Strova::Detail::kStandardAllocator) FuzzDatabase());
    Reference<Quib::Database::Table> table = database->RetrieveTable(Key(1u));
    Data::Decoder decoder(data, static_cast<u32>(size));
    table->Decode(decoder);
    u64 sum = 0;
    for (u32 row = 0; row < table->GetRecordCount(); ++row)
        for (const auto& column : table->GetColumns())
        {
            ArrayViewOfType<const u8> field = table->GetField(row, *column);
            // A four-byte field in a type 0 column is followed as a heap reference. Its value
            // comes from the input, so it may point anywhere.
            if (column->GetType() == 0 && field.GetSize() == 4)
            {
                u32 reference;
                std::memcpy(&reference, field.GetData(), 4);
                sum += table->GetData(reference).GetSize();
            }
        }
    // Each block is released at once, so allocation and release both work on the heap state
    // decoded from the input.
    for (u16 length : {u16(0), u16(3), u16(100)})
        table->OnReleaseData(table->AllocateData(length));
    // Row 0 is removed until none is left, so the copy and swap below start from a table without
    // records.
    while (table->GetRecordCount())
        table->RemoveRecord(0);
    Reference<Quib::Database::Table> copy = table->CreateTemporary(true);
    table->Swap(*copy);
    return sum == 1 ? 1 : 0;
}
