/*
 * Tests the module network: how pins connect, how a refresh compiles the connected modules into an
 * ordered processor, and how blocks, locks and edits on two threads stay apart. A typical case
 * builds a small graph of test nodes, forces one active so that compilation has a place to start,
 * refreshes, and then reads the processor's entries or what the nodes recorded. Records are
 * cleared between steps where only the later step is to be judged. The threaded cases wait for
 * conditions rather than fixed times.
 */
#include "strova/system/base/atomic.h"
#include "support.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ZoveTest;
using Zove::Core::Pin;

namespace
{
// The network's block size, or 0 where none was set.
Strova::u32 Frames(const Zove::Core::Network& network)
{
    return network.GetVariable(Zove::kBufferSize, DSP::Integral32(0u)).AsUnsigned();
}
} // namespace

TEST(CorePin, NewPinCarriesTheDefaultStreamAndMarksItsModule)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    // Both fields get known values first: the new pin must leave the depth at 5 and must set bit 0
    // of the cleared flags.
    node->depth = 5;
    node->changeFlags = 0;
    const Strova::u32 before = network->changeCounter;
    Pin& pin = node->AddInput();
    EXPECT_TRUE(pin.HasDefaultStream());
    EXPECT_EQ(&pin.GetStream(), network->FindStreamClass(Zove::StereoStream::kObjectType)->defaultStream.Get());
    EXPECT_EQ(node->depth, 5);
    EXPECT_EQ(node->changeFlags & 1, 1);
    // One AddInput moves the counter by exactly two, so a mark added or lost along the way shows
    // up here.
    EXPECT_EQ(network->changeCounter, before + 2);
}

TEST(CorePin, ConnectionsMoveAndRefuseMismatchedClasses)
{
    auto network = MakeNetwork();
    auto a = MakeNode(*network), b = MakeNode(*network), c = MakeNode(*network);
    Pin& outA = a->AddOutput();
    Pin& outB = b->AddOutput();
    // The false argument makes an event pin, whose stream class does not match the stereo input's.
    Pin& events = b->AddOutput(false);
    Pin& in = c->AddInput();

    EXPECT_FALSE(events.AddDestination(b->GetOwnAccess(), in));
    // A refused connection must leave both ends as they were: no source on the input, no
    // destination on the output.
    EXPECT_EQ(in.GetSource(), nullptr);
    EXPECT_EQ(events.GetDestinations().GetSize(), 0u);

    ASSERT_TRUE(outA.AddDestination(a->GetOwnAccess(), in));
    // Cleared here so that the bits seen at the end come from the move alone, not from the first
    // connection.
    for (auto* node : {a.Get(), b.Get(), c.Get()})
        node->changeFlags = 0;
    // An input has a single source, so connecting it to outB also takes it off outA's list, with
    // no separate disconnect.
    ASSERT_TRUE(outB.AddDestination(b->GetOwnAccess(), in));
    EXPECT_EQ(in.GetSource(), &outB);
    EXPECT_EQ(outA.GetDestinations().GetSize(), 0u);
    ASSERT_EQ(outB.GetDestinations().GetSize(), 1u);
    // All three are marked, including a, which is no longer part of the connection but has lost a
    // destination.
    for (auto* node : {a.Get(), b.Get(), c.Get()})
        EXPECT_EQ(node->changeFlags & 1, 1);
}

TEST(CorePin, SetIndexMovesWithinTheList)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    Pin& p0 = node->AddInput();
    Pin& p1 = node->AddInput();
    Pin& p2 = node->AddInput();
    // 99 is past the end and is clamped to the last place: p0 p1 p2 becomes p1 p2 p0.
    p0.SetIndex(node->GetOwnAccess(), 99);
    EXPECT_EQ(node->GetInputs().GetFirst(), &p1);
    EXPECT_EQ(node->GetInputs().GetLast(), &p0);
    // From p1 p2 p0, moving p2 to the front gives p2 p1 p0, so its next neighbour is p1.
    p2.SetIndex(node->GetOwnAccess(), 0);
    EXPECT_EQ(node->GetInputs().GetFirst(), &p2);
    EXPECT_EQ(p2.GetNext(), &p1);
}

