// The record editor, its rows and the entry points that open it.
#include "nimbrel/views/record_editor.h"

#include "nimbrel/views/browser_private.h"
#include "quib/dates.h"
#include "quib/kit/wizard.h"
#include "strova/core/text.h"
#include "strova/data/codec.h"
#include "strova/glx/call_state.h"
#include "strova/data/hex.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

#include <cstring>

namespace Nimbrel
{
using namespace BrowserPrivate;
using Column = Quib::Database::Column;

namespace
{
constexpr Key kInternal{"internal"}, kSystem{"system"}, kChain{"chain"}, kSome{"some"}, kSelected{"selected"},
    kPlaceholder{"empty"}, kUpdateCall{"Update"}, kComplete{"Complete"};
constexpr u32 kReturn = 14;

// A size of zero skips the copy, because data may then be null and memcpy must not be given a null
// pointer.
Array<u8> BytesOf(const void* data, u32 size)
{
    Array<u8> bytes;
    bytes.SetSize(size);
    if (size) std::memcpy(bytes.GetData(), data, size);
    return bytes;
}

// Stands in for a missing field, so that Compare can bind a reference in either case. The array is
// static and outlives each such reference.
const Array<u8>& NoBytes()
{
    static const Array<u8> empty;
    return empty;
}

// The bytes are wrapped in a File::ByteArray, the type CanSubmit looks for. A field stored with no
// bytes therefore still counts as a pending edit, which is how a cleared text is recorded.
void Store(Data::Dynamic& set, Key key, const Array<u8>& bytes)
{
    Reference<Strova::Object> field(new (*Strova::Detail::kStandardAllocator) File::ByteArray(bytes));
    set.OnStoreObject(Detail::FieldAddress(key), std::move(field));
}

void Drop(Data::Dynamic& set, Key key) { set.OnRemoveObject(Detail::FieldAddress(key)); }

void Refresh(RAZ::TextEdit& field) { RAZ::Detail::CallVoid(*field.behaviour, kUpdateCall); }

Array<wchar_t> ColumnName(const ColumnData& data) { return Widen(data.name.GetView()); }

// A message that carries no stage is read as the beginning of an edit.
RAZ::Transaction StageOf(RAZ::Msg& message)
{
    return RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::kTransactionBegin);
}

bool IsFieldTransaction(RAZ::Msg& message) { return message.key == RAZ::Keys::kTransaction; }

// A missing field gives an empty list, so callers can pass the result of Value without testing it.
TagList TagsIn(const Array<u8>* bytes)
{
    TagList list;
    if (bytes) Detail::DecodeTags(*bytes, list, CView());
    return list;
}

// Labels match byte for byte, so case matters. Two empty labels match without reaching memcmp,
// whose pointers could be null.
bool Holds(const TagList& list, CView label)
{
    for (CView tag : list)
        if (tag.size == label.size && (label.size == 0 || std::memcmp(tag.data, label.data, label.size) == 0))
            return true;
    return false;
}

// Stores the tag list, or takes the key away when it is empty.
void StoreTags(Data::Dynamic& set, Key key, const Array<Array<char>>& labels)
{
    Array<CView> views;
    for (const Array<char>& label : labels)
        views.Push(label.GetView());
    SetMetaData(set, Nimbrel::Tags, key, views.GetView(), false);
}

// Returns owned labels, since the callers go on to overwrite the field the list was decoded from.
// Every occurrence of the given label is left out, so a caller that pushes it afterwards ends up
// with exactly one: "a, b" without "b" gives "a".
Array<Array<char>> Copies(const TagList& list, CView without)
{
    Array<Array<char>> labels;
    for (CView tag : list)
        if (!(tag.size == without.size && (tag.size == 0 || std::memcmp(tag.data, without.data, tag.size) == 0)))
            labels.Push(Array<char>(tag));
    return labels;
}
} // namespace

// Category becomes Categories, Class becomes Classes, Hash becomes Hashes and Name becomes Names.
// A name shorter than two characters comes back unchanged, which also keeps the look at the last
// but one character in range.
Array<wchar_t> PluralName(ArrayViewOfType<const wchar_t> name)
{
    Array<wchar_t> plural(name);
    const u32 n = name.size;
    if (n < 2) return plural;
    if (name[n - 1] == L'y')
    {
        plural.SetSize(n - 1);
        plural.Push(WView(L"ies"));
    }
    else if (name[n - 1] == L's' || (name[n - 2] == L's' && name[n - 1] == L'h'))
        plural.Push(WView(L"es"));
    else
        plural.Push(L's');
    return plural;
}

// The editor.

const ObjectClass RecordEditor::kObjectType(&RAZ::Zone::kObjectType, &RunTimeTypeIndex<RecordEditor>::value,
                                            "Nimbrel::RecordEditor", Key("Nimbrel::RecordEditor"));

