// A browser's saved state (query, selected positions, scroll offset): any bytes give a state
// whose selection lies inside the results and whose offset is a number, and that state reads
// back as itself.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/metadata.h"
#include "nimbrel/views/database_view_impl.h"
#include "testing/fuzz_set_up.h"
#include "testing/raz_world.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

namespace
{
struct Rig
{
    Testing::Raz::World& raz = Testing::Raz::World::Get();
    // The table gets four rows, pad, Lead, bass and keys, with sizes 0, 10, 20 and 30. They are in
    // place before any view exists, and MarkChanged is called once, after the last of them.
    FuzzSession* world = []
    {
        FuzzSession* made = new FuzzSession();
        Quib::Database::Table& table = made->database->GetTable();
        const char* names[] = {"pad", "Lead", "bass", "keys"};
        for (u32 i = 0; i < 4; ++i)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>(names[i]), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Key("Size"), u32(10 * i), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        table.MarkChanged();
        return made;
    }();
};

// The positions keep the order in which the selection lists them, so comparing two of these
// vectors compares order as well as content.
std::vector<u32> Positions(const Nimbrel::DatabaseView& view)
{
    std::vector<u32> out;
    for (const auto& entry : view.GetSelection())
        out.push_back(entry.key);
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    Reference<Nimbrel::DatabaseView> view = Nimbrel::DatabaseView::Create(*rig.world->database);
    Data::Decoder decoder(data, static_cast<u32>(size));
    view->Decode(decoder);
    // The limit is the number of rows the decoded query returns, not the size of the table. If a
    // query leaves two of the four rows, positions 0 and 1 pass and 2 aborts.
    const u32 rows = view->GetQuery().GetResults().rows.GetSize();
    const std::vector<u32> selected = Positions(*view);
    for (u32 position : selected)
        if (position >= rows) std::abort();
    auto& impl = static_cast<Nimbrel::DatabaseViewImpl&>(*view);
    // Both infinities fail this test as well as NaN.
    if (!std::isfinite(impl.m_results->m_list->GetView().GetOffset().y)) std::abort();

    Array<u8> again;
    Data::Encoder encoder(again);
    view->Encode(encoder);
    Reference<Nimbrel::DatabaseView> other = Nimbrel::DatabaseView::Create(*rig.world->database);
    Data::Decoder second(again.GetView());
    other->Decode(second);
    // The second decode reads what Encode has just written, so it has to succeed even when the
    // fuzzer's own bytes were rejected by the first one.
    if (second.HasFailed() || Positions(*other) != selected) std::abort();
    return 0;
}
