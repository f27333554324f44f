/*
 * Measures what it costs to mark and refresh a widget tree, apart from the layout work itself. The
 * world swaps the layout and renderer tables for stubs before it builds the tree, so time goes
 * into traversal and dispatch. All four cases work on that one tree, which is brought up to date
 * once at the start and kept for the whole run.
 */
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/system/osx/osx_app.h"
#include "testing/bench_ratio.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Strova;
using namespace Strova::RAZ;

// The update and refresh passes over a tree of 100 branches of 100 leaves, against a plain
// recursive walk over the same shape making the same layout calls: marking and refreshing
// one leaf, and a full rebuild with layout functions that only count.
namespace
{
// Raised by every stub layout call and handed to the benchmark library at the end of each case, so
// the calls have a visible effect and cannot be dropped.
u32 g_calls = 0;
void CountingLayout(RAZ::Object&, Strova::Object&) { ++g_calls; }

struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
        Testing::RecordingRenderer::Install();
        // Fills all 256 entries, so any layout byte leads to the stub. This comes before the first
        // object is created, so none can pick up a real layout function.
        for (u32 i = 0; i < 256; ++i)
            RAZ::Detail::st_accommodatefns[i] = RAZ::Detail::st_alignfns[i] = RAZ::Detail::st_alignexactfns[i] = &CountingLayout;
        // Every style gets the one shared renderer, whatever flags it has.
        for (auto& entry : RAZ::Detail::CStyleImpl::st_createrenderer)
            entry = [](const RAZ::Detail::CStyle&, RAZ::Object&) -> Core::Renderer& { return renderer; };
        files = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("bench"), *files);
        lib = &AquireLibrary(*pool, Core::Configuration());
        root = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        for (int i = 0; i < 100; ++i)
        {
            Reference<RAZ::Object> branch(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            branch->SetParent(*root);
            // The list holds the 100 branches and 10000 leaves but not the root, which is why
            // Rebuild_Ours marks the root separately.
            all.push_back(branch.Get());
            for (int k = 0; k < 100; ++k)
            {
                Reference<RAZ::Object> leaf(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
                leaf->SetParent(*branch);
                leaves.push_back(leaf.Get());
                all.push_back(leaf.Get());
            }
        }
        // PlainLeaf calls each object's renderer and layout functions without setting them up, so
        // the tree gets one full refresh before anything is timed.
        Core::Object::BringUpToDate(*root);
    }

    // Static so that the captureless lambda above can name it; a lambda that captured this would
    // not convert to a plain function pointer.
    static inline Core::Renderer renderer;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    Reference<RAZ::Object> root;
    std::vector<RAZ::Object*> leaves;
    std::vector<RAZ::Object*> all;
};

World& GetWorld()
{
    static World* world = new World();
    return *world;
}

// What the passes do for a full rebuild, as a plain walk: the same three calls per object.
void PlainRebuild(RAZ::Object& o)
{
    // Comes first because it is handed the two function members that the lines below call.
    o.OnSetLayout(o.layoutData, o.accommodate, o.align);
    o.renderer->OnAccommodate(o, o.layoutData);
    o.accommodate(o, o.layoutData);
    o.renderer->OnAlign(o, o.layoutData);
    o.align(o, o.layoutData);
    // Parents are measured before their children here, which would be wrong for real layout but
    // makes no difference to stubs that only count. A walk covers 1 + 100 + 10000 = 10101 objects.
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
        PlainRebuild(static_cast<RAZ::Object&>(*c));
}

// One leaf's measure and the align of its ancestors, as a plain walk down the marked path.
void PlainLeaf(RAZ::Object& o, RAZ::Object& leaf)
{
    o.renderer->OnAccommodate(o, o.layoutData);
    o.accommodate(o, o.layoutData);
    o.renderer->OnAlign(o, o.layoutData);
    o.align(o, o.layoutData);
    if (&o == &leaf) return;
    RAZ::Object* next = &leaf;
    // Climbs from the leaf to the child of o that lies on its path: one step when o is the root,
    // none when o is the branch. The leaf must be below o, or the climb would never meet it.
    while (&next->GetParent() != &o)
        next = &next->GetParent();
    PlainLeaf(*next, leaf);
}

void OneLeaf_Ours(benchmark::State& state)
{
    World& w = GetWorld();
    u32 i = 0;
    for (auto _ : state)
    {
        // Takes the leaves in turn and wraps round after the last, so successive rounds touch
        // different objects. The plain walk uses the same order.
        w.leaves[i++ % w.leaves.size()]->Accommodate();
        Core::Object::BringUpToDate(*w.root);
    }
    benchmark::DoNotOptimize(g_calls);
}

void OneLeaf_PlainWalk(benchmark::State& state)
{
    World& w = GetWorld();
    u32 i = 0;
    for (auto _ : state)
        PlainLeaf(*w.root, *w.leaves[i++ % w.leaves.size()]);
    benchmark::DoNotOptimize(g_calls);
}

void Rebuild_Ours(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
    {
        w.root->RebuildLayout(true);
        // Each object is marked on its own, then a single refresh handles them all, so the time
        // includes 10101 marking calls.
        for (RAZ::Object* o : w.all)
            o->RebuildLayout(true);
        Core::Object::BringUpToDate(*w.root);
    }
    benchmark::DoNotOptimize(g_calls);
}

void Rebuild_PlainWalk(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        PlainRebuild(*w.root);
    benchmark::DoNotOptimize(g_calls);
}
} // namespace

int main(int argc, char** argv)
{
    // The 10100 is the number of objects below the root and only labels the results; no case reads
    // it.
    Testing::Alternate({{"OneLeaf_Ours", &OneLeaf_Ours, {10100}},
                        {"OneLeaf_PlainWalk", &OneLeaf_PlainWalk, {10100}},
                        {"Rebuild_Ours", &Rebuild_Ours, {10100}},
                        {"Rebuild_PlainWalk", &Rebuild_PlainWalk, {10100}}});
    return Testing::RunWithRatios(argc, argv);
}
