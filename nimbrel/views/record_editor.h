#pragma once
// The record editor: a movable panel in an overlay listing a row per column, in which the user
// views or edits one record or a selection. It never writes to the database; OK hands the
// edits to the caller's callback. For the library's own files and its tests. Main thread only.
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "nimbrel/views/selection.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/zone.h"

namespace Nimbrel
{
class RecordEditor final : public Strova::RAZ::Zone
{
public:
    static const ObjectClass kObjectType;
    using Style = Strova::RAZ::Style;
    using Column = Quib::Database::Column;
    using Single = FnOfType<void(const Data::Dynamic&)>;
    using Batch = FnOfType<void(const Data::Dynamic&, const Data::Dynamic&)>;

    enum Mode : u32
    {
        kViewItem = 0,
        kViewSelection = 1,
        kEditItem = 2,
        kEditSelection = 3,
    };

    class Item;
    template <class T, bool kList> class Integer;
    template <class T> class Date;
    template <class C> class String;
    class Enum;
    class Tags;

    RecordEditor(const Database& database, Strova::RAZ::Object& parent, const Style& style,
                 ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const Key> keys, const Data::Dynamic& values,
                 const Data::Dynamic& mixed, Mode mode);
    ~RecordEditor() override;

    // Whether the two sets hold the same bytes under the key; a missing value is empty.
    static bool Compare(Key key, const Data::Dynamic& a, const Data::Dynamic& b);
    bool CanSubmit() const;
    void Submit();
    void SetCallback(const Single& callback);
    void SetCallback(const Batch& callback);

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    const Style* itemStyle;
    const Style* keyStyle;
    const Style* textEditStyle;
    const Style* tagStyle;
    const Style* addStyle;
    const Style* addEditStyle;
    Reference<Session> session;
    Reference<Database> database;
    Sequence<const Column*, Array<wchar_t>> chainLabels;
    Mode mode;
    Array<Key> keys;
    Data::Dynamic values;
    Data::Dynamic mixed;
    Data::Dynamic changes;
    Data::Dynamic removals;
    Strova::RAZ::Form form;
    Strova::RAZ::ViewPort scroller;
    Strova::RAZ::Object buttonBar;
    Strova::RAZ::Button leftButton;
    Strova::RAZ::Button okButton;
    Strova::RAZ::TextEdit* firstEdit = nullptr;
    // The rows in table order, for the tests and the layout.
    Array<Item*> rows;

private:
    void DropCallbacks();
    void Close();
};

class RecordEditor::Item : public Strova::RAZ::Object
{
public:
    Item(RecordEditor& editor, const Column& column);
    void OnUpdate() override;
    virtual bool IsSet() const;

    void InitaliseTextEdit(Strova::RAZ::TextEdit& field, const Array<wchar_t>& text);
    void ClearSomeState(Strova::RAZ::TextEdit& field);
    // The look of a column that differs between the records: empty, "Multiple ...".
    void ShowMixed(Strova::RAZ::TextEdit& field);
    // Follows the field's edit: whether its text changed since the edit began.
    void NoteEdit(Strova::RAZ::Msg& message);
    // An edit that ended empty in a mixed field the user did not change: the focus only passed
    // through, so it records nothing (the field shows empty) and the field looks mixed again.
    bool PassedThrough(Strova::RAZ::TextEdit& field);
    // The edit rules: a new value (empty bytes remove it), and emptying with the marker.
    void Set(const Array<u8>& bytes);
    void Clear(const Array<u8>& marker);
    Key GetKey() const { return column->GetKey(); }
    DataType GetType() const { return GetDataType(*column); }
    const ColumnData& GetData() const { return *GetColumnData(*column); }
    // The column's value in one of the editor's sets, or null.
    const Array<u8>* Value(const Data::Dynamic& set) const { return GetField(set, GetKey()); }

    RecordEditor* editor;
    Reference<Column> column;
    Strova::RAZ::Object keyArea;
    Reference<Strova::RAZ::Object> label;
    bool editable = false;
    bool typed = false;
};

// The plural of a column name as the placeholders use it.
Array<wchar_t> PluralName(ArrayViewOfType<const wchar_t> name);

// The editor's text row kinds: integers of a width (or comma lists of them), dates shown only,
// UTF-8 text, 16-bit text and bytes as hexadecimal.
template <class T, bool kList> class RecordEditor::Integer final : public Item
{
public:
    Integer(RecordEditor& editor, const Column& column);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // What the kind stores of the text.
    static Array<u8> Parse(const Array<wchar_t>& text);
    Strova::RAZ::TextEdit edit;
};

template <class T> class RecordEditor::Date final : public Item
{
public:
    Date(RecordEditor& editor, const Column& column);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    Strova::RAZ::TextEdit edit;
};

template <class C> class RecordEditor::String final : public Item
{
public:
    String(RecordEditor& editor, const Column& column);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    static Array<u8> Parse(const Array<wchar_t>& text);
    static Array<wchar_t> Show(const Array<u8>& bytes);
    Strova::RAZ::TextEdit edit;
};

class RecordEditor::Enum final : public Item
{
public:
    Enum(RecordEditor& editor, const Column& column);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void Set(const Array<wchar_t>& text);
    Sequence<Array<char>, u8> choices;
    Strova::RAZ::TextEdit edit;
    Strova::RAZ::Object popup;
};

class RecordEditor::Tags final : public Item
{
public:
    Tags(RecordEditor& editor, const Column& column);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    bool IsSet() const override;
    void OnAddTag(const Array<wchar_t>& text);
    // Each label with its state: 0 off, 1 partly on, 2 on.
    Sequence<Array<char>, u8> States() const;
    Strova::RAZ::Object chips;
    Strova::RAZ::Button addButton;
};
} // namespace Nimbrel
