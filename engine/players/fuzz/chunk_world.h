#pragma once
// A network to decode component chunks in, for the players' chunk fuzz targets: the decoder must
// stay inside the input, and what the component then writes must read back to the same bytes.
#include "dsp/sample.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/tests/legacy_fakes.h"
#include "zove/network.h"
#include "zove/param.h"

#include <cstdlib>

namespace PlayerFuzz
{
struct World
{
    World()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files))
    {
        Testing::InstallLegacyFakes();
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
    }
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<Strova::Object> library;
};

inline Strova::Array<Strova::u8> Write(const Zove::Component& component)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.OnEncode(encoder);
    return bytes;
}

// Decodes the input, checks the state, writes it, reads that back and writes again: the two
// writes must agree.
template <class Check>
void RoundTrip(Zove::Component& component, Strova::u16 version, const unsigned char* data, size_t size, Check check)
{
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    component.OnDecode(version, decoder, false);
    check();
    const auto first = Write(component);
    Strova::Data::Decoder again(first.GetView());
    component.OnDecode(version, again, false);
    const auto second = Write(component);
    if (!(first.GetView() == second.GetView())) std::abort();
}
} // namespace PlayerFuzz