RecordEditor::RecordEditor(const Database& db, RAZ::Object& parent, const Style& style,
                           ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const Key> shown,
                           const Data::Dynamic& given, const Data::Dynamic& differing, Mode editorMode)
    : itemStyle(&NullStyle()), keyStyle(&NullStyle()), textEditStyle(&NullStyle()), tagStyle(&NullStyle()),
      addStyle(&NullStyle()), addEditStyle(&NullStyle()), session(Nimbrel::session),
      database(const_cast<Database*>(&db)), chainLabels(GetChains(db, ArrayViewOfType<const DataType>())),
      mode(editorMode), keys(shown), values(given), mixed(differing), form(title), scroller(false, false, true)
{
    m_class = &kObjectType;
    // Step 2: the title and the form's style.
    RAZ::SetTextClip(*form.header, 0);
    form.SetStyle(style);
    const Style& footer = Sub(style, "footer");
    const Style& button = Sub(footer, "Button");
    const Style& body = Sub(style, "body");
    // The row constructors read these pointers through the editor, so they have to be set before
    // the loop below creates the first row.
    itemStyle = &Sub(body, "Item");
    keyStyle = &Sub(*itemStyle, "Key");
    textEditStyle = &Sub(*itemStyle, "TextEdit");
    tagStyle = &Sub(*itemStyle, "Tag");
    addStyle = &Sub(*itemStyle, "Add");
    addEditStyle = &Sub(*addStyle, "TextEdit");

    // The zone underneath takes the drags.
    form.EnableMouse(false, false);
    form.header->EnableMouse(false, false);
    SetMouseCursor(3);
    EnableMove(true, true);
    EnableResize(true, true);

    scroller.SetStyle(Sub(body, "Scroller"));
    Place(scroller, *form.body, RAZ::kPositioningFloat, 3, 3);
    buttonBar.SetStyle(footer);
    Place(buttonBar, form, 0, 0, 3);

    leftButton.SetStyle(button);
    RAZ::SetTextClip(leftButton, 0);
    // The modes below kEditItem only show values: their single button says OK but sits in
    // leftButton, so pressing it closes. In the editing modes leftButton is Cancel, and okButton
    // is the one that submits.
    if (mode < kEditItem)
    {
        RAZ::SetText(leftButton, Array<wchar_t>(Quib::kOK));
        Place(leftButton, buttonBar, 0, 0, 3);
    }
    else
    {
        RAZ::Detail::EnableFocusCycle(*this);
        // Without this the editor would not be told when it enters or leaves its window.
        // OnAttachWindow uses the first to focus a field, OnDetachWindow the second to drop the
        // callbacks.
        EnableOnAttachDetachWindow(true);
        RAZ::SetText(leftButton, Array<wchar_t>(Quib::kCancel));
        Place(leftButton, buttonBar, 0, 0, 1);
        okButton.SetStyle(button);
        RAZ::SetTextClip(okButton, 0);
        RAZ::SetText(okButton, Array<wchar_t>(Quib::kOK));
        Place(okButton, buttonBar, RAZ::kPositioningFloat, 2, 1);
        okButton.Select(true);
        // Nothing is pending yet. OnUpdate enables the button once a callback is stored and there
        // is an edit to submit.
        RAZ::Enable(okButton, false);
    }

    Reference<RAZ::Object> content(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    content->SetStyle(Sub(scroller.GetStyle(), "content"));
    content->SetAxis(true, false, false, false);

    // Read once, while the editor is being built. Pressing or releasing the key later does not
    // change which internal columns have a row.
    const bool shift = (Strova::System::GetModifierKeys() & 1) != 0;
    float widest = 0;
    RAZ::Core::Context access;
    // Rows follow the order of the table's columns, not the order of the requested keys. A
    // requested key without a column gives no row.
    for (const Reference<Column>& column : database->GetTable().GetColumns())
    {
        const Key key = column->GetKey();
        bool listed = false;
        for (Key k : keys)
            listed = listed || k == key;
        if (!listed) continue;
        const ColumnData* data = GetColumnData(*column);
        if (!data) continue;
        if (data->CheckFlag(kInternal) && !shift) continue;
        Item* row = nullptr;
        auto* allocator = Strova::Detail::kStandardAllocator;
        switch (data->type)
        {
        case UInt8: row = new (*allocator) Integer<u8, false>(*this, *column); break;
        case UInt32: row = new (*allocator) Integer<u32, false>(*this, *column); break;
        case UInt64: row = new (*allocator) Integer<u64, false>(*this, *column); break;
        case Date32: row = new (*allocator) Date<u32>(*this, *column); break;
        case Binary: row = new (*allocator) String<u8>(*this, *column); break;
        case ArrayUInt32: row = new (*allocator) Integer<u32, true>(*this, *column); break;
        case ArrayUInt64: row = new (*allocator) Integer<u64, true>(*this, *column); break;
        case CString: row = new (*allocator) String<char>(*this, *column); break;
        case WString: row = new (*allocator) String<u16>(*this, *column); break;
        case Nimbrel::Enum: row = new (*allocator) Enum(*this, *column); break;
        case Nimbrel::Tags: row = new (*allocator) Tags(*this, *column); break;
        default: break;
        }
        // A column whose type has no case above is left out of the form.
        if (!row) continue;
        // Keeps the new row alive until the content holds it. The reference ends with this pass of
        // the loop, while rows goes on using the plain pointer.
        Reference<RAZ::Object> hold(row);
        Place(*row, *content, 0, 0, 3);
        // This is decided after the row's constructor has already run an update, so the row is
        // updated again to enable or disable its controls. Internal columns stay read-only even
        // when the modifier key made them visible.
        row->editable = mode >= kEditItem && !data->CheckFlag(kInternal) && !data->CheckFlag(kSystem);
        row->Update();
        // The update and refresh passes run here directly, because the next step needs the
        // laid-out width of the key area now. Key areas 40, 72 and 55 wide leave widest at 72,
        // which all rows then get as their bound.
        RAZ::Core::Internal::ProcessUpdateBinder<true, true>::Call(*row);
        RAZ::Core::Internal::ProcessRefreshBinder<true, true, true, true, true, true>::Call(*row);
        if (row->keyArea.GetRect().size.width > widest) widest = row->keyArea.GetRect().size.width;
        rows.Push(row);
    }
    // Every field starts at the same x.
    for (Item* row : rows)
        RAZ::SetBounds(row->keyArea, Key("KeyArea"), RAZ::Size(widest, 0), RAZ::kLarge);

    scroller.SetContent(*content);
    Place(form, *this, RAZ::kPositioningFloat, 3, 3);
    Update();
    content->Focus();

    // The old overlay has to go before a new one is acquired under the same id. An editor still
    // open in it is detached by that and loses its callbacks, so its pending edits are not
    // submitted.
    Quib::DiscardOverlay(parent, Quib::kOverlayID);
    RAZ::Object& overlay = Quib::AquireOverlay(parent, false, Quib::kOverlayID, Sub(style, "Overlay"));
    // This comes last, when the form is complete. Entering the tree is also what keeps the editor
    // alive after Open lets go of its own reference.
    Place(*this, overlay, RAZ::kPositioningFloat, 1, 1);
}

RecordEditor::~RecordEditor() = default;

// A missing field equals an empty one. Item::Set and Item::Clear use this to recognise an edit
// that leads back to the given value and so needs no record.
bool RecordEditor::Compare(Key key, const Data::Dynamic& a, const Data::Dynamic& b)
{
    const Array<u8>* x = GetField(a, key);
    const Array<u8>* y = GetField(b, key);
    const Array<u8>& p = x ? *x : NoBytes();
    const Array<u8>& q = y ? *y : NoBytes();
    return p.GetSize() == q.GetSize() && (p.Empty() || std::memcmp(p.GetData(), q.GetData(), p.GetSize()) == 0);
}

bool RecordEditor::CanSubmit() const
{
    auto any = [](const Data::Dynamic& set)
    {
        const u32 type = File::ByteArray::GetTypeIndex();
        const Data::Dynamic::Entries& entries = set.GetEntries();
        // The entries are ordered by type index first and key second. The first entry at or after
        // key 0 of the byte array type therefore tells whether there is a field at all, without a
        // walk through the set.
        const u32 i = entries.LowerBound(Address(type, Key(0u)));
        return i < entries.GetSize() && entries.GetKey(i).GetTypeIndex() == type;
    };
    return any(changes) || any(removals);
}

// The callback is kept as an object inside the editor, under the address of its type. There can be
// one of each kind, and Submit looks for the batch kind first.
void RecordEditor::SetCallback(const Single& callback)
{
    OnStoreObject(AddressOf<ObjectOf<Single>>(),
                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Single>(callback)));
}

