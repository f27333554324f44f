#pragma once
#include "strova/system/base/atomic.h"
#include "strova/core/debug.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace ZoveTest
{
// A graph node that records how compilation treated it; it runs only when given a process
// function.
class Node : public Zove::Core::Module
{
public:
    explicit Node(Zove::Core::Network& network, bool runs = true) : Zove::Core::Module(network), m_runs(runs) {}

    void OnSetMainThread() override { ++mainThreadCalls; }
    void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info) override
    {
        connects.push_back(flags.value);
        info.processFunction = m_runs ? &Run : nullptr;
    }
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override { variables.push_back({key, value}); }

    Zove::Core::Pin& AddInput(bool stereo = true);
    Zove::Core::Pin& AddOutput(bool stereo = true);

    static void Run(unsigned int frames, TProcessInfo<false>& info)
    {
        Node& node = static_cast<Node&>(*info.module);
        Strova::System::AtomicFetchAdd(node.runs, 1u, Strova::System::kRelaxed);
        node.lastFrames = frames;
        // Writes its whole output block, so a buffer resized under it would show.
        for (Strova::u64 i = 0; i < info.numOutputs; ++i)
        {
            Zove::Core::Stream* stream = info.outputs[i];
            if (!stream->Is<Zove::StereoStream>()) continue;
            auto* stereo = static_cast<Zove::StereoStream*>(stream);
            for (unsigned int f = 0; f < frames && f < stereo->frames; ++f)
                stereo->left[f] = stereo->right[f] = 0.5f;
        }
    }

    std::vector<Strova::u8> connects;
    std::vector<std::pair<Strova::u32, DSP::Integral32>> variables;
    Strova::u32 runs = 0;
    unsigned int lastFrames = 0;
    int mainThreadCalls = 0;
    bool m_runs;
};

Strova::Reference<Node, false> MakeNode(Zove::Core::Network& network, bool runs = true);

// A core network with both stream classes, as the top-level network sets it up.
class TestNetwork : public Zove::Core::Network
{
public:
    TestNetwork();
};
Strova::Reference<TestNetwork, false> MakeNetwork();

// What the "ZovE" channel printed while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::pair<int, std::string>> lines;
    // Lines printed so far; another thread may read it while the printing one goes on.
    std::atomic<std::size_t> printed{0};
};
} // namespace ZoveTest
