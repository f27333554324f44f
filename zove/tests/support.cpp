/*
 * Builds the tests' nodes, pins and networks on the standard allocator and captures what the log
 * prints. A LogCapture makes itself the target through g_capture and binds Capture as the log's
 * sink, so a later instance takes over from an earlier one. Its destructor binds a sink that drops
 * its input, not the sink that was bound before.
 */
#include "support.h"

namespace ZoveTest
{
namespace
{
LogCapture* g_capture = nullptr;
void Capture(Strova::Key, Strova::Debug::LogType type, const Strova::ArrayViewOfType<const char>& text)
{
    if (!g_capture) return;
    g_capture->lines.emplace_back(int(type), std::string(text.data, text.size));
    // Raised after the line is stored, so a thread that sees the new count knows the append is
    // done.
    g_capture->printed.fetch_add(1);
}
void Silent(Strova::Key, Strova::Debug::LogType, const Strova::ArrayViewOfType<const char>&) {}
} // namespace

LogCapture::LogCapture()
{
    g_capture = this;
    Zove::Core::GetLog().Bind(&Capture);
}
LogCapture::~LogCapture()
{
    Zove::Core::GetLog().Bind(&Silent);
    g_capture = nullptr;
}

Zove::Core::Pin& Node::AddInput(bool stereo)
{
    Zove::Core::Access& access = GetOwnAccess();
    if (stereo) return *new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(access, true);
    return *new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::EventStream>(access, true);
}

Zove::Core::Pin& Node::AddOutput(bool stereo)
{
    Zove::Core::Access& access = GetOwnAccess();
    if (stereo) return *new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(access, false);
    return *new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::EventStream>(access, false);
}

Strova::Reference<Node, false> MakeNode(Zove::Core::Network& network, bool runs)
{
    return Strova::Reference<Node, false>(new (*Strova::Detail::kStandardAllocator) Node(network, runs));
}

TestNetwork::TestNetwork()
{
    // These are the two stream classes that AddInput and AddOutput make pins for.
    RegisterStream<Zove::EventStream>();
    RegisterStream<Zove::StereoStream>();
}

Strova::Reference<TestNetwork, false> MakeNetwork()
{
    return Strova::Reference<TestNetwork, false>(new (*Strova::Detail::kStandardAllocator) TestNetwork());
}
} // namespace ZoveTest