void RecordEditor::SetCallback(const Batch& callback)
{
    OnStoreObject(AddressOf<ObjectOf<Batch>>(),
                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Batch>(callback)));
}

void RecordEditor::DropCallbacks()
{
    OnRemoveObject(AddressOf<ObjectOf<Single>>());
    OnRemoveObject(AddressOf<ObjectOf<Batch>>());
}

// The callbacks go first, so nothing that happens while the overlay is taken down can still
// submit. The editor does not remove itself but sends a request carrying the overlay's id.
void RecordEditor::Close()
{
    DropCallbacks();
    RAZ::Event::Emit(*this, RAZ::Detail::kDiscardOverlayRequest,
                     std::move(*Data::MakeDynamic(RAZ::Detail::kID, Quib::kOverlayID)));
}

void RecordEditor::Submit()
{
    // With nothing pending the editor stays open and no callback runs. This also covers Return
    // pressed in a viewer.
    if (!CanSubmit()) return;
    // Held while the callback runs: it may open another editor on the same parent.
    Reference<RecordEditor> self(this);
    if (ObjectOf<Batch>* batch = Stored<ObjectOf<Batch>>(*this))
    {
        // The callback is copied out because DropCallbacks removes the object that holds it.
        // Dropping it before the call means that a Submit reached from inside the callback finds
        // none and cannot report the same edit twice.
        Batch callback = batch->GetValue();
        DropCallbacks();
        callback(changes, removals);
    }
    else if (ObjectOf<Single>* single = Stored<ObjectOf<Single>>(*this))
    {
        Single callback = single->GetValue();
        DropCallbacks();
        // A single item's callback receives the complete set of values with the edits applied. The
        // batch callback above gets changes and removals apart, because the selected items may
        // start from different values.
        Data::Dynamic edited(values);
        ApplyChanges(*database, changes, removals, edited);
        callback(edited);
    }
    Close();
}

void RecordEditor::OnClock(float)
{
    // Turned off first, so each completed field edit leads to one submit and not to one on every
    // tick.
    EnableOnClock(false);
    Submit();
}

