// Dissolving a child group into its parent and the new-module marker.
#include "model_support.h"

#include "app/interface/clipboard.h"
#include "app/interface/groups.h"
#include "library_held.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
// Every connection inside the group as "from>to" by module name, sorted.
std::vector<std::string> Edges(Group& group)
{
    // Parallel wires between the same two modules give repeated entries, which is what lets a test
    // count copies of a connection by name.
    std::vector<std::string> edges;
    // Wires inside a group can end at the group's own outputs, so the group itself needs a name.
    // It is recognised by address before the cast to Zove::Module is used to read a label.
    const auto name = [&](const Zove::Core::Module& m)
    { return &m == &group ? std::string("group") : Name(&static_cast<const Zove::Module&>(m)); };
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
        for (Pin& out : c->GetOutputs())
            for (Pin* d : out.GetDestinations()) edges.push_back(name(*c) + ">" + name(d->GetModule()));
    // Inside the group its inputs act as sources, and the group is not in its own list of
    // children, so the loop above cannot find these wires.
    for (Pin& in : group.GetInputs())
        for (Pin* d : in.GetDestinations()) edges.push_back("group>" + name(d->GetModule()));
    // Sorting makes the result independent of the order of children and wires, which edits such as
    // Expand may change without changing the graph.
    std::sort(edges.begin(), edges.end());
    return edges;
}
} // namespace

TEST(Encapsulating, AChainInTheMiddleRunsThroughTheNewGroupAndExpandsBack)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    auto& s = rig.Effect(group, "S");
    auto& a = rig.Effect(group, "A");
    auto& b = rig.Effect(group, "B");
    auto& c = rig.Effect(group, "C");
    auto& z = rig.Effect(group, "Z");
    Rig::Connect(group, Rig::In(group), Rig::In(s));
    Rig::Connect(group, Rig::Out(s), Rig::In(a));
    Rig::Connect(group, Rig::Out(a), Rig::In(b));
    Rig::Connect(group, Rig::Out(b), Rig::In(c));
    Rig::Connect(group, Rig::Out(c), Rig::In(z));
    Rig::Connect(group, Rig::Out(z), Rig::Out(group));
    const std::vector<std::string> before = Edges(group);
    // S and Z stay unselected, so the chain is cut at exactly two wires, S to A and C to Z. These
    // become the one input and the one output of the new group.
    for (auto* m : {&a, &b, &c}) interface.Select(*m);

    const Strova::Reference<Group, false> made = Detail::Encapsulate(interface);
    EXPECT_EQ(LastStep(rig.network), L"Encapsulate");
    EXPECT_EQ(made->GetParent(), &group);
    EXPECT_EQ(interface.GetFocus(), made.Get());
    EXPECT_EQ(group.GetCount(), 3u); // S, Z and the new group
    ASSERT_EQ(made->GetInputs().GetCount(), 1u);
    ASSERT_EQ(made->GetOutputs().GetCount(), 1u);
    // From outside, the new group stands where the chain stood: S feeds its input and its output
    // feeds Z. The next check shows the same two cuts from inside, as group>A and C>group.
    EXPECT_EQ(Rig::In(*made).GetSource(), &Rig::Out(s));
    EXPECT_EQ(Rig::In(z).GetSource(), &Rig::Out(*made));
    EXPECT_EQ(Edges(*made), (std::vector<std::string>{"A>B", "B>C", "C>group", "group>A"}));

    // Expanding is the inverse here: the edge list equals the one taken before the group was made,
    // including the wires to S and Z that had been led through its pins.
    Expand(interface, *made);
    EXPECT_EQ(Edges(group), before);
}

