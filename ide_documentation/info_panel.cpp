// The documentation browser's page of a symbol, its history, and what the extension adds to
// the browser's view.
#include "ide_documentation/info_panel.h"

#include "nimbrel/metadata.h"
#include "nimbrel/query.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/key_map.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/glx/constants.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/vector.h"

namespace Creator
{
using namespace Strova;
using Sheet = File::PropertySheet::Format;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;
using Panel = Documentation::InfoPanel;

const ObjectClass Panel::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Panel>::value,
                                     "Creator::Documentation::InfoPanel", Key("Creator::Documentation::InfoPanel"));

namespace
{
// The fallback of each lookup in ChildOf, whose result is dereferenced without a check, even as
// the parent of a further lookup.
const RAZ::Style* const kNull = Strova::Detail::NullInstance<RAZ::Style>::instance;
// Serves twice: as the key of a symbol inside a documentation node, and as the slot of the second
// text, the kind, on the title and on each results row.
constexpr Key kTypeKey{"type"};

WText W(const wchar_t* text) { return WText(WView(text, u32(std::wcslen(text)))); }

const RAZ::Style* ChildOf(const RAZ::Style& style, const char* name)
{
    return style.QueryChildByID(Key(std::string_view(name)), kNull);
}

void Line(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit); }

// Reads up to eight bytes, lowest first: the bytes 01 02 give 0x0201 = 513. A shorter value leaves
// the high bytes zero and a longer one is cut at eight. Since 0 can also be a stored value, found
// alone tells whether the key exists.
u64 Bytes64(const Data::Dynamic& node, Key key, bool& found)
{
    Object* object = nullptr;
    node.OnQueryObject(Address(File::PropertySheet::BytesObject::GetTypeIndex(), key), object);
    found = object != nullptr;
    if (!object) return 0;
    const Array<u8>& bytes = static_cast<File::PropertySheet::BytesObject*>(object)->GetValue();
    u64 v = 0;
    for (u32 i = 0; i < 8 && i < bytes.GetSize(); ++i)
        v |= u64(bytes[i]) << (8 * i);
    return v;
}

// A missing key and an empty text both come back empty, so callers test Empty() to choose their
// own substitute.
WText TextOf(const Data::Dynamic& node, Key key)
{
    const File::PropertySheet::TextObject* text = Sheet::FindText(node, key);
    return text ? ToWString(text->GetValue()) : WText();
}

// The node's ordered child nodes, in key order.
template <class F> void EachChild(const Data::Dynamic& list, F&& visit)
{
    // Both the key's type and the value's class are checked before the cast, so texts and byte
    // values stored in the same node are passed over.
    for (const auto& entry : list.GetEntries())
        if (entry.key.GetTypeIndex() == Data::Detail::TypeIndexOf<Data::Dynamic>() && entry.value->Is<Data::Dynamic>())
            visit(static_cast<const Data::Dynamic&>(*entry.value));
}

// Little-endian, so 07 00 00 00 is 7. A field shorter than four bytes reads as 0, the value the
// panel starts with as its current page.
u32 ReadU32(ArrayViewOfType<const u8> bytes)
{
    return bytes.size < 4 ? 0 : u32(bytes.data[0]) | u32(bytes.data[1]) << 8 | u32(bytes.data[2]) << 16 | u32(bytes.data[3]) << 24;
}
} // namespace

Panel::InfoPanel(Documentation& owner, Nimbrel::DatabaseView& v)
    : extension(&owner), view(v), database(v.GetDatabase()), placeholder(W(L"{noinfo}")), history(*this),
      back(W(L"Back")), forward(W(L"Forward"))
{
    m_class = &kObjectType;
    // The style pointers have no initialiser, so this has to run before any code that builds
    // sections, words or links.
    Restyle();
    SetFlow(RAZ::kFlowY);
    body.GetContent().SetFlow(RAZ::kFlowY);
    for (RAZ::Button* button : {&back, &forward})
    {
        RAZ::SetTextClip(*button, 0);
        button->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        // The buttons are members of the panel but hang in the view's client area 1, outside the
        // panel's own tree; the destructor has to take them out again.
        button->SetParent(view.GetClientArea(1));
    }
    back.SetDelegate(RAZ::Keys::kMouseDown, [this](RAZ::Object&, RAZ::Msg&) { history.Undo(); return true; });
    forward.SetDelegate(RAZ::Keys::kMouseDown, [this](RAZ::Object&, RAZ::Msg&) { history.Redo(); return true; });
    RAZ::SetBounds(*this, Key(), RAZ::Size(20, 256), RAZ::kLarge);
    Line(title);
    title.SetParent(*this);
    body.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    body.SetParent(*this);
}

