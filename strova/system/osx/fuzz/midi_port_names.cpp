// Names that MIDI devices give their endpoints, through the host's naming of its ports: the
// model and the port name are each cut to 127 bytes on a character boundary, and valid UTF-8
// comes back as the same characters.
#include "platform/midi/fake.h"
#include "strova/core/convert.h"
#include "strova/system/osx/core_audio.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
using namespace Strova;

bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > text.size()) return false;
        char32_t code = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k)
        {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
            code = code << 6 | (text[i + k] & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
        i += n;
    }
    return true;
}

// Whether written is what the name becomes: all of it up to 127 bytes, else a cut no more
// than one character short of that.
bool IsCutOf(const std::string& written, const std::string& text)
{
    if (text.compare(0, written.size(), written) != 0) return false;
    return text.size() <= 127 ? written.size() == text.size() : written.size() <= 127 && written.size() >= 124;
}
} // namespace

namespace
{
// The MIDI fake, made once.
struct Rig
{
    Platform::Midi::Fake* midi = []
    {
        auto* fake = new Platform::Midi::Fake();
        Platform::Midi::SetServices(fake);
        return fake;
    }();
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    auto& midi = rig.midi;
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = text.find('\0');
    Platform::Midi::Fake::Endpoint endpoint;
    const std::string model = text.substr(0, split);
    const std::string name = split == std::string::npos ? std::string() : text.substr(split + 1);
    if (data[0] & 1) endpoint.model = model;
    if (data[0] & 2) endpoint.name = name;
    const Platform::Midi::EndpointRef ref = midi->AddSource(endpoint);
    Array<wchar_t> wide;
    System::OSX::CoreAudio::GetMidiPortName(ref, 7, wide);
    midi->RemoveSource(0);

    Array<char> bytes;
    EncodeUTF8(wide.GetView(), bytes);
    const std::string written(bytes.CStr(), bytes.GetSize());
    if (!(data[0] & 1) || !(data[0] & 2) || !IsUtf8(model) || !IsUtf8(name)) return 0;
    // Both given and valid: the cut model, one space, the cut name.
    for (std::size_t space = 0; space < written.size(); ++space)
        if (written[space] == ' ' && IsCutOf(written.substr(0, space), model) &&
            IsCutOf(written.substr(space + 1), name))
            return 0;
    __builtin_trap();
}
