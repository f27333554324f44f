// The main view's commands: keys, the application menu, sound-pack drags, the messages other
// views send up the tree and drops from other programs.
#include "app/constants.h"
#include "app/folders.h"
#include "app/instance.h"
#include "app/services.h"
#include "app/ui/drag_manager.h"
#include "app/ui/presses.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/transport_view.h"
#include "app/utilities.h"
#include "dsp/sample.h"
#include "engine/players/offline_renderer.h"
#include "dsp/sample_ref.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/file_dialogs.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/native_path.h"
#include "strova/system/osx/osx_app.h"
#include "zove/network.h"

#include <cmath>

namespace Tessaline
{
using namespace Strova;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;

namespace
{
constexpr Key kScreenCapture{"ScreenCapture"};

void OnPress(RAZ::Object& object, const FnOfType<void()>& action)
{
    RAZ::SetEventHandlerVoid(object, RAZ::Keys::kMouseDown, action);
}

// Chords: the key code with Shift 0x2000, the shortcut modifier 0x4000 and Alt 0x8000.
constexpr s16 Chord(u32 code, bool shift = false, bool command = false)
{
    return static_cast<s16>(code | (shift ? 0x2000u : 0u) | (command ? 0x4000u : 0u));
}
constexpr u32 Letter(char c) { return System::kKeyA + static_cast<u32>(c - 'A'); }

const TransportView* FindTransportView(const RAZ::Core::Object& object)
{
    if (auto* found = dynamic_cast<const TransportView*>(&object)) return found;
    for (const RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        if (const TransportView* found = FindTransportView(*c)) return found;
    return nullptr;
}

// The space bar: play or stop, or with restart the external input's transport restart.
struct PressSpace
{
    static bool Call(Editor& view, bool restart)
    {
        if constexpr (System::kApplicationType != 0) return false;
        const TransportView* transport = FindTransportView(view.EnableHeader());
        if (!transport) return false;
        if (restart)
        {
            if (transport->restartButton.HasWindow()) transport->extIn.Restart();
        }
        else if (transport->playButton.HasWindow())
            transport->transport.Play(!transport->playButton.CheckState(RAZ::Object::kSelected));
        return true;
    }
};

const DragFilesPayload* DraggedPaths(const RAZ::Msg& message, Key messageKey)
{
    RAZ::Object* source = RAZ::IsDragDrop(message, messageKey);
    return source ? RAZ::GetDragPayload<DragFilesPayload>(*source) : nullptr;
}

// A dropped folder named as a file the program opens (an "x.sfz" folder) is no file: said
// as a failed open is, rather than dropped in silence. True when something was said.
bool TellFolderIsNoFile(Zove::Network& network, WView folder)
{
    WView path = folder;
    while (path.size > 1 && path[path.size - 1] == L'/')
        path = WView(path.data, path.size - 1);
    const WView name = File::SplitFilename(path).Get<1>();
    const Strova::Array<wchar_t> extension(File::GetExtension(name));
    if (extension.Empty() || !AquireImporters(network).GetValue().SearchValue(extension)) return false;
    WText text(MakeView(L"Could not open "));
    text.Push(name);
    text.Push(MakeView(L" [Not a file]"));
    network.lastError = text;
    network.PostMessage(text.GetView());
    return true;
}

// Instrument, patch and project files have importers of their own: tried as samples first
// they would only fail to load, and log that they did.
bool OpensAsModuleFile(Zove::Network& network, WView path)
{
    const Strova::Array<wchar_t> extension(File::GetExtension(path));
    if (extension.Empty() || !AquireImporters(network).GetValue().SearchValue(extension)) return false;
    for (const Strova::Array<wchar_t>& format : DSP::Sample::GetFormats())
        if (CaseInsensitive::Equal(format.GetView(), extension.GetView())) return false;
    return true;
}

constexpr u32 kWindowWidths[5] = {1920, 1366, 1280, 1152, 1024};
} // namespace

bool MainViewImpl::OnKeyDown(System::KeyCode code, bool repeat, u8 held, bool overView)
{
    // Control is reported as Command on Linux; Alt keeps its own bit and rules the chord out.
    const bool shift = (held & System::kModifierShift) != 0;
    const s16 chord = static_cast<s16>(code | (shift ? 0x2000u : 0u) | ((held >> RAZ::kCtrl) & 1 ? 0x4000u : 0u) |
                                       (held & System::kModifierOption ? 0x8000u : 0u));
    if (!repeat)
    {
        switch (chord)
        {
        case Chord(System::kKeyF1): OnClickInfo(); return true;
        case Chord(8): OnClickBrowserButton(); return true;
        case Chord(9):
            if (prefs) prefs->Toggle();
            return true;
        case Chord(11):
            if (!resizable) return false;
            if (HasWindow()) RAZ::ToggleFullScreen(GetWindow());
            productView->Update();
            return true;
        case Chord(System::kKeyF12):
            if (IDE::Global::IsEnabled()) RAZ::Restart(FnOfType<void()>());
            return true;
        case Chord(System::kKeySpace): return PressSpace::Call(*productView, false);
        case Chord(System::kKeySpace, false, true): return PressSpace::Call(*productView, true);
        case Chord(Letter('F'), false, true):
            ShowSidePane(*lirrow);
            lirrow->StartQuickSearch();
            return true;
        case Chord(Letter('P'), false, true): TogglePlayerView(); return true;
        case Chord(Letter('S'), false, true): productView->Save(); return true;
        case Chord(Letter('S'), true, true): productView->SavePreset(); return true;
        default: break;
        }
    }
    switch (chord)
    {
    case Chord(Letter('D'), true, true):
        if (Quib::Library* library = Quib::Library::Get()) library->EnableIDE(!library->IsIDEEnabled());
        return true;
    case Chord(Letter('Z'), true, true):
        if constexpr (System::kPlatform == 1)
            if (!overView) instance.Redo();
        return true;
    case Chord(Letter('R'), false, true):
        if (CheckFeature(kScreenCapture)) StartScreenRecorder();
        return true;
    case Chord(Letter('W'), false, true):
        if (CheckFeature(kScreenCapture) && HasWindow())
        {
            const RAZ::Rect rect = GetWindow().GetRect();
            const bool small = rect.size.width == 1280 && rect.size.height == 720;
            SetWindowSize(*this, small ? 1920 : 1280);
        }
        return true;
    case Chord(Letter('Y'), false, true):
        if constexpr (System::kPlatform != 1)
            if (!overView) instance.Redo();
        return true;
    case Chord(Letter('Z'), false, true):
        if (!overView) instance.Undo();
        return true;
    case Chord(System::kKeyEscape):
    case Chord(System::kKeyEscape, true):
        // The recorder acts only while it records; the key goes on.
        if (!recorder.IsNull()) recorder->Stop(shift);
        return overView;
    // What a dialog over the view leaves is not for the session behind it.
    default: return overView;
    }
}

namespace
{
// Whether `object` is shown in its window's foreground, where dialogs, popups and menus lie
// over the view. Not the foreground itself: a closing dialog leaves the focus there.
bool LiesOverView(RAZ::Object& object)
{
    if (!object.HasWindow()) return false;
    const RAZ::Object* foreground = &object.GetWindow().GetForeground();
    const RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
    for (RAZ::Object* o = &object.GetParent(); o != null; o = &o->GetParent())
        if (o == foreground) return true;
    return false;
}
} // namespace

bool MainViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // A right press on the close button goes on to the menus as on every button.
        if (&source != &closeBrowser || !IsLeftPress(message)) return false;
        OnClickBrowserButton();
        return true;
    }
    if (const System::KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown))
    {
        const bool repeat = RAZ::ReadArgument<bool>(message, RAZ::Keys::kRepeat, false);
        const u8 held = RAZ::ReadArgument<Flags<u8>>(message, RAZ::Keys::kModifiers, Flags<u8>()).value;
        return OnKeyDown(code, repeat, held, LiesOverView(source));
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        const DragFilesPayload* paths = DraggedPaths(message, RAZ::Keys::kDragOver);
        if (!paths) return false;
        for (const WText& path : paths->GetValue())
            if (File::CheckExtension(path.GetView(), kSndPak)) return true;
        return false;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        if (const DragFilesPayload* paths = DraggedPaths(message, RAZ::Keys::kDragDrop))
        {
            const DragManager::Paths copy = paths->GetValue();
            bool told = false;
            for (const WText& path : copy)
                if (fileBrowser.OpenSoundPack(path.GetView()))
                    ShowSidePane(fileBrowser);
                else if (System::IsFolder(path.GetView()))
                    told = TellFolderIsNoFile(instance.GetNetwork(), path.GetView()) || told;
            if (told) Update();
            return true;
        }
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == &mainMenu)
        {
            PopulateApplicationMenu(*menu);
            return true;
        }
    }
    if (message.key == Key("BrowseTo"))
    {
        const WText* path = RAZ::FindArgument<WText>(message, Key("path"));
        if (path && !path->Empty())
        {
            ShowSidePane(fileBrowser);
            fileBrowser.Open(path->GetView(), false);
        }
        return true;
    }
    if (message.key == Key("Notification"))
    {
        const WText* text = RAZ::FindArgument<WText>(message, Key());
        // Told as the queue's notices are: in the log and the program's report too.
        if (text && !text->Empty())
            instance.TellNotice(text->GetView());
        else
            Quib::ShowNotification(*productView, WText());
        return true;
    }
    if (message.key == Key("OpenFile"))
    {
        const WText* path = RAZ::FindArgument<WText>(message, Key("path"));
        productView->Open(path ? path->GetView() : WView());
        return true;
    }
    if (message.key == kResolveSample)
    {
        const WText* path = RAZ::FindArgument<WText>(message, Key());
        MissingSamplesDialog::ResolveFile(path ? *path : WText());
        return true;
    }
    if (message.key == kFitRequest) return resizable;
    return false;
}

