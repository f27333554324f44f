/*
 * Builds small module networks for the interface tests and turns the results into short strings
 * that one literal can check. A Rig registers the module factories and attaches a root, after
 * which its methods add labelled modules to groups and connect pins found by index. Make and
 * Report produce modules that answer property queries with values chosen by the test. The random
 * helpers draw every choice from the caller's function, so the same sequence of picks repeats the
 * same run.
 */
#include "model_support.h"

#include "app/interface/clipboard.h"
#include "engine/groups/factory_table.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/system/osx/osx_app.h"
#include "zove/network.h"

#include <cstring>

namespace ModelTest
{
using namespace Tessaline::Engine;

namespace
{
// Both functions need this exact signature, because the Rig constructor stores their addresses in
// the network's factory table under the class identifiers.
Module& CreateMixer(Zove::Network& network) { return Mixer::Create(network); }
Module& CreateKeySplit(Zove::Network& network) { return *new (EngineTest::Heap()) KeySplit(network); }

// The test modules' own class: the engine tests' default record carries the mixer's identifier.
const Class& NodeClass()
{
    // A local static is built on first use and lasts until the program ends, so every test module
    // can share the one record.
    static const Class record(kVeskClass, L"Node", "TestNode", 0x01000000, 0x01000000, L"");
    return record;
}

// Widens the name one char at a time, which suits plain ASCII only; Name narrows it back the same
// way.
void Label(Module& module, const char* name)
{
    Strova::Array<wchar_t> label;
    for (const char* c = name; *c; ++c) label.Push(static_cast<wchar_t>(*c));
    module.GetStandard().SetLabel(label);
}
} // namespace

Rig::Rig() : network(patch.network)
{
    ModuleFactoryTable& table = AquireModuleFactory(network).GetValue();
    // The factories go in before the root is attached and before a test adds its modules.
    table.Insert(Mixer::kClass.classID.value, &CreateMixer);
    table.Insert(KeySplit::kClass.classID.value, &CreateKeySplit);
    root = new (EngineTest::Heap()) Root(*this);
    root->Attach(network.GetRoot().GetOwnAccess());
}

// The network goes with its structure and the interfaces it holds.
Rig::~Rig() = default;

// The four counts are event in, event out, audio in and audio out: 1, 0, 0, 1 gives one event
// input and one audio output. A null parent puts the group in the root.
Group& Rig::NewGroup(u8 eventIn, u8 eventOut, u8 audioIn, u8 audioOut, Group* parent)
{
    auto* group = new (EngineTest::Heap()) Group(network, eventIn, eventOut, audioIn, audioOut, kVeskClass);
    (parent ? *parent : static_cast<Group&>(*root)).AddModule(*group);
    return *group;
}

// Each letter makes one pin in order, with 's' passing true and any other letter false. "se" gives
// two inputs of different classes, and an empty string gives none.
EngineTest::Probe& Rig::Node(Group& group, const char* name, const char* inputs, const char* outputs)
{
    auto* probe = new (EngineTest::Heap()) EngineTest::Probe(network, NodeClass());
    for (const char* c = inputs; *c; ++c) probe->AddInput(*c == 's');
    for (const char* c = outputs; *c; ++c) probe->AddOutput(*c == 's');
    group.AddModule(*probe);
    Label(*probe, name);
    return *probe;
}

GroupTest::Fx& Rig::Effect(Group& group, const char* name)
{
    GroupTest::Fx& fx = patch.NewFx();
    group.AddModule(fx);
    Label(fx, name);
    return fx;
}

// The channel count is a minimum: the loop adds channels but never takes any away.
Mixer& Rig::NewMixer(Group& group, const char* name, u32 channels)
{
    Mixer& mixer = Mixer::Create(network);
    group.AddModule(mixer);
    while (mixer.GetNumChannels() < channels) mixer.AddChannel();
    Label(mixer, name);
    return mixer;
}

KeySplit& Rig::NewKeySplit(Group& group, const char* name, u32 layers)
{
    auto* split = new (EngineTest::Heap()) KeySplit(network);
    group.AddModule(*split);
    while (split->GetNumLayer() < layers) split->AddLayer();
    Label(*split, name);
    return *split;
}

// Each level splits the tip into two effects and joins them in a mixer, whose output is the next
// tip. Three levels make nine modules and eight paths; zero levels return the starting pin and
// leave first alone.
Pin& Rig::Diamonds(Group& group, Pin& from, u32 levels, Zove::Module** first)
{
    Pin* tip = &from;
    for (u32 level = 0; level < levels; ++level)
    {
        auto& a = Effect(group, "A");
        auto& b = Effect(group, "B");
        auto& m = NewMixer(group, "M", 2);
        // Set once, at the top level, and only if the caller's pointer starts out null.
        if (first && !*first) *first = &a;
        Connect(group, *tip, In(a));
        Connect(group, *tip, In(b));
        Connect(group, Out(a), In(m, 0));
        Connect(group, Out(b), In(m, 1));
        tip = &Out(m);
    }
    return *tip;
}

// Steps along the pin list from index 0. The index must be below the pin count, as the walk does
// not check for the end.
Pin& Rig::In(Zove::Core::Module& module, u32 index)
{
    Pin* pin = module.GetInputs().GetFirst();
    while (index--) pin = pin->GetNext();
    return *pin;
}

// For a key split the index is the layer, so Out(split, 4) is the fifth layer's pin; the same
// bound applies as for In.
Pin& Rig::Out(Zove::Core::Module& module, u32 index)
{
    Pin* pin = module.GetOutputs().GetFirst();
    while (index--) pin = pin->GetNext();
    return *pin;
}

Bytes Rig::Encode(const Zove::Module& module)
{
    Bytes bytes;
    Strova::Data::Encoder encoder(bytes);
    module.Encode(encoder);
    return bytes;
}

// Reads into an existing module, so the caller first makes one that fits the encoded bytes.
void Rig::Decode(Zove::Module& module, const Bytes& blob)
{
    Strova::Data::Decoder decoder(blob.GetView());
    module.Decode(decoder);
}

// An address matches only when both type and key agree, and the type tells what value points to,
// hence the casts. A null value, an empty name or an empty type falls through to the probe's own
// answer.
void Reporting::OnGetProperty2(Strova::Address address, void* value)
{
    using TypeView = Strova::ArrayViewOfType<const char>;
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<Tessaline::ModuleCategoryTag>::value, Strova::Key()))
        *static_cast<Tessaline::ModuleCategory*>(value) = reported;
    else if (value && !name.empty() &&
             address == Strova::Address(Strova::RunTimeTypeIndex<WText>::value, Strova::Key("DefaultLabel")))
    {
        WText label;
        for (char c : name) label.Push(static_cast<wchar_t>(c));
        *static_cast<WText*>(value) = label;
    }
    else if (value && *type && address == Strova::Address(Strova::RunTimeTypeIndex<TypeView>::value, Strova::Key("ModuleType")))
        *static_cast<TypeView*>(value) = TypeView(type, static_cast<u32>(std::strlen(type)));
    else
        Probe::OnGetProperty2(address, value);
}

