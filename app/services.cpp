#include "app/services.h"

#include "strova/system/files/file_system.h"
#include "zove/network.h"

namespace Tessaline
{
namespace
{
EditorServices g_editor;
Lirrow::Services g_lirrow;
SoundPackServices g_packs;
} // namespace

const EditorServices& GetEditorServices() { return g_editor; }

EditorServices InstallEditorServices(const EditorServices& services)
{
    EditorServices old = g_editor;
    g_editor = services;
    return old;
}

EditorFactoryTable& AquireEditorFactories(Zove::Network& network)
{
    const Strova::Address address(EditorFactoryTable::GetTypeIndex(), Strova::Key(""));
    Strova::Object* found = nullptr;
    network.GetRoot().OnQueryObject(address, found);
    if (found) return *static_cast<EditorFactoryTable*>(found);
    auto* table = new (*Strova::Detail::kStandardAllocator) EditorFactoryTable();
    network.GetRoot().OnStoreObject(address, Strova::Reference<Strova::Object>(table));
    return *table;
}

namespace Lirrow
{
const Services& GetServices() { return g_lirrow; }

Services InstallServices(const Services& services)
{
    Services old = g_lirrow;
    g_lirrow = services;
    return old;
}
} // namespace Lirrow

SoundPackServices InstallSoundPackServices(const SoundPackServices& services)
{
    SoundPackServices old = g_packs;
    g_packs = services;
    return old;
}

Strova::Array<Strova::Array<wchar_t>> GetInstalledSoundPacks()
{
    return g_packs.getInstalled ? g_packs.getInstalled() : Strova::Array<Strova::Array<wchar_t>>();
}

bool Exists(const Strova::Array<wchar_t>& path)
{
    return g_packs.exists ? g_packs.exists(path) : Strova::System::Exists(path.GetView());
}

Strova::Reference<SoundPack> OpenSoundPack(const Strova::Array<wchar_t>& path)
{
    return g_packs.open ? g_packs.open(path) : Strova::Reference<SoundPack>();
}
} // namespace Tessaline
