// A group's track tree, read as nested lists of module names: "name[branches]{merged}", "*"
// for a track without a module.
#include "model_support.h"

#include "app/interface/graph_queries.h"
#include "app/interface/structure_private.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ModelTest;
using Tessaline::iGroup;
using Tessaline::iStructure;
using Tessaline::iTrack;

namespace
{
// One graph and the tree expected of it. build runs before the group's interface is made, so the
// tree comes from the finished graph and not from a series of edits.
struct Case
{
    // Printed when a check fails, since all cases run in one loop.
    const char* what;
    // Builds the group's modules and connections; the group has two stereo inputs and two
    // stereo outputs.
    std::function<void(Rig&, Group&)> build;
    // For example "*[S[E1,E2]{M}]" is a root without a module, S as its only branch, E1 and E2 as
    // branches of S, and M merged under S.
    const char* tree;
};

// Despite its name, this collects the modules whose tracks are not placed. Tracks without a module
// are not reported but are still descended into, and results are appended, so the caller starts
// with an empty list.
void AllPlaced(const iTrack& track, std::vector<std::string>& unplaced)
{
    if (track.GetModule() && !track.IsPlaced()) unplaced.push_back(Name(track.GetModule()));
    for (const auto& t : track.GetBranches().tracks) AllPlaced(*t, unplaced);
    for (const auto& t : track.GetMerged().tracks) AllPlaced(*t, unplaced);
}
} // namespace

