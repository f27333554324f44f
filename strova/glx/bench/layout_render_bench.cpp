/*
 * Times three jobs, each against a plain version of the same work on object trees of the same
 * shape. One process-wide world sets up the fake platform and the library before any tree is
 * built. Before timing, both layout versions run on twin trees and must agree on every rectangle,
 * otherwise the program exits. The layout and z-order cases build their own trees, while the two
 * draw cases share one.
 */
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/system/osx/osx_app.h"
#include "testing/bench_ratio.h"
#include "testing/recording_renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace Strova;
using namespace Strova::RAZ;
namespace D = Strova::RAZ::Detail;

// The layout passes over rows and columns with flexible shares and margins, beside a naive
// recursive measure and align that tests the bits at run time; a draw pass over 100 000
// objects beside a loop testing the six renderer flags per object; the z-order rebuild of
// 1 000 children beside std::stable_sort of (key, pointer) pairs.
namespace
{
// What the objects need in order to exist: a fake platform, a retained app, a renderer and the
// library. The constructor brings them up in that order, and the shared margin style comes last.
struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Platform::Runloop::Application::Shared().Reset();
        // This reference is never given back in this file, so the app stays for the whole run.
        Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
        Testing::RecordingRenderer::Install();
        files = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("bench"), *files);
        lib = &AquireLibrary(*pool, Core::Configuration());
        margin = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
        margin->margin = Margin(1, 2, 3, 1);
    }
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    Reference<D::CStyle, false> margin;
};

World& GetWorld()
{
    // Never deleted, so the library and everything it holds outlive each tree, including the
    // static one that is destroyed at exit.
    static World* world = new World();
    return *world;
}

Reference<RAZ::Object> Make() { return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object()); }

// A column of rows of flexible, margined leaves; every object's layout byte is its flags.
struct Tree
{
    // Builds the tree and notes its objects in creation order, parents before their children. The
    // local references end with each loop round, so the raw pointers in the list are good only
    // while root holds the tree. Trees built with equal arguments match index by index, which
    // CheckAgreement relies on.
    Tree(int rows, int columns)
    {
        root = Make();
        // 0x31 is bit 0 (children run down) plus 0x10 and 0x20 (measured width and height include
        // the content). The rows' 0x30 lacks bit 0, so their children run across.
        root->layoutData.layoutFlags = 0x31;
        // Set by hand because alignment only sizes children: nothing places the root, and its size
        // is what gets shared out.
        root->size = Size(1000, 800);
        all.push_back(root.Get());
        for (int r = 0; r < rows; ++r)
        {
            Reference<RAZ::Object> row = Make();
            row->SetParent(*root);
            row->layoutData.layoutFlags = 0x30;
            // 0x3C sets bits 2 and 3 (takes a share of the space left along the parent's
            // direction) and bits 4 and 5 (fills the parent across it).
            row->layoutData.alignFlags = 0x3C;
            all.push_back(row.Get());
            for (int c = 0; c < columns; ++c)
            {
                Reference<RAZ::Object> leaf = Make();
                leaf->SetParent(*row);
                // The first of every three leaves keeps its measured size and the other two flex.
                // With seven columns, leaves 0, 3 and 6 are fixed and four share the leftover.
                leaf->layoutData.alignFlags = (c % 3) ? 0x3C : 0x00;
                leaf->layoutData.layoutFlags = 0x00;
                leaf->layoutData.cstyle = GetWorld().margin.Get();
                all.push_back(leaf.Get());
            }
        }
        // Clears the marks left by building, so both versions start from the same state.
        for (RAZ::Object* o : all)
            o->dirty = 0;
    }
    Reference<RAZ::Object> root;
    std::vector<RAZ::Object*> all;
};

// The passes through their tables: children measured first, parents aligned first.
void MeasureOurs(RAZ::Object& o)
{
    o.dirty = 0;
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
        MeasureOurs(static_cast<RAZ::Object&>(*c));
    // The whole flag byte picks a function, so no bit is tested here. The children must already be
    // measured, since a parent's measure is built from theirs.
    D::st_accommodatefns[o.layoutData.layoutFlags](o, o.layoutData);
}
void AlignOurs(RAZ::Object& o)
{
    // Runs before the children are visited, because it gives them the sizes they will share out
    // among their own children.
    D::st_alignfns[o.layoutData.layoutFlags](o, o.layoutData);
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
    {
        // Cleared after the parent has placed the child, so a mark made by the placing does not
        // survive the pass.
        c->dirty = 0;
        AlignOurs(static_cast<RAZ::Object&>(*c));
    }
}

