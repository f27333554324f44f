// Debian's own VST2 plug-ins through the adapter: the proof that our declarations of the
// binary interface are right. scripts/setup installs them (scripts/packages.d/plugins.txt).
#include "adapter_support.h"

#include "engine/plugins/vst2.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/temp_folder.h"

#include <cmath>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace PluginTest;

namespace
{
// Registers the VST2 adapter for the length of each test, after the base fixture is up, and
// removes it before that fixture goes down.
class DebianVst2Test : public AdapterTest
{
protected:
    void SetUp() override
    {
        // Some plug-ins reach for an X server when they load (":0.0" when none is named), and
        // another test's private Xvfb may sit there and go away mid-test, taking the process
        // with it: name a display no server serves.
        setenv("DISPLAY", ":65535", 1);
        AdapterTest::SetUp();
        VST2::RegisterFormat();
    }
    void TearDown() override
    {
        PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        AdapterTest::TearDown();
    }
    // A missing file marks the test as failed but does not stop it: the path is returned all the
    // same.
    static std::string Installed(const std::string& name)
    {
        const std::string path = "/usr/lib/vst/" + name;
        EXPECT_TRUE(std::filesystem::exists(path)) << path << " is missing: install zam-plugins and dpf-plugins-vst";
        return path;
    }
    // Loads the file outside any module and collects the ids the adapter finds in it. A file that
    // does not load gives an empty list, so callers check the count before they use ids[0].
    static std::vector<std::vector<u8>> Listed(const std::string& path)
    {
        auto library = Strova::System::DynamicLibrary::Create(Wide(path).GetView());
        PluginProcessor::Enumeration entries;
        std::vector<std::vector<u8>> ids;
        if (library->Status() && VST2::Enumurate(*library, entries))
            for (const auto& e : entries.GetValue())
                ids.emplace_back(Strova::Get<1>(e).begin(), Strova::Get<1>(e).end());
        return ids;
    }
};
} // namespace

TEST_F(DebianVst2Test, ZaMaximX2OpensThroughMainWithItsIdPinsAndParameterState)
{
    const std::string path = Installed("ZaMaximX2-vst.so");
    const std::vector<u8> id = {0x32, 0x58, 0x4D, 0x5A};
    EXPECT_EQ(Listed(path), std::vector<std::vector<u8>>{id});
    Plugin& module = Make();
    ASSERT_EQ(Open(module, path, Strova::Key("VST2"), id), 1);
    const PluginProcessor& p = module.GetProcessor();
    // Two audio channels in, two out, and no event pins.
    EXPECT_EQ(p.GetIO(), 0x02020000u);
    const std::vector<u8> state = Encoded(p);
    // The state is 17 bytes: a zero byte, the number 3 as four little-endian bytes, then three
    // values of four bytes each.
    ASSERT_EQ(state.size(), 5u + 3 * 4);
    EXPECT_EQ(std::vector<u8>(state.begin(), state.begin() + 5), (std::vector<u8>{0, 3, 0, 0, 0}));
    // Saved values come back in a fresh instance.
    Plugin& second = Make();
    ASSERT_EQ(Open(second, path, Strova::Key("VST2"), id), 1);
    EXPECT_TRUE(Decode(second.GetProcessor(), state));
    EXPECT_EQ(Encoded(second.GetProcessor()), state);
}

// The plug-in is listed like the others, so the refusal comes from opening it in a module and not
// from a file that fails to load.
TEST_F(DebianVst2Test, MonoZamCompIsRefused)
{
    const std::string path = Installed("ZamComp-vst.so");
    const auto ids = Listed(path);
    ASSERT_EQ(ids.size(), 1u);
    Plugin& module = Make();
    EXPECT_EQ(Open(module, path, Strova::Key("VST2"), ids[0]), 0);
}

TEST_F(DebianVst2Test, ThreeBandEqPassesASoxSine)
{
    const std::string path = Installed("3BandEQ-vst.so");
    const auto ids = Listed(path);
    ASSERT_EQ(ids.size(), 1u);
    Testing::TempFolder folder;
    const std::string raw = folder.Native("sine.f32");
    // Sox writes bare mono floats without a header, so the file can be read back four bytes at a
    // time. 0.2 seconds at 44100 Hz make 8820 samples.
    const std::string command = "sox -n -r 44100 -c 1 -b 32 -e floating-point -t raw '" + raw + "' synth 0.2 sine 440 vol 0.5";
    ASSERT_EQ(std::system(command.c_str()), 0) << "sox is needed";
    std::ifstream file(raw, std::ios::binary);
    std::vector<float> sine;
    float v;
    while (file.read(reinterpret_cast<char*>(&v), 4))
        sine.push_back(v);
    ASSERT_GT(sine.size(), 8000u);

    Plugin& module = Make();
    ASSERT_EQ(Open(module, path, Strova::Key("VST2"), ids[0]), 1);
    Block block(module);
    double in = 0, out = 0;
    // Only whole blocks are run: 8820 samples give 68 of them, and the last 116 samples are
    // dropped.
    for (u32 at = 0; at + Block::kFrames <= sine.size(); at += Block::kFrames)
    {
        for (u32 i = 0; i < Block::kFrames; ++i)
            block.In(0)[i] = block.In(1)[i] = sine[at + i];
        block.Run();
        // The first 32 blocks still run through the plug-in but stay out of both sums, which
        // leaves 36 blocks, or 4608 samples, to compare.
        if (at < 4096) continue; // let the filters settle
        for (u32 i = 0; i < Block::kFrames; ++i)
        {
            in += double(sine[at + i]) * sine[at + i];
            out += double(block.Out(0)[i]) * block.Out(0)[i];
        }
    }
    // Guards the division below against a silent input.
    ASSERT_GT(in, 0.0);
    // The root of the energy ratio is the gain of the left channel; 0.05 either way is about 0.4
    // dB.
    EXPECT_NEAR(std::sqrt(out / in), 1.0, 0.05) << "flat bands pass the sine";
}