// Looks each style up below the view's Info style and sets it on the parts that live as long as
// the panel. Sections, words and links are made anew for each page and take the pointers cached
// here when they are built.
void Panel::Restyle()
{
    infoStyle = ChildOf(view.GetStyle(), "Info");
    textStyle = ChildOf(*infoStyle, "Text");
    boldStyle = ChildOf(*infoStyle, "Bold");
    groupStyle = ChildOf(*infoStyle, "Group");
    SetStyle(*infoStyle);
    title.SetStyle(*ChildOf(*infoStyle, "Title"));
    body.SetStyle(*ChildOf(*infoStyle, "Body"));
    back.SetStyle(*ChildOf(*infoStyle, "Button"));
    forward.SetStyle(*ChildOf(*infoStyle, "Button"));
}

// The buttons are destroyed with the panel while the area they hang in belongs to the view, so
// they leave that area first.
Panel::~InfoPanel()
{
    back.Detach();
    forward.Detach();
}

// Switches to the record with this id: notes the step in the history if asked, reads the record's
// symbol and block, empties the body and fills it by the record's type. Links and selections pass
// record as true; Restore passes false, so walking the history adds no entries to it.
void Panel::ShowInfo(u32 id, bool record, bool)
{
    // Asking for the page already shown neither rebuilds it nor adds a history entry.
    if (id == current) return;
    if (record)
    {
        // The scroll position belongs to the page being left, so it is read before the body is
        // emptied further down.
        const RAZ::Point at = body.GetView().GetOffset();
        Array<u8> entry;
        Data::Encoder encoder(entry);
        // Restore reads these four values back in this same order; a change here needs the same
        // change there.
        encoder.Append(current);
        encoder.Append(id);
        encoder.Append(at.x);
        encoder.Append(at.y);
        history.Append(std::move(entry));
        // Leads to OnUpdate, which enables Back and Forward by what the history now holds.
        Update();
    }
    current = id;
    const Quib::Database::Table& table = database.GetTable();
    const Nimbrel::ConstRecord found = Nimbrel::GetRecordByUniqueID(table, id);
    u64 symbol = 0;
    if (const Quib::Database::Column* column = table.FindColumn(Key("Symbol")))
    {
        const ArrayViewOfType<const u8> field = Nimbrel::GetRecordField(found, *column);
        // Puts the symbol together lowest byte first and stops at the field's end. Without a
        // Symbol column it stays 0.
        for (u32 i = 0; i < 8 && i < field.size; ++i)
            symbol |= u64(field.data[i]) << (8 * i);
    }
    ArrayViewOfType<const u8> info;
    if (const Quib::Database::Column* column = table.FindColumn(Key("Info"))) info = Nimbrel::GetRecordBlock(found, *column);
    Data::Dynamic node;
    // The block may be empty or hold anything, so nothing below counts on a key being present:
    // each section is looked up by itself and left out when its key is missing.
    File::PropertySheet::kStandardFormat->OnUnpack(info, node, File::ErrorHandler());

    RAZ::Object& content = body.GetContent();
    // Takes the last child off until none is left, asking the content again each time, so no
    // pointer to a detached sibling is followed.
    while (RAZ::Core::Object* child = content.GetLastChild())
        child->Detach();
    const CView typeLabel = Nimbrel::GetEnum(found, Key("Type"));
    const WText subtype = TextOf(node, Key("subtype"));
    // A symbol without an entry falls back to the extension's default entry, which then supplies
    // both the title and the name used in the overload lists.
    const Entry* entry = extension->FindEntry(symbol);
    const Entry& shown = entry ? *entry : extension->defaultEntry;
    RAZ::SetText(title, shown.Get<1>());
    // The subtype only changes the label. Which sections are built still depends on the record's
    // Type: a record of Type "type" with the subtype "enum" is labelled enum and gets the sections
    // of a type.
    RAZ::SetText(title, subtype.Empty() ? ToWString(typeLabel) : subtype, kTypeKey);
    title.Accommodate();

    const WText& name = shown.Get<2>();
    if (typeLabel == CView("function"))
    {
        if (const Data::Dynamic* signatures = Sheet::FindChild(node, Key("signatures")))
            ListOverloads(content, *signatures, W(L"Signatures"), name);
    }
    else if (typeLabel == CView("type"))
    {
        // Tells a missing base from one whose bytes are all zero; only a missing one leaves the
        // section out.
        bool has = false;
        const u64 base = Bytes64(node, Key("inherits"), has);
        if (has)
        {
            RAZ::Object& row = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
            Line(row);
            row.SetParent(AddSection(content, W(L"Inherits")));
            AddSymbol(row, base, false);
        }
        if (const Data::Dynamic* constructors = Sheet::FindChild(node, Key("constructors")))
            ListOverloads(content, *constructors, W(L"Constructors"), name);
        Strova::Object* methods = nullptr;
        node.OnQueryObject(Address(File::PropertySheet::BytesObject::GetTypeIndex(), Key("methods")), methods);
        if (methods)
        {
            RAZ::Object& section = AddSection(content, W(L"Methods"));
            const Array<u8>& bytes = static_cast<File::PropertySheet::BytesObject*>(methods)->GetValue();
            // The methods are packed symbols of eight bytes each, and a shorter rest at the end is
            // ignored: 20 bytes give rows for offsets 0 and 8, then 16 + 8 > 20 ends the loop.
            for (u32 at = 0; at + 8 <= bytes.GetSize(); at += 8)
            {
                u64 v = 0;
                for (u32 i = 0; i < 8; ++i)
                    v |= u64(bytes[at + i]) << (8 * i);
                RAZ::Object& row = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
                Line(row);
                row.SetParent(section);
                AddSymbol(row, v, true);
            }
        }
        if (const Data::Dynamic* members = Sheet::FindChild(node, Key("members")))
        {
            RAZ::Object& section = AddSection(content, W(L"Members"));
            EachChild(*members,
                      [&](const Data::Dynamic& member)
                      {
                          RAZ::Object& row = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
                          Line(row);
                          row.SetParent(section);
                          AddNamedArgument(row, member);
                      });
        }
    }
}