// The same float steps, deciding each bit as it goes (inline children, the orientations the tree uses).
void MeasureNaive(RAZ::Object& o)
{
    o.dirty = 0;
    D::LayoutData& d = o.layoutData;
    const u8 l = d.layoutFlags;
    const bool y = l & 1;
    // These are running sums kept in the object, so without the reset each round would add to the
    // last one's totals.
    d.mainTotal = d.flexTotal = 0;
    d.measured = Size();
    d.wrap = (l & 8) ? 1 : 0;
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
    {
        RAZ::Object& child = static_cast<RAZ::Object&>(*c);
        MeasureNaive(child);
        const D::LayoutData& cd = child.layoutData;
        const Margin& m = cd.cstyle->margin;
        // A child takes up its measured size plus both margins on each axis. Margins of neighbours
        // add up and do not overlap.
        const float ex = cd.measured.width + (m.right + m.left), ey = cd.measured.height + (m.bottom + m.top);
        // Each flexible child weighs 1, so the total is simply their number.
        d.flexTotal += ((cd.alignFlags >> 2) & 3) == 3 ? 1.0f : 0.0f;
        d.mainTotal += y ? ey : ex;
        if (y)
            d.measured.width = std::max(d.measured.width, ex);
        else
            d.measured.height = std::max(d.measured.height, ey);
    }
    // Along the children's direction the sizes add up; across it the largest child decides.
    if (y)
        d.measured.height = std::max(d.measured.height, d.mainTotal);
    else
        d.measured.width = std::max(d.measured.width, d.mainTotal);
    const D::CStyle& s = *d.cstyle;
    const float px = s.padding.left + s.padding.right, py = s.padding.top + s.padding.bottom;
    // An axis whose bit is clear ignores its content and measures as padding alone, as with the
    // leaves, whose flags are 0. The style's minimum is applied last, so it holds in either case.
    d.measured = Size(std::max((l & 0x10) ? d.measured.width + px : px, s.min.width),
                      std::max((l & 0x20) ? d.measured.height + py : py, s.min.height));
}
// Hands the object's length out to its children from first to last, sets each child's rectangle,
// then descends. It needs the totals from MeasureNaive and the object's own size, which its
// parent's step must have set already.
void AlignNaive(RAZ::Object& o)
{
    D::LayoutData& d = o.layoutData;
    const bool y = d.layoutFlags & 1;
    const float length = y ? o.size.height : o.size.width;
    float position = 0, leftover = length - d.mainTotal, flex = d.flexTotal;
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
    {
        RAZ::Object& child = static_cast<RAZ::Object&>(*c);
        const D::LayoutData& cd = child.layoutData;
        const D::CStyle& s = *cd.cstyle;
        const Margin& m = s.margin;
        const float a = y ? m.top : m.left, b = y ? m.bottom : m.right;
        const float mm = y ? cd.measured.height : cd.measured.width, big = y ? s.max.height : s.max.width;
        float z = mm;
        // Each flexible child takes a whole-number share of what is still left, so rounding is
        // carried to later siblings. With 100 left and three children, the shares are 33, then
        // floor(67 / 2) = 33, then 34. The 0.0001 keeps a quotient such as 33.99999 from losing a
        // whole unit. A child stopped by its maximum takes less, and only the siblings after it
        // gain. A negative leftover shrinks the children, but not below zero.
        if (((cd.alignFlags >> 2) & 3) == 3)
        {
            const float share = flex > 0 ? std::min(big - mm, std::floor(leftover / flex + 0.0001f)) : 0.0f;
            leftover -= share;
            flex -= 1;
            z = std::max(0.0f, mm + share);
        }
        // The leading margin goes before the child and the trailing one after it, so the position
        // ends where the next child's slot begins.
        position += a;
        const float main = position;
        position += z + b;
        const float cl = y ? o.size.width : o.size.height;
        const float ca = y ? m.left : m.top, cb = y ? m.right : m.bottom;
        const bool fit = ((cd.alignFlags >> 4) & 3) == 3;
        // A filling child gets the parent's full extent across minus its margins, never negative;
        // the others keep their measured size.
        const float cz = fit ? std::max(0.0f, cl - (ca + cb)) : (y ? cd.measured.width : cd.measured.height);
        // The slot is in the parent's units and the child is drawn scaled, so its size is divided
        // by the scale. A slot of 100 at scale 2 gives a size of 50.
        const float r = 1.0f / s.scale;
        const Point p = y ? Point(ca, main) : Point(main, ca);
        child.SetRect(Rect(p, y ? Size(cz * r, z * r) : Size(z * r, cz * r)));
        child.SetScale(Scale(s.scale, s.scale));
        child.dirty = 0;
        // Must follow SetRect, because the child shares out its own new size.
        AlignNaive(child);
    }
}

