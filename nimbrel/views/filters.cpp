// The filter widgets of the query area (tag clouds, choices, numbers and dates) and the
// selection operations they share.
#include "nimbrel/metadata.h"
#include "nimbrel/views/browser_private.h"
#include "quib/dates.h"
#include "quib/kit/presses.h"
#include "strova/core/compare.h"
#include "strova/glx/call_state.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"

#include <algorithm>
#include <cstring>

namespace Nimbrel
{
using namespace BrowserPrivate;

// The run-time type record of the filters. Each record names its parent's, so TagCloud leads to
// AbstractFilter and from there to RAZ::Object; the constructors store the address in m_class.
const ObjectClass DatabaseViewImpl::AbstractFilter::kObjectType(
    &RAZ::Object::kObjectType, &RunTimeTypeIndex<DatabaseViewImpl::AbstractFilter>::value,
    "Nimbrel::DatabaseViewImpl::AbstractFilter", Key("Nimbrel::DatabaseViewImpl::AbstractFilter"));
const ObjectClass DatabaseViewImpl::TagCloud::kObjectType(&DatabaseViewImpl::AbstractFilter::kObjectType,
                                                          &RunTimeTypeIndex<DatabaseViewImpl::TagCloud>::value,
                                                          "Nimbrel::DatabaseViewImpl::TagCloud",
                                                          Key("Nimbrel::DatabaseViewImpl::TagCloud"));

namespace
{
// ProcessKey relies on the order of these codes: kRight is the highest of the editing keys, so a
// greater code is either one of the 26 letters, 44 to 69, or a key it leaves alone.
constexpr u32 kEscape = 15, kReturn = 14, kBackspace = 17, kDelete = 19, kLeft = 26, kRight = 27;
constexpr u32 kLetterA = 44, kLetterZ = 69;

bool HasValue(const Query::Filter& filter, Key key)
{
    // The values are raw bytes, four to a tag, while FirstValue counts in whole tags. Eight bytes
    // give i = 0 and 4, thus tags 0 and 1; an incomplete group at the end is skipped.
    for (u32 i = 0; i + 4 <= filter.values.GetSize(); i += 4)
        if (FirstValue(filter, i / 4) == key.value) return true;
    return false;
}

// Signed bytes one by one, a prefix first.
bool ByteLess(CView a, CView b)
{
    const u32 n = std::min(a.size, b.size);
    // Signed comparison puts bytes from 0x80 up before ASCII: a label starting with 0xC3, the
    // first UTF-8 byte of "É", counts as -61 and comes before "A" at 65.
    for (u32 i = 0; i < n; ++i)
        if (a.data[i] != b.data[i]) return static_cast<s8>(a.data[i]) < static_cast<s8>(b.data[i]);
    return a.size < b.size;
}

// Code points one by one, a prefix first.
bool WideLess(const Array<wchar_t>& a, const Array<wchar_t>& b)
{
    const u32 n = std::min(a.GetSize(), b.GetSize());
    // Compared as unsigned, so "É", 201, comes after "Z", 90. This differs from ByteLess, and so
    // the chips of a cloud and the list from SortTags can order accented labels differently.
    for (u32 i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<u32>(a[i]) < static_cast<u32>(b[i]);
    return a.GetSize() < b.GetSize();
}

const Quib::Database::Column* ColumnOf(const DatabaseViewImpl& view, Key key)
{
    return GetColumnByID(view.GetDatabase().GetTable(), key);
}

Array<wchar_t> LabelOf(const DatabaseViewImpl& view, Key column, Key tag)
{
    const Quib::Database::Column* c = ColumnOf(view, column);
    // A column that is missing gives an empty label, so callers can show the result without a
    // check of their own.
    return c ? Widen(GetTagLabel(*c, tag)) : Array<wchar_t>();
}

Array<wchar_t> ColumnLabel(const DatabaseViewImpl& view, Key column)
{
    const Quib::Database::Column* c = ColumnOf(view, column);
    const ColumnData* data = c ? GetColumnData(*c) : nullptr;
    return data ? Widen(data->name.GetView()) : Array<wchar_t>();
}

void SetFieldText(RAZ::TextEdit& field, const Array<wchar_t>& text)
{
    // The text belongs to the field's content object. Setting it there does not go through the
    // field's own editing, so its behaviour is told to update afterwards.
    RAZ::SetText(field.GetContent(), text);
    RAZ::Detail::CallVoid(*field.behaviour, Key("Update"));
}

// The stage stays, without a range, and lets every record pass.
bool ClearRange(DatabaseViewImpl& view, Key column)
{
    view.GetQuery().ClearStage(column);
    view.ResetResults();
    // The constant answer lets the message handlers join this to the test for a left press and
    // return the outcome as it is.
    return true;
}

template <class F> void WithView(const Strova::Detail::WeakReference<RAZ::Object>& owner, F&& action)
{
    // Menu handlers can run after the view has been destroyed; the action is skipped then.
    if (owner.IsAlive() && !RAZ::Detail::IsNull(*owner)) action(static_cast<DatabaseViewImpl&>(*owner.Get()));
}
} // namespace

// Finds the first filter on the column. The two positions are written only on success, and either
// pointer may be null. The result points into the query, so it must not be used after the query
// has been changed.
const Query::Filter* DatabaseViewImpl::FindFilter(const Query& query, Key column, u32* stageIndex, u32* position)
{
    const ArrayViewOfType<const Query::Stage> stages = query.GetStages();
    for (u32 s = 0; s < stages.size; ++s)
        for (u32 f = 0; f < stages.data[s].GetSize(); ++f)
            if (stages.data[s][f].key == column)
            {
                if (stageIndex) *stageIndex = s;
                if (position) *position = f;
                return &stages.data[s][f];
            }
    return nullptr;
}

// Copies the selected tags of a stage, one list for each filter in the same order. A filter with
// nothing selected gives an empty list, which keeps the positions aligned: chain[i] belongs to
// stage[i]. The copy can be edited and handed back to SetStage.
Array<Array<Key>> DatabaseViewImpl::GetTagChain(ArrayViewOfType<const Query::Filter> stage)
{
    Array<Array<Key>> chain;
    for (const Query::Filter& filter : stage)
    {
        Array<Key> keys;
        for (u32 i = 0; i + 4 <= filter.values.GetSize(); i += 4)
            keys.Push(Key(FirstValue(filter, i / 4)));
        chain.Push(std::move(keys));
    }
    return chain;
}

void DatabaseViewImpl::SetTag(DatabaseViewImpl& view, Key column, Key tag, bool add)
{
    u32 s = 0, f = 0;
    if (!FindFilter(view.GetQuery(), column, &s, &f)) return;
    const Query::Stage& stage = view.GetQuery().GetStages()[s];
    // The first filter's key names the stage to SetStage. It is copied now because stage refers to
    // data inside the query that the call is about to replace.
    const Key head = stage[0].key;
    Array<Array<Key>> chain = GetTagChain(stage.GetView());
    Array<Key>& selected = chain[f];
    s32 at = -1;
    for (u32 i = 0; i < selected.GetSize(); ++i)
        if (selected[i] == tag) at = static_cast<s32>(i);
    // With add, the tag is switched on its own: from 3 and 7, adding 7 leaves 3, and adding 9
    // gives 3, 7 and 9. Without it the tag becomes the whole selection, or clears it if it was
    // already in it: from 3 and 7, choosing 9 leaves 9, and choosing 3 leaves nothing.
    if (add)
    {
        if (at >= 0)
        {
            Array<Key> rest;
            for (u32 i = 0; i < selected.GetSize(); ++i)
                if (static_cast<s32>(i) != at) rest.Push(selected[i]);
            selected = std::move(rest);
        }
        else
            selected.Push(tag);
    }
    else
    {
        selected.Clear();
        if (at < 0) selected.Push(tag);
    }
    view.GetQuery().SetStage(head, chain);
    view.ResetResults();
}

// Drops the selection of this column and of the filters after it in the chain. With A, B and C in
// one stage, clearing B passes on the selection of A alone. SetTag differs in this, as it passes
// the whole chain.
void DatabaseViewImpl::ClearTags(DatabaseViewImpl& view, Key column)
{
    u32 s = 0, f = 0;
    if (!FindFilter(view.GetQuery(), column, &s, &f)) return;
    const Query::Stage& stage = view.GetQuery().GetStages()[s];
    const Key head = stage[0].key;
    Array<Array<Key>> chain = GetTagChain(stage.GetView());
    Array<Array<Key>> cut;
    for (u32 i = 0; i < f; ++i)
        cut.Push(chain[i]);
    view.GetQuery().SetStage(head, cut);
    view.ResetResults();
}

// Lists the tags that have a count in this filter, ordered by label; the column's other tags are
// left out. The labels are views into the column's data, so the list must not outlive that data.
DatabaseViewImpl::TagList DatabaseViewImpl::SortTags(const DatabaseViewImpl& view, const Query::Filter& filter)
{
    TagList list;
    const Quib::Database::Column* column = ColumnOf(view, filter.key);
    const ColumnData* data = column ? GetColumnData(*column) : nullptr;
    if (!data) return list;
    for (u32 i = 0; i < data->tags.GetSize(); ++i)
    {
        const Key tag = data->tags.GetKey(i);
        const u32* count = filter.counts.SearchValue(tag);
        if (!count) continue;
        const CView label = data->tags.GetValue(i).GetView();
        // Before the equal labels already there.
        auto at = std::lower_bound(list.begin(), list.end(), label,
                                   [](const TagEntry& e, CView l) { return ByteLess(e.label, l); });
        list.insert(at, TagEntry{label, tag, *count});
    }
    return list;
}

// Keyboard control shared by the cloud and the choice widget; true means the message was used. The
// filter lies inside the query, so the column's key is copied first, and no path reads the filter
// again after SetTag or ClearTags has changed the query.
bool DatabaseViewImpl::ProcessKey(DatabaseViewImpl& view, RAZ::Msg& message, const Query::Filter& filter)
{
    const u32 k = static_cast<u32>(RAZ::IsKey(message, RAZ::Keys::kKeyDown));
    // Letter keys are claimed without effect here. The letter itself is handled as a character
    // further down, where the key code is 0.
    if (k > kRight) return k >= kLetterA && k <= kLetterZ;
    const Key column = filter.key;
    if (k == kEscape || k == kBackspace || k == kDelete)
    {
        ClearTags(view, column);
        return true;
    }
    if (k == kLeft || k == kRight)
    {
        const TagList list = SortTags(view, filter);
        if (list.empty()) return true;
        const u32 first = FirstValue(filter);
        // With nothing selected, Right starts at the first tag in label order and Left at the
        // last.
        if (filter.values.Empty())
        {
            SetTag(view, column, k == kRight ? list.front().tag : list.back().tag, false);
            return true;
        }
        // Of several selected tags the first value alone sets the starting point, and the move
        // leaves a single tag selected. If that value is not in the list, the key is used up and
        // nothing changes.
        s32 p = -1;
        for (u32 i = 0; i < list.size(); ++i)
            if (list[i].tag.value == first)
            {
                p = static_cast<s32>(i);
                break;
            }
        if (p < 0) return true;
        // The two ends behave differently. With three tags, Right from the last gives 3 and goes
        // round to the first; Left from the first gives -1 and clears the selection, after which
        // another Left picks the last.
        const s32 q = k == kRight ? p + 1 : p - 1;
        if (q >= 0 && q < static_cast<s32>(list.size()))
            SetTag(view, column, list[static_cast<u32>(q)].tag, false);
        else if (q >= static_cast<s32>(list.size()))
            SetTag(view, column, list.front().tag, false);
        else
            ClearTags(view, column);
        return true;
    }
    if (k != 0) return false;
    const wchar_t c = RAZ::IsCharacter(message);
    if (!c) return false;
    // Labels are UTF-8: their first character, not their first byte, meets the typed one.
    auto fold = [](u32 x) { return x <= 0xFF ? u32(Strova::Detail::kLowerCase[x]) : x; };
    const u32 wanted = fold(static_cast<u32>(c));
    const TagList list = SortTags(view, filter);
    Array<wchar_t> first;
    for (const TagEntry& entry : list)
    {
        if (!entry.label.size) continue;
        // The first character is in its first four bytes.
        DecodeUTF8(CView(entry.label.data, entry.label.size < 4 ? entry.label.size : 4), first);
        if (!first.Empty() && fold(static_cast<u32>(first[0])) == wanted)
        {
            // The first match in label order wins. SetTag switches a tag off if it is already
            // selected, so typing the same letter twice clears the choice again.
            SetTag(view, column, entry.tag, false);
            break;
        }
    }
    return true;
}

void DatabaseViewImpl::ToggleFilter(DatabaseViewImpl& view, Key column)
{
    // RemoveStage reports whether there was a stage to remove. If there was none, a new one is set
    // with an empty selection.
    if (!view.GetQuery().RemoveStage(column)) view.GetQuery().SetStage(column, Array<Array<Key>>());
    view.Update();
}

void DatabaseViewImpl::ResetFilters(DatabaseViewImpl& view)
{
    view.GetQuery().Reset();
    view.Update();
}

// Enters the widget in the view's m_filters, where RebuildRows looks for it. A column has one
// entry, so a newer widget takes the place of an older one. m_view is a plain pointer for quick
// use, while the weak m_owner tells whether the view still exists.
DatabaseViewImpl::AbstractFilter::AbstractFilter(DatabaseViewImpl& view, Key column)
    : m_owner(view), m_view(&view), m_column(column)
{
    m_class = &kObjectType;
    if (RAZ::Object** found = view.m_filters.SearchValue(column))
        *found = this;
    else
        view.m_filters.Insert(column, this);
    // The upper 32 bits are the key of "Stage" and the lower 32 are the column's key, so widgets
    // of different columns have different ids.
    id = (static_cast<u64>(Key("Stage").value) << 32) | column.value;
    Update();
}

// The view may be gone before the widget, and m_view would then dangle, so m_owner is asked before
// the map is touched.
DatabaseViewImpl::AbstractFilter::~AbstractFilter()
{
    // Only its own entry: the column may map to the placeholder by now.
    if (!m_view || !m_owner.IsAlive() || RAZ::Detail::IsNull(*m_owner)) return;
    const s32 at = m_view->m_filters.Search(m_column);
    if (at >= 0 && m_view->m_filters.GetValue(static_cast<u32>(at)) == this)
        m_view->m_filters.Remove(static_cast<u32>(at));
}

DatabaseViewImpl::TagCloud::TagCloud(DatabaseViewImpl& view, Key column, const TagVisualiser& visualiser)
    : AbstractFilter(view, column), m_visualiser(&visualiser), m_tagStyle(&NullStyle())
{
    // Replaces the type that the base constructor has just stored; it runs after it, so the more
    // derived one stays. QueryArea::OnMessage asks for this type to recognise chips.
    m_class = &kObjectType;
    SetMouseCursor(8);
    SetAxis(false, false, false, true);
    RAZ::SkipExit(*this, false);
    SetAlignment(0, 0, 3);
}

void DatabaseViewImpl::TagCloud::OnSetStyle(const Style& style)
{
    // A style without a "Tag" child leaves the earlier one in place. The constructor starts with
    // the null style, so m_tagStyle always points at something.
    const Style* tag = style.QueryChildByID(Key("Tag"), &NullStyle());
    if (tag != &NullStyle()) m_tagStyle = tag;
}

// Matches the chips to the filter's counts: chips whose tag has gone leave, missing ones are made,
// and the rest are kept, so an update does not disturb those still valid. With no counts left the
// cloud itself leaves.
void DatabaseViewImpl::TagCloud::OnUpdate()
{
    if (!m_view) return;
    Reference<RAZ::Object> keep(this);
    const Query::Filter* filter = GetFilter();
    for (RAZ::Core::Object* child = GetFirstChild(); child;)
    {
        // Read before the chip is sent away, since that may take it out of the list of children.
        RAZ::Core::Object* next = child->GetNextSibling();
        RAZ::Object& chip = static_cast<RAZ::Object&>(*child);
        if (!filter || !filter->counts.SearchValue(Key(static_cast<u32>(chip.id))))
        {
            // The id is cleared so that a chip on its way out is not found by the search below; if
            // its tag comes back meanwhile, a new chip is made.
            chip.id = 0;
            RAZ::Exit(chip, true);
        }
        child = next;
    }
    if (!filter || filter->counts.Empty())
    {
        RAZ::Exit(*this, false);
        return;
    }
    const Quib::Database::Column* column = ColumnOf(*m_view, m_column);
    for (u32 i = 0; i < filter->counts.GetSize(); ++i)
    {
        const Key k = filter->counts.GetKey(i);
        RAZ::Object* chip = nullptr;
        for (RAZ::Core::Object* child = GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object&>(*child).id == k.value)
            {
                chip = static_cast<RAZ::Object*>(child);
                break;
            }
        if (!chip)
        {
            const Array<wchar_t> label = column ? Widen(GetTagLabel(*column, k)) : Array<wchar_t>();
            if (column && !m_visualiser->IsEmpty())
                chip = &(*m_visualiser)(*column, k);
            else
            {
                chip = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
                chip->SetStyle(*m_tagStyle);
            }
            // A chip from a visualiser gets the label too, because the sort further down reads the
            // text of every child.
            RAZ::SetText(*chip, label);
            Place(*chip, *this, 0, 0, 3);
            // This id is how the next update finds the chip again and how QueryArea::OnMessage
            // learns which tag was clicked.
            chip->id = k.value;
            RAZ::Enter(*chip, 3);
        }
        RAZ::SelectBranch(*chip, HasValue(*filter, k));
    }
    // By label; equal labels in reverse child order, as the sequence keeps them.
    std::vector<RAZ::Object*> chips;
    for (RAZ::Core::Object* child = GetFirstChild(); child; child = child->GetNextSibling())
    {
        RAZ::Object* chip = static_cast<RAZ::Object*>(child);
        const Array<wchar_t>& text = RAZ::GetText(*chip);
        auto at = std::lower_bound(chips.begin(), chips.end(), &text,
                                   [](RAZ::Object* c, const Array<wchar_t>* t) { return WideLess(RAZ::GetText(*c), *t); });
        chips.insert(at, chip);
    }
    // Each chip is sent to the top in turn, so the last one sent ends up topmost and the child
    // order matches the sorted one.
    for (RAZ::Object* chip : chips)
        chip->SendTop();
    RAZ::Enter(*this, 3);
    RAZ::SkipEnter(*this, 3);
}

bool DatabaseViewImpl::TagCloud::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    // The release of a chip reaches the query area, which reads the flag, after the cloud.
    if (message.key != RAZ::Keys::kMouseUp) st_reordering = 0;
    if (!m_view) return false;
    const Query::Filter* filter = GetFilter();
    return filter && ProcessKey(*m_view, message, *filter);
}

DatabaseViewImpl::Enum::Enum(DatabaseViewImpl& view, Key column) : AbstractFilter(view, column)
{
    m_button.SetDelegate(Key(0u),
                         [](RAZ::Object& source, RAZ::Msg& message)
                         {
                             // The button's releases end here, whether or not they open the list;
                             // other messages pass. A release that ends a reorder opens nothing.
                             if (message.key != RAZ::Keys::kMouseUp) return false;
                             if (!st_reordering && source.Is<RAZ::Popup>()) static_cast<RAZ::Popup&>(source).behaviour->Open();
                             return true;
                         });
    // The stored false goes with the delegate above, which decides by itself when the popup opens.
    m_button.OnStoreObject(AddressOf<ObjectOf<bool>>(Key("auto-open")),
                           Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<bool>(false)));
    SetMouseCursor(8);
    Place(m_button, *this, 0, 3, 3);
}

