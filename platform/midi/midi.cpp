/*
 * Packs time-stamped MIDI bytes into one growing buffer laid out as a PacketList, and picks the
 * Services object that callers talk to. Each Add appends at m_size and raises the count at the
 * buffer's start, so both agree when it returns. The installed pointer is atomic; while it is
 * null, the ALSA sequencer answers.
 */
#include "platform/midi/midi.h"

#include "platform/midi/alsa_sequencer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Platform::Midi
{
namespace
{
std::atomic<Services*> g_installed{nullptr};
constexpr std::size_t kPacketHeader = sizeof(std::uint64_t) + sizeof(std::uint16_t);
} // namespace

PacketListBuilder::PacketListBuilder() { Clear(); }

void PacketListBuilder::Clear()
{
    m_storage.assign(1, 0);
    m_size = sizeof(std::uint32_t);
}

void PacketListBuilder::Add(std::uint64_t timeStamp, const std::uint8_t* data, std::size_t length)
{
    // Runs at least once, so empty data still adds a packet of length 0.
    do
    {
        const std::size_t chunk = std::min<std::size_t>(length, sizeof(Packet::data));
        const std::size_t end = m_size + kPacketHeader + chunk;
        // Three bytes added to an empty list end at 17, which takes 3 words. Growing may move the
        // buffer, so a pointer from Get() must not be kept across an Add.
        m_storage.resize((end + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
        auto* bytes = reinterpret_cast<std::uint8_t*>(m_storage.data());
        const auto packetLength = static_cast<std::uint16_t>(chunk);
        std::memcpy(bytes + m_size, &timeStamp, sizeof timeStamp);
        std::memcpy(bytes + m_size + sizeof timeStamp, &packetLength, sizeof packetLength);
        if (chunk) std::memcpy(bytes + m_size + kPacketHeader, data, chunk);
        m_size = end;
        std::uint32_t count;
        std::memcpy(&count, bytes, sizeof count);
        ++count;
        std::memcpy(bytes, &count, sizeof count);
        data += chunk;
        length -= chunk;
    } while (length > 0);
}

Services& GetServices()
{
    Services* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : GetAlsaSequencer();
}

void SetServices(Services* services) { g_installed.store(services, std::memory_order_release); }
} // namespace Platform::Midi