void MainViewImpl::PopulateApplicationMenu(RAZ::Menu& menu)
{
    Editor::PopulateMenu populate(Editor::kFileContext, menu);
    Send(populate, *productView);
    // Player mode the user chose stays reachable once its feature is switched off: nothing
    // else leads back to the normal view.
    Quib::Library* settings = Quib::Library::Get();
    const bool chosen = settings && Quib::Detail::GetFlag(settings->GetSettings(), kPlayer, false);
    if ((CheckFeature(kPlayer) || chosen) && kIsTessaline)
    {
        menu.AddSeparator();
        OnPress(RAZ::AddMenuOption(menu, WView(L"Player Mode"), IsPlayer()), [] {
            if (Quib::Library* library = Quib::Library::Get())
            {
                Array<u8> bytes;
                Data::Encoder encoder(bytes);
                Data::Encode(encoder, !IsPlayer());
                Quib::Detail::StoreSetting(library->GetSettings(), kPlayer, bytes.GetView());
            }
            RAZ::Restart(FnOfType<void()>());
        });
    }
    menu.AddSeparator();
    if (IDE::Global::IsEnabled())
    {
        Zove::Network& network = instance.GetNetwork();
        const bool profiling = network.ProfilingEnabled();
        OnPress(RAZ::AddMenuOption(menu, WView(L"Enable Profiling"), profiling),
                [&network, profiling] { network.EnableProfiling(!profiling); });
        menu.AddSeparator();
    }
    if (CheckFeature(kScreenCapture))
    {
        if (resizable)
        {
            RAZ::Menu& sizes = menu.AddSubMenu(WView(L"Window Size"), 0);
            for (const u32 width : kWindowWidths)
            {
                const std::wstring text = std::to_wstring(width) + L" x " + std::to_wstring(static_cast<u32>(width * 0.5625));
                OnPress(sizes.AddItem(WView(text.c_str()), 0), [this, width] { SetWindowSize(*this, width); });
            }
        }
        // The view keeps its recorder once the video is made: Stop and Abort only while it
        // records, Start again once it is done, neither while the video is being made (a new
        // recorder would wait on this thread for the old one's encoder).
        const u32 status = recorder.IsNull() ? 0 : recorder->GetStatus();
        if (status == 1 || status == 2)
        {
            OnPress(menu.AddItem(WView(L"Stop ScreenCapture"), 0), [this] { recorder->Stop(false); });
            OnPress(menu.AddItem(WView(L"Abort ScreenCapture"), 0), [this] { recorder->Stop(true); });
        }
        else if (status == 0)
            OnPress(menu.AddItem(WView(L"Start ScreenCapture"), 0), [this] { StartScreenRecorder(); });
        menu.AddSeparator();
    }
    if (HintFile* productHints = GetProductHints())
    {
        Reference<HintFile> held(productHints);
        OnPress(menu.AddItem(WView(L"QuickStart Guide"), 0), [this, held] { CreateTutorial(*this, held.Get(), true); });
    }
    OnPress(menu.AddItem(WView(L"User Manual"), 0), [this] { OpenUserManual(*this); });
    menu.AddSeparator();
    OnPress(menu.AddItem(WView(L"Install SoundPack"), 0), [this] { InstallSoundpack(*this); });
    OnPress(menu.AddItem(WView(L"Setup"), 0), [this] {
        if (prefs) prefs->Show();
    });
    if constexpr (System::kApplicationType == 0)
    {
        menu.AddSeparator();
        OnPress(menu.AddItem(WView(L"Quit"), 0), [] { System::Quit(); });
    }
}

