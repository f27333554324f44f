/*
 * Builds the modal dialogs that add a node and add or edit a property, and carries their result
 * into the document. A Begin function makes the fields and passes Dialog::Create a completion;
 * Submit reads pending text into the fields and runs it. Each field holds its value as bytes with
 * a type, and the text shown is derived from them, so the editing flag records when the text is
 * newer than the bytes. Completions hold the editor weakly and write through its adapter inside a
 * transaction.
 */
#include "strova/core/object_of.h"
#include "strova/file/path.h"
#include "strova/glx/call_state.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/ide/property_editor_impl.h"
#include "strova/ide/property_editor_value_text.h"
#include "strova/system/osx/keys.h"

#include <cwchar>

namespace Strova::IDE::Detail
{
namespace
{
using Impl = PropertyEditorImpl;
using Dialog = Impl::Dialog;
using Field = Dialog::Field;
using Dynamic = Data::Dynamic;
using Paths = ObjectOf<Array<Array<wchar_t>>>;

const RAZ::Style& Child(const RAZ::Style& style, const char* name)
{
    return *RAZ::Detail::ChildStyle(style, Key(std::string_view(name)));
}

// The overlay of an editor's dialog, one per editor.
Key OverlayKey() { return PropertyEditor::kObjectType.key; }

// The view leaves out the terminating zero and owns nothing, so the text has to outlive it. The
// callers here pass literals.
ArrayViewOfType<const wchar_t> Wide(const wchar_t* text) { return ArrayViewOfType<const wchar_t>(text, wcslen(text)); }

// Reads the bytes as characters without copying. The view is good only while the array lives
// unchanged.
ArrayViewOfType<const char> Narrow(const Array<u8>& bytes)
{
    return ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

Reference<Field> MakeField(Impl& editor, const wchar_t* label, ArrayViewOfType<const u8> value, Impl::Type type,
                           bool selectable, bool multiLine)
{
    return Reference<Field>(new (*Strova::Detail::kStandardAllocator)
                                Field(editor, Wide(label), value, type, selectable, multiLine));
}
} // namespace

// Fields.

Field::Field(Impl& owner, ArrayViewOfType<const wchar_t> label, ArrayViewOfType<const u8> initial, Type t,
             bool typeSelectable, bool multiLine)
    : editor(&owner), type(t), value(initial), input(new (*Strova::Detail::kStandardAllocator) RAZ::TextEdit(multiLine)),
      typeSelector(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
{
    RAZ::CreatePopupBehaviour(*typeSelector);
    RAZ::SetFlag(*input, RAZ::Detail::kWantsFocusFlag, true);
    // This flag is also the only record of whether the type may be chosen: TypeSelectable reads it
    // back. Changing it for another reason changes that answer.
    RAZ::SetFlag(*typeSelector, RAZ::Detail::kWantsFocusFlag, typeSelectable);
    RAZ::Enable(*typeSelector, typeSelectable);
    RAZ::SetText(*this, Array<wchar_t>(label));
    input->EnableAutoFit(false, false, true);
    input->SetAlignment(0, 3, 3);
    input->SetParent(*this);
    typeSelector->SetAlignment(0, 0, 3);
    typeSelector->SetParent(*this);
    Update();
}

Field::~Field() = default;

bool Field::TypeSelectable() const { return RAZ::Detail::HoldsTrue(*typeSelector, RAZ::Detail::kWantsFocusFlag); }

Array<wchar_t> Field::GetInputText() const { return RAZ::GetText(input->GetContent()); }

// Parses by the current type, so a new type has to be set before the call.
void Field::ReadText() { value = PropertyEditorText::StringToValue(GetInputText(), type); }

// Replaces the input's text with one made from the value. Text typed but not yet read is lost, so
// callers that want it run ReadText first.
void Field::OnUpdate()
{
    Array<wchar_t> text = PropertyEditorText::Widen(PropertyEditorText::ValueToString(type, value.GetView(), true).GetView());
    RAZ::SetText(input->GetContent(), std::move(text));
    RAZ::Detail::CallVoid(input->GetContent(), Key("Update"));
    // A type out of range shows the first name instead of reading past the table.
    RAZ::SetText(*typeSelector, Array<wchar_t>(Impl::kTypeNames[type < Interface::kNumTypes ? static_cast<u32>(type) : 0u].longName));
}

bool Field::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        // Item ids equal the type numbers, which lets the handler below turn the selected index
        // straight into a type.
        for (u32 t = 0; t < Interface::kNumTypes; ++t)
            menu->AddItem(Impl::kTypeNames[t].longName, 0).id = t;
        // The handler holds the field weakly and does nothing if the field is gone by the time an
        // item is selected.
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        RAZ::SetOnMenuSelect(*menu, [self](RAZ::Object&, u32 index) {
            if (RAZ::Detail::IsNull(*self)) return;
            Field& field = static_cast<Field&>(*self);
            // Comes before ReadText, which parses the shown text by the new type. An index out of
            // range falls back to kCStr.
            field.type = static_cast<Type>(index < Interface::kNumTypes ? index : Interface::kCStr);
            // With Shift the bytes stay and are only shown in the new type.
            if (!(System::GetModifierKeys() & 1)) field.ReadText();
            // The value is settled now. Left set, the flag would make Submit parse the text again
            // and overwrite bytes kept with Shift.
            field.editing = false;
            field.Update();
        });
        return true;
    }
    if (message.key == RAZ::Keys::kTransaction)
    {
        // Until the transaction ends the text is ahead of the value. At the end the text is parsed
        // and then shown again as the value now reads, so what the user typed may change its form.
        editing = true;
        if (RAZ::IsTransaction(message) == RAZ::kTransactionEnd)
        {
            editing = false;
            ReadText();
            Update();
        }
        return true;
    }
    (void)source;
    return false;
}

void Field::OnSetStyle(const RAZ::Style& style)
{
    // The field does not store whether it has several lines; the kind of text object inside the
    // input tells which style applies.
    Strova::Object* found = nullptr;
    input->GetContent().OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()), found);
    input->SetStyle(Child(style, found && found->Is<RAZ::MultiLineText>() ? "MultiText" : "Text"));
    typeSelector->SetStyle(Child(style, "Type"));
}

