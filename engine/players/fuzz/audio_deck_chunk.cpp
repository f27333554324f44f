// Reads outside bytes as the audio deck's chunk body. It must leave at least one pattern.
#include "chunk_world.h"
#include "engine/players/audio_deck.h"

namespace
{
// The network and the deck, made once.
Tessaline::Engine::AudioDeck* Deck()
{
    static auto* world = new PlayerFuzz::World();
    static auto* deck = [] {
        auto* d = Tessaline::Engine::AudioDeck::Create(*world->network);
        d->Attach(world->network->GetRoot().GetOwnAccess());
        return d;
    }();
    return deck;
}
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Deck();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // A static: the check below is a lambda without captures.
    static Tessaline::Engine::AudioDeck* deck = Deck();
    PlayerFuzz::RoundTrip(deck->GetComponent(), 2, data, size, [] {
        if (deck->GetNumPattern() == 0) std::abort();
    });
    return 0;
}
