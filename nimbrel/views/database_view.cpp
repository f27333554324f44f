/*
 * Builds and runs the database browser: a header with tabs, a query area, a content area with the
 * chosen panel, and a footer. Create makes the view and adds the results as a panel; BuildLayout
 * puts the same parts together for compact, browse or edit mode and lets the database's extensions
 * add theirs. The results' selection is kept by position, while m_selectedIds keeps unique ids, so
 * that it can be found again when the order changes. Attaching to a window registers the view with
 * its database and listens to its messages; detaching undoes both.
 */
#include "nimbrel/metadata.h"
#include "nimbrel/views/browser_private.h"
#include "quib/kit/notifications.h"
#include "quib/kit/presses.h"
#include "nimbrel/views/selection.h"
#include "quib/kit/wizard.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"

#include <cmath>
#include <cstring>

namespace Nimbrel
{
using namespace BrowserPrivate;

// The parent pointer links a class to its base; FindRepositoryView walks such a chain to compare
// class keys.
const ObjectClass DatabaseView::kObjectType(&RAZ::Split::kObjectType, &RunTimeTypeIndex<DatabaseView>::value,
                                            "Nimbrel::DatabaseView", Key("Nimbrel::DatabaseView"));
const ObjectClass DatabaseViewImpl::kObjectType(&DatabaseView::kObjectType, &RunTimeTypeIndex<DatabaseViewImpl>::value,
                                                "Nimbrel::DatabaseViewImpl", Key("Nimbrel::DatabaseViewImpl"));

DatabaseView::DatabaseView(Database& database) : m_database(&database), m_query(Query::Create(database))
{
    m_class = &kObjectType;
}

DatabaseView::~DatabaseView()
{
    // The query was made from the database, so it is released first.
    m_query = Reference<Query>();
    m_database = Reference<Database>();
}

Reference<DatabaseView> DatabaseView::Create(Database& database)
{
    Reference<DatabaseViewImpl> view(new (*Strova::Detail::kStandardAllocator) DatabaseViewImpl(database));
    // AddPanel also selects what it adds, so a new view starts by showing its results.
    view->AddPanel(Array<wchar_t>(L"Results"), *view->m_results);
    return Reference<DatabaseView>(view.Get());
}

Array<u32> GetSelectedItems(const DatabaseView& view)
{
    Array<u32> items;
    const Query::Results& results = view.GetQuery().GetResults();
    const Quib::Database::Table& table = *results.table;
    const Quib::Database::Column* column = GetColumnByID(table, kUniqueID);
    // Without a unique id column the first column serves as the id; a table with no columns gives
    // an empty list.
    if (!column && !table.GetColumns().Empty()) column = table.GetColumns()[0].Get();
    if (!column) return items;
    for (const auto& entry : view.GetSelection())
    {
        const u32 index = entry.key;
        // The selection may be older than the results: with positions 2 and 7 and only five rows,
        // just the id at position 2 is returned.
        if (index >= results.rows.GetSize()) continue;
        const ArrayViewOfType<const u8> field = table.GetField(results.rows[index], *column);
        u32 id = 0;
        if (field.size >= 4) std::memcpy(&id, field.data, 4);
        items.Push(id);
    }
    return items;
}

namespace
{
// Gives 0 when there is no unique id column, the position is past the results or the field is
// shorter than four bytes. There is no fall-back to the first column, unlike in GetSelectedItems.
u32 UniqueIdOf(const Query::Results& results, u32 position)
{
    const Quib::Database::Table& table = *results.table;
    const Quib::Database::Column* column = GetColumnByID(table, kUniqueID);
    if (!column || position >= results.rows.GetSize()) return 0;
    const ArrayViewOfType<const u8> field = table.GetField(results.rows[position], *column);
    u32 id = 0;
    if (field.size >= 4) std::memcpy(&id, field.data, 4);
    return id;
}

template <class T> Reference<T> Make()
{
    return Reference<T>(new (*Strova::Detail::kStandardAllocator) T());
}

using WeakObject = Strova::Detail::WeakReference<RAZ::Object>;

// Each child of the area, collected first: a child that dies meanwhile is skipped.
void DetachAreaChildren(RAZ::Object& area)
{
    // Weak references, because detaching one child may destroy or move others while the list is
    // walked.
    std::vector<WeakObject> children;
    for (RAZ::Core::Object* child = area.GetFirstChild(); child; child = child->GetNextSibling())
        children.emplace_back(static_cast<RAZ::Object&>(*child));
    for (WeakObject& child : children)
        if (child.IsAlive() && !RAZ::Detail::IsNull(*child)) child->Detach();
}
} // namespace

// The header: tabs and the repository's parts, arranged by the browser.
DatabaseViewImpl::Header::Header() : m_tabStyle(&NullStyle())
{
    SetFlow(2);
    m_repository.id = Key("repository").value;
    m_repository.SetParent(*this);
}

void DatabaseViewImpl::Header::OnSetStyle(const Style& style)
{
    m_tabStyle = &Sub(style, "Tab");
    m_left.SetStyle(Sub(style, "Left"));
    m_right.SetStyle(Sub(style, "Right"));
    m_repository.SetStyle(Sub(style, "Repository"));
    m_browse.SetStyle(Sub(style, "Browse"));
    m_edit.SetStyle(Sub(style, "Edit"));
    m_activity.SetStyle(Sub(style, "Activity"));
}

DatabaseViewImpl::DatabaseViewImpl(Database& database)
    : DatabaseView(database),
      m_databaseTable(&database.GetTable()),
      m_databaseWatch(database.GetTable().GetRevision() - 1),
      m_queryWatch(m_query->revision - 1),
      m_overlayStyle(&NullStyle()),
      m_queryStyle(&NullStyle()),
      m_chainStyle(&NullStyle()),
      m_itemStyle(&NullStyle()),
      m_progressStyle(&NullStyle()),
      m_header(Make<Header>()),
      m_tabKeys{Key(), Key()},
      m_queryArea(new (*Strova::Detail::kStandardAllocator) QueryArea(*this)),
      m_content(Make<RAZ::Object>()),
      m_footer(Make<RAZ::Object>()),
      m_footerArea(Make<RAZ::Object>()),
      m_footerEndArea(Make<RAZ::Object>()),
      m_options(Make<RAZ::Popup>()),
      m_bottomArea(Make<RAZ::Object>()),
      m_results(new (*Strova::Detail::kStandardAllocator) ResultsPane(*this)),
      m_panel(&NullObject())
{
    m_class = &kObjectType;
    // The listener joins the database's message list and can outlast the view; a weak reference
    // neither keeps the view alive nor is used after its end.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    m_listener = [self](WView text)
    {
        if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
            OnNotification(static_cast<DatabaseViewImpl&>(*self.Get()), text);
    };

    RAZ::Detail::EnableFocusCycle(*this);
    m_content->SetAxis(true, false, false, false);
    m_bottomArea->SetAxis(true, false, false, false);
    m_bottomArea->EnableClip(true);
    Place(*m_footerArea, *m_footer, 0, 3, 3);
    Place(*m_footerEndArea, *m_footer, 0, 0, 3);
    Place(*m_options, *m_footer, 0, 0, 3);

    // Starts level with the table, so only later changes count, while m_queryWatch starts one
    // behind and makes the query look changed at the first check.
    m_databaseWatch = database.GetTable().GetRevision();
    m_refreshStamp = static_cast<s32>(database.GetRefreshCount());
    // OnAttachWindow and OnDetachWindow, which register the view with the database, depend on
    // this.
    EnableOnAttachDetachWindow(true);
    Update();
}

DatabaseViewImpl::~DatabaseViewImpl()
{
    // Panels belong to their tabs and may be held elsewhere, so the shown one is taken out of the
    // view before the view goes.
    m_panel->Detach();
    m_panel = Reference<RAZ::Object>(&NullObject());
    for (RAZ::Object* area : {&m_header->m_area3, m_footerArea.Get(), m_footerEndArea.Get(), m_bottomArea.Get()})
        DetachAreaChildren(*area);
    DetachChildren(*m_queryArea);
    if (HasWindow()) Quib::DiscardOverlay(GetWindow().GetForeground(), Quib::kOverlayID);
    // The filters leave the map as they go; none may find the browser afterwards.
    for (u32 i = 0; i < m_filters.GetSize(); ++i)
        if (m_filters.GetValue(i)->Is<AbstractFilter>()) static_cast<AbstractFilter*>(m_filters.GetValue(i))->m_view = nullptr;
    // By now the filters have lost their pointer to the view, so none reaches back while the map
    // is emptied.
    m_filters.Clear();
    m_editPane->Detach();
    // The pane and the header may be held elsewhere: nothing of theirs may call back here.
    m_results->Detach();
    m_results->m_owner = nullptr;
    m_results->GetVector().SetCreateCallback(RAZ::kDefaultVectorCallback);
    DetachChildren(m_header->m_tabs);
    if (auto* list = m_listener.GetList()) list->Detach(m_listener);
}

void DatabaseViewImpl::RegisterTagVisualiser(Key column, const TagVisualiser& visualiser)
{
    if (TagVisualiser* found = m_visualisers.SearchValue(column))
        *found = visualiser;
    else
        m_visualisers.Insert(column, visualiser);
}

void DatabaseViewImpl::Refresh() { m_results->Initalise(*this); }

void DatabaseViewImpl::AddPanel(const Array<wchar_t>& title, RAZ::Object& panel)
{
    Reference<RAZ::Button> tab = Make<RAZ::Button>();
    tab->SetStyle(*m_header->m_tabStyle);
    RAZ::SetTextClip(*tab, 0);
    RAZ::SetText(*tab, title);
    Place(*tab, m_header->m_tabs, 0, 0, 3);
    panel.EnableClip(true);
    tab->SendBottom();
    Update();
    // The tab owns its panel from here: SelectTab and RemovePanel find it under this address.
    tab->OnStoreObject(AddressOf<RAZ::Object>(), Reference<Strova::Object>(&panel));
    // The handler is stored on the tab itself, so a strong reference to the tab would keep it
    // alive for good.
    Strova::Detail::WeakReference<RAZ::Object> self(*this), weakTab(*tab);
    Quib::SetLeftPressHandler(*tab,
                              [self, weakTab]
                              {
                                  if (self.IsAlive() && !RAZ::Detail::IsNull(*self) && weakTab.IsAlive())
                                      SelectTab(static_cast<DatabaseViewImpl&>(*self.Get()), *weakTab.Get());
                              });
    SelectTab(*this, *tab);
}

void DatabaseViewImpl::SelectTab(DatabaseViewImpl& view, RAZ::Object& tab)
{
    RAZ::Object* panel = Stored<RAZ::Object>(tab);
    // A tab that has no panel yet gets an empty one and keeps it.
    if (!panel)
    {
        Reference<RAZ::Object> made = Make<RAZ::Object>();
        tab.OnStoreObject(AddressOf<RAZ::Object>(), Reference<Strova::Object>(made.Get()));
        panel = made.Get();
    }
    // Without this return, the detach below would take the very panel just placed out of the view.
    if (panel == view.m_panel.Get()) return;
    for (RAZ::Core::Object* other = view.m_header->m_tabs.GetFirstChild(); other; other = other->GetNextSibling())
        static_cast<RAZ::Object&>(*other).Select(false);
    tab.Select(true);
    Place(*panel, *view.m_content, 0, 3, 3);
    panel->SendBottom();
    view.m_panel->Detach();
    view.m_panel = Reference<RAZ::Object>(panel);
    // Bit 1 of the flags picks the slot, so edit (3) remembers its tab in slot 1 and browse (1) in
    // slot 0; ReselectTab reads the same slot.
    view.m_tabKeys[(*view.m_viewFlags >> 1) & 1] = tab.GetID();
    panel->Update();
}

void DatabaseViewImpl::RemovePanel(Key key)
{
    RAZ::Core::Object* tab = m_header->m_tabs.GetFirstChild();
    while (tab)
    {
        // Fetched before the tab may be detached, which unlinks it from its siblings. The key is
        // compared with the panel's id, not the tab's.
        RAZ::Core::Object* next = tab->GetNextSibling();
        RAZ::Object* panel = Stored<RAZ::Object>(static_cast<RAZ::Object&>(*tab));
        if (panel && panel->GetID() == key) static_cast<RAZ::Object&>(*tab).Detach();
        tab = next;
    }
}

// Places where extensions can put their own controls. BuildLayout empties them on a full rebuild
// and then calls OnCreateView, so they are to be filled there again. An unknown area gives the
// null object.
RAZ::Object& DatabaseViewImpl::GetClientArea(u32 area)
{
    switch (area)
    {
    case kHeaderArea: return m_header->m_area3;
    case kFooterArea: return *m_footerArea;
    case kFooterEndArea: return *m_footerEndArea;
    case kBottomArea: return *m_bottomArea;
    default: return NullObject();
    }
}

void DatabaseViewImpl::EnableFilter(Key column, bool enable)
{
    RAZ::SetFlag(*this, Key(), false);
    const s32 at = m_filters.Search(column);
    if (enable)
    {
        // A disabled column has the placeholder as its entry; removing the entry leaves the place
        // free for a real filter.
        if (at >= 0) m_filters.Remove(static_cast<u32>(at));
    }
    else
    {
        // One plain object, kept on the view, takes the place of the filter of a disabled column,
        // however many are disabled.
        RAZ::Object* placeholder = Stored<RAZ::Object>(*this);
        if (!placeholder)
        {
            Reference<RAZ::Object> made = Make<RAZ::Object>();
            OnStoreObject(AddressOf<RAZ::Object>(), Reference<Strova::Object>(made.Get()));
            placeholder = made.Get();
        }
        if (at >= 0)
            m_filters.GetValue(static_cast<u32>(at)) = placeholder;
        else
            m_filters.Insert(column, placeholder);
    }
    // The value 4 asks BuildLayout for a full rebuild, which resets m_pending.
    m_pending = 4;
    Update();
}

void DatabaseViewImpl::StartQuickSearch() { m_results->m_search->Focus(); }

const DatabaseView::Selection& DatabaseViewImpl::GetSelection() const { return *m_results->m_selection; }

void DatabaseViewImpl::ShowAddRecordForm(const Data::Dynamic& defaults)
{
    if (!m_database->CheckAccess(kAdmin) || !HasWindow()) return;
    const Array<Key> fields = Browser::CollectFields(m_database->GetTable());
    // Captured by value below, so the database lives as long as the editor can still call back.
    Reference<Database> database(m_database);
    RAZ::Zone* zone = ShowMetaDataEditor(GetWindow().GetForeground(), Sub(GetStyle(), "Editor"), *m_database,
                                         fields.GetView(), defaults,
                                         [database](const Data::Dynamic& metadata)
                                         {
                                             Data::Dynamic item(metadata);
                                             SetStandardFields(item);
                                             Database::Chunks chunks;
                                             chunks.Insert(kMetaData, EncodeMetaData(item));
                                             database->AddItem(chunks);
                                         });
    if (!zone) return;
    // OnClock looks the zone up under this address and waits for it to close.
    OnStoreObject(AddressOf<RAZ::Zone>(), Reference<Strova::Object>(zone));
    const ObjectOf<RAZ::Size>* size = Stored<ObjectOf<RAZ::Size>>(*this);
    zone->SetSize(size ? size->GetValue() : RAZ::Size(0, 0));
    EnableOnClock(true);
}

// Watches for the editor closing, which it sees by the zone having no window any more. It then
// saves the zone's size for the next editor, gives the focus back to the list and stops the clock.
void DatabaseViewImpl::OnClock(float)
{
    RAZ::Zone* zone = Stored<RAZ::Zone>(*this);
    if (!zone)
    {
        EnableOnClock(false);
        return;
    }
    if (zone->HasWindow()) return;
    OnStoreObject(AddressOf<ObjectOf<RAZ::Size>>(),
                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<RAZ::Size>(zone->GetSize())));
    m_results->m_list->Focus();
    EnableOnClock(false);
    // Last, because zone is a plain pointer and this may drop the reference that keeps it alive.
    OnRemoveObject(AddressOf<RAZ::Zone>());
}

