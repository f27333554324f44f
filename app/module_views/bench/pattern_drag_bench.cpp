// A drag of 10,000 selected events: each changed drag value rebuilds the whole pattern from the
// editor's list and hands it to the player, beside a stable sort of the same events by time
// into a vector, the least any rebuild of a time-ordered list must do.
#include "app/module_views/event_player/pattern_editor.h"
#include "engine/players/tests/event_player_support.h"
#include "testing/bench_ratio.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
using Strova::u32;
using Event = Tessaline::Engine::EventPlayer::Event;
constexpr u32 kEvents = 10000;

struct World
{
    World() : editor(*rig.player, notes)
    {
        std::mt19937 random(7);
        Tessaline::Engine::EventPlayer::Pattern pattern;
        pattern.SetLength(kEvents * 96);
        for (u32 i = 0; i < kEvents; ++i)
        {
            const Event e = PlayerTest::Note(static_cast<Strova::u8>(random() % 128), i * 96, 48, 0.5f);
            pattern.AddEvent(e);
            events.push_back(e);
        }
        rig.player->SetPattern(0, std::move(pattern));
        editor.Rebuild();
        editor.SelectAll(true);
    }
    PlayerTest::Rig rig;
    Tessaline::NoteListInterface notes;
    Tessaline::PatternEditor editor;
    std::vector<Event> events;
};

World& Get()
{
    static World* world = new World();
    return *world;
}

void Drag_Ours(benchmark::State& state)
{
    World& world = Get();
    // The body of the first event, wherever the last run left it.
    world.editor.Rebuild();
    const Event& first = world.editor.events[0].event;
    const Tessaline::PatternEditor::Point at{static_cast<float>(first.time) + 10.0f, static_cast<float>(first.note) + 0.5f};
    world.editor.HoverGrid(at, 1.0f);
    if (world.editor.GridPress(at, false, false, 0) != Tessaline::PatternEditor::kCaptured ||
        world.editor.RunningKey().value != Strova::Key("Action").value + Tessaline::PatternEditor::kMoveEvents)
        std::abort();
    const u32 before = world.rig.player->GetPattern(0).events.GetValue(0).time;
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 96.0f;
        world.editor.Drag({x, 0.0f}, 0);
    }
    // Every value moved the whole selection.
    if (world.rig.player->GetPattern(0).events.GetValue(0).time == before) std::abort();
    world.editor.EndTransaction();
}

void Drag_StableSort(benchmark::State& state)
{
    World& world = Get();
    std::vector<Event> sorted;
    for (auto _ : state)
    {
        sorted = world.events;
        for (Event& e : sorted)
            e.time += 96;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
        benchmark::DoNotOptimize(sorted.data());
    }
}

const bool registered = [] {
    Testing::Alternate({{"Drag_Ours", &Drag_Ours, {kEvents}}, {"Drag_StableSort", &Drag_StableSort, {kEvents}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    (void)registered;
    return Testing::RunWithRatios(argc, argv);
}