TEST(TrackBuilding, TreesOfTheTypicalShapes)
{
    const std::vector<Case> cases = {
        {"an empty group", [](Rig&, Group&) {}, "*"},
        {"a chain of three",
         [](Rig& r, Group& g)
         {
             auto& a = r.Effect(g, "A");
             auto& b = r.Effect(g, "B");
             auto& c = r.Effect(g, "C");
             // The group's input makes A the only source. B and C have feeders and are met on the
             // way down, which nests each in the one before.
             r.Connect(g, Rig::In(g), Rig::In(a));
             r.Connect(g, Rig::Out(a), Rig::In(b));
             r.Connect(g, Rig::Out(b), Rig::In(c));
             r.Connect(g, Rig::Out(c), Rig::Out(g));
         },
         "*[A[B[C]]]"},
        {"a source feeding two effects into a mixer",
         [](Rig& r, Group& g)
         {
             auto& s = r.Node(g, "S", "", "s");
             auto& e1 = r.Effect(g, "E1");
             auto& e2 = r.Effect(g, "E2");
             auto& m = r.NewMixer(g, "M", 2);
             r.Connect(g, Rig::Out(s), Rig::In(e1));
             r.Connect(g, Rig::Out(s), Rig::In(e2));
             // M is first built as a branch of E1. The path through E2 meets it again and makes it
             // a merge, and the nearest track above both feeders is S, so M moves into the merged
             // list of S.
             r.Connect(g, Rig::Out(e1), Rig::In(m, 0));
             r.Connect(g, Rig::Out(e2), Rig::In(m, 1));
             r.Connect(g, Rig::Out(m), Rig::Out(g));
         },
         "*[S[E1,E2]{M}]"},
        {"two instruments into a mixer",
         [](Rig& r, Group& g)
         {
             auto& i1 = r.Node(g, "I1", "e", "s");
             auto& i2 = r.Node(g, "I2", "e", "s");
             auto& m = r.NewMixer(g, "M", 2);
             // The two instruments share no module above them. Their nearest common track is the
             // root, which therefore holds M.
             r.Connect(g, Rig::Out(i1), Rig::In(m, 0));
             r.Connect(g, Rig::Out(i2), Rig::In(m, 1));
             r.Connect(g, Rig::Out(m), Rig::Out(g));
         },
         "*[I1,I2]{M}"},
        {"a mixer into a second mixer that takes a third source",
         [](Rig& r, Group& g)
         {
             auto& i1 = r.Node(g, "I1", "e", "s");
             auto& i2 = r.Node(g, "I2", "e", "s");
             auto& m1 = r.NewMixer(g, "M1", 2);
             auto& i3 = r.Node(g, "I3", "e", "s");
             auto& m2 = r.NewMixer(g, "M2", 2);
             r.Connect(g, Rig::Out(i1), Rig::In(m1, 0));
             r.Connect(g, Rig::Out(i2), Rig::In(m1, 1));
             // Both mixers first merge under the root. Because M1 feeds M2, M2 has to stand one
             // level higher, and nothing is above the root, so a new root without a module is put
             // over the old one. That is the second star; I3 stays beside I1 and I2 in the inner
             // tree.
             r.Connect(g, Rig::Out(m1), Rig::In(m2, 0));
             r.Connect(g, Rig::Out(i3), Rig::In(m2, 1));
             r.Connect(g, Rig::Out(m2), Rig::Out(g));
         },
         "*[*[I1,I2,I3]{M1}]{M2}"},
        {"a group input chain before an instrument",
         [](Rig& r, Group& g)
         {
             auto& i = r.Node(g, "I", "e", "s");
             auto& a = r.Effect(g, "A");
             auto& b = r.Effect(g, "B");
             r.Connect(g, Rig::In(g), Rig::In(a));
             r.Connect(g, Rig::Out(a), Rig::In(b));
             r.Connect(g, Rig::Out(b), Rig::Out(g));
             r.Connect(g, Rig::Out(i), Rig::Out(g, 1));
         },
         "*[A[B],I]"},
        {"a track met again over a later path moves to the end again",
         [](Rig& r, Group& g)
         {
             auto& x = r.Effect(g, "X");
             auto& w = r.Effect(g, "W");
             auto& v = r.Effect(g, "V");
             auto& m = r.NewMixer(g, "M", 3);
             r.Connect(g, Rig::In(g, 0), Rig::In(x));
             r.Connect(g, Rig::In(g, 1), Rig::In(w));
             // The inputs of M are walked in order. Input 0 moves X to the end, input 1 moves W
             // behind it, and input 2 reaches V, whose feeder X goes to the end once more. That
             // gives W, X; skipping tracks already placed would give X, W.
             r.Connect(g, Rig::Out(x), Rig::In(m, 0));
             r.Connect(g, Rig::Out(x), Rig::In(v));
             r.Connect(g, Rig::Out(w), Rig::In(m, 1));
             r.Connect(g, Rig::Out(v), Rig::In(m, 2));
             r.Connect(g, Rig::Out(m), Rig::Out(g));
         },
         "*[W,X[V]]{M}"},
        {"a module fed by two group inputs",
         [](Rig& r, Group& g)
         {
             auto& m = r.NewMixer(g, "M", 2);
             r.Connect(g, Rig::In(g, 0), Rig::In(m, 0));
             r.Connect(g, Rig::In(g, 1), Rig::In(m, 1));
             r.Connect(g, Rig::Out(m), Rig::Out(g));
             // Both inputs lead to M, but the second meeting is dropped. M is then met by one walk
             // only and is an ordinary branch, not a merge, so the tree shows no braces.
             EXPECT_EQ(iGroup::Private::GetSources(g).GetSize(), 1u);
         },
         "*[M]"},
    };
    for (const Case& c : cases)
    {
        // Each case has its own network, so no module or interface of an earlier case can take
        // part.
        Rig rig;
        Group& group = rig.NewGroup(0, 0, 2, 2);
        c.build(rig, group);
        iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
        EXPECT_EQ(Tree(interface), c.tree) << c.what;
        std::vector<std::string> unplaced;
        AllPlaced(interface.GetRootTrack(), unplaced);
        std::string names;
        for (const std::string& n : unplaced) names += n + " ";
        // Compared as text, so that a failure names the modules left unplaced.
        EXPECT_EQ(names, "") << c.what;
    }
}

TEST(TrackBuilding, RefreshRebuildsOnlyAfterAnnouncedChanges)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    auto& a = rig.Effect(group, "A");
    rig.Connect(group, Rig::In(group), Rig::In(a));
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    interface.Refresh();
    iTrack* root = &interface.GetRootTrack();
    iTrack* track = interface.GetTrack(a);
    // Nothing was announced since the last refresh, so the track objects must survive. A rebuild
    // would make new ones, and pointers to tracks held across the call would no longer match.
    interface.Refresh();
    EXPECT_EQ(&interface.GetRootTrack(), root);
    EXPECT_EQ(interface.GetTrack(a), track);

    {
        iGroup::Transaction edit(interface, Strova::ArrayViewOfType<const wchar_t>(L"Add"));
        auto& b = rig.Effect(group, "B");
        rig.Connect(group, Rig::Out(a), Rig::In(b));
    }
    EXPECT_EQ(Tree(interface), "*[A[B]]");
    // A rebuild starts from a newly allocated root, so the changed address shows that the edit
    // caused one.
    EXPECT_NE(&interface.GetRootTrack(), root);
}