// Writes the query, the number of selected positions, the positions and the scroll offset. With
// rows 3 and 8 selected the part after the query is 2, 3, 8 and a float; Decode reads in the same
// order.
void DatabaseViewImpl::Encode(Data::Encoder& encoder) const
{
    m_query->Encode(encoder);
    const Selection& selection = GetSelection();
    encoder.Append(static_cast<u32>(selection.GetSize()));
    for (u32 i = 0; i < selection.GetSize(); ++i)
        encoder.Append(static_cast<u32>(selection.GetKey(i)));
    encoder.Append(static_cast<float>(m_results->m_list->GetView().GetOffset().y));
}

void DatabaseViewImpl::Decode(Data::Decoder& decoder)
{
    m_query->Decode(decoder);
    const u32 count = decoder.Read<u32>();
    Selection& selection = *m_results->m_selection;
    selection.Clear();
    // A count larger than the remaining data can hold selects nothing and reads no positions.
    if (decoder.CanHold(count, 4))
    {
        // The query is decoded before this, so the positions are checked against its own results.
        const u32 rows = m_query->GetResults().rows.GetSize();
        for (u32 i = 0; i < count; ++i)
        {
            const u32 position = decoder.Read<u32>();
            // A position the results no longer hold selects nothing.
            if (position < rows) selection.Retrieve(position);
        }
    }
    RememberSelection();
    float offset = decoder.Read<float>();
    // NaN or infinity from the data would otherwise become the scroll position.
    if (!std::isfinite(offset)) offset = 0;
    m_results->m_list->GetView().SetOffset(RAZ::Point(0, offset));
    m_results->m_list->Update();
    m_results->GetVector().Update();
}

