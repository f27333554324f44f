// Reads outside bytes as the event player's chunk body. It must leave a playable state: a
// pattern, lengths and grid of at least 1, the current index in range.
#include "chunk_world.h"
#include "engine/players/event_player.h"

namespace
{
PlayerFuzz::World& World()
{
    static auto* world = new PlayerFuzz::World();
    return *world;
}
// The player an input reads into: a new one for each input, so that a finding replays alone.
Tessaline::Engine::EventPlayer* g_player = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    PlayerFuzz::World& world = World();
    Strova::Reference<Tessaline::Engine::EventPlayer, false> made(
        new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::EventPlayer(*world.network));
    made->Attach(world.network->GetRoot().GetOwnAccess());
    g_player = made.Get();
    PlayerFuzz::RoundTrip(made->GetComponent(), 1, data, size,
                          [] {
                              const Tessaline::Engine::EventPlayer* player = g_player;
                              if (player->GetNumPattern() == 0 || player->GetNumPattern() > 255 ||
                                  player->GetCurrent() >= player->GetNumPattern() || player->GetGrid() == 0)
                                  std::abort();
                              for (Strova::u32 i = 0; i < player->GetNumPattern(); ++i)
                                  if (player->GetPattern(i).length == 0) std::abort();
                          });
    made->Detach(world.network->GetRoot().GetOwnAccess());
    return 0;
}
