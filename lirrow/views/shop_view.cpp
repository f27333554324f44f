/*
 * Builds what a browser shows for the shop: product thumbnails, item paths, the download queue
 * and, with write access, a button that toggles the content tool's window. The View asks its Shop
 * for products by volume or name key and doesn't store the pointers it gets. The tool's window is
 * kept among the View's stored objects, and finding it there is what counts as open. Its frame and
 * an open mark also go to the settings, from which the next View restores them. Callbacks that can
 * outlive a view or thumbnail hold it weakly.
 */
#include "lirrow/views/shop_view.h"
#include "app/services.h"
#include "lirrow/library.h"
#include "app/ui/styles.h"
#include "app/ui/presses.h"
#include "lirrow/views/info_panel.h"
#include "lirrow/views/markup.h"
#include "strova/glx/utilities.h"
#include "lirrow/views/shop_paths.h"
#include "nimbrel/metadata.h"
#include "quib/kit/notifications.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "nimbrel/constants.h"

#include <cmath>

namespace Tessaline::Lirrow
{
using namespace Strova;
using WText = Array<wchar_t>;
using ConstRecord = Quib::Database::Table::ConstRecord;

namespace
{
constexpr u32 kEngine = Key("Engine");
constexpr Key kSoundPack{"SoundPack"};
constexpr Key kBuilderOpen{"Lirrow/Builder/Open"};
constexpr Key kBuilderRect{"Lirrow/Builder/Rect"};

// The key is empty, so the type alone tells one address from another. Storing, querying and
// removing a window must therefore use the same T.
template <class T> Address AddressOf() { return Address(Data::Detail::TypeIndexOf<T>(), Key()); }

// The content tool's window while it is open, else null.
RAZ::Window* AdminWindow(const RAZ::Object& view)
{
    Strova::Object* found = nullptr;
    view.OnQueryObject(AddressOf<RAZ::Window>(), found);
    return static_cast<RAZ::Window*>(found);
}

// What the content tool's window is owned by: the owner of the browser's window, not that
// window. The browser holds the tool's window, so a tool window owning the browser's would keep
// both alive for good once the program has let its window go.
Strova::Object& ContextOf(RAZ::Object& object)
{
    return object.HasWindow() ? *object.GetWindow().owner : Strova::Detail::gNullObject;
}

const RAZ::Style& AdminButtonStyle()
{
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    // The caller needs a reference to a real style, so a missing sheet or a missing step on the
    // way from Browser over footer to button falls back to the null instance.
    if (!styles || styles->sheet.IsNull()) return *none;
    const RAZ::Style* style = styles->sheet->QueryChildByID(Key("Browser"), none);
    style = style ? style->QueryChildByID(Key("footer"), none) : none;
    style = style ? style->QueryChildByID(Key("button"), none) : none;
    return style ? *style : *none;
}

// A stored frame is a place on a screen: finite, at least a pixel wide and high, and within what
// a platform window's integer frame holds. Damaged bytes give no frame: the window keeps its own.
bool IsFrame(const RAZ::Rect& rect)
{
    constexpr float kFarthest = float(1 << 24);
    // Written as a negated comparison because a NaN makes the inner test false and is then refused
    // along with the infinities. A negative origin passes, so a window at (-1200, 80) sized 800 by
    // 600 is kept; a negative size fails the last test.
    for (float v : {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height})
        if (!(std::fabs(v) <= kFarthest)) return false;
    return rect.size.width >= 1.0f && rect.size.height >= 1.0f;
}

void StoreRect(Data::Dynamic& store, const RAZ::Rect& rect)
{
    // The frame is saved as 16 raw bytes, and ToggleAdminPanel reads back only a setting of
    // exactly that size, so a change to the layout of Rect has to reach both places.
    Quib::Detail::StoreSetting(store, kBuilderRect, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&rect), 16));
}