void MainViewImpl::OnClickBrowserButton()
{
    modeBits ^= kSidePaneShown;
    BuildLayoutAnimated();
}

void MainViewImpl::TogglePlayerView()
{
    RAZ::AnimationScope scope(false);
    const bool wasShown = (modeBits & kPlayerViewShown) != 0;
    modeBits = static_cast<u8>((modeBits & ~kPlayerViewShown) | (!wasShown && CheckFeature(kPlayer) ? kPlayerViewShown : 0));
    BuildLayout();
}

void MainViewImpl::OnClickInfo()
{
    HintPane::Enable(!hintPane.Enabled());
    RAZ::Select(info, hintPane.Enabled());
}

void MainViewImpl::StartScreenRecorder()
{
    // As the menu: a new recorder would throw away the recording under way, or wait on this
    // thread for the old one's encoder.
    if (!recorder.IsNull() && recorder->GetStatus() != 0) return;
    Reference<Quib::ScreenRecorder> made = Quib::CreateScreenRecorder([](File::InStream&) {}, [](Quib::ScreenRecorder&) {});
    if (made.IsNull()) return;
    recorder = made;
    if (HasWindow()) recorder->Start(GetWindow(), Flags<u8>());
}

void MainViewImpl::OpenUserManual(MainViewImpl& view)
{
    // A build may come without the manual, and a desktop without a program to show it: either
    // is said, never left as a click that does nothing.
    const WText path = GetDocumentationPath(view.module.GetClass());
    const wchar_t* reason = nullptr;
    if (!System::Exists(path.GetView()))
        reason = L"File not found";
    else if (!System::Launch(path.GetView()))
        reason = L"No program shows it";
    if (!reason) return;
    WText text(WView(L"Could not open User Manual ["));
    text.Push(WView(reason));
    text.Push(L']');
    Debug::Print(File::log, "MainView:", File::LogText(text.GetView()), File::LogText(path.GetView()));
    // Posted as the network's message: the view shows it as a notice and logs it.
    view.instance.GetNetwork().PostMessage(text.GetView());
}

