// Reads outside bytes as the audio deck's chunk body. It must leave at least one pattern.
#include "chunk_world.h"
#include "engine/players/audio_deck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static auto* world = new PlayerFuzz::World();
    static auto* deck = [] {
        auto* d = Tessaline::Engine::AudioDeck::Create(*world->network);
        d->Attach(world->network->GetRoot().GetOwnAccess());
        return d;
    }();
    PlayerFuzz::RoundTrip(deck->GetComponent(), 2, data, size, [] {
        if (deck->GetNumPattern() == 0) std::abort();
    });
    return 0;
}
