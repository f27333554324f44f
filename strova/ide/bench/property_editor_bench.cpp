// One attribute edit in a 1,000-node tree: the editor's update after it (widgets reused)
// beside a full population of the same tree.
#include "testing/raz_world.h"

#include "strova/file/xml.h"
#include "strova/ide/property_editor_impl.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Strova;
using Impl = IDE::Detail::PropertyEditorImpl;

namespace
{
// The tree both benchmarks share. root and editor hold references, while doc and item are bare
// pointers into the tree and stay valid only while root keeps those nodes.
struct LargeTree
{
    LargeTree()
    {
        Testing::Raz::World::Get();
        std::string xml = "<doc>";
        // Ten groups of 99 items give 10 + 990 = 1,000 nodes below the doc element.
        for (int g = 0; g < 10; ++g)
        {
            xml += "<group id=\"g" + std::to_string(g) + "\">";
            for (int i = 0; i < 99; ++i) xml += "<item id=\"i" + std::to_string(i) + "\" value=\"0\"/>";
            xml += "</group>";
        }
        xml += "</doc>";
        root = new (*Strova::Detail::kStandardAllocator) Data::Dynamic();
        File::xmlimpl.OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), static_cast<u32>(xml.size())),
                               *root, File::ErrorHandler());
        editor = IDE::Detail::PropertyEditor::Create(true, true);
        Impl& e = impl();
        e.SetData(IDE::Detail::PropertyEditor::kXML, *root);
        doc = e.GetAdapter().GetChildren(*root)[0].Get();
        e.Open(*doc);
        for (const Reference<Data::Dynamic>& group : e.GetAdapter().GetChildren(*doc)) e.Open(*group);
        // This update runs outside the timed loops, so the first measured one starts from an
        // editor that has already been updated.
        e.OnUpdate();
        // Group g4, item i50: a node well inside the tree rather than at either end.
        item = e.GetAdapter().GetChildren(*e.GetAdapter().GetChildren(*doc)[4])[50].Get();
        e.SetFocus(*item);
    }
    Impl& impl() { return static_cast<Impl&>(*editor); }

    Reference<Data::Dynamic> root;
    Reference<IDE::Detail::PropertyEditor> editor;
    Data::Dynamic* doc = nullptr;
    Data::Dynamic* item = nullptr;
};

LargeTree& Tree()
{
    // Built on first use and never deleted, so no editor is torn down during static destruction at
    // exit.
    static LargeTree* tree = new LargeTree();
    return *tree;
}

void UpdateAfterEdit(benchmark::State& state)
{
    LargeTree& tree = Tree();
    Impl& editor = tree.impl();
    u8 value = '0';
    for (auto _ : state)
    {
        // Steps through the digits and wraps from '9' to '0', so two iterations in a row never
        // write the same value.
        value = value == '9' ? '0' : static_cast<u8>(value + 1);
        editor.GetAdapter().SetAttribute(*tree.item, Impl::Interface::kCStr, ArrayViewOfType<const char>("value"),
                                         ArrayViewOfType<const u8>(&value, 1));
        editor.OnUpdate();
    }
}

void FullPopulation(benchmark::State& state)
{
    LargeTree& tree = Tree();
    Impl& editor = tree.impl();
    for (auto _ : state)
    {
        // The raise and the lowering must stay paired: the editor is shared, and a depth left
        // raised would carry over into the next iteration and the other benchmark.
        ++editor.refreshDepth;
        editor.PopulateNode(editor.GetAdapter().GetChildren(editor.GetData()), editor.tree->GetRoot());
        --editor.refreshDepth;
    }
}
} // namespace

BENCHMARK(UpdateAfterEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullPopulation)->Unit(benchmark::kMicrosecond);