// The repository view above the browser, found by its class name so that this library need
// not know it; null when there is none.
RAZ::Object* DatabaseViewImpl::FindRepositoryView(RAZ::Object& view)
{
    // The walk ends at the null object; the inner loop also accepts classes derived from the one
    // sought.
    for (RAZ::Object* o = &view.GetParent(); !RAZ::Detail::IsNull(*o); o = &o->GetParent())
        for (const ObjectClass* c = &o->GetClass(); c; c = c->parent)
            if (c->key == kRepositoryViewClass) return o;
    return nullptr;
}

void DatabaseViewImpl::OnNotification(DatabaseViewImpl& view, WView text)
{
    RAZ::Core::Context access;
    // Holds the view while the notification runs, in case a handler lets go of it.
    Reference<RAZ::Object> keep(&view);
    RAZ::Object* repository = FindRepositoryView(view);
    RAZ::Object& target = repository ? *repository : view;
    if (text.size)
    {
        const Array<wchar_t> copy(text);
        if (!Quib::EmitNotification(target, copy, Key("Nimbrel"))) Quib::ShowNotification(target, copy);
    }
    if (repository) repository->Update();
    view.Update();
}

void DatabaseViewImpl::OnAttachWindow()
{
    // Taken out first, so that attaching again never puts the listener in twice.
    if (auto* list = m_listener.GetList()) list->Detach(m_listener);
    m_database->messages.Prepend(m_listener);
    m_database->RegisterClient();
    Update();
}

