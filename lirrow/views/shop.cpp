/*
 * Joins an item table to the product catalogue and answers which product an item belongs to.
 * CollectProducts copies the catalogue records meant for the running product into a list with two
 * sorted indexes, which FindByVolume and FindByName search; OnFilter uses the first to drop the
 * rows of other products. The two sides meet in a 32-bit key: the catalogue holds the volume as
 * text, which is hashed here, while an item holds the key itself. A lookup reflects the last
 * collection, so CollectProducts has to run first.
 */
#include "lirrow/views/shop.h"
#include "app/folders.h"
#include "app/services.h"
#include "lirrow/library.h"
#include "lirrow/views/info_panel.h"
#include "lirrow/views/shop_view.h"
#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/file/log.h"
#include "strova/file/path.h"

#include <algorithm>
#include <cstring>

namespace Tessaline::Lirrow
{
using namespace Strova;
using Table = Quib::Database::Table;
using Column = Quib::Database::Column;
namespace RAZ = Strova::RAZ;

namespace
{
constexpr Key kShop{"Shop"};
constexpr Key kRelevance{"Relevance"};
constexpr u32 kEngine = Key("Engine");
constexpr u32 kSoundPack = Key("SoundPack");

// Fewer than four bytes read as 0, so an absent field and a stored 0 look alike to callers. The
// memcpy spares the source any alignment.
u32 ReadWord(ArrayViewOfType<const u8> bytes)
{
    u32 value = 0;
    if (bytes.GetSize() >= 4) std::memcpy(&value, bytes.GetData(), 4);
    return value;
}

Nimbrel::ConstRecord RecordAt(const Table& table, u32 row)
{
    // The offset is computed in 64 bits because row times record size can pass 32 bits: 100000
    // rows of 50000 bytes make 5000000000. The row isn't checked here; the callers' loops keep it
    // below the record count.
    const u8* data = table.GetRecords().GetData() + u64(row) * table.GetRecordSize();
    return Nimbrel::ConstRecord(table, const_cast<u8*>(data), true);
}

CView TextOf(const Nimbrel::ConstRecord& record, const Column& column)
{
    const ArrayViewOfType<const u8> block = Nimbrel::GetRecordBlock(record, column);
    return CView(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

u32 KeyOf(CView text) { return Djb2(std::string_view(text.GetData(), text.GetSize())); }

u32 UniqueIDOf(const Table& table, u32 row)
{
    if (table.GetColumns().Empty()) return 0;
    return ReadWord(table.GetField(row, *table.GetColumns()[0]));
}

using Index = std::vector<std::pair<u32, u32>>;

// Sorted by key, the later position first among equal keys, so a lower bound finds it.
void SortIndex(Index& index)
{
    std::sort(index.begin(), index.end(), [](const auto& a, const auto& b)
              { return a.first != b.first ? a.first < b.first : a.second > b.second; });
}

// The result points into the index and is null for an absent key. With the entries (7,3), (7,0),
// (9,1), a search for 7 stops at the first and gives position 3, while 8 stops at 9 and gives
// null.
const u32* Find(const Index& index, u32 key)
{
    const auto found = std::lower_bound(index.begin(), index.end(), key,
                                        [](const auto& entry, u32 k) { return entry.first < k; });
    return found != index.end() && found->first == key ? &found->second : nullptr;
}

// An extension for item databases the shop cannot join to a catalogue.
class Null final : public Nimbrel::Extension
{
};
} // namespace

const ObjectClass iShop::kObjectType(&Nimbrel::Extension::kObjectType, &RunTimeTypeIndex<iShop>::value, "iShop",
                                     Key("iShop"));
const ObjectClass Shop::kObjectType(&iShop::kObjectType, &RunTimeTypeIndex<Shop>::value, "Tessaline::Lirrow::Shop",
                                    Key("Tessaline::Lirrow::Shop"));

Reference<Nimbrel::Extension> CreateShop(Nimbrel::Database& database, ArrayViewOfType<const u8>)
{
    const auto& dependencies = database.GetDependencies();
    // Emptiness is tested before the first dependency is read. A test that fails leads to the Null
    // extension, so the caller gets an object either way.
    if (database.Is<Nimbrel::Cloud::Database>() && !dependencies.Empty() &&
        dependencies[0]->Is<Nimbrel::Cloud::Database>())
        if (const Column* volume = Nimbrel::GetColumnByID(database.GetTable(), kVolume))
            return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator)
                                                     Shop(*dependencies[0], database, *volume));
    return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator) Null());
}

void RegisterShop()
{
    Nimbrel::Session::Aquire()->RegisterExtension(kShop, &CreateShop, ArrayViewOfType<const u8>());
}

iShop::iShop(Nimbrel::Database& products, Nimbrel::Database& items) : m_products(&products), m_items(&items)
{
    m_class = &kObjectType;
}

iShop::~iShop() = default;

void iShop::Hold(Reference<Nimbrel::Request>&& request) { m_request = std::move(request); }

