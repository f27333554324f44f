/*
 * Keeps a document of path, modified flag and content, and moves it between the window, files, the
 * undo history and the settings. Content passes through OnStore and OnRestore in two forms: undo
 * records carry path, flag and content, while files and the stored view state carry a header and
 * the content. A Transaction records the state before and after a change, and Instance's methods
 * read and write the files around it. UpdateDisplay derives the title afresh from the current
 * state, so it has to run after a change.
 */
#include "scanlet/micro_app_view.h"

#include "quib/kit/graphics_prefs.h"
#include "quib/kit/notifications.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/log.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"

namespace MicroApp
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;
// Three 32-bit words come before the content: the product, a zero and the content's version, so 3
// times 4 bytes.
constexpr u32 kHeader = 12;
constexpr auto kKeyF9 = System::KeyCode(System::kKeyF1 + 8), kKeyF11 = System::KeyCode(System::kKeyF1 + 10);

// As wide text: a character beyond U+FFFF is a surrogate pair, read back as the one character.
void EncodePath(Data::Encoder& encoder, WView path) { Data::Encode(encoder, path); }

// The count is in 16-bit units, so a surrogate pair counts as two. A cut text is not reported by
// the result; callers ask the decoder's HasFailed.
Array<wchar_t> DecodePath(Data::Decoder& decoder)
{
    const u16 count = decoder.Read<u16>();
    return Data::Detail::TakeText16(decoder, count);
}

Array<Array<wchar_t>> ReadRecent(const Data::Dynamic& settings)
{
    Data::Decoder decoder(Quib::Detail::GetSetting(settings, View::kRecentKey));
    const u32 count = decoder.Read<u32>();
    Array<Array<wchar_t>> recent;
    // The stored count is only an upper bound: reading ends at the first path that fails or at
    // kRecentLimit paths, and the whole paths read so far are kept.
    for (u32 i = 0; i < count && !decoder.HasFailed() && recent.GetSize() < View::kRecentLimit; ++i)
    {
        Array<wchar_t> path = DecodePath(decoder);
        if (!decoder.HasFailed()) recent.Push(std::move(path));
    }
    return recent;
}

void WriteRecent(Data::Dynamic& settings, const Array<Array<wchar_t>>& recent)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(u32(recent.GetSize()));
    for (const Array<wchar_t>& path : recent)
        EncodePath(encoder, path.GetView());
    Quib::Detail::StoreSetting(settings, View::kRecentKey, bytes.GetView());
}
} // namespace

View::Transaction::Transaction(View& view) : m_view(view)
{
    // Transactions may nest. Only the outermost takes the states and appends a record, so a nested
    // one adds no undo step of its own and its modified flag has no effect.
    if (st_count++ != 0) return;
    Debug::Print(RAZ::log, MakeView("MicroApp::View::Transaction"));
    m_before = m_view.EncodeState();
}

View::Transaction::~Transaction()
{
    if (--st_count != 0) return;
    // The flag is set before the state is encoded, so that a redo brings it back too.
    m_view.m_modified = m_modified ? 1 : 0;
    const Array<u8> after = m_view.EncodeState();
    Array<u8> record;
    Data::Encoder encoder(record);
    // The length of the first state marks where the second begins: with 10 bytes before and 14
    // after, the record has 4 + 10 + 14 = 28, undo decodes from byte 4 and redo from byte 14.
    encoder.Append(u32(m_before.GetSize()));
    record.Push(m_before.GetView());
    record.Push(after.GetView());
    m_view.Append(std::move(record));
    Debug::Print(RAZ::log, MakeView("MicroApp::View::~Transaction"));
    // The path may be the view's own.
    const Array<wchar_t> path(m_view.m_path);
    m_view.m_instance.SetFileState(m_view, path.GetView(), m_modified);
}

View::View(Instance& instance) : m_instance(instance)
{
    // The title follows the window in, and the state is stored as the view leaves it.
    EnableOnAttachDetachWindow(true);
    m_listener.Connect(instance.GetSignal());
    m_listener = FnOfType<void(Key)>(
        [this](Key key)
        {
            if (key != kPreferences || !RAZ::Core::desktop) return;
            RAZ::Core::Context access;
            ShowPreferences();
        });
}