// An editor that leaves its window (replaced by another one, or its overlay gone) submits
// nothing any more.
void RecordEditor::OnDetachWindow() { DropCallbacks(); }

void RecordEditor::OnAttachWindow()
{
    // firstEdit is set only when a single item is edited. A selection's editor opens without a
    // focused field.
    if (firstEdit) firstEdit->Focus();
}

void RecordEditor::OnUpdate()
{
    Debug::Print(Nimbrel::log, "RecordEditor::OnUpdate");
    // A viewer never gets a callback, so its unplaced okButton is left alone. The constructor's
    // own update also comes too early for one, which is why the entry points update again after
    // SetCallback.
    if (Stored<ObjectOf<Batch>>(*this) || Stored<ObjectOf<Single>>(*this)) RAZ::Enable(okButton, CanSubmit());
}

bool RecordEditor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // Only the left button acts on a press, but a press from any other source is answered with
        // true as well. The OK button waits for the release.
        if (&source == &leftButton) Close();
        return true;
    }
    const bool ok = message.key == RAZ::Keys::kMouseUp && &source == &okButton;
    const bool enter = message.key == RAZ::Keys::kKeyDown &&
                       static_cast<u32>(RAZ::ReadArgument<Strova::System::KeyCode>(
                           message, RAZ::Keys::kKeycode, Strova::System::KeyCode(0))) == kReturn;
    if (ok || enter)
    {
        Submit();
        return true;
    }
    // A text field takes Return itself: it reports the completion, then ends its edit; the
    // next tick submits what the edit recorded.
    if (message.key == kComplete && mode >= kEditItem)
    {
        EnableOnClock(true);
        return true;
    }
    return false;
}

// The row base.

RecordEditor::Item::Item(RecordEditor& owner, const Column& col) : editor(&owner), column(const_cast<Column*>(&col))
{
    SetStyle(*editor->itemStyle);
    Place(keyArea, *this, 0, 0, 3);
    if (!GetData().CheckFlag(kChain))
    {
        // A label computed for the column by GetChains wins over the column's own name. A column
        // flagged as chain gets no label of its own and leaves its key area empty.
        const Array<wchar_t>* text = editor->chainLabels.SearchValue(&col);
        label = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        label->SetStyle(*editor->keyStyle);
        RAZ::SetTextClip(*label, 0);
        RAZ::SetText(*label, text ? *text : ColumnName(GetData()));
        Place(*label, keyArea, 0, 0, 3);
    }
    Update();
}

void RecordEditor::Item::OnUpdate() { RAZ::EnableBranch(*this, editable); }

// A removal outweighs both the given value and a change. Tags replaces this rule, since a tag
// column may lose one tag and keep others.
bool RecordEditor::Item::IsSet() const
{
    return (Value(editor->values) || Value(editor->changes)) && !Value(editor->removals);
}

// Shared by all rows with a text field, and called at the end of their constructors' own work on
// the value. For a mixed column the text is ignored: the field stays empty and its placeholder
// says that there are several values.
void RecordEditor::Item::InitaliseTextEdit(RAZ::TextEdit& field, const Array<wchar_t>& text)
{
    field.SetStyle(*editor->textEditStyle);
    RAZ::SetFlag(field, RAZ::Detail::kWantsFocusFlag, true);
    RAZ::SetTextClip(field.GetContent(), 1);
    field.EnableAutoFit(false, true, true);
    const Array<wchar_t> name = ColumnName(GetData());
    if (Value(editor->mixed))
        ShowMixed(field);
    else
    {
        Array<wchar_t> placeholder(WView(L"No "));
        placeholder.Push(name.GetView());
        RAZ::SetText(field.GetContent(), placeholder, kPlaceholder);
        RAZ::SetText(field.GetContent(), text);
        Refresh(field);
    }
    Place(field, *this, 0, 3, 3);
    // The first row in column order that has a text field wins, and only in the mode for a single
    // item.
    if (editor->mode == kEditItem && !editor->firstEdit) editor->firstEdit = &field;
}

// For a column called Name the empty field reads "Multiple Names". ClearSomeState is the way back
// to "No Name".
void RecordEditor::Item::ShowMixed(RAZ::TextEdit& field)
{
    field.GetContent().SetState(kSome, -2);
    Array<wchar_t> placeholder(WView(L"Multiple "));
    placeholder.Push(PluralName(ColumnName(GetData()).GetView()).GetView());
    RAZ::SetText(field.GetContent(), placeholder, kPlaceholder);
}

// Remembers whether anything was typed between the beginning and the end of an edit. Other stages
// leave the flag alone, so it can still be read when the end arrives.
void RecordEditor::Item::NoteEdit(RAZ::Msg& message)
{
    const RAZ::Transaction stage = StageOf(message);
    if (stage == RAZ::kTransactionBegin) typed = false;
    if (stage == RAZ::kTransactionPerform) typed = true;
}

// Tells a visit to a mixed field from a real edit: nothing typed, the column mixed and the text
// empty. Without this test, tabbing through such a field would look like emptying it and would
// record a removal for the whole selection.
bool RecordEditor::Item::PassedThrough(RAZ::TextEdit& field)
{
    if (typed || !Value(editor->mixed) || !RAZ::GetText(field.GetContent()).Empty()) return false;
    // A removal the user made in an earlier edit stays, and so does the look that says so.
    if (!Value(editor->removals)) ShowMixed(field);
    return true;
}

