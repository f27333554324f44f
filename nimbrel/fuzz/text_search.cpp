// Texts of any bytes in a UTF-8 and a UTF-16 column, sorted and searched: the order is a
// consistent one, and the signature test that skips rows never skips one that matches.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/metadata.h"
#include "nimbrel/query.h"
#include "nimbrel/sort.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace Strova;

namespace
{
constexpr const char* kSchema = R"(<Properties write="0"/>
<Structure>
  <CString id="Name"/>
  <WString id="Title"/>
  <UInt32 id="Size"/>
</Structure>)";

// The session and its database, made once.
struct Rig
{
    FuzzSession* world = new FuzzSession(kSchema);
};

// Reads a length byte and that many bytes, as far as the input goes.
ArrayViewOfType<const u8> Piece(const uint8_t*& data, const uint8_t* end)
{
    if (data == end) return {};
    const u32 length = *data++;
    const u32 left = static_cast<u32>(end - data);
    const u32 n = length < left ? length : left;
    ArrayViewOfType<const u8> piece(data, n);
    data += n;
    return piece;
}

std::vector<u32> Rows(const Nimbrel::Query::Results& results) { return {results.rows.begin(), results.rows.end()}; }
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nimbrel::Database& database = *Testing::Once<Rig>().world->database;
    Quib::Database::Table& table = database.GetTable();
    table.Clear();
    const uint8_t* end = data + size;
    const u32 count = size ? 1 + data[0] % 8 : 0;
    if (size) ++data;
    for (u32 i = 0; i < count; ++i)
    {
        Data::Dynamic metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::Binary, Key("Name"), Piece(data, end), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::Binary, Key("Title"), Piece(data, end), false);
        // The last row sits outside the stage below.
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Key("Size"), u32(i + 1 == count ? 1 : 0), false);
        Nimbrel::Record record = table.AddRecord();
        Nimbrel::MetaDataToRecord(metadata, record);
    }
    table.MarkChanged();

    // The order of a sorted copy holds between neighbours, and comparing is antisymmetric.
    for (const char* id : {"Name", "Title"})
    {
        const Quib::Database::Column& column = *table.FindColumn(Key(std::string_view(id)));
        Reference<Quib::Database::Table> copy = table.CreateTemporary(true);
        Nimbrel::Sort(*copy, column);
        for (u32 row = 0; row + 1 < copy->GetRecordCount(); ++row)
        {
            const Nimbrel::RowText a = Nimbrel::GetString(*copy, row, column);
            const Nimbrel::RowText b = Nimbrel::GetString(*copy, row + 1, column);
            if (Nimbrel::CompareText(a, b) > 0 || Nimbrel::CompareText(a, b) != -Nimbrel::CompareText(b, a)) std::abort();
        }
    }

    // The rest is the search text.
    Array<wchar_t> search;
    DecodeUTF8(ArrayViewOfType<const char>(reinterpret_cast<const char*>(data), static_cast<u32>(end - data)), search);
    if (search.Empty() || count == 0) return 0;
    Reference<Nimbrel::Query> query = Nimbrel::Query::Create(database);
    query->GetResults();
    Array<wchar_t> text(search);
    query->SetQuickSearch(text);
    std::vector<u32> all = Rows(query->GetResults());
    // With a stage that leaves out the last row every row is tested without the signatures:
    // the same rows but that one.
    if (!query->SetStage(Key("Size"), 0, 1)) std::abort();
    const std::vector<u32> staged = Rows(query->GetResults());
    if (!all.empty() && all.back() == count - 1) all.pop_back();
    if (staged != all) std::abort();
    return 0;
}