// Lays out two equal trees of 1 + 4 + 28 = 33 objects, one each way. The comparison is exact, so
// the naive version has to keep the same float operations, not just the same formula.
void CheckAgreement()
{
    Tree ours(4, 7), naive(4, 7);
    MeasureOurs(*ours.root);
    AlignOurs(*ours.root);
    MeasureNaive(*naive.root);
    AlignNaive(*naive.root);
    for (std::size_t i = 0; i < ours.all.size(); ++i)
        if (!(ours.all[i]->GetRect() == naive.all[i]->GetRect()))
        {
            std::fprintf(stderr, "the naive layout disagrees at object %zu\n", i);
            std::exit(1);
        }
}

void Layout_Ours(benchmark::State& state)
{
    GetWorld();
    // An argument of 10000 gives 100 rows of 10000 / 100 - 1 = 99 leaves, which is 10001 objects
    // with the rows and the root.
    Tree tree(100, static_cast<int>(state.range(0)) / 100 - 1);
    // The window's frame holds the renderer access open around the passes.
    Core::Context access;
    for (auto _ : state)
    {
        MeasureOurs(*tree.root);
        AlignOurs(*tree.root);
    }
}
void Layout_Naive(benchmark::State& state)
{
    GetWorld();
    Tree tree(100, static_cast<int>(state.range(0)) / 100 - 1);
    for (auto _ : state)
    {
        MeasureNaive(*tree.root);
        AlignNaive(*tree.root);
    }
}

// A flat tree of visible objects drawn through their shared standard renderer.
struct DrawTree
{
    // Each branch counts as one of its hundred: 100000 gives 1000 branches of 99 leaves, plus the
    // root.
    explicit DrawTree(int count)
    {
        style = new (*Strova::Detail::kStandardAllocator) D::CStyleImpl();
        root = Make();
        root->SetRenderer(style->CreateRenderer(*root), 0);
        for (int b = 0; b < count / 100; ++b)
        {
            Reference<RAZ::Object> branch = Make();
            branch->SetParent(*root);
            branch->SetRenderer(style->CreateRenderer(*branch), 0);
            for (int k = 0; k < 99; ++k)
            {
                Reference<RAZ::Object> leaf = Make();
                leaf->SetParent(*branch);
                leaf->SetRenderer(style->CreateRenderer(*leaf), 0);
                leaf->position = Point(static_cast<float>(k), 1.0f);
            }
        }
        canvas = Core::desktop->renderer->CreateCanvas(nullptr);
        matrix.SetCanvas(*canvas);
        matrix.Reset();
    }
    Reference<D::CStyle, false> style;
    Reference<RAZ::Object> root;
    System::Canvas* canvas;
    Core::Matrix matrix;
};