TEST(Encapsulating, AnOutsideSourceFeedingTwoGetsOneInputAndAnEmptySelectionAnEmptyGroup)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    auto& x = rig.Node(group, "X", "", "s");
    auto& a = rig.Effect(group, "A");
    auto& b = rig.NewMixer(group, "B", 2);
    auto& y = rig.Effect(group, "Y");
    auto& w = rig.Effect(group, "W");
    // X feeds two selected modules and B feeds two unselected ones. Pins are made per source and
    // not per wire, so the four crossing wires need only one input and one output.
    Rig::Connect(group, Rig::Out(x), Rig::In(a));
    Rig::Connect(group, Rig::Out(x), Rig::In(b, 1));
    Rig::Connect(group, Rig::Out(a), Rig::In(b, 0));
    Rig::Connect(group, Rig::Out(b), Rig::In(y));
    Rig::Connect(group, Rig::Out(b), Rig::In(w));
    interface.Select(a);
    interface.Select(b);
    const Strova::Reference<Group, false> made = Detail::Encapsulate(interface);
    EXPECT_EQ(made->GetInputs().GetCount(), 1u);
    EXPECT_EQ(made->GetOutputs().GetCount(), 1u);
    // The fan-out of X now happens inside, from the single group input to both A and B, while the
    // fan-out to Y and W stays outside, behind the single group output.
    EXPECT_EQ(Edges(*made), (std::vector<std::string>{"A>B", "B>group", "group>A", "group>B"}));
    EXPECT_EQ(Fed(Rig::Out(*made)), "WY");

    // The selection is cleared explicitly so that Encapsulate has nothing to enclose. It still
    // makes a group, which is empty and gets the focus.
    interface.SelectNone();
    const Strova::Reference<Group, false> empty = Detail::Encapsulate(interface);
    EXPECT_EQ(empty->GetCount(), 0u);
    EXPECT_EQ(interface.GetFocus(), empty.Get());
}

TEST(Expanding, TheChildsModulesMoveUpWithTheirConnectionsSelectedAndNew)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    auto& source = rig.Node(group, "X", "", "s");
    auto& after = rig.Effect(group, "Z");
    // Expand takes the child out of its parent. This reference keeps it alive so that its parent
    // can be read afterwards, while inner is just the same object under its own type.
    const Strova::Reference<Zove::Module, false> child(&rig.NewGroup(0, 0, 2, 2, &group));
    Group& inner = static_cast<Group&>(*child);
    auto& a = rig.Effect(inner, "A");
    auto& b = rig.Effect(inner, "B");
    // One outer wire reaches two modules through the child's input 0. After expanding, X has to
    // feed both A and B directly. B's output is left free, so only A feeds Z.
    Rig::Connect(group, Rig::Out(source), Rig::In(inner, 0));
    Rig::Connect(inner, Rig::In(inner, 0), Rig::In(a));
    Rig::Connect(inner, Rig::In(inner, 0), Rig::In(b));
    Rig::Connect(inner, Rig::Out(a), Rig::Out(inner, 0));
    Rig::Connect(group, Rig::Out(inner, 0), Rig::In(after));
    // Straight through the child: not carried over.
    Rig::Connect(group, Rig::Out(source), Rig::In(inner, 1));
    Rig::Connect(inner, Rig::In(inner, 1), Rig::Out(inner, 1));
    Rig::Connect(group, Rig::Out(inner, 1), Rig::Out(group));

    Expand(interface, inner);
    EXPECT_EQ(LastStep(rig.network), L"Expand");
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(a.GetParent(), &group);
    EXPECT_EQ(b.GetParent(), &group);
    EXPECT_EQ(Fed(Rig::Out(source)), "AB");
    EXPECT_EQ(Fed(Rig::Out(a)), "Z");
    // The group output was fed only by the path that ran from X through input 1 and output 1 of
    // the child without meeting a module. That path goes with the child, which leaves the output
    // without a source.
    EXPECT_EQ(Rig::Out(group).GetSource(), nullptr);
    EXPECT_TRUE(interface.IsSelected(a));
    // The focus ends on B while A stays selected too, so the moved modules form one selection.
    EXPECT_EQ(interface.GetFocus(), &b);
    // CheckIsNew clears the marker as it reads it: the first call gives true and the second false.
    // Z was in the parent before and never had the marker.
    for (auto* moved : {&a, &b})
    {
        EXPECT_TRUE(CheckIsNew(*moved));
        EXPECT_FALSE(CheckIsNew(*moved));
    }
    EXPECT_FALSE(CheckIsNew(after));
}