void MainViewImpl::SetWindowSize(MainViewImpl& view, u32 width)
{
    if (!view.HasWindow()) return;
    RAZ::Window& window = view.GetWindow();
    RAZ::Rect rect = window.GetRect();
    rect.size.width = static_cast<float>(width);
    rect.size.height = static_cast<float>(std::rint(0.5625 * width));
    window.SetRect(rect);
}

void MainViewImpl::InstallSoundpack(MainViewImpl& view)
{
    const WText types[1] = {WText(kSndPak)};
    const WText path = RAZ::ShowFileDialog(false, WText(WView(L"Select SoundPack")), ArrayViewOfType<const WText>(types, 1),
                                           GetSoundPacksFolder());
    if (!path.Empty() && view.fileBrowser.OpenSoundPack(path.GetView())) view.ShowSidePane(view.fileBrowser);
}

// -- drops from other programs --

bool MainViewImpl::OnDropExternal(const Strova::Object& data)
{
    struct FromFiles
    {
        static WText Call(const Strova::Object& dropped, u32 index)
        {
            return static_cast<const DragFilesPayload&>(dropped).GetValue()[index];
        }
    };
    struct FromText
    {
        // The text between "<filename>" (any case) and the next "</".
        static WText Call(const Strova::Object& dropped, u32)
        {
            const auto* text = dynamic_cast<const ObjectOf<Array<char>>*>(&dropped);
            if (!text) return WText();
            const std::string whole(text->GetValue().GetData(), text->GetValue().GetSize());
            std::string lower = whole;
            for (char& c : lower)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            const std::string::size_type tag = lower.find("<filename>");
            if (tag == std::string::npos) return WText();
            const std::string::size_type begin = tag + 10, end = whole.find("</", begin);
            if (end == std::string::npos) return WText();
            // The name's bytes as the file system keeps them, UTF-8 or not.
            const WText path = System::Detail::FromNativePath(std::string_view(whole).substr(begin, end - begin));
            return File::CorrectStroke(path.GetView());
        }
    };
    const bool files = dynamic_cast<const DragFilesPayload*>(&data) != nullptr;
    const u32 count = files ? static_cast<const DragFilesPayload&>(data).GetValue().GetSize() : 1;
    DragManager::Paths paths;
    Reference<DSP::SampleRefList> samples(new (*Strova::Detail::kStandardAllocator) DSP::SampleRefList());
    for (u32 i = 0; i < count; ++i)
    {
        WText path = files ? FromFiles::Call(data, i) : FromText::Call(data, i);
        // An empty path (a text without its tag) names nothing the cache could read.
        if (path.Empty())
            paths.Push(std::move(path));
        else if (System::IsFolder(path.GetView()))
            paths.Push(File::CorrectDirectory(path.GetView()));
        else if (OpensAsModuleFile(instance.GetNetwork(), path.GetView()))
            paths.Push(std::move(path));
        else
        {
            // Our own drag export hands over its files before their render has filled them.
            Engine::OfflineRenderer::FinishWriting(path.GetView());
            // A rate of 1.0 marks a file no reader could read.
            const DSP::Sample& sample = DSP::Sample::Retrieve(path);
            if (sample.GetSampleRate() != 1.0f)
                samples->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(&sample), 0, 0xFFFFFFFFu});
            else
                paths.Push(std::move(path));
        }
    }
    if (samples->GetValue().GetSize() || paths.GetSize())
    {
        if (samples->GetValue().GetSize())
            RAZ::StartDrag(*this, samples, 0, 0);
        else
            RAZ::StartDrag(*this, Reference<DragFilesPayload>(new (*Strova::Detail::kStandardAllocator) DragFilesPayload(std::move(paths))), 0, 0);
        DropDrag();
        OnRemoveObject(RAZ::Detail::DragPayloadAddress());
    }
    return true;
}
} // namespace Tessaline