CView TextOf(const ConstRecord& record, Key key)
{
    const Quib::Database::Column* column = Nimbrel::GetColumnByID(record.GetTable(), key);
    if (!column) return CView();
    const ArrayViewOfType<const u8> block = Nimbrel::GetRecordBlock(record, *column);
    return CView(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

WText Wide(CView text)
{
    WText wide;
    DecodeUTF8(text, wide);
    return wide;
}
} // namespace

const ObjectClass Shop::View::kObjectType(&ViewManager::kObjectType, &RunTimeTypeIndex<Shop::View>::value,
                                          "Tessaline::Lirrow::Shop::View", Key("Tessaline::Lirrow::Shop::View"));

const ObjectClass Shop::View::Thumbnail::kObjectType(&RAZ::Label::kObjectType,
                                                     &RunTimeTypeIndex<Shop::View::Thumbnail>::value,
                                                     "Tessaline::Lirrow::Shop::View::Thumbnail",
                                                     Key("Tessaline::Lirrow::Shop::View::Thumbnail"));

namespace
{
const RAZ::Style& ThumbnailStyle()
{
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    const RAZ::Style* found = styles && styles->lirrow ? styles->lirrow->QueryChildByID(Key("Icon"), none) : none;
    return found ? *found : *none;
}
} // namespace

Shop::View::View(Shop& shop, Nimbrel::DatabaseView& view)
    : ViewManager(shop, view), m_shop(&shop), m_thumbnailStyle(&ThumbnailStyle())
{
    m_class = &kObjectType;
    // The download class is registered ahead of the access test, so it is there for users without
    // write access too. What follows the test serves the content tool alone.
    DownloadClass soundPack;
    soundPack.confirm = &Shop::OnConfirmDownload;
    soundPack.install = &Shop::PreInstallSoundPack;
    soundPack.done = &Shop::InstallSoundPack;
    RegisterDownloadClass(kSoundPack, soundPack);
    if (!shop.GetItems().CheckAccess(Nimbrel::kWrite)) return;
    Reference<RAZ::Button> admin(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
    RAZ::SetTextClip(*admin, 0);
    RAZ::SetText(*admin, WText(L"Admin"));
    admin->SetStyle(AdminButtonStyle());
    admin->SetAlignment(0, 0, 3);
    admin->SetParent(view.GetClientArea(1));
    // The browser outlives this view's rebuilds: the button reaches the view weakly.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    Reference<Strova::Object> context(&ContextOf(view));
    Tessaline::SetLeftPressHandler(*admin,
                                   [self, context]
                                   {
                                       if (self.IsAlive())
                                           static_cast<View*>(self.Get())->ToggleAdminPanel(*context);
                                   });
    // The size is checked before the first byte is read. Bit 0 of that byte says the tool was
    // open; a new view holds no window yet, so the toggle opens one.
    if (Quib::global && (Quib::Detail::GetSetting(Quib::global->GetSettings(), kBuilderOpen).GetSize() > 0) &&
        (Quib::Detail::GetSetting(Quib::global->GetSettings(), kBuilderOpen)[0] & 1))
        ToggleAdminPanel(ContextOf(view));
}

bool Shop::View::IsAdminOpen() const { return AdminWindow(*this) != nullptr; }

void Shop::View::ToggleAdminPanel(Strova::Object& context)
{
    if (!Quib::global) return;
    Data::Dynamic& store = Quib::global->GetSettings();
    if (RAZ::Window* open = AdminWindow(*this))
    {
        // The frame is read while the window still exists, since the removal may destroy it. The
        // open mark is removed but the frame stays, so the tool remains closed and still comes
        // back in the same place later. The window goes before the platform window it was built
        // on.
        StoreRect(store, open->GetRect());
        Quib::Detail::RemoveSetting(store, kBuilderOpen);
        OnRemoveObject(AddressOf<RAZ::Window>());
        OnRemoveObject(AddressOf<System::Window>());
        return;
    }
    Reference<System::Window> platform(System::Window::Create(5, true));
    OnStoreObject(AddressOf<System::Window>(), Reference<Strova::Object>(platform.Get()));
    Reference<RAZ::Window> window(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, context));
    OnStoreObject(AddressOf<RAZ::Window>(), Reference<Strova::Object>(window.Get()));
    platform->SetTitle(WText(L"Admin"));
    window->SetPosition(RAZ::Point(64, 64));
    Reference<RAZ::Object> tool = m_shop->CreateBuilder();
    window->SetContent(*tool);
    window->SetDisplayMode(System::WindowDisplay(1));
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    Reference<Strova::Object> keepContext(&context);
    // Closing the tool runs the same toggle, which now finds the window and takes the closing
    // branch.
    RAZ::SetEventHandlerVoid(*tool, RAZ::Keys::kClose, [self, keepContext] {
        if (self.IsAlive()) static_cast<View*>(self.Get())->ToggleAdminPanel(*keepContext);
    });
    // The window's own frame stands unless a stored one passes both the size test and IsFrame.
    RAZ::Rect rect = window->GetRect();
    const ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(store, kBuilderRect);
    if (stored.GetSize() == 16)
    {
        RAZ::Rect kept;
        std::memcpy(&kept, stored.GetData(), 16);
        if (IsFrame(kept)) rect = kept;
    }
    const u8 one = 1;
    Quib::Detail::StoreSetting(store, kBuilderOpen, ArrayViewOfType<const u8>(&one, 1));
    window->SetRect(rect);
}

RAZ::Object& Shop::View::CreateThumbnail(const Quib::Database::Column&, Key tag)
{
    if (const Library* product = m_shop->FindByName(tag.value))
        return *new (*Strova::Detail::kStandardAllocator) Thumbnail(*m_shop, *product, *m_thumbnailStyle);
    RAZ::Object& plain = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    plain.SetStyle(*m_thumbnailStyle);
    return plain;
}

// Takes the unique id and the name out of the product and keeps no pointer to it, as the next
// collection destroys the product.
Shop::View::Thumbnail::Thumbnail(Shop& shop, const Library& product, const RAZ::Style& style)
    : RAZ::Label(WText(), 0), m_products(&shop.GetProducts()), m_uniqueID(product.uniqueID)
{
    m_class = &kObjectType;
    SetMouseCursor(8);
    RAZ::SetTextClip(*this, 1);
    RAZ::SetText(*this, Wide(product.name.GetView()));
    SetStyle(style);
    // Set before the request goes out, because an answer can come at once; setting it afterwards
    // would leave a finished thumbnail marked as downloading.
    SetState(kDownloading, 0);
    // The answer may come after the thumbnail has gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    // Keeping the returned requests lets each answer arrive, as the shop itself holds just the
    // last one. On failure the thumbnail is left with its name and no new picture.
    m_requests = shop.GetResource(
        product.productID, Key(std::string_view(kCoverArt.name.GetData(), kCoverArt.name.GetSize())),
        [self] {
            if (self.IsAlive()) self->Update();
        },
        [self] {
            if (self.IsAlive()) self->ClearState(kDownloading);
        });
}

void Shop::View::Thumbnail::OnUpdate()
{
    RAZ::Label::OnUpdate();
    // The path is that of the cover chunk of one catalogue record, the one whose unique id was
    // kept at construction, even if GetResource asked for several records of the product.
    const WText path =
        m_products->GetChunkPath(m_uniqueID, Key(std::string_view(kCoverArt.name.GetData(), kCoverArt.name.GetSize())));
    Reference<RAZ::Detail::Image> image(&CreateImage(path, 2));
    OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key()), Reference<Strova::Object>(image.Get()));
    ClearState(kDownloading);
    Realign();
}