// Searches the catalogue itself, not the collected list, hashing names until one equals the tag.
// Duplicates resolve to the first record here, whereas FindByName gives the last one collected.
u32 iShop::ProductTagToUID(Key tag) const
{
    const Table& table = m_products->GetTable();
    const Column* name = Nimbrel::GetColumnByID(table, kName);
    if (!name) return 0;
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
        if (KeyOf(TextOf(RecordAt(table, row), *name)) == tag.value) return UniqueIDOf(table, row);
    return 0;
}

Array<Reference<Nimbrel::Request>> iShop::GetResource(u32 productID, Key resource, const Callback& done,
                                                     const Callback& fail)
{
    Array<Reference<Nimbrel::Request>> made;
    const Table& table = m_products->GetTable();
    const Column* id = Nimbrel::GetColumnByID(table, kProductID);
    if (!id) return made;
    // The rows first: a request answered at once may change the table.
    Array<u32> matches;
    for (u32 row : table.GetContent().rows)
        if (ReadWord(table.GetField(row, *id)) == productID) matches.Push(UniqueIDOf(table, row));
    for (u32 unique : matches)
    {
        Reference<Nimbrel::Request> request = m_products->GetChunks(ArrayViewOfType<const Key>(&resource, 1),
                                                                    ArrayViewOfType<const u32>(&unique, 1), done, fail);
        // Push comes before Hold because Hold takes the reference by move. After two matches the
        // array holds both requests and m_request just the second.
        made.Push(request);
        Hold(std::move(request));
    }
    return made;
}

// m_seen starts one off the items' revision, so the first CollectProducts call finds a difference
// and builds the list even if neither table has changed since.
Shop::Shop(Nimbrel::Database& products, Nimbrel::Database& items, const Column& volume)
    : iShop(products, items), m_volume(volume.GetKey()), m_seen(items.GetTable().GetRevision() - 1),
      m_seenCatalogue(products.GetTable().GetRevision())
{
    m_class = &kObjectType;
    if (Quib::global)
    {
        m_folder = velmo::Detail::GetPath(System::kPathSharedSupport, Quib::global->GetProduct());
        m_folder.Push(WView(L"shop/"));
        File::CreatePath(m_folder.GetView());
    }
}

Shop::~Shop() = default;

bool Shop::CollectProducts(Shop& shop)
{
    const Table& items = shop.m_items->GetTable();
    const Table& catalogue = shop.m_products->GetTable();
    // The catalogue's own revision as well: a synchronised catalogue brings other products.
    if (items.GetRevision() == shop.m_seen && catalogue.GetRevision() == shop.m_seenCatalogue) return true;
    shop.m_seen = items.GetRevision();
    shop.m_seenCatalogue = catalogue.GetRevision();
    File::log.Write(Debug::kLogMessage, CView("Lirrow::Shop::CollectProducts"));

    const Column* volume = Nimbrel::GetColumnByID(catalogue, kVolume);
    const Column* name = Nimbrel::GetColumnByID(catalogue, kName);
    const Column* type = Nimbrel::GetColumnByID(catalogue, kType);
    const Column* relevance = Nimbrel::GetColumnByID(catalogue, kRelevance);
    const Column* productID = Nimbrel::GetColumnByID(catalogue, kProductID);
    const Column* contentURL = Nimbrel::GetColumnByID(catalogue, kContentURL);
    if (!relevance || !volume || !name || !productID) return false;

    const u32 running = Quib::global ? Quib::global->GetProductID() : 0;
    const u32 runningName = Quib::global ? KeyOf(Quib::global->GetProductName().GetView()) : 5381;
    Products collected;
    Index byVolume, byName;
    for (u32 row = 0; row < catalogue.GetRecordCount(); ++row)
    {
        const Nimbrel::ConstRecord record = RecordAt(catalogue, row);
        // Relevance is a packed list of four-byte keys, and a record counts when one equals the
        // running product's id or the hash of its name. A tail shorter than four bytes is left
        // out: 10 bytes are read at offsets 0 and 4 only.
        const ArrayViewOfType<const u8> keys = Nimbrel::GetRecordBlock(record, *relevance);
        bool meant = false;
        for (u32 i = 0; i + 4 <= keys.GetSize() && !meant; i += 4)
        {
            const u32 key = ReadWord(ArrayViewOfType<const u8>(keys.GetData() + i, 4));
            meant = key == running || key == runningName;
        }
        if (!meant) continue;
        Library product;
        product.name = Array<char>(TextOf(record, *name));
        product.volume = Array<char>(TextOf(record, *volume));
        if (contentURL) product.contentURL = Array<char>(TextOf(record, *contentURL));
        // Without a type column the product counts as neither engine nor sound pack, so GetVolume
        // gives no folder for it.
        product.type = type ? ReadWord(Nimbrel::GetRecordField(record, *type)) : u32(Key("Lirrow"));
        product.uniqueID = UniqueIDOf(catalogue, row);
        product.productID = ReadWord(Nimbrel::GetRecordField(record, *productID));
        // The size before push_back is the index the product will get. Both keys are hashed before
        // the move, which may empty the texts.
        const u32 position = u32(collected.size());
        byVolume.emplace_back(KeyOf(product.volume.GetView()), position);
        byName.emplace_back(KeyOf(product.name.GetView()), position);
        collected.push_back(std::move(product));
    }
    SortIndex(byVolume);
    SortIndex(byName);
    // The list and both indexes are replaced together, as a position is valid only for the list it
    // was built with. Pointers from FindByVolume and FindByName die here, so callers must not keep
    // one across a collection.
    shop.m_products_ = std::move(collected);
    shop.m_byVolume = std::move(byVolume);
    shop.m_byName = std::move(byName);
    return true;
}

