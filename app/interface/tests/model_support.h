#pragma once
// A project root on a real network with groups, effects, mixers and key splits, and helpers
// to read a group's track tree as text.
#include "app/interface/structure.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/groups/key_split.h"
#include "engine/groups/root.h"
#include "engine/groups/tests/group_support.h"

#include <functional>
#include <string>
#include <vector>

namespace ModelTest
{
using Strova::u32;
using Strova::u8;
using Tessaline::Engine::Group;
using Tessaline::Engine::Module;
using Pin = Zove::Core::Pin;
using Bytes = Strova::Array<Strova::u8>;

class Rig : public Tessaline::Engine::Root::iInstance
{
public:
    Rig();
    ~Rig();

    Zove::Network& GetNetwork() override { return network; }
    const Strova::Sequence<Strova::Array<wchar_t>, u32>& GetMidiPorts(bool) const override { return m_ports; }

    // A group inside the root, with pins of each kind.
    Group& NewGroup(u8 eventIn, u8 eventOut, u8 audioIn, u8 audioOut, Group* parent = nullptr);
    // An engine module in the group, named by its label, with pins given as letters: 'e' an
    // event pin, 's' a stereo pin.
    EngineTest::Probe& Node(Group& group, const char* name, const char* inputs, const char* outputs);
    GroupTest::Fx& Effect(Group& group, const char* name);
    Tessaline::Engine::Mixer& NewMixer(Group& group, const char* name, u32 channels);
    Tessaline::Engine::KeySplit& NewKeySplit(Group& group, const char* name, u32 layers);

    // Layers of diamonds from the pin: split over two effects, merged by a mixer; answers the
    // last mixer's output. The first effect, when asked for.
    Pin& Diamonds(Group& group, Pin& from, u32 levels, Zove::Module** first = nullptr);

    static Pin& In(Zove::Core::Module& module, u32 index = 0);
    static Pin& Out(Zove::Core::Module& module, u32 index = 0);
    static void Connect(Group& group, Pin& from, Pin& to) { group.AddDestination(from, to); }

    // The module's whole session blob.
    static Bytes Encode(const Zove::Module& module);
    static void Decode(Zove::Module& module, const Bytes& blob);

    GroupTest::GroupPatch patch;
    Zove::Network& network;
    Tessaline::Engine::Root* root = nullptr;

private:
    Strova::Sequence<Strova::Array<wchar_t>, u32> m_ports;
};

// A module that reports a category and a module type of its own, whatever its pins.
class Reporting : public EngineTest::Probe
{
public:
    Reporting(Zove::Core::Network& network, Tessaline::ModuleCategory reported, const char* type = "",
              const Tessaline::Engine::Class& record = EngineTest::TestClass())
        : Probe(network, record), reported(reported), type(type)
    {
    }
    void OnGetProperty2(Strova::Address address, void* value) override;
    Tessaline::ModuleCategory reported;
    const char* type;
    // Answered as the default label: a label set on a loose module does not last.
    std::string name;
};
// Pins as letters, as for Rig::Node.
Reporting& Report(Rig& rig, Group& group, const char* name, Tessaline::ModuleCategory category, const char* in,
                  const char* out, const char* type = "");

std::string Name(const Zove::Module* module);
// The modules a pin feeds, by name, or its source's owner for an input; "-" for none.
std::string Fed(const Pin& pin);
// The name of the newest undo step.
std::wstring LastStep(Zove::Network& network);
// Holds Shift down while it lives.
struct Shift
{
    explicit Shift(bool held);
    ~Shift();
};
// A loose module (in no group) reporting a category, pins as letters.
Reporting& Make(Rig& rig, const char* name, Tessaline::ModuleCategory category, const char* in, const char* out,
                const char* type = "");
// The group's children in order, about a third of them selected at random and one of them as the
// target (none in an empty group); pick answers a number below its argument.
struct RandomPick
{
    std::vector<Zove::Module*> children;
    Zove::Module* target = nullptr;
};
RandomPick PickAtRandom(Tessaline::iGroup& interface, const std::function<u32(size_t)>& pick);
// Copies the target, then pastes into the group or onto one of the children, as pick chooses.
void CopyThenPaste(Tessaline::iGroup& interface, const RandomPick& picked, const std::function<u32(size_t)>& pick);
// A track as text: its module's name ("*" for none), then "[branches]" and "{merged}".
std::string Tree(const Tessaline::iTrack& track);
std::string Tree(Tessaline::iGroup& group);

// Flags a group interface sends, as they arrive.
struct Heard
{
    explicit Heard(Tessaline::AbstractSelection& selection)
        : listener(selection.GetSignal(), [this](u32 flags) { flags_.push_back(flags); })
    {
    }
    std::vector<u32> flags_;
    Tessaline::AbstractSelection::Listener listener;
};
} // namespace ModelTest