Shop::View::~View()
{
    // This runs before the base class is destroyed, so the stored window can still be reached. If
    // the tool was closed earlier, no window is found and the open mark stays removed.
    RAZ::Window* open = AdminWindow(*this);
    if (!Quib::global || !open) return;
    // Open as the browser rebuilds: the next view reopens it where it was.
    Data::Dynamic& store = Quib::global->GetSettings();
    StoreRect(store, open->GetRect());
    const u8 one = 1;
    Quib::Detail::StoreSetting(store, kBuilderOpen, ArrayViewOfType<const u8>(&one, 1));
}

WText Shop::View::GetDownloadDescription(Key, ArrayViewOfType<const u8> clientData)
{
    // Reads back the one value OnUpdateSelection encodes, the product's wide name; the two have to
    // change together.
    Data::Decoder decoder(clientData);
    WText name;
    Data::Decode(decoder, name);
    return name;
}

// The product's type decides. An engine item gets its composed path without a look at the disk, or
// the base class's path when composing gave nothing. A sound pack item gets a path only if the
// file exists. Every other item, also one without a known product, goes to the base class.
WText Shop::View::GetItemPath(const ConstRecord& record, bool preview)
{
    const Quib::Database::Table& table = record.GetTable();
    const Quib::Database::Column* volumeColumn = Nimbrel::GetColumnByID(table, kVolume);
    const ArrayViewOfType<const u8> field =
        volumeColumn ? Nimbrel::GetRecordField(record, *volumeColumn) : ArrayViewOfType<const u8>();
    u32 volume = 0;
    if (field.GetSize() >= 4) std::memcpy(&volume, field.GetData(), 4);
    const Library* product = m_shop->FindByVolume(volume);
    if (!product) return ViewManager::GetItemPath(record, preview);

    const Quib::Database::Column* typeColumn = Nimbrel::GetColumnByID(table, kFileType);
    const CView fileType = typeColumn ? Nimbrel::GetEnum(record, *typeColumn) : CView();
    const WText folder = GetVolume(*product);
    const WText candidate = ComposeItemPath(folder.GetView(), product->volume.GetView(), TextOf(record, kPath),
                                            TextOf(record, kName), fileType);
    if (product->type == kEngine)
        return candidate.Empty() ? ViewManager::GetItemPath(record, preview) : candidate;
    if (product->type == kSoundPack.value)
    {
        if (!candidate.Empty() && Tessaline::Exists(candidate)) return candidate;
        // The file is missing or its texts were refused. The notice is sent only for a preview, so
        // other path queries stay silent and just get an empty path.
        if (preview)
        {
            WText text(L"Please install '");
            text.Push(Wide(product->name.GetView()).GetView());
            text.Push(L'\'');
            Quib::EmitNotification(GetDatabaseView(), text, Key());
        }
        return WText();
    }
    return ViewManager::GetItemPath(record, preview);
}

