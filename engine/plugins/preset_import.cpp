/*
 * Loads a VST2 program or bank held in memory into a module's plug-in. CreateFromPreset checks the
 * header and branches on the file's kind: lists of parameter values go through ApplyPreset, while
 * chunk files hand the plug-in a block of its own data. Before values are set, IdentityCheck makes
 * sure that the module runs the plug-in the file names, reopening it from the registry if needed.
 * An opener has to outlive the setting of the values, because its end passes them to the module.
 */
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "platform/vst/vst2.h"

#include <cstring>
#include <optional>

namespace Tessaline::Engine
{
using namespace Strova;
namespace Vst2 = Platform::Vst2;

namespace
{
constexpr ArrayViewOfType<const wchar_t> kUnknownPlugin(L"Unknown plugin");

u32 BigEndian(ArrayViewOfType<const u8> data, u64 offset)
{
    // A read past the end gives 0 instead of failing, so a field cut off by a short file looks
    // like a zero.
    if (offset + 4 > data.size) return 0;
    const u8* p = data.data + offset;
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

float BigEndianFloat(ArrayViewOfType<const u8> data, u64 offset)
{
    const u32 bits = BigEndian(data, offset);
    float value;
    // The bits are copied, not converted: 3F 80 00 00 becomes 1.0.
    std::memcpy(&value, &bits, 4);
    return value;
}

iVST2* AsVst2(PluginProcessor& processor)
{
    return processor.GetStatus() != 0 && processor.GetFormat() == Key("VST2") ? dynamic_cast<iVST2*>(&processor)
                                                                              : nullptr;
}

bool HasID(PluginProcessor& processor, const u8 (&id)[4])
{
    const ArrayViewOfType<const u8> own = processor.GetPluginID();
    return own.size == 4 && std::memcmp(own.data, id, 4) == 0;
}

// The program name at offset 28: up to its first zero, at most 27 bytes, then a zero.
void ProgramName(ArrayViewOfType<const u8> record, char (&name)[28])
{
    // Clearing the whole buffer provides the final zero, since the loop writes no further than
    // index 26.
    std::memset(name, 0, sizeof(name));
    for (u32 i = 0; i < 27 && Vst2::Preset::kPrgName + i < record.size; ++i)
    {
        const u8 c = record[Vst2::Preset::kPrgName + i];
        if (c == 0) break;
        name[i] = char(c);
    }
}

// Makes the module run the plug-in the file was saved from: the running one when it has the
// file's ID, else the registry's plug-in with that ID. Nothing changes when neither exists.
// The opener, when one was needed, finishes when the caller lets it go.
bool IdentityCheck(Plugin& module, ArrayViewOfType<const u8> data, std::optional<Plugin::Opener>& opener)
{
    const u32 fxID = BigEndian(data, Vst2::Preset::kFxID);
    u8 id[4];
    // The ID is compared in the processor's byte order: on a little-endian one, 41 42 43 44 in the
    // file becomes 44 43 42 41 here.
    std::memcpy(id, &fxID, 4);
    // The opener stays empty on this path, which is how ShowValues knows that the running plug-in
    // was kept.
    if (AsVst2(module.GetProcessor()) && HasID(module.GetProcessor(), id)) return true;
    // If the registry does not exist yet, this call builds it, which may also start a scan.
    for (const Data::Dynamic& record : PluginRegistry::Aquire(true).GetPlugins())
    {
        if (!PluginRecord::HasIdentity(record, Key("VST2").value, ArrayViewOfType<const u8>(id, 4))) continue;
        opener.emplace(module, PluginRecord::GetPath(record), Key("VST2"), ArrayViewOfType<const u8>(id, 4));
        // Only the first matching record is tried. The processor is tested again because callers
        // dereference the cast without a check once this function returns true.
        return AsVst2(module.GetProcessor()) && HasID(module.GetProcessor(), id);
    }
    return false;
}

// A reopened plug-in's values reach the module when its opener finishes; the running one's are
// pulled here, or its parameters would go on showing the values from before the file.
void ShowValues(Plugin& module, const std::optional<Plugin::Opener>& opener)
{
    if (!opener) module.GetProcessor().SyncToParameterSet();
}

bool ApplyPreset(Plugin& module, ArrayViewOfType<const u8> record, PluginProcessor::WText& error)
{
    if (BigEndian(record, Vst2::Preset::kFxMagic) != Vst2::fMagic) return false;
    const u32 stored = BigEndian(record, Vst2::Preset::kNumParams);
    // The size test keeps the unsigned subtraction from wrapping. With 40 bytes after the header
    // there is room for 10 values, so a program claiming 11 is refused.
    const u64 room = record.size > Vst2::Preset::kParams ? (record.size - Vst2::Preset::kParams) / 4 : 0;
    // A program cut short of the values it names is damaged.
    if (stored > room) return false;
    std::optional<Plugin::Opener> opener;
    if (!IdentityCheck(module, record, opener))
    {
        error = PluginProcessor::WText(kUnknownPlugin);
        return false;
    }
    iVST2& plugin = *AsVst2(module.GetProcessor());
    char name[28];
    ProgramName(record, name);
    // The name goes to the current program; for a bank, that is the one CreateFromPreset has just
    // selected.
    plugin.Dispatch(Vst2::effSetProgramName, 0, 0, name, 0.0f);
    // The file and the plug-in may disagree on the number of parameters. Ten stored values set
    // eight on a plug-in with eight, and leave the last two of twelve untouched.
    const u64 count = std::min<u64>(plugin.GetNumParams(), stored);
    for (u32 k = 0; k < count; ++k)
        plugin.SetParameter(k, BigEndianFloat(record, Vst2::Preset::kParams + 4ull * k));
    ShowValues(module, opener);
    return true;
}
} // namespace

bool iVST2::CreateFromPreset(Plugin& module, Zove::Core::Access&, Bytes data, WText& error)
{
    // These refusals leave the error text unchanged, unlike an unknown plug-in.
    if (data.size < Vst2::Preset::kMinimumSize || BigEndian(data, Vst2::Preset::kChunkMagic) != Vst2::cMagic ||
        BigEndian(data, Vst2::Preset::kVersion) > 2)
        return false;
    switch (BigEndian(data, Vst2::Preset::kFxMagic))
    {
    case Vst2::fMagic:
        return ApplyPreset(module, data, error);
    case Vst2::bankMagic:
    {
        // Unlike a single program, this kind of bank needs a VST2 plug-in already running;
        // ApplyPreset may still replace it with the one the file names.
        if (!AsVst2(module.GetProcessor()))
        {
            error = WText(kUnknownPlugin);
            return false;
        }
        const u32 programs = BigEndian(data, Vst2::Bank::kNumPrograms);
        u64 offset = Vst2::Bank::kHeaderSize;
        for (u32 i = 0; i < programs; ++i)
        {
            // The stored size leaves out the entry's first 8 bytes: 200 means 208 in all. The sum
            // is 64-bit so that a huge size cannot wrap past the check below, and the added 8
            // makes every round advance, whatever the program count claims.
            const u64 size = u64(BigEndian(data, offset + Vst2::Preset::kByteSize)) + 8;
            if (offset + size > data.size) return false;
            // The processor is looked up again each round, because ApplyPreset may have replaced
            // it.
            if (iVST2* plugin = AsVst2(module.GetProcessor())) plugin->Dispatch(Vst2::effSetProgram, 0, i, nullptr, 0.0f);
            // A failure here ends the import with the earlier programs already set.
            if (!ApplyPreset(module, data.Sub(u32(offset), u32(size)), error)) return false;
            offset += size;
        }
        if (iVST2* plugin = AsVst2(module.GetProcessor())) plugin->Dispatch(Vst2::effSetProgram, 0, 0, nullptr, 0.0f);
        return true;
    }
    case Vst2::chunkBankMagic:
    {
        const u32 size = BigEndian(data, Vst2::Bank::kChunkSize);
        if (u64(Vst2::Bank::kChunk) + size > data.size) return false;
        std::optional<Plugin::Opener> opener;
        if (!IdentityCheck(module, data, opener))
        {
            error = WText(kUnknownPlugin);
            return false;
        }
        iVST2& plugin = *AsVst2(module.GetProcessor());
        // Index 0 marks the chunk as a whole bank; the single-program case below passes 1.
        plugin.Dispatch(Vst2::effSetChunk, 0, intptr_t(size), const_cast<u8*>(data.data + Vst2::Bank::kChunk), 0.0f);
        plugin.Dispatch(Vst2::effSetProgram, 0, 0, nullptr, 0.0f);
        ShowValues(module, opener);
        return true;
    }
    case Vst2::chunkPresetMagic:
    {
        const u32 size = BigEndian(data, Vst2::Preset::kProgramChunkSize);
        std::optional<Plugin::Opener> opener;
        // The size is tested first, so a file cut short never causes a plug-in to be reopened.
        if (u64(Vst2::Preset::kProgramChunk) + size > data.size || !IdentityCheck(module, data, opener))
        {
            error = WText(kUnknownPlugin);
            return false;
        }
        iVST2& plugin = *AsVst2(module.GetProcessor());
        plugin.Dispatch(Vst2::effSetChunk, 1, intptr_t(size), const_cast<u8*>(data.data + Vst2::Preset::kProgramChunk),
                        0.0f);
        char name[28];
        ProgramName(data, name);
        // Sent after the chunk, so that the name in the file's header stands even if the chunk
        // brought another.
        plugin.Dispatch(Vst2::effSetProgramName, 0, 0, name, 0.0f);
        WText label;
        for (const char* c = name; *c; ++c)
            label.Push(wchar_t(u8(*c)));
        module.GetStandard().SetLabel(label);
        ShowValues(module, opener);
        return true;
    }
    default:
        error = WText(kUnknownPlugin);
        return false;
    }
}
} // namespace Tessaline::Engine
