// Dissolving a child group into its parent and the new-module marker.
#include "model_support.h"

#include "app/interface/groups.h"

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

TEST(Expanding, TheChildsModulesMoveUpWithTheirConnectionsSelectedAndNew)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    auto& source = rig.Node(group, "X", "", "s");
    auto& after = rig.Effect(group, "Z");
    const Strova::Reference<Zove::Module, false> child(&rig.NewGroup(0, 0, 2, 2, &group));
    Group& inner = static_cast<Group&>(*child);
    auto& a = rig.Effect(inner, "A");
    auto& b = rig.Effect(inner, "B");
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
    EXPECT_EQ(Rig::Out(group).GetSource(), nullptr);
    EXPECT_TRUE(interface.IsSelected(a));
    EXPECT_EQ(interface.GetFocus(), &b);
    for (auto* moved : {&a, &b})
    {
        EXPECT_TRUE(CheckIsNew(*moved));
        EXPECT_FALSE(CheckIsNew(*moved));
    }
    EXPECT_FALSE(CheckIsNew(after));
}
