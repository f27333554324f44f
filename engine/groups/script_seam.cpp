#include "engine/groups/script_seam.h"

#include "engine/groups/processor.h"
#include "quib/interface_slot.h"
#include "strova/core/debug.h"
#include "zove/core_network.h"
#include "zove/network.h"
#include "zove/transaction.h"

namespace Tessaline::Engine::Script
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
struct NullHost final : iHost
{
    WText GetDefaultProgram() override { return WText(); }
    void OnSetIO(const PinCounts&) override {}
};
NullHost g_nullHost;

WText& ContentPath()
{
    static WText path;
    return path;
}

// Keeps what a script component stores until the script language is built in.
class StandIn final : public DynamicComponentOf<Zove::Component>, public iProgram
{
public:
    StandIn(Zove::Core::Access& access, Strova::Key key)
        : DynamicComponentOf<Zove::Component>(access, key, kPersistent)
    {
        iHost* host = Quib::FindInterface<iHost>(GetModule());
        m_host = host ? host : &g_nullHost;
    }

    void SetProgram(Strova::ArrayViewOfType<const wchar_t> path, Origin origin) override
    {
        if (path == m_path.GetView()) return;
        m_path = WText(path);
        m_origin = origin;
        m_state.Clear();
        m_stateVersion = 0;
        if (!m_path.Empty())
        {
            Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning,
                                         "Scripts are not available in this build");
            GetModule().GetTopNetwork().PostMessage(kNotAvailable);
        }
    }
    const WText& GetProgram() const override { return m_path; }
    Origin GetOrigin() const override { return m_origin; }
    void Enable(bool enable) override
    {
        {
            Zove::Component::Record record(*this, Strova::ArrayViewOfType<const wchar_t>(L"Enable"));
            m_enabled = enable ? 1 : 0;
        }
        GetModule().MarkRecompile();
    }
    bool Enabled() const override { return m_enabled != 0; }

    void OnReset() override
    {
        m_enabled = 1;
        m_state.Clear();
        m_stateVersion = 0;
        if (m_path.Empty()) SetProgram(m_host->GetDefaultProgram().GetView(), Origin::kContent);
    }
    void OnDecode(u16 version, Strova::Data::Decoder& body, bool) override
    {
        if (version < 0xFFF7 || version > 0xFFFC) return;
        const u16 count = body.Read<u16>();
        if (!body.CanHold(count, 2)) return;
        WText path;
        for (u32 i = 0; i < count; ++i)
            path.Push(static_cast<wchar_t>(body.Read<u16>()));
        m_enabled = body.Read<u8>() & 1;
        Strova::Array<u8> state;
        Strova::s32 stateVersion = 0;
        if (version <= 0xFFF8)
        {
            if (version == 0xFFF7) stateVersion = body.Read<Strova::s32>();
            const u32 size = body.Read<u32>();
            if (const u8* bytes = body.Take(size)) state = Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(bytes, size));
        }
        // A path stored with content is content.
        SetProgram(path.GetView(), Origin::kContent);
        m_state = std::move(state);
        m_stateVersion = stateVersion;
    }
    u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        encoder.Append(static_cast<u16>(m_path.GetSize()));
        for (wchar_t c : m_path)
            encoder.Append(static_cast<u16>(c));
        encoder.Append(m_enabled);
        encoder.Append(m_stateVersion);
        encoder.Append(static_cast<u32>(m_state.GetSize()));
        encoder.Append(m_state.GetData(), m_state.GetSize());
        return kChunkVersion;
    }
    WText GetClassName() const override { return WText(L"Script"); }

private:
    iHost* m_host;
    WText m_path;
    Origin m_origin = Origin::kUser;
    u8 m_enabled = 1;
    Strova::s32 m_stateVersion = 0;
    Strova::Array<u8> m_state;
};

Zove::Component& MakeStandIn(Zove::Core::Access& access, Strova::Key key, iProgram*& program)
{
    auto* component = new (*Strova::Detail::kStandardAllocator) StandIn(access, key);
    program = component;
    return *component;
}

CreateFunction g_create = &MakeStandIn;
} // namespace

CreateFunction InstallScriptComponent(CreateFunction create)
{
    CreateFunction old = g_create;
    g_create = create ? create : &MakeStandIn;
    return old;
}

Zove::Component& CreateScriptComponent(Zove::Core::Access& access, Strova::Key key, iProgram*& program)
{
    return g_create(access, key, program);
}

const WText& GetContentPath() { return ContentPath(); }
void SetContentPath(Strova::ArrayViewOfType<const wchar_t> folder) { ContentPath() = WText(folder); }
} // namespace Tessaline::Engine::Script