void DatabaseViewImpl::OnDetachWindow()
{
    m_database->UnregisterClient();
    if (auto* list = m_listener.GetList()) list->Detach(m_listener);
}

// Bit 0 decides first: 1 is browse, 3 is edit, while 0 and 2 are both compact, as in BuildLayout.
Key DatabaseViewImpl::ModeKey(u8 flags)
{
    switch (flags & 3)
    {
    case 1: return Key("Browse");
    case 3: return Key("Edit");
    default: return Key("Compact");
    }
}

void DatabaseViewImpl::ReselectTab(DatabaseViewImpl& view)
{
    RAZ::Object& tabs = view.m_header->m_tabs;
    if (!tabs.GetFirstChild()) return;
    const Key wanted = view.m_tabKeys[(*view.m_viewFlags >> 1) & 1];
    // The first tab serves when the remembered one no longer exists.
    RAZ::Core::Object* chosen = tabs.GetFirstChild();
    for (RAZ::Core::Object* tab = tabs.GetFirstChild(); tab; tab = tab->GetNextSibling())
        if (static_cast<RAZ::Object&>(*tab).GetID() == wanted)
        {
            chosen = tab;
            break;
        }
    SelectTab(view, static_cast<RAZ::Object&>(*chosen));
    if (tabs.GetNumChildren() >= 2)
        RAZ::Detail::Show(tabs);
    else
        RAZ::Detail::Hide(tabs);
}

