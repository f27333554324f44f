/*
 * Builds the small engine setup that the tests run in: a network over its own file system, modules
 * with pins on request, and components that record how they were processed. Patch sets up
 * services, files and the resource pool before it makes the network, and Patch::Add then attaches
 * probes to it. A Runner hands its static Run to the engine on refresh; Run finds its instance
 * through the process info and leaves its tag, frame counts and samples there for a test to read.
 */
#include "support.h"

#include "engine/legacy_services.h"
#include "zove/param.h"

#include <gtest/gtest.h>

namespace EngineTest
{
using Strova::Detail::Heap;
// Both records are built once, on the first call, root before the probe that refers to it. They
// last until the program ends, so each Probe can keep using the reference.
const Tessaline::Engine::Class& TestClass()
{
    static const Tessaline::Engine::Class root(1, L"Product", "Group", Tessaline::Engine::kVersion, 2, L"tsgrp", "Standard");
    static const Tessaline::Engine::Class probe(root, L"Mixer", "Mixer", 1, 3, L"tsmix");
    return probe;
}

// The log may be null. Otherwise only the pointer is kept, so the vector must outlive the runner's
// last run.
Runner::Runner(Zove::Core::Access& access, Strova::Key key, Strova::s32 p, int t, std::vector<int>* l)
    : EngineComponent(access, key, kPersistent), priority(p), tag(t), log(l)
{
}

void Runner::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>&) { process = &Run; }

void Runner::Run(ProcessInfo& info)
{
    auto& self = static_cast<Runner&>(*info.component);
    if (self.log) self.log->push_back(self.tag);
    self.frames.push_back(info.frames);
    // Only the first input is looked at, and only when it is stereo; otherwise firstInput and seen
    // keep what earlier runs left.
    if (info.numInputs && info.inputs[0]->IsKindOf(Zove::StereoStream::kObjectType))
    {
        self.firstInput = info.inputs[0];
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
        for (Strova::u32 i = 0; i < info.frames; ++i)
            self.seen.push_back(in.left[i]);
    }
    // A generator: outputs count the samples it has made.
    for (Strova::u32 o = 0; o < info.numOutputs; ++o)
        if (info.outputs[o]->IsKindOf(Zove::StereoStream::kObjectType))
        {
            auto& out = static_cast<Zove::StereoStream&>(*info.outputs[o]);
            for (Strova::u32 i = 0; i < info.frames; ++i)
                out.left[i] = out.right[i] = static_cast<float>(self.value + i + 1);
        }
    // Advanced once, after the outputs are filled, so every stereo output of a run gets the same
    // ramp. From value 0, a run of 4 frames writes 1, 2, 3, 4 and the next run starts at 5.
    self.value += info.frames;
}

void Probe::OnGetProperty2(Strova::Address address, void* value)
{
    // An ownDelay of 0, a null value or any other address falls through to the module's own
    // answer.
    if (value && ownDelay && address == Strova::Address(Strova::RunTimeTypeIndex<Strova::u32>::value, kProcessingDelay))
    {
        *static_cast<Strova::u32*>(value) = ownDelay;
        return;
    }
    Tessaline::Engine::Module::OnGetProperty2(address, value);
}

Zove::Core::Pin& Probe::AddInput(bool stereo)
{
    // The second argument is the pin's direction: true here for an input, false in AddOutput.
    if (stereo) return *new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), true);
    return *new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
}

Zove::Core::Pin& Probe::AddOutput(bool stereo)
{
    if (stereo) return *new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false);
    return *new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), false);
}

Runner& Probe::AddRunner(Strova::Key key, Strova::s32 priority, int tag, std::vector<int>* log)
{
    auto* runner = new (Heap()) Runner(GetOwnAccess(), key, priority, tag, log);
    RegisterStaticComponent_(*runner);
    return *runner;
}

// The pool is built on the file system, so files must stay declared before pool: members are
// initialised in the order of their declaration.
Patch::Patch(bool locked)
    : files(Strova::File::FileSystem::Create(locked)),
      pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("engine"), *files))
{
    Tessaline::Engine::InstallLegacyServices();
    {
        // The inner scope drops the lock as soon as the locator is attached, before the network is
        // made.
        Strova::File::FileSystem::Lock lock(*files);
        Strova::File::CreateStandardLocator()->Attach(lock, false);
    }
    network = new (Heap()) Zove::Network(*pool);
    Zove::AquireLibrary(*pool);
}

// The network is let go first, while the pool and the file system it was built on still exist.
Patch::~Patch() { network = nullptr; }

Probe& Patch::Add(Zove::Module* parent)
{
    auto* probe = new (Heap()) Probe(*network);
    Zove::Module& under = parent ? *parent : network->GetRoot();
    probe->Attach(under.GetOwnAccess());
    return *probe;
}

// Records are matched by address, so an equal copy of a record would not be found.
int ClassPosition(const Tessaline::Engine::Class& record)
{
    int i = 0;
    for (const Tessaline::Engine::Class* c = Tessaline::Engine::Class::GetFirst(); c; c = c->next, ++i)
        if (c == &record) return i;
    return -1;
}

// The key is worked out again from the expected name, and the name is printed with a failure to
// show which record of the list was wrong.
void ExpectTypeRecords(std::initializer_list<TypeRecord> records)
{
    for (const TypeRecord& c : records)
    {
        EXPECT_STREQ(c.record.name, c.name);
        EXPECT_EQ(c.record.parent, c.parent) << c.name;
        EXPECT_EQ(c.record.key, Strova::Key(c.name)) << c.name;
    }
}
} // namespace EngineTest