TEST(CoreModule, ForceActiveTwiceIsListedOnce)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    node->ForceActive(true);
    node->ForceActive(true);
    EXPECT_EQ(network->GetForceActive().GetSize(), 1u);
    // Active is a state and not a count: one false undoes two trues.
    node->ForceActive(false);
    EXPECT_EQ(network->GetForceActive().GetSize(), 0u);
}

TEST(CoreModule, DestroyingAConnectedModuleFreesItsPeers)
{
    auto network = MakeNetwork();
    auto up = MakeNode(*network), down = MakeNode(*network);
    auto middle = MakeNode(*network);
    Pin& out = up->AddOutput();
    Pin& in = middle->AddInput();
    Pin& midOut = middle->AddOutput();
    Pin& downIn = down->AddInput();
    out.AddDestination(up->GetOwnAccess(), in);
    midOut.AddDestination(middle->GetOwnAccess(), downIn);
    // Wiped after connecting, so that only the destruction of the middle module can set the bits
    // again.
    up->changeFlags = down->changeFlags = 0;
    // Dropping this reference destroys the module while both its sides are connected. Its peers
    // must not keep pointers to its pins.
    middle = nullptr;
    EXPECT_EQ(out.GetDestinations().GetSize(), 0u);
    EXPECT_EQ(downIn.GetSource(), nullptr);
    EXPECT_EQ(up->changeFlags & 1, 1);
    EXPECT_EQ(down->changeFlags & 1, 1);
}

TEST(StereoStream, BufferSizeGrowsButNeverShrinks)
{
    Strova::Reference<Zove::StereoStream, false> stream(new (*Strova::Detail::kStandardAllocator) Zove::StereoStream());
    // A variable other than BufferSize must not size the buffer, even when its value would make a
    // plausible block.
    stream->OnSetVariable(Zove::kSampleRate, DSP::Integral32(256u));
    EXPECT_EQ(stream->samples.GetSize(), 0u);
    stream->OnSetVariable(Zove::kBufferSize, DSP::Integral32(256u));
    // Two channels of 256 frames share one buffer, the right one starting at 256.
    EXPECT_EQ(stream->samples.GetSize(), 512u);
    EXPECT_EQ(stream->left, stream->samples.GetData());
    EXPECT_EQ(stream->right, stream->samples.GetData() + 256);
    // A marker for the next resize: the storage is kept, so the sample is 0 afterwards only if the
    // stream clears it.
    stream->left[3] = 1.0f;
    stream->OnSetVariable(Zove::kBufferSize, DSP::Integral32(128u));
    // The room for 512 samples stays while the size falls to 2 * 128 = 256. The right channel has
    // to move down to offset 128, or it would start where the samples now end.
    EXPECT_EQ(stream->samples.GetCapacity(), 512u);
    EXPECT_EQ(stream->samples.GetSize(), 256u);
    EXPECT_EQ(stream->frames, 128u);
    EXPECT_EQ(stream->right, stream->samples.GetData() + 128);
    EXPECT_EQ(stream->left[3], 0.0f);
}

TEST(CoreNetwork, VariablesDefaultUntilSet)
{
    auto network = MakeNetwork();
    // Both reads pass the same fallback of 7, so the 960 in the second one can only come from
    // SetVariable.
    EXPECT_EQ(network->GetVariable(Zove::kPPQ, DSP::Integral32(7u)).AsUnsigned(), 7u);
    network->SetVariable(Zove::kPPQ, DSP::Integral32(960u));
    EXPECT_EQ(network->GetVariable(Zove::kPPQ, DSP::Integral32(7u)).AsUnsigned(), 960u);
}

TEST(CoreNetwork, NestedLocksPrintUpdateAndRestoreOnlyAtTheOutside)
{
    auto network = MakeNetwork();
    LogCapture log;
    {
        Zove::Core::Network::Lock outer(*network);
        EXPECT_EQ(network->GetEnableMask(), 0u);
        {
            Zove::Core::Network::Lock inner(*network);
            EXPECT_EQ(network->GetLockCount(), 2u);
        }
        // The count went from 2 back to 1 here. Restoring the mask now would let modules run while
        // the outer lock is still held.
        EXPECT_EQ(network->GetEnableMask(), 0u);
        // Declared after the outer lock, so this reference is released first, while the network is
        // still locked.
        auto node = MakeNode(*network);
        node->ForceActive(true);
        node->AddOutput();
        // Edits made under the lock only collect flags; they are worked off when the outer lock
        // ends, as the 0 after the block shows.
        EXPECT_NE(network->updateFlags, 0);
        node->ForceActive(false);
    }
    EXPECT_EQ(network->GetEnableMask(), 0xFFFFFFFFu);
    EXPECT_EQ(network->updateFlags, 0);
    // Two locks but one line: the inner one prints nothing.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], (std::pair<int, std::string>(1, "Network::Lock")));
}

