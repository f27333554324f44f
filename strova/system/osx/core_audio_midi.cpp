#include "strova/system/base/atomic.h"
#include "strova/core/convert.h"
#include "strova/system/osx/core_audio.h"

#include <string>

namespace Strova::System::OSX
{
namespace
{
using namespace Platform::Midi;

constexpr u32 kInputs = 0;
constexpr u32 kOutputs = 1;
constexpr u32 kClockDivider = 32;
// Room for 127 bytes and the terminator.
constexpr std::size_t kNameBytes = 127;

// How far an event may fill a block's buffer. A full buffer cannot give up a slot the audio
// thread may already be reading, so the slots at its end are kept: controllers and bends stop
// short of what starts notes, and starts short of what ends them, or a dense stream in front
// of a note's end would leave the note hanging.
u32 MidiBufferRoom(const AudioPlugin::Event& event, u32 size)
{
    if (!event.StartsOrEndsNotes()) return size - size / 4;
    const bool starts = (event.GetStatus() & 0xF0) == 0x90 && event.GetData2() != 0;
    return starts ? size - size / 8 : size;
}

Array<wchar_t> WideFromPlatform(std::string text)
{
    if (text.size() > kNameBytes)
    {
        // Cut before a character that would not fit whole.
        std::size_t end = kNameBytes;
        while (end > 0 && (static_cast<u8>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    Array<wchar_t> wide;
    DecodeUTF8({text.data(), static_cast<u32>(text.size())}, wide);
    return wide;
}

bool IsStatus(u8 byte) { return byte >= 0x80; }

// Each message is cut by its own status byte. System exclusive runs to its end byte;
// other system common and real-time messages that are not passed on are skipped with
// their data; data bytes without a status of their own (running status) are dropped.
template <class Emit> void SplitMessages(const u8* data, u32 length, Emit&& emit)
{
    u32 at = 0;
    while (at < length)
    {
        const u8 status = data[at];
        if (status >= 0xF8 && status <= 0xFC)
        {
            emit(data + at, 1u);
            ++at;
        }
        else if (status == 0xF0)
        {
            while (++at < length && data[at] != 0xF7)
            {
            }
            ++at;
        }
        else if (status >= 0xF0 || !IsStatus(status))
        {
            while (++at < length && !IsStatus(data[at]))
            {
            }
        }
        else
        {
            const u32 size = CoreAudio::kMidiTypeToSize[status >> 4];
            u32 taken = 1;
            while (taken < size && at + taken < length && !IsStatus(data[at + taken]))
                ++taken;
            // A message cut short by the end or by the next status byte is lost; that
            // byte starts the next message.
            if (taken == size) emit(data + at, size);
            at += taken;
        }
    }
}
} // namespace

Array<Array<wchar_t>> CoreAudio::GetMidiPorts(bool output) const
{
    Array<Array<wchar_t>> names;
    for (const MidiPortEntry& entry : m_midiPorts[output ? kOutputs : kInputs])
        names.Push(Get<0>(entry));
    return names;
}

void CoreAudio::EnableMidiPort(bool output, u32 index, bool enable)
{
    const u32 direction = output ? kOutputs : kInputs;
    if (index >= m_midiPorts[direction].GetSize()) return;
    Pause();
    MidiPort& port = Get<1>(m_midiPorts[direction][index]);
    if (port.client) m_midiPortKinds[direction].close(*this, port);
    if (enable) m_midiPortKinds[direction].open(*this, port);
    Resume();
}

bool CoreAudio::MidiPortEnabled(bool output, u32 index) const
{
    const Array<MidiPortEntry>& ports = m_midiPorts[output ? kOutputs : kInputs];
    return index < ports.GetSize() && Get<1>(ports[index]).port != 0;
}

void CoreAudio::OpenMidiInPort(CoreAudio&, MidiPort& port)
{
    Services& services = GetServices();
    services.ClientCreate("MIDI_IN_CLIENT", nullptr, nullptr, port.client);
    services.InputPortCreate(port.client, "MIDI_IN", &CoreAudio::ProcessMidiInCallback, &port, port.port);
    services.PortConnectSource(port.port, port.endpoint, nullptr);
}

void CoreAudio::CloseMidiInPort(CoreAudio&, MidiPort& port)
{
    Services& services = GetServices();
    services.PortDisconnectSource(port.port, port.endpoint);
    services.PortDispose(port.port);
    services.ClientDispose(port.client);
    port.client = 0;
    port.port = 0;
}

void CoreAudio::OpenMidiOutPort(CoreAudio&, MidiPort& port)
{
    Services& services = GetServices();
    services.ClientCreate("MIDI_OUT_CLIENT", nullptr, nullptr, port.client);
    services.OutputPortCreate(port.client, "MIDI_OUT", port.port);
}

void CoreAudio::CloseMidiOutPort(CoreAudio&, MidiPort& port)
{
    Services& services = GetServices();
    services.PortDispose(port.port);
    services.ClientDispose(port.client);
    port.client = 0;
    port.port = 0;
}

void CoreAudio::GetMidiPortName(u32 endpoint, u32 index, Array<wchar_t>& name)
{
    Services& services = GetServices();
    std::string text;
    if (services.GetStringProperty(endpoint, Property::kModel, text) == kNoError)
    {
        name = WideFromPlatform(text);
    }
    else
    {
        name = L"Port ";
        name += ToWString(index).GetView();
    }
    name += L' ';
    text.clear();
    if (services.GetStringProperty(endpoint, Property::kName, text) == kNoError)
        name += WideFromPlatform(text).GetView();
}

void CoreAudio::OnClock(void* data)
{
    auto* host = static_cast<CoreAudio*>(data);
    host->m_clockCounter = (host->m_clockCounter + 1) % kClockDivider;
    if (host->m_clockCounter != 0) return;
    host->RescanMidiPorts();
}

void CoreAudio::RescanMidiPorts()
{
    const u32 counts[2] = {m_midiPortKinds[kInputs].getCount(), m_midiPortKinds[kOutputs].getCount()};
    if (counts[kInputs] == m_midiPorts[kInputs].GetSize() &&
        counts[kOutputs] == m_midiPorts[kOutputs].GetSize())
        return;

    Pause();
    for (u32 direction : {kInputs, kOutputs})
    {
        const MidiPortKind& kind = m_midiPortKinds[direction];
        Array<MidiPortEntry>& ports = m_midiPorts[direction];
        // Closed before the array moves: an open port's read procedure points into it.
        Array<Array<wchar_t>> reopen;
        for (MidiPortEntry& entry : ports)
            if (Get<1>(entry).client)
            {
                reopen.Push(Get<0>(entry));
                kind.close(*this, Get<1>(entry));
            }
        ports.SetSize(0);
        ports.SetSize(counts[direction]);
        for (u32 i = 0; i < counts[direction]; ++i)
        {
            MidiPort& port = Get<1>(ports[i]);
            port.endpoint = kind.getEndpoint(i);
            GetMidiPortName(port.endpoint, i, Get<0>(ports[i]));
            port.index = static_cast<u16>(i);
            port.client = 0;
            port.port = 0;
            for (const Array<wchar_t>& name : reopen)
                if (name == Get<0>(ports[i]))
                {
                    kind.open(*this, port);
                    break;
                }
        }
    }
    m_devicesChanged->Notify();
    Resume();
}

void CoreAudio::ProcessMidiInCallback(const PacketList* list, void* data, void*)
{
    CoreAudio* host = st_self;
    if (!host || !list) return;
    const u16 index = static_cast<const MidiPort*>(data)->index;
    const Packet* packet = &list->packet[0];
    for (u32 i = 0; i < list->numPackets; ++i, packet = NextPacket(packet))
    {
        const u32 length = packet->length;
        SplitMessages(packet->data, length,
                      [&](const u8* bytes, u32 size) { host->WriteMidiEvent(index, bytes, size); });
    }
}

void CoreAudio::WriteMidiEvent(u16 port, const u8* bytes, u32 length)
{
    AudioPlugin::Event event =
        AudioPlugin::Event::Midi(0, port, bytes[0], length > 1 ? bytes[1] : 0, length > 2 ? bytes[2] : 0);
    const u32 room = MidiBufferRoom(event, kMidiBufferSize);
    std::lock_guard<std::mutex> lock(m_midiWriters);
    u32 state = Strova::System::AtomicLoad(m_midiState, Strova::System::kAcquire);
    for (;;)
    {
        const u32 count = state & 0xFFFFu;
        // A full buffer keeps what it has: the block gets its first events, not its last.
        if (count >= room)
        {
            Strova::System::AtomicFetchAdd(m_midiDropped, 1u, Strova::System::kRelaxed);
            return;
        }
        // The slot is past what the audio thread may be reading; it becomes visible with
        // the count. A failed exchange means the audio thread took the buffer: try again
        // on the new one.
        m_midiEvents[state >> 16][count] = event;
        if (Strova::System::AtomicCompareExchange(m_midiState, state, state + 1, Strova::System::kRelease, Strova::System::kAcquire))
            return;
    }
}

u32 CoreAudio::GetDroppedMidiEvents() const { return Strova::System::AtomicLoad(m_midiDropped, Strova::System::kRelaxed); }
} // namespace Strova::System::OSX