// In variant the value 4 asks for a full rebuild, 1 for the large layout and 2, together with 1,
// for editing: 4 and 6 give compact, 5 browse and 7 edit. The parts are detached, placed anew for
// the mode and offered to the extensions; only then are the results and the tab set up.
void DatabaseViewImpl::BuildLayout(DatabaseViewImpl& view, u8 variant)
{
    if (!(variant & 4))
    {
        ReselectTab(view);
        return;
    }
    const bool big = variant & 1, edit = big && (variant & 2);
    view.m_pending = 0;
    Header& header = *view.m_header;
    for (RAZ::Object* area : {&header.m_area3, view.m_footerArea.Get(), view.m_footerEndArea.Get(), view.m_bottomArea.Get()})
        DetachAreaChildren(*area);
    // The parts are unhooked first, as the modes give them different parents and a different
    // order.
    DetachChildren(*view.m_content);
    view.m_content->Detach();
    view.m_queryArea->Detach();
    view.m_panel->Detach();

    const Key big_{"Big"};
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&view), static_cast<RAZ::Object*>(&header), view.m_content.Get(),
                           static_cast<RAZ::Object*>(view.m_queryArea.Get())})
        if (big && !edit)
            o->SetState(big_, 0);
        else
            o->ClearState(big_);
    const Key resizeX{"resize-x"};
    if (!big)
    {
        view.m_queryArea->EnableAutoFit(false, true, true);
        view.SetAxis(true, false, false, false);
        Place(*view.m_panel, *view.m_content, 0, 3, 3);
        Place(*view.m_footer, *view.m_content, 0, 0, 3);
        Place(*view.m_queryArea, view, 0, 0, 3);
        Place(*view.m_content, view, 0, 3, 3);
        Place(*view.m_bottomArea, view, 0, 0, 3);
        RAZ::SetFlag(*view.m_content, resizeX, false);
        header.m_right.Detach();
        header.m_browse.Detach();
        header.m_edit.Detach();
        Place(header.m_left, header, 0, 3, 3);
        Place(header.m_area0, header.m_left, 0, 0, 3);
        Place(header.m_tabs, header.m_left, 0, 0, 3);
        Place(header.m_repository, header.m_left, 0, 3, 3);
        Place(header.m_area3, header.m_left, 0, 0, 3);
        Place(header.m_area1, header.m_left, 0, 0, 3);
    }
    else
    {
        if (!edit)
        {
            view.m_queryArea->EnableAutoFit(false, false, true);
            view.SetAxis(false, true, false, false);
            Place(*view.m_panel, *view.m_content, 0, 3, 3);
            Place(*view.m_bottomArea, *view.m_content, 0, 0, 3);
            Place(*view.m_footer, *view.m_content, 0, 0, 3);
            Place(*view.m_content, view, 0, 0, 3);
            Place(*view.m_queryArea, view, 0, 3, 3);
            RAZ::SetFlag(*view.m_content, resizeX, true);
            header.m_browse.SetState(RAZ::Object::kSelected, 3000);
            header.m_edit.ClearState(RAZ::Object::kSelected);
        }
        else
        {
            view.m_queryArea->EnableAutoFit(false, true, true);
            view.SetAxis(false, false, false, false);
            // One pane for the view's life.
            if (RAZ::Detail::IsNull(*view.m_editPane)) view.m_editPane = Reference<RAZ::Object>(Make<RAZ::Split>().Get());
            RAZ::Object& pane = *view.m_editPane;
            Place(pane, view, 0, 0, 3);
            pane.SetAxis(true, false, false, false);
            Place(*view.m_queryArea, pane, 0, 0, 3);
            Place(*view.m_panel, *view.m_content, 0, 3, 3);
            Place(*view.m_bottomArea, *view.m_content, 0, 0, 3);
            Place(*view.m_content, pane, 0, 3, 3);
            RAZ::SetFlag(pane, resizeX, true);
            RAZ::SetFlag(*view.m_content, resizeX, false);
            header.m_browse.ClearState(RAZ::Object::kSelected);
            header.m_edit.SetState(RAZ::Object::kSelected, 3000);
        }
        // The header's right part takes the split size of the view's first child, so that the
        // header divides where the body does.
        if (RAZ::Core::Object* first = view.GetFirstChild())
            header.SetSplitSize(header.m_right, view.GetSplitSize(static_cast<RAZ::Object&>(*first)));
        RAZ::SetFlag(header.m_right, resizeX, true);
        Place(header.m_area0, header.m_left, 0, 0, 3);
        Place(header.m_repository, header.m_left, 1, 1, 3);
        Place(header.m_area3, header.m_left, 1, 2, 1);
        Place(header.m_tabs, header.m_right, 0, 3, 3);
        Place(header.m_area1, header.m_right, 0, 0, 3);
        Place(header.m_right, header, 0, 0, 3);
        Place(header.m_left, header, 0, 3, 3);
    }
    // The pane is only taken out, not dropped, and is used again at the next edit layout.
    if (!edit) view.m_editPane->Detach();

    view.RestoreSelection();

    const Key mode = ModeKey(*view.m_viewFlags);
    // An extension may let go of the view while it is being called.
    Reference<DatabaseViewImpl> keep(&view);
    for (const Reference<Extension>& extension : view.m_database->GetExtensions())
        extension->OnCreateView(view, mode);
    DetachChildren(*view.m_queryArea);
    // One behind the revision, so the query counts as changed at the next check.
    view.m_queryWatch = view.m_query->revision - 1;
    view.m_results->Initalise(view);
    view.RememberSelection();
    // Done at the end, so that tabs added by the extensions are counted and the remembered one can
    // be found among them.
    ReselectTab(view);
}