TEST(CoreNetwork, BufferSizeReachesEveryStreamAndReconnectsEveryModule)
{
    auto network = MakeNetwork();
    auto source = MakeNode(*network), sink = MakeNode(*network);
    Pin& out = source->AddOutput();
    Pin& in = sink->AddInput();
    // Left without a source so that it carries the shared default stream, which has to be resized
    // as well.
    Pin& spare = sink->AddInput();
    out.AddDestination(source->GetOwnAccess(), in);
    sink->ForceActive(true);
    network->Refresh();
    // The first compile connects the modules too; its records are cleared so that the counts below
    // belong to SetVariable.
    source->connects.clear();
    sink->connects.clear();

    // No Refresh follows, so SetVariable itself has to resize the streams and connect the modules
    // again.
    network->SetVariable(Zove::kBufferSize, DSP::Integral32(256u));
    auto& own = static_cast<Zove::StereoStream&>(out.GetStream());
    auto& shared = static_cast<Zove::StereoStream&>(spare.GetStream());
    EXPECT_EQ(own.samples.GetSize(), 512u);
    EXPECT_EQ(shared.samples.GetSize(), 512u);
    ASSERT_EQ(source->connects.size(), 1u);
    ASSERT_EQ(sink->connects.size(), 1u);
    // Bit 0 stands for changed connections or streams; a change of process data alone gives 2.
    EXPECT_EQ(source->connects[0] & 1, 1);
    EXPECT_EQ(sink->connects[0] & 1, 1);
    EXPECT_EQ(Frames(*network), 256u);
}

TEST(CoreCompile, DepthsFollowTheWalkAndSourcesRunFirst)
{
    auto network = MakeNetwork();
    auto first = MakeNode(*network), second = MakeNode(*network), sink = MakeNode(*network);
    // Has an output that nothing reads and is not forced active, so the walk from the sink never
    // reaches it.
    auto loner = MakeNode(*network);
    Pin& in1 = sink->AddInput();
    Pin& in2 = sink->AddInput();
    first->AddOutput().AddDestination(first->GetOwnAccess(), in1);
    second->AddOutput().AddDestination(second->GetOwnAccess(), in2);
    loner->AddOutput();
    sink->ForceActive(true);
    network->Refresh();

    // Depth counts the steps from the forced module back along its sources: 0 for the sink, 1 for
    // the two that feed it.
    EXPECT_EQ(sink->depth, 0);
    EXPECT_EQ(first->depth, 1);
    EXPECT_EQ(second->depth, 1);
    // -1 means that the walk did not reach the module. It is not connected, and only the other
    // three get entries.
    EXPECT_EQ(loner->depth, -1);
    EXPECT_TRUE(loner->connects.empty());
    auto entries = network->GetCurrentProcessor().GetEntries();
    ASSERT_EQ(entries.GetSize(), 3u);
    // The sources precede the sink that reads them. The two at depth 1 come out in the order of
    // the sink's inputs, which is also the order they were made in.
    EXPECT_EQ(entries[0]->module, first.Get());
    EXPECT_EQ(entries[1]->module, second.Get());
    EXPECT_EQ(entries[2]->module, sink.Get());
}