void RecordEditor::Item::ClearSomeState(RAZ::TextEdit& field)
{
    field.GetContent().ClearState(kSome);
    Array<wchar_t> placeholder(WView(L"No "));
    placeholder.Push(ColumnName(GetData()).GetView());
    RAZ::SetText(field.GetContent(), placeholder, kPlaceholder);
}

// Records the bytes as a change and takes back an earlier removal, so a key is not pending in both
// sets. The comparison with the given value comes last: if "Lead" is changed to "Bass" and then
// back to "Lead", the change disappears and OK is disabled again.
void RecordEditor::Item::Set(const Array<u8>& bytes)
{
    const Key key = GetKey();
    if (bytes.Empty())
        Drop(editor->changes, key);
    else
        Store(editor->changes, key, bytes);
    Drop(editor->removals, key);
    if (RecordEditor::Compare(key, editor->values, editor->changes)) Drop(editor->changes, key);
    editor->Update();
}

// The marker holds the bytes that stand for a cleared value: zeros for numbers, none for texts. If
// the given value already equals it there is nothing to remove and the record is dropped. A mixed
// column keeps the removal, because no single given value speaks for all items.
void RecordEditor::Item::Clear(const Array<u8>& marker)
{
    const Key key = GetKey();
    Store(editor->removals, key, marker);
    Drop(editor->changes, key);
    if (!Value(editor->mixed) && RecordEditor::Compare(key, editor->values, editor->removals))
        Drop(editor->removals, key);
    editor->Update();
}

// Integers.

template <class T, bool kList>
RecordEditor::Integer<T, kList>::Integer(RecordEditor& owner, const Column& col) : Item(owner, col), edit(false)
{
    Array<wchar_t> text;
    const Array<u8>* value = Value(editor->values);
    if constexpr (kList)
    {
        // Bytes at the end that do not fill an element are ignored: with 4-byte elements, 12 bytes
        // give three numbers and 10 bytes give two. The numbers are joined by commas, the
        // separator Parse splits at.
        if (value)
            for (u32 i = 0; i + sizeof(T) <= value->GetSize(); i += sizeof(T))
            {
                T element;
                std::memcpy(&element, value->GetData() + i, sizeof(T));
                if (!text.Empty()) text.Push(L',');
                text.Push(ToWString(ToCString(static_cast<u64>(element)).GetView()).GetView());
            }
    }
    else
    {
        T number{};
        // A stored value shorter than T fills the low bytes and leaves the others zero on a
        // little-endian machine: the bytes 5 and 1 read into a u32 give 261. Extra bytes are
        // ignored, and a missing value shows as 0.
        if (value) std::memcpy(&number, value->GetData(), value->GetSize() < sizeof(T) ? value->GetSize() : sizeof(T));
        text = ToWString(ToCString(static_cast<u64>(number)).GetView());
    }
    InitaliseTextEdit(edit, text);
}

template <class T, bool kList> Array<u8> RecordEditor::Integer<T, kList>::Parse(const Array<wchar_t>& text)
{
    Array<u8> bytes;
    Array<ArrayViewOfType<const wchar_t>> pieces;
    Explode(text, L',', pieces);
    for (ArrayViewOfType<const wchar_t> piece : pieces)
    {
        // A parsed 300 ends up as 44 in a u8 column. A parsed -1 becomes 4294967295 in a u32
        // column and the largest 64-bit value in a u64 column.
        const s32 number = ToInt(piece);
        // Narrow kinds keep the low bits, the 64-bit kinds sign-extend.
        const T value = static_cast<T>(static_cast<std::conditional_t<sizeof(T) == 8, s64, u32>>(number));
        const u32 at = bytes.GetSize();
        bytes.SetSize(at + sizeof(T));
        std::memcpy(bytes.GetData() + at, &value, sizeof(T));
        // A column for one number uses the first piece only: "12,34" stores 12 there, while a list
        // column stores both.
        if (!kList) break;
    }
    return bytes;
}

template <class T, bool kList> bool RecordEditor::Integer<T, kList>::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (!IsFieldTransaction(message)) return false;
    NoteEdit(message);
    // Runs at each stage, before it is known whether the user will type. If nothing was typed,
    // PassedThrough puts the mixed look back at the end, so it has to come after this.
    ClearSomeState(edit);
    if (StageOf(message) != RAZ::kTransactionEnd) return true;
    const Array<wchar_t>& text = RAZ::GetText(edit.GetContent());
    if (PassedThrough(edit)) return true;
    if (text.Empty())
    {
        // One element of zero bytes, the same bytes that typing 0 produces. Emptying a field whose
        // given value is stored as such a zero therefore leaves no edit behind.
        Array<u8> marker;
        marker.SetSize(sizeof(T));
        std::memset(marker.GetData(), 0, sizeof(T));
        Clear(marker);
    }
    else
        Set(Parse(text));
    return true;
}

// Dates are shown, never changed.

template <class T> RecordEditor::Date<T>::Date(RecordEditor& owner, const Column& col) : Item(owner, col), edit(false)
{
    T stamp{};
    if (const Array<u8>* value = Value(editor->values))
        std::memcpy(&stamp, value->GetData(), value->GetSize() < sizeof(T) ? value->GetSize() : sizeof(T));
    InitaliseTextEdit(edit, Quib::TimestampToWString(static_cast<u32>(stamp)));
}

