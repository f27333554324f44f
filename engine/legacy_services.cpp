/*
 * Connects the module network's older-file services to the legacy container and registry reader.
 * Monolith wraps one container and passes the network's calls through to it, changing the results
 * where the two sides report things differently. InstallLegacyServices hands over Open, which
 * makes such wrappers, together with the registry import function.
 */
#include "engine/legacy_services.h"

#include "quib/legacy_monolith.h"
#include "quib/legacy_registry.h"
#include "zove/legacy.h"

namespace Tessaline::Engine
{
namespace
{
using WView = Strova::ArrayViewOfType<const wchar_t>;

class Monolith final : public Zove::Detail::LegacyMonolith
{
public:
    Monolith(WView path, bool writable)
        : m_box(new (*Strova::Detail::kStandardAllocator) Quib::LegacyMonolith(path, writable))
    {
    }
    bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream, Strova::u64& time) const override
    {
        return m_box->OnOpen(path, stream, time);
    }
    // Status code 1 alone counts as good; any other value reads as false.
    bool Status() const override { return m_box->Status() == 1; }
    Strova::u32 GetNumPartition() const override { return m_box->GetNumPartition(); }
    Strova::Array<wchar_t> GetPartitionID(Strova::u32 index) const override
    {
        // An index past the end gives an empty name and does not reach the container.
        return index < m_box->GetNumPartition() ? m_box->GetPartitionID(index) : Strova::Array<wchar_t>();
    }
    Strova::s32 Search(WView name) const override
    {
        // The container reports no match as 0xFFFFFFFF, while this interface uses -1; index 3
        // stays 3.
        const Strova::u32 index = m_box->Search(name);
        return index == 0xFFFFFFFFu ? -1 : static_cast<Strova::s32>(index);
    }
    Strova::File::InStream OpenPartition(WView name) const override { return m_box->OpenPartition(name); }
    bool WritePartition(WView name, Strova::ArrayViewOfType<const Strova::u8> bytes, bool visible) override
    {
        return m_box->WritePartition(name, bytes, visible);
    }
    void RemovePartition(WView name) override { m_box->RemovePartition(name); }
    bool Commit() override { return m_box->Commit(); }

private:
    // The wrapper holds the container by reference, so the container lives at least as long as the
    // wrapper.
    Strova::Reference<Quib::LegacyMonolith> m_box;
};

Strova::Reference<Zove::Detail::LegacyMonolith, false> Open(WView path, bool writable)
{
    return Strova::Reference<Zove::Detail::LegacyMonolith, false>(new (*Strova::Detail::kStandardAllocator)
                                                                       Monolith(path, writable));
}

} // namespace

void InstallLegacyServices() { Zove::Detail::InstallLegacyServices({&Open, &Quib::ImportLegacyRegistry}); }
} // namespace Tessaline::Engine
