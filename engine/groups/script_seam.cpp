#include "engine/groups/script_seam.h"

#include "engine/callback.h"
#include "engine/groups/processor.h"
#include "quib/interface_slot.h"
#include "strova/core/debug.h"
#include "strova/data/arguments.h"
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
// Takes the place of a missing host, so m_host can be used without a null test. Its empty default
// path makes a reset load nothing.
struct NullHost final : iHost
{
    WText GetDefaultProgram() override { return WText(); }
    void OnSetIO(const PinCounts&) override {}
};
NullHost g_nullHost;

WText& ContentPath()
{
    // A local static is constructed on first use, so initialisers in other source files can call
    // this early.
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
        // Looked up once, here. A host declared on the module after this point is not noticed.
        iHost* host = Quib::FindInterface<iHost>(GetModule());
        m_host = host ? host : &g_nullHost;
    }

    void SetProgram(Strova::ArrayViewOfType<const wchar_t> path, Origin origin) override
    {
        if (path == m_path.GetView()) return;
        m_path = WText(path);
        m_origin = origin;
        // The state belonged to the previous program and must not reach the new one. An empty path
        // clears it too, but posts no message.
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
            // The inner block closes the record before the module is marked for recompilation, and
            // the flag changes while the record is open.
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
        // A component that already has a path keeps it through a reset; its flag and state still
        // return to their defaults.
        if (m_path.Empty()) SetProgram(m_host->GetDefaultProgram().GetView(), Origin::kContent);
    }
    void OnDecode(u16 version, Strova::Data::Decoder& body, bool) override
    {
        StoredProgram stored;
        if (!DecodeStoredProgram(version, body, stored)) return;
        m_enabled = stored.enabled ? 1 : 0;
        // A path stored with content is content.
        SetProgram(stored.path.GetView(), Origin::kContent);
        // Must follow SetProgram, which clears the state whenever the path changes. The other way
        // round, the state just read would be lost.
        m_state = std::move(stored.state);
        m_stateVersion = stored.stateVersion;
    }
    u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        EncodeStoredProgram(encoder, StoredProgram{m_path, m_enabled != 0, m_stateVersion, m_state});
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

bool DecodeStoredProgram(u16 version, Strova::Data::Decoder& body, StoredProgram& stored)
{
    if (version < 0xFFF7 || version > 0xFFFC) return false;
    const u16 count = body.Read<u16>();
    // The count is in 16-bit units, so a count of 300 needs 600 bytes. The record is reset after
    // this test, which leaves it untouched when the path does not fit.
    if (!body.CanHold(count, 2)) return false;
    stored = StoredProgram();
    stored.path = Strova::Data::Detail::TakeText16(body, count);
    stored.enabled = (body.Read<u8>() & 1) != 0;
    // Lower numbers are newer. 0xFFF7 has a state version and a state, 0xFFF8 a state without a
    // version, and 0xFFF9 to 0xFFFC end after the flag.
    if (version <= 0xFFF8)
    {
        if (version == 0xFFF7) stored.stateVersion = body.Read<Strova::s32>();
        const u32 size = body.Read<u32>();
        if (const u8* bytes = body.Take(size)) stored.state = Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(bytes, size));
    }
    return true;
}

void EncodeStoredProgram(Strova::Data::Encoder& encoder, const StoredProgram& stored)
{
    // As wide text: a character beyond U+FFFF goes out as a surrogate pair.
    Strova::Data::Encode(encoder, stored.path);
    // The order from here on must match how DecodeStoredProgram reads version 0xFFF7, the number
    // OnEncode returns.
    encoder.Append(static_cast<u8>(stored.enabled ? 1 : 0));
    encoder.Append(stored.stateVersion);
    encoder.Append(static_cast<u32>(stored.state.GetSize()));
    encoder.Append(stored.state.GetData(), stored.state.GetSize());
}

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

WText FindContentFolder()
{
    if (!ContentPath().Empty()) return ContentPath();
    const Strova::Array<u8> answer = Callback(Strova::Key(0xEA63D285u), Strova::ArrayViewOfType<const u8>());
    WText folder;
    // A failed unpack may have written into the folder, so a fresh empty path is returned instead.
    if (answer.Empty() || !Strova::Data::Detail::Packer<WText, true>::Unpack(answer.GetView(), folder)) return WText();
    return folder;
}
void SetContentPath(Strova::ArrayViewOfType<const wchar_t> folder) { ContentPath() = WText(folder); }
} // namespace Tessaline::Engine::Script