void DatabaseViewImpl::Enum::OnSetStyle(const Style& style)
{
    m_button.SetStyle(Sub(style, "Popup"));
    m_remove.SetStyle(Sub(style, "Remove"));
}

// Shows the label of the first selected tag with a remove button, or the column's name when
// nothing is selected. Without counts there is nothing to choose from, and the widget leaves.
void DatabaseViewImpl::Enum::OnUpdate()
{
    if (!m_view) return;
    const Query::Filter* filter = GetFilter();
    if (!filter || filter->counts.Empty())
    {
        RAZ::Exit(*this, false);
        return;
    }
    if (!filter->values.Empty())
    {
        Place(m_remove, *this, 0, 0, 3);
        RAZ::SetText(m_button, LabelOf(*m_view, m_column, Key(FirstValue(*filter))));
        RAZ::Enable(m_button, true);
    }
    else
    {
        RAZ::Enable(m_button, false);
        RAZ::SetText(m_button, ColumnLabel(*m_view, m_column));
        m_remove.Detach();
        // Comes after Enable, so that the button, though disabled while nothing is selected, still
        // takes the mouse and can be opened.
        m_button.EnableMouse(true, false);
    }
    RAZ::Enter(*this, 3);
}

void DatabaseViewImpl::Enum::FillMenu(RAZ::Menu& menu)
{
    // The handlers copy the weak owner, the column and the tag instead of keeping this widget,
    // since it may be gone by the time an option is picked.
    Strova::Detail::WeakReference<RAZ::Object> owner = m_owner;
    const Key column = m_column;
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"None"), 0), RAZ::Keys::kMouseDown,
                             [owner, column] { WithView(owner, [&](DatabaseViewImpl& v) { ClearTags(v, column); }); });
    const Query::Filter* filter = GetFilter();
    if (!filter) return;
    const TagList list = SortTags(*m_view, *filter);
    if (list.empty()) return;
    menu.AddSeparator();
    for (const TagEntry& entry : list)
    {
        const Key tag = entry.tag;
        RAZ::SetEventHandlerVoid(menu.AddItem(Widen(entry.label).GetView(), 0), RAZ::Keys::kMouseDown,
                                 [owner, column, tag]
                                 { WithView(owner, [&](DatabaseViewImpl& v) { SetTag(v, column, tag, false); }); });
    }
}

