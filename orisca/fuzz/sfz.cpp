// SFZ text: the reader builds its model, the model becomes groups and zones, and the engine
// builds its key map and plays a block. The instrument is then exported and read back: every
// zone keeps its ranges, root key, loop switches and pending trim and loop.
#include "orisca/export_sfz.h"
#include "orisca/fuzz/rig.h"
#include "orisca/sfz.h"
#include "orisca/words.h"
#include "sampler_v3/component.h"
#include "sampler_v3/group.h"
#include "strova/core/convert.h"
#include "testing/fuzz_set_up.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::array<Strova::s32, 4> PendingOf(const SamplerV3::Zone& zone)
{
    std::array<Strova::s32, 4> out{-1, -1, -1, -1};
    const char* names[2] = {"MissingTrim", "MissingLoop"};
    for (int i = 0; i < 2; ++i)
    {
        Strova::Object* found = nullptr;
        zone.properties.OnQueryObject(
            Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(names[i])), found);
        const auto* bytes = static_cast<const Strova::File::ByteArray*>(found);
        if (bytes && bytes->GetValue().GetSize() >= 8) std::memcpy(&out[2 * i], bytes->GetValue().GetData(), 8);
    }
    return out;
}

// What of each zone an SFZ file carries exactly, groups without zones left out.
std::vector<std::array<Strova::s32, 9>> Carried(const SamplerV3::Component& component)
{
    std::vector<std::array<Strova::s32, 9>> zones;
    for (const SamplerV3::Group& group : component.groups)
        for (const SamplerV3::Zone& zone : group.zones)
        {
            // A zone without a sample is written as the samples folder itself, which reads back
            // as some other sample: only its ranges and root compare.
            const Strova::Array<wchar_t>& name = zone.sample->GetName();
            const bool named = !name.Empty() && name.GetLast() != L'/';
            // A loop on the sample's last frame holds one value: the reader takes it for none.
            const bool missing = named && zone.sample->missing;
            const bool loop = named && zone.LoopEnabled() &&
                              (missing || Strova::s64(zone.GetLoop().start) < Strova::s64(zone.sample->GetFrameCount()) - 1);
            const std::array<Strova::s32, 4> pending = PendingOf(zone);
            zones.push_back({Strova::s32(OriscaX::GetKeyVelRange(zone)), OriscaX::GetRootKey(zone), loop,
                             loop && zone.LoopReleaseEnabled(), missing, missing ? pending[0] : 0,
                             missing ? pending[1] : 0, missing && loop ? pending[2] : 0, missing && loop ? pending[3] : 0});
        }
    return zones;
}

// A folder of this run's own for the export, emptied after each input and removed at exit (the
// text is never freed, so the exit handler may still read it), or soon after a run that ends
// otherwise.
const std::string& ExportFolder()
{
    static const std::string* const folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orisca-sfz-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        const std::string* path = new std::string(made ? made : "/nonexistent/orisca-sfz-fuzz");
        if (made) Testing::RemoveWhenTheProcessEnds(*path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ExportFolder(), ignored);
        });
        return path;
    }();
    return *folder;
}
} // namespace

// The engine and its network, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OriscaFuzz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OriscaFuzz;
    World& world = World::Fresh();
    Strova::File::InStream stream =
        Strova::File::ReadMemory(Strova::ArrayViewOfType<const std::uint8_t>(data, static_cast<Strova::u32>(size)));
    const OriscaX::SFZ sfz(Strova::ArrayViewOfType<const wchar_t>(L"/nonexistent/orisca-fuzz/i.sfz"), stream,
                           *world.files);
    Check(stream.remaining == size && stream.file->GetPosition() == 0);
    Check(sfz.GetNumGroup() >= 1);
    SamplerV3::Component& component = static_cast<SamplerV3::Component&>(world.engine->GetComponent());
    component.Clear();
    component.SetPolyphony(static_cast<Strova::u16>(sfz.polyphony));
    OriscaX::Convert(sfz, component);
    world.network->Refresh();
    world.network->Process(64);

    const std::vector<std::array<Strova::s32, 9>> before = Carried(component);
    const std::string path = ExportFolder() + "/e.sfz";
    Strova::Array<wchar_t> wide;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(path.data(), Strova::u32(path.size())), wide);
    // The samples here are made in memory, so their copies fail; the file is written all the same.
    OriscaX::ExportSFZ(component, *world.files, wide.GetView());
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::error_code ignored;
    std::filesystem::remove_all(ExportFolder(), ignored);
    std::filesystem::create_directories(ExportFolder(), ignored);
    Check(!text.empty());
    Strova::File::InStream again = Strova::File::ReadMemory(Strova::ArrayViewOfType<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), Strova::u32(text.size())));
    const OriscaX::SFZ back(wide.GetView(), again, *world.files);
    SamplerV3::Component& other = static_cast<SamplerV3::Component&>(World::Fresh().engine->GetComponent());
    other.Clear();
    other.SetPolyphony(static_cast<Strova::u16>(back.polyphony));
    OriscaX::Convert(back, other);
    Check(Carried(other) == before);
    return 0;
}
