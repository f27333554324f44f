/*
 * Builds the state that the process's instances share and keeps the ordered list of places where
 * the maker library's file system looks for files. The constructor acquires the module and sample
 * libraries, registers the products and runs the first RebuildPaths; the destructor lets go of all
 * this in a fixed order. After that, a settings signal or a newly registered folder leads back to
 * RebuildPaths, which does its work when g_pathschanged is set and clears that flag. A rebuild
 * empties the file system and attaches each locator anew, so the order of attachment decides which
 * file wins.
 */
#include "app/globals.h"

#include "app/folders.h"
#include "app/plugin_services.h"
#include "app/standalone_services.h"
#include "engine/class.h"
#include "engine/sample_info.h"
#include "lirrow/sample_metadata.h"
#include "quib/library.h"
#include "quib/thread_pool.h"
#include "strova/core/convert.h"
#include "strova/core/the.h"
#include "strova/file/log.h"
#include "strova/system/osx/audio_plugin.h"
#include "zove/param.h"

#include <optional>

namespace Tessaline
{
namespace
{
using Strova::u32;
using LocatorRef = Strova::Reference<Strova::File::FileSystem::Locator>;

// The djb2 hash over a wide text's characters.
Strova::Key WideKey(WView text)
{
    // Unsigned arithmetic wraps at 32 bits, so long names are fine. For the one-letter text "a"
    // the result is 5381 * 33 + 97 = 177670.
    u32 hash = 5381;
    for (wchar_t c : text)
        hash = hash * 33 + static_cast<u32>(c);
    return Strova::Key(hash);
}

class GlobalImpl : public Instance::Global
{
public:
    GlobalImpl()
    {
        // Before the first instance makes its root, which holds the plug-in registry.
        InstallPluginHostServices();
        // The library is used here without a null check, so it must exist before the first globals
        // are made. The listener, the destructor and RebuildPaths run later and do check.
        Quib::Library& library = *Quib::Library::Get();
        m_network = Strova::Reference<Strova::Object>(&Zove::AquireLibrary(library.GetResources()));
        const Lirrow::Services& lirrow = Lirrow::GetServices();
        m_dsp = DSP::AquireLibrary(library.GetResources(), &Lirrow::Detail::CreateSample);
        ApplyTrustedScriptFolders(library.GetSettings());
        // Trusted script folders are applied again on each settings signal, while RebuildPaths
        // returns at once unless g_pathschanged was set.
        m_settingsListener.emplace(library.GetSettings().GetSignal(), [this](u32 notification) {
            if (Quib::Library* current = Quib::Library::Get()) ApplyTrustedScriptFolders(current->GetSettings());
            RebuildPaths(notification);
        });
        if (lirrow.startLirrow) m_session = lirrow.startLirrow();
        if (lirrow.createLocator) m_lirrowLocator = lirrow.createLocator();
        // Samples without a record of their own answer 120 BPM through the null sample's.
        if (DSP::Sample* null = Strova::Detail::NullInstance<DSP::Sample>::instance)
            Lirrow::GetSampleInfo(*null).tempo = 120.0f;
        if (lirrow.registerShop) lirrow.registerShop();
        for (const Engine::Class* record = Engine::Class::GetFirst(); record; record = record->next)
        {
            // Records with product 0 get no product of their own. The others are registered under
            // their parent's product and kind but with their own name, and the reference kept in
            // m_products later gives RebuildPaths the factory preset folder to search.
            if (record->product == 0) continue;
            velmo::Product& product =
                velmo::Product::Register(record->parent->product, Strova::ToCString(Quib::kMorvaine).GetView(),
                                         Strova::ToCString(record->name).GetView(), record->parent->kind);
            m_products.Push(Strova::Reference<velmo::Product>(product));
        }
        // The flag is set by hand because RebuildPaths would otherwise return without attaching
        // anything. The argument has no effect, as the parameter is unnamed.
        g_pathschanged = true;
        RebuildPaths(2);
    }

    ~GlobalImpl() override
    {
        // Background work (a batch import) reads and writes through the file system and the
        // libraries let go below: it ends first, or it would save patches without their audio.
        if (Quib::ThreadPool::IsAwake()) Quib::ThreadPool::Acquire().StopJobs();
        // The listener captures this, so it goes before the members it would touch: a settings
        // signal during teardown must not start a rebuild.
        m_settingsListener.reset();
        m_products.SetSize(0);
        if (Quib::Library* library = Quib::Library::Get())
        {
            // The file system is emptied under its lock while the locators are still referenced;
            // the references are dropped after this block. The libraries acquired first in the
            // constructor are released last.
            Strova::File::FileSystem::Lock lock(library->GetFileSystem());
            library->GetFileSystem().Clear();
        }
        m_packs.SetSize(0);
        m_lirrowLocator = LocatorRef();
        m_session = Strova::Reference<Strova::Object>();
        m_locators.SetSize(0);
        m_dsp = Strova::Reference<Strova::Object>();
        m_network = Strova::Reference<Strova::Object>();
    }

    void RegisterSearchPath(const WText& folder, Strova::Key key) override
    {
        // The first key a folder is registered with stays; the folder is found either way.
        if (m_registry.Search(folder) < 0) m_registry.Insert(folder, key);
        // The rebuild runs for an already registered folder too.
        g_pathschanged = true;
        RebuildPaths(2);
    }