bool DatabaseViewImpl::Enum::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    st_reordering = 0;
    if (!m_view) return false;
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // A right press on the remove button is no click.
        if (&source == &m_remove && Quib::IsLeftPress(message)) ClearTags(*m_view, m_column);
        // The press goes on even after it has cleared the selection.
        return false;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        FillMenu(*menu);
        return true;
    }
    if (message.key == RAZ::Keys::kFocus && &source == &m_button)
    {
        // Focus on the inner button moves to the widget itself, whose handler below deals with the
        // keys.
        Focus();
        return true;
    }
    const Query::Filter* filter = GetFilter();
    if (filter && ProcessKey(*m_view, message, *filter)) return true;
    // ProcessKey returns false for Return, as it is neither an editing key it handles nor a
    // character, so the key gets this far and opens the list.
    if (static_cast<u32>(RAZ::IsKey(message, RAZ::Keys::kKeyDown)) == kReturn)
    {
        m_button.behaviour->Open();
        return true;
    }
    return false;
}

DatabaseViewImpl::IntFilter::IntFilter(DatabaseViewImpl& view, Key column)
    : AbstractFilter(view, column), m_edit(false)
{
    SetMouseCursor(8);
    Place(m_edit, *this, 0, 3, 3);
}

void DatabaseViewImpl::IntFilter::OnSetStyle(const Style& style)
{
    m_edit.SetStyle(Sub(style, "TextEdit"));
    m_remove.SetStyle(Sub(style, "Remove"));
}

