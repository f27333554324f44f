// Reads outside bytes as the event player's chunk body: the reader must stay inside them, leave
// a playable state (a pattern, lengths and grid of at least 1, the current index in range), and
// what it then writes must read back to the same bytes.
#include "engine/event_player.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "testing/legacy_fakes.h"
#include "zove/network.h"

#include <cstdlib>

namespace
{
struct World
{
    World()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files))
    {
        Testing::InstallLegacyFakes();
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        player = new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::EventPlayer(*network);
        player->Attach(network->GetRoot().GetOwnAccess());
    }
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Tessaline::Engine::EventPlayer* player;
};

Strova::Array<Strova::u8> Write(const Tessaline::Engine::EventPlayer& player)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    player.GetComponent().OnEncode(encoder);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static World world;
    auto& player = *world.player;
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    player.GetComponent().OnDecode(1, decoder, false);
    if (player.GetNumPattern() == 0 || player.GetNumPattern() > 255 || player.GetCurrent() >= player.GetNumPattern() ||
        player.GetGrid() == 0)
        std::abort();
    for (Strova::u32 i = 0; i < player.GetNumPattern(); ++i)
        if (player.GetPattern(i).length == 0) std::abort();
    const auto first = Write(player);
    Strova::Data::Decoder again(first.GetView());
    player.GetComponent().OnDecode(1, again, false);
    const auto second = Write(player);
    if (!(first.GetView() == second.GetView())) std::abort();
    return 0;
}
