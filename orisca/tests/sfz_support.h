#pragma once
#include "orisca/sfz.h"
#include "orisca/tests/support.h"
#include "strova/file/stream.h"

#include <filesystem>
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
        std::filesystem::create_directories(std::filesystem::path(folder.Native(name)).parent_path());
        folder.WriteFile(name, bytes);
    }
    void PutWav(const std::string& name, u32 frames = 1000) { Put(name, WavBytes(frames)); }

    // The instrument file written, then read from a stream over its bytes.
    std::unique_ptr<SFZ> Read(const std::string& name, const std::string& text)
    {
        Put(name, text);
        Strova::Reference<Strova::File::ByteArray> bytes(new (Heap()) Strova::File::ByteArray());
        bytes->GetValue() = Strova::Array<u8>(
            Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
        Strova::File::InStream stream = Strova::File::ReadMemory(*bytes);
        return std::make_unique<SFZ>(folder.Wide(name).GetView(), stream, *files);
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
} // namespace OriscaTest
