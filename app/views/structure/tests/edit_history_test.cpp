// Long runs of mixed structure edits over the product's own modules, each undone and redone at
// once: undo must give back the group as it was before the edit and redo as it was after, every
// module with its pins and its wires, and the group must come back whole from its bytes.
#include "app/interface/clipboard.h"
#include "app/interface/conversion.h"
#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/insertion.h"
#include "app/interface/layers.h"
#include "app/interface/mergers.h"
#include "app/interface/removal.h"
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/key_split.h"
#include "engine/groups/root.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/network.h"

#include <algorithm>
#include <random>

using namespace Strova;
using namespace Tessaline;
using Pin = Zove::Core::Pin;

namespace
{
std::string NameOf(const Zove::Core::Module& m)
{
    const auto label = Engine::GetLabel(const_cast<Zove::Module&>(static_cast<const Zove::Module&>(m)),
                                        ArrayViewOfType<const wchar_t>(L"?"));
    std::string s;
    for (wchar_t c : label) s += static_cast<char>(c);
    return s;
}

u32 IndexOf(const Pin& pin)
{
    u32 i = 0;
    const auto& list = pin.IsInput() ? pin.GetModule().GetInputs() : pin.GetModule().GetOutputs();
    for (const Pin* p = list.GetFirst(); p && p != &pin; p = p->GetNext()) ++i;
    return i;
}

Array<u8> Blob(const Zove::Module& m)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    m.Encode(encoder);
    return bytes;
}