// The heading is the section's own text, while its rows are children added later through the
// returned reference. The section is in the tree before it is returned, so callers only fill it.
RAZ::Object& Panel::AddSection(RAZ::Object& parent, const WText& heading)
{
    RAZ::Object& section = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    section.SetStyle(*groupStyle);
    RAZ::SetTextClip(section, 0);
    RAZ::SetText(section, heading);
    Line(section);
    section.SetFlow(RAZ::kFlowY);
    section.SetParent(parent);
    return section;
}

void Panel::AddWord(RAZ::Object& parent, const WText& text)
{
    RAZ::Object& word = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    word.SetStyle(*textStyle);
    RAZ::SetTextClip(word, 0);
    RAZ::SetText(word, text);
    Line(word);
    word.SetParent(parent);
}

// Adds a link that opens the symbol's page when pressed. The symbol is captured by value, so the
// link does not depend on the node it was read from, which is gone once ShowInfo returns.
void Panel::AddSymbol(RAZ::Object& parent, u64 symbol, bool method)
{
    WText text = extension->GetFullSymbol(symbol);
    if (method)
    {
        // A method reads its own name.
        u32 from = 0;
        // Each "::" found moves the start on, so the last one wins: in "RAZ::Point::Move" it goes
        // to 5, then to 12, leaving "Move". Without a "::" the whole name stays. Comparing i + 1
        // with the size also keeps an empty name from being read.
        for (u32 i = 0; i + 1 < text.GetSize(); ++i)
            if (text[i] == L':' && text[i + 1] == L':') from = i + 2;
        WText own(WView(text.GetData() + from, text.GetSize() - from));
        own.Push(L' ');
        text = std::move(own);
    }
    RAZ::Button& link = *new (*Strova::Detail::kStandardAllocator) RAZ::Button(text);
    link.SetStyle(*boldStyle);
    RAZ::SetTextClip(link, 0);
    link.SetDelegate(RAZ::Keys::kMouseDown, [this, symbol](RAZ::Object&, RAZ::Msg&) { NavigateTo(symbol); return true; });
    Line(link);
    link.SetParent(parent);
}

