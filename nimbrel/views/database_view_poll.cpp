// The browser's poll, its messages, its context menus and its styles, and the results pane.
#include "nimbrel/local.h"
#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "nimbrel/views/browser_private.h"
#include "quib/kit/notifications.h"
#include "nimbrel/views/selection.h"
#include "quib/kit/wizard.h"
#include "strova/data/codec.h"
#include "strova/glx/animation.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/call_state.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"

#include <cstring>

namespace Nimbrel
{
using namespace BrowserPrivate;

namespace
{
using PathList = ObjectOf<Array<Array<wchar_t>>>;

// An object counts as inside itself, since the comparison runs before the climb. GetParent returns
// a reference, so the top of the tree is recognised by IsNull and not by a null pointer.
bool IsInside(const RAZ::Object& object, const RAZ::Object& ancestor)
{
    for (const RAZ::Object* o = &object; !RAZ::Detail::IsNull(*o); o = &o->GetParent())
        if (o == &ancestor) return true;
    return false;
}

// The label of a row: a 16-bit-counted text in the heap.
template <class C, bool kLabelled>
RAZ::Object& CreateListItem(u32 index, DatabaseViewImpl& view, const Quib::Database::Column* column)
{
    // Without a string column the row is a bare object. Initalise passes a null column in that
    // case, so this branch must return before anything reads the column.
    if constexpr (!kLabelled)
    {
        return *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    }
    else
    {
        const Query::Results& results = view.GetQuery().GetResults();
        // Holds the table for the whole call, because field and bytes below are views into its
        // storage.
        Reference<const Quib::Database::Table> table(results.table);
        Array<wchar_t> text;
        // A row number past the results leaves the text empty, so the list still gets a label
        // object to show.
        if (index < results.rows.GetSize())
        {
            const ArrayViewOfType<const u8> field = table->GetField(results.rows[index], *column);
            u32 reference = 0;
            // The field holds a 32-bit reference to the text and not the text itself. It is copied
            // byte by byte, since a field inside a packed record need not be aligned; a field
            // shorter than four bytes leaves the reference at 0.
            if (field.size >= 4) std::memcpy(&reference, field.data, 4);
            const ArrayViewOfType<const u8> bytes = table->GetData(reference);
            if constexpr (sizeof(C) == 1)
            {
                text = Widen(CView(reinterpret_cast<const char*>(bytes.data), bytes.size));
            }
            else
            {
                // A pair is one character, as the record editor reads it.
                text.SetSize(bytes.size / 2);
                // The array is first sized for the largest possible result, one character for each
                // 16-bit unit, then cut to the count that ReadText16 returns. Six bytes make room
                // for three characters; if two of the units form a pair, two characters remain.
                text.SetSize(Data::Detail::ReadText16(bytes.data, text.GetData(), bytes.size / 2));
            }
        }
        RAZ::Label* label = new (*Strova::Detail::kStandardAllocator) RAZ::Label(std::move(text), 0);
        label->SetStyle(*view.m_itemStyle);
        label->Accommodate();
        return *label;
    }
}

// These are the two types whose fields CreateListItem can turn into text, so Initalise uses the
// test to choose a label column.
bool IsString(const Quib::Database::Column& column)
{
    const DataType type = GetDataType(column);
    return type == CString || type == WString;
}
} // namespace

// The pane builds its own tree here, but three buttons stay without a parent: OnUpdate places the
// clear button when it is wanted, and OnAttachWindow puts the previous and next buttons in the
// owner's footer.
DatabaseViewImpl::ResultsPane::ResultsPane(DatabaseViewImpl& owner)
    : m_owner(&owner),
      m_query(&owner.GetQuery()),
      m_clear(new (*Strova::Detail::kStandardAllocator) RAZ::Button()),
      m_search(new (*Strova::Detail::kStandardAllocator) RAZ::TextEdit(false)),
      m_count(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      m_searchBar(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      m_list(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(false, false, true)),
      m_prev(new (*Strova::Detail::kStandardAllocator) RAZ::Button()),
      m_next(new (*Strova::Detail::kStandardAllocator) RAZ::Button())
{
    Reference<RAZ::Vector> vector(new (*Strova::Detail::kStandardAllocator) RAZ::Vector());
    m_list->SetContent(*vector);
    // Points at the selection inside the vector rather than at a copy, so what the view changes
    // through m_selection is what the list itself reads. The pointer is good for as long as the
    // vector is.
    m_selection = &vector->selection->GetValue();
    RAZ::Detail::BeginForwarding(*this, *m_list, RAZ::Keys::kKeyDown);
    RAZ::SetFlag(*m_searchBar, RAZ::Detail::kWantsFocusFlag, true);
    RAZ::SetFlag(*m_list, RAZ::Detail::kWantsFocusFlag, true);
    vector->SetID(Key("Results"));
    vector->SetSelectionMode(RAZ::AbstractList::kModeMulti);
    SetAxis(true, false, false, false);
    m_searchBar->EnableAutoFit(false, true, true);
    Place(*m_searchBar, *this, 0, 0, 3);
    Place(*m_search, *m_searchBar, 0, 3, 3);
    Place(*m_count, *m_searchBar, 0, 0, 3);
    RAZ::SkipExit(*m_clear, false);
    Place(*m_list, *this, 0, 3, 3);
    // Asks for the attach and detach calls that this class overrides; the previous and next
    // buttons get their place in the footer through them.
    EnableOnAttachDetachWindow(true);
}

// The two buttons hang in the owner's footer and not under this pane, so taking the pane apart
// would not remove them from there.
DatabaseViewImpl::ResultsPane::~ResultsPane()
{
    m_prev->Detach();
    m_next->Detach();
}

// Chooses how the list makes its rows. A factory stored on the view comes first. Otherwise the
// label is the sort column if that holds text, else the first text column, else nothing. A table
// sorted by a date, with columns UInt32, Tags and WString, is labelled from the third.
void DatabaseViewImpl::ResultsPane::Initalise(DatabaseViewImpl& view)
{
    RAZ::Vector& list = GetVector();
    if (RowFactory* factory = Stored<RowFactory>(view))
    {
        list.SetCreateCallback(factory->GetValue());
        return;
    }
    const Quib::Database::Table& table = view.GetDatabase().GetTable();
    const Quib::Database::Column* label = view.GetDatabase().GetSortColumn();
    if (label && !IsString(*label)) label = nullptr;
    if (!label)
        for (const Reference<Quib::Database::Column>& column : table.GetColumns())
            if (IsString(*column))
            {
                label = column.Get();
                break;
            }
    // The callbacks below keep plain pointers to the view and to the column, and the list calls
    // them whenever it needs a row. Both must therefore outlive the callback, or the callback must
    // be set again.
    DatabaseViewImpl* owner = &view;
    // The column's type is settled once, here, and picks the template instance. CreateListItem
    // does not check it again, so a pairing of the wrong character size with a column would
    // misread its bytes.
    if (!label)
        list.SetCreateCallback([owner](u32 i) -> RAZ::Object& { return CreateListItem<char, false>(i, *owner, nullptr); });
    else if (GetDataType(*label) == WString)
        list.SetCreateCallback([owner, label](u32 i) -> RAZ::Object&
                               { return CreateListItem<unsigned short, true>(i, *owner, label); });
    else
        list.SetCreateCallback([owner, label](u32 i) -> RAZ::Object& { return CreateListItem<char, true>(i, *owner, label); });
}

// The footer area belongs to the owner, so the buttons are placed there each time the pane joins a
// window and taken out again in OnDetachWindow.
void DatabaseViewImpl::ResultsPane::OnAttachWindow()
{
    if (!m_owner) return;
    Place(*m_prev, m_owner->GetClientArea(kFooterEndArea), 0, 0, 3);
    Place(*m_next, m_owner->GetClientArea(kFooterEndArea), 0, 0, 3);
}

void DatabaseViewImpl::ResultsPane::OnDetachWindow()
{
    m_prev->Detach();
    m_next->Detach();
}

void DatabaseViewImpl::ResultsPane::OnUpdate()
{
    if (!m_owner) return;
    const u32 n = m_query->GetResults().rows.GetSize();
    // The list is told the number of rows on each update. The rows themselves are made through the
    // callback that Initalise set.
    GetVector().SetNumItem(n);
    // The field refreshes only for a search set from outside: its own edits are already shown,
    // and the refresh would drop the selection that an undo step brings back.
    const Array<wchar_t>& wanted = m_query->GetQuickSearch();
    if (RAZ::GetText(GetSearchText()) != wanted)
    {
        RAZ::SetText(GetSearchText(), wanted);
        RAZ::Detail::CallVoid(*m_search->behaviour, Key("Update"));
    }
    // The clear button shows while the search field has the focus or a search is set. An empty
    // field that loses the focus therefore drops the button at the next update.
    if (&RAZ::Core::desktop->GetFocus() == &GetSearchText() || !m_query->GetQuickSearch().Empty())
    {
        // The parent tells whether the button is already in the bar. Without this test each update
        // would place it again and start its entrance anew.
        if (&m_clear->GetParent() != m_searchBar.Get())
        {
            Place(*m_clear, *m_searchBar, 0, 0, 3);
            m_clear->SendBottom();
            RAZ::Enter(*m_clear, 3);
        }
    }
    else if (&m_clear->GetParent() == m_searchBar.Get())
        RAZ::Exit(*m_clear, true);
    // Twelve rows give the digits 12 followed by the kItems text.
    Array<wchar_t> count = Decimal(n);
    count.Push(kItems);
    RAZ::SetText(*m_count, std::move(count));
}

bool DatabaseViewImpl::QueryArea::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The release that ends a reorder toggles nothing.
    if (message.key == RAZ::Keys::kMouseUp && st_reordering)
        st_reordering = 0;
    else if (message.key == RAZ::Keys::kMouseUp)
    {
        // A chip is a direct child of its cloud, so the parent's type identifies it. The chip's id
        // is the tag's key, set by TagCloud::OnUpdate, and the cloud supplies the column. With
        // modifier bit 1 held the tag is added to or taken out of the selection; otherwise it
        // replaces the selection.
        RAZ::Object& parent = source.GetParent();
        if (parent.Is<TagCloud>())
        {
            SetTag(*m_owner, static_cast<TagCloud&>(parent).m_column, Key(static_cast<u32>(source.id)),
                   (Strova::System::GetModifierKeys() & 1) != 0);
            return true;
        }
        if (source.Is<RAZ::Popup>())
        {
            static_cast<RAZ::Popup&>(source).behaviour->Open();
            return true;
        }
    }
    return RAZ::List::OnMessage(source, message);
}

void DatabaseViewImpl::Chain::OnUpdate() { UpdateChildren(*this); }

// Brings the view in line with its database and its query. The steps depend on their order:
// database changes are noticed first, the layout is built from them, the selection is restored,
// and the filter rows are rebuilt last, if the query moved on.
void DatabaseViewImpl::OnUpdate()
{
    // Keeps the view alive to the end of the call, even if something run below drops the last
    // other reference.
    Reference<DatabaseViewImpl> keep(this);
    Database& database = *m_database;
    const Database::Activity* activity = database.GetActivity();
    if (activity && activity->show)
    {
        Array<wchar_t> text(activity->text);
        text.Push(WView(L"..."));
        Quib::ShowProgressOverlay(*this, text, *m_overlayStyle, Quib::kOverlayID);
    }
    else
        Quib::DiscardOverlay(*this, Quib::kOverlayID);

    bool changed = false;
    // Two counters tell two kinds of change apart. A new revision alone means records were edited,
    // removed or sorted again; a new refresh count as well sets bit 4 in m_pending and so asks for
    // a full rebuild. Both watches are stored at once, so the same change is not handled twice.
    if (m_databaseTable->GetRevision() != m_databaseWatch)
    {
        m_databaseWatch = m_databaseTable->GetRevision();
        if (static_cast<s32>(database.GetRefreshCount()) != m_refreshStamp)
        {
            m_refreshStamp = static_cast<s32>(database.GetRefreshCount());
            m_pending = 4;
        }
        changed = true;
    }
    // Decided before BuildLayout runs, so that nothing it does to the flags can alter the test
    // below. View flags of 1 with a pending 4 pass 5 to BuildLayout and make this true.
    const bool rebuild = ((*m_viewFlags | m_pending) & 4) != 0;
    BuildLayout(*this, static_cast<u8>((*m_viewFlags | m_pending) & 7));
    if (changed && !rebuild)
    {
        // An edit, a removal or a re-sort moves records under the rows: the selection follows
        // its records and the rows are made again from the table.
        RestoreSelection();
        m_results->Update();
    }

    // Rows that appear after a synchronisation do not animate.
    RAZ::AnimationScope animations(RAZ::AnimationScope::st_enabled && !changed);
    UpdateChildren(*m_queryArea);
    // The filter rows are made again just when the query's revision differs from the one last
    // seen. The new revision is stored before the rebuild.
    if (m_query->revision != m_queryWatch)
    {
        m_queryWatch = m_query->revision;
        RebuildRows();
    }
    // After a database change the row numbers may stand for other records, so the selection is
    // recorded only by an update that saw no such change.
    if (!changed) RememberSelection();
    RAZ::Core::Context access;
    RAZ::Detail::UpdateNow(*m_queryArea);
}

// Lays out one row for each stage of the query and one widget for each filter in it. Widgets that
// already exist for a column move to their new row instead of being made again, so they keep their
// state and contents.
void DatabaseViewImpl::RebuildRows()
{
    // These references carry the present widgets across DetachChildren, which takes away the rows
    // that held them. They must last until the stages have been walked, because m_filters is
    // searched for them there.
    std::vector<Reference<RAZ::Object>> kept;
    for (u32 i = 0; i < m_filters.GetSize(); ++i)
        kept.emplace_back(m_filters.GetValue(i));
    m_query->GetResults();
    DetachChildren(*m_queryArea);
    const bool browse = IsBig();
    const Quib::Database::Table& table = m_database->GetTable();
    const Visualisers& visualisers = browse ? m_visualisers : m_otherVisualisers;
    for (const Query::Stage& stage : m_query->GetStages())
    {
        // One filter with a visualiser makes the whole row visual: the row then gets the other
        // alignment and clips its contents. Outside the big view this stays false, whatever the
        // visualisers hold.
        bool visual = false;
        for (const Query::Filter& filter : stage)
            if (const TagVisualiser* found = visualisers.SearchValue(filter.key); browse && found && !found->IsEmpty())
                visual = true;
        Reference<Chain> row(new (*Strova::Detail::kStandardAllocator) Chain());
        row->SetAlignment(0, visual ? 3 : 0, 3);
        if (visual) row->EnableClip(true);
        row->SetAxis(true, false, false, false);
        row->SetStyle(*m_chainStyle);
        row->SetParent(*m_queryArea);
        for (const Query::Filter& filter : stage)
        {
            // The AbstractFilter constructor enters each widget in m_filters under its column's
            // key, which is how an earlier one is found here. It gets an update, as its counts and
            // values may differ now.
            if (RAZ::Object** existing = m_filters.SearchValue(filter.key))
            {
                (*existing)->SetParent(*row);
                (*existing)->Update();
                continue;
            }
            const Quib::Database::Column* column = GetColumnByID(table, filter.key);
            // A filter on a column the table lacks gets no widget, but its row is still there for
            // the other filters of the stage.
            if (!column) continue;
            const ColumnData* data = GetColumnData(*column);
            const TagVisualiser* found = visualisers.SearchValue(filter.key);
            // The fallback lets the cloud take a reference in either case. TagCloud keeps the
            // address, so the map entry or m_nullVisualiser must live as long as the widget.
            const TagVisualiser& visualiser = found ? *found : m_nullVisualiser;
            const bool valid = !visualiser.IsEmpty();
            Reference<RAZ::Object> widget;
            switch (GetDataType(*column))
            {
            case UInt32:
                widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) IntFilter(*this, filter.key));
                widget->SetStyle(Sub(*m_queryStyle, "Int"));
                break;
            case Date32:
                widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) DateFilter(*this, filter.key));
                widget->SetStyle(Sub(*m_queryStyle, "Date"));
                break;
            // Qualified, because inside this class plain Enum is the widget created below. A
            // column of this type gets that widget unless it carries the tags flag or has a
            // visualiser; in those cases it falls through and is shown as a cloud, like a Tags
            // column.
            case Nimbrel::Enum:
                if (!(data && data->CheckFlag(Key("tags"))) && !valid)
                {
                    widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Enum(*this, filter.key));
                    widget->SetStyle(Sub(*m_queryStyle, "Enum"));
                    break;
                }
                [[fallthrough]];
            case Tags:
                widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) TagCloud(*this, filter.key, visualiser));
                widget->SetStyle(Sub(*m_queryStyle, "TagCloud"));
                widget->SetAlignment(0, valid ? 3 : 0, 3);
                break;
            // Goes on to the next filter of the stage and not just out of the switch, so that the
            // null widget never reaches SetParent.
            default: continue;
            }
            widget->SetParent(*row);
            kept.push_back(widget);
        }
    }
    // Widgets that found a row are held by it now. The others lose the reference kept here, and as
    // one is destroyed its destructor takes its entry out of m_filters.
    kept.clear();
    m_results->Update();
    for (RAZ::Object* area : {&m_header->m_area3, m_footerArea.Get(), m_footerEndArea.Get(), m_bottomArea.Get(), m_panel.Get()})
        UpdateChildren(*area);
}

