#pragma once
// What the instance reaches in libraries that stand above it (the editor, the online patch
// library) or that are not written yet (sound packs). Each installs its table at start-up;
// with none installed the step is skipped. Main thread.
#include "dsp/sample.h"
#include "strova/core/array.h"
#include "strova/core/compare.h"
#include "strova/core/function.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "strova/core/reference.h"
#include "strova/file/file_system.h"
#include "quib/download_manager.h"
#include "strova/glx/menu.h"
#include "strova/glx/style.h"
#include "strova/data/dynamic.h"

namespace Zove
{
class Network;
}

namespace Tessaline
{
class Instance;
namespace Engine
{
class Module;
class Root;
} // namespace Engine

// The editor side: the main view, the product view of dispatcher key 9 and the bulk action
// of key 10. Any entry may be null.
// Where a side pane keeps the style of its tab (a Strova::RAZ::Style) for the main view.
inline Strova::Address SidePaneTabStyle()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::RAZ::Style>(), Strova::Key("Tab"));
}

struct EditorServices
{
    // The editor's main view of the instance.
    Strova::Object* (*createMainView)(Instance& instance, Engine::Root& root) = nullptr;
    Strova::Object* (*createPlayerView)(Instance& instance, Engine::Root& root) = nullptr;
    Strova::Object* (*createRootView)(Instance& instance, Engine::Root& root) = nullptr;
    // Gives the main view the product's main style.
    void (*setMainStyle)(Strova::Object& mainView) = nullptr;
    void (*registerNimbrelExtensions)() = nullptr;
    // The plug-in browser pane of a root view; the main view that adds it holds it.
    Strova::Reference<Strova::Object> (*createPluginBrowser)(Strova::Object& rootView, bool effects) = nullptr;
    // The pane's tab takes the style the pane keeps at SidePaneTabStyle(), else the main
    // view's header style of that name.
    void (*addSidePane)(Strova::Object& mainView, Strova::Object& pane, Strova::ArrayViewOfType<const char> name) = nullptr;
    // A bulk action on the focused selection of the network's structure model, or null when
    // the network has none.
    Strova::Reference<Strova::Object> (*createBulkAction)(Zove::Network& network) = nullptr;
};
const EditorServices& GetEditorServices();
// Returns the table it replaces.
EditorServices InstallEditorServices(const EditorServices& services);

// Module class key to editor maker; the editor initialisation fills it.
using EditorFactory = Strova::FnOfType<Strova::Object&(Engine::Module&)>;
using EditorFactoryTable = Strova::ObjectOf<Strova::Sequence<Strova::u32, EditorFactory>>;
// The network's table (found, or made empty and stored).
EditorFactoryTable& AquireEditorFactories(Zove::Network& network);

// Extension (no dot, any letter case) to importer: the importer gets the network and the
// file's path and answers a new module, which the caller holds and then loads the file into.
// The editor initialisation fills it.
using Importer = Strova::FnOfType<Engine::Module&(Zove::Network&, const Strova::ArrayViewOfType<const wchar_t>&)>;
using ImporterTable =
    Strova::ObjectOf<Strova::Sequence<Strova::Array<wchar_t>, Importer, Strova::CaseInsensitive, false>>;
// The network's table (found, or made empty and stored); it lives as long as the network.
ImporterTable& AquireImporters(Zove::Network& network);

namespace Lirrow
{
// The functions of one kind of download: asked before it starts, run on the manager's worker
// with the downloaded file, and told when it ended. The confirmation may add to the client
// data (where to install, say); the download starts with what it leaves there.
struct DownloadClass
{
    Strova::FnOfType<bool(Strova::Key kind, Strova::ArrayViewOfType<const char> url,
                          Strova::Array<Strova::u8>& clientData)>
        confirm;
    Quib::DownloadManager::InstallFunction install;
    Quib::DownloadManager::CompletionFunction done;
};

// The online patch library's start-up pieces.
struct Services
{
    Strova::Reference<Strova::Object> (*startLirrow)() = nullptr;
    // The locator of the library's cloud paths.
    Strova::Reference<Strova::File::FileSystem::Locator> (*createLocator)() = nullptr;
    void (*registerShop)() = nullptr;
    // The "WebServer" setting: the host remote chunks are fetched from; empty when none is
    // set, and then nothing is fetched.
    Strova::Array<char> (*getWebServer)() = nullptr;
    // The local file of one chunk (item, chunk) of a library database.
    Strova::Array<wchar_t> (*getChunkPath)(Strova::u32 database, Strova::u32 item, Strova::u32 chunk) = nullptr;
    // Hands a view's download class to the download side.
    void (*registerDownloadClass)(Strova::Key kind, const DownloadClass& functions) = nullptr;
};
const Services& GetServices();
Services InstallServices(const Services& services);
// Empty while no table says otherwise.
Strova::Array<char> GetWebServer();
Strova::Array<wchar_t> GetChunkPath(Strova::u32 database, Strova::u32 item, Strova::u32 chunk);

// The view manager of the browsers is the library views' own (lirrow/views/view_manager.h).
} // namespace Lirrow

// An installed sound pack: a locator for the paths inside it, with the pack's name and
// product.
class SoundPack : public Strova::File::FileSystem::Locator
{
public:
    SoundPack() : Locator(Strova::Key("SoundPack")) {}
    virtual bool GetStatus() const = 0;
    virtual const Strova::Array<wchar_t>& GetName() const = 0;
    virtual Strova::u32 GetProductID() const = 0;
};

// Where the installed packs come from until their own library exists.
struct SoundPackServices
{
    Strova::Array<Strova::Array<wchar_t>> (*getInstalled)() = nullptr;
    Strova::Reference<SoundPack> (*open)(const Strova::Array<wchar_t>& path) = nullptr;
    bool (*exists)(const Strova::Array<wchar_t>& path) = nullptr;
};
SoundPackServices InstallSoundPackServices(const SoundPackServices& services);

// The paths of the installed packs (none until a table is installed).
Strova::Array<Strova::Array<wchar_t>> GetInstalledSoundPacks();
// Whether a file or folder is there.
bool Exists(const Strova::Array<wchar_t>& path);
// The pack at that path, or null when it cannot be opened.
Strova::Reference<SoundPack> OpenSoundPack(const Strova::Array<wchar_t>& path);
} // namespace Tessaline