Reporting& Report(Rig& rig, Group& group, const char* name, Tessaline::ModuleCategory category, const char* in,
                  const char* out, const char* type)
{
    Reporting& module = Make(rig, name, category, in, out, type);
    group.AddModule(module);
    return module;
}

// The module comes back without a parent, so the caller must add it to a group or hold a
// reference; Report does the former.
Reporting& Make(Rig& rig, const char* name, Tessaline::ModuleCategory category, const char* in, const char* out,
                const char* type)
{
    auto* module = new (EngineTest::Heap()) Reporting(rig.network, category, type);
    module->name = name;
    for (const char* c = in; *c; ++c) module->AddInput(*c == 's');
    for (const char* c = out; *c; ++c) module->AddOutput(*c == 's');
    Label(*module, name);
    return *module;
}

// An input gives its one source, an output all its destinations in order without a separator:
// feeding A and B reads "AB". A dash means nothing is connected.
std::string Fed(const Pin& pin)
{
    std::string names;
    if (pin.IsInput() && !pin.GetSource()) return "-";
    if (pin.IsInput()) return Name(&static_cast<Zove::Module&>(pin.GetSource()->GetModule()));
    for (const Pin* d : pin.GetDestinations()) names += Name(&static_cast<Zove::Module&>(d->GetModule()));
    return names.empty() ? "-" : names;
}

std::wstring LastStep(Zove::Network& network)
{
    // The label is taken from the item before the newest, so at least one step must have been
    // made.
    const auto label = network.GetHistoryDescription(*network.GetNewest()->GetPrev());
    return std::wstring(label.GetData(), label.GetSize());
}

Shift::Shift(bool held) { Strova::System::OSX::App::Acquire().m_modifiers = held ? 1 : 0; }
// Clears the modifiers instead of restoring earlier ones, so a nested Shift would also end the
// outer one.
Shift::~Shift() { Strova::System::OSX::App::Acquire().m_modifiers = 0; }

std::string Name(const Zove::Module* module)
{
    // A track may have no module; the star keeps it apart from a module without a label, which
    // reads "?".
    if (!module) return "*";
    const auto label = GetLabel(const_cast<Zove::Module&>(*module), Strova::ArrayViewOfType<const wchar_t>(L"?"));
    std::string name;
    for (wchar_t c : label) name += static_cast<char>(c);
    return name;
}

RandomPick PickAtRandom(Tessaline::iGroup& interface, const std::function<u32(size_t)>& pick)
{
    RandomPick made;
    // Children are listed in group order before the selection changes, so a given pick sequence
    // leads to the same modules.
    for (Zove::Core::Module* c = interface.GetGroup().GetFirst(); c; c = c->GetNext())
        made.children.push_back(&static_cast<Zove::Module&>(*c));
    interface.SelectNone();
    for (Zove::Module* child : made.children)
        if (pick(3) == 0) interface.Select(*child);
    // Any child can be the target, selected or not. An empty group leaves it null.
    if (!made.children.empty()) made.target = made.children[pick(made.children.size())];
    return made;
}

void CopyThenPaste(Tessaline::iGroup& interface, const RandomPick& picked, const std::function<u32(size_t)>& pick)
{
    // No target means no children, so the pick below is never asked to choose from zero.
    if (!picked.target) return;
    Tessaline::Copy(*picked.target);
    if (pick(2))
        Tessaline::Paste(interface);
    else
        Tessaline::Paste(interface, *picked.children[pick(picked.children.size())]);
}

// Writes the module's name, then branches in square brackets and merged tracks in braces,
// recursively. A with branches B and C and a merged D reads "A[B,C]{D}"; empty containers add
// nothing.
std::string Tree(const Tessaline::iTrack& track)
{
    std::string text = Name(track.GetModule());
    auto list = [&](const Tessaline::iTrack::Container& container, char open, char close)
    {
        if (container.tracks.empty()) return;
        text += open;
        for (size_t i = 0; i < container.tracks.size(); ++i) text += (i ? "," : "") + Tree(*container.tracks[i]);
        text += close;
    };
    list(track.GetBranches(), '[', ']');
    list(track.GetMerged(), '{', '}');
    return text;
}

std::string Tree(Tessaline::iGroup& group)
{
    // Refreshed first so that the tracks are read as the group stands now.
    group.Refresh();
    return Tree(group.GetRootTrack());
}
} // namespace ModelTest
