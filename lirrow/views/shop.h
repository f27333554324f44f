#pragma once
// The shop: the extension "Shop" of the online library's item database, which joins the
// items to the product catalogue (the database's first dependency). It keeps the items of a
// browser to those of products meant for this product, says which product an item or a
// product tag belongs to, where a product's files lie and fetches product resources.
// Main thread only.
#include "nimbrel/database.h"
#include "quib/database.h"
#include "quib/download_manager.h"
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/sequence.h"

#include <utility>
#include <vector>

namespace Strova::RAZ
{
class Object;
}

namespace Tessaline::Lirrow
{
// Registers the extension factory "Shop" with the library session.
void RegisterShop();

// Makes the shop of an item database: a `Shop` when the database and its first dependency
// are cloud databases and the items have a "Volume" column, else an extension that does
// nothing.
Strova::Reference<Nimbrel::Extension> CreateShop(Nimbrel::Database& database, Strova::ArrayViewOfType<const Strova::u8>);

class iShop : public Nimbrel::Extension
{
public:
    static const Strova::ObjectClass kObjectType;
    using Callback = Nimbrel::Database::Callback;

    iShop(Nimbrel::Database& products, Nimbrel::Database& items);
    ~iShop() override;

    // The unique id of the first catalogue record whose name's key is the tag key; 0 when
    // none matches or the catalogue lacks "Name" or unique ids.
    Strova::u32 ProductTagToUID(Strova::Key tag) const;
    // Asks for the resource chunk of every catalogue record of the product id; the last
    // request is held, releasing the one before. The requests are returned: an answer reaches
    // only a request somebody still holds, so a caller that waits for its own keeps them.
    Strova::Array<Strova::Reference<Nimbrel::Request>> GetResource(Strova::u32 productID, Strova::Key resource,
                                                                   const Callback& done, const Callback& fail);
    // The content tool over this shop's databases (the one reference is the caller's).
    Strova::Reference<Strova::RAZ::Object> CreateBuilder();
    // Holds the request, releasing the one held before.
    void Hold(Strova::Reference<Nimbrel::Request>&& request);

    Nimbrel::Database& GetProducts() const { return *m_products; }
    Nimbrel::Database& GetItems() const { return *m_items; }

protected:
    Strova::Reference<Nimbrel::Database> m_products;
    // Not retained: the database owns its extensions.
    Nimbrel::Database* m_items;
    Strova::Reference<Nimbrel::Request> m_request;
};

class Shop : public iShop
{
public:
    static const Strova::ObjectClass kObjectType;
    class View;

    // One collected product. The texts are copies: the catalogue's table may be swapped for a
    // synchronised copy at any time, so no record of it is kept.
    struct Library
    {
        Strova::Array<char> name;
        Strova::Array<char> volume;
        Strova::Array<char> contentURL;
        Strova::u32 type = 5381;
        Strova::u32 uniqueID = 0;
        Strova::u32 productID = 0;
    };
    using Products = std::vector<Library>;

    Shop(Nimbrel::Database& products, Nimbrel::Database& items, const Quib::Database::Column& volume);
    ~Shop() override;

    // Brings the product list up to date when the items' or the catalogue's table changed
    // since the last collection; false when the catalogue lacks "Relevance", "Volume", "Name"
    // or "ProductID" (the list then stays as it was).
    static bool CollectProducts(Shop& shop);
    // Where the product's item files lie: an engine's factory library, a sound pack's volume
    // folder, else nothing.
    static Strova::Array<wchar_t> GetVolume(const Library& product);

    void OnClearCache() override;
    void OnFilter(Quib::Database::Table::Results& results) override;
    void OnCreateView(Strova::Object& view, Strova::Key key) override;

    // The product of a volume key (among equal keys the one collected last), or null.
    const Library* FindByVolume(Strova::u32 key) const;
    const Library* FindByName(Strova::u32 key) const;
    const Products& GetLibraries() const { return m_products_; }
    // The item's "Volume" key; 0 when the row holds none.
    Strova::u32 GetItemVolume(const Quib::Database::Table& table, Strova::u32 row) const;
    const Strova::Array<wchar_t>& GetShopFolder() const { return m_folder; }

    // The download class "SoundPack". The confirmation asks where to install (main thread);
    // the install copies the downloaded file there (the manager's worker); the completion
    // registers the pack or says it could not be installed (main thread).
    static bool OnConfirmDownload(Strova::Key kind, Strova::ArrayViewOfType<const char> url,
                                  Strova::Array<Strova::u8>& clientData);
    static bool PreInstallSoundPack(const Quib::DownloadManager::Item& item,
                                    Strova::ArrayViewOfType<const wchar_t> path, float& progress);
    static void InstallSoundPack(const Quib::DownloadManager::Item& item);

private:
    // The items' "Volume" column by key: a swap of the items table for a sorted or synchronised
    // copy makes its columns anew, and a browser's view keeps this shop past that.
    Strova::Key m_volume;
    Strova::u32 m_seen;
    Strova::u32 m_seenCatalogue;
    // In table order, with two indexes of (key, position) sorted by key and, among equal
    // keys, the later position first.
    Products m_products_;
    std::vector<std::pair<Strova::u32, Strova::u32>> m_byVolume;
    std::vector<std::pair<Strova::u32, Strova::u32>> m_byName;
    Strova::Array<wchar_t> m_folder;
};

// The content tool's saved settings in the maker library's store.
inline constexpr Strova::Key kBuilderSettings{0xFF2A14C2u};
} // namespace Tessaline::Lirrow