// The dialog.

Dialog::Dialog(Impl& owner, RAZ::Object& focusBack, const Fields& made, const Completion& done, u32 focus)
    : editor(&owner), returnFocus(focusBack),
      fieldStyle(&Child(Child(*owner.editorStyle, "Dialog"), "Field")), fields(made.GetView()), focusIndex(focus),
      completion(done), bar(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      filler(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      ok(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(Wide(L"OK")))),
      cancel(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(Wide(L"Cancel"))))
{
}

Dialog::~Dialog() = default;

// Opens the dialog over the editor with the fields in the order given, which is also the order the
// completion sees them in. focusIndex picks the field that gets the focus first.
Dialog& Dialog::Create(Impl& editor, RAZ::Object& returnFocus, const RAZ::Style&, ArrayViewOfType<const wchar_t> title,
                       const Array<Reference<Field>>& made, const Completion& completion, u32 focusIndex)
{
    // An editor has one overlay key, so a dialog it still has open is discarded before the new one
    // is built.
    RAZ::DiscardOverlay(editor, OverlayKey());
    RAZ::Object& overlay = RAZ::AquireOverlay(editor, OverlayKey(), false, false);
    overlay.SetStyle(Child(*editor.editorStyle, "Modal"));
    Fields fields;
    for (const Reference<Field>& field : made)
        fields.Push(field.Get());
    Reference<Dialog> dialog(new (*Strova::Detail::kStandardAllocator)
                                 Dialog(editor, returnFocus, fields, completion, focusIndex));
    const RAZ::Style& style = Child(*editor.editorStyle, "Dialog");
    RAZ::SetText(*dialog, Array<wchar_t>(title));
    dialog->SetStyle(style);
    dialog->ok->SetStyle(Child(style, "Button"));
    dialog->cancel->SetStyle(Child(style, "Button"));
    dialog->SetAxis(true, false, false, false);
    for (Field* field : fields)
    {
        field->SetStyle(*dialog->fieldStyle);
        field->SetAlignment(0, 0, 3);
        field->SetParent(*dialog);
    }
    dialog->ok->SetAlignment(0, 0, 3);
    dialog->ok->SetParent(*dialog->bar);
    dialog->filler->SetAlignment(0, 3, 3);
    dialog->filler->SetParent(*dialog->bar);
    dialog->cancel->SetAlignment(0, 0, 3);
    dialog->cancel->SetParent(*dialog->bar);
    dialog->bar->SetAlignment(0, 0, 3);
    dialog->bar->SetParent(*dialog);
    RAZ::Detail::EnableFocusCycle(*dialog);
    // Switched on before the dialog joins the overlay, so that the attach is not missed:
    // OnAttachWindow starts the step that sets the focus.
    dialog->EnableOnAttachDetachWindow(true);
    dialog->SetAlignment(1, 3, 1);
    // The local reference ends with this function. From here on the overlay has to keep the dialog
    // alive, the returned reference included.
    dialog->SetParent(overlay);
    return *dialog;
}