TEST(CoreCompile, EntriesHoldResolvedStreamsAndExactSizes)
{
    auto network = MakeNetwork();
    auto source = MakeNode(*network), group = MakeNode(*network), sink = MakeNode(*network);
    Pin& out = source->AddOutput();
    // A forwarding output: the group hands on its inner module's stream.
    Pin& forward = group->AddOutput();
    out.AddDestination(source->GetOwnAccess(), forward);
    Pin& in = sink->AddInput();
    Pin& open = sink->AddInput(false);
    forward.AddDestination(group->GetOwnAccess(), in);
    sink->ForceActive(true);
    network->Refresh();

    const auto& processor = network->GetCurrentProcessor();
    auto entries = processor.GetEntries();
    ASSERT_EQ(entries.GetSize(), 3u);
    const auto* last = entries[2];
    EXPECT_EQ(last->module, sink.Get());
    ASSERT_EQ(last->numInputs, 2u);
    EXPECT_EQ(last->numOutputs, 0u);
    // The sink gets the source's stream itself, resolved through the group's forwarding output, so
    // nothing is copied on the way.
    EXPECT_EQ(last->inputs[0], &out.GetStream());
    // An input without a source gets the default stream of its own class, here the event stream,
    // and not a null pointer.
    EXPECT_EQ(last->inputs[1], network->FindStreamClass(Zove::EventStream::kObjectType)->defaultStream.Get());
    // Inputs and outputs lie in one run of pointers. With two inputs and no outputs, the output
    // pointer sits just past the second input.
    EXPECT_EQ(last->outputs, last->inputs + 2);
    EXPECT_EQ(entries[1]->outputs[0], &out.GetStream());
    // (1 + N + 7) words per entry: source 1 pin, group 1, sink 2.
    EXPECT_EQ(processor.entries.GetSize(), 9u + 9u + 10u);
    // No spare capacity: the storage is sized to the exact sum of the entries.
    EXPECT_EQ(processor.entries.GetCapacity(), processor.entries.GetSize());
    EXPECT_FALSE(open.GetSource());
}

TEST(CoreCompile, AChainOfSourcesClosedOnItselfResolvesAsPinsWithoutASource)
{
    auto network = MakeNetwork();
    auto source = MakeNode(*network), looped = MakeNode(*network), sink = MakeNode(*network);
    Pin& out = source->AddOutput();
    // An input fed by itself, two outputs feeding each other, and a chain that runs into them.
    Pin& self = sink->AddInput();
    self.AddDestination(sink->GetOwnAccess(), self);
    Pin& a = looped->AddOutput();
    Pin& b = looped->AddOutput();
    a.AddDestination(looped->GetOwnAccess(), b);
    b.AddDestination(looped->GetOwnAccess(), a);
    Pin& into = sink->AddInput();
    a.AddDestination(looped->GetOwnAccess(), into);
    Pin& fed = sink->AddInput();
    out.AddDestination(source->GetOwnAccess(), fed);
    sink->ForceActive(true);
    // This call must also return at all: following sources without noticing the loops would go
    // round forever.
    network->Refresh();

    const auto* stereo = network->FindStreamClass(Zove::StereoStream::kObjectType)->defaultStream.Get();
    auto entries = network->GetCurrentProcessor().GetEntries();
    // The size is tested before the subtraction below, which would wrap for an empty list.
    ASSERT_GT(entries.GetSize(), 0u);
    const auto* last = entries[entries.GetSize() - 1];
    ASSERT_EQ(last->module, sink.Get());
    ASSERT_EQ(last->numInputs, 3u);
    // Inputs 0 and 1 end in loops and fall back to the default stream, as if unconnected. Input 2
    // shows that a sound connection on the same module is not affected.
    EXPECT_EQ(last->inputs[0], stereo);
    EXPECT_EQ(last->inputs[1], stereo);
    EXPECT_EQ(last->inputs[2], &out.GetStream());
    // The test does not demand an entry for the looped module. If there is one, each output must
    // carry its own stream and not its partner's.
    for (Strova::u32 i = 0; i < entries.GetSize(); ++i)
        if (entries[i]->module == looped.Get())
        {
            EXPECT_EQ(entries[i]->outputs[0], &a.GetStream());
            EXPECT_EQ(entries[i]->outputs[1], &b.GetStream());
        }
}

TEST(CoreCompile, ProcessDataAloneRecompilesWithBitOne)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    node->AddOutput();
    node->ForceActive(true);
    network->Refresh();
    node->connects.clear();
    // A control step: with nothing changed no module is connected, so the record found later comes
    // from SetProcessData.
    network->Refresh();
    EXPECT_TRUE(node->connects.empty());
    node->SetProcessData(Strova::Detail::gNullObject);
    network->Refresh();
    ASSERT_EQ(node->connects.size(), 1u);
    // The whole value is compared, so bit 0 must be clear: the streams are still the same ones.
    EXPECT_EQ(node->connects[0], 2);
}