// The event goes out even when the index is past the results; its record is then empty, so
// handlers must be ready for that.
void DatabaseViewImpl::SendItemEvent(ItemEventType type, u32 index, RAZ::Object& item)
{
    const Query::Results& results = m_query->GetResults();
    Quib::Database::Table::ConstRecord record;
    if (index < results.rows.GetSize())
    {
        const Quib::Database::Table& table = *results.table;
        // The results hold record numbers, and the record's address is the table's base plus that
        // number times the record size: record 3 of 40 bytes each starts at byte 120. The product
        // is taken in 64 bits, since record 100,000,000 at 64 bytes lies beyond what 32 bits can
        // hold.
        record = Quib::Database::Table::ConstRecord(
            table, const_cast<u8*>(table.GetRecords().GetData()) + u64(results.rows[index]) * table.GetRecordSize(), true);
    }
    ItemEvent::Emit(*this, type, record, item);
}

// Sorts messages by source first and by kind after that. False lets a message travel on, true ends
// it here. The search field comes first because it answers for itself, so its messages never reach
// the general cases below.
bool DatabaseViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Reference<DatabaseViewImpl> keep(this);
    ResultsPane& pane = *m_results;
    RAZ::Vector& list = pane.GetVector();
    if (&source == &pane.GetSearchText())
    {
        if (message.key == RAZ::Keys::kTransaction)
        {
            // Works on a copy, so the field's own text stays as typed whatever the query does with
            // the array.
            Array<wchar_t> text(RAZ::GetText(source));
            m_query->SetQuickSearch(text);
            RefreshResults();
        }
        else if (message.key == RAZ::Keys::kFocus || message.key == RAZ::Keys::kLoseFocus)
            RefreshResults();
        // A Command chord the field left is the program's shortcut (Control+Q quits), as from
        // any other field.
        if (message.key == RAZ::Keys::kKeyDown &&
            (RAZ::ReadArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers, Strova::Flags<u8>()).value &
             Strova::System::kModifierCommand))
            return false;
        return true;
    }
    // The click on the clear button empties the search further down; its release moves the focus
    // to the list. With no text and no focus in the field, the next update of the pane removes the
    // button.
    if (message.key == RAZ::Keys::kMouseUp)
    {
        if (&source != pane.m_clear.Get()) return false;
        pane.m_list->Focus();
        return true;
    }
    if (message.key == RAZ::Keys::kFocus)
    {
        // The bar itself has nothing to edit, so it hands the focus to the field. Focus that lands
        // outside the query area drops the selected filter row. The message goes on in both cases.
        if (&source == pane.m_searchBar.Get())
            pane.m_search->Focus();
        else if (!IsInside(source, *m_queryArea))
            m_queryArea->SelectNone();
        return false;
    }
    if (const u8 click = RAZ::IsClick(message))
    {
        // The three buttons are tested before the kind of click, so a click that would open the
        // context menu elsewhere still acts as a plain one on them.
        if (&source == pane.m_clear.Get())
        {
            Array<wchar_t> empty;
            m_query->SetQuickSearch(empty);
            RefreshResults();
            return true;
        }
        if (&source == pane.m_prev.Get())
        {
            list.SelectPrev(false);
            return true;
        }
        if (&source == pane.m_next.Get())
        {
            list.SelectNext(false);
            return true;
        }
        if (click & 2)
        {
            Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(Sub(GetStyle(), "Menu"));
            FillContextMenu(*menu, source);
            return true;
        }
        return false;
    }
    if (message.key == RAZ::Keys::kListSelect)
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        const bool state = RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false);
        if (&source == &list)
        {
            // A message without an index reads as 0xFFFFFFFF, which fails this test like any row
            // that is gone.
            if (index >= m_query->GetResults().rows.GetSize()) return true;
            for (RAZ::Object* area : {&m_header->m_area3, m_footerArea.Get(), m_footerEndArea.Get(), m_bottomArea.Get(), m_panel.Get()})
                UpdateChildren(*area);
            if (state)
            {
                // The selection is changed before the event is sent, so a handler that reads it
                // sees the new state. The size then picks the event: choosing row 5 while row 2 is
                // selected gives two entries and kSelectedMore.
                pane.m_selection->Retrieve(index);
                SendItemEvent(pane.m_selection->GetSize() > 1 ? kSelectedMore : kSelected, index, NullObject());
            }
            else
            {
                // Search returns a position, negative if the row is absent, and Remove wants that
                // position and not the row number.
                if (const s32 at = pane.m_selection->Search(index); at >= 0) pane.m_selection->Remove(static_cast<u32>(at));
                SendItemEvent(kDeselected, index, NullObject());
            }
            RememberSelected(index, state);
            return true;
        }
        if (&source == m_queryArea.Get() && state)
        {
            // The index counts the query area's children, so the row is found by walking the
            // siblings. An index past the last one focuses nothing.
            u32 i = 0;
            for (RAZ::Core::Object* row = m_queryArea->GetFirstChild(); row; row = row->GetNextSibling(), ++i)
                if (i == index)
                {
                    row->Focus();
                    break;
                }
        }
        return true;
    }
    if (message.key == RAZ::kListLoad && &source == &list)
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        const Query::Results& results = m_query->GetResults();
        Quib::Database::Table::ConstRecord record;
        if (index < results.rows.GetSize())
        {
            const Quib::Database::Table& table = *results.table;
            record = Quib::Database::Table::ConstRecord(
                table, const_cast<u8*>(table.GetRecords().GetData()) + u64(results.rows[index]) * table.GetRecordSize(), true);
        }
        // Handlers get the first say; only if Emit returns false does the editor open. The record
        // is built here again because SendItemEvent does not pass on that answer.
        if (!ItemEvent::Emit(*this, kActivated, record, NullObject())) Browser::EditSelection(*this);
        return true;
    }
    if (message.key == RAZ::kListDrag && &source == &list)
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        RAZ::Object* row = nullptr;
        // The list has objects just for a window of rows: live[0] is row list.first. With first at
        // 40, row 43 is live[3]. Row 12 fails the first test, before the unsigned subtraction
        // could wrap.
        if (index >= static_cast<u32>(list.first) && index - static_cast<u32>(list.first) < list.live.GetSize())
            row = list.live[index - static_cast<u32>(list.first)];
        if (!row) return true;
        // The row's present size is read first and then fixed, and a payload from an earlier drag
        // is removed before kDragged goes out. Handlers receive the row itself as the item.
        const RAZ::Rect rect = RAZ::GetAbsRect(*row);
        RAZ::SetBounds(*row, Key(0u), rect.size, RAZ::kLarge);
        row->OnRemoveObject(RAZ::Detail::DragPayloadAddress());
        SendItemEvent(kDragged, index, *row);
        return true;
    }
    if (message.key == RAZ::kListReorder && &source == m_queryArea.Get())
    {
        // Raised at every stage of the drag, so the mouse release that ends it is not taken by
        // QueryArea::OnMessage for a click on a chip. The query is changed at the end stage alone;
        // a message without a stage counts as the beginning.
        st_reordering = 1;
        if (RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::kTransactionBegin) == RAZ::kTransactionEnd)
        {
            m_query->Reorder(RAZ::ReadArgument<u32>(message, RAZ::kFromKey, 0), RAZ::ReadArgument<u32>(message, RAZ::kToKey, 0));
            Update();
        }
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message); menu && &source == m_options.Get())
    {
        Browser::PopulateMenu(*this, *menu, kMainMenu);
        return true;
    }
    // Folders dragged or dropped on a local database join its watched folders.
    const bool local = m_database->Is<Local::Database>();
    const PathList* paths = nullptr;
    if (message.key == RAZ::Keys::kDragOver || message.key == RAZ::Keys::kDragDrop)
    {
        if (RAZ::Object* dragged = RAZ::IsDragDrop(message, message.key)) paths = RAZ::GetDragPayload<PathList>(*dragged);
    }
    else if (message.key == RAZ::Keys::kDropExternal)
    {
        const Strova::Object* data = RAZ::FindObjectArgument<Strova::Object>(message, RAZ::Keys::kData);
        if (data && data->Is<PathList>()) paths = static_cast<const PathList*>(data);
    }
    if (paths)
    {
        // Paths mean something to a local database alone, and the cast further down relies on this
        // test.
        if (!local || paths->GetValue().Empty()) return false;
        const Array<wchar_t>& first = paths->GetValue()[0];
        // Only the first path is looked at, and a closing slash marks it as a folder: "/Music/"
        // passes, "/Music/a.wav" does not. While the drag is still moving, the same test just
        // answers whether a drop would be taken.
        const bool folder = !first.Empty() && first[first.GetSize() - 1] == L'/';
        if (message.key == RAZ::Keys::kDragOver) return folder;
        if (!folder) return false;
        Local::AddPath(static_cast<Local::Database&>(*m_database), first);
        Update();
        return true;
    }
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == 31)
    {
        ShowAddRecordForm(Data::Dynamic());
        return true;
    }
    return false;
}

