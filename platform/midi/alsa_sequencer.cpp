/*
 * Implements the MIDI services on the ALSA sequencer. One query handle, opened on first need,
 * serves enumeration and names, while each client opens a handle of its own. The first input port
 * of a client starts a thread that polls the handle, decodes events to MIDI bytes and calls the
 * read procedure of the port addressed. m_guard protects the tables and each client's `reading`
 * protects the port map its thread uses; where both are needed, m_guard is taken first, and the
 * thread itself takes only `reading`.
 */
#include "platform/midi/alsa_sequencer.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform::Midi
{
namespace
{
// Takes the place of ALSA's default error handler, which prints to stderr; failures are reported
// through return values instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// The top bit marks a reference as an endpoint, so even client 0, port 0 differs from the 0 that
// means "none".
constexpr EndpointRef kEndpointTag = 0x80000000u;

// Packs the address into the reference itself, so no table is needed to get it back: client 20,
// port 1 gives 0x80140001. The client has 15 bits below the tag and the port has the low 16.
EndpointRef MakeEndpoint(int client, int port)
{
    return kEndpointTag | (static_cast<EndpointRef>(client & 0x7FFF) << 16) |
           static_cast<EndpointRef>(port & 0xFFFF);
}
int EndpointClient(EndpointRef endpoint) { return static_cast<int>((endpoint >> 16) & 0x7FFF); }
int EndpointPort(EndpointRef endpoint) { return static_cast<int>(endpoint & 0xFFFF); }

// Nanoseconds on the monotonic clock, which setting the system time does not move: 2 s and 5 ns
// give 2000000005.
std::uint64_t Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

class AlsaSequencer final : public Services
{
public:
    // Rescans the sequencer and rebuilds both lists, sources and destinations alike. Indexes given
    // to GetSource and GetDestination refer to the latest scan, so a caller asks for the count
    // first.
    std::uint32_t GetNumberOfSources() override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        List();
        return static_cast<std::uint32_t>(m_sources.size());
    }
    EndpointRef GetSource(std::uint32_t index) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        // An index past the last scan gives 0, which is also the answer before any count was asked
        // for.
        return index < m_sources.size() ? m_sources[index] : 0;
    }
    std::uint32_t GetNumberOfDestinations() override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        List();
        return static_cast<std::uint32_t>(m_destinations.size());
    }
    EndpointRef GetDestination(std::uint32_t index) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        return index < m_destinations.size() ? m_destinations[index] : 0;
    }

    // Asks ALSA about the address held in the endpoint, not the scanned lists, so a port that has
    // gone since the scan gives kInvalidEndpoint. kModel reads the name of the client; any other
    // property reads the name of the port. An empty name gives kNoProperty, and `value` changes
    // only on success.
    Status GetStringProperty(EndpointRef endpoint, Property property, std::string& value) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        if (!(endpoint & kEndpointTag) || !Query()) return kInvalidEndpoint;
        const char* text = nullptr;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_malloc(&client);
        snd_seq_port_info_malloc(&port);
        Status status = kInvalidEndpoint;
        if (property == Property::kModel)
        {
            if (snd_seq_get_any_client_info(m_query, EndpointClient(endpoint), client) == 0)
                text = snd_seq_client_info_get_name(client);
        }
        else if (snd_seq_get_any_port_info(m_query, EndpointClient(endpoint), EndpointPort(endpoint), port) ==
                 0)
        {
            text = snd_seq_port_info_get_name(port);
        }
        if (text && *text)
        {
            // The text lies inside the info structures, so it is copied before they are freed.
            value = text;
            status = kNoError;
        }
        else if (text)
        {
            status = kNoProperty;
        }
        snd_seq_client_info_free(client);
        snd_seq_port_info_free(port);
        return status;
    }

    // Opens the handle before taking m_guard, so other calls are not held up by it. On failure
    // `ref` stays 0. The notify procedure and its argument are not used.
    Status ClientCreate(std::string_view name, NotifyProc, void*, ClientRef& ref) override
    {
        ref = 0;
        snd_lib_error_set_handler(&Quiet);
        snd_seq_t* seq = nullptr;
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return kUnspecified;
        // A string_view need not end in a null character, so a std::string supplies one.
        snd_seq_set_client_name(seq, std::string(name).c_str());
        auto client = std::make_unique<Client>();
        client->seq = seq;
        client->id = snd_seq_client_id(seq);
        std::lock_guard<std::mutex> lock(m_guard);
        ref = m_nextRef++;
        // Remembered so that List leaves this client's own ports out of the endpoints.
        m_ours.push_back(client->id);
        m_clients[ref] = std::move(client);
        return kNoError;
    }

    // Takes the client and its ports out of the tables under m_guard, then stops the thread with
    // the lock released, so a read procedure waiting for m_guard can still finish. The local
    // pointer keeps the Client alive until the thread is joined.
    Status ClientDispose(ClientRef ref) override
    {
        std::unique_ptr<Client> client;
        {
            std::lock_guard<std::mutex> lock(m_guard);
            auto at = m_clients.find(ref);
            if (at == m_clients.end()) return kInvalidClient;
            client = std::move(at->second);
            m_clients.erase(at);
            for (auto port = m_ports.begin(); port != m_ports.end();)
                port = port->second.client == ref ? m_ports.erase(port) : std::next(port);
            m_ours.erase(std::remove(m_ours.begin(), m_ours.end(), client->id), m_ours.end());
        }
        // The thread polls and reads this handle, so it must have ended before the close. Closing
        // also removes the client's ALSA ports, which is why they are not deleted one by one.
        StopReader(*client);
        snd_seq_close(client->seq);
        return kNoError;
    }

    Status InputPortCreate(ClientRef ref, std::string_view name, ReadProc read, void* refCon,
                           PortRef& port) override
    {
        return CreatePort(ref, name, read, refCon, port);
    }

    Status OutputPortCreate(ClientRef ref, std::string_view name, PortRef& port) override
    {
        return CreatePort(ref, name, nullptr, nullptr, port);
    }

    Status PortDispose(PortRef ref) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        auto at = m_ports.find(ref);
        if (at == m_ports.end()) return kInvalidPort;
        // The lookup cannot fail: ClientDispose removes a client's ports together with the client,
        // under this same lock.
        Client& client = *m_clients.at(at->second.client);
        {
            // Waits for a read procedure of this client that is under way.
            std::lock_guard<std::mutex> reading(client.reading);
            snd_seq_delete_simple_port(client.seq, at->second.alsaPort);
            // Does nothing for an output port, which has no entry here. The reader thread keeps
            // running even after the last input port is gone, until ClientDispose.
            client.ports.erase(at->second.alsaPort);
        }
        m_ports.erase(at);
        return kNoError;
    }

    // Subscribes the ALSA port to the source and stores connRefCon under the endpoint's value, the
    // same key Read builds from an event's sender. Connecting the same source again replaces the
    // stored pointer. Output ports are refused with kInvalidPort.
    Status PortConnectSource(PortRef ref, EndpointRef source, void* connRefCon) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        auto at = m_ports.find(ref);
        if (at == m_ports.end() || !at->second.input) return kInvalidPort;
        if (!(source & kEndpointTag)) return kInvalidEndpoint;
        Client& client = *m_clients.at(at->second.client);
        if (snd_seq_connect_from(client.seq, at->second.alsaPort, EndpointClient(source),
                                 EndpointPort(source)) < 0)
            return kUnspecified;
        std::lock_guard<std::mutex> reading(client.reading);
        client.ports[at->second.alsaPort].connections[source] = connRefCon;
        return kNoError;
    }

    Status PortDisconnectSource(PortRef ref, EndpointRef source) override
    {
        std::lock_guard<std::mutex> lock(m_guard);
        auto at = m_ports.find(ref);
        if (at == m_ports.end() || !at->second.input) return kInvalidPort;
        Client& client = *m_clients.at(at->second.client);
        // The result is not looked at, so disconnecting a source that is not connected, or has
        // already vanished, still gives kNoError.
        snd_seq_disconnect_from(client.seq, at->second.alsaPort, EndpointClient(source),
                                EndpointPort(source));
        std::lock_guard<std::mutex> reading(client.reading);
        client.ports[at->second.alsaPort].connections.erase(source);
        return kNoError;
    }

