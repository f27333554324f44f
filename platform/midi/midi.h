#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The MIDI system as the device host sees it: sources and destinations with names, clients
// that own input and output ports, and a read procedure that an input port calls with
// packet lists from the sources connected to it, on a thread of the MIDI system.
namespace Platform::Midi
{
using Status = std::int32_t;
enum : Status
{
    kNoError = 0,
    kInvalidClient = 1,
    kInvalidPort = 2,
    kInvalidEndpoint = 3,
    kNoProperty = 4,
    kUnspecified = 5,
};

// 0 names nothing.
using ClientRef = std::uint32_t;
using PortRef = std::uint32_t;
using EndpointRef = std::uint32_t;

#pragma pack(push, 1)
// Complete MIDI messages that arrived together; packets follow each other without gaps, the
// next one starting right after this one's data.
struct Packet
{
    std::uint64_t timeStamp;
    std::uint16_t length;
    std::uint8_t data[256];
};
struct PacketList
{
    std::uint32_t numPackets;
    Packet packet[1];
};
#pragma pack(pop)
static_assert(sizeof(Packet) == 266);

inline const Packet* NextPacket(const Packet* packet)
{
    return reinterpret_cast<const Packet*>(packet->data + packet->length);
}

// Packet lists are made here and nowhere else, so a list is always as long as it says.
class PacketListBuilder
{
public:
    PacketListBuilder();
    // Data longer than a packet holds is split over several.
    void Add(std::uint64_t timeStamp, const std::uint8_t* data, std::size_t length);
    void Add(std::uint64_t timeStamp, std::initializer_list<std::uint8_t> data)
    {
        Add(timeStamp, data.begin(), data.size());
    }
    const PacketList* Get() const { return reinterpret_cast<const PacketList*>(m_storage.data()); }
    std::uint32_t GetCount() const { return Get()->numPackets; }
    // Bytes from the list's start to the end of its last packet.
    std::size_t GetSize() const { return m_size; }
    void Clear();

private:
    // Whole words, so the list starts aligned as a PacketList would.
    std::vector<std::uint64_t> m_storage;
    std::size_t m_size = 0;
};

// Called on the MIDI system's thread with the port's and the connection's references.
using ReadProc = void (*)(const PacketList* list, void* readProcRefCon, void* srcConnRefCon);
using NotifyProc = void (*)(const void* message, void* refCon);

enum class Property
{
    kModel,
    kName,
};

class Services
{
public:
    virtual ~Services() = default;

    // Counting lists the endpoints anew; the index functions answer from that listing.
    virtual std::uint32_t GetNumberOfSources() = 0;
    virtual EndpointRef GetSource(std::uint32_t index) = 0;
    virtual std::uint32_t GetNumberOfDestinations() = 0;
    virtual EndpointRef GetDestination(std::uint32_t index) = 0;
    // kNoProperty when the endpoint has no such text.
    virtual Status GetStringProperty(EndpointRef endpoint, Property property, std::string& value) = 0;

    virtual Status ClientCreate(std::string_view name, NotifyProc notify, void* refCon,
                                ClientRef& client) = 0;
    // Disposes of the client's ports too; once it returns no read procedure of them runs.
    virtual Status ClientDispose(ClientRef client) = 0;
    virtual Status InputPortCreate(ClientRef client, std::string_view name, ReadProc read, void* refCon,
                                   PortRef& port) = 0;
    virtual Status OutputPortCreate(ClientRef client, std::string_view name, PortRef& port) = 0;
    // Once it returns the port's read procedure does not run again.
    virtual Status PortDispose(PortRef port) = 0;
    virtual Status PortConnectSource(PortRef port, EndpointRef source, void* connRefCon) = 0;
    virtual Status PortDisconnectSource(PortRef port, EndpointRef source) = 0;
};

// The ALSA sequencer, or the services a test installed. Without a sequencer there are no
// endpoints and clients cannot be made.
Services& GetServices();
// Null restores the ALSA sequencer.
void SetServices(Services* services);
} // namespace Platform::Midi
