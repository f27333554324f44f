/*
 * Connects file extensions to module creators and module classes to view makers, in two tables
 * fetched from the instance's network. The view makers come from one process-wide services table;
 * an entry that is null when registration runs is skipped, so services have to be installed before
 * InitaliseView for their views to appear. InitaliseView fills the importers and then the
 * factories, and some factories keep references to the given view, the instance or its audition,
 * which therefore have to outlive them. PrefilterByOwner stands apart and narrows a database
 * result set to one user's rows.
 */
#include "app/editor_init.h"

#include "app/built_engines.h"
#include "app/engine_creation.h"
#include "app/instance.h"
#include "dsp/sample.h"
#include "engine/players/event_player.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"
#include "engine/instance_services.h"
#include "engine/missing_module.h"
#include "engine/players/midi_file.h"
#include "engine/plugins/plugin.h"
#include "nimbrel/constants.h"
#include "quib/account.h"
#include "zove/preset.h"

#include <cstring>
#include <utility>

namespace Tessaline
{
namespace
{
using WView = Strova::ArrayViewOfType<const wchar_t>;
using Results = Quib::Database::Table::Results;

// Held without a lock. The factories copy the function pointers out when they are registered, so a
// later install does not change networks already initialised; CreateFromSample reads the table
// again at each call.
ModuleViewServices g_views;

struct Ctr
{
    // The class the preset names, made by the network's factory.
    static Engine::Module& Call(Zove::Network& network, const WView& path)
    {
        // The file is opened here just to learn its class key; nothing of its contents is applied
        // to the module that is returned.
        Zove::Detail::PresetFile preset;
        if (preset.Open(GetFileSystem(), path, true))
        {
            // The factory is searched by the raw key value. A key without an entry and an entry
            // holding a null creator both fall through to the placeholder.
            const Engine::ModuleCreator* creator =
                Engine::AquireModuleFactory(network).GetValue().SearchValue(preset.classKey.value);
            if (creator && *creator) return (*creator)(network);
        }
        return CreatePlaceholder(network);
    }
};

struct CreateFromSample
{
    static Engine::Module& Call(Zove::Network& network, const WView& path)
    {
        // The view library may have gone since the importer was registered.
        if (!g_views.createModuleFromSample) return CreatePlaceholder(network);
        // Retrieve gives a reference even for a file that could not be read, which is why IsLoaded
        // is asked before the view library gets the sample.
        const DSP::Sample& sample = DSP::Sample::Retrieve(Strova::Array<wchar_t>(path));
        // A file that gives no readable sample makes no instrument: the placeholder's own open
        // of it fails and says why (the reader's reason), so nothing the user had is replaced by
        // an empty module.
        if (!sample.IsLoaded())
        {
            // The unchecked cast relies on CreatePlaceholder making an Engine::Detail::Unknown. If
            // it ever makes another type, this line has to change with it.
            auto& placeholder = static_cast<Engine::Detail::Unknown&>(CreatePlaceholder(network));
            placeholder.SetImportFailure(sample.GetLoadFailure());
            return placeholder;
        }
        return g_views.createModuleFromSample(network, sample);
    }
};


// The key names repeat those under which FillModuleFactory registers its creators. A class renamed
// in one of the two places would still be made but would find no view.
void RegisterFactories(EditorFactoryTable& factories, [[maybe_unused]] Instance& instance,
                       Strova::Object& view)
{
    const ModuleViewServices& views = g_views;
    auto& table = factories.GetValue();
    using MakeView = Strova::Object& (*)(Engine::Module&);
    auto assign = [&table](Strova::Key key, MakeView make)
    {
        // Testing first keeps null pointers out of the table, so a class without a maker keeps
        // whatever entry it had before.
        if (make) table.Retrieve(key.value) = make;
    };
    // The group maker takes the view beneath it as well as the module, so it cannot go through
    // assign, whose makers take the module alone.
    if (auto make = views.createGroupView)
        table.Retrieve(Strova::Key("Group").value) = [make, &view](Engine::Module& module) -> Strova::Object&
        { return make(view, module); };
    assign(Strova::Key("AudioDeck"), views.createAudioDeckView);
    assign(Strova::Key("EventPlayer"), views.createEventPlayerView);
    assign(Strova::Key("KeySplit"), views.createKeySplitView);
    assign(Strova::Key("Plugin"), views.createPluginView);
    assign(Strova::Key("Mixer"), views.createMixerView);
    assign(Strova::Key("XFade"), views.createXfadeView);
    assign(Strova::Key("BandSplit"), views.createBandSplitView);
    assign(Strova::Key("Scope"), views.createScopeView);
    assign(Strova::Key("EventMonitor"), views.createEventMonitorView);
    assign(Strova::Key("ScriptProcessor"), views.createEventProcessorView);
#ifdef TESSALINE_FERRISK_ENGINE
    if (auto make = views.createFerriskEditor)
    {
        // Fetched once and bound into the lambda, so each Ferrisk editor made from this network's
        // table plays through the same audition.
        Engine::Audition& audition = instance.GetAudition();
        table.Retrieve(Strova::Key("Ferrisk").value) =
            [make, &audition](Engine::Module& module) -> Strova::Object& { return make(module, audition); };
    }
#endif
#ifdef TESSALINE_ORISCA_ENGINE
    RegisterViewLEGACY<OriscaX::Engine>(factories, Strova::Key("Orisca"), views.createOriscaEditor);
#endif
#ifdef TESSALINE_ZIRV_ENGINE
    RegisterViewLEGACY<Zirv::Engine, Instance>(factories, Strova::Key("Zirv"), views.createZirvEditor,
                                               instance);
#endif
}
} // namespace

const ModuleViewServices& GetModuleViewServices() { return g_views; }

ModuleViewServices InstallModuleViewServices(const ModuleViewServices& services)
{
    // The whole table is swapped, and the old one comes back by value, so a caller can restore it
    // later.
    return std::exchange(g_views, services);
}

void RegisterFxFileExtension(ImporterTable& importers)
{
    importers.GetValue().Insert(Engine::AbstractProcessor::kFileExtension, Importer(&Ctr::Call));
}

void RegisterSampleType(ImporterTable& importers, WView extension)
{
    // The same test as in CreateFromSample, made early: without the library, the extension keeps
    // the importer it had.
    if (!g_views.createModuleFromSample) return;
    importers.GetValue().Retrieve(extension) = &CreateFromSample::Call;
}

void RegisterImporters(ImporterTable& importers)
{
    RegisterFxFileExtension(importers);
#ifdef TESSALINE_FERRISK_ENGINE
    RegisterFileExtension<Ferrisk::API>(importers, Ferrisk::Engine::kClass.extension);
#endif
#ifdef TESSALINE_ORISCA_ENGINE
    RegisterFileExtension<OriscaX::Engine>(importers, OriscaX::Engine::kClass.extension);
    RegisterFileExtension<OriscaX::Engine>(importers, WView(OriscaX::Engine::kEXS));
    RegisterFileExtension<OriscaX::Engine>(importers, WView(OriscaX::Engine::kSFZ));
#endif
#ifdef TESSALINE_ZIRV_ENGINE
    RegisterFileExtension<Zirv::Engine>(importers, Zirv::Engine::kClass.extension);
#endif
    // Retrieve overwrites, so for an extension listed twice the later registration wins. A sample
    // format equal to an engine's extension above would take it over, and one equal to a plug-in,
    // player or group extension below would lose it.
    for (const Strova::Array<wchar_t>& format : DSP::Sample::GetFormats())
        RegisterSampleType(importers, format.GetView());
    RegisterFileExtension<Engine::Plugin>(importers, Engine::Plugin::kClass.extension);
    RegisterFileExtension<Engine::EventPlayer>(importers, Engine::EventPlayer::kClass.extension);
    RegisterFileExtension<Engine::EventPlayer>(importers, WView(kMid));
    RegisterFileExtension<Engine::Detail::PlainGroup>(importers, Engine::kGroupClass.extension);
}

Strova::Object& InitaliseView(Instance& instance, Strova::Object& view)
{
    Zove::Network& network = instance.GetNetwork();
    ImporterTable& importers = AquireImporters(network);
    EditorFactoryTable& factories = AquireEditorFactories(network);
    RegisterImporters(importers);
    RegisterFactories(factories, instance, view);
    return view;
}

Strova::Reference<Results> PrefilterByOwner(const Nimbrel::Database&, const Results& results)
{
    const Quib::Database::Table& table = *results.table;
    Strova::Reference<Results> kept(new (*Strova::Detail::kStandardAllocator) Results(table));
    const Strova::u32 count = results.rows.GetSize();
    // The number of matches is not known yet, so the reserve is capped: 300 rows reserve 300,
    // while 50000 rows reserve 1024 and Push grows the list if more match.
    const Strova::u32 room = count < 1024 ? count : 1024;
    if (room) kept->rows.DoAllocate<false>(room);
    const Quib::Database::Column* owner = table.FindColumn(Nimbrel::kOwner);
    if (!owner) return kept;
    // Asked once ahead of the loop, so the rows are all compared with the same user.
    const Strova::u32 user = velmo::GetUserID();
    for (Strova::u32 row : results.rows)
    {
        // A row past the records has no owner to match.
        const Strova::ArrayViewOfType<const Strova::u8> field = table.GetField(row, *owner);
        if (field.size == 0) continue;
        // Starts at zero because a narrow field fills only part of it. On a little-endian machine
        // a one-byte field holding 7 gives 7; a field longer than four bytes is judged by its
        // first four. Copying the bytes also avoids reading an unaligned number.
        Strova::u32 value = 0;
        std::memcpy(&value, field.data, field.size < 4 ? field.size : 4);
        if (value == user) kept->rows.Push(row);
    }
    return kept;
}
} // namespace Tessaline
