/*
 * Times message routing up a chain of parents and state changes that make widgets choose a
 * sub-style, each beside an outside equivalent. One world holds both the 16-level chain and the
 * 10000 widgets and lives until the process ends. Each case reports its own seconds, because one
 * peer is a Python process that does its own timing. The comparison holds only while both sides
 * make the same key tests and the same sequence of state changes.
 */
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/osx_app.h"
#include "testing/bench_ratio.h"
#include "testing/python_peer.h"
#include "testing/recording_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace Strova;
using namespace Strova::RAZ;

// Routing a message up 16 levels (1000 times per iteration) with a delegate at each, beside a chain of std::function
// calls making the same key tests; and toggling hover and selected on 10,000 widgets, each
// resolving its sub-style, beside lxml with cssselect matching the same states as classes.
namespace
{
const Key kPing("Ping");

// Every case keeps manual time, since the peer reports its own.
template <class F> void Timed(benchmark::State& state, F&& body)
{
    // Only the body lies between the two clock readings. The result counts only for a benchmark
    // registered with UseManualTime, as main does for every case.
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
u32 g_seen = 0;

struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
        Testing::RecordingRenderer::Install();
        // One plain renderer serves every style, so restyling a widget does not build a renderer
        // of its own. It has to be in place before the widgets get their style.
        for (auto& entry : RAZ::Detail::CStyleImpl::st_createrenderer)
            entry = [](const RAZ::Detail::CStyle&, RAZ::Object&) -> Core::Renderer& { return renderer; };
        files = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("bench"), *files);
        lib = &AquireLibrary(*pool, Core::Configuration());

        // The chain: the top level takes the message.
        RAZ::Object* parent = nullptr;
        // Builds from the bottom up: each new object becomes the parent of the one before. Level 0
        // is the leaf that emits, and level 15 is the top.
        for (int level = 0; level < 16; ++level)
        {
            Reference<RAZ::Object> o(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            if (parent)
                parent->SetParent(*o);
            else
                leaf = o.Get();
            const bool takes = level == 15;
            // Each level compares the key, but only the top one returns true. The 15 below return
            // false and let the message go on up, so every emit runs the full chain.
            o->SetDelegate(Key(1u), [takes](RAZ::Object&, Msg& m) { return m.key == kPing && takes && ++g_seen; });
            chain.push_back(o);
            parent = o.Get();
        }

        // The state tree: one style with hover and selected sub-styles shared by every widget.
        style = new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("base"));
        // Each sub-style is stored under the key of its state, which is the same key the widgets
        // pass to SetState.
        for (Key state : {RAZ::Object::kHover, RAZ::Object::kSelected})
            Data::Detail::Setter<Style>::Store(*style, state, *Style::CreateState(1.0f, state));
        stateRoot = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        // The chain takes the reference here, and the raw pointer stays good because the chain is
        // never emptied.
        chain.emplace_back(stateRoot);
        for (int i = 0; i < 10000; ++i)
        {
            Reference<RAZ::Object> w(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            w->SetParent(*stateRoot);
            w->SetStyle(*style);
            widgets.push_back(w.Get());
        }
    }

    static inline Core::Renderer renderer;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    std::vector<Reference<RAZ::Object>> chain;
    // Held by `chain`: no RAZ reference may exist before the library.
    RAZ::Object* leaf = nullptr;
    RAZ::Object* stateRoot = nullptr;
    Reference<Style, false> style;
    std::vector<RAZ::Object*> widgets;
};

World& GetWorld()
{
    static World* world = new World();
    return *world;
}

void Emit16_Ours(benchmark::State& state)
{
    World& w = GetWorld();
    Event ping(kPing);
    Timed(state, [&] {
        // One iteration is 1000 emits through 16 delegates, or 16000 delegate calls.
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(&w.leaf->Emit(ping));
    });
    benchmark::DoNotOptimize(g_seen);
}

void Emit16_StdFunctionChain(benchmark::State& state)
{
    std::vector<std::function<bool(u32)>> chain;
    for (int level = 0; level < 16; ++level)
    {
        // Same rule as the delegates: 15 functions test the key and decline, and the last accepts
        // and ends the loop.
        const bool takes = level == 15;
        chain.emplace_back([takes](u32 key) { return key == kPing.value && takes && ++g_seen; });
    }
    u32 key = kPing.value;
    Timed(state, [&] {
        for (int i = 0; i < 1000; ++i)
        {
            // Makes the compiler assume the key may have changed, so it cannot work out the tests
            // once and reuse them for all 1000 rounds.
            benchmark::DoNotOptimize(key);
            for (const auto& f : chain)
                if (f(key)) break;
        }
    });
    benchmark::DoNotOptimize(g_seen);
}

void ToggleStates_Ours(benchmark::State& state)
{
    World& w = GetWorld();
    Timed(state, [&] {
        // Four changes a widget, 40000 an iteration. Selected is set with the higher number, 3000
        // against 1000, and the peer likewise tests selected before hover. Both states are cleared
        // again, so each iteration starts from the same point.
        for (RAZ::Object* o : w.widgets)
        {
            o->SetState(RAZ::Object::kHover, 1000);
            o->SetState(RAZ::Object::kSelected, 3000);
            o->ClearState(RAZ::Object::kSelected);
            o->ClearState(RAZ::Object::kHover);
        }
        benchmark::DoNotOptimize(&w.widgets.back()->GetAppliedStyle());
    });
}

// The peer sets the class attribute of each element and matches the two class rules against
// it after each change, as the widget resolves its sub-style.
const char* const kLxmlPeer = R"PY(
import sys, time
from lxml import etree
from cssselect import GenericTranslator
n = int(sys.argv[1])
root = etree.Element('div')
items = [etree.SubElement(root, 'div') for _ in range(n)]
t = GenericTranslator()
selected = etree.XPath(t.css_to_xpath('.selected', prefix='self::'))
hover = etree.XPath(t.css_to_xpath('.hover', prefix='self::'))
def resolve(e):
    return 2 if selected(e) else 1 if hover(e) else 0
for line in sys.stdin:
    start = time.perf_counter()
    for e in items:
        e.set('class', 'hover'); resolve(e)
        e.set('class', 'hover selected'); resolve(e)
        e.set('class', 'hover'); resolve(e)
        e.set('class', ''); resolve(e)
    sys.stdout.write('%.9f\n' % (time.perf_counter() - start))
    sys.stdout.flush()
)PY";

void ToggleStates_LxmlCssselect(benchmark::State& state)
{
    // Started once and kept for later runs, so launching Python and building its elements is not
    // timed. The argument is its element count and must match the number of widgets in the world.
    static Testing::PythonPeer peer(kLxmlPeer, "10000");
    for (auto _ : state)
    {
        // Any line makes the peer run one round and answer with the seconds it measured itself, so
        // the exchange between the processes is left out. A negative value means there was no
        // usable answer.
        const double seconds = peer.Time("go");
        if (seconds < 0)
        {
            state.SkipWithError("python3 with lxml and cssselect is missing");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        state.SetIterationTime(seconds);
    }
}
} // namespace

int main(int argc, char** argv)
{
    // The manual-time setting is applied to all four cases at once, so a case added here must set
    // its iteration time too.
    Testing::Alternate({{"Emit16_Ours", &Emit16_Ours, {}},
                        {"Emit16_StdFunctionChain", &Emit16_StdFunctionChain, {}},
                        {"ToggleStates_Ours", &ToggleStates_Ours, {}},
                        {"ToggleStates_LxmlCssselect", &ToggleStates_LxmlCssselect, {}}},
                       [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