const Shop::Library* Shop::FindByVolume(u32 key) const
{
    const u32* position = Find(m_byVolume, key);
    return position ? &m_products_[*position] : nullptr;
}

const Shop::Library* Shop::FindByName(u32 key) const
{
    const u32* position = Find(m_byName, key);
    return position ? &m_products_[*position] : nullptr;
}

u32 Shop::GetItemVolume(const Table& table, u32 row) const
{
    const Column* volume = Nimbrel::GetColumnByID(table, m_volume);
    return volume && row < table.GetRecordCount() ? ReadWord(table.GetField(row, *volume)) : 0;
}

Array<wchar_t> Shop::GetVolume(const Library& product)
{
    if (product.type == kEngine)
    {
        velmo::Product& found = velmo::Product::Retrieve(product.productID);
        // The product found is used only if it carries the id asked for and has a name. Otherwise
        // the folder is empty, and ComposeItemPath makes no path from an empty folder.
        if (found.GetID() != product.productID || found.GetName().Empty()) return Array<wchar_t>();
        return GetFactoryPresetsFolder(found);
    }
    if (product.type == kSoundPack)
    {
        Array<wchar_t> folder;
        DecodeUTF8(product.volume.GetView(), folder);
        // ComposeItemPath joins its parts without a separator, so the folder has to end in one:
        // "Packs/Drums" becomes "Packs/Drums/".
        folder.Push(L'/');
        return folder;
    }
    return Array<wchar_t>();
}

void Shop::OnClearCache()
{
    if (Quib::global) Quib::Detail::RemoveSetting(Quib::global->GetSettings(), kBuilderSettings);
}

void Shop::OnFilter(Table::Results& results)
{
    if (!CollectProducts(*this))
    {
        results.rows.Clear();
        return;
    }
    const Table& table = *results.table;
    const Column* volume = Nimbrel::GetColumnByID(table, m_volume);
    // Compacts in place: kept never passes the entry being read, so no unread row is overwritten.
    // Rows 4, 9, 12 with 9 unmatched become 4, 12 and the size is cut to 2. A table without the
    // volume column keeps none.
    u32 kept = 0;
    for (u32 row : results.rows)
        if (volume && row < table.GetRecordCount() && FindByVolume(ReadWord(table.GetField(row, *volume))))
            results.rows[kept++] = row;
    results.rows.SetSize(kept);
}

// An object that isn't a DatabaseView only has the product list refreshed, as the cast needs that
// type. In Browse mode the info panel is added before the collection, so it is there even when the
// collection fails and no View is made.
void Shop::OnCreateView(Strova::Object& object, Key mode)
{
    if (!object.Is<Nimbrel::DatabaseView>())
    {
        CollectProducts(*this);
        return;
    }
    Nimbrel::DatabaseView& browser = static_cast<Nimbrel::DatabaseView&>(object);
    if (mode == Key("Browse"))
    {
        Reference<InfoPanel> panel(new (*Strova::Detail::kStandardAllocator) InfoPanel(*this, browser));
        browser.AddPanel(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Info")), *panel);
    }
    if (!CollectProducts(*this)) return;
    Reference<View> view(new (*Strova::Detail::kStandardAllocator) View(*this, browser));
    view->EnableOnAttachDetachWindow(true);
    view->SetAlignment(0, 0, 3);
    view->SetParent(browser.GetClientArea(0));
    if (mode == Key("Browse"))
    {
        // The browser may call the visualiser after the view has gone, hence the weak reference. A
        // plain object is handed back then, because a reference has to be returned.
        Strova::Detail::WeakReference<RAZ::Object> weak(*view);
        browser.RegisterTagVisualiser(kProduct, [weak](const Column& column, Key tag) -> RAZ::Object& {
            if (!weak.IsAlive())
                return *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
            return static_cast<View*>(weak.Get())->CreateThumbnail(column, tag);
        });
    }
}

namespace
{
// Static initialisation stores only the address of RegisterShop; no session is touched yet.
// Starting from the current services and writing them back keeps the entries already set.
struct Install
{
    Install()
    {
        Services services = GetServices();
        services.registerShop = &RegisterShop;
        InstallServices(services);
    }
} g_install;
} // namespace
} // namespace Tessaline::Lirrow
