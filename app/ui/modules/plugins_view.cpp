/*
 * Equips a record-database view for plug-in items with menu entries and a side pane that shows the
 * selected item's identifiers and image. Item events update the pane, which loads the image file
 * or, when there is none, requests it and watches for it on the clock. Import and export exchange
 * items as folders named after the identity in hexadecimal, each with a metadata file and an image
 * file. The filter entries write the setting the extension reads when it is made, so the write has
 * to come before the database refresh. An ID of 0 means "no item" throughout.
 */
#include "app/ui/modules/plugins_view.h"

#include "app/ui/drag_manager.h"
#include "nimbrel/views/database_view.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/styles.h"
#include "nimbrel/column_data.h"
#include "nimbrel/metadata.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/debug.h"
#include "strova/data/hex.h"
#include "strova/file/file_library.h"
#include "strova/file/path.h"
#include "strova/file/xml.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/image.h"
#include "strova/glx/menu.h"
#include "strova/glx/resources.h"
#include "strova/glx/style_record.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

#include <algorithm>
#include <cstring>

namespace Tessaline::PluginsView
{
using namespace Strova;
namespace RAZ = Strova::RAZ;
using Table = Quib::Database::Table;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;

namespace
{
constexpr Key kImagesRequest{"images"};
constexpr Key kFit{"fit"};
// The view property the extension sets; the view gives it its meaning.
constexpr Key kViewProperty{0xB14E72F6u};
// The file names of the two chunks in an export folder: each key's bytes, least significant
// first, as hexadecimal.
const wchar_t kMetaDataFile[] = L"a6191f88";
const wchar_t kImageFile[] = L"886c650d";

u64 ReadU64(ArrayViewOfType<const u8> field)
{
    u64 value = 0;
    if (field.size >= 8) std::memcpy(&value, field.data, 8);
    return value;
}

// Column 0 holds the unique ID. The result is 0 when there are no columns or the field is shorter
// than 4 bytes.
u32 UniqueIDAt(const Table& table, u32 row)
{
    u32 id = 0;
    if (table.GetColumns().Empty()) return 0;
    const ArrayViewOfType<const u8> field = table.GetField(row, *table.GetColumns()[0]);
    if (field.size >= 4) std::memcpy(&id, field.data, 4);
    return id;
}

// Each byte becomes one character; no multi-byte decoding takes place. The step through unsigned
// char stops sign extension where char is signed: byte 0xE9 becomes 0x00E9 and not a huge or
// negative value.
WText Widen(ArrayViewOfType<const char> text)
{
    WText wide;
    for (char c : text)
        wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

WText HexOf(ArrayViewOfType<const u8> bytes) { return Widen(Data::BytesToHex(bytes, false).GetView()); }

// No separator is put between the parts, so the folder has to end in one already.
WText Join(WView folder, WView name)
{
    WText path(folder);
    path.Push(name);
    return path;
}

Data::Dynamic* Settings() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

// Gives 0, no filter, both when nothing is stored and when there is no library.
u8 StoredFilter()
{
    const Data::Dynamic* store = Settings();
    const ArrayViewOfType<const u8> bytes = store ? Quib::Detail::GetSetting(*store, PluginsKeys::kFilterSetting)
                                                  : ArrayViewOfType<const u8>();
    return bytes.size ? bytes[0] : 0;
}

// The database's current extension of the plug-in class, or null.
Plugins* CurrentExtension(const Nimbrel::Database& database)
{
    for (const Reference<Nimbrel::Extension>& extension : database.GetExtensions())
        if (extension->Is<Plugins>()) return static_cast<Plugins*>(extension.Get());
    return nullptr;
}

// Callers take an empty array to mean that the item has no image.
Array<u8> ReadImage(const Nimbrel::Database& database, u32 id)
{
    return File::Open(database.GetChunkPath(id, Plugins::kImage).GetView());
}

// Sends the image chunk alone, with the bytes as given; they are not encoded again.
void UpdateImage(Nimbrel::Database& database, u32 id, ArrayViewOfType<const u8> bytes)
{
    Nimbrel::Database::Chunks chunks;
    chunks.Insert(Plugins::kImage, Array<u8>(bytes));
    database.UpdateItem(id, chunks);
}

void OnEntry(RAZ::Object& entry, const FnOfType<void()>& action)
{
    RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, action);
}

WText Desktop() { return WText(System::GetPath(System::kPathDesktop).GetView()); }

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// Adds the item a dropped description names, when its identity holds.
void AddDescription(Nimbrel::Database& database, Plugins& extension, ArrayViewOfType<const u8> bytes)
{
    Reference<Data::Dynamic> document(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::kXML->OnUnpack(bytes, *document, File::ErrorHandler());
    const Array<const Data::Dynamic*> elements = Nimbrel::GetChildElements(*document);
    // A dropped file that yields no XML element ends here without a message. When there are
    // several elements, the first one counts.
    if (elements.Empty()) return;
    const Data::Dynamic& element = *elements[0];
    const CView formatText = Nimbrel::GetAttribute(element, Key("format"));
    // Whatever is not "VST3" is taken as VST2, including a missing attribute.
    const Key format = Key(std::string_view(formatText.data, formatText.size)) == Key("VST3") ? Key("VST3") : Key("VST2");
    const Array<u8> pluginID = Data::HexToBytes(Nimbrel::GetAttribute(element, Key("pluginid")));
    const CView filename = Nimbrel::GetAttribute(element, Key("filename"));
    const Array<u8> expected = Data::HexToBytes(Nimbrel::GetAttribute(element, Key("internalid")));

    const WText wideName = Widen(filename);
    // The high half of the identity starts from the format key and folds in the plug-in ID as
    // 4-byte words, each step being high * 33 + word modulo 2^32. A 16-byte ID takes four steps;
    // one to three bytes left over at the end would not count.
    u32 high = format.value;
    for (u32 i = 0; i + 4 <= pluginID.GetSize(); i += 4)
    {
        u32 word = 0;
        std::memcpy(&word, pluginID.GetData() + i, 4);
        high = high * 33u + word;
    }
    const WView base = File::SplitExtension(File::SplitFilename(wideName.GetView()).Get<1>()).Get<0>();
    // The low half is a djb2 hash of the file name without folder and extension. For "ab" it goes
    // from 5381 to 5381 * 33 + 97 = 177670, then to 177670 * 33 + 98 = 5863208. Renaming the
    // plug-in file therefore changes the identity.
    u32 low = 5381;
    for (wchar_t c : base)
        low = low * 33u + static_cast<u32>(c);
    const u64 identity = static_cast<u64>(high) << 32 | low;
    // The description carries its identity as 8 bytes in memory order. Unless it equals the one
    // computed from the other attributes, nothing is added, which keeps an item from being filed
    // under an identity its own data contradicts.
    if (expected.GetSize() != 8 || std::memcmp(expected.GetData(), &identity, 8) != 0) return;

    File::PropertySet metadata;
    Array<u16> stem;
    const WView withoutExtension = File::SplitExtension(wideName.GetView()).Get<0>();
    for (wchar_t c : withoutExtension)
        stem.Push(static_cast<u16>(c));
    const bool instrument = RAZ::Detail::ParseBool(Nimbrel::GetAttribute(element, Key("instrument")));
    Nimbrel::SetMetaData(metadata, Nimbrel::Binary, PluginsKeys::kPluginID, pluginID, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, PluginsKeys::kInternalID, identity, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::WString, PluginsKeys::kFilename, stem, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Enum, PluginsKeys::kVendor, Nimbrel::GetAttribute(element, Key("vendor")), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, PluginsKeys::kName, Nimbrel::GetAttribute(element, Key("name")), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("Type"), instrument ? CView("Instrument") : CView("FX"), false);
    // An item that is already in the table stays as it is; a description never overwrites it.
    if (extension.FindRecord(identity).IsValid()) return;
    Nimbrel::Database::Chunks chunks;
    chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
    database.AddItem(chunks);
}

// The pane beside the results: the selected item's identifier, identity and image.
class Pane final : public RAZ::Object
{
public:
    Pane(Nimbrel::Database& owner, Plugins& plugins, Nimbrel::DatabaseView& view)
        : database(&owner), extension(&plugins), databaseView(&view),
          header(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
          image(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
    {
    }

    // Runs while the shown item's image file is missing. Once the file turns up, resetting
    // shownUID lets OnUpdate get past its "same item" test and load the image, which also switches
    // the clock off.
    void OnClock(float) override
    {
        if (!System::Exists(database->GetChunkPath(shownUID, Plugins::kImage).GetView())) return;
        shownUID = 0;
        Update();
    }
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;

    // The first item of the selection, or 0 when nothing is selected.
    u32 FirstSelected() const
    {
        const Array<u32> items = Nimbrel::GetSelectedItems(*databaseView);
        return items.Empty() ? 0 : items[0];
    }
    void Copy();
    void Paste();
    void Save();

    Reference<Nimbrel::Database> database;
    // Retained: a refresh replaces the database's extensions while the pane lives.
    Reference<Plugins> extension;
    // A bare pointer, because the pane is placed inside this view's own client area.
    Nimbrel::DatabaseView* databaseView;
    // The item the pane last laid out. Setting it to 0 before Update forces the current selection
    // to be loaded again.
    u32 shownUID = 0;
    Reference<RAZ::Object> header;
    Reference<RAZ::Object> image;
};

void Pane::OnUpdate()
{
    if (Plugins* current = CurrentExtension(*database)) extension = current;
    const u32 id = FirstSelected();
    // Updates also arrive when the selection has not changed; without this test they would load or
    // request the image anew each time.
    if (id == shownUID) return;
    shownUID = id;
    const Table::ConstRecord record = Nimbrel::GetRecordByUniqueID(database->GetTable(), id);
    const Table& table = database->GetTable();
    ArrayViewOfType<const u8> pluginID, internalID;
    if (record.IsValid())
    {
        if (const Quib::Database::Column* column = Nimbrel::GetColumnByID(table, PluginsKeys::kPluginID))
            pluginID = Nimbrel::GetRecordBlock(record, *column);
        if (const Quib::Database::Column* column = Nimbrel::GetColumnByID(table, PluginsKeys::kInternalID))
            internalID = Nimbrel::GetRecordField(record, *column);
    }
    // When the record is not valid, both byte views are still empty and these calls clear the old
    // texts. The second text is the identity, although it goes under the key "format".
    RAZ::SetText(*header, HexOf(pluginID));
    RAZ::SetText(*header, HexOf(internalID), Key("format"));

    const WText path = database->GetChunkPath(id, Plugins::kImage);
    const Address imageAddress(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key());
    if (System::Exists(path.GetView()))
    {
        EnableOnClock(false);
        RAZ::Detail::Image& loaded = RAZ::Detail::CreateImage(path, 2);
        image->OnStoreObject(imageAddress, Reference<Strova::Object>(&loaded));
    }
    else
    {
        // The callback takes a bare pointer because the request is stored on the pane below. A
        // counted reference would let the pane and its request keep each other alive.
        Pane* self = this;
        Reference<Nimbrel::Request> request = database->GetChunks(
            ArrayViewOfType<const Key>(&Plugins::kImage, 1), ArrayViewOfType<const u32>(&id, 1),
            [self] {
                self->shownUID = 0;
                self->Update();
            },
            [] {});
        OnStoreObject(Address(Data::Detail::TypeIndexOf<Nimbrel::Request>(), Key()), Reference<Strova::Object>(request.Get()));
        // The clock looks for the file as well, so the image can appear through the callback or
        // through a tick, whichever comes first. The failure callback does nothing, and the clock
        // then simply goes on looking.
        EnableOnClock(true);
        // Takes away the previous item's image, which would otherwise stay on show beside the new
        // identifiers.
        image->OnRemoveObject(imageAddress);
    }
    image->Realign();
}

void Pane::Copy() { CopyImage(*database, FirstSelected()); }

// Pasting goes to the whole selection, while copying and saving use its first item.
void Pane::Paste() { PasteImage(*database, Nimbrel::GetSelectedItems(*databaseView).GetView()); }

void Pane::Save() { SaveImage(*database, FirstSelected()); }

bool Pane::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            Reference<RAZ::Menu> menu = OpenContextMenu();
            // The entries run after this method has returned, so each holds a counted reference to
            // the pane.
            Reference<Pane> keep(this);
            OnEntry(menu->AddItem(WView(L"Copy"), RAZ::Text::Clip(0)), [keep] { keep->Copy(); });
            OnEntry(menu->AddItem(WView(L"Paste"), RAZ::Text::Clip(0)), [keep] { keep->Paste(); });
            OnEntry(menu->AddItem(WView(L"Save"), RAZ::Text::Clip(0)), [keep] { keep->Save(); });
            return true;
        }
        // Any other click toggles the image's "fit" state.
        if (image->CheckState(kFit))
            image->ClearState(kFit);
        else
            image->SetState(kFit, 0);
        return true;
    }
    // Hovering and dropping share the payload lookup. While hovering, the answer is just whether
    // files are being dragged; nothing is read from disk until the drop.
    for (const Key key : {RAZ::Keys::kDragOver, RAZ::Keys::kDragDrop})
    {
        RAZ::Object* source = RAZ::IsDragDrop(message, key);
        if (!source) continue;
        const DragFilesPayload* files = RAZ::GetDragPayload<DragFilesPayload>(*source);
        if (key == RAZ::Keys::kDragOver) return files != nullptr;
        if (!files || files->GetValue().Empty()) return false;
        const Array<u8> bytes = File::Open(files->GetValue()[0].GetView());
        const u32 id = FirstSelected();
        // The first dropped file becomes the selected item's image if it decodes as a bitmap, and
        // its original bytes are stored, not the decoded pixels. In other cases, such as no
        // selection, the same bytes are tried as an XML description.
        if (id && !RAZ::Detail::DecodeBitmap(bytes.GetView(), 2).Get<1>().Empty())
        {
            UpdateImage(*database, id, bytes.GetView());
            return true;
        }
        // A refresh may have replaced the extension since the last update, and the lookup for an
        // existing item should go through the current one.
        if (Plugins* current = CurrentExtension(*database)) extension = current;
        AddDescription(*database, *extension, bytes.GetView());
        return false;
    }
    return false;
}

// The entries hold a counted reference to the database because they run later, after the menu has
// been filled. The filter is read anew on each call, so the marked option matches the stored
// setting.
void AddEntries(RAZ::Menu& menu, const Reference<Nimbrel::Database>& database, bool community)
{
    OnEntry(menu.AddItem(WView(L"Download Images"), RAZ::Text::Clip(0)), [database] { DownloadImages(*database); });
    menu.AddSeparator();
    OnEntry(menu.AddItem(WView(L"Import"), RAZ::Text::Clip(0)),
            [database] {
                const WText folder = RAZ::ShowFolderDialog(WText(L"Select Input"), Desktop());
                if (!folder.Empty()) Import(*database, folder.GetView());
            });
    OnEntry(menu.AddItem(WView(L"Export"), RAZ::Text::Clip(0)),
            [database, community] {
                const WText folder = RAZ::ShowFolderDialog(WText(L"Select Output"), Desktop());
                if (!folder.Empty()) Export(*database, community, folder.GetView());
            });
    menu.AddSeparator();
    const u8 mode = StoredFilter();
    OnEntry(RAZ::AddMenuOption(menu, WView(L"No Thumbnails"), mode == 1), [database] { ToggleFilter(*database, 1); });
    OnEntry(RAZ::AddMenuOption(menu, WView(L"Duplicates"), mode == 2), [database] { ToggleFilter(*database, 2); });
}
} // namespace

void CopyImage(const Nimbrel::Database& database, u32 id)
{
    if (!id) return;
    const Array<u8> bytes = ReadImage(database, id);
    // An item without an image leaves the clipboard as it was.
    if (!bytes.Empty()) Quib::SetClipboard(Plugins::kImage, bytes.GetView());
}

void PasteImage(Nimbrel::Database& database, ArrayViewOfType<const u32> ids)
{
    const Array<u8> bytes(Quib::GetClipboard(Plugins::kImage));
    if (bytes.Empty()) return;
    for (u32 id : ids)
        UpdateImage(database, id, bytes.GetView());
}

void SaveImage(const Nimbrel::Database& database, u32 id)
{
    // The image is read before the dialog opens, so an item without one never asks for a location.
    // A cancelled dialog gives an empty path and nothing is written.
    const Array<u8> bytes = id ? ReadImage(database, id) : Array<u8>();
    if (bytes.Empty()) return;
    const WText types[] = {WText(L"png")};
    const WText path = RAZ::ShowFileDialog(true, WText(L"Select Location"), ArrayViewOfType<const WText>(types, 1), WText());
    if (!path.Empty()) File::Save(path.GetView(), bytes.GetView());
}

void ToggleFilter(Nimbrel::Database& database, u8 value)
{
    // Choosing the active filter switches it off, and choosing the other one replaces it: with 1
    // stored, value 1 stores 0 and value 2 stores 2.
    const u8 mode = StoredFilter() == value ? 0 : value;
    if (Data::Dynamic* store = Settings()) Quib::Detail::StoreSetting(*store, PluginsKeys::kFilterSetting, {&mode, 1});
    // The refresh makes new extensions, and their constructor reads the setting, so this has to
    // follow the write above.
    database.Refresh();
}

void DownloadImages(Nimbrel::Database& database)
{
    const Table& table = database.GetTable();
    Array<u32> ids;
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
        ids.Push(UniqueIDAt(table, row));
    Reference<Nimbrel::Request> request =
        database.GetChunks(ArrayViewOfType<const Key>(&Plugins::kImage, 1), ids.GetView(), [] {}, [] {});
    // Storing the request on the database keeps it held after this function returns. Its key sets
    // it apart from an unnamed request, and another download uses the same address. Both callbacks
    // are empty; a pane that is waiting for an image finds the file on its clock.
    database.OnStoreObject(Address(Data::Detail::TypeIndexOf<Nimbrel::Request>(), kImagesRequest),
                           Reference<Strova::Object>(request.Get()));
}

void Import(Nimbrel::Database& database, WView folder)
{
    const Table& table = database.GetTable();
    Array<u64> known;
    if (const Quib::Database::Column* column = Nimbrel::GetColumnByID(table, PluginsKeys::kInternalID))
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
            known.Push(ReadU64(table.GetField(row, *column)));
    // The binary search below needs sorted identities. Without an identity column the list is
    // empty and no folder counts as known.
    std::sort(known.begin(), known.end());

    const File::Directory directory(folder, false);
    for (const auto& entry : directory.folders)
    {
        const WText& name = entry.key;
        Array<char> narrow;
        // A folder name may carry a slash, which is not part of the hexadecimal identity.
        for (wchar_t c : name)
            if (c != L'/') narrow.Push(static_cast<char>(c));
        // A name too short to hold an identity names no item.
        const Array<u8> bytes = Data::HexToBytes(narrow.GetView());
        if (bytes.GetSize() < 8) continue;
        // The first 8 bytes are taken in memory order, the reverse of how Export writes the name.
        const u64 identity = ReadU64(bytes.GetView());
        if (std::binary_search(known.begin(), known.end(), identity)) continue;
        const WText item = Join(folder, name.GetView());
        Nimbrel::Database::Chunks chunks;
        chunks.Insert(Nimbrel::kMetaData, File::Open(Join(item.GetView(), WView(kMetaDataFile)).GetView()));
        Array<u8> image = File::Open(Join(item.GetView(), WView(kImageFile)).GetView());
        // An item has to bring its image; a folder without one is logged and passed over, and the
        // import goes on with the next.
        if (image.Empty())
        {
            Debug::Print(Nimbrel::log, "no image");
            continue;
        }
        chunks.Insert(Plugins::kImage, std::move(image));
        Debug::Print(Nimbrel::log, "added item");
        database.AddItem(chunks);
    }
}

void Export(Nimbrel::Database& database, bool community, WView folder)
{
    Reference<Nimbrel::Database> keep(&database);
    File::CreatePath(folder);
    Reference<Table> table(&database.GetTable());
    const Quib::Database::Column* column = Nimbrel::GetColumnByID(*table, PluginsKeys::kInternalID);
    // Everything needed from the table is copied before the first item is written. A community
    // export removes items as it goes, and that may shift row indexes, whereas the unique IDs kept
    // here still name the right items.
    struct Row
    {
        u64 identity;
        u32 id;
        Array<u8> metadata;
    };
    Array<Row> rows;
    for (u32 row = 0; row < table->GetRecordCount(); ++row)
    {
        const Table::Record record = table->GetRecord(row);
        const Table::ConstRecord constant(*table, record.GetData(), record.IsValid());
        rows.Push(Row{column ? ReadU64(table->GetField(row, *column)) : 0, UniqueIDAt(*table, row),
                      Nimbrel::EncodeMetaData(*Nimbrel::RecordToMetaData(constant))});
    }
    for (const Row& row : rows)
    {
        const Array<u8> image = ReadImage(database, row.id);
        // An item without an image is neither written nor removed, in line with Import, which
        // would not accept it.
        if (image.Empty()) continue;
        // The name is the identity's bytes in memory order. On a little-endian machine
        // 0x0102030405060708 gives "0807060504030201".
        WText item = Join(folder, HexOf(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&row.identity), 8)).GetView());
        item.Push(L'/');
        System::CreateDirectory(item.GetView());
        const bool saved = File::Save(Join(item.GetView(), WView(kMetaDataFile)).GetView(), row.metadata.GetView()) &&
                           File::Save(Join(item.GetView(), WView(kImageFile)).GetView(), image.GetView());
        // Removal waits until both files are saved, so a failed write leaves the item in the
        // community database.
        if (saved && community) database.RemoveItem(row.id);
    }
}