// A missing type is read as symbol 0 and still gets a link, and a missing name shows the
// placeholder, so each argument or member keeps the same three parts: link, space, name.
void Panel::AddNamedArgument(RAZ::Object& parent, const Data::Dynamic& node)
{
    bool has = false;
    AddSymbol(parent, Bytes64(node, kTypeKey, has), false);
    AddWord(parent, W(L" "));
    const WText name = TextOf(node, Key("name"));
    AddWord(parent, name.Empty() ? placeholder : name);
}

// One row for each signature, with every piece an object of its own so that types can be links.
// With a return type and two named arguments, a row holds the return link, a space, the name, "(",
// seven objects for the arguments and ")": twelve in all.
void Panel::ListOverloads(RAZ::Object& parent, const Data::Dynamic& overloads, const WText& heading, const WText& name)
{
    RAZ::Object& section = AddSection(parent, heading);
    EachChild(overloads,
              [&](const Data::Dynamic& signature)
              {
                  RAZ::Object& row = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
                  Line(row);
                  row.SetParent(section);
                  if (const Data::Dynamic* rtn = Sheet::FindChild(signature, Key("rtn")))
                  {
                      bool has = false;
                      AddSymbol(row, Bytes64(*rtn, kTypeKey, has), false);
                      AddWord(row, W(L" "));
                  }
                  AddWord(row, name);
                  AddWord(row, W(L"("));
                  if (const Data::Dynamic* args = Sheet::FindChild(signature, Key("args")))
                  {
                      EachChild(*args,
                                [&](const Data::Dynamic& argument)
                                {
                                    AddNamedArgument(row, argument);
                                    AddWord(row, W(L", "));
                                });
                      // No separator after the last argument.
                      if (RAZ::Core::Object* last = row.GetLastChild()) last->Detach();
                  }
                  AddWord(row, W(L")"));
              });
}

// A symbol without an entry is ignored, so its link does nothing. The first item of an entry is
// the unique id that ShowInfo expects.
void Panel::NavigateTo(u64 symbol)
{
    if (const Entry* entry = extension->FindEntry(symbol)) ShowInfo(entry->Get<0>(), true);
}

void Panel::OnUpdate()
{
    // The view's ItemEvent handler only sets this flag and asks for an update, so several events
    // before one update open a single page.
    if (selectionChanged)
    {
        // Cleared before ShowInfo runs, because ShowInfo asks for another update itself.
        selectionChanged = false;
        const Nimbrel::DatabaseView::Selection& selection = view.GetSelection();
        if (!selection.Empty())
        {
            // The selection holds a position in the query's results, not a table row or an id.
            // With result rows {5, 9, 4}, position 2 means table row 4, whose column 0 holds the
            // id.
            const u32 position = selection.GetKey(0);
            const Quib::Database::Table& table = database.GetTable();
            const Quib::Database::Table::Results& results = view.GetQuery().GetResults();
            // The results may have become shorter than the selected position, and a table without
            // columns has no id to read.
            if (position < results.rows.GetSize() && !table.GetColumns().Empty())
                ShowInfo(ReadU32(table.GetField(results.rows[position], *table.GetColumns()[0])), true);
        }
    }
    RAZ::Enable(back, history.CanUndo());
    RAZ::Enable(forward, history.CanRedo());
}

// Undo opens the page that was left and redo the page that was opened: for an entry with 3 and 8,
// undo shows 3 and redo shows 8.
void Panel::NavigationHistory::Restore(Data::Decoder& record, bool redo)
{
    const u32 left = record.Read<u32>();
    const u32 opened = record.Read<u32>();
    const float x = record.Read<float>();
    const float y = record.Read<float>();
    m_panel.ShowInfo(redo ? opened : left, false);
    {
        // The new page is laid out before the offset is set, so that the scroller works with the
        // size of this page and not of the one before it.
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(m_panel);
    }
    m_panel.body.GetView().SetOffset(RAZ::Point(x, y));
    m_panel.Update();
}

