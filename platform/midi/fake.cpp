/*
 * Keeps clients, ports and endpoints in plain maps, so code that uses the MIDI services can be
 * tested without devices. A test adds endpoints, lets the code under test create and connect
 * ports, and then pushes packets through Send, which calls the read procedures directly. Client
 * and port calls are noted in m_calls before their arguments are checked, so failed calls show up
 * too; counting endpoints and reading their properties is not noted. Every public call works under
 * m_guard.
 */
#include "platform/midi/fake.h"

#include <utility>

namespace Platform::Midi
{
// Expects m_guard to be held. Endpoints, clients and ports draw on one counter, so a reference of
// one kind does not turn up as another in the same test.
EndpointRef Fake::NewEndpoint(Endpoint endpoint)
{
    EndpointRef ref = m_nextRef++;
    m_endpoints[ref] = std::move(endpoint);
    return ref;
}

EndpointRef Fake::AddSource(Endpoint endpoint)
{
    std::lock_guard<std::mutex> lock(m_guard);
    EndpointRef ref = NewEndpoint(std::move(endpoint));
    m_sources.push_back(ref);
    return ref;
}

EndpointRef Fake::AddDestination(Endpoint endpoint)
{
    std::lock_guard<std::mutex> lock(m_guard);
    EndpointRef ref = NewEndpoint(std::move(endpoint));
    m_destinations.push_back(ref);
    return ref;
}

// Later sources move down by one: after removing index 0, the former index 1 answers to 0. An
// index out of range is ignored.
void Fake::RemoveSource(std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_guard);
    if (index >= m_sources.size()) return;
    EndpointRef ref = m_sources[index];
    m_sources.erase(m_sources.begin() + index);
    m_endpoints.erase(ref);
    // Without this a port would still count as connected, and Send with the old reference would
    // still reach it.
    for (auto& [id, port] : m_ports)
        port.connections.erase(ref);
}

void Fake::RemoveDestination(std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_guard);
    if (index >= m_destinations.size()) return;
    // The reference is read from the list, so this has to come before the list entry is erased.
    m_endpoints.erase(m_destinations[index]);
    m_destinations.erase(m_destinations.begin() + index);
}

// Calls each matching read procedure in order of port reference, with m_guard held throughout. A
// read procedure must therefore not call back into this object, as the mutex is not recursive. An
// unknown or unconnected source reaches 0 ports.
std::uint32_t Fake::Send(EndpointRef source, const PacketList* list)
{
    std::lock_guard<std::mutex> lock(m_guard);
    std::uint32_t reached = 0;
    for (auto& [id, port] : m_ports)
    {
        auto connection = port.connections.find(source);
        if (!port.read || connection == port.connections.end()) continue;
        port.read(list, port.refCon, connection->second);
        ++reached;
    }
    return reached;
}

// Takes no lock itself, because the other Send takes it and a second lock on the same thread would
// block. Every packet gets time 0.
std::uint32_t Fake::Send(EndpointRef source, std::initializer_list<std::vector<std::uint8_t>> packets)
{
    PacketListBuilder builder;
    for (const std::vector<std::uint8_t>& packet : packets)
        builder.Add(0, packet.data(), packet.size());
    return Send(source, builder.Get());
}

std::vector<std::string> Fake::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_guard);
    // Hands over the list and leaves an empty one in a single step, so each call is reported once.
    return std::exchange(m_calls, {});
}

std::uint32_t Fake::GetClientCount() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return static_cast<std::uint32_t>(m_clients.size());
}

std::uint32_t Fake::GetPortCount() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return static_cast<std::uint32_t>(m_ports.size());
}

bool Fake::IsConnected(EndpointRef source) const
{
    std::lock_guard<std::mutex> lock(m_guard);
    for (const auto& [id, port] : m_ports)
        if (port.connections.count(source)) return true;
    return false;
}

std::uint32_t Fake::GetNumberOfSources()
{
    std::lock_guard<std::mutex> lock(m_guard);
    return static_cast<std::uint32_t>(m_sources.size());
}