private:
    // What the reader thread needs to deliver an event; output ports have none.
    struct InputPort
    {
        ReadProc read = nullptr;
        void* refCon = nullptr;
        std::map<EndpointRef, void*> connections;
    };
    // Held through a unique_ptr, so its address stays the same while the reader thread works with
    // a reference to it.
    struct Client
    {
        snd_seq_t* seq = nullptr;
        int id = -1;
        // Held by the reader while it dispatches, and by whoever changes `ports`.
        std::mutex reading;
        // Keyed by ALSA port number, because that is what an event carries as its destination, and
        // not by PortRef.
        std::map<int, InputPort> ports;
        pthread_t reader{};
        bool hasReader = false;
        // An eventfd that StopReader writes to in order to end the poll in Read.
        int wake = -1;
    };
    struct Port
    {
        ClientRef client = 0;
        int alsaPort = -1;
        bool input = false;
    };

    // Called with m_guard held. The open is tried once: after a failure later calls return false
    // at once, so the lists stay empty.
    bool Query()
    {
        if (m_query) return true;
        if (m_triedQuery) return false;
        m_triedQuery = true;
        snd_lib_error_set_handler(&Quiet);
        return snd_seq_open(&m_query, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) == 0;
    }

    // Called with m_guard held. Empties both lists first, so they are also empty when the
    // sequencer cannot be opened. A port that can be both read and written appears in both.
    void List()
    {
        m_sources.clear();
        m_destinations.clear();
        if (!Query()) return;
        const int self = snd_seq_client_id(m_query);
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_malloc(&client);
        snd_seq_port_info_malloc(&port);
        // The queries look for the next number above the one stored, so -1 starts them at client
        // 0, and likewise at port 0 below.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_query, client) >= 0)
        {
            const int id = snd_seq_client_info_get_client(client);
            // The system client's timer and announcements are no MIDI, and our own ports
            // are no one else's endpoints.
            if (id == SND_SEQ_CLIENT_SYSTEM || id == self ||
                std::find(m_ours.begin(), m_ours.end(), id) != m_ours.end())
                continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_query, port) >= 0)
            {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                const EndpointRef endpoint = MakeEndpoint(id, snd_seq_port_info_get_port(port));
                // Both bits are required: the port must be readable and must also let others
                // subscribe to it.
                if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) ==
                    (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ))
                    m_sources.push_back(endpoint);
                if ((caps & (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) ==
                    (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE))
                    m_destinations.push_back(endpoint);
            }
        }
        snd_seq_client_info_free(client);
        snd_seq_port_info_free(port);
    }

    // A non-null `read` is what makes the port an input port. On failure `port` stays 0 and
    // nothing is left registered.
    Status CreatePort(ClientRef ref, std::string_view name, ReadProc read, void* refCon, PortRef& port)
    {
        port = 0;
        std::lock_guard<std::mutex> lock(m_guard);
        auto at = m_clients.find(ref);
        if (at == m_clients.end()) return kInvalidClient;
        Client& client = *at->second;
        const bool input = read != nullptr;
        // Capabilities say what others may do with the port, so they look reversed: an input port
        // is one that others write to, an output port one that they read from.
        const unsigned caps = input ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                    : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        const int alsaPort =
            snd_seq_create_simple_port(client.seq, std::string(name).c_str(), caps,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (alsaPort < 0) return kUnspecified;
        if (input)
        {
            {
                std::lock_guard<std::mutex> reading(client.reading);
                // Registered before the thread starts, so the thread finds the port from its first
                // event on.
                client.ports[alsaPort] = InputPort{read, refCon, {}};
            }
            if (!client.hasReader && !StartReader(client))
            {
                // Without a thread nothing would be delivered, so the new port is undone. No
                // reader exists at this point, hence the erase without `reading`.
                snd_seq_delete_simple_port(client.seq, alsaPort);
                client.ports.erase(alsaPort);
                return kUnspecified;
            }
        }
        port = m_nextRef++;
        m_ports[port] = Port{ref, alsaPort, input};
        return kNoError;
    }

    // Creates the wake descriptor before the thread, since Read picks it up as it starts.
    // hasReader is set only on success, so the next input port tries again after a failure.
    static bool StartReader(Client& client)
    {
        client.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (client.wake < 0) return false;
        if (pthread_create(&client.reader, nullptr, &AlsaSequencer::Read, &client) != 0)
        {
            close(client.wake);
            client.wake = -1;
            return false;
        }
        client.hasReader = true;
        return true;
    }

    static void StopReader(Client& client)
    {
        if (!client.hasReader) return;
        const std::uint64_t one = 1;
        // The count stays in the eventfd because nobody reads it, so the signal is not lost if the
        // thread has yet to reach its poll.
        ssize_t written = write(client.wake, &one, sizeof one);
        (void)written;
        pthread_join(client.reader, nullptr);
        close(client.wake);
        client.hasReader = false;
    }

    // The thread body: waits for the sequencer or the wake descriptor, then empties the event
    // queue. Read procedures run here with `reading` held, so one that disposes of, connects or
    // disconnects a port of the same client would wait for itself.
    static void* Read(void* argument)
    {
        Client& client = *static_cast<Client*>(argument);
        snd_midi_event_t* decoder = nullptr;
        if (snd_midi_event_new(1024, &decoder) < 0) return nullptr;
        // Every message carries its own status byte.
        snd_midi_event_no_status(decoder, 1);
        const int count = snd_seq_poll_descriptors_count(client.seq, POLLIN);
        // Slot 0 is the wake descriptor and ALSA's own descriptors follow, hence one more than
        // `count`.
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(client.seq, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
        fds[0] = {client.wake, POLLIN, 0};
        PacketListBuilder packets;
        std::uint8_t bytes[1024];
        for (;;)
        {
            if (poll(fds.data(), fds.size(), -1) < 0)
            {
                if (errno == EINTR) continue;
                break;
            }
            // Checked before any input is taken, so a stop request wins over events still queued.
            if (fds[0].revents & POLLIN) break;
            snd_seq_event_t* event = nullptr;
            // The handle was opened with SND_SEQ_NONBLOCK, so an empty queue gives a negative
            // result and control returns to poll.
            while (snd_seq_event_input(client.seq, &event) >= 0 && event)
            {
                const long length = snd_midi_event_decode(decoder, bytes, sizeof bytes, event);
                // Events with no MIDI bytes to show, such as subscription notices, end here.
                if (length <= 0) continue;
                packets.Clear();
                packets.Add(Now(), bytes, static_cast<std::size_t>(length));
                std::lock_guard<std::mutex> reading(client.reading);
                auto port = client.ports.find(event->dest.port);
                if (port == client.ports.end()) continue;
                auto connection =
                    port->second.connections.find(MakeEndpoint(event->source.client, event->source.port));
                // An event from a sender with no stored connection is still delivered, with a null
                // connRefCon.
                void* connRefCon =
                    connection == port->second.connections.end() ? nullptr : connection->second;
                port->second.read(packets.Get(), port->second.refCon, connRefCon);
            }
        }
        snd_midi_event_free(decoder);
        return nullptr;
    }

    std::mutex m_guard;
    snd_seq_t* m_query = nullptr;
    bool m_triedQuery = false;
    std::vector<EndpointRef> m_sources;
    std::vector<EndpointRef> m_destinations;
    std::vector<int> m_ours;
    std::map<ClientRef, std::unique_ptr<Client>> m_clients;
    std::map<PortRef, Port> m_ports;
    // Shared by clients and ports and started at 1, which leaves 0 free for "not created".
    std::uint32_t m_nextRef = 1;
};
} // namespace

// Creating the object opens nothing; a handle is opened by the first enumeration, name query or
// ClientCreate.
Services& GetAlsaSequencer()
{
    // Never destroyed: reader threads of clients still open at exit keep using it.
    static auto* sequencer = new AlsaSequencer;
    return *sequencer;
}
} // namespace Platform::Midi