TEST(CoreCompile, ModulesWithoutAProcessFunctionGetNoEntry)
{
    auto network = MakeNetwork();
    // The false argument leaves quiet without a process function, though its output still feeds
    // the sink.
    auto quiet = MakeNode(*network, false), sink = MakeNode(*network);
    Pin& out = quiet->AddOutput();
    out.AddDestination(quiet->GetOwnAccess(), sink->AddInput());
    sink->ForceActive(true);
    network->Refresh();
    auto entries = network->GetCurrentProcessor().GetEntries();
    ASSERT_EQ(entries.GetSize(), 1u);
    EXPECT_EQ(entries[0]->module, sink.Get());
    // Only the pin and the sink's entry hold the stream: the dropped entry let go of it.
    EXPECT_EQ(out.GetStream().GetRetainCount(), 2u);
}

TEST(CoreCompile, ACycleEndsWithDeepDepths)
{
    auto network = MakeNetwork();
    auto a = MakeNode(*network), b = MakeNode(*network), sink = MakeNode(*network);
    Pin& aIn = a->AddInput();
    Pin& bIn = b->AddInput();
    a->AddOutput().AddDestination(a->GetOwnAccess(), bIn);
    Pin& bOut = b->AddOutput();
    bOut.AddDestination(b->GetOwnAccess(), aIn);
    bOut.AddDestination(b->GetOwnAccess(), sink->AddInput());
    sink->ForceActive(true);
    network->Refresh();
    // A cycle has no true depth: the numbers climb as the walk goes round. The test asks only that
    // both pass 1000, that the refresh ends, and that each of the three modules is entered once.
    EXPECT_GT(a->depth, 1000);
    EXPECT_GT(b->depth, 1000);
    EXPECT_EQ(network->GetCurrentProcessor().entryCount, 3u);
}

TEST(CoreCompile, ProfilingProcessorsReuseTheModulesProfiler)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    node->AddOutput();
    node->ForceActive(true);
    network->EnableProfiling(true);
    const auto& first = network->GetCurrentProcessor();
    ASSERT_TRUE(first.profiling);
    // The node has one pin, so its plain entry takes 1 + 1 + 7 = 9 words, and the profiler's
    // address is the word after it, at index 9.
    const Strova::u64 profiler = first.entries[1 + 1 + 7];
    // One block between the two compiles gives the profiler a sample. Finding that count of 1
    // through the second processor shows that the profiler was carried over and not made anew.
    network->Process(16);
    network->EnableProfiling(true);
    const auto& second = network->GetCurrentProcessor();
    EXPECT_EQ(second.entries[1 + 1 + 7], profiler);
    EXPECT_EQ(reinterpret_cast<Strova::Debug::Profiler*>(profiler)->samples, 1u);
    network->EnableProfiling(false);
    EXPECT_FALSE(network->GetCurrentProcessor().profiling);
    EXPECT_EQ(node->GetSize(), 0u);
}

TEST(CoreProcessor, LockedBlocksRunNothing)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    node->ForceActive(true);
    network->Refresh();
    network->Process(32);
    EXPECT_EQ(node->runs, 1u);
    EXPECT_EQ(node->lastFrames, 32u);
    {
        Zove::Core::Network::Lock lock(*network);
        network->Process(32);
    }
    // The block that met the lock was skipped and not put off: the count is still 1 after the lock
    // has gone.
    EXPECT_EQ(node->runs, 1u);
    // The skipped block must also have lowered the busy mark, or a later lock would wait for it.
    EXPECT_EQ(network->GetBusy(), 0u);
}

TEST(CoreProcessor, AReplacedProcessorIsFreedOnlyAfterTheBlockThatHeldIt)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    node->ForceActive(true);
    network->Refresh();
    EXPECT_EQ(network->GetProcessorCount(), 1u);
    {
        // The audio thread is inside a block of the current processor.
        DSP::ReferenceMT<Zove::Core::Network::Processor>::Read block(network->processors);
        // Marks the module as changed, so that the next refresh has a reason to build a second
        // processor.
        node->SetProcessData(Strova::Detail::gNullObject);
        network->Refresh();
        // The open block still reads the old processor, so it has to stay beside the new one.
        EXPECT_EQ(network->GetProcessorCount(), 2u);
        // Nothing is marked this time, so no third processor is built, and the old one must
        // survive another refresh while the block is open.
        network->Refresh();
        EXPECT_EQ(network->GetProcessorCount(), 2u);
    }
    // With the reader gone, the count must be back to one after this refresh.
    network->Refresh();
    EXPECT_EQ(network->GetProcessorCount(), 1u);
}

