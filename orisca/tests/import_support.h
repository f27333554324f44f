#pragma once
// What the import tests share: the Python generators and a snapshot of the engine's state.
#include "orisca/tests/support.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include "testing/source_dir.h"
#include <cstring>
#include <string>
#include <vector>

namespace OriscaTest
{
// Runs a generator of orisca/tests with its arguments and the description on its input and
// returns the file it wrote.
inline std::vector<u8> Generate(const std::string& script, const std::string& kind, const std::string& description)
{
    Testing::TempFolder scratch("orisca-gen");
    const std::string out = scratch / "out";
    const Testing::ToolRun run = Testing::RunProgram(
        {Testing::kPython, std::string(Testing::SourceDir()) + "/orisca/tests/" + script, kind, out}, description);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(out);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// The engine's whole chunk: equal before and after means nothing changed.
inline std::vector<u8> Snapshot(const OriscaX::Engine& engine)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    engine.OnEncodeChunk(encoder);
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// What a zone keeps for its missing file under "MissingTrim" or "MissingLoop"; (-1, -1) when
// nothing.
inline SamplerV3::FrameRange Pending(const Zone& zone, const char* name)
{
    Strova::Object* found = nullptr;
    zone.properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(name)), found);
    SamplerV3::FrameRange range{-1, -1};
    if (found && static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetSize() >= 8)
        std::memcpy(&range, static_cast<const Strova::File::ByteArray*>(found)->GetValue().GetData(), 8);
    return range;
}

// The engine's chunk read into the other rig's engine, as saving and reopening does.
inline bool Reopen(const Rig& from, Rig& into)
{
    const std::vector<u8> saved = Snapshot(*from.engine);
    Strova::Data::Decoder decoder(saved.data(), u32(saved.size()));
    Strova::Array<wchar_t> error;
    return into.engine->OnDecodeChunk(SamplerV3::Class::kChunkVersion, decoder, false, error);
}

// Index of the parameter key in the group's set.
inline u32 ParamIndex(const Group& group, Strova::Key key)
{
    const Zove::Param::Allocation& set = group.parameters->GetStorage();
    for (u32 i = 0; i < set.GetCount(); ++i)
        if (set.keys[i] == key) return i;
    return ~0u;
}
inline DSP::Integral32 Param(const Group& group, Strova::Key key)
{
    const u32 i = ParamIndex(group, key);
    return i == ~0u ? DSP::Integral32(0xDEADBEEFu) : group.parameters->GetStorage().GetValue(i);
}
inline std::vector<const Group*> Groups(const SamplerV3::Component& component)
{
    std::vector<const Group*> out;
    for (const Group& g : component.groups)
        out.push_back(&g);
    return out;
}
inline std::vector<const Zone*> Zones(const Group& group)
{
    std::vector<const Zone*> out;
    for (const Zone& z : group.zones)
        out.push_back(&z);
    return out;
}
} // namespace OriscaTest