// Gives the view a factory for its results rows, then adds the panel and hooks up the view's item
// and menu events. The factory is stored on every call, while the panel and the events are set up
// only if client area 3 has no panel yet.
void Documentation::OnCreateView(Object& object, Key)
{
    Nimbrel::DatabaseView& view = static_cast<Nimbrel::DatabaseView&>(object);
    const Quib::Database::Table& table = database.GetTable();
    const Quib::Database::Column* symbolColumn = table.FindColumn(Key("Symbol"));
    const Quib::Database::Column* typeColumn = table.FindColumn(Key("Type"));
    if (symbolColumn && typeColumn)
    {
        // Each results row: the symbol's full name, its kind at the right.
        using Factory = ObjectOf<RAZ::Vector::CreateFunction>;
        Reference<Strova::Object> factory(new (*Strova::Detail::kStandardAllocator) Factory(RAZ::Vector::CreateFunction(
            [this, &view, symbolColumn, typeColumn](u32 row) -> RAZ::Object&
            {
                const RAZ::Style* results = ChildOf(view.GetStyle(), "Results");
                const RAZ::Style* style = ChildOf(*ChildOf(*results, "List"), "Item");
                RAZ::Object& item = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
                item.SetStyle(*style);
                const Quib::Database::Table::Results& rows = view.GetQuery().GetResults();
                // A row past the end of the current results gets a styled item without text.
                if (row >= rows.rows.GetSize()) return item;
                const Quib::Database::Table& t = database.GetTable();
                Nimbrel::Record r = const_cast<Quib::Database::Table&>(t).GetRecord(rows.rows[row]);
                const Nimbrel::ConstRecord record(t, r.GetData(), r.IsValid());
                const ArrayViewOfType<const u8> field = Nimbrel::GetRecordField(record, *symbolColumn);
                u64 symbol = 0;
                for (u32 i = 0; i < 8 && i < field.size; ++i)
                    symbol |= u64(field.data[i]) << (8 * i);
                RAZ::SetText(item, GetFullSymbol(symbol));
                RAZ::SetText(item, ToWString(Nimbrel::GetEnum(record, *typeColumn)), kTypeKey);
                return item;
            })));
        view.OnStoreObject(Address(Data::Detail::TypeIndexOf<Factory>(), Key()), std::move(factory));
    }
    // The view calls this again when it rebuilds: one panel is enough.
    for (RAZ::Core::Object* c = view.GetClientArea(3).GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->Is<InfoPanel>()) return;
    RAZ::SetFlag(view.GetClientArea(3), Key("resize-y"), true);
    Reference<InfoPanel> panel(new (*Strova::Detail::kStandardAllocator) InfoPanel(*this, view));
    panel->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    panel->SetParent(view.GetClientArea(3));
    // The local Reference ends with this function and the panel lives on as a child of client area
    // 3, so the handler below keeps a plain pointer.
    InfoPanel* shown = panel.Get();
    view.SetDelegate(Key("ItemEvent"),
                     [shown](RAZ::Object&, RAZ::Msg& message)
                     {
                         // Only the values 0 to 2 count as a change of selection; the cast to
                         // unsigned puts a negative value far above 2.
                         if (u32(static_cast<Nimbrel::ItemEvent&>(message).Arg1()) <= 2)
                         {
                             shown->selectionChanged = true;
                             shown->Update();
                         }
                         return true;
                     });
    view.SetDelegate(Key("PopulateMenu"),
                     [this](RAZ::Object&, RAZ::Msg& message)
                     {
                         RAZ::Menu& menu = static_cast<Nimbrel::PopulateMenu&>(message).Arg1();
                         // The option shows the present state of the flag. A press passes the
                         // opposite: with the flag clear the comparison is true and the filter is
                         // turned on.
                         RAZ::Object& filter = RAZ::AddMenuOption(menu, W(L"Filter no group").GetView(), (filterFlags & kFilterNoGroup) != 0);
                         filter.SetDelegate(RAZ::Keys::kMouseDown, [this](RAZ::Object&, RAZ::Msg&)
                                            { SetFilterNoGroup((filterFlags & kFilterNoGroup) == 0); return false; });
                         menu.AddSeparator();
                         menu.AddItem(W(L"Export Tags").GetView(), 0)
                             .SetDelegate(RAZ::Keys::kMouseDown, [this](RAZ::Object&, RAZ::Msg&) { ExportTags(); return false; });
                         menu.AddItem(W(L"Import Tags").GetView(), 0)
                             .SetDelegate(RAZ::Keys::kMouseDown, [this](RAZ::Object&, RAZ::Msg&) { ImportTags(); return false; });
                         return true;
                     });
}
} // namespace Creator