// The group as text: pin counts, then each child (by unique ID, sorted) with its label, the
// source of each input, its output count and, for a group, its inside; last the sources of the
// group's outputs.
std::string Describe(const Engine::Group& group)
{
    auto id = [&](const Zove::Core::Module& m) -> std::string
    { return &m == &group ? "G" : std::to_string(static_cast<const Engine::Module&>(m).GetUID()); };
    std::string text = "G" + std::to_string(group.GetInputs().GetCount()) + "/" + std::to_string(group.GetOutputs().GetCount());
    std::vector<std::string> lines;
    for (const Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
    {
        std::string line = id(*c) + ":" + NameOf(*c) + " in(";
        for (const Pin& in : c->GetInputs())
            line += (in.GetSource() ? id(in.GetSource()->GetModule()) + "." + std::to_string(IndexOf(*in.GetSource())) : "-") + ",";
        line += ") out" + std::to_string(c->GetOutputs().GetCount());
        if (const auto* inner = dynamic_cast<const Engine::Group*>(c)) line += " {" + Describe(*inner) + "}";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) text += "\n  " + l;
    text += "\n  outs(";
    for (const Pin& out : group.GetOutputs())
    {
        const Pin* inner = nullptr;
        for (const Zove::Core::Module* c = group.GetFirst(); c && !inner; c = c->GetNext())
            for (const Pin& o : c->GetOutputs())
                for (const Pin* d : o.GetDestinations())
                    if (d == &out) inner = &o;
        text += (inner ? id(inner->GetModule()) + "." + std::to_string(IndexOf(*inner)) : "-") + ",";
    }
    return text + ")";
}

using EditHistory = ShellTest::InstanceFixture;

// Seeds 1 to 120 over one instance, each seed's edits undone before the next. Seed 69 takes an
// unused first key-split layer away, whose redo once left the later layers' wires one pin off.
TEST_F(EditHistory, EachEditUndoesAndRedoesExactlyOverTheProductsModules)
{
    Zove::Network& network = instance->GetNetwork();
    Engine::ModuleFactoryTable& table = Engine::AquireModuleFactory(network).GetValue();
    std::vector<u32> classes;
    for (u32 i = 0; i < table.GetSize(); ++i)
        if (Engine::Module* m = Engine::CreateModule(network, Key(table.GetKey(i))))
        {
            const Reference<Engine::Module> drop(m);
            classes.push_back(table.GetKey(i));
        }
    ASSERT_GT(classes.size(), 10u);
    Engine::Group& group = instance->GetRoot();
    iGroup& interface = iStructure::Aquire(network)->AquireInterface(group);
    for (u32 seed = 1; seed <= 120; ++seed)
    {
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<u32>(random() % n); };
        auto make = [&]() -> Engine::Module& { return *Engine::CreateModule(network, Key(classes[pick(classes.size())])); };
        std::string trail;
        for (u32 step = 0; step < 50; ++step)
        {
            const ModelTest::RandomPick picked = ModelTest::PickAtRandom(interface, pick);
            const std::vector<Zove::Module*>& children = picked.children;
            Zove::Module* target = picked.target;
            const auto position = network.GetPosition();
            const std::string before = Describe(group);
            const u32 op = pick(20);
            trail += std::to_string(op) + " ";
            switch (op)
            {
            case 0: case 1: case 2: Add(interface, make(), pick(4) != 0); break;
            case 3: RemoveSelection(interface, pick(2) == 0); break;
            case 4: Duplicate(interface); break;
            case 5: Encapsulate(interface); break;
            case 6:
                for (Zove::Module* child : children)
                    if (auto* inner = dynamic_cast<Engine::Group*>(child))
                    {
                        Expand(interface, *inner);
                        break;
                    }
                break;
            case 7: ModelTest::CopyThenPaste(interface, picked, pick); break;
            case 8:
                if (target) Insert(interface, *target, make(), pick(2) == 0);
                break;
            case 9:
                if (target) Disconnect(interface, *target, false, pick(2) == 0);
                break;
            case 10:
                if (target)
                {
                    auto copy = CloneForMoveOrCopy(network, static_cast<Engine::Module&>(*target), pick(2) == 0);
                    Replace(interface, *children[pick(children.size())], *copy);
                }
                break;
            case 11:
                if (target && target->GetInputs().GetCount())
                {
                    u32 k = pick(target->GetInputs().GetCount());
                    Pin* in = target->GetInputs().GetFirst();
                    while (k--) in = in->GetNext();
                    if (in->GetSource()) InsertBetween(interface, *in->GetSource(), *in, make());
                }
                break;
            case 12:
                if (target && dynamic_cast<Engine::KeySplit*>(target))
                    RemoveLayer(interface, *static_cast<Engine::KeySplit*>(target), pick(target->GetOutputs().GetCount() + 1));
                break;
            case 13:
                if (target && dynamic_cast<Engine::KeySplit*>(target))
                {
                    Engine::Module& m = make();
                    Reference<Engine::Module> hold(&m);
                    if (CanAddLayer(*target, &m)) AddLayer(interface, *target, m);
                }
                break;
            case 14:
                if (target && target->GetOutputs().GetCount())
                {
                    auto& m = static_cast<Engine::Module&>(*target);
                    Engine::Module& n = make();
                    Reference<Engine::Module> hold(&n);
                    if (dynamic_cast<Engine::KeySplit*>(target) && CanReplaceLayer(*target, 0, &n))
                        ReplaceLayer(interface, *target, pick(target->GetOutputs().GetCount()), &n);
                    else
                        SetSelectedOutput(interface, m, u16(pick(target->GetOutputs().GetCount())));
                }
                break;
            case 15:
                if (target && target->GetOutputs().GetCount()) AquireMixer(interface, *target);
                break;
            case 16:
                if (auto* merger = target ? dynamic_cast<Engine::AudioMerger*>(target) : nullptr) PurgeChannels(*merger);
                break;
            case 17:
                if (target)
                {
                    auto& m = static_cast<Engine::Module&>(*target);
                    Convertor& convertor = Convertor::Aquire(network);
                    auto candidates = convertor.GetConversionCandidates(m);
                    if (candidates.GetSize())
                    {
                        auto& cand = candidates[pick(candidates.GetSize())];
                        if (cand.template Get<1>()) Convert(interface, m, *cand.template Get<0>());
                    }
                }
                break;
            case 18:
            {
                // A wire drawn from some output to some input of the group.
                std::vector<Pin*> outs, ins;
                for (Pin& p : group.GetInputs()) outs.push_back(&p);
                for (Pin& p : group.GetOutputs()) ins.push_back(&p);
                for (Zove::Module* c : children)
                {
                    for (Pin& p : c->GetOutputs()) outs.push_back(&p);
                    for (Pin& p : c->GetInputs()) ins.push_back(&p);
                }
                if (outs.empty() || ins.empty()) break;
                Pin& a = *outs[pick(outs.size())];
                Pin& b = *ins[pick(ins.size())];
                if (CanConnect(group, a, b))
                {
                    iGroup::Transaction step(interface, ArrayViewOfType<const wchar_t>(L"Connect Pins"));
                    group.AddDestination(a, b);
                }
                break;
            }
            case 19:
                if (target)
                {
                    std::vector<Pin*> pins;
                    for (Pin& p : target->GetInputs()) pins.push_back(&p);
                    for (Pin& p : target->GetOutputs()) pins.push_back(&p);
                    if (!pins.empty())
                    {
                        Pin& p = *pins[pick(pins.size())];
                        if (CanRemovePin(group, p)) RemovePin(interface, p);
                    }
                }
                break;
            }
            interface.Refresh();
            const std::string after = Describe(group);
            if (network.GetPosition() == position) continue;
            network.Undo();
            interface.Refresh();
            ASSERT_EQ(before, Describe(group)) << "undo, seed " << seed << ", edits " << trail;
            network.Redo();
            interface.Refresh();
            ASSERT_EQ(after, Describe(group)) << "redo, seed " << seed << ", edits " << trail;
        }
        const std::string saved = Describe(group);
        const Array<u8> bytes = Blob(group);
        Data::Decoder decoder(bytes.GetView());
        group.Decode(decoder);
        ASSERT_EQ(saved, Describe(group)) << "decoded, seed " << seed << ", edits " << trail;
        while (network.CanUndo()) network.Undo();
    }
}
} // namespace
