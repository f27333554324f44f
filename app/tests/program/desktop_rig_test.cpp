// The program in the test's process on the desktop backends under a private X server, its
// audio and MIDI on fakes: an instrument opened from the Files pane plays in tune from the
// fake keys, and the header's keys reach the transport.
#include "app/program.h"
#include "instrument.h"
#include "sound_rig.h"
#include "testing/tool_runner.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace SoundTest
{
namespace
{
class DesktopRig : public Rig
{
protected:
    // The window mapped, and the setup dialog a first run opens closed again (which leaves the
    // focus with the view); false when no window came.
    bool ShowWindow()
    {
        window = FindDesktopWindow();
        if (window.empty()) return false;
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Escape"}));
        return true;
    }
    // A click in the Files list's empty part gives it the focus; Down selects the first entry
    // and Return opens it.
    void OpenFirstFile()
    {
        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, "150", "250", "click", "1"}));
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Down"}));
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Return"}));
    }
    void ChooseTestOut()
    {
        OnLoop([this] { ChooseDevices(*Tessaline::Program::GetInstance(), "Test Out", 48000); });
    }
    // The external input's transport state, read on the main loop.
    u32 Playing()
    {
        u32 playing = 0xFFFFFFFFu;
        OnLoop([&playing] {
            auto* in = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(Tessaline::Program::GetInstance()->GetNetwork()));
            if (in) playing = in->playing;
        });
        return playing;
    }

    std::string window;
};

// The issue's own instrument: a sox sine at 440 Hz under key centre 69, opened from the Files
// pane the library was left on; the fake keys' notes come out at their equal-tempered pitch.
TEST_F(DesktopRig, TheFilesPanesSfzPlaysInTuneFromTheTestKeys)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string folder = home.Native("instrument");
    WriteA4(folder);
    SeedLastPane(2, folder);
    RunDesktop([this] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        OpenFirstFile();
        std::string keys;
        u32 modules = 0;
        OnLoop([&] {
            Tessaline::Instance& instance = *Tessaline::Program::GetInstance();
            keys = DescribeKeys(instance);
            modules = CountModules(instance);
        });
        EXPECT_EQ(modules, 1u);
        ASSERT_EQ(keys, "0+128 root 69\n");
        ChooseTestOut();
        // 440 x 2^(3/12) = 523.25 Hz, 440 x 2^(-9/12) = 261.63 Hz, within 2 cents; silent before.
        for (int note : {72, 60})
        {
            SCOPED_TRACE(note);
            Play(48000, note, 440, 2);
        }
    });
}

// Polyphone's export of Debian's GM sound font: the piano's middle C sounds at 261.63 Hz. Its
// sample's second partial is as loud as its first, and louder once held (measured: 522.7 Hz at
// 0 dB, 261.4 Hz 1 dB under it), so the fundamental is looked for among the partials.
// The region tunes its sample by 41 cents, which the note must take.
TEST_F(DesktopRig, TheDebianPianosMiddleCSoundsAt261Hz)
{
    ASSERT_TRUE(Testing::ExpectTool("polyphone", "polyphone"));
    const char* const font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(std::filesystem::exists(font)) << "install timgm6mb-soundfont";
    const std::string exported = home.Native("export");
    std::filesystem::create_directories(exported);
    ASSERT_EQ(Testing::RunProgram({"env", "QT_QPA_PLATFORM=offscreen", "polyphone", "-3", "-i", font, "-d", exported,
                                   "-o", "tim"})
                  .status,
              0);
    const std::string sfz = exported + "/tim/Piano 1.sfz";
    ASSERT_TRUE(std::filesystem::exists(sfz));
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        bool added = false;
        OnLoop([&] { added = AddInstrument(*Tessaline::Program::GetInstance(), sfz); });
        ASSERT_TRUE(added);
        ChooseTestOut();
        Play(48000, 60, 440, 5, false);
    });
}

// Space, with the transport view in the header, goes through the toolkit's key routing to
// the transport: playing, then stopped again.
TEST_F(DesktopRig, SpaceTogglesTheTransport)
{
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([this] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        const u32 before = Playing();
        ASSERT_NE(before, 0xFFFFFFFFu) << "no external input";
        EXPECT_TRUE(Xdotool({"key", "--window", window, "space"}));
        EXPECT_EQ(Playing() != 0, before == 0);
        EXPECT_TRUE(Xdotool({"key", "--window", window, "space"}));
        EXPECT_EQ(Playing(), before);
    });
}
} // namespace
} // namespace SoundTest
