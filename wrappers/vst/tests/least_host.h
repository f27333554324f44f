// What the tests' hosts share: the least a VST 2.4 host answers (its version, and "Test" as its
// vendor and product), and the event list of one note.
#pragma once
#include "platform/vst/vst2.h"

#include <cstring>

namespace VstTest
{
inline intptr_t LeastHost(Platform::Vst2::AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void* ptr, float)
{
    using namespace Platform::Vst2;
    if (opcode == audioMasterVersion) return 2400;
    if ((opcode == audioMasterGetVendorString || opcode == audioMasterGetProductString) && ptr)
        std::strcpy(static_cast<char*>(ptr), "Test");
    return 0;
}

// Note 69 at velocity 100 on channel 1, at the start of the next block, as effProcessEvents
// takes it.
struct NoteA4
{
    NoteA4()
    {
        using namespace Platform::Vst2;
        on.type = kVstMidiType;
        on.byteSize = sizeof on;
        on.midiData[0] = 0x90;
        on.midiData[1] = 69;
        on.midiData[2] = 100;
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&on);
    }
    NoteA4(const NoteA4&) = delete;
    NoteA4& operator=(const NoteA4&) = delete;

    Platform::Vst2::VstMidiEvent on{};
    Platform::Vst2::VstEvents events{};
};
} // namespace VstTest
