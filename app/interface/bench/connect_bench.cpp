// The connection test on layered diamond groups (a stereo signal split over two effects and
// merged again by a mixer, twenty layers deep) beside Boost.Graph's breadth-first search for
// the same reachability over the same graph.
#include "app/interface/layers.h"
#include "app/interface/tests/model_support.h"
#include "testing/bench_ratio.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <map>
#include <memory>

namespace
{
using namespace ModelTest;
using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;

struct World
{
    explicit World(u32 levels)
    {
        group = &rig.NewGroup(0, 0, 1, 1);
        Pin* from = &rig.Diamonds(*group, Rig::In(*group), levels, &first);
        last = &static_cast<Zove::Module&>(from->GetModule());
        Rig::Connect(*group, *from, Rig::Out(*group));
        u32 next = 0;
        for (Zove::Core::Module* c = group->GetFirst(); c; c = c->GetNext()) index[c] = next++;
        graph = Graph(index.size());
        for (Zove::Core::Module* c = group->GetFirst(); c; c = c->GetNext())
            for (Pin& out : c->GetOutputs())
                for (Pin* d : out.GetDestinations())
                    if (&d->GetModule() != group) boost::add_edge(index[c], index[&d->GetModule()], graph);
    }

    // Whether the target is reached downstream of the start.
    bool Reaches(const Zove::Core::Module& start, const Zove::Core::Module& target)
    {
        struct Visitor : boost::default_bfs_visitor
        {
            size_t target;
            bool* found;
            void discover_vertex(Graph::vertex_descriptor v, const Graph&) const { *found = *found || v == target; }
        };
        bool found = false;
        Visitor visitor;
        visitor.target = index.at(&target);
        visitor.found = &found;
        std::vector<boost::default_color_type> colours(boost::num_vertices(graph));
        auto colour = boost::make_iterator_property_map(colours.begin(), boost::get(boost::vertex_index, graph));
        boost::breadth_first_search(graph, index.at(&start), boost::visitor(visitor).color_map(colour));
        return found;
    }

    // Joining the last mixer back to the first effect closes a loop; the other way does not.
    bool Ours() { return Tessaline::CanConnect(*group, Rig::Out(*last), Rig::In(*first)); }
    bool Theirs() { return !Reaches(*first, *last); }

    Rig rig;
    Group* group = nullptr;
    Zove::Module* first = nullptr;
    Zove::Module* last = nullptr;
    std::map<const Zove::Core::Module*, size_t> index;
    Graph graph;
};

World& TheWorld()
{
    static std::unique_ptr<World> world;
    if (!world)
    {
        world = std::make_unique<World>(20);
        // Both must give the same answers, both ways, before their times mean anything.
        const bool backOurs = world->Ours(), backTheirs = world->Theirs();
        const bool forwardOurs = Tessaline::CanConnect(*world->group, Rig::Out(*world->first), Rig::In(*world->last, 1));
        const bool forwardTheirs = !world->Reaches(*world->last, *world->first);
        if (backOurs != backTheirs || forwardOurs != forwardTheirs || backOurs || !forwardOurs)
        {
            std::fprintf(stderr, "the connection test and the search disagree\n");
            std::abort();
        }
    }
    return *world;
}

void CanConnect_Ours(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(world.Ours());
}

void CanConnect_BoostBFS(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(world.Theirs());
}

const bool registered = []
{
    std::vector<Testing::Case> cases{{"CanConnect_Ours", &CanConnect_Ours, {20}}, {"CanConnect_BoostBFS", &CanConnect_BoostBFS, {20}}};
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->MinTime(0.1); });
    return true;
}();
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
