/*
 * Turns a list of numbered byte properties into a running application. Launching makes the host,
 * then OnCreate asks OnStart for the properties, opens the log named after the product and builds
 * the instance, which either keeps a view factory or runs a main function at once. Termination
 * goes back through those steps and releases the debug library near the end. The menu actions find
 * their instance through one global pointer, and the menu knows its entries only by their place in
 * a shared list.
 */
#include "scanlet/micro_app.h"

#include "scanlet/micro_app_view.h"

#include "quib/analytics.h"
#include "quib/kit/graphics.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "strova/glx/exchange.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/file_library.h"
#include "strova/file/log.h"
#include "strova/system/files/file.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_app_delegate.h"

#include <cstring>
#include <memory>
#include <string>

namespace MicroApp
{
namespace
{
constexpr Key kHD{5862353u};

// The result points into the list, so it holds only until the list changes. Null means the
// property was not given, which differs from one given without bytes.
const Array<u8>* Find(const Properties& properties, u32 number)
{
    const s32 at = properties.Search(number);
    return at < 0 ? nullptr : &properties.GetValue(u32(at));
}

// The fallback stands in only for a missing property: one given without bytes reads as empty text.
// Units are stored low byte first, so 41 01 becomes 0x0141, and an odd last byte is dropped.
Array<wchar_t> ReadText(const Properties& properties, u32 number, ArrayViewOfType<const wchar_t> fallback)
{
    const Array<u8>* bytes = Find(properties, number);
    if (!bytes) return Array<wchar_t>(fallback);
    Array<wchar_t> text;
    for (u32 i = 0; i + 1 < bytes->GetSize(); i += 2)
        text.Push(wchar_t((*bytes)[i] | (*bytes)[i + 1] << 8));
    return text;
}

// Fewer than 8 bytes give null, as a missing property does. The bytes are copied out because a
// byte array need not be aligned for a 64-bit read.
template <class T> T ReadAddress(const Properties& properties, u32 number)
{
    const Array<u8>* bytes = Find(properties, number);
    if (!bytes || bytes->GetSize() < 8) return nullptr;
    u64 bits = 0;
    std::memcpy(&bits, bytes->GetData(), 8);
    return reinterpret_cast<T>(bits);
}

// The standalone program's store of menu entries, whose menu action runs them.
Array<Configuration::MenuEntry>& MenuEntries() { return System::NS_AppDelegate::GetMenuEntries(); }

// The one instance, not retained: the library it holds must not hold it back.
Instance* g_instance = nullptr;
// The start-up's reference to the debug library, so that the log stays open until the end.
Reference<Object>& DebugLibrary()
{
    // Made with new and never deleted, so no static destructor releases the library at exit;
    // ApplicationWillTerminate does so by assigning an empty reference.
    static auto* debug = new Reference<Object>();
    return *debug;
}

void NotifyInstance(Key key)
{
    if (g_instance) g_instance->Notify(key);
}

} // namespace

void SetProperty(Properties& properties, u32 number, ArrayViewOfType<const u8> bytes)
{
    properties.Insert(number, Array<u8>(bytes));
}

void SetText(Properties& properties, u32 number, ArrayViewOfType<const wchar_t> text)
{
    Array<u8> bytes;
    for (wchar_t c : text)
    {
        bytes.Push(u8(c));
        bytes.Push(u8(u32(c) >> 8));
    }
    properties.Insert(number, std::move(bytes));
}

// With a view factory the main function is not even looked up. Without one it runs right here,
// inside the constructor: the instance is not yet the host's client and OnInit has not been
// called.
Instance::Instance(MicroApp::Host& host, u32 productKey, ArrayViewOfType<const wchar_t> makerName,
                   ArrayViewOfType<const wchar_t> productName, const Properties& properties)
    : Quib::Instance(host, productKey, makerName, productName, Key(), Find(properties, kViewFactory) != nullptr)
{
    Debug::Print(File::log, MakeView("MicroApp::Instance"));
    Quib::Analytics::Session::Aquire()->Enable(false);
    if (Find(properties, kViewFactory))
    {
        m_factory = ReadAddress<ViewFactory>(properties, kViewFactory);
        Quib::Library::GraphicsConfiguration graphics = GetLibrary().GetGraphicsConfiguration();
        if (graphics.Search(kHD.value) < 0) graphics.Insert(kHD.value, 1);
        GetLibrary().SetGraphicsConfiguration(graphics, false);
        g_instance = this;
        return;
    }
    g_instance = this;
    if (MainFunction main = ReadAddress<MainFunction>(properties, kMainFunction)) main();
}

Instance::~Instance()
{
    // A newer instance may have taken the pointer over; then it must stay.
    if (g_instance == this) g_instance = nullptr;
}

Object& Instance::OnCreateEditor()
{
    if (!m_factory) return Strova::Detail::gNullObject;
    Object& content = m_factory(*this);
    if (!content.IsKindOf(RAZ::Object::kObjectType)) return content;
    auto& root = static_cast<RAZ::Object&>(content);
    RAZ::EnableFocusHighlight(root);
    Quib::Graphics::Aquire();
    RAZ::SetFocusHighlight(root, [](RAZ::Object& target) -> RAZ::Animation& {
        return Quib::CreateHighlight(target, Quib::graphics[Quib::Graphics::kDragOver], 1.0f);
    });
    // A document window takes up its stored state and file.
    if (auto* view = dynamic_cast<View*>(&root)) InitView(*view);
    RAZ::SetFlag(root, RAZ::Detail::kResizeX, true);
    RAZ::SetFlag(root, RAZ::Detail::kResizeY, true);
    return content;
}

Instance* OnCreate(Host& host, Configuration& configuration)
{
    Reference<Object> files(&File::AquireLibrary(host.GetLibrary()));
    // The log's path needs the product name, known only after OnStart, so the debug library starts
    // on the null file for the time being.
    Reference<Object> debug(&Debug::Enable(System::GetLibrary(), *Strova::Detail::NullInstance<System::File>::instance));

    Properties properties;
    OnStart(properties);
    u32 productKey = Key().value;
    if (const Array<u8>* key = Find(properties, kProductKey); key && key->GetSize() >= 4)
        std::memcpy(&productKey, key->GetData(), 4);
    const Array<wchar_t> maker = ReadText(properties, kMakerName, Quib::kMorvaine);
    const Array<wchar_t> product = ReadText(properties, kProductName, ArrayViewOfType<const wchar_t>());
    // Only bit 0 counts: a byte of 0 or 2 gives 0, 1 or 3 gives 1. Without the property the
    // configuration keeps its default of 1.
    if (const Array<u8>* activate = Find(properties, kActivate); activate && !activate->Empty())
        configuration.activate = (*activate)[0] & 1;

    // The log file takes the null file's place once nothing holds the debug library.
    debug = Reference<Object>();
    // No slash is added after the desktop path, so it must end in one: /home/u/desktop/ and
    // Scanlet give /home/u/desktop/Logs/Scanlet/log.txt.
    Array<wchar_t> path(System::GetPath(System::kPathDesktop));
    path += ArrayViewOfType<const wchar_t>(L"Logs/");
    path += product.GetView();
    path += ArrayViewOfType<const wchar_t>(L"/log.txt");
    Reference<System::File> log = System::File::CreateWrite(path.GetView(), true);
    if (log.IsNull()) log = Reference<System::File>(Strova::Detail::NullInstance<System::File>::instance);
    // Opening keeps what is there: each run's log holds that run's lines alone. A file
    // another run holds locked is not ours to cut.
    log->SetPosition(0);
    log->Truncate();
    debug = Reference<Object>(&Debug::Enable(System::GetLibrary(), *log));

    Instance* instance =
        new (*Strova::Detail::kStandardAllocator) Instance(host, productKey, maker.GetView(), product.GetView(), properties);
    DebugLibrary() = std::move(debug);

    // The actions go through the global pointer and capture nothing, so one that runs after the
    // instance is gone does nothing.
    configuration.menuEntries.Push(
        Configuration::MenuEntry(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"About")),
                                 FnOfType<void()>([] { NotifyInstance(Key("About")); }), wchar_t(0)));
    configuration.menuEntries.Push(
        Configuration::MenuEntry(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Preferences")),
                                 FnOfType<void()>([] { NotifyInstance(Key("Preferences")); }), L','));
    return instance;
}

