// The mixer editor's rules on a real four-input mixer: the meter level against the fast-log
// formula, the solo record and the badge clicks as named steps, and the beat count.
#include "app/module_views/mixer/mixer_solo.h"
#include "app/interface/structure.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/tests/support.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::Engine::Mixer;
namespace Solo = Tessaline::MixerSolo;

TEST(MixerSolo, DisplayLevelFollowsTheFastLog)
{
    // Values of 1 + (8.685785 / 1.442695 x (e + m (1.34625 - 0.346247 m))) / 60, clamped.
    const struct
    {
        float peak, level;
    } table[] = {{1.0f, 1.0f}, {0.5f, 0.899658f}, {0.3f, 0.824943f}, {0.7f, 0.948133f}, {0.001f, 0.0f}, {2.0f, 1.0f},
                 {0.0f, 0.0f}};
    for (const auto& c : table)
        EXPECT_NEAR(Solo::DisplayLevel(c.peak), c.level, 1e-5f) << c.peak;
}

struct MixerRig
{
    MixerRig() : mixer(Mixer::Create(*patch.network))
    {
        Zove::Transaction edit(*patch.network);
        mixer.Attach(patch.network->GetRoot().GetOwnAccess());
        for (int i = 0; i < 3; ++i)
            mixer.AddChannel();
    }
    u32 Enable(u32 input) { return mixer.GetChannel(input)->GetParameterIndex(Mixer::Channel::kEnable); }
    std::string Enables()
    {
        std::string bits;
        for (u32 i = 0; i < mixer.GetNumChannels(); ++i)
            bits += Zove::GetBool(mixer.GetParameters(), Enable(i)) ? '1' : '0';
        return bits;
    }
    std::wstring LastStep()
    {
        const auto text = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
        return std::wstring(text.GetData(), text.GetSize());
    }
    EngineTest::Patch patch;
    Mixer& mixer;
};

TEST(MixerSolo, BadgeClicksSoloAndRestore)
{
    MixerRig r;
    ASSERT_EQ(r.mixer.GetNumChannels(), 4u);
    Zove::SetBool(r.mixer.GetParameters(), r.Enable(3), false);
    EXPECT_EQ(r.Enables(), "1110");

    Solo::ClickBadge(r.mixer, 1, true);
    EXPECT_EQ(r.Enables(), "0100");
    EXPECT_EQ(r.LastStep(), L"Set Solo");
    // The record: the enables from before, then the solo mask, both little-endian.
    const Array<u8>* stored = Tessaline::QueryBytes(r.mixer.GetMetaData(), Key("Solo"));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetSize(), 16u);
    EXPECT_EQ(std::vector<u8>(stored->GetData(), stored->GetData() + 16),
              (std::vector<u8>{7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Solo::IsSoloing(r.mixer));

    Solo::ClickBadge(r.mixer, 2, false);
    EXPECT_EQ(r.Enables(), "0110");
    Solo::ClickBadge(r.mixer, 2, false);
    EXPECT_EQ(r.Enables(), "0100");
    Solo::ClickBadge(r.mixer, 1, false);
    EXPECT_EQ(r.Enables(), "1110");
    EXPECT_FALSE(Solo::ReadRecord(r.mixer).has_value());

    // Without a solo a left click mutes.
    Solo::ClickBadge(r.mixer, 0, false);
    EXPECT_EQ(r.Enables(), "0110");
    Solo::ClickBadge(r.mixer, 0, false);

    // A right click on an enabled input during a solo ends it in one step, and undo brings
    // the solo back.
    Solo::ClickBadge(r.mixer, 1, true);
    Solo::ClickBadge(r.mixer, 2, true);
    EXPECT_EQ(r.Enables(), "0110");
    Solo::ClickBadge(r.mixer, 1, true);
    EXPECT_EQ(r.Enables(), "1110");
    EXPECT_EQ(r.LastStep(), L"End Solo");
    r.patch.network->Undo();
    EXPECT_EQ(r.Enables(), "0110");
    EXPECT_TRUE(Solo::IsSoloing(r.mixer));
}

TEST(MixerSolo, StaleRecordsEndTheSolo)
{
    MixerRig r;
    Solo::ClickBadge(r.mixer, 0, true);
    ASSERT_TRUE(Solo::IsSoloing(r.mixer));
    // Enabling another input through its parameter ends the solo at the next check.
    Zove::SetBool(r.mixer.GetParameters(), r.Enable(3), true);
    EXPECT_FALSE(Solo::IsSoloing(r.mixer));
    EXPECT_FALSE(Solo::ReadRecord(r.mixer).has_value());

    // A record naming an input past the count is dropped; a short one is none.
    const u8 past[16] = {15, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    Tessaline::StoreBytes(r.mixer.GetMetaData(), Key("Solo"), ArrayViewOfType<const u8>(past, 16));
    EXPECT_FALSE(Solo::IsSoloing(r.mixer));
    EXPECT_FALSE(Solo::ReadRecord(r.mixer).has_value());
    Tessaline::StoreBytes(r.mixer.GetMetaData(), Key("Solo"), ArrayViewOfType<const u8>(past, 8));
    EXPECT_FALSE(Solo::IsSoloing(r.mixer));
}

TEST(MixerSolo, BeatsFollowTheFreeClockOrTheSongPosition)
{
    // Stopped at 2 beats a second: a new beat every half second.
    Solo::BeatCounter counter(384);
    std::vector<std::optional<u32>> beats;
    for (int step = 0; step < 6; ++step)
        beats.push_back(counter.Step(false, 0, 0.25f, 2.0f));
    EXPECT_EQ(beats, (std::vector<std::optional<u32>>{std::nullopt, 1, std::nullopt, 2, std::nullopt, 3}));
    // Playing: the song position's beat.
    EXPECT_EQ(counter.Step(true, 384 * 7 + 10, 0.0f, 2.0f), std::optional<u32>(7));
    EXPECT_EQ(counter.Step(true, 384 * 7 + 300, 0.0f, 2.0f), std::nullopt);
    // A network without a PPQ counts 384 ticks a beat.
    EXPECT_EQ(Solo::BeatCounter(0).ticksPerBeat, 384u);
}
} // namespace
} // namespace ModuleViewsTest