TEST(TrackBuilding, FocusResolutionRewritesTheListAlongTheFocusedPath)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 0, 1);
    auto& s = rig.Node(group, "S", "", "s");
    auto& p = rig.Node(group, "P", "s", "s");
    auto& q = rig.Node(group, "Q", "s", "s");
    auto& f = rig.Node(group, "F", "s", "s");
    rig.Connect(group, Rig::Out(s), Rig::In(p));
    rig.Connect(group, Rig::Out(s), Rig::In(q));
    rig.Connect(group, Rig::Out(p), Rig::In(f));
    for (Zove::Module* m : {static_cast<Zove::Module*>(&s), static_cast<Zove::Module*>(&p)})
    {
        // Gives S and P a stored choice, output 0 and destination 0, so that the focus resolution
        // has something to remove.
        const u32 dest = 0;
        Tessaline::StoreBytes(m->GetMetaData(), Tessaline::kDest, {reinterpret_cast<const u8*>(&dest), 4});
    }
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    EXPECT_EQ(Tree(interface), "*[S[P[F],Q]]");
    interface.GetTrack(s)->SetFocusedChild(*interface.GetTrack(q));
    // The list now holds one of the two branches of S; the focus on F must replace it.
    ASSERT_EQ(interface.GetFocusList().GetSize(), 1u);

    interface.SetFocus(f);
    interface.Refresh();
    const std::vector<u32> list(interface.GetFocusList().begin(), interface.GetFocusList().end());
    // The walk goes upward from the focus: F, then P, then S, then the root as 0. Q is gone
    // because the branches of S are taken out of the list before P is added.
    EXPECT_EQ(list, (std::vector<u32>{f.GetUID(), p.GetUID(), s.GetUID(), 0}));
    EXPECT_EQ(Tessaline::QueryBytes(s.GetMetaData(), Tessaline::kDest), nullptr);
    EXPECT_EQ(Tessaline::QueryBytes(p.GetMetaData(), Tessaline::kDest), nullptr);
    // With no stored choice left on S, the list decides, and it names P although Q had been chosen
    // earlier.
    EXPECT_EQ(Name(interface.GetTrack(s)->GetFocusedChild()->GetModule()), "P");
}

// A loop that an older file may hold: the group input feeds X, X feeds the mixer A, A feeds B
// and B feeds A again. The group is written and read back through the network's own coding.
TEST(TrackBuilding, ALoopFromAFileIsBuiltOnceAndTheWalksReturn)
{
    Rig rig;
    Group& written = rig.NewGroup(0, 0, 1, 1);
    {
        // The order of creation matters: the test later takes the second child of the decoded
        // group to be A.
        auto& x = rig.Effect(written, "X");
        auto& a = rig.NewMixer(written, "A", 2);
        auto& b = rig.Effect(written, "B");
        rig.Connect(written, Rig::In(written), Rig::In(x));
        rig.Connect(written, Rig::Out(x), Rig::In(a, 0));
        rig.Connect(written, Rig::Out(a), Rig::In(b));
        rig.Connect(written, Rig::Out(b), Rig::In(a, 1));
    }
    const Bytes blob = Rig::Encode(written);
    // Decoding goes into a second, empty group, so its three modules and their connections all
    // come from the blob.
    Group& group = rig.NewGroup(0, 0, 1, 1);
    Rig::Decode(group, blob);
    ASSERT_EQ(group.GetCount(), 3u);
    Zove::Module& a = static_cast<Zove::Module&>(*group.GetFirst()->GetNext());
    ASSERT_EQ(Name(&a), "A");
    // Makes sure that the closing connection from B survived the reading. Without it the checks
    // below would pass over a plain chain.
    ASSERT_NE(Rig::In(a, 1).GetSource(), nullptr);

    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    // Going down from X builds A and B, and the output of B meets A again, which makes A a merge
    // fed by X and B. B lies below X, so X is their common track and takes A into its merged list,
    // with B still under A.
    EXPECT_EQ(Tree(interface), "*[X{A[B]}]");
    EXPECT_EQ(interface.GetTrackMap().size(), 3u);
    EXPECT_FALSE(Tessaline::IsActive(group, a));

    // The walks keep their visits but stop where a loop closes.
    int visits = 0;
    // The callback always returns true, so the walk has to end by itself.
    Tessaline::VisitModules(group, [&](Zove::Module&) { return ++visits > 0; });
    EXPECT_EQ(visits, 3);
    u32 depth = 0;
    int steps = 0;
    // This callback never asks to stop either. Three steps for three modules show that the loop is
    // not walked a second time.
    EXPECT_FALSE(Tessaline::Detail::IterateDown(group, [&](Zove::Module&) { ++steps; return Tessaline::Detail::kContinue; }, depth));
    EXPECT_EQ(steps, 3);
}