void DatabaseViewImpl::IntFilter::OnUpdate()
{
    if (!m_view) return;
    const Query::Filter* filter = GetFilter();
    // A set range is two 32-bit bounds, eight bytes in all. The lower one is the number that was
    // entered and is the one shown; with fewer bytes the field shows the column's name instead.
    if (filter && filter->values.GetSize() >= 8)
    {
        SetFieldText(m_edit, Decimal(FirstValue(*filter)));
        Place(m_remove, *this, 0, 0, 3);
    }
    else
    {
        SetFieldText(m_edit, ColumnLabel(*m_view, m_column));
        m_remove.Detach();
    }
}

bool DatabaseViewImpl::IntFilter::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    st_reordering = 0;
    if (!m_view) return false;
    // Another button's press on the remove button returns false and changes nothing.
    if (message.key == RAZ::Keys::kMouseDown && &source == &m_remove)
        return Quib::IsLeftPress(message) && ClearRange(*m_view, m_column);
    if (message.key != RAZ::Keys::kTransaction) return false;
    // The range is set when the edit ends. Earlier stages are used up without touching the query,
    // so the results do not change with each key.
    if (RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::kTransactionBegin) == RAZ::kTransactionEnd)
    {
        const Array<wchar_t>& text = RAZ::GetText(m_edit.GetContent());
        // Leaving the field ends its edit too: the label it shows while no number is set is no
        // number, and a visit that left it so keeps every record.
        const Query::Filter* filter = GetFilter();
        if ((!filter || filter->values.GetSize() < 8) && text.GetView() == ColumnLabel(*m_view, m_column).GetView())
            return true;
        // One number becomes a range whose upper bound is left out: 42 is stored as 42 and 43 and
        // keeps just the records with 42. For 0xFFFFFFFF adding one would give 0.
        const u32 w = static_cast<u32>(ToInt(text.GetView()));
        // The largest value has no bound above it: it keeps nothing rather than wrapping.
        m_view->GetQuery().SetStage(m_column, w, w == 0xFFFFFFFFu ? w : w + 1);
        m_view->ResetResults();
    }
    return true;
}

