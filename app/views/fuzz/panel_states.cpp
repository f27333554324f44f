// The panels' view states as a saved project hands them back: the macro panel's entry in its
// group's component-view store (read when the panel connects) and its own record, the
// snapshot panel's and the script panel's records. Whatever the bytes, each reads without a
// fault, the panel lays out on what it read, and what it writes back reads again. The first
// byte picks the reader; a record starts with its two version bytes.
#include "app/interface/structure.h"
#include "app/ui/hints.h"
#include "app/views/panels/macro_view_impl.h"
#include "app/views/panels/multi_component_view.h"
#include "app/views/panels/snapshots_view.h"
#include "app/views/vesk_styles.h"
#include "engine/groups/group.h"
#include "engine/groups/root.h"
#include "engine/legacy_services.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/scenes.h"
#include "zove/network.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace Strova;
using Tessaline::Engine::Group;

// What a root asks of the instance that owns it: its network and no MIDI ports.
class Owner final : public Tessaline::Engine::Root::iInstance
{
public:
    explicit Owner(Zove::Network& network) : m_network(network) {}
    Zove::Network& GetNetwork() override { return m_network; }
    const Sequence<Array<wchar_t>, u32>& GetMidiPorts(bool) const override { return m_ports; }

private:
    Zove::Network& m_network;
    Sequence<Array<wchar_t>, u32> m_ports;
};

struct Setup
{
    Setup()
    {
        KitTest::World::Get();
        // Nothing reads what the renderer draws: keeping it would grow with every input.
        Testing::RecordingRenderer::Keeping() = false;
        Tessaline::Engine::InstallLegacyServices();
        styles = Reference<Tessaline::VeskStyles>(&Tessaline::VeskStyles::Aquire());
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        Zove::AquireLibrary(*pool);
        owner = new Owner(*network);
        root = new (*Strova::Detail::kStandardAllocator) Tessaline::Engine::Root(*owner);
        root->Attach(network->GetRoot().GetOwnAccess());
        structure = Tessaline::iStructure::Aquire(*network);
        for (Reference<Group, false>& group : groups)
        {
            group = new (*Strova::Detail::kStandardAllocator) Group(*network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
            root->AddModule(*group);
            group->EnableComponent2(Group::kMacros, Key(""));
        }
        hints = Reference<Tessaline::HintFile>(new (*Strova::Detail::kStandardAllocator) Tessaline::HintFile());
        macros = Reference<Tessaline::MacroViewImpl>(
            static_cast<Tessaline::MacroViewImpl*>(Tessaline::MacroView::Create(*hints).Get()));
        macros->Bind(*groups[0]);
        macros->OnAttachWindow();
        snapshots = Tessaline::SnapshotsView::Create(*structure, *hints);
        scripts = Tessaline::MultiComponentView::Create(*structure);
    }

    Reference<File::FileSystem> files = File::FileSystem::Create(false);
    Reference<File::ResourcePool> pool = File::ResourcePool::Create(ArrayViewOfType<const char>("views"), *files);
    Reference<Tessaline::VeskStyles> styles;
    Reference<Zove::Network, false> network;
    Owner* owner = nullptr;
    Tessaline::Engine::Root* root = nullptr;
    Tessaline::iStructure* structure = nullptr;
    Reference<Group, false> groups[2];
    Reference<Tessaline::HintFile> hints;
    Reference<Tessaline::MacroViewImpl> macros;
    Reference<Tessaline::SnapshotsView> snapshots;
    Reference<Tessaline::MultiComponentView> scripts;
    u32 turn = 0;
};
Setup* g_setup = nullptr;

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Settle(RAZ::Object& view)
{
    view.Update();
    RAZ::Detail::UpdateNow(view);
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(view);
}

// A record read, laid out, written and read again: what the view writes it reads.
void Reread(RAZ::Object& view, Tessaline::Streamable& state, u16 version, Data::Decoder& decoder)
{
    const bool read = state.OnDecode(version, decoder);
    Settle(view);
    if (!read) return;
    Array<u8> again;
    Data::Encoder encoder(again);
    const u16 written = state.OnEncode(encoder);
    Data::Decoder back(again.GetView());
    Check(state.OnDecode(written, back));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_setup = new Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || size > 1u << 16) return 0;
    Setup& s = *g_setup;
    u16 version = 0;
    std::memcpy(&version, data + 1, 2);
    Data::Decoder decoder(data + 3, u32(size - 3));
    switch (data[0] % 4)
    {
    case 0:
    {
        // The entry the panel reads when it connects to the other group's macros.
        Group& next = *s.groups[++s.turn & 1];
        Array<u8> entry(ArrayViewOfType<const u8>(data + 1, u32(size - 1)));
        Tessaline::Detail::AquireComponentViewChild(next).OnStoreObject(
            Address(Tessaline::Detail::ComponentViewEntry::GetTypeIndex(), Tessaline::MacroView::ClassKey()),
            Reference<Object>(new (*Strova::Detail::kStandardAllocator) Tessaline::Detail::ComponentViewEntry(std::move(entry))));
        s.macros->Bind(next);
        Settle(*s.macros);
        Check(s.macros->IsConnected());
        break;
    }
    case 1: Reread(*s.macros, *s.macros, version, decoder); break;
    case 2: Reread(*s.snapshots, *s.snapshots, version, decoder); break;
    default: Reread(*s.scripts, *s.scripts, version, decoder); break;
    }
    Check(decoder.GetCursor() <= data + size);
    return 0;
}