void Shop::View::OnUpdateSelection(const Nimbrel::DatabaseView::Selection& selection)
{
    // Emptied first, so that packs offered for an earlier selection don't stay in the queue.
    ClearDownloadQueue();
    const Quib::Database::Table::Results& results = GetDatabaseView().GetQuery().GetResults();
    const Quib::Database::Table& items = m_shop->GetItems().GetTable();
    for (const auto& entry : selection)
    {
        // An entry's key is a position in the results, not a table row: with the rows 5, 8, 11 the
        // key 2 means row 11. Positions past the end are skipped.
        if (entry.key >= results.rows.GetSize()) continue;
        const Library* product = m_shop->FindByVolume(m_shop->GetItemVolume(items, results.rows[entry.key]));
        if (!product || product->type != kSoundPack.value || product->contentURL.GetSize() <= 1) continue;
        if (Tessaline::Exists(GetVolume(*product))) continue;
        // A URL without a file name to install as offers nothing.
        if (GetInstallFileName(product->contentURL.GetView()).Empty()) continue;
        // The pack's name travels with the download as client data, since the product may be gone
        // from the list by the time a description is asked for.
        Array<u8> clientData;
        Data::Encoder encoder(clientData);
        Data::Encode(encoder, Wide(product->name.GetView()));
        QueueDownload(product->contentURL.GetView(), kSoundPack, clientData.GetView());
    }
}
} // namespace Tessaline::Lirrow