// The menu depends on where the click fell: filter toggles and a reset over the query area, record
// and selection commands over the list, nothing elsewhere.
void DatabaseViewImpl::FillContextMenu(RAZ::Menu& menu, RAZ::Object& source)
{
    if (IsInside(source, *m_queryArea))
    {
        // A bool stored on the view can turn the toggles off; without one they are shown.
        const ObjectOf<bool>* toggles = Stored<ObjectOf<bool>>(*this);
        if (!toggles || toggles->GetValue())
        {
            const DataType types[] = {Nimbrel::Enum, Tags};
            const auto chains = GetChains(*m_database, ArrayViewOfType<const DataType>(types, 2));
            for (const Reference<Quib::Database::Column>& column : m_database->GetTable().GetColumns())
            {
                const s32 at = chains.Search(column.Get());
                if (at < 0) continue;
                // A tick means that some stage begins with this column. With the stages A, B and
                // then C alone, A and C are ticked and B is not.
                bool begins = false;
                for (const Query::Stage& stage : m_query->GetStages())
                    if (!stage.Empty() && stage[0].key == column->GetKey()) begins = true;
                RAZ::Object& option = RAZ::AddMenuOption(menu, chains.GetValue(static_cast<u32>(at)).GetView(), begins);
                // The handler may run after the view is gone, so it holds a weak reference and a
                // copy of the key rather than this or the column.
                Strova::Detail::WeakReference<RAZ::Object> self(*this);
                const Key key = column->GetKey();
                RAZ::SetEventHandlerVoid(option, RAZ::Keys::kMouseDown,
                                         [self, key]
                                         {
                                             if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                                                 ToggleFilter(static_cast<DatabaseViewImpl&>(*self.Get()), key);
                                         });
            }
            menu.AddSeparator();
        }
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Reset"), 0), RAZ::Keys::kMouseDown,
                                 [self]
                                 {
                                     if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                                         ResetFilters(static_cast<DatabaseViewImpl&>(*self.Get()));
                                 });
        return;
    }
    if (!IsInside(source, *m_results->m_list)) return;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    // Turns an action on a view into a handler without arguments. The inner function copies self
    // and action, so it does not depend on this local object, and it does nothing once the view
    // has gone.
    auto bind = [self](void (*action)(DatabaseView&))
    {
        return FnOfType<void()>([self, action]
                                {
                                    if (self.IsAlive() && !RAZ::Detail::IsNull(*self))
                                        action(static_cast<DatabaseView&>(*self.Get()));
                                });
    };
    const Selection& selection = GetSelection();
    if (!selection.Empty())
    {
        // Both captions lead to the same action; what differs is whether the selection may be
        // edited.
        if (Browser::CanEditSelection(*this, selection))
        {
            RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Edit Metadata"), 0), RAZ::Keys::kMouseDown,
                                     bind(&Browser::EditSelection));
            // The modifier is read while the menu is being filled, so it must be held as the menu
            // opens, not as the option is picked.
            if (m_database->Is<Cloud::Database>() && (Strova::System::GetModifierKeys() & 1))
                RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Remove"), 0), RAZ::Keys::kMouseDown,
                                         bind(&Browser::RemoveSelection));
        }
        else
            RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"View Metadata"), 0), RAZ::Keys::kMouseDown,
                                     bind(&Browser::EditSelection));
        menu.AddSeparator();
    }
    RAZ::Vector* list = &m_results->GetVector();
    // These two commands act on the list, so they watch its lifetime and not the view's.
    Strova::Detail::WeakReference<RAZ::Object> weakList(*list);
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Select All"), 0), RAZ::Keys::kMouseDown,
                             [weakList]
                             {
                                 if (weakList.IsAlive()) static_cast<RAZ::Vector&>(*weakList.Get()).SelectAll();
                             });
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Select None"), 0), RAZ::Keys::kMouseDown,
                             [weakList]
                             {
                                 if (weakList.IsAlive()) static_cast<RAZ::Vector&>(*weakList.Get()).SelectNone();
                             });
    menu.AddSeparator();
    Browser::PopulateMenu(*this, menu, kResultsMenu);
}

