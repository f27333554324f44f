// The selection editing, the database menu and its commands. Weak, so that a test program
// can bring recording doubles in their place.
#include "nimbrel/views/selection.h"

#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "nimbrel/views/browser_private.h"
#include "nimbrel/views/view.h"
#include "quib/account.h"
#include "quib/kit/login_flow.h"
#include "strova/file/path.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"

#include <cstring>

namespace Nimbrel
{
using namespace BrowserPrivate;
using Table = Quib::Database::Table;

namespace
{
constexpr Key kClientHost{"Client"};

// The width compared across a selection by data type; 0 the whole bytes; ~0 not compared.
constexpr u32 kNotCompared = 0xFFFFFFFFu;
u32 WidthOf(DataType type)
{
    switch (type)
    {
    case UInt8: return 1;
    case UInt16: return 2;
    case UInt32:
    case Float32:
    case Date32: return 4;
    case UInt64:
    case Float64: return 8;
    case Binary:
    case CString:
    case WString: return 0;
    default: return kNotCompared;
    }
}

Array<Key> FieldKeys(const Data::Dynamic& metadata)
{
    Array<Key> keys;
    const u32 type = File::ByteArray::GetTypeIndex();
    const Data::Dynamic::Entries& entries = metadata.GetEntries();
    for (u32 i = entries.LowerBound(Address(type, Key(0u))); i < entries.GetSize(); ++i)
    {
        if (entries.GetKey(i).GetTypeIndex() != type) break;
        keys.Push(entries.GetKey(i).GetKey());
    }
    return keys;
}

void StoreBytes(Data::Dynamic& set, Key key, const Array<u8>& bytes)
{
    Reference<Strova::Object> field(new (*Strova::Detail::kStandardAllocator) File::ByteArray(bytes));
    set.OnStoreObject(Detail::FieldAddress(key), std::move(field));
}

Reference<Data::Dynamic> MetaDataOf(const Database& database, u32 id)
{
    return RecordToMetaData(GetRecordByUniqueID(database.GetTable(), id));
}

Database::Chunks ChunksOf(const Data::Dynamic& metadata)
{
    Database::Chunks chunks;
    chunks.Insert(kMetaData, EncodeMetaData(metadata));
    return chunks;
}

bool SameBytes(const Array<u8>& a, const Array<u8>& b)
{
    return a.GetSize() == b.GetSize() && (a.Empty() || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0);
}

// djb2 over the wide characters.
Key WideKey(const Array<wchar_t>& text)
{
    u32 h = 5381;
    for (wchar_t c : text)
        h = h * 33u + static_cast<u32>(c);
    return Key(h);
}

Reference<Strova::Object> LogIn(const Array<char>& user, const Array<char>& password, const FnOfType<void()>& done,
                                const FnOfType<void(const Quib::LoginMessages&)>& failed)
{
    return Reference<Strova::Object>(velmo::Login(user.GetView(), password.GetView(), done, failed).Get());
}

using Action = void (*)(DatabaseViewImpl& view);
FnOfType<void()> OnView(DatabaseViewImpl& view, Action action)
{
    Strova::Detail::WeakReference<RAZ::Object> self(view);
    return [self, action]
    {
        if (self.IsAlive() && !RAZ::Detail::IsNull(*self)) action(static_cast<DatabaseViewImpl&>(*self.Get()));
    };
}

void SetClient(DatabaseViewImpl& view)
{
    Reference<RAZ::Object> host(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    host->SetID(kClientHost);
    host->SetStyle(view.m_results->m_searchBar->GetStyle());
    Place(*host, *view.m_content, 0, 0, 3);
    Strova::Detail::WeakReference<RAZ::Object> self(view);
    RAZ::Detail::BeginTextEdit(
        *host, view.m_results->m_search->GetStyle(), WView(L""),
        [self](const Array<wchar_t>& text)
        {
            if (!self.IsAlive() || RAZ::Detail::IsNull(*self)) return;
            DatabaseViewImpl& owner = static_cast<DatabaseViewImpl&>(*self.Get());
            RAZ::Object* repository = DatabaseViewImpl::FindRepositoryView(owner);
            if (!repository || !repository->Is<View>()) return;
            static_cast<View&>(*repository).SetClientID(WideKey(text));
            // The field is still ending inside the host: the host goes with the rebuilt layout.
            owner.m_pending = 4;
            owner.Update();
        },
        FnOfType<void(const Array<wchar_t>&)>(), FnOfType<void()>());
}
} // namespace

namespace Browser
{
__attribute__((weak)) void PopulateMenu(DatabaseView& browser, RAZ::Menu& menu, Key context)
{
    RAZ::Core::Context access;
    const u32 before = menu.GetContent().GetNumChildren();
    Nimbrel::PopulateMenu::Emit(browser, menu, context);
    if (context != kMainMenu) return;
    auto& view = static_cast<DatabaseViewImpl&>(browser);
    Reference<Database> database(&view.GetDatabase());
    auto item = [&menu](WView text, const FnOfType<void()>& action)
    { RAZ::SetEventHandlerVoid(menu.AddItem(text, 0), RAZ::Keys::kMouseDown, action); };
    if (menu.GetContent().GetNumChildren() != before) menu.AddSeparator();
    item(WView(L"Synchronise"), [database] { database->Synchronise(); });
    menu.AddSeparator();
    item(WView(L"Rebuild"), OnView(view, [](DatabaseViewImpl& v) {
             v.GetQuery().Reset();
             v.GetDatabase().Rebuild();
         }));
    if (database->CheckAccess(kAdmin) && (Strova::System::GetModifierKeys() & 1))
    {
        menu.AddSeparator();
        item(WView(L"Set Client"), OnView(view, &SetClient));
        menu.AddSeparator();
        item(WView(L"Edit Schema"), OnView(view, [](DatabaseViewImpl& v) { EditSchema(v); }));
        if (database->Is<Cloud::Database>())
        {
            item(WView(L"Compact"), [database] { static_cast<Cloud::Database&>(*database).Compact(); });
            item(WView(L"Compress Caches"), [database] { static_cast<Cloud::Database&>(*database).CompileCaches(); });
            menu.AddSeparator();
            item(WView(L"Delete All"), [database] { database->Clear(); });
        }
    }
    menu.AddSeparator();
    if (Nimbrel::session && Nimbrel::session->userID != 0)
        item(WView(L"Logout"), [] { Logout(); });
    else
        item(WView(L"Login"), OnView(view, [](DatabaseViewImpl& v) {
                 if (!v.HasWindow()) return;
                 Quib::ShowLoginOverlay(v.GetWindow(), [] { RAZ::Restart(FnOfType<void()>()); }, true, NullStyle(),
                                        &LogIn, true);
             }));
}

__attribute__((weak)) void Logout()
{
    velmo::Logout();
    Array<Array<wchar_t>> names;
    if (Nimbrel::session)
        for (u32 i = 0; i < Nimbrel::session->GetNamespaces().GetSize(); ++i)
            names.Push(Nimbrel::session->GetNamespaces().GetValue(i).Get<0>());
    RAZ::Restart(
        [names]
        {
            if (Nimbrel::session) return;
            for (const Array<wchar_t>& name : names)
            {
                File::DeletePath(Detail::GetPath(false, true, name.GetView(), WView(L"db")).GetView());
                File::DeletePath(Detail::GetPath(true, true, name.GetView(), WView(L"content")).GetView());
            }
        });
}

__attribute__((weak)) bool CanEditSelection(DatabaseView& view, const DatabaseView::Selection& selection)
{
    const Database& database = view.GetDatabase();
    if (database.CheckAccess(kAdmin)) return true;
    const Query::Results& results = view.GetQuery().GetResults();
    const Quib::Database::Column* column = GetColumnByID(*results.table, kUniqueID);
    if (!column) return true;
    for (const auto& entry : selection)
    {
        if (entry.key >= results.rows.GetSize()) continue;
        const ArrayViewOfType<const u8> field = results.table->GetField(results.rows[entry.key], *column);
        u32 id = 0;
        if (field.size >= 4) std::memcpy(&id, field.data, 4);
        if (!database.IsItemOwner(id)) return false;
    }
    return true;
}

__attribute__((weak)) void CollectMetaData(const Database& database, ArrayViewOfType<const u32> items,
                                           Data::Dynamic& common, Data::Dynamic& mixed)
{
    common = Data::Dynamic();
    mixed = Data::Dynamic();
    if (items.Empty()) return;
    const Table& table = database.GetTable();
    common = *MetaDataOf(database, items[0]);
    // Choices are counted over the records instead of compared.
    Sequence<Key, Sequence<Array<char>, u32>> counts;
    for (const Reference<Quib::Database::Column>& column : table.GetColumns())
    {
        const DataType type = GetDataType(*column);
        if (type != Nimbrel::Enum && type != Nimbrel::Tags) continue;
        common.OnRemoveObject(Detail::FieldAddress(column->GetKey()));
        counts.Retrieve(column->GetKey());
    }
    const Array<Key> firstKeys = FieldKeys(common);
    for (u32 item : items)
    {
        Reference<Data::Dynamic> record = MetaDataOf(database, item);
        const Array<Key> keys = FieldKeys(common);
        for (u32 i = keys.GetSize(); i-- > 0;)
        {
            const Key key = keys[i];
            const Quib::Database::Column* column = table.FindColumn(key);
            if (!column) continue;
            const u32 width = WidthOf(GetDataType(*column));
            if (width == kNotCompared) continue;
            const Array<u8>* value = GetField(common, key);
            const Array<u8>* other = GetField(*record, key);
            if (value && !value->Empty() && other && SameBytes(*value, *other)) continue;
            Array<u8> zeros;
            zeros.SetSize(width);
            if (width) std::memset(zeros.GetData(), 0, width);
            StoreBytes(mixed, key, zeros);
            common.OnRemoveObject(Detail::FieldAddress(key));
        }
        // A text or byte value the first record lacks differs as well.
        for (Key key : FieldKeys(*record))
        {
            const Quib::Database::Column* column = table.FindColumn(key);
            if (!column || WidthOf(GetDataType(*column)) != 0 || GetField(mixed, key)) continue;
            bool inFirst = false;
            for (Key k : firstKeys)
                inFirst = inFirst || k == key;
            if (!inFirst) StoreBytes(mixed, key, Array<u8>());
        }
        for (u32 c = 0; c < counts.GetSize(); ++c)
        {
            const Quib::Database::Column* column = table.FindColumn(counts.GetKey(c));
            const Array<u8>* value = GetField(*record, counts.GetKey(c));
            if (!column || !value || value->Empty()) continue;
            if (GetDataType(*column) == Nimbrel::Tags)
            {
                TagList tags;
                Detail::DecodeTags(*value, tags, CView());
                for (CView tag : tags)
                    ++counts.GetValue(c).Retrieve(Array<char>(tag), 0u);
            }
            else
                ++counts.GetValue(c).Retrieve(
                    Array<char>(CView(reinterpret_cast<const char*>(value->GetData()), value->GetSize())), 0u);
        }
    }
    for (u32 c = 0; c < counts.GetSize(); ++c)
    {
        const Key key = counts.GetKey(c);
        const Sequence<Array<char>, u32>& labels = counts.GetValue(c);
        TagList full, partial;
        for (u32 i = 0; i < labels.GetSize(); ++i)
            (labels.GetValue(i) == items.size ? full : partial).Push(labels.GetKey(i).GetView());
        if (GetDataType(*table.FindColumn(key)) == Nimbrel::Tags)
        {
            if (!full.Empty()) SetMetaData(common, Nimbrel::Tags, key, full.GetView(), false);
            if (!partial.Empty()) SetMetaData(mixed, Nimbrel::Tags, key, partial.GetView(), false);
        }
        else if (!full.Empty())
            SetMetaData(common, Nimbrel::Enum, key, full[0], false);
        else if (!partial.Empty())
            StoreBytes(mixed, key, Array<u8>());
    }
}

__attribute__((weak)) void EditSelection(DatabaseView& browser)
{
    auto& view = static_cast<DatabaseViewImpl&>(browser);
    if (view.GetSelection().Empty() || !view.HasWindow()) return;
    Reference<ObjectOf<Array<u32>>> items(new (*Strova::Detail::kStandardAllocator)
                                              ObjectOf<Array<u32>>(GetSelectedItems(view)));
    const Array<u32>& ids = items->GetValue();
    if (ids.Empty()) return;
    const bool editable = CanEditSelection(view, view.GetSelection());
    RAZ::Object& host = view.GetWindow().GetForeground();
    const RAZ::Style& style = Sub(view.GetStyle(), "Editor");
    Data::Dynamic common, mixed;
    CollectMetaData(view.GetDatabase(), ids.GetView(), common, mixed);
    const Array<Key> fields = CollectFields(view.GetDatabase().GetTable());
    Reference<Database> database(&view.GetDatabase());
    RAZ::Zone* zone = nullptr;
    if (editable && ids.GetSize() > 1)
        zone = ShowMetaDataBatchEditor(host, style, *database, fields.GetView(), ids.GetSize(), common, mixed,
                                       [database, items](const Data::Dynamic& changes, const Data::Dynamic& removals)
                                       {
                                           for (u32 id : items->GetValue())
                                           {
                                               ConstRecord record = GetRecordByUniqueID(database->GetTable(), id);
                                               if (!record.IsValid()) continue;
                                               Reference<Data::Dynamic> metadata = RecordToMetaData(record);
                                               if (!ApplyChanges(*database, changes, removals, *metadata)) continue;
                                               database->UpdateItem(id, ChunksOf(*metadata));
                                           }
                                       });
    else if (editable)
    {
        const u32 id = ids[0];
        zone = ShowMetaDataEditor(host, style, *database, fields.GetView(), common,
                                  [database, id](const Data::Dynamic& metadata)
                                  {
                                      if (!GetRecordByUniqueID(database->GetTable(), id).IsValid()) return;
                                      database->UpdateItem(id, ChunksOf(metadata));
                                  });
    }
    else if (ids.GetSize() > 1)
        zone = ShowMetaDataBatchViewer(host, style, *database, fields.GetView(), ids.GetSize(), common, mixed);
    else
        zone = ShowMetaDataViewer(host, style, *database, fields.GetView(), common);
    if (!zone) return;
    view.OnStoreObject(AddressOf<RAZ::Zone>(), Reference<Strova::Object>(zone));
    const ObjectOf<RAZ::Size>* size = Stored<ObjectOf<RAZ::Size>>(view);
    zone->SetSize(size ? size->GetValue() : RAZ::Size(0, 0));
    view.EnableOnClock(true);
}

__attribute__((weak)) void RemoveSelection(DatabaseView& view)
{
    // The data layer checks the rights of each removal again and tells of a refusal.
    const Array<u32> ids = GetSelectedItems(view);
    for (u32 id : ids)
    {
        if (view.GetDatabase().IsBusy()) continue;
        view.GetDatabase().RemoveItem(id);
    }
}

__attribute__((weak)) Array<Key> CollectFields(const Table& table)
{
    Array<Key> keys;
    for (const Reference<Quib::Database::Column>& column : table.GetColumns())
        keys.Push(column->GetKey());
    return keys;
}
} // namespace Browser
} // namespace Nimbrel
