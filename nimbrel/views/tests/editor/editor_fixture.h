/*
 * Opens record editors over a database without records and reads their fields, pending changes and
 * buttons back as plain strings. Window, toolkit and cleanup come from BrowserFixture;
 * EditorFixture adds a schema and helpers, and keeps no state of its own. The test builds the
 * metadata an editor starts from with SetText, SetTags, SetValue or Mark, and passes it when
 * opening the editor. Afterwards it finds a row by column and compares the changes and removals
 * through Value or TagsOf.
 */
#pragma once
// Record editors and browsers over databases of the "test" namespace, with the library's own
// selection editing and database menu.
#include "nimbrel/views/record_editor.h"
#include "nimbrel/views/tests/browser_fixture.h"

#include <gtest/gtest.h>

namespace EditorTest
{
using namespace BrowserTest;
using Nimbrel::RecordEditor;

// Every kind of row, a choice and a tag column, and the flagged ones.
inline const char kEditorSchema[] = R"(<Properties/>
<Structure>
  <UInt8 id="Rating"/>
  <UInt16 id="Short"/>
  <UInt32 id="Size"/>
  <UInt64 id="Big"/>
  <Float32 id="Gain"/>
  <Date32 id="Date"/>
  <Binary id="Hash"/>
  <ArrayUInt32 id="List"/>
  <ArrayUInt64 id="Wide64"/>
  <CString id="Name"/>
  <WString id="Wide"/>
  <Enum id="Category"><Tag id="A"/><Tag id="B"/></Enum>
  <Tags id="Tag"><Tag id="red"/><Tag id="green"/><Tag id="blue"/></Tags>
  <CString id="Class"/>
  <CString id="X"/>
  <CString id="Secret" flags="internal"/>
  <CString id="Locked" flags="system"/>
</Structure>)";

class EditorFixture : public BrowserFixture
{
protected:
    using Dyn = Data::Dynamic;

    // No rows are needed, because the editors take their values from the sets a test passes in and
    // not from records.
    TestDB& Database() { return MakeDatabase({}, kEditorSchema); }
    static Array<Key> Keys(Nimbrel::Database& db) { return Nimbrel::Browser::CollectFields(db.GetTable()); }
    // The toolkit's null style, passed where a test has no style to give.
    static const RAZ::Style& Null() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

    // The zone must be one that an opening function returned for a record editor; a null zone must
    // not be passed.
    static RecordEditor& Of(RAZ::Zone* zone) { return static_cast<RecordEditor&>(*zone); }
    static RecordEditor::Item* Row(RecordEditor& editor, const char* column)
    {
        // Null when the editor has no row for the column. The helpers that dereference the result
        // therefore need a column that is shown.
        for (RecordEditor::Item* row : editor.rows)
            if (row->GetKey() == Key(std::string_view(column))) return row;
        return nullptr;
    }
    // Looks at the row's direct children and takes the first text field.
    static RAZ::TextEdit& Field(RecordEditor::Item& row)
    {
        for (RAZ::Core::Object* c = row.GetFirstChild(); c; c = c->GetNextSibling())
            if (c->Is<RAZ::TextEdit>()) return static_cast<RAZ::TextEdit&>(*c);
        ADD_FAILURE() << "no text field";
        return static_cast<RAZ::TextEdit&>(*row.GetFirstChild());
    }
    static RAZ::TextEdit& Field(RecordEditor& editor, const char* column) { return Field(*Row(editor, column)); }
    // The default key reads the field's own text; Placeholder reads the one stored under "empty".
    static std::string Text(RAZ::TextEdit& field, Key key = Key()) { return N(RAZ::GetText(field.GetContent(), key)); }
    static std::string Placeholder(RAZ::TextEdit& field) { return Text(field, Key("empty")); }
    // The bytes of the column in the set as hexadecimal, "none" when missing.
    static std::string Value(const Dyn& set, const char* column)
    {
        const Array<u8>* bytes = Nimbrel::GetField(set, Key(std::string_view(column)));
        // "none" means that the set has no such field, while an empty string means a field without
        // bytes. Tests use the difference to tell an untouched column from a cleared one.
        return bytes ? Hex(bytes->GetView()) : "none";
    }
    static bool Enabled(const RAZ::Object& object) { return !object.CheckState(RAZ::Object::kDisabled); }
    // After the frame that runs the editor's update.
    static bool OkEnabled(RecordEditor& editor)
    {
        Frame();
        return Enabled(editor.okButton);
    }
    static void SetText(Dyn& set, const char* column, const std::string& text)
    {
        Nimbrel::SetMetaData(set, Nimbrel::CString, Key(std::string_view(column)), NimbrelTest::View(text), false);
    }
    // A field of the bytes, stored even when empty (as a mixed entry is).
    static void Mark(Dyn& set, const char* column, const std::string& bytes)
    {
        // Stores the byte array directly at the field's address instead of going through
        // SetMetaData, so a field without bytes is present in the set.
        Reference<Strova::Object> field(new (*Strova::Detail::kStandardAllocator) File::ByteArray(NimbrelTest::Bytes(bytes)));
        set.OnStoreObject(Nimbrel::Detail::FieldAddress(Key(std::string_view(column))), std::move(field));
    }
    template <class T> static void SetValue(Dyn& set, Nimbrel::DataType type, const char* column, T value)
    {
        Nimbrel::SetMetaData(set, type, Key(std::string_view(column)), value, false);
    }
    static void SetTags(Dyn& set, const char* column, std::vector<std::string> tags)
    {
        Array<Nimbrel::CView> views;
        // The views point into the strings of the parameter, which is taken by value and so lives
        // until SetMetaData has returned.
        for (const std::string& tag : tags)
            views.Push(NimbrelTest::View(tag));
        Nimbrel::SetMetaData(set, Nimbrel::Tags, Key(std::string_view(column)), views.GetView(), false);
    }
    // The tags of the column in the set, in stored order.
    static std::vector<std::string> TagsOf(const Dyn& set, const char* column)
    {
        // A column that is missing from the set gives an empty list, the same as one without tags.
        // The tags are copied into strings, so the result does not depend on the set afterwards.
        std::vector<std::string> out;
        Nimbrel::TagList list;
        if (const Array<u8>* bytes = Nimbrel::GetField(set, Key(std::string_view(column))))
            Nimbrel::Detail::DecodeTags(*bytes, list, Nimbrel::CView());
        for (Nimbrel::CView tag : list)
            out.emplace_back(tag.data, tag.size);
        return out;
    }
    bool OverlayOpen() const
    {
        // Searches exactly two levels below the host, since an open editor sits inside an overlay
        // that is a child of the host.
        for (RAZ::Core::Object* c = host->GetFirstChild(); c; c = c->GetNextSibling())
            for (RAZ::Core::Object* d = c->GetFirstChild(); d; d = d->GetNextSibling())
                if (d->Is<RecordEditor>()) return true;
        return false;
    }
};
} // namespace EditorTest