void Equip(Plugins& extension, bool community, Strova::Object& object)
{
    // The extension is offered views through a general hook; one that is not a database view is
    // left alone.
    if (!object.Is<Nimbrel::DatabaseView>()) return;
    Nimbrel::DatabaseView& view = static_cast<Nimbrel::DatabaseView&>(object);
    Data::Detail::Setter<const u32>::Store(view, kViewProperty, 256u);

    Reference<Nimbrel::Database> database(&view.GetDatabase());
    // The hook keeps the extension that made it alive, as the pane does.
    Reference<Plugins> keep(&extension);
    RAZ::SetDelegate<Nimbrel::PopulateMenu>(view, [database, community, keep](RAZ::Object&, Nimbrel::PopulateMenu& message) {
        AddEntries(message.Arg1(), database, community);
        return true;
    });

    Reference<Pane> pane(new (*Strova::Detail::kStandardAllocator) Pane(*database, extension, view));
    // With no style sheet loaded, the pane falls back to the null style, as its two children do
    // when their own style is missing.
    const RAZ::Style& style = styles && !styles->sheet.IsNull() ? *RAZ::Detail::ChildStyle(*styles->sheet, Key("PluginInfo"))
                                                                : NullStyle();
    pane->SetStyle(style);
    pane->header->SetStyle(*style.QueryChildByID(Key("Header"), &NullStyle()));
    pane->image->SetStyle(*style.QueryChildByID(Key("Image"), &NullStyle()));
    // The view holds this delegate and, through its client area, the pane too, so the delegate
    // gets by with a bare pointer.
    Pane* shown = pane.Get();
    RAZ::SetDelegateVoid<Nimbrel::ItemEvent>(view, [shown] { shown->Update(); });

    pane->SetFlow(RAZ::kFlowY);
    RAZ::SetBounds(*pane->image, Key(), RAZ::Size(0, 256), RAZ::kLarge);
    pane->header->SetAlignment(0, 0, 3);
    pane->image->SetAlignment(0, 0, 3);
    pane->header->SetParent(*pane);
    pane->image->SetParent(*pane);
    pane->SetAlignment(1, 3, 3);
    // Attached last, when the styles, alignment and children are in place. From here on the view's
    // client area keeps the pane, since the local reference ends with this function.
    pane->SetParent(view.GetClientArea(3));
}
} // namespace Tessaline::PluginsView
