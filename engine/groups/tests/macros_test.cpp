#include "engine/assignment_manager.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/macros.h"
#include "engine/groups/snapshots.h"
#include "engine/groups/tests/group_support.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using namespace Tessaline::Engine;
using EngineTest::W;
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
const Class& KnobsClass()
{
    static const Class record(kVeskClass, L"Knobs", "Knobs", 0x01000000, 0x01000000, L"");
    return record;
}

// A -1..1 parameter, two 0..1 ones and a 0..8 integer; made with the module, so a module
// brought back by an undo has them too.
class Knobs : public EngineTest::Probe
{
public:
    explicit Knobs(Zove::Core::Network& network) : Probe(network, KnobsClass())
    {
        m_params = new (EngineTest::Heap()) Zove::Param::Component(GetOwnAccess(), "Params");
        auto* storage = new (EngineTest::Heap()) Zove::Param::Allocation(4);
        auto real = [&](const char* key, const wchar_t* name, float lo, float hi)
        {
            storage->AddParam(GetOwnAccess(), 1, Strova::Key(std::string_view(key)),
                              new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(name), lo, hi, 0.0f, 0.0f,
                                                                               Zove::kAsReal, 3));
        };
        real("Pan", L"Pan", -1.0f, 1.0f);
        real("Amount", L"Amount", 0.0f, 1.0f);
        real("Tone", L"Tone", 0.0f, 1.0f);
        storage->AddParam(GetOwnAccess(), 1, "Steps",
                          new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Steps"), s32(0), s32(8), s32(0), 3));
        m_params->Populate(GetOwnAccess(), *storage);
    }
    static Module& Create(Zove::Network& network) { return *new (EngineTest::Heap()) Knobs(network); }
    Zove::Param::Component& Params() const { return *m_params; }

private:
    Zove::Param::Component* m_params;
};

// A child with a -1..1 parameter, two 0..1 ones and a 0..8 integer.
struct Rig
{
    Rig() : group(p.NewGroup(0, 0, 1, 1))
    {
        AquireModuleFactory(p.network).GetValue().Insert(KnobsClass().classID.value, &Knobs::Create);
        macros = static_cast<Macros*>(group.EnableComponent2(Group::kMacros, Strova::Key("")));
        child = NewChild();
        set = sets.back();
    }
    EngineTest::Probe* NewChild(Group* in = nullptr)
    {
        auto* probe = new (EngineTest::Heap()) Knobs(p.network);
        (in ? *in : group).AddModule(*probe);
        sets.push_back(&probe->Params());
        return probe;
    }
    Strova::Reference<ParamAddress, false> Address(u32 index, Zove::Param::Component* on = nullptr)
    {
        return ParamAddress::Create(group, on ? *on : *set, index);
    }
    Macros::Control& Control(u32 page, u32 control) { return macros->GetPage(page).GetControl(control); }
    float Macro(u32 index) const { return macros->GetStorage().GetValue(index).AsFloat(); }
    void SetMacro(u32 index, float v) { macros->GetStorage().SetValueMT(index, v); }
    float Value(u32 index) const { return set->GetStorage().GetValue(index).AsFloat(); }
    // One audio block of the macros' routine; returns what it allocated.
    std::uint64_t Block()
    {
        iComponent::ProcessFunction f = nullptr;
        Strova::Reference<Strova::Object> data;
        macros->OnRefresh(f, data);
        iComponent::ProcessInfo info{&group, nullptr, 0, nullptr, 0, 64, macros, f, data.Get()};
        Testing::AllocationGuard guard;
        f(info);
        return guard.GetCount();
    }

    GroupTest::GroupPatch p;
    Group& group;
    Macros* macros;
    EngineTest::Probe* child;
    std::vector<Zove::Param::Component*> sets;
    Zove::Param::Component* set;
};
} // namespace

