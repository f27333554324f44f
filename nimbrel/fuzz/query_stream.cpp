// Saved query states: decoded bounded, then run over a small table.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/metadata.h"
#include "nimbrel/query.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

namespace
{
// The session and its table, made once.
struct Rig
{
    FuzzSession* world = []
    {
        // Never deleted, so the table outlives every input and the queries made for it.
        FuzzSession* made = new FuzzSession();
        Quib::Database::Table& table = made->database->GetTable();
        const char* names[] = {"pad", "Lead", "bass"};
        // The rows are pad with 0, Lead with 10 and bass with 20. The names are out of order and
        // differ in case, so sorting has something to do.
        for (u32 i = 0; i < 3; ++i)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>(names[i]), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Key("Size"), u32(10 * i), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        // Called once after the loop, when the three rows are complete.
        table.MarkChanged();
        return made;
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
    auto& world = rig.world;
    Reference<Nimbrel::Query> query = Nimbrel::Query::Create(*world->database);
    Data::Decoder decoder(data, static_cast<u32>(size));
    query->Decode(decoder);
    // Asking for the results runs the decoded state, so the encoding below starts from a query
    // that has been used.
    u64 sum = query->GetResults().rows.GetSize();
    Array<u8> again;
    Data::Encoder encoder(again);
    query->Encode(encoder);
    sum += again.GetSize();
    return sum == 1 ? 1 : 0;
}