TEST_F(DebianVst2Test, FdnReverbThroughTheFolderLinkHas32StereoPinsEachWay)
{
    const std::string path = Installed("iem.at/libFdnReverb.so");
    const auto ids = Listed(path);
    ASSERT_EQ(ids.size(), 1u) << "install iem-plugin-suite-vst";
    Plugin& module = Make();
    ASSERT_EQ(Open(module, path, Strova::Key("VST2"), ids[0]), 1);
    // 0x40 is 64 channels each way, which pair up into the 32 stereo pins counted below.
    EXPECT_EQ(module.GetIO() >> 16, 0x4040u);
    u32 in = 0, out = 0;
    // Pins are told apart by their stream class, so an event pin would not be counted as audio.
    for (const Zove::Core::Pin& pin : module.GetInputs())
        in += pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    for (const Zove::Core::Pin& pin : module.GetOutputs())
        out += pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    EXPECT_EQ(in, 32u);
    EXPECT_EQ(out, 32u);
}

TEST_F(DebianVst2Test, AmsynthPlaysNote60At261Hz)
{
#if defined(__SANITIZE_ADDRESS__)
    // amsynth keeps some of its own allocations to the end of the process.
    __lsan::ScopedDisabler itsOwnLeaks;
#endif
    const std::string path = Installed("amsynth_vst.so");
    const auto ids = Listed(path);
    ASSERT_EQ(ids.size(), 1u) << "install amsynth";
    Plugin& module = Make();
    ASSERT_EQ(Open(module, path, Strova::Key("VST2"), ids[0]), 1);
    ASSERT_TRUE(module.GetProcessor().IsSynth());
    Block block(module);
    // Sent once, before the first block. There is no note-off, so the key stays down for the whole
    // recording.
    block.Note(Zove::kEventNoteOn, 0, 1, 60, 0.8f);
    std::vector<float> sound;
    for (u32 b = 0; b < 44100 / Block::kFrames; ++b)
    {
        block.Run();
        // Without this the same note-on would reach the synth again in every block.
        block.eventsIn.OnClear();
        sound.insert(sound.end(), block.Out(0), block.Out(0) + Block::kFrames);
    }
    // The period is the lag of the strongest self-likeness between 200 and 330 Hz, past the attack.
    const std::vector<float> part(sound.begin() + 22050, sound.begin() + 22050 + 8192);
    double best = -1;
    u32 lag = 0;
    // The lags run from 133 to 220 samples. Note 60 has a period of about 168.6 samples, and its
    // double, about 337, would match just as well but lies outside the range.
    for (u32 l = 44100 / 330; l <= 44100 / 200; ++l)
    {
        double sum = 0;
        for (u32 i = 0; i + l < part.size(); ++i)
            sum += double(part[i]) * part[i + l];
        if (sum > best)
        {
            best = sum;
            lag = l;
        }
    }
    // Silence makes every sum zero. Were the sums not numbers, best would stay at -1 and lag at 0,
    // and the test ends here before dividing by it.
    ASSERT_GT(best, 0.0) << "silence";
    // A whole-number lag cannot hit 261.6 Hz exactly: 168 gives 262.5 and 169 gives 260.9. The
    // tolerance accepts lags 167 to 170.
    EXPECT_NEAR(44100.0 / lag, 261.6, 2.5);
}

TEST_F(DebianVst2Test, DragonflyHallFromTheLxvstFolderRingsAfterAnImpulse)
{
    const std::string path = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: install dragonfly-reverb-vst";
    const auto ids = Listed(path);
    ASSERT_EQ(ids.size(), 1u);
    Plugin& module = Make();
    ASSERT_EQ(Open(module, path, Strova::Key("VST2"), ids[0]), 1);
    EXPECT_EQ(module.GetIO() >> 16, 0x0202u);
    Block block(module);
    block.In(0)[0] = block.In(1)[0] = 1.0f;
    block.Run();
    // The buffers keep their samples between blocks, so without this every block would carry a new
    // impulse and the tail could not be told from it.
    block.In(0)[0] = block.In(1)[0] = 0.0f;
    // A hall answers an impulse for far longer than the block that carried it.
    double late = 0;
    for (u32 b = 0; b < 44100 / Block::kFrames; ++b)
    {
        block.Run();
        // Counting starts 101 blocks after the impulse, the one that carried it included: 12928
        // samples, or about 0.29 seconds.
        if (b >= 100)
            for (u32 i = 0; i < Block::kFrames; ++i)
                late += std::fabs(block.Out(0)[i]) + std::fabs(block.Out(1)[i]);
    }
    EXPECT_GT(late, 1e-3) << "no tail a third of a second after the impulse";
}