    Strova::Array<Strova::Reference<SoundPack>> GetSoundPacks() const override
    {
        // The caller gets an array of its own, so a later rebuild that empties m_packs does not
        // change the list in its hands.
        Strova::Array<Strova::Reference<SoundPack>> packs;
        packs.template DoAllocate<false>(m_packs.GetSize());
        for (const Strova::Reference<SoundPack>& pack : m_packs)
            packs.Push(pack);
        return packs;
    }

    void RebuildPaths(u32)
    {
        if (!g_pathschanged) return;
        // Cleared before the work, so one change leads to one rebuild and repeated signals cost
        // nothing.
        g_pathschanged = false;
        Strova::Debug::Print(Strova::File::log, "RebuildPaths");
        Quib::Library* library = Quib::Library::Get();
        if (!library) return;
        Strova::File::FileSystem& files = library->GetFileSystem();
        // One lock covers the whole rebuild, from Clear to the last Attach, and is handed to each
        // Attach call as well as to AttachSoundPacks.
        Strova::File::FileSystem::Lock lock(files);
        files.Clear();
        m_locators.SetSize(0);
        // Each goes to the head of the list, so the one attached last is asked first.
        auto attach = [&lock](const LocatorRef& locator)
        {
            if (!locator.IsNull()) locator->Attach(lock, true);
        };
        auto search = [&](WView folder, Strova::Key key)
        {
            // A null locator is neither attached nor kept, so a folder that yields none is skipped
            // and the rebuild goes on.
            LocatorRef locator = Strova::File::CreateSearchPath(folder, key);
            attach(locator);
            if (!locator.IsNull()) m_locators.Push(std::move(locator));
        };
        // Read the steps below backwards to get the lookup order: edited files, the standard
        // locator, the Lirrow locator, sound packs, registered folders, factory presets, user
        // folders and last the resources. Moving a line here changes which of two files with the
        // same path is found.
        attach(library->GetResourceLocator());
        for (const WText& folder : GetUserFolders(library->GetSettings(), false))
            search(folder.GetView(), Strova::Key(""));
        for (const Strova::Reference<velmo::Product>& product : m_products)
        {
            const WText name = Strova::ToWString(product->GetName());
            // Factory folders are keyed by the hash of the product's name, user folders by the key
            // of an empty text, and registered folders by the key they were registered with.
            search(GetFactoryPresetsFolder(*product).GetView(), WideKey(name.GetView()));
        }
        for (const auto& entry : m_registry)
            search(entry.key.GetView(), entry.value);
        AttachSoundPacks(lock);
        attach(m_lirrowLocator);
        attach(library->GetStandardLocator());
        attach(library->GetEditedLocator());
    }

private:
    void AttachSoundPacks(const Strova::File::FileSystem::Lock& lock)
    {
        m_packs.SetSize(0);
        // Packs are gathered by name first, so their order does not depend on the order of the
        // installed list.
        Strova::Sequence<WText, Strova::Reference<SoundPack>> sorted;
        for (const WText& path : GetInstalledSoundPacks())
        {
            if (!Exists(path)) continue;
            Strova::Reference<SoundPack> pack = OpenSoundPack(path);
            // A pack that cannot be opened or reports a false status is left out without stopping
            // the others.
            if (pack.IsNull() || !pack->GetStatus()) continue;
            if (pack->GetProductID() != 0)
                velmo::Product::Register(pack->GetProductID(), Strova::ToCString(Quib::kMorvaine).GetView(),
                                         Strova::ToCString(pack->GetName()).GetView(), Strova::Key("Standard"));
            sorted.Insert(pack->GetName(), std::move(pack));
        }
        for (auto& entry : sorted)
        {
            // Each pack goes to the head in turn, so of two packs named A and B, B is asked first,
            // although m_packs lists A first.
            entry.value->Attach(lock, true);
            m_packs.Push(entry.value);
        }
    }

    Strova::Reference<Strova::Object> m_network;
    Strova::Reference<Strova::Object> m_dsp;
    // Optional so that it can be made once the library is at hand and ended by hand ahead of the
    // other members.
    std::optional<Strova::SignalListener<u32>> m_settingsListener;
    Strova::Sequence<WText, Strova::Key> m_registry;
    Strova::Array<Strova::Reference<velmo::Product>> m_products;
    // Holds just the search-path locators made by RebuildPaths; those owned by the library and the
    // packs are not listed here.
    Strova::Array<LocatorRef> m_locators;
    Strova::Reference<Strova::Object> m_session;
    // Made once and attached again at each rebuild; stays null when the service has no
    // createLocator.
    LocatorRef m_lirrowLocator;
    Strova::Array<Strova::Reference<SoundPack>> m_packs;
};

using TheGlobal = Strova::Detail::The<GlobalImpl>;
} // namespace

Strova::Reference<Instance::Global> Instance::Global::Aquire()
{
    return Strova::Reference<Global>(&TheGlobal::Acquire());
}

bool Instance::Global::IsAwake() { return TheGlobal::IsAwake(); }

Strova::Array<Strova::Reference<SoundPack>> GetSoundPacks()
{
    // Hosts that are not audio plug-ins, or whose client is some other type, are passed over, and
    // the first match answers for all since the globals are shared. With no match the result is an
    // empty array, and no globals are made for the question.
    for (Strova::System::Instance& host : Strova::System::Instance::GetList())
    {
        auto* plugin = dynamic_cast<Strova::System::AudioPlugin*>(&host);
        auto* instance = plugin ? dynamic_cast<Instance*>(plugin->GetClient()) : nullptr;
        if (instance) return instance->GetGlobal().GetSoundPacks();
    }
    return {};
}
} // namespace Tessaline