View::~View() = default;

Array<u8> View::EncodeState()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    EncodePath(encoder, m_path.GetView());
    encoder.Append(m_modified);
    // The version is not part of the bytes. It stays in m_version, which DecodeState hands to
    // OnRestore, so the undo records depend on OnStore giving the same version throughout a run.
    m_version = OnStore(encoder);
    return bytes;
}

void View::DecodeState(Data::Decoder& decoder)
{
    m_path = DecodePath(decoder);
    m_modified = decoder.Read<u8>();
    // Only the content is reset when it cannot be read; path and flag keep what was decoded above.
    if (decoder.HasFailed() || !OnRestore(decoder, m_version)) OnReset();
}

void View::OnUndo(Data::Decoder& record)
{
    const u32 length = record.Read<u32>();
    Data::Decoder before(ArrayViewOfType<const u8>(record.GetCursor(), length <= record.GetRemaining() ? length : 0));
    DecodeState(before);
    m_instance.UpdateDisplay(*this);
}

void View::OnRedo(Data::Decoder& record)
{
    const u32 length = record.Read<u32>();
    if (length > record.GetRemaining()) return;
    Data::Decoder after(ArrayViewOfType<const u8>(record.GetCursor() + length, record.GetRemaining() - length));
    DecodeState(after);
    m_instance.UpdateDisplay(*this);
}

bool View::OnOpen(ArrayViewOfType<const u8> bytes)
{
    return Decode(bytes);
}

void View::OnSave(Array<u8>& bytes) { bytes = Encode(); }

// The content is stored into an array of its own first, because the header before it needs the
// version that OnStore returns only at the end.
Array<u8> View::Encode()
{
    Array<u8> content;
    Data::Encoder encoder(content);
    const u32 version = OnStore(encoder);
    Array<u8> bytes;
    Data::Encoder header(bytes);
    header.Append(m_instance.GetLibrary().GetProductID());
    header.Append(u32(0));
    header.Append(version);
    bytes.Push(content.GetView());
    return bytes;
}

bool View::Decode(ArrayViewOfType<const u8> bytes)
{
    Data::Decoder header(bytes);
    const u32 product = header.Read<u32>();
    header.Read<u32>();
    const u32 version = header.Read<u32>();
    // At least one content byte is needed: 12 bytes are refused, 13 pass one byte to OnRestore. A
    // wrong size or product resets the view here; content that OnRestore refuses does not, so a
    // caller that needs an empty view then calls OnReset itself, as InitView does.
    if (bytes.size > kHeader && product == m_instance.GetLibrary().GetProductID())
    {
        Data::Decoder content(ArrayViewOfType<const u8>(bytes.data + kHeader, bytes.size - kHeader));
        m_version = version;
        return OnRestore(content, version);
    }
    OnReset();
    return false;
}

void View::SetFileTypes(const Array<Array<wchar_t>>& types, bool saveable)
{
    m_types = types;
    m_saveable = saveable;
}

void View::Open()
{
    if (m_types.Empty()) return;
    const Array<wchar_t> path = RAZ::ShowFileDialog(m_instance.GetLibrary().GetSettings(), kFilePathKey, false,
                                                    Array<wchar_t>(WView(L"Open")), m_types.GetView(), Array<wchar_t>());
    if (!path.Empty()) m_instance.Open(*this, path.GetView());
}

void View::Save()
{
    if (m_path.Empty())
        SaveAs();
    else
        m_instance.Save(*this, m_path.GetView());
}

void View::SaveAs()
{
    if (m_types.Empty() || !m_saveable) return;
    // Only the first type is offered, from the current file on.
    const Array<wchar_t> path = RAZ::ShowFileDialog(m_instance.GetLibrary().GetSettings(), kFilePathKey, true,
                                                    Array<wchar_t>(WView(L"Save")),
                                                    ArrayViewOfType<const Array<wchar_t>>(m_types.GetData(), 1), m_path);
    if (!path.Empty()) m_instance.Save(*this, path.GetView());
}

