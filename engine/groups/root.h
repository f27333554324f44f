#pragma once
#include "engine/groups/group.h"
#include "engine/groups/transport.h"

namespace Tessaline::Engine
{
// The top-level group of a project: one per product instance, holding the whole patch. Beyond
// the group it owns the transport, routes MIDI input ports and channels into its event inputs
// (one record per event input, applied as filters on the external input's event pins), keeps
// those records with the project, holds the plug-in registry and offers "Rescan" of the plug-in
// folders. Main thread only.
class Root : public Group
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::ArrayViewOfType<const wchar_t> kFileExtension{L"tsprj"};
    static constexpr Strova::Key kImportExportGroup{"ImportExportGroup"};
    static constexpr Strova::Key kEventInFilters{"EventInFilters"};
    static constexpr Strova::Key kRootFlag{Strova::u32(0x455ECDC1u)};
    static constexpr Strova::Key kRescan{"Rescan"};
    class Private;

    // What the root asks of the product instance it is built for.
    class iInstance
    {
    public:
        virtual Zove::Network& GetNetwork() = 0;
        // The MIDI ports by name (with false: the input ports), to their indices.
        virtual const Strova::Sequence<Strova::Array<wchar_t>, Strova::u32>& GetMidiPorts(bool output) const = 0;

    protected:
        ~iInstance() = default;
    };

    struct InputPort
    {
        // Empty, or a name no port has: any port.
        Strova::Array<wchar_t> port;
        // 0 any channel, 1 to 16 that MIDI channel.
        Strova::u8 channel = 0;
    };

    explicit Root(iInstance& instance);
    ~Root() override;

    // The index must be below the number of records.
    void SetInputPort(Strova::u32 index, const Strova::Array<wchar_t>& port);
    const Strova::Array<wchar_t>& GetInputPort(Strova::u32 index) const { return m_ports[index].port; }
    void SetInputChannel(Strova::u32 index, Strova::u8 channel);
    Strova::u8 GetInputChannel(Strova::u32 index) const { return m_ports[index].channel; }
    Strova::u32 GetNumInputPort() const { return m_ports.GetSize(); }
    Transport& GetTransport() const { return *m_transport; }
    // The product instance the root was built for (its MIDI ports).
    iInstance& GetInstance() const { return m_instance; }

    void OnAddPin(Zove::Core::Pin& pin) override;
    void OnRemovePin(Zove::Core::Pin& pin) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    Strova::Array<wchar_t> OnGetFileExtension() const override;

    // The records' stored form: u32 count, then per record the port name (u16 count, units)
    // and the channel byte. Reading takes no more records than the bytes can hold, and a
    // channel above 16 reads as 0.
    static Strova::Array<Strova::u8> EncodePorts(const Strova::Array<InputPort>& ports);
    static Strova::Array<InputPort> DecodePorts(Strova::ArrayViewOfType<const Strova::u8> bytes);

private:
    friend class Private;
    iInstance& m_instance;
    Strova::Reference<Strova::Object> m_registry;
    Strova::Reference<Transport, false> m_transport;
    Strova::SignalListener<Strova::u32> m_listener;
    Strova::Array<InputPort> m_ports;
    Zove::ExtIn* m_extIn = nullptr;
};
} // namespace Tessaline::Engine