TEST(Macros, PagesAndTheirLabels)
{
    Rig rig;
    ASSERT_EQ(rig.macros->GetNumPage(), 1u);
    EXPECT_EQ(W(rig.macros->GetPage(0).GetLabel()), L"Page 01");
    EXPECT_EQ(rig.macros->GetPage(0).GetNumControl(), 8u);
    EXPECT_EQ(&rig.macros->GetPage(0).GetControl(9), &rig.Control(0, 1));
    ASSERT_EQ(rig.macros->GetStorage().GetCount(), 8u);
    EXPECT_EQ(W(rig.macros->GetStorage().GetProperties(3).GetName()), L"Unassigned");
    EXPECT_EQ(rig.Macro(3), 0.0f);
    EXPECT_EQ(W(rig.macros->GetClassName()), L"Macros");
    EXPECT_EQ(rig.macros->GetPriority(), 1);

    rig.macros->AddPage();
    EXPECT_EQ(W(rig.macros->AddPage()->GetLabel()), L"Page 03");
    while (rig.macros->GetNumPage() < 9)
        rig.macros->AddPage();
    EXPECT_EQ(W(rig.macros->AddPage()->GetLabel()), L"Page 10");
    rig.macros->ReorderPage(9, 0);
    EXPECT_EQ(W(rig.macros->GetPage(0).GetLabel()), L"Page 10");

    // The page count is stored in one byte: a 256th page is refused.
    for (u32 n = 10; n < 255; ++n)
        ASSERT_NE(rig.macros->AddPage(), nullptr);
    EXPECT_EQ(rig.macros->AddPage(), nullptr);
    EXPECT_EQ(GroupTest::EncodeBody(*rig.macros)[0], 255);

    for (u32 n = 255; n > 1; --n)
        rig.macros->RemovePage(0);
    rig.macros->RemovePage(0);
    ASSERT_EQ(rig.macros->GetNumPage(), 1u);
    EXPECT_TRUE(rig.macros->GetPage(0).GetLabel().Empty());
}

TEST(Macros, CloneRealAndDiscreteDestinations)
{
    Rig rig;
    // Pan's own range: the macro is a clone of it.
    auto pan = rig.Address(0);
    rig.Control(0, 0).AddDestination(*pan);
    rig.macros->GetNumPage();
    EXPECT_EQ(W(rig.macros->GetStorage().GetProperties(0).GetName()), L"Pan");
    EXPECT_EQ(rig.macros->GetStorage().GetProperties(0).min.AsFloat(), -1.0f);
    rig.SetMacro(0, -0.5f);
    EXPECT_EQ(rig.Block(), 0u);
    EXPECT_EQ(rig.Value(0), -0.5f);
    // Over 0..1 it is a plain macro: v = m.
    rig.Control(0, 0).SetDestination(0, *pan, Macros::Range(0.0f, 1.0f));
    rig.macros->GetNumPage();
    EXPECT_EQ(rig.macros->GetStorage().GetProperties(0).max.AsFloat(), 1.0f);
    rig.SetMacro(0, 0.4f);
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Value(0), 0.4f);

    // Two real destinations, one reversed.
    auto amount = rig.Address(1), tone = rig.Address(2);
    rig.Control(0, 1).AddDestination(*amount);
    rig.Control(0, 1).AddDestination(*tone);
    rig.Control(0, 1).SetDestination(1, *tone, Macros::Range(1.0f, 0.0f));
    rig.macros->GetNumPage();
    EXPECT_EQ(W(rig.macros->GetStorage().GetProperties(1).GetName()), L"Multi");
    rig.SetMacro(1, 0.25f);
    EXPECT_EQ(rig.Block(), 0u);
    EXPECT_FLOAT_EQ(rig.Value(1), 0.25f);
    EXPECT_FLOAT_EQ(rig.Value(2), 0.75f);

    // A discrete destination truncates, and pulls its macro when edited elsewhere.
    auto steps = rig.Address(3);
    rig.Control(0, 2).AddDestination(*steps);
    rig.Control(0, 2).SetDestination(0, *steps, Macros::Range(s32(0), s32(4)));
    EXPECT_EQ(rig.Control(0, 2).GetNumDestination(), 1u);
    rig.macros->GetNumPage();
    rig.SetMacro(2, 0.6f);
    rig.Block();
    EXPECT_EQ(rig.set->GetStorage().GetValue(3).AsInt(), 2);
    rig.set->GetStorage().SetValueMT(3, s32(3));
    rig.macros->OnClock();
    EXPECT_FLOAT_EQ(rig.Macro(2), 0.75f);
    EXPECT_EQ(rig.set->GetStorage().GetValue(3).AsInt(), 3);
}