void View::Reset()
{
    {
        // Path and content change inside one transaction, so a single undo brings both back. The
        // block ends it, and so writes the record, before the display is refreshed.
        Transaction transaction(*this);
        transaction.SetModified(false);
        m_path.Clear();
        OnReset();
    }
    m_instance.UpdateDisplay(*this);
}

Quib::PrefsDialog* View::GetPreferences() const
{
    if (!HasWindow()) return nullptr;
    for (RAZ::Core::Object* c = GetWindow().GetForeground().GetFirstChild(); c; c = c->GetNextSibling())
        if (c->IsKindOf(Quib::PrefsDialog::kObjectType)) return static_cast<Quib::PrefsDialog*>(c);
    return nullptr;
}

void View::ShowPreferences()
{
    if (!HasWindow()) return;
    // Works as a switch: a dialog found open is hidden and no new one is made.
    if (Quib::PrefsDialog* open = GetPreferences())
    {
        open->Hide();
        return;
    }
    RAZ::Object& foreground = GetWindow().GetForeground();
    m_preferences = Reference<Quib::PrefsDialog>(new (*Strova::Detail::kStandardAllocator) Quib::PrefsDialog(foreground, m_instance));
    Quib::AddGraphicsDialog(*m_preferences, true);
    m_preferences->Show();
    // Shown now: its first tick must not show it again after a quick close.
    m_preferences->visible = false;
}

void View::SetTitleElement(RAZ::Object& element)
{
    m_title = element;
    m_instance.UpdateDisplay(*this);
}

RAZ::Object* View::GetTitleElement() const
{
    // An unset or vanished element reads as the shared null object, turned into nullptr here so
    // that callers can simply test it.
    RAZ::Object* element = m_title.Get();
    return element == Strova::Detail::NullInstance<RAZ::Object>::instance ? nullptr : element;
}

