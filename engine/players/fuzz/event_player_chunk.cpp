// Reads outside bytes as the event player's chunk body. It must leave a playable state: a
// pattern, lengths and grid of at least 1, the current index in range.
#include "chunk_world.h"
#include "engine/players/event_player.h"

namespace
{
// The network and the player, made once.
Tessaline::Engine::EventPlayer* Player()
{
    static auto* world = new PlayerFuzz::World();
    static auto* player = [] {
        auto* p = new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::EventPlayer(*world->network);
        p->Attach(world->network->GetRoot().GetOwnAccess());
        return p;
    }();
    return player;
}
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Player();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // A static: the checks below are lambdas without captures.
    static Tessaline::Engine::EventPlayer* player = Player();
    PlayerFuzz::RoundTrip(player->GetComponent(), 1, data, size,
                          [] {
                              if (player->GetNumPattern() == 0 || player->GetNumPattern() > 255 ||
                                  player->GetCurrent() >= player->GetNumPattern() || player->GetGrid() == 0)
                                  std::abort();
                              for (Strova::u32 i = 0; i < player->GetNumPattern(); ++i)
                                  if (player->GetPattern(i).length == 0) std::abort();
                          });
    return 0;
}
