/*
 * Keeps three process-wide tables of function pointers and forwards calls through them. Every
 * entry starts null, and the forwarding functions test the one they need, falling back to an empty
 * result or, in Exists, to the file system. GetEditorServices and GetServices hand out the table
 * itself, so their callers must test entries themselves.
 */
#include "app/services.h"

#include "engine/groups/factory_table.h"
#include "strova/system/files/file_system.h"

#include <utility>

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
    // The table is replaced whole, not merged: an entry left null in the new one hides the old
    // one's. Installing the returned table again restores the earlier state.
    return std::exchange(g_editor, services);
}

EditorFactoryTable& AquireEditorFactories(Zove::Network& network)
{
    return Engine::AquireNetworkTable<EditorFactoryTable>(network);
}

ImporterTable& AquireImporters(Zove::Network& network) { return Engine::AquireNetworkTable<ImporterTable>(network); }

namespace Lirrow
{
const Services& GetServices() { return g_lirrow; }

Services InstallServices(const Services& services) { return std::exchange(g_lirrow, services); }

Strova::Array<char> GetWebServer() { return g_lirrow.getWebServer ? g_lirrow.getWebServer() : Strova::Array<char>(); }

Strova::Array<wchar_t> GetChunkPath(Strova::u32 database, Strova::u32 item, Strova::u32 chunk)
{
    return g_lirrow.getChunkPath ? g_lirrow.getChunkPath(database, item, chunk) : Strova::Array<wchar_t>();
}

} // namespace Lirrow

SoundPackServices InstallSoundPackServices(const SoundPackServices& services)
{
    return std::exchange(g_packs, services);
}

Strova::Array<Strova::Array<wchar_t>> GetInstalledSoundPacks()
{
    return g_packs.getInstalled ? g_packs.getInstalled() : Strova::Array<Strova::Array<wchar_t>>();
}

bool Exists(const Strova::Array<wchar_t>& path)
{
    // An installed entry answers alone; its false is not followed by a look at the disk.
    return g_packs.exists ? g_packs.exists(path) : Strova::System::Exists(path.GetView());
}

Strova::Reference<SoundPack> OpenSoundPack(const Strova::Array<wchar_t>& path)
{
    return g_packs.open ? g_packs.open(path) : Strova::Reference<SoundPack>();
}
} // namespace Tessaline
