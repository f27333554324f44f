/*
 * Implements a module that leaves its behaviour to a script component and connects that component
 * to the module framework. Pin counts come back from the program through OnSetIO, while bypass,
 * file import and old chunks are passed on to the program interface. The component looks for its
 * host while it is being constructed, which fixes the order of the constructor.
 */
#include "engine/groups/script_processor.h"

#include "engine/groups/processor.h"
#include "engine/groups/script_seam.h"
#include "quib/interface_slot.h"
#include "strova/file/path.h"
#include "zove/network.h"

namespace Tessaline::Engine::Detail
{
using Strova::u32;

namespace
{
// An empty type whose run-time index gives the type record below an identity of its own.
struct EventProcessorTag
{
};
} // namespace

const Strova::ObjectClass kEventProcessorType(&Module::kObjectType, &Strova::RunTimeTypeIndex<EventProcessorTag>::value,
                                              "ScriptProcessor", Strova::Key("ScriptProcessor"));

namespace
{
// The size field of 4 bytes plus the 8 bytes skipped after it.
constexpr u32 kLegacyHeader = 12;

class EventProcessorImpl final : public Module, public Script::iHost, public iBypass
{
public:
    explicit EventProcessorImpl(Zove::Network& network) : Module(network, kEventProcessorClass)
    {
        m_class = &kEventProcessorType;
        // The component finds its host when it is made, so the host is declared first.
        Quib::DeclareInterface<Script::iHost>(*this, this);
        Zove::Component& component = Script::CreateScriptComponent(GetOwnAccess(), Strova::Key("main"), m_program);
        // Enable and Enabled go straight through m_program, so the bypass interface is declared
        // after the call above has filled that pointer.
        Quib::DeclareInterface<iBypass>(*this, this);
        RegisterStaticComponent_(component);
    }

    void OnSetMainThread() override {}

    WText GetDefaultProgram() override
    {
        // The folder the user can open and edit the program in, not a name for the search paths.
        WText path(Script::FindContentFolder());
        path.Push(kDefaultProgram);
        return path;
    }

    void OnSetIO(const PinCounts& counts) override
    {
        AllocatePins(GetOwnAccess(), counts);
        for (Zove::Core::Pin& pin : GetOutputs())
            pin.GetStream().Reconnect(GetOwnAccess());
    }

    void OnUnload() override { ClearDynamicComponents(); }

    void Enable(bool enable) override { m_program->Enable(enable); }
    bool Enabled() const override { return m_program->Enabled(); }

    bool OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error) override
    {
        // Version 5 is passed to the base class as version 4.
        if (version == 4 || version == 5) return Module::OnDecodeChunk(4, decoder, session, error);
        if (version != 3) return false;
        LegacyImportComponentChunk(GetStandard(), decoder, session);
        // The older property set holds nothing this module keeps.
        if (decoder.GetRemaining() >= kLegacyHeader)
        {
            const u32 size = decoder.Read<u32>();
            decoder.Skip(8);
            // The skip is clamped to what is left: a stated size of 100 with 40 bytes remaining
            // skips 40.
            decoder.Skip(size < decoder.GetRemaining() ? size : decoder.GetRemaining());
        }
        // A version 3 chunk supplies no program path here, so the default program is loaded, with
        // content origin.
        m_program->SetProgram(GetDefaultProgram().GetView(), Script::Origin::kContent);
        return true;
    }

    bool OnImport(WView path, Strova::Array<wchar_t>&) override
    {
        // Other extensions are refused before the current program is touched.
        if (!Strova::File::CheckExtension(path, L"C")) return false;
        m_program->SetProgram(path, Script::Origin::kUser);
        return true;
    }

    void OnCollectResources(Resources&) const override {}

    Script::iProgram& GetProgram() const { return *m_program; }

private:
    Script::iProgram* m_program = nullptr;
};
} // namespace

Module& CreateEventProcessor(Zove::Network& network)
{
    return *new (*Strova::Detail::kStandardAllocator) EventProcessorImpl(network);
}
} // namespace Tessaline::Engine::Detail