void View::FillTitleMenu(RAZ::Menu& menu)
{
    const RAZ::Text::Clip clip(0);
    menu.AddItem(WView(L"Reset"), clip);
    menu.AddItem(WView(L"Open"), clip);
    menu.AddItem(WView(L"Save"), clip).Activate(!m_path.Empty());
    menu.AddItem(WView(L"Save As"), clip);
    const Array<Array<wchar_t>> recent = m_instance.GetRecent();
    if (!recent.Empty()) menu.AddSeparator();
    for (const Array<wchar_t>& path : recent)
    {
        // The last two components: the file and its folder.
        const WView whole = path.GetView();
        // For /a/b/c.doc the text starts after the second slash from the end, giving b/c.doc;
        // /c.doc has just one slash, so start runs down to 0 and the whole path is shown.
        u32 start = whole.size;
        for (u32 slashes = 0; start > 0; --start)
            if (whole.data[start - 1] == L'/' && ++slashes == 2) break;
        menu.AddItem(WView(whole.data + start, whole.size - start), clip);
    }
    // The separator takes number 4, so index 5 is recent[0] and 6 is recent[1]. An item added
    // above shifts this number and the cases below.
    constexpr u32 kFirstRecent = 5;
    // The handler may run after the view is gone, hence the weak reference. It holds its own copy
    // of the recent list, so an index means the path shown even if the list has changed since.
    Strova::Detail::WeakReference<RAZ::Object> weak(*this);
    RAZ::SetOnMenuSelect(menu, FnOfType<void(RAZ::Object&, u32)>(
                                   [weak, recent](RAZ::Object&, u32 index)
                                   {
                                       RAZ::Object* alive = weak.Get();
                                       if (alive == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
                                       View& view = *static_cast<View*>(alive);
                                       switch (index)
                                       {
                                       case 0: view.Reset(); return;
                                       case 1: view.Open(); return;
                                       case 2:
                                           // View::Save would turn to Save As for an empty path;
                                           // this entry does nothing instead.
                                           if (!view.m_path.Empty()) view.Save();
                                           return;
                                       case 3: view.SaveAs(); return;
                                       default:
                                           if (index >= kFirstRecent && index - kFirstRecent < recent.GetSize())
                                               view.m_instance.Open(view, recent[index - kFirstRecent].GetView());
                                       }
                                   }));
}

Array<wchar_t> View::GetTitle() const
{
    Array<wchar_t> title = ToWString(ArrayViewOfType<const char>(m_instance.GetLibrary().GetProductName().GetData(),
                                                                 m_instance.GetLibrary().GetProductName().GetSize()));
    // A view with types shows its file or New Project, with a star for edits: an edited document
    // without a path reads "New Project *".
    if (m_types.Empty()) return title;
    title = m_path.Empty() ? Array<wchar_t>(WView(L"New Project"))
                           : Array<wchar_t>(Get<1>(File::SplitFilename(m_path.GetView())));
    if (m_modified) title.Push(WView(L" *"));
    return title;
}

bool View::OnKey(System::KeyCode key, u8 modifiers)
{
    if (key == kKeyF9)
    {
        ShowPreferences();
        return true;
    }
    if (key == kKeyF11)
    {
        if (HasWindow()) RAZ::ToggleFullScreen(GetWindow());
        Redraw();
        return true;
    }
    if (!(modifiers & (kCommand | kControl))) return false;
    const auto letter = [key](char c) { return key == System::KeyCode(System::kKeyA + (c - 'a')); };
    if (letter('d') && (modifiers & kShift))
    {
        Quib::Library& library = m_instance.GetLibrary();
        library.EnableIDE(!library.IsIDEEnabled());
    }
    else if (letter('n'))
        Reset();
    else if (letter('o'))
        Open();
    else if (letter('s'))
    {
        if (!m_saveable || m_types.Empty()) return false;
        if ((modifiers & kShift) || m_path.Empty())
            SaveAs();
        else
            Save();
    }
    else if (letter('y'))
        Redo();
    else if (letter('z'))
        Undo();
    else
        return false;
    return true;
}

bool View::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source != GetTitleElement()) return false;
        FillTitleMenu(*menu);
        return true;
    }
    if (message.key == Quib::kNotification)
    {
        const Array<wchar_t>* text = RAZ::FindArgument<Array<wchar_t>>(message, Key());
        Quib::ShowNotification(*this, text ? *text : Array<wchar_t>());
        return true;
    }
    // Both the key and the type have to match, since the cast below has no check of its own.
    if (message.key != Key(RAZ::KeyDownMsg::kMessageKey) || !message.Is<RAZ::KeyDownMsg>()) return false;
    const auto& key = static_cast<RAZ::KeyDownMsg&>(message);
    return OnKey(key.Arg1(), key.Arg3().value);
}

bool View::OnDropExternal(const Strova::Object& data)
{
    using Paths = ObjectOf<Array<Array<wchar_t>>>;
    if (const auto* paths = dynamic_cast<const Paths*>(&data); paths && !paths->GetValue().Empty())
        m_instance.Open(*this, paths->GetValue()[0].GetView());
    return true;
}

void View::OnAttachWindow() { m_instance.UpdateDisplay(*this); }

void View::OnDetachWindow()
{
    const Array<u8> bytes = Encode();
    if (bytes.GetSize() > kHeader) Quib::Detail::StoreSetting(m_instance.GetLibrary().GetSettings(), kViewStateKey, bytes.GetView());
}

