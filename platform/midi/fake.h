#pragma once
#include "platform/midi/midi.h"

#include <map>
#include <mutex>
#include <optional>

namespace Platform::Midi
{
// MIDI services for tests: endpoints come and go as the test says, every call is
// recorded, and packets reach the connected input ports on the caller's thread.
// Install it with SetServices and remove it with SetServices(nullptr).
class Fake final : public Services
{
public:
    struct Endpoint
    {
        std::optional<std::string> model;
        std::optional<std::string> name;
    };

    EndpointRef AddSource(Endpoint endpoint);
    EndpointRef AddDestination(Endpoint endpoint);
    // As a device that is unplugged: its connections go with it.
    void RemoveSource(std::uint32_t index);
    void RemoveDestination(std::uint32_t index);

    // Hands the list to the read procedure of every input port connected to the source;
    // answers how many ports it reached.
    std::uint32_t Send(EndpointRef source, const PacketList* list);
    // One packet per entry.
    std::uint32_t Send(EndpointRef source, std::initializer_list<std::vector<std::uint8_t>> packets);

    // The calls made so far, in order, e.g. "ClientCreate MIDI_IN_CLIENT"; the list is emptied.
    std::vector<std::string> TakeCalls();
    std::uint32_t GetClientCount() const;
    std::uint32_t GetPortCount() const;
    bool IsConnected(EndpointRef source) const;

    std::uint32_t GetNumberOfSources() override;
    EndpointRef GetSource(std::uint32_t index) override;
    std::uint32_t GetNumberOfDestinations() override;
    EndpointRef GetDestination(std::uint32_t index) override;
    Status GetStringProperty(EndpointRef endpoint, Property property, std::string& value) override;
    Status ClientCreate(std::string_view name, NotifyProc notify, void* refCon, ClientRef& client) override;
    Status ClientDispose(ClientRef client) override;
    Status InputPortCreate(ClientRef client, std::string_view name, ReadProc read, void* refCon,
                           PortRef& port) override;
    Status OutputPortCreate(ClientRef client, std::string_view name, PortRef& port) override;
    Status PortDispose(PortRef port) override;
    Status PortConnectSource(PortRef port, EndpointRef source, void* connRefCon) override;
    Status PortDisconnectSource(PortRef port, EndpointRef source) override;

private:
    struct Port
    {
        ClientRef client = 0;
        ReadProc read = nullptr;
        void* refCon = nullptr;
        std::map<EndpointRef, void*> connections;
    };

    EndpointRef NewEndpoint(Endpoint endpoint);

    // Held while a read procedure runs, so that disposing of a port waits for it.
    mutable std::mutex m_guard;
    std::map<EndpointRef, Endpoint> m_endpoints;
    std::vector<EndpointRef> m_sources;
    std::vector<EndpointRef> m_destinations;
    std::map<ClientRef, std::string> m_clients;
    std::map<PortRef, Port> m_ports;
    std::vector<std::string> m_calls;
    std::uint32_t m_nextRef = 1;
};
} // namespace Platform::Midi
