// REX loops through the stand-in REX library (platform/rex/test_library), installed under a
// temporary shared data folder. The library is loaded once per process; ctest runs each test in
// a process of its own.
#include "engine/rex_loader.h"
#include "platform/rex/test_library/rex_test_library.h"
#include "strova/core/convert.h"
#include "strova/file/stream.h"
#include "strova/system/files/system_info.h"
#include "testing/captured_channel.h"
#include "testing/temp_folder.h"
#include "zirv/tests/map_support.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace ZirvTest
{
namespace
{
namespace fs = std::filesystem;

// A loop file of the stand-in's format: 4 beats at 120 bpm, mono.
std::string LoopFile(std::int32_t channels = 1)
{
    std::string b = "TREX";
    // Each number is written as four bytes, lowest first, whatever the host's byte order. The
    // tempo is in thousandths of a beat a minute, and 61440 is 4 beats of 15360 ticks.
    for (std::int32_t v : {channels, 120000, 61440, 0, 0, 1})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return b;
}

class ZirvRex : public testing::Test
{
protected:
    void SetUp() override
    {
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport,
                                        Strova::ToWString(Strova::ArrayViewOfType<const char>((root.Native() + "/").c_str())).GetView());
    }
    void Install()
    {
        const std::string file =
            root.Native() + "/Morvaine/REX/REX Shared Library.framework/Versions/Current/REX Shared Library";
        fs::create_directories(fs::path(file).parent_path());
        // New folders get their mode from the process umask, so 0755 is set explicitly on each.
        // The walk climbs until the path is shorter than root's, so root itself is included.
        for (fs::path p = fs::path(file).parent_path(); p.string().size() >= root.Native().size(); p = p.parent_path())
            ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
        fs::copy_file(TESSALINE_REX_TEST_LIBRARY, file);
        ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    }
    // A loop named by its file, read at the file's tempo; the slicer keeps its REX tag.
    Strova::Reference<DSP::Sample, false> Loop(const std::string& name)
    {
        // The sample is filled from memory below, but the file is needed as well: the half-tempo
        // decode reads the loop again by the sample's name. A test can therefore delete the file
        // and make just that decode fail.
        files.Write(name, LoopFile());
        Strova::Reference<DSP::Sample, false> sample(new (Heap()) DSP::Sample(files.Wide(name), 1.0f, 1, 1));
        const std::string bytes = LoopFile();
        Strova::File::InStream stream = Strova::File::ReadMemory(Strova::ArrayViewOfType<const u8>(
            reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size())));
        Tessaline::Engine::LoadREX(stream, *sample);
        return sample;
    }

    Testing::TempFolder root;
    Testing::TempFolder files;
    Testing::CapturedChannel log{Zove::Core::GetLog()};
};
} // namespace

TEST_F(ZirvRex, ALoopPlaysItsHalfTempoDecodeAtTwiceThePositions)
{
    Install();
    MapRig m;
    Strova::Reference<DSP::Sample, false> loop = Loop("beat.rx2");
    // 4 beats at 120 bpm last 2 seconds, which is 88200 frames at 44100 Hz.
    ASSERT_EQ(loop->GetFrameCount(), 88200u);
    EXPECT_TRUE(EngineImpl::IsREX(*loop));
    m.Engine().SetSample(*loop, false);
    EXPECT_EQ(m.rig.Impl().tailDefault, 0u);
    EXPECT_FLOAT_EQ(m.Engine().GetResolution(), 2.0f);
    // The position is in frames of the original loop; the map converts it to frames of the decode.
    Sampler::Group::Create(m.Engine()).properties->SetIntegral<s32>(Zirv::Property::kPosition, 22050);
    m.rig.Run();

    auto& map = m.CurrentAs<EngineImpl::Map<false>>();
    EXPECT_EQ(map.scale, 2u);
    ASSERT_EQ(map.entries.GetSize(), 2u);
    const Sampler::SampleRef& second = map.entries.GetValue(1).zone->ref;
    const DSP::Sample& decode = second.GetSample();
    EXPECT_EQ(decode.GetFrameCount(), 176400u);
    EXPECT_EQ(W(decode.GetName()), L"beat.rx2");
    // Start and length are both doubled: 22050 becomes 44100, and the remaining 88200 - 22050 =
    // 66150 frames become 132300. Together they reach 176400, the end of the decode.
    EXPECT_EQ(second.GetTrim(), (std::pair<s32, s32>{44100, 2 * 66150}));
    EXPECT_FLOAT_EQ(second.GetFadeOut(), 0.015f * 44100.0f) << "the fade-out is not doubled";
    EXPECT_EQ(decode.GetChannel(0)[1000], RexTest::Signal(1000, 0));

    // The batch import reads the decode through the engine's property.
    Strova::Reference<DSP::Sample> answer;
    m.rig.engine->OnGetProperty2(
        Strova::Address(Strova::RunTimeTypeIndex<Strova::Reference<DSP::Sample>>::value, EngineImpl::kRexDecodeQuery), &answer);
    // Compares addresses, so the property must hand out the very sample that the map plays and not
    // an equal copy.
    EXPECT_EQ(answer.Get(), &decode);

    // The next map shares the decode.
    m.Engine().SetRootKey(50);
    // The new root key leads to another map. Finding the same address in it shows that the decode
    // was reused rather than made again.
    m.rig.Run();
    EXPECT_EQ(&m.CurrentAs<EngineImpl::Map<false>>().entries.GetValue(0).zone->ref.GetSample(), &decode);
}

TEST_F(ZirvRex, ALoopWhoseFileNoLongerDecodesStillPlays)
{
    Install();
    MapRig m;
    Strova::Reference<DSP::Sample, false> loop = Loop("moved.rx2");
    // Removed after the loop was read but before the map is built, so the loop's own audio is in
    // memory while the half-tempo decode has no source.
    fs::remove(files.Native("moved.rx2"));
    m.Engine().SetSample(*loop, false);
    m.rig.Run();
    auto& map = m.CurrentAs<EngineImpl::Map<false>>();
    // Without a decode the map falls back to the loop itself. The scale must then be 1, or the
    // trim would run to 176400 in a sample of 88200 frames.
    EXPECT_EQ(map.scale, 1u);
    EXPECT_EQ(&map.entries.GetValue(0).zone->ref.GetSample(), loop.Get());
    EXPECT_EQ(map.entries.GetValue(0).zone->ref.GetTrim(), (std::pair<s32, s32>{0, 88200}));
    EXPECT_GE(log.Count("Zirv: no half-tempo decode of"), 1);
    EXPECT_TRUE(m.rig.Impl().derivedSamples.Empty()) << "no placeholder is kept";
    m.Note(36);
    EXPECT_EQ(m.Started(), (std::vector<u32>{1}));
    // Each later map tries again (the file may be back).
    const int before = log.Count("Zirv: no half-tempo decode of");
    m.Engine().SetRootKey(50);
    m.rig.Run();
    // Compared with the earlier count rather than a fixed number, since one run may log the
    // message more than once.
    EXPECT_GT(log.Count("Zirv: no half-tempo decode of"), before);
}
} // namespace ZirvTest