// Accepts the field's edit messages without recording them, so text typed into a date never
// reaches changes or removals.
template <class T> bool RecordEditor::Date<T>::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    return IsFieldTransaction(message);
}

// Texts: UTF-8, 16-bit units (UTF-16) and bytes as hexadecimal.

template <class C> Array<u8> RecordEditor::String<C>::Parse(const Array<wchar_t>& text)
{
    if constexpr (std::is_same_v<C, char>)
    {
        Array<char> utf8;
        EncodeUTF8(text.GetView(), utf8);
        return BytesOf(utf8.GetData(), utf8.GetSize());
    }
    else if constexpr (std::is_same_v<C, u16>)
    {
        // The first pass only measures, with the largest u32 as its limit. Characters and units
        // are counted apart because a character above U+FFFF takes two 16-bit units, so one such
        // character becomes four bytes.
        u32 units = 0;
        const u32 count = Data::Detail::CharactersIn16(text.GetData(), text.GetSize(), 0xFFFFFFFFu, units);
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        Data::Detail::WriteUnits16(encoder, text.GetData(), count, units);
        return bytes;
    }
    else
    {
        Array<char> utf8;
        EncodeUTF8(text.GetView(), utf8);
        // Hexadecimal digits are plain ASCII, so going through UTF-8 yields the narrow text the
        // converter takes: "0aff" stands for two bytes.
        return Data::HexToBytes(utf8.GetView());
    }
}

template <class C> Array<wchar_t> RecordEditor::String<C>::Show(const Array<u8>& bytes)
{
    if constexpr (std::is_same_v<C, char>)
        return Widen(CView(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    else if constexpr (std::is_same_v<C, u16>)
    {
        Array<wchar_t> text;
        // There are at most as many characters as 16-bit units, so the buffer is sized for that
        // and then cut to the number read. Six bytes holding one surrogate pair and one plain
        // character start at three and end at two. An odd last byte is left out.
        text.SetSize(bytes.GetSize() / 2);
        text.SetSize(Data::Detail::ReadText16(bytes.GetData(), text.GetData(), bytes.GetSize() / 2));
        return text;
    }
    else
        return Widen(Data::BytesToHex(bytes.GetView(), false).GetView());
}

template <class C> RecordEditor::String<C>::String(RecordEditor& owner, const Column& col) : Item(owner, col), edit(false)
{
    const Array<u8>* value = Value(editor->values);
    InitaliseTextEdit(edit, value ? Show(*value) : Array<wchar_t>());
}

template <class C> bool RecordEditor::String<C>::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (!IsFieldTransaction(message)) return false;
    NoteEdit(message);
    if (StageOf(message) != RAZ::kTransactionEnd) return true;
    const Array<wchar_t>& text = RAZ::GetText(edit.GetContent());
    if (PassedThrough(edit)) return true;
    // A text is cleared with an empty marker, which Compare treats like a missing field. A column
    // that had no value and is left empty again thus ends with no pending edit, unless it is
    // mixed.
    if (text.Empty())
        Clear(Array<u8>());
    else
        Set(Parse(text));
    return true;
}

// Enumerations: the label is the value.

RecordEditor::Enum::Enum(RecordEditor& owner, const Column& col) : Item(owner, col), edit(false)
{
    // The sequence holds each label once with a mark: 0 for a plain choice, 2 for the current
    // value.
    for (u32 i = 0; i < GetData().tags.GetSize(); ++i)
        choices.Retrieve(GetData().tags.GetValue(i), u8(0));
    const Array<u8>* value = Value(editor->values);
    Array<char> current;
    if (value && !value->Empty())
    {
        current = Array<char>(CView(reinterpret_cast<const char*>(value->GetData()), value->GetSize()));
        // The stored value may be missing from the column's own tags, so it is inserted before it
        // is marked. The menu can then show it as the selected option.
        choices.Insert(current.GetView(), u8(0));
        *choices.SearchValue(current.GetView()) = 2;
    }
    InitaliseTextEdit(edit, Widen(current.GetView()));
    popup.SetStyle(Sub(*editor->itemStyle, "Popup"));
    RAZ::CreatePopupBehaviour(popup);
    Place(popup, *this, 0, 0, 3);
}

// Hides Item::Set, hence the qualified call below. Both the text field and the popup menu end
// here, and since a menu choice never went through the field, the text is written back to it after
// the edit is recorded.
void RecordEditor::Enum::Set(const Array<wchar_t>& text)
{
    if (text.Empty())
        Clear(Array<u8>());
    else
    {
        Array<char> utf8;
        EncodeUTF8(text.GetView(), utf8);
        Item::Set(BytesOf(utf8.GetData(), utf8.GetSize()));
    }
    ClearSomeState(edit);
    RAZ::SetText(edit.GetContent(), text);
    Refresh(edit);
}

bool RecordEditor::Enum::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (IsFieldTransaction(message))
    {
        NoteEdit(message);
        ClearSomeState(edit);
        if (StageOf(message) != RAZ::kTransactionEnd) return true;
        // Set writes its argument into this same field, so it is given a copy and not a reference
        // to the text being replaced.
        if (!PassedThrough(edit)) Set(Array<wchar_t>(RAZ::GetText(edit.GetContent())));
        return true;
    }
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    if (!menu) return false;
    for (u32 i = 0; i < choices.GetSize(); ++i)
        RAZ::AddMenuOption(*menu, Widen(choices.GetKey(i).GetView()).GetView(), choices.GetValue(i) != 0);
    // The menu's handler may run after the editor has gone, so it holds the row weakly and does
    // nothing once the row is dead. Options were added in the order of choices, so the selected
    // index can be used on choices directly.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::SetOnMenuSelect(*menu,
                         [self](RAZ::Object&, u32 index)
                         {
                             if (!self.IsAlive()) return;
                             Enum& row = static_cast<Enum&>(*self.Get());
                             if (index < row.choices.GetSize()) row.Set(Widen(row.choices.GetKey(index).GetView()));
                         });
    return true;
}

