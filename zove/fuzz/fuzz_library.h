#pragma once
// What the network targets make once: the file system, the pool and the library.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/core_module.h"
#include "zove/event_stream.h"
#include "zove/param.h"

namespace ZoveFuzz
{
struct Base
{
    Base() { Zove::AquireLibrary(*pool); }
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
};

// Takes an event stream, so that the network runs whatever feeds it every block.
class Sink : public Zove::Core::Module
{
public:
    explicit Sink(Zove::Core::Network& network) : Zove::Core::Module(network)
    {
        input = new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
    }
    void OnSetMainThread() override {}
    void OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>& info) override { info.processFunction = &Run; }
    static void Run(unsigned int, TProcessInfo<false>&) {}
    Zove::Core::Pin* input = nullptr;
};
} // namespace ZoveFuzz