TEST(Duplicating, ThreeConnectedModulesGetCopiesWiredAmongThemselvesSelectedAndNew)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    // Duplicate puts copies in the originals' places and takes the originals out of the group.
    // These references keep them alive for the check that they have no parent any more.
    std::vector<Strova::Reference<Zove::Module, false>> originals;
    // This is the pin the next module is wired to. It starts at the group input and moves to each
    // new module's output, so the loop builds the chain A, B, C, and its last value feeds the
    // group output.
    Pin* from = &Rig::In(group);
    for (const char* name : {"A", "B", "C"})
    {
        auto& fx = rig.Effect(group, name);
        Rig::Connect(group, *from, Rig::In(fx));
        from = &Rig::Out(fx);
        originals.emplace_back(&fx);
        interface.Select(fx);
    }
    Rig::Connect(group, *from, Rig::Out(group));
    Duplicate(interface);
    EXPECT_EQ(LastStep(rig.network), L"Duplicate");
    // Three copies stand where the originals were and three more are the duplicates, which makes
    // six although the originals have left.
    EXPECT_EQ(group.GetCount(), 6u);
    for (const auto& original : originals) EXPECT_EQ(original->GetParent(), nullptr);
    // Each name twice; inside each trio the chain runs as before.
    const std::vector<std::string> edges = Edges(group);
    EXPECT_EQ(std::count(edges.begin(), edges.end(), "A>B"), 2);
    EXPECT_EQ(std::count(edges.begin(), edges.end(), "B>C"), 2);
    // Both expansions select what they move up and mark it new: the copies in the originals'
    // places and the duplicates.
    EXPECT_EQ(interface.GetSize(), 6u);
    for (Zove::Core::Module* m = group.GetFirst(); m; m = m->GetNext())
        EXPECT_TRUE(CheckIsNew(static_cast<Engine::Module&>(static_cast<Zove::Module&>(*m))));
}

using DuplicatingOne = LibraryHeld;

TEST_F(DuplicatingOne, OneModuleGoesThroughTheClipboard)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    auto& mixer = rig.NewMixer(group, "M", 2);
    // A single focused module is enough for Duplicate. This case leaves its content on the
    // clipboard, which the checks below rely on.
    interface.SetFocus(mixer);
    Duplicate(interface);
    EXPECT_EQ(LastStep(rig.network), L"Duplicate");
    EXPECT_EQ(group.GetCount(), 2u);
    EXPECT_TRUE(CanPaste());
    const auto content = Quib::GetClipboard(kModuleClipboard);
    // The comparison skips the first 4 bytes of the content. The assertion comes first because
    // with fewer bytes the subtraction and the pointer below would leave the buffer.
    ASSERT_GT(content.GetSize(), 4u);
    // After those 4 bytes the clipboard holds the same bytes that encoding the mixer itself gives.
    EXPECT_EQ(Bytes(Strova::ArrayViewOfType<const u8>(content.GetData() + 4, content.GetSize() - 4)), Rig::Encode(mixer));
}


// A module between the selected ones stays on the path: the wire from it back into the
// selection would loop through the encapsulating group, and the copies in the originals'
// places must not lose it.
TEST(Duplicating, TwoModulesWithAnUnselectedOneBetweenKeepTheChainWhole)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    auto& a = rig.Effect(group, "A");
    auto& x = rig.Effect(group, "X");
    auto& b = rig.Effect(group, "B");
    Rig::Connect(group, Rig::In(group), Rig::In(a));
    Rig::Connect(group, Rig::Out(a), Rig::In(x));
    Rig::Connect(group, Rig::Out(x), Rig::In(b));
    Rig::Connect(group, Rig::Out(b), Rig::Out(group));
    const std::vector<std::string> before = Edges(group);
    // X between them is left out, so the selection is not one closed stretch: A's sound leaves it
    // through X and returns at B.
    interface.Select(a);
    interface.Select(b);
    Duplicate(interface);
    // A, X and B make three, and the duplicates of A and B bring it to five. X is not copied.
    EXPECT_EQ(group.GetCount(), 5u);
    EXPECT_EQ(Fed(Rig::In(x)), "A");
    EXPECT_EQ(Fed(Rig::Out(x)), "B");
    // Two modules are now called B, so a name alone does not tell which one is on the path.
    // Starting at the group output and comparing pins shows that this B is the one fed by X.
    const Pin* last = Rig::Out(group).GetSource();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Name(&static_cast<const Zove::Module&>(last->GetModule())), "B");
    EXPECT_EQ(Rig::In(last->GetModule()).GetSource(), &Rig::Out(x));

    // One undo has to bring back the whole graph, although Duplicate worked in several steps
    // inside.
    rig.network.Undo();
    EXPECT_EQ(Edges(group), before);
}