// Tags: chips switched on and off, and an Add field for a new one.

RecordEditor::Tags::Tags(RecordEditor& owner, const Column& col) : Item(owner, col)
{
    chips.SetAxis(false, false, false, true);
    chips.EnableAutoFit(false, true, true);
    Place(chips, *this, 0, 3, 3);
    // Only styled here. OnUpdate places it, because each rebuild detaches everything from chips,
    // this button included.
    addButton.SetStyle(*editor->addStyle);
}

// Gives each known tag its state: 0 is off, 1 is on for some of the items and 2 is on. The
// column's own tags start at 0, so they can be offered before they are used.
Sequence<Array<char>, u8> RecordEditor::Tags::States() const
{
    Sequence<Array<char>, u8> states;
    const ColumnData::TagTable& table = GetData().tags;
    for (u32 i = 0; i < table.GetSize(); ++i)
        states.Retrieve(table.GetValue(i), u8(0));
    // The order matters, since a later set overwrites an earlier one. A tag in values gets 2 and
    // falls to 0 if it is also in removals; one in mixed gets 1 and rises to 2 once it is in
    // changes.
    const Data::Dynamic* sets[4] = {&editor->mixed, &editor->values, &editor->changes, &editor->removals};
    const u8 given[4] = {1, 2, 2, 0};
    for (u32 s = 0; s < 4; ++s)
        for (CView tag : TagsIn(Value(*sets[s])))
            states.Retrieve(Array<char>(tag), u8(0)) = given[s];
    return states;
}

void RecordEditor::Tags::OnUpdate()
{
    const Sequence<Array<char>, u8> states = States();
    DetachChildren(chips);
    for (u32 i = 0; i < states.GetSize(); ++i)
    {
        Reference<RAZ::Button> chip(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
        chip->SetStyle(*editor->tagStyle);
        RAZ::SetTextClip(*chip, 0);
        RAZ::SetText(*chip, Widen(states.GetKey(i).GetView()));
        Place(*chip, chips, 0, 0, 3);
        if (states.GetValue(i) == 1) chip->SetState(kSome, -2);
        if (states.GetValue(i) == 2) chip->SetState(kSelected, 3000);
    }
    // Placed after the chips on every rebuild, so it stays behind the last tag.
    Place(addButton, chips, 0, 0, 3);
    Item::OnUpdate();
}

bool RecordEditor::Tags::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kMouseDown || RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
    if (&source == &addButton)
    {
        // The text arrives when the edit completes, and the row may be gone by then. The weak
        // reference lets the callback find out.
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        RAZ::TextEdit& field = RAZ::Detail::BeginTextEdit(
            addButton, *editor->addEditStyle, WView(L""),
            [self](const Array<wchar_t>& text)
            {
                if (self.IsAlive()) static_cast<Tags&>(*self.Get()).OnAddTag(text);
            },
            FnOfType<void(const Array<wchar_t>&)>(), FnOfType<void()>());
        field.EnableAutoFit(true, true, true);
        field.EnableBodyAutoFit(true, true);
        return true;
    }
    // Presses that come from neither a chip nor the Add button are consumed without effect.
    if (&source.GetParent() != &chips) return true;
    Array<char> label;
    EncodeUTF8(RAZ::GetText(source).GetView(), label);
    const Key key = GetKey();
    const TagList had = TagsIn(Value(editor->values));
    const TagList partly = TagsIn(Value(editor->mixed));
    // The label is first taken out of both pending lists and then put into at most one. A given
    // tag goes to taken on the first click and to neither list on the second, so two clicks leave
    // no edit. A tag new to the item does the same through added.
    Array<Array<char>> added = Copies(TagsIn(Value(editor->changes)), label.GetView());
    Array<Array<char>> taken = Copies(TagsIn(Value(editor->removals)), label.GetView());
    // Read before the lists are stored, so it still describes the chip as the user saw it when
    // clicking.
    const Sequence<Array<char>, u8> states = States();
    const u8* state = states.SearchValue(label);
    if (state && *state == 2)
    {
        // Only a tag that some item really has needs a removal. One that was merely pending in
        // changes is gone already, because Copies left it out. A partly set tag is switched on for
        // all by the first click and off for all by the second.
        if (Holds(had, label.GetView()) || Holds(partly, label.GetView())) taken.Push(label);
    }
    else if (!Holds(had, label.GetView()))
        added.Push(label);
    StoreTags(editor->changes, key, added);
    StoreTags(editor->removals, key, taken);
    Update();
    editor->Update();
    return true;
}

