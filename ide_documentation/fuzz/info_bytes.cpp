// Outside bytes as a record's "Info" block, shown by the browser's info panel: the first byte
// picks the record's kind (function, type, other), the rest is the block. Whatever they hold,
// the page builds and lays out without a fault, every section reads a heading, and showing the
// same record again builds the same page.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/metadata.h"
#include "nimbrel/views/database_view.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "ide_documentation/documentation.h"
#include "ide_documentation/info_panel.h"
#include "testing/fuzz_set_up.h"
#include "testing/raz_world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Strova;

namespace
{
// Type decides which branch of ShowInfo runs, and Info carries the outside bytes. The record's
// unique id is not among these fields: Store writes it into the table's column 0 itself.
constexpr const char* kSchema = R"(<Properties extensions="Documentation"/>
<Structure>
  <UInt64 id="Symbol"/>
  <UInt8 id="IndexFlags"/>
  <CString id="Name" flags="default"/>
  <Enum id="Namespace"/>
  <Enum id="Type"/>
  <Binary id="Info"/>
</Structure>)";
// Must not be 0: Show sets the panel's current page to 0, and ShowInfo returns at once when asked
// for the current id.
constexpr u32 kId = 7;

struct Rig
{
    Testing::Raz::World& raz = Testing::Raz::World::Get();
    FuzzSession world{kSchema};
    Reference<Nimbrel::Database> database;
    Reference<Nimbrel::DatabaseView> view;
    Creator::Documentation::InfoPanel* panel = nullptr;

    // The schema and one stored record come before the view, whose first update makes the panel
    // that the rest works on.
    Rig()
    {
        const Key keys[1] = {Key("RAZ")};
        Creator::StartDocumentationServer(ArrayViewOfType<const Key>(keys, 1));
        database = Creator::GetDocumentationDatabase(*world.session);
        Data::Dynamic schema;
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(kSchema), std::strlen(kSchema)), schema,
                             File::ErrorHandler());
        database->Initalise(schema, 1);
        Quib::Database::Table& table = database->GetTable();
        table.AddRecord();
        Store(ArrayViewOfType<const u8>(), "function");
        if (database->GetExtensions().GetSize() != 1) std::abort();
        view = Nimbrel::DatabaseView::Create(*database);
        // The view makes its panes, and the extension its panel, at its first update.
        view->Update();
        RAZ::Detail::UpdateNow(*view);
        // OnCreateView parents its panel to client area 3. The pointer kept here owns nothing, so
        // it is good only while the view's tree holds the panel.
        for (RAZ::Core::Object* c = view->GetClientArea(3).GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->Is<Creator::Documentation::InfoPanel>())
                panel = static_cast<Creator::Documentation::InfoPanel*>(c);
        if (!panel) std::abort();
        view->SetRect(RAZ::Rect(0, 0, 640, 480));
    }

    // Rewrites row 0 in place, so the table stays at one record however many inputs run.
    void Store(ArrayViewOfType<const u8> info, const char* kind)
    {
        Quib::Database::Table& table = database->GetTable();
        Data::Dynamic metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Key("Symbol"), Creator::MakeSymbolValue(Key("RAZ"), Key("Draw")), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>("Draw"), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("Namespace"), Array<char>("RAZ"), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("Type"), Array<char>(kind), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::Binary, Key("Info"), Array<u8>(info), false);
        Nimbrel::Record record = table.GetRecord(0);
        Nimbrel::MetaDataToRecord(metadata, record);
        // The id goes straight into the bytes of column 0, for which GetField gives only a
        // read-only view. ShowInfo later looks the record up by this number.
        const ArrayViewOfType<const u8> first = table.GetField(0, *table.GetColumns()[0]);
        std::memcpy(const_cast<u8*>(first.data), &kId, 4);
        table.MarkChanged();
    }

    // The page's objects, counted, and every section's heading checked.
    u32 Show()
    {
        // Forgets the shown page. Without this the second Show of an input would return early from
        // ShowInfo and count the old objects instead of building new ones.
        panel->current = 0;
        panel->ShowInfo(kId, false);
        {
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(*view);
        }
        u32 count = 0;
        for (RAZ::Core::Object* section = panel->body.GetContent().GetFirstChild(); section; section = section->GetNextSibling())
        {
            if (RAZ::GetText(static_cast<RAZ::Object&>(*section)).Empty()) std::abort();
            for (RAZ::Core::Object* row = section->GetFirstChild(); row; row = row->GetNextSibling())
            {
                // Rows and their words count, sections do not: one section with two rows of three
                // words each gives 2 + 6 = 8.
                ++count;
                for (RAZ::Core::Object* word = row->GetFirstChild(); word; word = word->GetNextSibling())
                    ++count;
            }
        }
        return count;
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    Rig& rig = Testing::Kept<Rig>();
    const char* kinds[3] = {"function", "type", "constant"};
    // A first byte of 4 gives 4 % 3 = 1, a type. A constant matches neither branch of ShowInfo, so
    // its page has no sections and counts 0.
    rig.Store(ArrayViewOfType<const u8>(data + 1, static_cast<u32>(size - 1)), kinds[data[0] % 3]);
    const u32 first = rig.Show();
    if (rig.Show() != first) std::abort();
    return 0;
}
