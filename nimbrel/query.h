#pragma once
#include "nimbrel/database.h"
#include "strova/core/sequence.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

namespace Nimbrel
{
// The rows of a record database that a browser shows: stages that each narrow what the one
// before let through by the values of a column chain, counting the values on the way, then a
// quick search over the text columns. The result is cached until the query or the table
// changes. Main thread only.
class Query : public Object
{
public:
    static const ObjectClass kObjectType;
    using Results = Quib::Database::Table::Results;

    struct Filter
    {
        Key key;
        // Bit 0: a folder stage (set on the first filter of a decoded stage).
        u32 flags = 0;
        // Each value found in the input with the number of rows that carry it.
        Sequence<Key, u32> counts;
        // The selection: tag keys, or the lower and upper bound of a range.
        Array<u8> values;
        Reference<Results> input;
        Reference<Results> output;
    };
    using Stage = Array<Filter>;

    // At most this many stages, and filters in a stage, fit the encoded form.
    static constexpr u32 kMaxCount = 255;

    static Reference<Query> Create(Database& database);

    virtual void Reset() = 0;
    virtual bool ClearStage(Key key) = 0;
    // The value lists of the chain that starts at the key, first column first.
    virtual bool SetStage(Key key, const Array<Array<Key>>& lists) = 0;
    virtual bool SetStage(Key key, u32 lower, u32 upper) = 0;
    virtual bool RemoveStage(Key key) = 0;
    // Positions in the GetStages list; a position outside it changes nothing.
    virtual void Reorder(u32 from, u32 to) = 0;
    virtual ArrayViewOfType<const Stage> GetStages() const = 0;
    // Exchanges the texts when they differ: the caller's array receives the old one.
    virtual void SetQuickSearch(Array<wchar_t>& text) = 0;
    virtual const Array<wchar_t>& GetQuickSearch() const = 0;
    // Valid until the next call.
    virtual const Results& GetResults() const = 0;
    virtual void Encode(Data::Encoder& encoder) const = 0;
    virtual void Decode(Data::Decoder& decoder) = 0;
    virtual void SaveAsDefault() = 0;

    u32 revision = 0;
    Database* database = nullptr;

protected:
    Query();
};
} // namespace Nimbrel