void RecordEditor::Tags::OnAddTag(const Array<wchar_t>& text)
{
    Array<char> label;
    EncodeUTF8(text.GetView(), label);
    // An equal label already waiting in changes is left out before the new one is pushed, so
    // adding the same tag twice records it once.
    Array<Array<char>> added = Copies(TagsIn(Value(editor->changes)), label.GetView());
    added.Push(label);
    StoreTags(editor->changes, GetKey(), added);
    Update();
    editor->Update();
}

// One surviving tag is enough. With "a" and "b" given and "a" removed the row still counts as set,
// whereas the base rule would call it unset as soon as any removal is stored.
bool RecordEditor::Tags::IsSet() const
{
    const TagList taken = TagsIn(Value(editor->removals));
    for (const Data::Dynamic* set : {&editor->values, &editor->changes})
        for (CView tag : TagsIn(Value(*set)))
            if (!Holds(taken, tag)) return true;
    return false;
}

// The member templates are defined in this file, so other files can link against only the kinds
// listed here. The list matches the template rows created in the editor's constructor; a new kind
// needs an entry in both places.
template class RecordEditor::Integer<u8, false>;
template class RecordEditor::Integer<u32, false>;
template class RecordEditor::Integer<u64, false>;
template class RecordEditor::Integer<u32, true>;
template class RecordEditor::Integer<u64, true>;
template class RecordEditor::Date<u32>;
template class RecordEditor::String<char>;
template class RecordEditor::String<u16>;
template class RecordEditor::String<u8>;

// The entry points.

namespace
{
// The verb "Edit" with a count of 3 gives "Edit Selection (3 items)".
Array<wchar_t> SelectionTitle(WView verb, u32 count)
{
    Array<wchar_t> title(verb);
    title.Push(WView(L" Selection ("));
    title.Push(Decimal(count).GetView());
    title.Push(WView(L" items)"));
    return title;
}

RecordEditor& Open(RAZ::Object& parent, const RAZ::Style& style, const Database& database,
                   ArrayViewOfType<const Key> keys, const Data::Dynamic& values, const Data::Dynamic& mixed,
                   const Array<wchar_t>& title, RecordEditor::Mode mode)
{
    // The overlay owns the editor.
    Reference<RecordEditor> editor(new (*Strova::Detail::kStandardAllocator)
                                       RecordEditor(database, parent, style, title.GetView(), keys, values, mixed, mode));
    // The local reference ends with this return. The result stays valid because the constructor
    // has already placed the editor in the overlay.
    return *editor;
}
} // namespace

RAZ::Zone* ShowMetaDataViewer(RAZ::Object& parent, const RAZ::Style& style, const Database& database,
                              ArrayViewOfType<const Key> keys, const Data::Dynamic& values)
{
    // A single item has no mixed columns, so that set is empty. No callback is stored either, so
    // Submit would have nobody to report to.
    return &Open(parent, style, database, keys, values, Data::Dynamic(), Array<wchar_t>(WView(L"View Item")),
                 RecordEditor::kViewItem);
}

RAZ::Zone* ShowMetaDataBatchViewer(RAZ::Object& parent, const RAZ::Style& style, const Database& database,
                                   ArrayViewOfType<const Key> keys, u32 count, const Data::Dynamic& values,
                                   const Data::Dynamic& mixed)
{
    return &Open(parent, style, database, keys, values, mixed, SelectionTitle(WView(L"View"), count),
                 RecordEditor::kViewSelection);
}

// The weak attribute lets another definition with the same signature in the program replace this
// one at link time.
__attribute__((weak)) RAZ::Zone* ShowMetaDataEditor(RAZ::Object& parent, const RAZ::Style& style,
                                                    const Database& database, ArrayViewOfType<const Key> keys,
                                                    const Data::Dynamic& values, const MetaDataCallback& callback)
{
    RecordEditor& editor = Open(parent, style, database, keys, values, Data::Dynamic(),
                                Array<wchar_t>(WView(L"Edit Item")), RecordEditor::kEditItem);
    editor.SetCallback(callback);
    // The update made during construction found no callback. This one lets OnUpdate settle the
    // state of the OK button.
    editor.Update();
    return &editor;
}

RAZ::Zone* ShowMetaDataBatchEditor(RAZ::Object& parent, const RAZ::Style& style, const Database& database,
                                   ArrayViewOfType<const Key> keys, u32 count, const Data::Dynamic& values,
                                   const Data::Dynamic& mixed, const BatchCallback& callback)
{
    RecordEditor& editor =
        Open(parent, style, database, keys, values, mixed, SelectionTitle(WView(L"Edit"), count), RecordEditor::kEditSelection);
    editor.SetCallback(callback);
    editor.Update();
    return &editor;
}

// An editing form removed this way is detached from its window, which drops its callbacks: pending
// edits are discarded, not submitted.
bool DiscardMetaDataEditor(RAZ::Object& parent) { return Quib::DiscardOverlay(parent, Quib::kOverlayID); }
} // namespace Nimbrel
