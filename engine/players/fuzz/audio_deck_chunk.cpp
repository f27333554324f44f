// Reads outside bytes as the audio deck's chunk body, and as the saved states of its undo and redo
// records. It must leave at least one pattern.
#include "chunk_world.h"
#include "engine/players/audio_deck.h"

namespace
{
PlayerFuzz::World& World()
{
    static auto* world = new PlayerFuzz::World();
    return *world;
}
// The deck an input reads into: a new one for each input, so that a finding replays alone.
Tessaline::Engine::AudioDeck* g_deck = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    PlayerFuzz::World& world = World();
    Strova::Reference<Tessaline::Engine::AudioDeck, false> deck(Tessaline::Engine::AudioDeck::Create(*world.network));
    deck->Attach(world.network->GetRoot().GetOwnAccess());
    g_deck = deck.Get();
    PlayerFuzz::RoundTrip(deck->GetComponent(), 2, data, size, [] {
        if (g_deck->GetNumPattern() == 0) std::abort();
    });
    for (const bool redo : {false, true})
    {
        Strova::Data::Decoder record(data, static_cast<Strova::u32>(size));
        deck->GetComponent().OnUndo(record, redo);
        if (deck->GetNumPattern() == 0) std::abort();
    }
    deck->Detach(world.network->GetRoot().GetOwnAccess());
    return 0;
}
