// Long runs of mixed structure edits, as a user strings them together over one group: adding
// instruments, effects and mixers, removing, duplicating, encapsulating, expanding, pasting,
// inserting, with undo and redo between them.
#include "model_support.h"

#include "app/interface/clipboard.h"
#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/insertion.h"
#include "app/interface/removal.h"
#include "engine/groups/factory_table.h"
#include "library_held.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
bool Reaches(const Zove::Core::Module& from, const Zove::Core::Module& to, const Group& group,
             std::set<const Zove::Core::Module*>& seen)
{
    for (const Pin& output : from.GetOutputs())
        for (const Pin* destination : output.GetDestinations())
        {
            const Zove::Core::Module& next = destination->GetModule();
            if (&next == &to) return true;
            if (&next != &group && seen.insert(&next).second && Reaches(next, to, group, seen)) return true;
        }
    return false;
}

// Whether a module of the group, or of a group inside it, feeds itself.
bool HasLoop(const Group& group)
{
    for (const Zove::Core::Module* child = group.GetFirst(); child; child = child->GetNext())
    {
        std::set<const Zove::Core::Module*> seen;
        if (Reaches(*child, *child, group, seen)) return true;
        if (const auto* inner = dynamic_cast<const Group*>(child); inner && HasLoop(*inner)) return true;
    }
    return false;
}

using EditSequence = LibraryHeld;

// The sequence's own modules, each kind with a class of its own, so that paste, duplicate and
// redo make them again as what they were (the default test record carries the mixer's class).
struct Kind
{
    const char* name;
    ModuleCategory category;
    const char* in;
    const char* out;
    const Engine::Class& record;
};
const Kind& KindOf(size_t k)
{
    // Made on first use: the records name the product's record as their parent.
    static const Engine::Class instrument(Engine::kVeskClass, L"I", "SeqInstrument", 0x01000000, 0x01000000, L"");
    static const Engine::Class effect(Engine::kVeskClass, L"F", "SeqEffect", 0x01000000, 0x01000000, L"");
    static const Engine::Class insert(Engine::kVeskClass, L"X", "SeqInsert", 0x01000000, 0x01000000, L"");
    static const Kind kinds[] = {{"I", kInstrument, "e", "s", instrument},
                                 {"F", kAudioProcessor, "s", "s", effect},
                                 {"X", kAudioProcessor, "s", "s", insert}};
    return kinds[k];
}

Reporting& MakeKind(Zove::Network& network, const Kind& kind)
{
    auto* module = new (EngineTest::Heap()) Reporting(network, kind.category, "", kind.record);
    module->name = kind.name;
    for (const char* c = kind.in; *c; ++c) module->AddInput(*c == 's');
    for (const char* c = kind.out; *c; ++c) module->AddOutput(*c == 's');
    return *module;
}
template <size_t K> Engine::Module& CreateKind(Zove::Network& network) { return MakeKind(network, KindOf(K)); }

// A labelled module of one kind, as the user adds it.
Reporting& New(Zove::Network& network, size_t kind)
{
    Reporting& module = MakeKind(network, KindOf(kind));
    Strova::Array<wchar_t> label;
    for (const char* c = KindOf(kind).name; *c; ++c) label.Push(static_cast<wchar_t>(*c));
    module.GetStandard().SetLabel(label);
    return module;
}

// No edit closes a loop, so every walk of the next edit ends, and none reaches a module that
// an earlier part of the same edit took away. Seeds 1, 23 and 243 once met each of those.
TEST_F(EditSequence, MixedEditsNeverCloseALoop)
{
    for (u32 seed : {1u, 2u, 3u, 23u, 243u})
    {
        Rig rig;
        Engine::ModuleFactoryTable& table = Engine::AquireModuleFactory(rig.network).GetValue();
        table.Insert(KindOf(0).record.classID.value, &CreateKind<0>);
        table.Insert(KindOf(1).record.classID.value, &CreateKind<1>);
        table.Insert(KindOf(2).record.classID.value, &CreateKind<2>);
        Group& group = rig.NewGroup(1, 0, 0, 1);
        iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<u32>(random() % n); };
        std::string trail;
        for (u32 step = 0; step < 60; ++step)
        {
            const ModelTest::RandomPick picked = ModelTest::PickAtRandom(interface, pick);
            const std::vector<Zove::Module*>& children = picked.children;
            Zove::Module* target = picked.target;
            const auto items = rig.network.GetNumItem();
            const u32 op = pick(9);
            trail += std::to_string(op) + " ";
            switch (op)
            {
            case 0: Add(interface, New(rig.network, 0), true); break;
            case 1: Add(interface, New(rig.network, 1), true); break;
            case 2: Add(interface, Engine::Mixer::Create(rig.network), true); break;
            case 3: RemoveSelection(interface, pick(2) == 0); break;
            case 4: Duplicate(interface); break;
            case 5: Encapsulate(interface); break;
            case 6:
                for (Zove::Module* child : children)
                    if (auto* inner = dynamic_cast<Group*>(child))
                    {
                        Expand(interface, *inner);
                        break;
                    }
                break;
            case 7: ModelTest::CopyThenPaste(interface, picked, pick); break;
            case 8:
                if (target) Insert(interface, *target, New(rig.network, 2), pick(2) == 0);
                break;
            }
            ASSERT_FALSE(HasLoop(group)) << "seed " << seed << ", edits " << trail;
            interface.Refresh();
            Rig::Encode(group);
            if (rig.network.GetNumItem() == items || pick(3)) continue;
            const std::string edited = Tree(interface);
            rig.network.Undo();
            ASSERT_FALSE(HasLoop(group)) << "undo, seed " << seed << ", edits " << trail;
            rig.network.Redo();
            ASSERT_FALSE(HasLoop(group)) << "redo, seed " << seed << ", edits " << trail;
            // Redo brings back the same modules, so the checks above ran on what the edits made.
            ASSERT_EQ(Tree(interface), edited) << "redo, seed " << seed << ", edits " << trail;
        }
    }
}
} // namespace
