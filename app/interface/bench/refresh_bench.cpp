// Rebuilding the track tree of layered diamond groups (a stereo signal split over two effects
// and merged again by a mixer, layer after layer) beside Boost.Graph's depth-first search over
// the same graph from the same sources.
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "testing/bench_ratio.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>

#include <map>
#include <memory>

namespace
{
using namespace ModelTest;
using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;

// The peer graph is built once, in the constructor, so wires changed in the group afterwards would
// reach Refresh but not Search.
struct World
{
    explicit World(u32 modules)
    {
        group = &rig.NewGroup(0, 0, 1, 1);
        // A layer is two effects and a mixer, hence the division by three: 200 gives 66 layers and
        // 198 modules, 1000 gives 333 layers and 999 modules.
        Pin* from = &rig.Diamonds(*group, Rig::In(*group), modules / 3);
        Rig::Connect(*group, *from, Rig::Out(*group));
        interface = &Tessaline::iStructure::Aquire(rig.network)->AquireInterface(*group);

        // The same graph for the peer, vertex 0 standing for the group's input.
        std::map<const Zove::Core::Module*, u32> index;
        index[group] = 0;
        // The size is read before the entry goes in, so with the group already at 0 the children
        // are numbered from 1 without gaps, and the final size is the vertex count.
        for (Zove::Core::Module* c = group->GetFirst(); c; c = c->GetNext()) index.emplace(c, u32(index.size()));
        graph = Graph(index.size());
        // The group's own input pin belongs to no child, so the loop over the children below would
        // miss its wires; without them vertex 0 would lead nowhere.
        for (Pin* d : Rig::In(*group).GetDestinations()) boost::add_edge(0, index[&d->GetModule()], graph);
        for (Zove::Core::Module* c = group->GetFirst(); c; c = c->GetNext())
            for (Pin& out : c->GetOutputs())
                for (Pin* d : out.GetDestinations())
                    if (&d->GetModule() != group) boost::add_edge(index[c], index[&d->GetModule()], graph);
    }

    void Refresh()
    {
        // Nothing in the group differs between two runs, so the change has to be announced each
        // time before the refresh is asked for.
        interface->Notify(Tessaline::kStructureChanged);
        interface->Refresh();
    }

    size_t Search()
    {
        struct Visitor : boost::default_dfs_visitor
        {
            // Boost takes the visitor by value, so the tally is kept behind a pointer; a plain
            // member would be counted up in a copy and lost.
            size_t* count;
            void discover_vertex(Graph::vertex_descriptor, const Graph&) const { ++*count; }
        };
        size_t count = 0;
        Visitor visitor;
        visitor.count = &count;
        // A visit from one vertex does not clear the colours itself, so each search starts from a
        // new vector, whose zeroed entries are white. That allocation is part of the time
        // measured.
        std::vector<boost::default_color_type> colours(boost::num_vertices(graph));
        auto colour = boost::make_iterator_property_map(colours.begin(), boost::get(boost::vertex_index, graph));
        // Only what vertex 0 leads to is visited; a full depth-first search would also count
        // modules that the input does not reach.
        boost::depth_first_visit(graph, 0, visitor, colour);
        return count - 1; // not the group's input
    }

    Rig rig;
    Group* group = nullptr;
    Tessaline::iGroup* interface = nullptr;
    Graph graph;
};

World& WorldOf(u32 modules)
{
    static std::map<u32, std::unique_ptr<World>> worlds;
    // The first request for a size inserts an empty pointer, which is filled through this
    // reference; both benchmarks of that size then share one world.
    auto& world = worlds[modules];
    if (!world)
    {
        world = std::make_unique<World>(modules);
        // The track map is compared just below, so it has to be built first.
        world->Refresh();
        // Both must reach the same modules before their times mean anything.
        if (world->interface->GetTrackMap().size() != world->Search())
        {
            std::fprintf(stderr, "the track tree and the search reach different modules\n");
            std::abort();
        }
    }
    return *world;
}

void Refresh_Ours(benchmark::State& state)
{
    World& world = WorldOf(u32(state.range(0)));
    for (auto _ : state) world.Refresh();
}

void Refresh_BoostDFS(benchmark::State& state)
{
    World& world = WorldOf(u32(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(world.Search());
}

const bool registered = []
{
    std::vector<Testing::Case> cases;
    for (long modules : {200L, 1000L})
    {
        cases.push_back({"Refresh_Ours", &Refresh_Ours, {modules}});
        cases.push_back({"Refresh_BoostDFS", &Refresh_BoostDFS, {modules}});
    }
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->MinTime(0.1); });
    return true;
}();
} // namespace

int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