// The first focus waits for a clock tick after attaching; OnClock sets it.
void Dialog::OnAttachWindow() { EnableOnClock(true); }

void Dialog::OnClock(float)
{
    // One tick is enough. Left on, the clock would pull the focus back to this field again and
    // again.
    EnableOnClock(false);
    if (focusIndex >= fields.GetSize()) return;
    Field& field = *fields[focusIndex];
    {
        // The inner block ends the context before Focus is called. The update comes first, so that
        // the field is current when it takes the focus.
        RAZ::Core::Context access;
        RAZ::Detail::UpdateNow(field);
    }
    field.input->Focus();
}

// Gives the focus back to the widget named at creation, unless that widget has gone in the
// meantime.
void Dialog::OnDetachWindow()
{
    if (!RAZ::Detail::IsNull(*returnFocus)) returnFocus->Focus();
}

// A dropped file becomes the value of the second field, as binary data. Only the first path is
// used. The result is true even when the drop is ignored.
bool Dialog::OnDropExternal(const Strova::Object& data)
{
    if (fields.GetSize() < 2) return true;
    Field& field = *fields[1];
    if (!field.TypeSelectable() || !data.Is<Paths>()) return true;
    const Array<Array<wchar_t>>& paths = static_cast<const Paths&>(data).GetValue();
    if (paths.Empty()) return true;
    field.type = Interface::kBin;
    field.value = File::Open(paths[0].GetView());
    // Keeps Submit from parsing the displayed text over the bytes just loaded.
    field.editing = false;
    field.Update();
    return true;
}

bool Dialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == Key("Complete"))
    {
        Submit(true);
        return true;
    }
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // A right press is no click on OK or Cancel.
        if (RAZ::IsClick(message) & 2) return true;
        if (&source == ok.Get())
            Submit(true);
        else if (&source == cancel.Get())
            CloseDialog();
        return true;
    }
    // Submits but leaves the dialog open, so each press runs the completion again with the current
    // values.
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == System::kKeyF1 + 4)
    {
        Submit(false);
        return true;
    }
    return false;
}

// Brings the fields up to date, runs the completion and, if asked, closes. The dialog closes even
// when the completion decides to do nothing.
void Dialog::Submit(bool close)
{
    // The completion or the closing may drop the overlay's hold on the dialog; this reference
    // keeps it valid to the end of the function.
    Reference<RAZ::Object> keep(this);
    for (Field* field : fields)
    {
        // Only fields with unread text are parsed. The others keep their exact bytes, which
        // matters for a loaded file or a value whose type was changed with Shift.
        if (!field->editing) continue;
        field->editing = false;
        field->ReadText();
    }
    // The completion gets its own copy of the list, apart from the dialog's member.
    const Fields current(fields.GetView());
    completion(current);
    if (close) CloseDialog();
}

// Only asks for the overlay to be discarded, by an event that carries the editor's key.
void Dialog::CloseDialog()
{
    RAZ::Event::Emit(*this, RAZ::Detail::kDiscardOverlayRequest, std::move(*Data::MakeDynamic(RAZ::Detail::kID, OverlayKey())));
}

// The editor's dialogs.