TEST(CoreProcessor, ConcurrentBlocksAndEditsNeverOverlapModuleCode)
{
    auto network = MakeNetwork();
    auto source = MakeNode(*network), sink = MakeNode(*network);
    Pin& out = source->AddOutput();
    out.AddDestination(source->GetOwnAccess(), sink->AddInput());
    sink->ForceActive(true);
    network->SetVariable(Zove::kBufferSize, DSP::Integral32(64u));
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (!stop.load())
                network->Process(64);
        });
    for (Strova::u32 i = 0; i < 200; ++i)
    {
        // Sizes cycle from 64 to 71, so the streams are resized on nearly every pass, yet never
        // fall below the 64 frames that the audio thread asks for.
        network->SetVariable(Zove::kBufferSize, DSP::Integral32(64u + (i & 7)));
        source->SetProcessData(Strova::Detail::gNullObject);
        network->Refresh();
    }
    // On a loaded machine the audio thread may not have reached a block yet.
    Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                       [&] { return Strova::System::AtomicLoad(sink->runs, Strova::System::kRelaxed) != 0; });
    stop = true;
    audio.join();
    // Runs after the join, when no block can hold an old processor any more, so exactly one must
    // be left of all those the loop made.
    network->Refresh();
    EXPECT_EQ(network->GetProcessorCount(), 1u);
    EXPECT_GT(sink->runs, 0u);
}

TEST(CoreNetwork, RefreshWithoutMarksBuildsNothingAndProfilingAlwaysRecompiles)
{
    auto network = MakeNetwork();
    auto node = MakeNode(*network);
    node->ForceActive(true);
    network->Refresh();
    const auto* current = &network->GetCurrentProcessor();
    // Without marks the refresh keeps the very same processor, which the compared address shows.
    network->Refresh();
    EXPECT_EQ(&network->GetCurrentProcessor(), current);
    EXPECT_EQ(network->GetProcessorCount(), 1u);
    node->connects.clear();
    // Profiling was already off, so this changes no setting, and yet it compiles again.
    network->EnableProfiling(false);
    EXPECT_NE(&network->GetCurrentProcessor(), current) << "a new processor, though nothing changed";
    EXPECT_TRUE(node->connects.empty()) << "a module whose streams and flags stayed is not connected again";
    EXPECT_EQ(Zove::StereoStream::kObjectType.parent, &Zove::Core::Stream::kObjectType);
    network->SetMainThread();
    EXPECT_EQ(node->mainThreadCalls, 2) << "once as a member, once as an entry of the processor";
}

TEST(CoreNetwork, ConcurrentLockWaitsForTheBlockInProgress)
{
    auto network = MakeNetwork();
    std::atomic<bool> inside{false}, locked{false};
    LogCapture log;
    // Stands for a block that started before the lock: busy until the lock has said that it
    // waits (its second line), or has been taken without waiting.
    std::thread audio(
        [&]
        {
            // Raised by hand instead of through Process, so that the block lasts as long as the
            // test needs.
            Strova::System::AtomicStore(network->busy, 1u, Strova::System::kSequential);
            // Set after busy, since the main thread waits for it: the lock is then sure to find a
            // block in progress.
            inside = true;
            Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                               [&] { return log.printed >= 2 || locked; });
            Strova::System::AtomicStore(network->busy, 0u, Strova::System::kRelease);
        });
    while (!inside)
        std::this_thread::yield();
    {
        Zove::Core::Network::Lock lock(*network);
        locked = true;
        // Taking the lock must have lasted until the other thread lowered busy; a 1 here would
        // mean that the lock and a block overlapped.
        EXPECT_EQ(network->GetBusy(), 0u);
    }
    audio.join();
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].second, "Network::Lock");
    // The second line is printed only when a lock has to wait, so it shows that the block was
    // noticed.
    EXPECT_EQ(log.lines[1], (std::pair<int, std::string>(1, "*** Blocking ***")));
}