void Instance::Open(View& view, ArrayViewOfType<const wchar_t> given)
{
    // The path may be the view's own, which the opening replaces.
    const Array<wchar_t> copy(given);
    const ArrayViewOfType<const wchar_t> path = copy.GetView();
    Array<Array<wchar_t>> recent = ReadRecent(GetLibrary().GetSettings());
    // What cannot be read leaves the document as it is, with no undo step.
    if (System::IsFolder(path)) return;
    Reference<System::File> file = System::File::CreateRead(path, true);
    const u64 size = file->Status() ? file->GetSize() : 0;
    // Sizes from 2 GiB on are refused here, so the casts to u32 below lose nothing.
    if (!file->Status() || size >= 0x80000000u) return;
    Array<u8> bytes;
    bytes.SetSize(u32(size));
    if (file->Read(bytes.GetData(), u32(size)) != size) return;
    // The file is let go before the view takes the bytes, or the path when OnOpen refuses them and
    // OnImport has its turn.
    file = Reference<System::File>();
    bool opened = false;
    {
        View::Transaction transaction(view);
        opened = view.OnOpen(bytes.GetView()) || view.OnImport(path);
        if (opened)
        {
            // Set while the transaction is open, so its second state and the stored file state
            // carry the new path.
            view.m_path = Array<wchar_t>(path);
            transaction.SetModified(false);
        }
    }
    if (!opened) return;
    // From the end down, so a removal does not shift an entry still to be checked. Opening c from
    // a, b, c removes it there and puts it first: c, a, b.
    for (u32 i = recent.GetSize(); i-- > 0;)
        if (recent[i].GetView() == path) recent.Remove(i);
    recent.Insert(0, Array<wchar_t>(path));
    while (recent.GetSize() > View::kRecentLimit)
        recent.Remove(recent.GetSize() - 1);
    WriteRecent(GetLibrary().GetSettings(), recent);
    UpdateDisplay(view);
}

bool Instance::Save(View& view, ArrayViewOfType<const wchar_t> path)
{
    if (!view.HasFileTypes() || !view.IsSaveable()) return false;
    Array<u8> bytes;
    view.OnSave(bytes);
    // The path and flag change only after the write has succeeded. No Transaction is used, so
    // saving adds no undo step.
    if (!File::Save(path, bytes.GetView()))
    {
        Quib::EmitNotification(view, Array<wchar_t>(WView(L"Could not write file")), Key());
        return false;
    }
    SetFileState(view, path, false);
    return true;
}

void Instance::SetFileState(View& view, ArrayViewOfType<const wchar_t> path, bool modified)
{
    // The path may be the view's own.
    Array<wchar_t> copy(path);
    view.m_path = std::move(copy);
    view.m_modified = modified ? 1 : 0;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    EncodePath(encoder, view.m_path.GetView());
    encoder.Append(view.m_modified);
    Quib::Detail::StoreSetting(GetLibrary().GetSettings(), View::kFileStateKey, bytes.GetView());
    UpdateDisplay(view);
}

void Instance::UpdateDisplay(View& view)
{
    const Array<wchar_t> title = view.GetTitle();
    // With a title element the document's title goes there and the window bar shows the product
    // name; without one the window takes the title.
    RAZ::Object* element = view.GetTitleElement();
    if (element) RAZ::SetText(*element, title);
    if (view.HasWindow())
    {
        const Array<char>& product = GetLibrary().GetProductName();
        view.GetWindow().system.SetTitle(element ? ToWString(ArrayViewOfType<const char>(product.GetData(), product.GetSize()))
                                                 : title);
    }
    view.Redraw();
}

void Instance::InitView(View& view)
{
    const ArrayViewOfType<const u8> state = Quib::Detail::GetSetting(GetLibrary().GetSettings(), View::kViewStateKey);
    // No Transaction is used, so restoring adds no undo step. A missing state and a refused one
    // both end in reset content.
    if (state.size <= kHeader || !view.Decode(state)) view.OnReset();
    const ArrayViewOfType<const u8> file = Quib::Detail::GetSetting(GetLibrary().GetSettings(), View::kFileStateKey);
    if (file.size == 0) return;
    Data::Decoder decoder(file);
    // Both parts are read into locals first, so a cut entry leaves path and flag untouched. The
    // title follows when OnAttachWindow calls UpdateDisplay.
    Array<wchar_t> path = DecodePath(decoder);
    const u8 modified = decoder.Read<u8>();
    if (decoder.HasFailed()) return;
    view.m_path = std::move(path);
    view.m_modified = modified;
}

Array<Array<wchar_t>> Instance::GetRecent() const { return ReadRecent(GetLibrary().GetSettings()); }
} // namespace MicroApp
