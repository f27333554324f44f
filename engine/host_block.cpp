#include "engine/host_block.h"

#include "strova/system/base/atomic.h"
#include "strova/system/base/time.h"

namespace Tessaline::Engine
{
namespace
{
// Keeps the audio thread's copy of the host's buffers inside the network's processing guard:
// a lock that resizes the channel tables waits for the block, and a block that finds the lock
// taken leaves the tables alone.
class ProcessingGuard
{
public:
    explicit ProcessingGuard(Zove::Core::Network& network) : m_network(network)
    {
        Strova::System::AtomicStore(m_network.busy, 1u, Strova::System::kSequential);
        Strova::System::SynchroniseThread();
        m_open = Strova::System::AtomicLoad(m_network.enableMask, Strova::System::kAcquire) != 0;
    }
    ~ProcessingGuard() { Strova::System::AtomicStore(m_network.busy, 0u, Strova::System::kRelease); }
    bool IsOpen() const { return m_open; }

private:
    Zove::Core::Network& m_network;
    bool m_open;
};
} // namespace

void ProcessHostBlock(const HostPorts& ports, Strova::u32 frames, const Strova::System::AudioPlugin::EventBuffer& input,
                      Strova::System::AudioPlugin::EventBuffer& output, const float** inputs, float** outputs)
{
    const double start = ports.load ? Strova::System::GetHighResTime() : 0.0;
    ProcessingGuard guard(ports.network);
    if (guard.IsOpen())
    {
        ports.in.SetHostEvents(input);
        const Strova::u32 ins = ports.in.inputChannels.GetSize();
        for (Strova::u32 i = 0; i < ins; ++i)
            ports.in.inputChannels[i] = inputs[i];
        ports.out.SetHostEvents(output);
        const Strova::u32 outs = ports.out.outputChannels.GetSize();
        for (Strova::u32 i = 0; i < outs; ++i)
            ports.out.outputChannels[i] = outputs[i];
    }
    ports.assignments.ProcessNetwork(ports.network, frames, input, output);
    if (ports.load)
        ports.load->Store((Strova::System::GetHighResTime() - start) * static_cast<double>(frames));
}
} // namespace Tessaline::Engine
