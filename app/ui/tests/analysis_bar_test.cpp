// The progress bar over a sample display while the analysis its sample holds under a key runs.
#include "app/ui/styles.h"
#include "app/ui/tests/widgets_world.h"
#include "drenn/views/tests/fake_analysis.h"
#include "dsp/sample.h"
#include "dsp/views/sample_display.h"
#include "quib/kit/notifications.h"
#include "strova/data/dynamic.h"
#include "strova/glx/focus.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WidgetsTest
{
namespace
{
using DrennViewsTest::FakeAnalysis;

// The key under which the fixture stores its analysis; the calls that expect a bar pass the same
// key.
constexpr Key kStretch{"Stretch"};

// Holds one display showing one sample, which in turn holds one fake analysis. A test sets the
// analysis's fraction by hand, ticks, and reads the outcome from the display's children: bars
// through Bars and Shown, notices through Notices.
struct AnalysisBarTest : ::testing::Test
{
    // Builds from the outside in: the library comes first because a display starts with its null
    // sample, the fake clock exists before the desktop clock is reset, and the display has a
    // parent before it gets its sample.
    void SetUp() override
    {
        World& world = World::Get();
        dspLibrary.emplace(DSP::AquireLibrary(*world.pool, nullptr));
        clock.emplace(1700000000, 1000.0);
        RAZ::Core::desktop->ResetClock();
        platform.emplace(Make<System::Detail::NullWindow>());
        window.emplace(Make<RAZ::Window>(**platform, Strova::Detail::gNullObject));
        display.emplace(Make<DSP::SampleDisplay>());
        (*display)->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        (*display)->SetParent(*(*window)->container);
        sample.emplace(Make<DSP::Sample>(Array<wchar_t>(L"/s/loop.wav"), 44100.0f, 1u, 64u));
        (*display)->SetSample(**sample, {0u, 0xFFFFFFFFu});
        analysis.emplace(Make<FakeAnalysis>());
        Hold(kStretch, **analysis);
    }
    // The last tick runs with animations off while display, sample and analysis still exist, so
    // whatever it reaches is alive. Only then does the display leave the window and do the
    // references go, the library last.
    void TearDown() override
    {
        RAZ::AnimationScope still(false);
        Tick(0.05f);
        (*display)->Detach();
        display.reset();
        window.reset();
        platform.reset();
        analysis.reset();
        sample.reset();
        clock.reset();
        dspLibrary.reset();
    }
    // The address is the pair of analysis type and key. Removing it needs the same pair, and a
    // lookup under another key finds nothing.
    void Hold(Key key, FakeAnalysis& a)
    {
        (*sample)->OnStoreObject(Address(Data::Detail::TypeIndexOf<Drenn::Analysis>(), key), Reference<Strova::Object>(&a));
    }
    // The fake clock counts milliseconds, so 0.05 s advances it by 50. The desktop is then ticked
    // explicitly.
    void Tick(float seconds)
    {
        clock->Advance(seconds * 1000.0);
        RAZ::Core::desktop->OnClock(nullptr);
    }
    // One walk serves both kinds: notification panels are known by their type, bars by the ID
    // Progress.
    std::vector<RAZ::Object*> Children(bool notifications) const
    {
        std::vector<RAZ::Object*> found;
        for (RAZ::Core::Object* c = (*display)->GetFirstChild(); c; c = c->GetNextSibling())
            if (notifications ? c->Is<Quib::Notifications>() : static_cast<RAZ::Object*>(c)->GetID() == Key("Progress"))
                found.push_back(static_cast<RAZ::Object*>(c));
        return found;
    }
    std::vector<RAZ::Object*> Bars() const { return Children(false); }
    // The answer -1 lies outside the fractions 0 to 1, so a bar without a value object cannot pass
    // for one at zero progress.
    static float Shown(RAZ::Object& bar)
    {
        Strova::Object* found = nullptr;
        bar.OnQueryObject(Address(RAZ::Value::GetTypeIndex(), Key()), found);
        return found ? static_cast<RAZ::Value*>(found)->Get() : -1.0f;
    }
    // The texts of the notification rows on the display.
    std::vector<std::string> Notices() const
    {
        std::vector<std::string> texts;
        for (RAZ::Object* panel : Children(true))
            for (RAZ::Core::Object* row = static_cast<Quib::Notifications*>(panel)->list.GetFirstChild(); row;
                 row = row->GetNextSibling())
                texts.push_back(Narrow(RAZ::GetText(*static_cast<RAZ::Object*>(row->GetFirstChild())).GetView()));
        return texts;
    }

    // The sample library's null sample is what a display starts with.
    std::optional<Reference<Strova::Object>> dspLibrary;
    std::optional<Testing::FakeClock> clock;
    std::optional<Reference<System::Window>> platform;
    std::optional<Reference<RAZ::Window>> window;
    std::optional<Reference<DSP::SampleDisplay>> display;
    std::optional<Reference<DSP::Sample>> sample;
    std::optional<Reference<FakeAnalysis>> analysis;
};

TEST_F(AnalysisBarTest, OneBarFollowsTheAnalysisAndLeavesWithOneNotice)
{
    RAZ::AnimationScope animations(true);
    for (int i = 0; i < 3; ++i)
        Tessaline::ShowAnalysisProgressBar(**display, kStretch);
    ASSERT_EQ(Bars().size(), 1u) << "one bar per display";
    RAZ::Object& bar = *Bars()[0];
    EXPECT_FALSE(bar.MouseEnabled().Get<0>());
    // The mask keeps the two low bits, which hold the positioning mode, out of the other alignment
    // flags.
    EXPECT_EQ(bar.layoutData.alignFlags & 3, RAZ::kPositioningFloat);

    (*analysis)->progress.fraction.store(0.4f);
    Tick(0.05f);
    EXPECT_FLOAT_EQ(Shown(bar), 0.4f);
    EXPECT_TRUE(Notices().empty());

    (*analysis)->progress.fraction.store(1.0f);
    Tick(0.05f);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"Analysis Complete"}));
    // Twenty ticks of 0.05 s give the fade a whole second. The bar may be gone afterwards, so its
    // reference is not used again.
    for (int i = 0; i < 20; ++i)
        Tick(0.05f);
    EXPECT_TRUE(Bars().empty()) << "a complete analysis fades its bar out and takes it away";
    EXPECT_EQ(Notices().size(), 1u) << "once";
}

TEST_F(AnalysisBarTest, NoBarWithoutARunningAnalysisAndADroppedOneEndsIt)
{
    RAZ::AnimationScope animations(true);
    Tessaline::ShowAnalysisProgressBar(**display, Key("Other"));
    EXPECT_TRUE(Bars().empty()) << "nothing under that key";
    (*analysis)->progress.fraction.store(1.0f);
    Tessaline::ShowAnalysisProgressBar(**display, kStretch);
    EXPECT_TRUE(Bars().empty()) << "already complete";

    (*analysis)->progress.fraction.store(0.2f);
    Tessaline::ShowAnalysisProgressBar(**display, kStretch);
    // Setting the fraction back to 0.2 makes the same analysis count as running, so this bar
    // appears under the key that was refused at 1.0.
    ASSERT_EQ(Bars().size(), 1u);
    (*sample)->OnRemoveObject(Address(Data::Detail::TypeIndexOf<Drenn::Analysis>(), kStretch));
    Tick(0.05f);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"Analysis Complete"})) << "the sample no longer holds it: done";
    for (int i = 0; i < 20; ++i)
        Tick(0.05f);
    EXPECT_TRUE(Bars().empty());
}
} // namespace
} // namespace WidgetsTest
