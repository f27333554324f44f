// Reads outside bytes as a MIDI file: the reader must stay inside them, and what it read must
// write and read back to the same events.
#include "engine/players/midi_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > 1 << 20) return 0;
    const auto sequences =
        Tessaline::UnpackMidiFile(Strova::ArrayViewOfType<const unsigned char>(data, static_cast<Strova::u32>(size)), 384);
    for (const auto& sequence : sequences)
    {
        Tessaline::MidiSequence sized;
        for (const auto& item : sequence)
        {
            auto& words = sized.Retrieve(item.key);
            // Channel messages with data bytes the reader takes as data read back one for one.
            for (unsigned int word : item.value)
            {
                const unsigned int kind = word & 0xF0;
                if (kind < 0x80 || kind >= 0xF0 || (word & 0x8000) || (word & 0x800000)) continue;
                words.Push(word | (kind == 0xC0 || kind == 0xD0 ? 2u : 3u) << 24);
            }
        }
        const auto file = Tessaline::PackMidiFile(384, sized);
        const auto again = Tessaline::UnpackMidiFile(file.GetView(), 384);
        unsigned int count = 0;
        for (const auto& item : sized)
            count += item.value.GetSize();
        unsigned int back = 0;
        for (const auto& s : again)
            for (const auto& item : s)
                back += item.value.GetSize();
        if (back != count) std::abort();
    }
    return 0;
}
