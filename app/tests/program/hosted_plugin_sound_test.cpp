// A VST2 effect hosted after the instrument in the running program: a held note sounds through
// it at its gain, a bypass passes the instrument on untouched, and the device's rate and block
// size reach the plug-in while it plays; the stored session gives the plug-in its state back,
// also after a start while the plug-in's file was away.
#include "engine/plugins/plugin.h"
#include "engine/utilities.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "sound_rig.h"
#include "instrument.h"
#include "strova/core/convert.h"
#include "testing/plugins/vst2_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <dlfcn.h>

namespace SoundTest
{
namespace
{
using HostedPlugin = Rig;
using Testing::Vst2Fixture::Control;

// Root mean square over the samples as one sequence: a signal of alternating 0.5 and -0.5 gives
// 0.5. The tests compare ratios of it, so a gain of 0.25 shows as a quarter of the level. Without
// samples it gives 0, which the first level check then rejects.
double Rms(const Frames& frames)
{
    double sum = 0;
    for (float v : frames)
        sum += double(v) * v;
    return frames.empty() ? 0.0 : std::sqrt(sum / double(frames.size()));
}

// The fixture's control block; the handle keeps the library the module opens as it is.
Control& FixtureControl(void*& handle, const char* path = TESSALINE_VST2_FIXTURE)
{
    handle = dlopen(path, RTLD_NOW);
    EXPECT_NE(handle, nullptr) << dlerror();
    // Clears what an earlier user of the library left. It has to come before the program starts,
    // as a reset after that would wipe what the plug-in's opening recorded.
    reinterpret_cast<void (*)()>(dlsym(handle, "FixtureReset"))();
    return *reinterpret_cast<Testing::Vst2Fixture::ControlProc>(dlsym(handle, "FixtureControl"))();
}

// Searches back from the newest entry and returns its index, so that two results can be compared
// for order; -1 means the opcode was not logged, and the outputs then keep their values. The call
// counter may run past the log: at 5000 calls the search starts at index 4095.
std::int32_t LastCall(const Control& c, std::int32_t opcode, float* opt = nullptr, intptr_t* value = nullptr)
{
    for (std::int32_t i = std::min(c.calls.load(), 4096) - 1; i >= 0; --i)
        if (c.log[i].opcode == opcode)
        {
            if (opt) *opt = c.log[i].opt;
            if (value) *value = c.log[i].value;
            return i;
        }
    return -1;
}

// The effect between the instrument's output and the root's.
Tessaline::Engine::Plugin& InsertEffect(Tessaline::Instance& instance,
                                        const char* path = TESSALINE_VST2_FIXTURE)
{
    Tessaline::Engine::Root& root = instance.GetRoot();
    Strova::Reference<Tessaline::Engine::Plugin, false> effect(
        Tessaline::Engine::Plugin::Create(instance.GetNetwork()));
    // Handed to Open as its four bytes in the machine's own byte order.
    const std::uint32_t id = 0x5A4D5832;
    Strova::Array<wchar_t> wide;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(path), wide);
    EXPECT_NE(effect->Open(wide.GetView(), Strova::Key("VST2"),
                           Tessaline::Engine::Plugin::Bytes(reinterpret_cast<const Strova::u8*>(&id), 4)),
              0);
    root.AddModule(*effect);
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    // Takes the child that is not the effect as the instrument, so this works while the root holds
    // just one other module.
    Zove::Core::Module* engine = nullptr;
    for (Zove::Core::Module& child : root.GetChildren())
        if (&child != effect.Get()) engine = &child;
    const auto engineOut = Tessaline::Engine::CollectPins(*engine, false, stereo);
    const auto effectIn = Tessaline::Engine::CollectPins(*effect, true, stereo);
    const auto effectOut = Tessaline::Engine::CollectPins(*effect, false, stereo);
    const auto rootOut = Tessaline::Engine::CollectPins(root, false, stereo);
    // The direct connection has to go first. Left in place, the instrument would reach the root
    // beside the effect, and a gain of 0.25 would measure as about 1.25.
    root.RemoveDestinations(*engineOut[0]);
    EXPECT_TRUE(root.AddDestination(*engineOut[0], *effectIn[0]));
    EXPECT_TRUE(root.AddDestination(*effectOut[0], *rootOut[0]));
    // The local reference ends here, so the result is good only as long as the root holds the
    // module.
    return *effect;
}

// Finds the effect that a start rebuilt from the session, where no reference from InsertEffect
// exists. The first plug-in among the root's direct children wins; null when there is none.
Tessaline::Engine::Plugin* FindEffect(Tessaline::Instance& instance)
{
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
        if (auto* plugin = dynamic_cast<Tessaline::Engine::Plugin*>(&child)) return plugin;
    return nullptr;
}
} // namespace