// The drawing steps with every flag read from the style and the object at run time.
void DrawFlagLoop(Core::Matrix& m, RAZ::Object& o, const D::CStyle& s)
{
    // Gathers the flags into one byte: bit 0 says the style has some opacity, bits 1 and 2 come
    // from the object, and bits 3 to 7 from the style.
    const u8 index = static_cast<u8>((s.rendererBits & 0xF8) | (s.opacity != 0 ? 1 : 0) | (o.renderFlags & 6));
    // A fully transparent object skips its whole subtree. The matrix is still untouched here, so
    // there is nothing to restore.
    if (!(index & 1)) return;
    const Point offset = m.offset;
    const Scale scale = m.scale;
    const float opacity = m.opacity;
    // The position is in the parent's units, so the parent's scale applies to it: position 10 at
    // scale 2 and offset 5 lands at 25. The object's own scale only affects what is inside it.
    m.offset = Point(o.position.x * scale.x + offset.x, o.position.y * scale.y + offset.y);
    m.scale = Scale(o.scale.x * scale.x, o.scale.y * scale.y);
    m.opacity = opacity * s.opacity;
    // Nothing is painted for a set flag. The value is only forced to be read, so the loop costs
    // the traversal, the matrix arithmetic and the flag tests.
    if (index & 6) benchmark::DoNotOptimize(m.clip);
    if (index & 8) benchmark::DoNotOptimize(s.backgroundColour);
    if (index & 16) benchmark::DoNotOptimize(s.background);
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
    {
        DrawFlagLoop(m, static_cast<RAZ::Object&>(*c), s);
        // The child's changed mark is dropped once it has been visited, even if it was
        // transparent.
        c->renderFlags &= static_cast<u8>(~Core::kRenderChanged);
    }
    if (index & 32) benchmark::DoNotOptimize(s.foreground);
    // Puts back the saved values, so the next sibling starts from the parent's exact state with no
    // rounding from undoing the arithmetic.
    m.offset = offset;
    m.scale = scale;
    m.opacity = opacity;
}

// One tree for every round of both sides: where its objects land in memory moved either side's time
// by up to seven times from one tree to the next, and two trees made the ratio a draw of two layouts.
DrawTree& SharedDrawTree(int count)
{
    // The world must come first, since the static tree creates objects. The count matters only on
    // the first call; later calls get the same tree whatever they pass.
    GetWorld();
    static DrawTree tree(count);
    return tree;
}

void Draw_Ours(benchmark::State& state)
{
    DrawTree& tree = SharedDrawTree(static_cast<int>(state.range(0)));
    for (auto _ : state)
        D::DrawChild(tree.matrix, *tree.root);
}
void Draw_FlagLoop(benchmark::State& state)
{
    DrawTree& tree = SharedDrawTree(static_cast<int>(state.range(0)));
    for (auto _ : state)
        DrawFlagLoop(tree.matrix, *tree.root, *tree.style);
}

struct Children
{
    explicit Children(int count)
    {
        root = Make();
        for (int i = 0; i < count; ++i)
        {
            Reference<RAZ::Object> c = Make();
            c->SetParent(*root);
            // Repeats the levels -2, 0, 2, -1, 1, so 1000 children fall into five groups of 200.
            // With so many ties, keeping child order within a level matters.
            c->zindex = static_cast<s8>((i * 7) % 5 - 2);
        }
    }
    Reference<RAZ::Object> root;
};

void ZOrder_Ours(benchmark::State& state)
{
    GetWorld();
    Children kids(static_cast<int>(state.range(0)));
    D::ZOrderList list;
    for (auto _ : state)
    {
        D::RebuildZOrderList(list, *kids.root);
        benchmark::DoNotOptimize(list.GetSize());
    }
}
void ZOrder_StableSort(benchmark::State& state)
{
    GetWorld();
    Children kids(static_cast<int>(state.range(0)));
    std::vector<std::pair<u32, Core::Object*>> pairs;
    // With room reserved up front, the list of pairs never grows inside the timed loop.
    pairs.reserve(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        pairs.clear();
        u16 position = 0;
        // The level fills the upper 16 bits and the child's position the lower 16, so one integer
        // comparison settles both. Level 2 at position 7 gives 0x00020007. The position fits for
        // up to 65536 children.
        for (Core::Object* c = kids.root->firstChild; c; c = c->nextSibling, ++position)
            pairs.emplace_back((static_cast<u32>(static_cast<u16>(static_cast<s16>(c->zindex))) << 16) | position, c);
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(pairs.data());
    }
}
} // namespace

int main(int argc, char** argv)
{
    GetWorld();
    // Runs before any timing, so a ratio is never reported for two layouts that give different
    // results.
    CheckAgreement();
    Testing::Alternate({{"Layout_Ours", &Layout_Ours, {10000}},
                        {"Layout_Naive", &Layout_Naive, {10000}},
                        {"Draw_Ours", &Draw_Ours, {100000}},
                        {"Draw_FlagLoop", &Draw_FlagLoop, {100000}},
                        {"ZOrder_Ours", &ZOrder_Ours, {1000}},
                        {"ZOrder_StableSort", &ZOrder_StableSort, {1000}}});
    return Testing::RunWithRatios(argc, argv);
}
