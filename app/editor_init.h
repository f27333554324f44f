#pragma once
// What an opened editor fills in the instance's network: the importers (file extension to the
// module made for a dropped or opened file) and the editor factories (module class to its
// editor view), with the small registration functions they are made of. Main thread.
#include "app/engine_creation.h"
#include "app/services.h"
#include "quib/database.h"

#include <type_traits>

namespace DSP
{
class Sample;
}
namespace Nimbrel
{
class Database;
}
namespace Strova::RAZ
{
class Msg;
class Object;
} // namespace Strova::RAZ
namespace OriscaX
{
class Engine;
}
namespace Zirv
{
class Engine;
}

namespace Tessaline
{
namespace Engine
{
class Audition;
}

// The views and editors the editor libraries make, installed by them at start-up. A view
// answered here is new and held by the caller. With an entry missing, its importer or factory
// is not registered, so nothing is made for that extension or class.
struct ModuleViewServices
{
    using View = Strova::Object;
    // The module a dropped sample becomes.
    Engine::Module& (*createModuleFromSample)(Zove::Network& network, const DSP::Sample& sample) = nullptr;
    // The group view stands on the root (or player) view it was registered with.
    View& (*createGroupView)(View& rootView, Engine::Module& module) = nullptr;
    View& (*createAudioDeckView)(Engine::Module& module) = nullptr;
    View& (*createEventPlayerView)(Engine::Module& module) = nullptr;
    View& (*createKeySplitView)(Engine::Module& module) = nullptr;
    View& (*createPluginView)(Engine::Module& module) = nullptr;
    View& (*createMixerView)(Engine::Module& module) = nullptr;
    View& (*createXfadeView)(Engine::Module& module) = nullptr;
    View& (*createBandSplitView)(Engine::Module& module) = nullptr;
    View& (*createScopeView)(Engine::Module& module) = nullptr;
    View& (*createEventMonitorView)(Engine::Module& module) = nullptr;
    View& (*createEventProcessorView)(Engine::Module& module) = nullptr;
    // The engines' editors: the granular one hears its sample through the instance's audition.
    View& (*createFerriskEditor)(Engine::Module& module, Engine::Audition& audition) = nullptr;
    View& (*createOriscaEditor)(OriscaX::Engine& engine) = nullptr;
    View& (*createZirvEditor)(Zirv::Engine& engine, Instance& instance) = nullptr;
    // The generic view's running handlers: each pass of its update, and its messages (true when
    // handled). The view is the generic view of the module views' library.
    void (*updateGenericView)(View& view) = nullptr;
    bool (*genericViewMessage)(View& view, Strova::RAZ::Object& source, Strova::RAZ::Msg& message) = nullptr;
    // A drag over the generic view that the module views decide (true), with their answer, which
    // may be a refusal the editor base would not give.
    bool (*genericViewDragOver)(View& view, Strova::RAZ::Msg& message, bool& accepted) = nullptr;
};
const ModuleViewServices& GetModuleViewServices();
// Returns the table it replaces.
ModuleViewServices InstallModuleViewServices(const ModuleViewServices& services);

// Makes T for a file of the extension, inside a network transaction; the path is not read
// here (the caller loads the file into the module). Registering an extension again replaces
// its importer.
template <class T>
void RegisterFileExtension(ImporterTable& importers, Strova::ArrayViewOfType<const wchar_t> extension)
{
    struct Create
    {
        static Engine::Module& Call(Zove::Network& network, const Strova::ArrayViewOfType<const wchar_t>&)
        {
            constexpr bool kCreate = requires(Zove::Network & n) { T::Create(n); };
            return Engine::Detail::CreateWrapper<T, kCreate>::Call(network);
        }
    };
    importers.GetValue().Retrieve(extension) = &Create::Call;
}

// The effect-preset extension ("tsfx"), inserted ahead of any earlier entry: the module is of
// the class the preset names, or the "Unknown" placeholder when the file does not open or
// names a class the network's factory lacks.
void RegisterFxFileExtension(ImporterTable& importers);
// A sample file of the extension: loaded through the shared sample cache and made a module by
// the view library. Not registered without one.
void RegisterSampleType(ImporterTable& importers, Strova::ArrayViewOfType<const wchar_t> extension);

// The product's preset extensions (its engines', effects', players' and groups') and the
// sample types, each to the module class that opens it.
void RegisterImporters(ImporterTable& importers);

// An engine's editor, made on the module seen as that engine; a module that is not one (a
// placeholder keeping the class key) gets the null object rather than a wrong cast.
template <class TEngine>
void RegisterViewLEGACY(EditorFactoryTable& factories, Strova::Key classKey,
                        Strova::Object& (*make)(TEngine&))
{
    if (!make) return;
    factories.GetValue().Retrieve(classKey.value) = [make](Engine::Module& module) -> Strova::Object&
    {
        auto* engine = dynamic_cast<TEngine*>(&module);
        return engine ? make(*engine) : static_cast<Strova::Object&>(Strova::Detail::gNullObject);
    };
}
// The form whose editor also gets the instance.
template <class TEngine, class TInstance>
void RegisterViewLEGACY(EditorFactoryTable& factories, Strova::Key classKey,
                        Strova::Object& (*make)(TEngine&, TInstance&), TInstance& instance)
{
    if (!make) return;
    factories.GetValue().Retrieve(classKey.value) = [make,
                                                     &instance](Engine::Module& module) -> Strova::Object&
    {
        auto* engine = dynamic_cast<TEngine*>(&module);
        return engine ? make(*engine, instance) : static_cast<Strova::Object&>(Strova::Detail::gNullObject);
    };
}

// Fills the instance network's importers and editor factories and answers the view it was
// given (the root view, or the player view in player mode); the group factory is bound to it.
// Each run replaces the earlier factories and adds one more "tsfx" importer ahead.
Strova::Object& InitaliseView(Instance& instance, Strova::Object& view);

// The records of the result set that the logged-in user owns (the table's "Owner" column;
// owner 0 when nobody is logged in), in their order, as a new set on the same table; empty
// when the table has no owner column. The database is not consulted.
Strova::Reference<Quib::Database::Table::Results>
PrefilterByOwner(const Nimbrel::Database& database, const Quib::Database::Table::Results& results);
} // namespace Tessaline
