// A repository view's saved state (the open repository and each repository's browser state):
// any bytes give a state that reads back as itself, and reading never leaves the input.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/views/view_impl.h"
#include "testing/fuzz_set_up.h"
#include "testing/raz_world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Strova;

namespace
{
// Testing::Once is asked for this by both entry points, so the setup is shared by all inputs. The
// members initialise in declaration order: the world is fetched before the session is constructed.
// Nothing here deletes the session.
struct Rig
{
    Testing::Raz::World& raz = Testing::Raz::World::Get();
    FuzzSession* world = new FuzzSession();
};

// Entries are compared by position, so the same entries in another order count as different.
// Comparing the sizes first keeps every index into b in range.
bool Same(const Nimbrel::ViewImpl::States& a, const Nimbrel::ViewImpl::States& b)
{
    if (a.GetSize() != b.GetSize()) return false;
    for (u32 i = 0; i < a.GetSize(); ++i)
    {
        const Array<u8>& x = a.GetValue(i);
        const Array<u8>& y = b.GetValue(i);
        if (a.GetKey(i) != b.GetKey(i) || x.GetSize() != y.GetSize()) return false;
        // An empty array may have no data pointer, and memcmp must not be given a null one even
        // for zero bytes.
        if (x.GetSize() && std::memcmp(x.GetData(), y.GetData(), x.GetSize()) != 0) return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Testing::Once<Rig>();
    const RAZ::Style& style = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    Reference<Nimbrel::View> view = Nimbrel::View::Create(Key(1u), Key("cloud"), Key(7u), style);
    Data::Decoder decoder(data, static_cast<u32>(size));
    view->Decode(decoder);
    auto& impl = static_cast<Nimbrel::ViewImpl&>(*view);

    Array<u8> again;
    Data::Encoder encoder(again);
    view->Encode(encoder);
    Reference<Nimbrel::View> other = Nimbrel::View::Create(Key(2u), Key("cloud"), Key(7u), style);
    Data::Decoder second(again.GetView());
    other->Decode(second);
    auto& copy = static_cast<Nimbrel::ViewImpl&>(*other);
    // This holds for rejected input too: whatever states the first decode kept must survive the
    // round trip. The repository below is compared only if that decode succeeded.
    if (second.HasFailed() || !Same(impl.m_states, copy.m_states)) std::abort();
    if (!decoder.HasFailed() && copy.m_repository.Get<0>() != impl.m_repository.Get<0>()) std::abort();
    return 0;
}
