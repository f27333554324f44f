/*
 * Provides a two-channel effect inside the test program, reached through the entry point that
 * GetFunction hands out. Without input bytes it behaves plainly, with four stored parameters; with
 * them, its answers are drawn from the bytes in call order, so the same bytes and the same calls
 * give the same answers. All state is in file globals, so a new library object redirects the one
 * effect.
 */
#include "testing/fake_vst2_effect.h"

#include <algorithm>
#include <cstring>

using namespace Platform::Vst2;

namespace
{
const std::uint8_t* g_bytes = nullptr;
std::uint32_t g_size = 0, g_at = 0;
AEffect g_effect;
std::uint8_t g_chunk[1024];

// Input that runs out reads as zeros: with 2 bytes left, a 4-byte read fills the first two and
// leaves the rest zero. The inner min keeps the subtraction from wrapping once g_at has passed the
// end.
template <class T> T Next()
{
    T value{};
    const std::uint32_t n = std::min<std::uint32_t>(sizeof(T), g_size - std::min(g_at, g_size));
    if (n) std::memcpy(&value, g_bytes + g_at, n);
    g_at += sizeof(T);
    return value;
}

// A non-null pointer of size 0 still counts as fed and yields zeros.
bool Fed() { return g_bytes != nullptr; }

intptr_t Dispatch(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void* ptr, float)
{
    if (!Fed())
    {
        if (opcode == effGetVstVersion) return 2400;
        return 0;
    }
    switch (opcode)
    {
    case effGetChunk:
    {
        // A chunk of some of the input, never longer than what the plug-in really holds.
        const std::uint32_t n = Next<std::uint16_t>() % sizeof(g_chunk);
        for (std::uint32_t i = 0; i < n; ++i)
            g_chunk[i] = Next<std::uint8_t>();
        *static_cast<void**>(ptr) = g_chunk;
        // The host gets a pointer to the shared buffer, which the next effGetChunk overwrites.
        return intptr_t(n);
    }
    case effGetParamName:
    case effGetParamDisplay:
    case effGetProgramName:
    case effGetProgramNameIndexed:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    {
        // Texts of any length the 256-byte buffer holds, NUL or not.
        char* text = static_cast<char*>(ptr);
        const std::uint32_t n = Next<std::uint8_t>();
        for (std::uint32_t i = 0; i < n && i < 256; ++i)
            text[i] = char(Next<std::uint8_t>());
        return 1;
    }
    default:
        return intptr_t(Next<std::int32_t>());
    }
}

float g_params[4];

void SetParameter(AEffect*, std::int32_t index, float value)
{
    if (index >= 0 && index < 4) g_params[index] = value;
}

float GetParameter(AEffect*, std::int32_t index)
{
    // A fed effect ignores what SetParameter stored.
    if (Fed()) return Next<float>();
    return index >= 0 && index < 4 ? g_params[index] : 0.0f;
}

void Copy(AEffect*, float** in, float** out, std::int32_t frames)
{
    for (int ch = 0; ch < 2; ++ch)
        std::memcpy(out[ch], in[ch], sizeof(float) * std::size_t(frames));
}

AEffect* Entry(HostCallback)
{
    g_effect = AEffect{};
    g_effect.magic = kEffectMagic;
    g_effect.dispatcher = &Dispatch;
    g_effect.setParameter = &SetParameter;
    g_effect.getParameter = &GetParameter;
    g_effect.processReplacing = &Copy;
    g_effect.flags = effFlagsCanReplacing;
    g_effect.numInputs = g_effect.numOutputs = 2;
    g_effect.numParams = 4;
    if (Fed())
    {
        // The flag is forced on because processReplacing is set whatever the input says.
        g_effect.flags = Next<std::int32_t>() | effFlagsCanReplacing;
        // The count falls in 0 to 699: 1500 gives 100.
        g_effect.numParams = Next<std::uint16_t>() % 700;
        g_effect.numPrograms = Next<std::uint8_t>();
    }
    return &g_effect;
}
} // namespace

namespace Testing
{
// The bytes are not copied, so they must outlive the effect's use.
FakeVst2Library::FakeVst2Library(const std::uint8_t* bytes, std::uint32_t size)
{
    g_bytes = bytes;
    g_size = size;
    g_at = 0;
}

void* FakeVst2Library::GetFunction(const char* name)
{
    return std::strcmp(name, "VSTPluginMain") == 0 ? reinterpret_cast<void*>(&Entry) : nullptr;
}
} // namespace Testing