void Delegate::ApplicationDidFinishLaunching()
{
    System::OSX::App& app = System::OSX::App::Acquire();
    Strova::Detail::Retain<System::OSX::App>(&app);
    m_host = new (*Strova::Detail::kStandardAllocator) Host(app, System::Instance::GetList());

    Configuration configuration;
    Instance* client = OnCreate(*m_host, configuration);
    // The instance becomes the host's client before OnInit, and the editor opens last, after both
    // have started; termination runs the same pairs backwards.
    m_host->SetClient(client);
    client->OnInit();
    m_host->OnStart();
    m_host->OpenEditor();

    Array<Configuration::MenuEntry>& entries = MenuEntries();
    // Each menu item carries only its index i, so the list has to keep this order and outlive this
    // function, where configuration is a local.
    entries = std::move(configuration.menuEntries);
    auto menu = std::make_unique<Platform::Runloop::Menu>();
    for (u32 i = 0; i < entries.GetSize(); ++i)
        System::addMenuitem(*menu, i, Get<0>(entries[i]), Get<2>(entries[i]));
    if (!entries.Empty()) menu->Add(Platform::Runloop::MenuItem::Separator());
    menu->Add(Platform::Runloop::MenuItem("Hide", U'h', Platform::Runloop::MenuAction::kHide));
    menu->Add(Platform::Runloop::MenuItem::Separator());
    menu->Add(Platform::Runloop::MenuItem("Quit", U'q', Platform::Runloop::MenuAction::kTerminate));
    Platform::Runloop::MenuItem item({}, 0, Platform::Runloop::MenuAction::kNone);
    item.SetSubmenu(std::move(menu));
    auto bar = std::make_unique<Platform::Runloop::Menu>();
    bar->Add(std::move(item));
    Platform::Runloop::Application& application = Platform::Runloop::Application::Shared();
    application.SetMainMenu(std::move(bar));
    application.Activate(configuration.activate != 0);
}

void Delegate::ApplicationWillTerminate()
{
    // Emptied first, so that no entry is left to run while the instance is taken down.
    Array<Configuration::MenuEntry>& entries = MenuEntries();
    while (!entries.Empty())
        entries.Remove(entries.GetSize() - 1);
    if (!m_host) return;
    m_host->CloseEditor();
    m_host->OnStop();
    if (Host::Client* client = m_host->GetClient())
    {
        client->OnDeinit();
        m_host->SetClient(nullptr);
    }
    Host* host = m_host;
    m_host = nullptr;
    System::Instance::GetList().Detach(*host);
    // The log stays open until the host is detached; the release below answers the Retain made at
    // launch.
    DebugLibrary() = Reference<Object>();
    Strova::Detail::Release<System::OSX::App>(&System::OSX::App::Acquire());
}

int Run(int argc, char** argv)
{
    // The application gets a plain pointer, so the delegate must outlive the loop; being static,
    // it does.
    static Delegate delegate;
    Platform::Runloop::Application& application = Platform::Runloop::Application::Shared();
    application.SetDelegate(&delegate);
    return application.Main(argc, argv);
}
} // namespace MicroApp