EndpointRef Fake::GetSource(std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_guard);
    // 0 stands for "no such source" and cannot be mistaken for a real one, since the counter
    // starts at 1.
    return index < m_sources.size() ? m_sources[index] : 0;
}

std::uint32_t Fake::GetNumberOfDestinations()
{
    std::lock_guard<std::mutex> lock(m_guard);
    return static_cast<std::uint32_t>(m_destinations.size());
}

EndpointRef Fake::GetDestination(std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_guard);
    return index < m_destinations.size() ? m_destinations[index] : 0;
}

// Tells an unknown endpoint (kInvalidEndpoint) from a known one whose text was left unset
// (kNoProperty). A text that is set but empty counts as present and gives kNoError. `value` is
// written only on success.
Status Fake::GetStringProperty(EndpointRef endpoint, Property property, std::string& value)
{
    std::lock_guard<std::mutex> lock(m_guard);
    auto at = m_endpoints.find(endpoint);
    if (at == m_endpoints.end()) return kInvalidEndpoint;
    const std::optional<std::string>& text =
        property == Property::kModel ? at->second.model : at->second.name;
    if (!text) return kNoProperty;
    value = *text;
    return kNoError;
}

Status Fake::ClientCreate(std::string_view name, NotifyProc, void*, ClientRef& client)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_calls.push_back("ClientCreate " + std::string(name));
    client = m_nextRef++;
    m_clients[client] = std::string(name);
    return kNoError;
}

Status Fake::ClientDispose(ClientRef client)
{
    std::lock_guard<std::mutex> lock(m_guard);
    auto at = m_clients.find(client);
    // Noted before the erase, while the name is still there; an unknown reference is noted as
    // "ClientDispose ?".
    m_calls.push_back("ClientDispose " + (at == m_clients.end() ? std::string("?") : at->second));
    if (at == m_clients.end()) return kInvalidClient;
    m_clients.erase(at);
    // The ports go with their client, so GetPortCount drops as well, without any PortDispose being
    // noted.
    for (auto port = m_ports.begin(); port != m_ports.end();)
        port = port->second.client == client ? m_ports.erase(port) : std::next(port);
    return kNoError;
}

Status Fake::InputPortCreate(ClientRef client, std::string_view name, ReadProc read, void* refCon,
                             PortRef& port)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_calls.push_back("InputPortCreate " + std::string(name));
    // On this path `port` keeps whatever the caller had in it.
    if (!m_clients.count(client)) return kInvalidClient;
    port = m_nextRef++;
    m_ports[port] = Port{client, read, refCon, {}};
    return kNoError;
}

Status Fake::OutputPortCreate(ClientRef client, std::string_view name, PortRef& port)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_calls.push_back("OutputPortCreate " + std::string(name));
    if (!m_clients.count(client)) return kInvalidClient;
    port = m_nextRef++;
    // The null read procedure marks an output port: PortConnectSource refuses it and Send passes
    // it over.
    m_ports[port] = Port{client, nullptr, nullptr, {}};
    return kNoError;
}

Status Fake::PortDispose(PortRef port)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_calls.push_back("PortDispose");
    // erase returns how many entries it removed, so disposing of the same port twice gives
    // kNoError and then kInvalidPort.
    return m_ports.erase(port) ? kNoError : kInvalidPort;
}

Status Fake::PortConnectSource(PortRef port, EndpointRef source, void* connRefCon)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_calls.push_back("PortConnectSource");
    auto at = m_ports.find(port);
    // The port is checked before the source, so when both are wrong the answer is kInvalidPort.
    if (at == m_ports.end() || !at->second.read) return kInvalidPort;
    if (!m_endpoints.count(source)) return kInvalidEndpoint;
    // Connecting again replaces connRefCon and adds no second connection, so Send still reaches
    // the port once.
    at->second.connections[source] = connRefCon;
    return kNoError;
}

Status Fake::PortDisconnectSource(PortRef port, EndpointRef source)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_calls.push_back("PortDisconnectSource");
    auto at = m_ports.find(port);
    if (at == m_ports.end()) return kInvalidPort;
    // A source that was not connected is no error; only an unknown port is.
    at->second.connections.erase(source);
    return kNoError;
}
} // namespace Platform::Midi