// Turns positions into unique ids, which still name the same records after sorting or filtering;
// positions past the results are left out.
void DatabaseViewImpl::RememberSelection()
{
    m_selectedIds.clear();
    const Query::Results& results = m_query->GetResults();
    const Selection& selection = *m_results->m_selection;
    for (u32 i = 0; i < selection.GetSize(); ++i)
        if (selection.GetKey(i) < results.rows.GetSize()) m_selectedIds.insert(UniqueIdOf(results, selection.GetKey(i)));
}

void DatabaseViewImpl::RememberSelected(u32 position, bool selected)
{
    const Query::Results& results = m_query->GetResults();
    if (position >= results.rows.GetSize()) return;
    if (selected)
        m_selectedIds.insert(UniqueIdOf(results, position));
    else
        m_selectedIds.erase(UniqueIdOf(results, position));
}

void DatabaseViewImpl::RestoreSelection()
{
    // The order of the results may have changed since the user saw them.
    // One pass over the results: a select-all over many records stays cheap at every edit.
    Selection& selection = *m_results->m_selection;
    // Cleared even when no ids are remembered, as old positions may now mean other records.
    selection.Clear();
    if (m_selectedIds.empty()) return;
    const Query::Results& results = m_query->GetResults();
    for (u32 i = 0; i < results.rows.GetSize(); ++i)
        if (m_selectedIds.count(UniqueIdOf(results, i))) selection.Retrieve(i);
}

void DatabaseViewImpl::ResetResults()
{
    const u32 count = m_query->GetResults().rows.GetSize();
    RAZ::Vector& list = m_results->GetVector();
    // With an unchanged count the items stay and lose only their selection; with another count the
    // list is emptied.
    if (count == list.GetNumItem())
        list.SelectNone();
    else
        list.Clear();
    m_results->m_list->GetView().SetOffset(RAZ::kOrigin);
    m_queryWatch = m_query->revision - 1;
    m_results->Update();
    Update();
}

void DatabaseViewImpl::RefreshResults() { ResetResults(); }
} // namespace Nimbrel