void Impl::BeginAddNode(Impl& editor, Dynamic& parent)
{
    Array<Reference<Field>> fields;
    fields.Push(MakeField(editor, L"type", {}, Interface::kCStr, false, false));
    fields.Push(MakeField(editor, L"id", {}, Interface::kCStr, true, false));
    Strova::Detail::WeakReference<RAZ::Object> self(editor);
    // Keeps the parent alive while the dialog is open, even if it leaves the document. The editor
    // itself is held weakly.
    Reference<Dynamic> keep(&parent);
    Dialog::Create(editor, *editor.tree, Child(*editor.editorStyle, "Dialog"), Wide(L"Add Node"), fields,
                   [self, keep](const Dialog::Fields& f) {
                       if (RAZ::Detail::IsNull(*self)) return;
                       Impl& owner = static_cast<Impl&>(*self);
                       // Opened before the child is made, so that the new node, its two attributes
                       // and the focus change fall within one transaction.
                       Transaction transaction(owner);
                       Dynamic* made = AddChild(owner, *keep);
                       if (!made) return;
                       owner.GetAdapter().SetAttribute(*made, f[0]->type, kType, f[0]->value.GetView());
                       owner.GetAdapter().SetAttribute(*made, f[1]->type, kID, f[1]->value.GetView());
                       owner.FocusNode(*made);
                       owner.Open(*keep);
                   },
                   0);
}

// The property goes to the node that has the focus when the dialog is submitted, which need not be
// the one focused when it was opened.
void Impl::BeginAddProperty(Impl& editor)
{
    if (!editor.propertyEditing) return;
    Array<Reference<Field>> fields;
    fields.Push(MakeField(editor, L"Key", {}, Interface::kCStr, false, false));
    fields.Push(MakeField(editor, L"Value", {}, Interface::kCStr, true, true));
    Strova::Detail::WeakReference<RAZ::Object> self(editor);
    Dialog::Create(editor, *editor.values, Child(*editor.editorStyle, "Dialog"), Wide(L"Add Property"), fields,
                   [self](const Dialog::Fields& f) {
                       // A property needs a name: with an empty key nothing is stored.
                       if (RAZ::Detail::IsNull(*self) || f[0]->value.Empty()) return;
                       Impl& owner = static_cast<Impl&>(*self);
                       Transaction transaction(owner);
                       owner.GetAdapter().SetAttribute(owner.GetFocus(), f[1]->type, Narrow(f[0]->value),
                                                       f[1]->value.GetView());
                   },
                   0);
}

// The index counts rows of the attribute list from 0; past the last row nothing opens. The row
// supplies only type and name, the value is looked up in the node.
void Impl::BeginEditProperty(Impl& editor, u32 index)
{
    RAZ::List& list = editor.values->GetContent();
    RAZ::Core::Object* row = list.GetFirstChild();
    for (u32 i = 0; row && i < index; ++i)
        row = row->GetNextSibling();
    if (!row) return;
    const Type type = Attribute::GetType(static_cast<RAZ::Object&>(*row));
    // Copied out of the row, because the completion needs the old name later, when the list may
    // have been rebuilt.
    const Array<char> name(Attribute::GetKey(static_cast<RAZ::Object&>(*row)));
    Array<u8> bytes;
    if (editor.propertyEditing)
    {
        for (const Interface::Attribute& a : editor.GetAdapter().GetAttributes(editor.GetFocus()))
        {
            // Name and type both have to match, since an adapter may list one name under several
            // types.
            if (a.Get<0>() == type && a.Get<1>().GetView() == name.GetView())
            {
                bytes = a.Get<2>();
                break;
            }
        }
    }
    Array<Reference<Field>> fields;
    fields.Push(MakeField(editor, L"Key",
                          ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(name.GetData()), name.GetSize()),
                          Interface::kCStr, false, false));
    fields.Push(MakeField(editor, L"Value", bytes.GetView(), type, true, true));
    Strova::Detail::WeakReference<RAZ::Object> self(editor);
    // Applies the edit to the node focused when it runs.
    struct OnDone
    {
        static void Call(const Dialog::Fields& f, Impl& owner, Type oldType, ArrayViewOfType<const char> oldName)
        {
            Transaction transaction(owner);
            // Removing comes first. With the name unchanged, the other order would delete the
            // value just stored; with "a" renamed to "b", it is this call that makes "a" go away.
            owner.GetAdapter().RemoveAttribute(owner.GetFocus(), oldType, oldName);
            owner.GetAdapter().SetAttribute(owner.GetFocus(), f[1]->type, Narrow(f[0]->value), f[1]->value.GetView());
        }
    };
    Dialog::Create(editor, *editor.values, Child(*editor.editorStyle, "Dialog"), Wide(L"Edit Property"), fields,
                   [self, type, name](const Dialog::Fields& f) {
                       if (!RAZ::Detail::IsNull(*self)) OnDone::Call(f, static_cast<Impl&>(*self), type, name.GetView());
                   },
                   1);
}
} // namespace Strova::IDE::Detail
