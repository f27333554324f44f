#pragma once
// The shop as the library browser has it: a product catalogue of two packs, an item database
// of their items, the shop joining them and its view manager on a real browser of the items,
// under the maker library (whose settings store what the views keep) and the toolkit on the
// platform fakes. The databases live only in their tables, so nothing goes to a server.
#include "lirrow/library.h"
#include "lirrow/views/shop.h"
#include "lirrow/views/shop_view.h"
#include "nimbrel/fuzz/table_db.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/file/xml.h"
#include "testing/fuzz_home.h"
#include "testing/fuzz_set_up.h"
#include "testing/recording_renderer.h"

#include <string>
#include <utility>

namespace ShopFuzz
{
using namespace Strova;
namespace Lirrow = Tessaline::Lirrow;

inline constexpr char kCatalogue[] = "<Properties acldydpz=\"Pd\" types=\"tsfx;wav\"/><Structure><CString id=\"Volume\"/>"
                                     "<CString id=\"Name\"/><UInt32 id=\"Type\"/><ArrayUInt32 id=\"Relevance\"/>"
                                     "<UInt32 id=\"ProductID\"/><CString id=\"ContentURL\"/></Structure>";
inline constexpr char kItems[] = "<Properties/><Structure><CString id=\"Name\"/><CString id=\"Path\"/>"
                                 "<UInt32 id=\"Volume\"/></Structure>";
inline constexpr u32 kProduct = 0x00627554;

inline Reference<Nimbrel::Database> MakeDatabase(Nimbrel::Session& session, u32 classKey, const char* xml)
{
    Reference<Nimbrel::Database> database = session.Retrieve(Key("fuzz"), Key(classKey));
    Data::Dynamic schema;
    File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml), u32(std::char_traits<char>::length(xml))),
                         schema, File::ErrorHandler());
    database->Initalise(schema, 1);
    return database;
}

struct Rig
{
    // First: the members' null objects come from the toolkit.
    KitTest::World& world = KitTest::World::Get();

    Rig()
    {
        // Nothing reads what the renderer draws: keeping it would grow with every input.
        Testing::RecordingRenderer::Keeping() = false;
        // The user's folders in a scratch folder of the run, removed at exit.
        Testing::FuzzHome("shop-fuzz");
        library = Quib::Library::Acquire(kProduct, L"Morvaine", L"Tessaline", Key("Standard"));
        session = Nimbrel::Session::Aquire();
        session->RegisterNamespace("fuzz", &Nimbrel::EnumNull, &Nimbrel::Create<NimbrelFuzz::TableDB>);
        catalogue = MakeDatabase(*session, 0x5C41, kCatalogue);
        items = MakeDatabase(*session, 0x5C42, kItems);
        const char* packs[][3] = {{"Pad Pack", "Pad Pack", "cdn.example/packs/Pads.zpk"},
                                  {"Keys", "Keys Pack", "cdn.example/packs/Keys.zpk"}};
        u32 id = 7;
        for (const auto& pack : packs)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kVolume, Array<char>(MakeView(pack[0])), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(MakeView(pack[1])), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kContentURL, Array<char>(MakeView(pack[2])), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kType, u32(Key("SoundPack").value), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kProductID, id++, false);
            Nimbrel::SetMetaData(metadata, Nimbrel::ArrayUInt32, Key("Relevance"), Array<u32>({kProduct}), false);
            Nimbrel::Record record = catalogue->GetTable().AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        catalogue->GetTable().MarkChanged();
        for (const char* volume : {"Pad Pack", "Pad Pack", "Keys"})
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(MakeView("Warm")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kPath, Array<char>(MakeView("Pads/")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kVolume, u32(Key(std::string_view(volume)).value), false);
            Nimbrel::Record record = items->GetTable().AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        items->GetTable().MarkChanged();
        shop = Reference<Lirrow::Shop>(new (*Strova::Detail::kStandardAllocator) Lirrow::Shop(
            *catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume)));
        Lirrow::Shop::CollectProducts(*shop);
        browser = Nimbrel::DatabaseView::Create(*items);
        manager = Reference<Lirrow::Shop::View>(new (*Strova::Detail::kStandardAllocator) Lirrow::Shop::View(*shop, *browser));
    }

    Data::Dynamic& Store() const { return Quib::global->GetSettings(); }

    Reference<Quib::Library, false> library;
    Reference<Nimbrel::Session> session;
    Reference<Nimbrel::Database> catalogue, items;
    Reference<Lirrow::Shop> shop;
    Reference<Nimbrel::DatabaseView> browser;
    Reference<Lirrow::Shop::View> manager;
};
} // namespace ShopFuzz