// Several members keep pointers into the style and are read later: RebuildRows uses m_queryStyle
// and m_chainStyle, CreateListItem m_itemStyle, and OnUpdate m_overlayStyle. The style must
// therefore outlive its use. Order matters too, since m_chainStyle is looked up under m_queryStyle
// and m_progressStyle under m_itemStyle.
void DatabaseViewImpl::OnSetStyle(const Style& style)
{
    m_overlayStyle = &Sub(style, "Overlay");
    m_queryStyle = &Sub(style, "Query");
    m_chainStyle = &Sub(*m_queryStyle, "Chain");
    m_queryArea->SetStyle(*m_queryStyle);
    m_bottomArea->SetStyle(Sub(style, "InfoBar"));
    const Style& results = Sub(style, "Results");
    m_content->SetStyle(results);
    ResultsPane& pane = *m_results;
    const Style& search = Sub(results, "QuickSearch");
    pane.m_searchBar->SetStyle(search);
    pane.m_clear->SetStyle(Sub(search, "Clear"));
    pane.m_search->SetStyle(Sub(search, "Text"));
    pane.m_count->SetStyle(Sub(search, "Count"));
    const Style& list = Sub(results, "List");
    pane.m_list->SetStyle(list);
    m_itemStyle = &Sub(list, "Item");
    m_progressStyle = &Sub(*m_itemStyle, "Progress");
    const Style& footer = Sub(results, "Footer");
    m_footer->SetStyle(footer);
    pane.m_prev->SetStyle(Sub(footer, "Prev"));
    pane.m_next->SetStyle(Sub(footer, "Next"));
    m_options->SetStyle(Sub(footer, "Options"));
}
} // namespace Nimbrel