TEST_F(HostedPlugin, ANoteSoundsThroughTheEffectAtItsGainBypassedUntouchedAndAtTheDevicesRateAndBlock)
{
    void* handle = nullptr;
    Control& c = FixtureControl(handle);
    const std::string sfz = WriteInstrument();
    Tessaline::Instance& instance = Launch();
    LoadInstrument(instance, sfz);
    ChooseDevices(instance, "Test Out", 44100);
    Tessaline::Engine::Plugin& effect = InsertEffect(instance);
    Tick(4);

    Run(4);
    Send({0x90, 69, 100});
    Run(20); // past the attack
    // The reference level for the later ratios, taken before the test touches the gain.
    const double dry = Rms(Run(8));
    ASSERT_GT(dry, 0.01) << "the instrument does not sound through the effect";
    EXPECT_EQ(c.lastFrames, 512);

    // Written straight into the plug-in's control block, past the program, so a changed level
    // proves that the audio runs through the plug-in.
    c.gain = 0.25f;
    EXPECT_NEAR(Rms(Run(8)) / dry, 0.25, 0.01);

    auto* bypass = Quib::FindInterface<Tessaline::Engine::iBypass>(effect);
    ASSERT_NE(bypass, nullptr);
    // Enable refers to the effect, not to the bypass: false bypasses it, true puts it back.
    bypass->Enable(false);
    Tick(2);
    // This output is dropped, so that the changeover does not count in the measured level.
    Run(1);
    EXPECT_NEAR(Rms(Run(8)) / dry, 1.0, 0.01) << "the bypass does not pass the instrument on";
    bypass->Enable(true);
    Tick(2);
    Run(1);
    EXPECT_NEAR(Rms(Run(8)) / dry, 0.25, 0.01);

    struct Change
    {
        float rate;
        Strova::u32 block;
    };
    // From 44100 Hz and 512 frames, the first step changes the rate alone, the second the block
    // alone, and the third both.
    for (const Change& change : {Change{48000, 512}, Change{48000, 256}, Change{44100, 1024}})
    {
        SCOPED_TRACE(std::to_string(change.rate) + " Hz, " + std::to_string(change.block) + " frames");
        c.calls = 0; // the log holds the calls of this change alone
        instance.SetSampleRate(change.rate);
        instance.SetBufferSize(change.block);
        Tick(4);
        Send({0x90, 69, 100});
        Run(40);
        float rate = 0;
        intptr_t block = 0;
        const std::int32_t rateAt = LastCall(c, Platform::Vst2::effSetSampleRate, &rate);
        const std::int32_t blockAt = LastCall(c, Platform::Vst2::effSetBlockSize, nullptr, &block);
        ASSERT_GE(rateAt, 0);
        ASSERT_GE(blockAt, 0);
        EXPECT_EQ(rate, change.rate);
        EXPECT_EQ(block, intptr_t(change.block));
        // Compares positions in the log: the last switch of the mains has to come after the last
        // block size.
        EXPECT_GT(LastCall(c, Platform::Vst2::effMainsChanged), blockAt) << "not resumed after the change";
        EXPECT_EQ(c.lastFrames, std::int32_t(change.block));
        // The gain is still 0.25, so about 0.25 of the dry level is expected; 0.2 leaves some
        // room.
        EXPECT_GT(Rms(Run(8)), 0.2 * dry) << "silent after the change";
    }
    Quit();
    // The control block lives in the library, so the handle is let go only after the program has
    // quit.
    dlclose(handle);
}

