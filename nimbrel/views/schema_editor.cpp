// The schema editor's window, its tree over a copy of the schema, and its file commands.
#include "nimbrel/views/schema_editor.h"

#include "nimbrel/views/browser_private.h"
#include "nimbrel/views/selection.h"
#include "strova/data/decoder.h"
#include "strova/file/format.h"
#include "strova/file/path.h"
#include "strova/file/xml.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

#include <algorithm>

namespace Nimbrel
{
using namespace BrowserPrivate;

namespace
{
constexpr Key kClose{"Close"};

// The message of the first error the parser reports; its record holds the line, the
// message's byte count and the message.
class FirstError final : public File::ErrorHandler
{
public:
    void OnError(ArrayViewOfType<const u8> record) const override
    {
        if (!line.Empty()) return;
        Data::Decoder decoder(record);
        u32 at = 0;
        u16 size = 0;
        if (record.size >= 6 && decoder.Read(at) && decoder.Read(size))
            line = Widen(CView(reinterpret_cast<const char*>(record.data + 6), std::min<u32>(size, record.size - 6)));
        if (line.Empty()) line.Push(L'?');
    }
    mutable Array<wchar_t> line;
};

bool HasElements(const Data::Dynamic& schema) { return !GetChildElements(schema).Empty(); }

const Array<wchar_t> kXMLTypes[] = {Array<wchar_t>(WView(L"xml"))};

// The toolkit's window first: it only names its platform window, and left over it would draw
// into a window that is gone.
void CloseWindows(RAZ::Object& browser)
{
    browser.OnRemoveObject(AddressOf<RAZ::Window>());
    browser.OnRemoveObject(AddressOf<Strova::System::Window>());
}
} // namespace

SchemaEditor::SchemaEditor(DatabaseViewImpl& browser)
    : m_browser(browser), m_tree(Strova::IDE::Detail::PropertyEditor::Create(true, true))
{
    Reference<RAZ::StyleSheet, false> sheet = Strova::IDE::Detail::AquireStylesheet();
    OnStoreObject(AddressOf<RAZ::StyleSheet>(), Reference<Strova::Object>(sheet.Get()));
    const RAZ::Style& dialog = Sub(*sheet, "Dialog");
    const RAZ::Style& button = Sub(*sheet, "Button");
    const std::pair<RAZ::Button*, WView> buttons[] = {
        {&m_import, WView(L"Import")}, {&m_export, WView(L"Export")}, {&m_apply, WView(L"Apply")}};
    for (const auto& [object, text] : buttons)
    {
        object->SetStyle(button);
        RAZ::SetTextClip(*object, 0);
        RAZ::SetText(*object, Array<wchar_t>(text));
    }
    SetStyle(dialog);
    m_bar.SetStyle(Sub(dialog, "header"));
    m_tree->SetStyle(Sub(dialog, "body"));
    // A refusal's message under the bar, in a look of its own: the bar's is one title line
    // of a fixed height. Its lines break where its text does.
    m_message.OnStoreObject(AddressOf<RAZ::Text>(),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::MultiLineText()));
    m_message.SetStyle(Sub(dialog, "message"));
    SetFlow(1);
    RAZ::SetFlag(*this, Key("resize-x"), true);
    RAZ::SetFlag(*this, Key("resize-y"), true);
    Place(m_bar, *this, 0, 0, 3);
    Place(m_import, m_bar, 0, 0, 1);
    Place(m_export, m_bar, 0, 0, 1);
    Place(m_apply, m_bar, 1, 2, 1);
    Place(*m_tree, *this, 0, 3, 3);
    // The window's close box: the browser lets go of the window.
    Strova::Detail::WeakReference<RAZ::Object> owner(browser);
    RAZ::SetEventHandlerVoid(*this, kClose,
                             [owner]
                             {
                                 if (owner.IsAlive() && !RAZ::Detail::IsNull(*owner)) CloseWindows(*owner.Get());
                             });
    File::Copy(*File::kXML, browser.GetDatabase().GetSchema(), m_schema);
    m_tree->SetData(Strova::IDE::Detail::PropertyEditor::kXML, m_schema);
}

SchemaEditor::~SchemaEditor() { m_tree->Clear(); }

const Array<wchar_t>& SchemaEditor::GetMessage() const { return RAZ::GetText(m_message); }

