/*
 * Edits three text fields kept as UTF-8 in the module database. The constructor fills the rows
 * from the first id, OnUpdate ties the OK button to the text typed, and Apply writes the texts
 * back and closes the page. ShowPluginPropertyEditor sets up the wizard, the editor, its buttons
 * and the focus, and only then hands the page over as content. The page keeps its own copy of the
 * ids and its own reference to the database, so it does not depend on the caller's.
 */
#include "app/module_views/plugin/plugin_property_editor.h"

#include "app/module_views/view_styles.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/shell_hooks.h"
#include "engine/plugins/plugin_record.h"
#include "strova/core/convert.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// Prefill and Store share these keys; a changed key would leave the values already stored under
// the old one unread.
constexpr Key kVendor{"Vendor"}, kName{"Name"}, kCategory{"Category"};

Quib::TextEditRow* NewRow(WView title)
{
    return new (*Strova::Detail::kStandardAllocator) Quib::TextEditRow(Quib::Graphics::Aquire(), title);
}
Quib::PropertyForm* NewForm(WView title)
{
    return new (*Strova::Detail::kStandardAllocator) Quib::PropertyForm(Quib::Graphics::Aquire(), title);
}
WView TextOf(const Quib::TextEditRow& row) { return RAZ::GetText(row.editor->GetContent()).GetView(); }

void Prefill(Quib::TextEditRow& row, const ModuleDatabase::Properties& properties, Key key)
{
    const auto bytes = Engine::PluginRecord::GetField(properties, key);
    Strova::Array<wchar_t> text;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.data), bytes.size), text);
    Quib::Detail::SetEditorText(*row.editor, text.GetView());
    row.editor->Update();
}

void Store(ModuleDatabase::Properties& properties, Key key, const Strova::Array<char>& utf8)
{
    Engine::PluginRecord::SetField(
        properties, key,
        Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(utf8.GetData()), utf8.GetSize()));
}

Strova::Array<char> Utf8(WView text)
{
    Strova::Array<char> bytes;
    Strova::EncodeUTF8(text, bytes);
    return bytes;
}

// Without a desktop the request is dropped.
void FocusOn(RAZ::Object& object)
{
    if (RAZ::Core::desktop) RAZ::Core::desktop->SetFocus(object);
}
} // namespace

PluginPropertyEditor::PluginPropertyEditor(RAZ::Object& opener, Quib::Wizard& wizard, ModuleDatabase& database,
                                           const Strova::Array<PluginID>& ids)
    : opener(opener),
      wizard(wizard),
      database(&database),
      registry(&Engine::PluginRegistry::Aquire(true)),
      ids(ids),
      productForm(NewForm(WView(L"Product"))),
      company(NewRow(WView(L"Company"))),
      name(NewRow(WView(L"Name"))),
      categoryForm(NewForm(WView(L"Category"))),
      category(NewRow(WView(L"Category")))
{
    SetAxis(true, false, false, false);
    SetAlignment(1, 1, 1);
    EnableOnAttachDetachWindow(true);
    const std::pair<Quib::PropertyForm*, Quib::TextEditRow*> rows[] = {
        {productForm.Get(), company.Get()}, {productForm.Get(), name.Get()}, {categoryForm.Get(), category.Get()}};
    for (const auto& [form, field] : rows)
    {
        field->SetAlignment(0, 0, 3);
        field->SetParent(*form->body);
    }
    for (Quib::PropertyForm* form : {productForm.Get(), categoryForm.Get()})
    {
        form->SetAlignment(0, 0, 3);
        form->SetParent(*this);
    }
    // With no ids the rows start blank. Inside this body, ids and database name the parameters,
    // not the members.
    if (!ids.Empty())
    {
        const ModuleDatabase::Properties& first = database.GetProperties(ids[0]);
        Prefill(*company, first, kVendor);
        Prefill(*name, first, kName);
        Prefill(*category, first, kCategory);
    }
}

PluginPropertyEditor::~PluginPropertyEditor() = default;

void PluginPropertyEditor::OnAttachWindow() { FocusOn(*this); }

// An empty function stands for a disabled button, and the category may be blank. The button is set
// again on each update because its handler depends on the current text.
void PluginPropertyEditor::OnUpdate()
{
    const bool complete = !TextOf(*company).Empty() && !TextOf(*name).Empty();
    ok = &Quib::SetWizardButton(*this, true, Quib::kOK,
                                complete ? Strova::FnOfType<void()>([this] { Apply(); }) : Strova::FnOfType<void()>());
}

bool PluginPropertyEditor::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kTransaction)
    {
        // The OK button follows the typing at once, not on the next frame.
        OnUpdate();
        return false;
    }
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == Strova::System::kKeyReturn)
    {
        Apply();
        return true;
    }
    return false;
}

// Converts the texts once, then copies each record, replaces its three fields and stores it whole,
// so the other fields survive. With plug-ins of vendors A and B the page shows A, and applying it
// unchanged gives both vendor A.
void PluginPropertyEditor::Apply()
{
    const Strova::Array<char> vendorText = Utf8(TextOf(*company)), nameText = Utf8(TextOf(*name)),
                              categoryText = Utf8(TextOf(*category));
    for (const PluginID id : ids)
    {
        ModuleDatabase::Properties edited(database->GetProperties(id));
        Store(edited, kVendor, vendorText);
        Store(edited, kName, nameText);
        Store(edited, kCategory, categoryText);
        database->SetProperties(id, edited);
    }
    Close();
}

// Shared by Cancel and Apply. The focus goes back to the opener before the page is closed.
void PluginPropertyEditor::Close()
{
    FocusOn(*opener);
    wizard.Close();
}

PluginPropertyEditor& ShowPluginPropertyEditor(RAZ::Object& opener, const Strova::Array<PluginID>& ids,
                                               ModuleDatabase& database)
{
    // An opener in a window gets the wizard over that window's foreground; one without a window
    // serves as the host itself.
    RAZ::Object& host = opener.HasWindow() ? opener.GetWindow().GetForeground() : opener;
    Quib::Wizard& wizard =
        Quib::Wizard::Aquire(host, WView(L"Edit VST Properties"), false, ModuleViewStyle(Key("Overlay")));
    auto& editor = *new (*Strova::Detail::kStandardAllocator) PluginPropertyEditor(opener, wizard, database, ids);
    // The false argument picks the button other than the one OnUpdate gives to OK. The editor is
    // on the heap, so the reference captured here does not end with this function.
    Quib::SetWizardButton(editor, false, Quib::kCancel, [&editor] { editor.Close(); });
    FocusOn(*editor.company->editor);
    // Called by hand so that the OK button already matches the prefilled text when the page is
    // shown.
    editor.OnUpdate();
    wizard.SetContent(editor, true);
    return editor;
}

void ShowPluginPropertyEditor(RAZ::Object& opener, const Strova::Array<PluginID>& ids)
{
    // With no plug-ins there would be nothing to write, so no page opens.
    if (ids.Empty()) return;
    Strova::Reference<ModuleDatabase> database(&ModuleDatabaseHolder::Acquire());
    ShowPluginPropertyEditor(opener, ids, *database);
}
} // namespace Tessaline