TEST_F(HostedPlugin, TheSessionRestoresTheChunkTakesThePluginsOwnAndKeepsAPluginGoneSince)
{
    // A copy of its own, so that the file can go and come back.
    const std::string path = home.Native("Odd N\xC3\xA4me (x64) #1.so");
    std::filesystem::copy_file(TESSALINE_VST2_FIXTURE, path);
    const std::string sfz = WriteInstrument();
    using Bank = std::array<unsigned char, 16>;
    // The zero, 0xFF and 0xFE bytes would show a store that treats the bank as text or stops at a
    // zero.
    const Bank first = {'b', 'a', 'n', 'k', 0, 1, 2, 3, 0xFF, 0xFE, 9, 8, 7, 6, 5, 4};
    Bank second = first;
    second[4] = 2;
    // The fixture answers the bank of its control block, whatever it was given: a plug-in
    // that writes its state anew (a newer version, values it rounds) once it has read it.
    const auto Arm = [&](Control& c, const Bank& bank)
    {
        c.flags |= Platform::Vst2::effFlagsProgramChunks;
        std::memcpy(c.chunk[0], bank.data(), 16);
        c.chunkSize[0] = 16;
    };
    const auto Restored = [&](Control& c, const Bank& bank)
    {
        EXPECT_EQ(c.restoredSize, 16);
        // In VST2, index 0 of a chunk call means the whole bank and 1 a single program.
        EXPECT_EQ(c.restoredIndex, 0) << "not restored as the bank";
        EXPECT_EQ(std::memcmp(c.restored, bank.data(), 16), 0);
    };
    const auto Undamaged = [&]
    {
        EXPECT_TRUE(Quib::Library::Get()->GetDamagedCopy().Empty()) << "the plug-in's own state is no damage";
        EXPECT_FALSE(std::filesystem::exists(PrefsPath() + ".damaged"));
    };
    {
        void* handle = nullptr;
        Control& c = FixtureControl(handle, path.c_str());
        Arm(c, first);
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Test Out", 44100);
        InsertEffect(instance, path.c_str());
        Tick(4);
        // Quitting stores the session with the first bank, which the next start has to hand back.
        Quit();
        dlclose(handle);
    }
    {
        SCOPED_TRACE("reopened");
        void* handle = nullptr;
        Control& c = FixtureControl(handle, path.c_str());
        // Armed with the other bank, so the first one can only come from the session. On quitting,
        // the plug-in answers with the second, which replaces the first in the store.
        Arm(c, second);
        Tessaline::Instance& instance = Launch();
        ASSERT_NE(FindEffect(instance), nullptr);
        Restored(c, first);
        Undamaged();
        Quit();
        dlclose(handle);
    }
    std::filesystem::rename(path, path + ".away");
    {
        SCOPED_TRACE("gone");
        Tessaline::Instance& instance = Launch();
        Tessaline::Engine::Plugin* effect = FindEffect(instance);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetProcessor().GetStatus(), 0) << "the file is gone";
        // The upper half of the value holds the layout: 0x02020000 shifted by 16 gives 0x0202. The
        // lower half is not checked.
        EXPECT_EQ(effect->GetIO() >> 16, 0x0202u) << "the pins follow the stored layout";
        Undamaged();
        // This quit stores the session again without the plug-in to ask, so the second bank has to
        // be carried over as it was.
        Quit();
    }
    std::filesystem::rename(path + ".away", path);
    {
        SCOPED_TRACE("back");
        void* handle = nullptr;
        Control& c = FixtureControl(handle, path.c_str());
        Arm(c, second);
        Tessaline::Instance& instance = Launch();
        Tessaline::Engine::Plugin* effect = FindEffect(instance);
        ASSERT_NE(effect, nullptr);
        EXPECT_NE(effect->GetProcessor().GetStatus(), 0) << "the plug-in is back";
        // Arming fills the chunk, while this check reads what the plug-in was given, so the equal
        // bytes armed above cannot satisfy it.
        Restored(c, second);
        Undamaged();
        Quit();
        dlclose(handle);
    }
}
} // namespace SoundTest