bool SchemaEditor::Import(const Array<wchar_t>& path)
{
    const Array<u8> bytes = File::Open(path.GetView());
    Data::Dynamic imported;
    FirstError errors;
    const bool parsed = !bytes.Empty() && File::kXML->OnUnpack(bytes.GetView(), imported, errors) &&
                        errors.line.Empty() && HasElements(imported);
    if (!parsed)
    {
        Array<wchar_t> text(WView(L"Could not import "));
        text.Push(path.GetView());
        if (!errors.line.Empty())
        {
            text.Push(L'\n');
            text.Push(errors.line.GetView());
        }
        Say(text);
        return false;
    }
    m_tree->Clear();
    File::kXML->OnReset(m_schema);
    File::Copy(*File::kXML, imported, m_schema);
    m_tree->SetData(Strova::IDE::Detail::PropertyEditor::kXML, m_schema);
    m_message.Detach();
    return true;
}

bool SchemaEditor::Export(const Array<wchar_t>& path)
{
    Array<u8> bytes;
    File::kXML->OnPack(m_schema, bytes);
    if (!File::Save(path.GetView(), bytes.GetView()))
    {
        // Else the user takes the file for written.
        Array<wchar_t> text(WView(L"Could not export "));
        text.Push(path.GetView());
        Say(text);
        return false;
    }
    m_message.Detach();
    return true;
}

void SchemaEditor::Say(const Array<wchar_t>& text)
{
    RAZ::SetText(m_message, text);
    Place(m_message, *this, 0, 0, 3);
    m_message.InsertAfter(m_bar);
}

void SchemaEditor::Close()
{
    Reference<RAZ::Object> keep(this);
    CloseWindows(m_browser);
}

void SchemaEditor::Apply()
{
    // An empty copy would leave the database without columns.
    if (!HasElements(m_schema))
    {
        Say(Array<wchar_t>(WView(L"Nothing to apply")));
        return;
    }
    Database& database = m_browser.GetDatabase();
    if (database.CheckAccess(kAdmin))
    {
        // A back end that cannot keep the schema says so while it is given it: the window and
        // its edits stay, with that line, and the database is not rebuilt on the old schema.
        Array<wchar_t> refusal;
        {
            const SignalListener<WView> listener(database.messages, [&refusal](WView text) {
                if (refusal.Empty()) refusal = Array<wchar_t>(text);
            });
            database.OnSetSchema(m_schema);
        }
        if (!refusal.Empty())
        {
            Say(refusal);
            return;
        }
        database.Rebuild();
    }
    Close();
}

bool SchemaEditor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == kClose)
    {
        Close();
        return true;
    }
    if (message.key != RAZ::Keys::kMouseDown) return false;
    const ArrayViewOfType<const Array<wchar_t>> types(kXMLTypes, 1);
    if (&source == &m_import)
    {
        const Array<wchar_t> path = RAZ::ShowFileDialog(false, Array<wchar_t>(WView(L"Import XML")), types, Array<wchar_t>());
        if (!path.Empty()) Import(path);
        return true;
    }
    if (&source == &m_export)
    {
        const Array<wchar_t> path = RAZ::ShowFileDialog(true, Array<wchar_t>(WView(L"Export XML")), types, Array<wchar_t>());
        if (!path.Empty()) Export(path);
        return true;
    }
    if (&source == &m_apply)
    {
        // Held: closing lets the window and this view go.
        Reference<RAZ::Object> keep(this);
        Apply();
        return true;
    }
    return false;
}

namespace Browser
{
void EditSchema(DatabaseView& view)
{
    auto& browser = static_cast<DatabaseViewImpl&>(view);
    Reference<Strova::System::Window> platform(Strova::System::Window::Create(7, true));
    browser.OnStoreObject(AddressOf<Strova::System::Window>(), Reference<Strova::Object>(platform.Get()));
    // Owned by what owns the browser's window: the browser holds this window, so owning the
    // browser's window would keep both alive once the program has let its window go.
    Strova::Object& context = browser.HasWindow() ? *browser.GetWindow().owner : Strova::Detail::gNullObject;
    Reference<RAZ::Window> window(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, context));
    browser.OnStoreObject(AddressOf<RAZ::Window>(), Reference<Strova::Object>(window.Get()));
    Reference<SchemaEditor> editor(new (*Strova::Detail::kStandardAllocator) SchemaEditor(browser));
    window->SetContent(*editor);
    window->SetRect(RAZ::Rect(32, 32, 384, 768));
    window->SetDisplayMode(Strova::System::kWindowNormal);
}
} // namespace Browser
} // namespace Nimbrel
