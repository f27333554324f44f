/*
 * Extends the network rig with instrument files: text is written to the rig's folder, parsed into
 * an SFZ from a memory stream, then converted into the engine's component. Read and ReadFile stop
 * after parsing, Convert takes a parsed file further, and Import does both steps. The resulting
 * groups and zones can be walked by pointer or dumped as JSON for a comparing script. Each
 * conversion clears the component first, so pointers taken before it should not be used after it.
 */
#pragma once
#include "orisca/sfz.h"
#include "orisca/tests/support.h"
#include "strova/core/convert.h"
#include "strova/file/stream.h"
#include "testing/source_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

namespace OriscaTest
{
using OriscaX::SFZ;

// A rig whose folder holds instruments and their samples, read through the rig's file system.
struct SfzRig : Rig
{
    // Writes the file, making its folders.
    void Put(const std::string& name, const std::string& bytes)
    {
        // Folders that already exist are accepted, so several files can share one.
        std::filesystem::create_directories(std::filesystem::path(folder.Native(name)).parent_path());
        folder.Write(name, bytes);
    }
    void PutWav(const std::string& name, u32 frames = 1000) { Put(name, WavBytes(frames)); }

    // The instrument file written, then read from a stream over its bytes.
    std::unique_ptr<SFZ> Read(const std::string& name, const std::string& text)
    {
        Put(name, text);
        // This reference is held to the end of the scope, so the bytes outlive the constructor
        // that reads the stream over them.
        Strova::Reference<Strova::File::ByteArray> bytes(new (Heap()) Strova::File::ByteArray());
        bytes->GetValue() = Strova::Array<u8>(
            Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
        Strova::File::InStream stream = Strova::File::ReadMemory(*bytes);
        return std::make_unique<SFZ>(folder.Wide(name).GetView(), stream, *files);
    }

    // An existing instrument file read through the rig's file system.
    std::unique_ptr<SFZ> ReadFile(const std::string& path)
    {
        // Binary mode keeps line endings as they are on disk. A path that cannot be opened gives
        // an empty text here, not an error.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // The view points into `text`, which is declared before the stream and so destroyed after
        // it.
        Strova::File::InStream stream = Strova::File::ReadMemory(
            Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
        Strova::Array<wchar_t> wide;
        // The path is used as given, in UTF-8, and is not placed under the rig's folder as Read
        // does with a name.
        Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(path.data(), u32(path.size())), wide);
        return std::make_unique<SFZ>(wide.GetView(), stream, *files);
    }
    // Takes an SFZ that is already parsed, such as one from ReadFile. The polyphony is narrowed to
    // 16 bits.
    void Convert(const SFZ& sfz)
    {
        Component().Clear();
        Component().SetPolyphony(u16(sfz.polyphony));
        OriscaX::Convert(sfz, Component());
    }

    // Read, then converted into the cleared engine with the file's polyphony, as an import does.
    std::unique_ptr<SFZ> Import(const std::string& name, const std::string& text)
    {
        std::unique_ptr<SFZ> sfz = Read(name, text);
        Component().Clear();
        Component().SetPolyphony(u16(sfz->polyphony));
        OriscaX::Convert(*sfz, Component());
        return sfz;
    }

    // The pointers are borrowed from the component's own list, in its order. Collect them again
    // after a Convert or Import.
    std::vector<Group*> Groups() const
    {
        std::vector<Group*> out;
        for (Group& g : Component().groups)
            out.push_back(&g);
        return out;
    }
    static std::vector<Zone*> Zones(Group& group)
    {
        std::vector<Zone*> out;
        for (Zone& z : group.zones)
            out.push_back(&z);
        return out;
    }
};
// A missing sample's pending range ("MissingTrim", "MissingLoop"); -1, -1 when there is none.
inline SamplerV3::FrameRange Pending(const Zone& zone, const char* name)
{
    Strova::Object* found = nullptr;
    // The address pairs the ByteArray type with the name; that pairing is what the unchecked cast
    // below relies on.
    zone.properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(name)), found);
    SamplerV3::FrameRange range{-1, -1};
    if (!found) return range;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    // The start comes first, then the length, each four bytes in the machine's byte order. A
    // shorter blob leaves both at -1.
    if (bytes.GetSize() >= 8)
    {
        std::memcpy(&range.start, bytes.GetData(), 4);
        std::memcpy(&range.length, bytes.GetData() + 4, 4);
    }
    return range;
}

// The text of a script beside these tests.
inline std::string TestScript(const char* name)
{
    // The environment variable wins whenever it is set, even to an empty text. A script that
    // cannot be opened comes back as an empty string.
    const char* root = std::getenv("TESSALINE_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : Testing::SourceDir()) + "/orisca/tests/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The engine's groups and zones as JSON, in the form the test scripts compare.
inline std::string Dump(SfzRig& rig)
{
    std::ostringstream out;
    // Nine significant digits are enough to tell any two 32-bit floats apart, so the script loses
    // no precision.
    out.precision(9);
    out << "{\"groups\": [";
    const char* comma = "";
    for (Group* g : rig.Groups())
    {
        const SamplerV3::Group::PageView main = g->GetMainPage(), env = g->GetAmpEnvPage();
        out << comma << "{\"pitch\": " << main.values[0].AsFloat() << ", \"pan\": " << main.values[3].AsFloat()
            << ", \"attack\": " << env.values[0].AsFloat() << ", \"sustain\": " << env.values[3].AsFloat()
            << ", \"release\": " << env.values[4].AsFloat() << ", \"zones\": [";
        comma = ", ";
        // Starts empty again for each group, so that no zone list opens with a comma.
        const char* zoneComma = "";
        for (Zone* z : SfzRig::Zones(*g))
        {
            // One word holds four bytes, lowest first: low key, key count, low velocity, velocity
            // count. For example 0x80008000 prints as 0, 128, 0, 128.
            const u32 range = OriscaX::GetKeyVelRange(*z);
            const SamplerV3::FrameRange trim = z->GetTrim(), loop = z->GetLoop();
            out << zoneComma << "{\"lowKey\": " << (range & 0xFF) << ", \"keyCount\": " << ((range >> 8) & 0xFF)
                << ", \"root\": " << int(OriscaX::GetRootKey(*z)) << ", \"lowVelocity\": " << ((range >> 16) & 0xFF)
                << ", \"velocityCount\": " << (range >> 24) << ", \"gain\": "
                << OriscaX::GetFloatProperty(*z, OriscaX::kZoneAmp, 0.0f) << ", \"trim\": [" << trim.start << ", "
                << trim.length << "], \"loop\": " << (z->LoopEnabled() ? "true" : "false")
                << ", \"loopRelease\": " << (z->LoopReleaseEnabled() ? "true" : "false") << ", \"loopRange\": ["
                << loop.start << ", " << loop.length << "]}";
            zoneComma = ", ";
        }
        out << "]}";
    }
    out << "]}";
    return out.str();
}
} // namespace OriscaTest