// A range a file stored past the destination's own (or no number): the macro still moves the
// destination only within its range. An effect parameter driven past its range misbehaves
// (a filter's resonance of 2 rings up to infinity).
TEST(Macros, StoredRangesPastTheDestinationsOwnHoldItInRange)
{
    Rig rig;
    auto amount = rig.Address(1), tone = rig.Address(2), steps = rig.Address(3);
    rig.Control(0, 0).AddDestination(*amount);
    rig.Control(0, 0).SetDestination(0, *amount, Macros::Range(-0.5f, 3.0f));
    rig.Control(0, 1).AddDestination(*tone);
    rig.Control(0, 1).SetDestination(0, *tone, Macros::Range(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    rig.Control(0, 2).AddDestination(*steps);
    rig.Control(0, 2).SetDestination(0, *steps, Macros::Range(s32(-4), s32(20)));
    rig.macros->GetNumPage();
    struct Case
    {
        float macro, amount, tone;
        s32 steps;
    };
    for (const Case& c : {Case{1.0f, 1.0f, 1.0f, 8}, Case{0.0f, 0.0f, 0.0f, 0}, Case{0.5f, 0.5f, 0.5f, 4}})
    {
        for (u32 m = 0; m < 3; ++m)
            rig.SetMacro(m, c.macro);
        rig.Block();
        EXPECT_FLOAT_EQ(rig.Value(1), c.amount) << "macro " << c.macro;
        EXPECT_FLOAT_EQ(rig.Value(2), c.tone) << "macro " << c.macro;
        EXPECT_EQ(rig.set->GetStorage().GetValue(3).AsInt(), c.steps) << "macro " << c.macro;
    }
}

// A module may build its parameter set anew (a mixer given a channel, an undone edit of its
// layout): the macros must drive the new set, where the parameters may sit elsewhere.
TEST(Macros, DestinationsWhoseSetWasBuiltAnewAreBoundAgainAtTheNextTick)
{
    Rig rig;
    rig.Control(0, 0).AddDestination(*rig.Address(0));
    rig.Control(0, 1).AddDestination(*rig.Address(1));
    rig.Control(0, 1).AddDestination(*rig.Address(2));
    rig.macros->GetNumPage();

    // The same parameters in another order.
    const Zove::Param::Allocation& old = rig.set->GetStorage();
    auto* storage = new (EngineTest::Heap()) Zove::Param::Allocation(4);
    for (u32 i : {3u, 2u, 1u, 0u})
        storage->AddParam(rig.child->GetOwnAccess(), 1, old.keys[i], const_cast<Zove::Param::Properties*>(&old.GetProperties(i)));
    rig.set->Populate(rig.child->GetOwnAccess(), *storage);
    rig.child->MarkRecompile();
    rig.macros->OnClock();

    auto value = [&rig](const char* key)
    {
        const Zove::Param::Allocation& now = rig.set->GetStorage();
        for (u32 i = 0; i < now.GetCount(); ++i)
            if (now.keys[i] == Strova::Key(std::string_view(key))) return now.GetValue(i).AsFloat();
        return -99.0f;
    };
    rig.SetMacro(0, -0.5f);
    rig.SetMacro(1, 0.25f);
    EXPECT_EQ(rig.Block(), 0u);
    EXPECT_FLOAT_EQ(value("Pan"), -0.5f);
    EXPECT_FLOAT_EQ(value("Amount"), 0.25f);
    EXPECT_FLOAT_EQ(value("Tone"), 0.25f);
    // And the macro follows its destination edited in the new set.
    rig.set->GetStorage().SetValueMT(1, 0.75f); // Tone, now at index 1
    rig.macros->OnClock();
    EXPECT_FLOAT_EQ(rig.Macro(1), 0.75f);
    EXPECT_FLOAT_EQ(value("Amount"), 0.75f);
}

TEST(Macros, ADestinationBelongsToOneControlAndEmptyRangesLeaveTheMacro)
{
    Rig rig;
    auto amount = rig.Address(1);
    rig.Control(0, 0).AddDestination(*amount);
    rig.Control(0, 5).AddDestination(*amount);
    EXPECT_EQ(rig.Control(0, 0).GetNumDestination(), 0u);
    EXPECT_EQ(rig.Control(0, 5).GetNumDestination(), 1u);

    // (a, a): the sync-back has nothing to divide by and leaves the macro where it is.
    rig.Control(0, 5).SetDestination(0, *amount, Macros::Range(0.5f, 0.5f));
    rig.macros->GetNumPage();
    rig.SetMacro(5, 0.3f);
    rig.set->GetStorage().SetValueMT(1, 0.9f);
    rig.macros->OnClock();
    EXPECT_FLOAT_EQ(rig.Macro(5), 0.3f);
    EXPECT_FLOAT_EQ(rig.Value(1), 0.5f);

    // An address that names nothing is not assigned, and records nothing.
    const u32 position = rig.p.network.GetPosition();
    rig.Control(0, 1).AddDestination(ParamAddress::Null());
    EXPECT_EQ(rig.Control(0, 1).GetNumDestination(), 0u);
    EXPECT_EQ(rig.p.network.GetPosition(), position);
}

TEST(Macros, DestinationsOfRemovedModulesGoAtTheNextTick)
{
    Rig rig;
    EngineTest::Probe* other = rig.NewChild();
    auto there = rig.Address(1, rig.sets.back());
    rig.Control(0, 0).AddDestination(*there);
    rig.Control(0, 0).AddDestination(*rig.Address(2));
    rig.macros->GetNumPage();
    rig.group.RemoveModule(*other);
    rig.macros->OnClock();
    ASSERT_EQ(rig.Control(0, 0).GetNumDestination(), 1u);
    EXPECT_EQ(rig.Control(0, 0).GetDestination(0).address->GetParameterKey(), Strova::Key("Tone"));
}

// The app removes a module inside one step that may already hold edits of its group; the
// macro's loss must undo with it, whether the module sits in the macros' group or deeper.
TEST(Macros, UndoingAModulesRemovalGivesBackItsDestinations)
{
    for (const bool nested : {false, true})
    {
        SCOPED_TRACE(nested ? "in a group inside" : "in the macros' group");
        Rig rig;
        Group* inner = nullptr;
        if (nested)
        {
            inner = new (EngineTest::Heap()) Group(rig.p.network, 0, 0, 1, 1, kVeskClass);
            rig.group.AddModule(*inner);
        }
        EngineTest::Probe* other = rig.NewChild(inner);
        auto there = [&] { return &static_cast<Knobs&>(*(inner ? *inner : rig.group).GetLast()).Params(); };
        rig.Control(0, 0).AddDestination(*rig.Address(1, there()));
        rig.Control(0, 0).AddDestination(*rig.Address(2));
        rig.Control(0, 1).AddDestination(*rig.Address(3, there()));
        rig.macros->GetNumPage();
        {
            Zove::Transaction step(rig.p.network, Strova::ArrayViewOfType<const wchar_t>(Strova::MakeView(L"Remove Probe")));
            (inner ? static_cast<Module&>(*inner) : rig.group).SetLabel(WText(L"Edited"));
            (inner ? *inner : rig.group).RemoveModule(*other);
        }
        rig.macros->OnClock();
        EXPECT_EQ(rig.Control(0, 0).GetNumDestination(), 1u);
        EXPECT_EQ(rig.Control(0, 1).GetNumDestination(), 0u);

        rig.p.network.Undo();
        rig.macros->OnClock();
        ASSERT_EQ(rig.Control(0, 0).GetNumDestination(), 2u);
        EXPECT_EQ(rig.Control(0, 0).GetDestination(0).address->GetParameterKey(), Strova::Key("Amount"));
        ASSERT_EQ(rig.Control(0, 1).GetNumDestination(), 1u);
        // Bound again: the macro drives the module that came back.
        rig.macros->GetNumPage();
        rig.SetMacro(0, 0.25f);
        rig.Block();
        EXPECT_FLOAT_EQ(there()->GetStorage().GetValue(1).AsFloat(), 0.25f);

        rig.p.network.Redo();
        rig.macros->OnClock();
        EXPECT_EQ(rig.Control(0, 0).GetNumDestination(), 1u);
        EXPECT_EQ(rig.Control(0, 1).GetNumDestination(), 0u);
    }
}

TEST(Macros, ChunkVersions)
{
    Rig rig;
    rig.Control(0, 3).SetLabel(WText(L"Cut"));
    rig.Control(0, 3).AddDestination(*rig.Address(2));
    rig.macros->GetPage(0).SetLabel(WText(L"Main"));
    const Strova::Array<u8> body = GroupTest::EncodeBody(*rig.macros);
    rig.macros->AddPage();

    GroupTest::DecodeBody(*rig.macros, 2, body.GetView());
    ASSERT_EQ(rig.macros->GetNumPage(), 1u);
    EXPECT_EQ(W(rig.macros->GetPage(0).GetLabel()), L"Main");
    EXPECT_EQ(W(rig.Control(0, 3).GetLabel()), L"Cut");
    ASSERT_EQ(rig.Control(0, 3).GetNumDestination(), 1u);
    EXPECT_EQ(W(rig.macros->GetStorage().GetProperties(3).GetName()), L"Cut");
    EXPECT_EQ(GroupTest::EncodeBody(*rig.macros).GetView(), body.GetView());

    // Version 1: one more byte after each page label.
    Strova::Array<u8> older{1, 1, 0, 'P', 0, 0xEE};
    for (int c = 0; c < 8; ++c)
        for (u8 b : {u8(0), u8(0), u8(0)})
            older.Push(b);
    GroupTest::DecodeBody(*rig.macros, 1, older.GetView());
    ASSERT_EQ(rig.macros->GetNumPage(), 1u);
    EXPECT_EQ(W(rig.macros->GetPage(0).GetLabel()), L"P");
    EXPECT_EQ(rig.Control(0, 3).GetNumDestination(), 0u);

    // A newer version leaves the pages; version 0 leaves one unlabelled page.
    GroupTest::DecodeBody(*rig.macros, 3, body.GetView());
    EXPECT_EQ(W(rig.macros->GetPage(0).GetLabel()), L"P");
    GroupTest::DecodeBody(*rig.macros, 0, {});
    ASSERT_EQ(rig.macros->GetNumPage(), 1u);
    EXPECT_TRUE(rig.macros->GetPage(0).GetLabel().Empty());
}

TEST(Macros, EditsUndoInOneStepEach)
{
    Rig rig;
    rig.Control(0, 0).AddDestination(*rig.Address(1));
    rig.macros->AddPage();
    rig.p.network.Undo();
    EXPECT_EQ(rig.macros->GetNumPage(), 1u);
    rig.p.network.Undo();
    EXPECT_EQ(rig.Control(0, 0).GetNumDestination(), 0u);
    rig.p.network.Redo();
    EXPECT_EQ(rig.Control(0, 0).GetNumDestination(), 1u);
}

TEST(Macros, AMacroNotificationReachesItsDestinationsSets)
{
    Rig rig;
    rig.Control(0, 4).AddDestination(*rig.Address(2));
    rig.Control(0, 4).AddDestination(*rig.Address(1));
    rig.macros->GetNumPage();
    std::vector<std::pair<int, unsigned>> heard;
    Strova::SignalListener<Zove::Param::Notification, unsigned int> listener(
        rig.set->signal, [&](Zove::Param::Notification kind, unsigned int index) { heard.emplace_back(int(kind), index); });
    rig.macros->signal.Notify(Zove::Param::kBegin, 4u);
    EXPECT_EQ(heard, (std::vector<std::pair<int, unsigned>>{{1, 2}, {1, 1}}));
    heard.clear();
    rig.macros->signal.Notify(Zove::Param::kChange, 5u);
    EXPECT_TRUE(heard.empty());
}

// The audio thread carries a macro to its destinations by itself: a host rendering offline,
// or with the editor hidden, has no UI clock ticking. So it must also after the macros were
// read from a chunk or an edit of them was undone.
struct Played : Rig
{
    Played()
    {
        p.network.SetVariable(Zove::kBufferSize, 16u);
        EngineTest::Probe& sink = p.patch.Add();
        group.GetOutputs().GetFirst()->AddDestination(group.GetOwnAccess(), sink.AddInput());
        sink.ForceActive(true);
    }
    void Assign()
    {
        Control(0, 0).AddDestination(*Address(2));
        Control(0, 0).SetDestination(0, *Address(2), Macros::Range(1.0f, 0.0f));
        macros->GetNumPage();
    }
    // Blocks only: the destination after each macro value.
    void ExpectFollows(const char* when)
    {
        for (float m : {0.25f, 0.5f, 1.0f})
        {
            SetMacro(0, m);
            p.network.Process(16);
            EXPECT_FLOAT_EQ(Value(2), 1.0f - m) << when << " " << m;
        }
    }
};

TEST(Macros, ProcessedBlocksCarryAMacroWithoutAClockTick)
{
    {
        Played rig;
        rig.Assign();
        rig.p.network.Refresh();
        rig.ExpectFollows("assigned");
    }
    {
        Played rig;
        Played from;
        from.Assign();
        const Strova::Array<u8> body = GroupTest::EncodeBody(*from.macros);
        // The same child key in both rigs, so the address finds the other rig's knobs.
        GroupTest::DecodeBody(*rig.macros, 2, body.GetView());
        rig.p.network.Refresh();
        ASSERT_EQ(rig.Control(0, 0).GetNumDestination(), 1u);
        rig.ExpectFollows("decoded");
    }
    {
        Played rig;
        rig.Assign();
        rig.Control(0, 0).Clear();
        rig.macros->GetNumPage();
        rig.p.network.Undo();
        rig.p.network.Refresh();
        ASSERT_EQ(rig.Control(0, 0).GetNumDestination(), 1u);
        rig.ExpectFollows("undone");
    }
    {
        // A group inside the group, as "Encapsulate" makes one, runs its own macros.
        Played rig;
        auto* inner = new (EngineTest::Heap()) Group(rig.p.network, 0, 0, 0, 1, kVeskClass);
        rig.group.AddModule(*inner);
        rig.group.AddDestination(*inner->GetOutputs().GetFirst(), *rig.group.GetOutputs().GetFirst());
        rig.NewChild(inner);
        auto* macros = static_cast<Macros*>(inner->EnableComponent2(Group::kMacros, Strova::Key("")));
        auto tone = ParamAddress::Create(*inner, *rig.sets.back(), 2);
        macros->GetPage(0).GetControl(0).AddDestination(*tone);
        macros->GetPage(0).GetControl(0).SetDestination(0, *tone, Macros::Range(1.0f, 0.0f));
        macros->GetNumPage();
        rig.p.network.Refresh();
        for (float m : {0.25f, 0.5f})
        {
            macros->GetStorage().SetValueMT(0, m);
            rig.p.network.Process(16);
            EXPECT_FLOAT_EQ(rig.sets.back()->GetStorage().GetValue(2).AsFloat(), 1.0f - m) << "nested " << m;
        }
    }
}

// A recall builds the group's children anew and decodes the macros with them: the macros
// must come back on the recalled values and drive the new children, and so after its undo.
TEST(Macros, ARecalledSnapshotDrivesTheChildrenItBuilt)
{
    Played rig;
    auto* snapshots = static_cast<Snapshots*>(rig.group.EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    rig.Assign();
    rig.Control(0, 1).AddDestination(*rig.Address(1));
    rig.Control(0, 1).SetDestination(0, *rig.Address(1), Macros::Range(0.2f, 0.8f));
    rig.macros->GetNumPage();
    rig.p.network.Refresh();
    rig.SetMacro(0, 0.25f);
    rig.SetMacro(1, 0.5f);
    rig.p.network.Process(16);
    snapshots->Add(Snapshots::MakeSnapshot(rig.group));
    rig.SetMacro(0, 1.0f);
    rig.SetMacro(1, 1.0f);
    rig.p.network.Process(16);
    ASSERT_FLOAT_EQ(rig.Value(1), 0.8f);

    auto children = [&] { rig.set = &static_cast<Knobs&>(*rig.group.GetFirst()).Params(); };
    snapshots->Recall(0);
    rig.p.network.Refresh();
    rig.macros->OnClock();
    children();
    EXPECT_FLOAT_EQ(rig.Value(2), 0.75f);
    EXPECT_FLOAT_EQ(rig.Value(1), 0.5f);
    EXPECT_FLOAT_EQ(rig.Macro(0), 0.25f);
    EXPECT_FLOAT_EQ(rig.Macro(1), 0.5f);
    rig.ExpectFollows("recalled");

    rig.p.network.Undo();
    rig.p.network.Refresh();
    rig.macros->OnClock();
    children();
    EXPECT_FLOAT_EQ(rig.Macro(1), 1.0f);
    EXPECT_FLOAT_EQ(rig.Value(1), 0.8f);
    rig.ExpectFollows("recall undone");
}

// Every rebuild gives the macros a new parameter set; a host parameter assigned to a macro
// must keep moving it (and through it its destination) after an edit, its undo and a recall.
TEST(Macros, AHostParameterKeepsDrivingItsMacroThroughRebuilds)
{
    Played rig;
    rig.Assign();
    rig.p.network.Refresh();
    EngineTest::RecordingHost host;
    Strova::File::PropertySet state;
    Strova::Reference<AssignmentManager, false> manager(new (EngineTest::Heap()) AssignmentManager(host, state, rig.group, 128));
    manager->Assign(AssignmentManager::Source(u8(0)), *ParamAddress::Create(rig.group, *rig.macros, 0));
    manager->OnClock();
    auto* snapshots = static_cast<Snapshots*>(rig.group.EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    snapshots->Add(Snapshots::MakeSnapshot(rig.group));

    const struct
    {
        const char* when;
        std::function<void()> change;
        const char* name; // what the host shows
    } cases[] = {
        {"as assigned", [] {}, "Tone"},
        {"after an edit", [&] { rig.Control(0, 0).AddDestination(*rig.Address(1)); }, "Multi"},
        {"after its undo", [&] { rig.p.network.Undo(); }, "Tone"},
        {"after its redo", [&] { rig.p.network.Redo(); }, "Multi"},
        {"after a recall", [&] { snapshots->Recall(0); }, "Tone"},
    };
    float host_value = 0.0f;
    for (const auto& c : cases)
    {
        c.change();
        // A clock tick may come between the edit and the refresh that rebuilds the macros.
        manager->OnClock();
        rig.p.network.Refresh();
        manager->OnClock();
        rig.macros->OnClock();
        rig.set = &static_cast<Knobs&>(*rig.group.GetFirst()).Params();
        host_value += 0.125f;
        manager->SetParameterFromHost(0, host_value);
        rig.p.network.Process(16);
        EXPECT_FLOAT_EQ(rig.Macro(0), host_value) << c.when;
        EXPECT_FLOAT_EQ(rig.Value(2), 1.0f - host_value) << c.when;
        Strova::Array<char> name;
        manager->GetParameterInfo(0, name);
        EXPECT_EQ(std::string(name.GetData(), name.GetSize()), c.name) << c.when;
    }
}