DatabaseViewImpl::DateFilter::DateFilter(DatabaseViewImpl& view, Key column)
    : AbstractFilter(view, column), m_from(false), m_to(false)
{
    SetMouseCursor(8);
    Place(m_from, *this, 0, 3, 3);
    Place(m_to, *this, 0, 3, 3);
}

void DatabaseViewImpl::DateFilter::OnSetStyle(const Style& style)
{
    m_from.SetStyle(Sub(style, "TextEdit"));
    m_to.SetStyle(Sub(style, "TextEdit"));
    m_remove.SetStyle(Sub(style, "Remove"));
}

// Without a range only the remove button goes; the two fields keep the text they have.
void DatabaseViewImpl::DateFilter::OnUpdate()
{
    if (!m_view) return;
    const Query::Filter* filter = GetFilter();
    if (!filter || filter->values.GetSize() < 8)
    {
        m_remove.Detach();
        return;
    }
    Place(m_remove, *this, 0, 0, 3);
    SetFieldText(m_from, Quib::TimestampToWString(FirstValue(*filter, 0)));
    SetFieldText(m_to, Quib::TimestampToWString(FirstValue(*filter, 1)));
}

bool DatabaseViewImpl::DateFilter::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    st_reordering = 0;
    if (!m_view) return false;
    // The remove button clears the range as the number filter's does.
    if (message.key == RAZ::Keys::kMouseDown && &source == &m_remove)
        return Quib::IsLeftPress(message) && ClearRange(*m_view, m_column);
    if (message.key != RAZ::Keys::kTransaction) return false;
    // As with the number filter, stages before the end are used up without a change to the query.
    if (RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::kTransactionBegin) != RAZ::kTransactionEnd)
        return true;
    // Each end has its own fallback, 0 for the start and 0xFFFFFFFE for the end, so a range can be
    // left open on either side.
    const u32 a = Quib::WStringToTimestamp(RAZ::GetText(m_from.GetContent()), 0);
    const u32 b = Quib::WStringToTimestamp(RAZ::GetText(m_to.GetContent()), 0xFFFFFFFEu);
    m_view->GetQuery().SetStage(m_column, a, b);
    m_view->ResetResults();
    return true;
}
} // namespace Nimbrel
