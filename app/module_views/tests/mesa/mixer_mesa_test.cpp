// The mixer's editor in a window on Mesa under a private X server, drawn by the vesk sheet and
// driven with xdotool: each strip's badge in its source's colour with its number, the meter's
// two tracks under the gain's line, the pan knob; clicks on the badges mute and solo, a drag
// on a pan knob moves the sound, and the mixer's output says so.
#include "app/module_views/mixer/mixer_solo.h"
#include "app/module_views/tests/mixer_rig.h"
#include "strova/glx/poti.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

namespace
{
using namespace RazTest;
using ModuleViewsTest::MixerRig;
using Tessaline::MixerView;
using Tessaline::Engine::Mixer;

struct Rgb
{
    int r, g, b;
};
Rgb Of(const Colour& c) { return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))}; }
Rgb Grey(int v) { return {v, v, v}; }
// `a` at the opacity over `under`, as the blend gives it.
Rgb Over(const Rgb& a, const Rgb& under, float opacity)
{
    auto mix = [&](int x, int y) { return int(std::lround(opacity * float(x) + (1 - opacity) * float(y))); };
    return {mix(a.r, under.r), mix(a.g, under.g), mix(a.b, under.b)};
}

// The mixer's background, the meter's tracks, the gain's line, the knob's disc and the strips'
// rules, from the sheet.
const Rgb kBackdrop = Grey(40), kTrack = Grey(76), kLine = Grey(230), kDisc = Grey(60), kRule = Grey(72);

class MixerMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        r = std::make_unique<MixerRig>();
    }
    void TearDown() override
    {
        if (window.Get())
            window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = nullptr;
        CloseShown();
        if (r) r->made = Reference<Strova::Object>();
        r.reset();
        MesaFixture::TearDown();
    }
    // The editor in a window of its own, its strips laid out and dressed.
    void Show()
    {
        OpenShown(480, 320);
        ASSERT_FALSE(HasFailure());
        view = &r->Open();
        window->Core::Window::SetContent(*view);
        ASSERT_EQ(view->GetInputs().channels.GetSize(), 2u);
        for (MixerView::Channel* c : view->GetInputs().channels)
            ASSERT_TRUE(Until([&] { return c->gain->GetWidget().size.width > 0 && c->dressedGain.Get() == &c->gain->GetWidget(); }));
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    MixerView::Channel& Input(u32 i) const { return *view->GetInputs().channels[i]; }

    // The pixel (window points, scale 1) of the last frame shown.
    Rgb At(int x, int y)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int w = Get<0>(bitmap).width, h = Get<0>(bitmap).height;
        if (x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1};
        const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * w + x);
        return {p[0], p[1], p[2]};
    }
    static bool Near(const Rgb& a, const Rgb& b)
    {
        return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
    }
    // The pixels of the rectangle (x, y, w, h) off the colour by more than one.
    int Off(int x0, int y0, int w, int h, const Rgb& c)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int width = Get<0>(bitmap).width, height = Get<0>(bitmap).height;
        int off = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
            {
                if (x < 0 || y < 0 || x >= width || y >= height) return -1;
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * width + x);
                off += !Near({p[0], p[1], p[2]}, c);
            }
        return off;
    }
    bool Shows(int x, int y, int w, int h, const Rgb& c)
    {
        return Until([&] { return Off(x, y, w, h, c) == 0; });
    }

    // The badge of the strip: 20 wide and the header's 24 high; its fill inset 2,2,2,3 in the
    // colour, with the number centred on it in ink; outside the fill the mixer's backdrop.
    void ExpectBadge(const RAZ::Object& badge, const Rgb& fill, const Rgb& outside, const char* what)
    {
        SCOPED_TRACE(what);
        const Rect at = GetAbsRect(badge);
        EXPECT_EQ(at.size, Size(20, 24));
        const int x = int(at.origin.x) + 2, y = int(at.origin.y) + 2, w = 16, h = 19;
        // The sides of the fill, clear of its rounded corners and of the centred number.
        EXPECT_TRUE(Shows(x, y + 3, 2, h - 6, fill)) << Off(x, y + 3, 2, h - 6, fill);
        EXPECT_EQ(Off(x + w - 2, y + 3, 2, h - 6, fill), 0);
        EXPECT_EQ(Off(x + 4, y, w - 8, 1, fill), 0) << "the fill's top row";
        EXPECT_EQ(Off(x - 2, y + 3, 1, h - 6, kRule), 0) << "the strip's separator at its left edge";
        EXPECT_EQ(Off(x - 1, y + 3, 1, h - 6, outside), 0) << "left of the fill";
        EXPECT_EQ(Off(x + w, y + 3, 2, h - 6, outside), 0) << "right of the fill";
        EXPECT_EQ(Off(x + 3, y + h, w - 6, 2, outside), 0) << "under the fill";
        EXPECT_EQ(Off(x, y + h + 2, w + 2, 1, kRule), 0) << "the header's underline";
        // The number's ink: inside the fill, its weight centred on it.
        double sum = 0, sx = 0, sy = 0;
        for (int py = int(at.origin.y); py < int(at.origin.y) + 24; ++py)
            for (int px = int(at.origin.x); px < int(at.origin.x) + 20; ++px)
            {
                const Rgb p = At(px, py);
                const bool inside = px >= x && px < x + w && py >= y && py < y + h;
                if (!inside || Near(p, fill)) continue;
                const double ink = std::abs(p.r - fill.r) + std::abs(p.g - fill.g) + std::abs(p.b - fill.b);
                sum += ink;
                sx += ink * (px + 0.5);
                sy += ink * (py + 0.5);
            }
        ASSERT_GT(sum, 0) << "no number on the badge";
        EXPECT_NEAR(sx / sum, x + w / 2.0, 1.5) << "the number across the badge";
        EXPECT_NEAR(sy / sum, y + h / 2.0, 2.0) << "the number down the badge";
    }

    Testing::TempFolder home;
    std::unique_ptr<MixerRig> r;
    MixerView* view = nullptr;
};

TEST_F(MixerMesa, TheStripsShowTheirColouredNumberedBadgesTheMeterUnderTheGainAndThePan)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    const Rgb lead = Of(MixerRig::kLead), pad = Of(MixerRig::kPad);
    ExpectBadge(*Input(0).badge, lead, kBackdrop, "badge 1");
    ExpectBadge(*Input(1).badge, pad, kBackdrop, "badge 2");
    ExpectBadge(*view->GetMaster().channels[0]->badge, Grey(255), kBackdrop, "badge M");

    RAZ::Object& fader = Input(0).gain->GetWidget();
    const Rect slot = GetAbsRect(fader);
    EXPECT_EQ(slot.size, Size(32, 116));
    const Rect pan = GetAbsRect(Input(0).pan->GetWidget());
    EXPECT_EQ(pan.size, Size(26, 26));
    EXPECT_GE(pan.origin.y, slot.origin.y + slot.size.height) << "the pan under the meter";
    const int sx = int(slot.origin.x), sy = int(slot.origin.y);

    // Two tracks of 15 with a column of backdrop after each (the bar graph's gap of 1), and
    // the gain's line across both at 0.708 of the height from the bottom.
    const int line = 116 - int(std::lround(0.708 * 116));
    EXPECT_TRUE(Shows(sx, sy + line + 1, 15, 116 - line - 1, kTrack)) << Off(sx, sy + line + 1, 15, 116 - line - 1, kTrack);
    EXPECT_EQ(Off(sx + 16, sy, 15, line, kTrack), 0);
    EXPECT_EQ(Off(sx + 15, sy + line + 1, 1, 116 - line - 1, kBackdrop), 0) << "the gap";
    EXPECT_EQ(Off(sx + 31, sy, 1, line, kBackdrop), 0) << "after the last track";
    EXPECT_EQ(Off(sx, sy + line, 32, 1, kLine), 0) << "the gain's line";
    EXPECT_EQ(Off(sx, sy + line - 1, 15, 1, kTrack), 0) << "one pixel wide";

    // Peaks of 0.3 and 0.5: bars of 116 x clamp(1 + dB / 60, 0, 1) from the bottom, in the
    // strip's colour, the line over them.
    Strova::System::AtomicStore(r->mixer.inputMeters[0].left, 0.3f, Strova::System::kRelaxed);
    Strova::System::AtomicStore(r->mixer.inputMeters[0].right, 0.5f, Strova::System::kRelaxed);
    auto bar = [](double peak) { return int(std::lround(116 * std::clamp(1 + 20 * std::log10(peak) / 60, 0.0, 1.0))); };
    const int left = bar(0.3), right = bar(0.5);
    ASSERT_EQ(left, 96);
    ASSERT_TRUE(Until([&] { return Off(sx, sy + 116 - left + 1, 15, left - 2, lead) <= 15; }))
        << Off(sx, sy + 116 - left + 1, 15, left - 2, lead);
    EXPECT_EQ(Off(sx, sy + 116 - left + 1, 15, left - 2, lead), line > 116 - left ? 15 : 0) << "the left bar";
    EXPECT_EQ(Off(sx, sy, 15, 116 - left - 1, kTrack), 0) << "above the left bar";
    EXPECT_EQ(Off(sx + 16, sy + 116 - right + 1, 15, right - 2, lead), line > 116 - right ? 15 : 0) << "the right bar";
    EXPECT_EQ(Off(sx + 16, sy, 15, 116 - right - 1, kTrack), 0) << "above the right bar";
    EXPECT_EQ(Off(sx, sy + line, 32, 1, kLine), 0) << "the gain's line over the bars";

    // The knob: a disc, not its box, with the ring at its top.
    const int px = int(pan.origin.x), py = int(pan.origin.y);
    EXPECT_EQ(Off(px + 11, py + 11, 4, 4, kDisc), 0) << "the disc's middle";
    EXPECT_EQ(Off(px, py, 2, 2, kBackdrop), 0) << "the box's corner";
    EXPECT_FALSE(Near(At(px + 13, py + 1), kDisc)) << "the ring";
}

TEST_F(MixerMesa, BadgeClicksMuteAndSoloAndAPanDragMovesTheSoundToTheRight)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    Zove::Param::Component& set = r->mixer.GetParameters();
    auto on = [&](u32 i) { return Zove::GetBool(set, r->mixer.GetChannel(i)->GetParameterIndex(Mixer::Channel::kEnable)); };
    MixerRig::Heard heard = r->Listen();
    EXPECT_NEAR(heard.left, 2.0f, 0.02f) << "both channels at 0 dB, centred";
    EXPECT_NEAR(heard.right, 2.0f, 0.02f);

    // A click on badge 1 mutes its channel: the badge shows the muted grey at the strip's
    // half opacity, and only the second channel sounds.
    const Rgb muted = Over(kTrack, kBackdrop, 0.5f);
    const Rect badge = GetAbsRect(*Input(0).badge);
    const int bx = int(badge.origin.x) + 2, by = int(badge.origin.y) + 5;
    ClickOn(*Input(0).badge);
    ASSERT_TRUE(Until([&] { return !on(0); })) << "the click mutes";
    EXPECT_TRUE(Shows(bx, by, 3, 12, muted)) << Off(bx, by, 3, 12, muted);
    EXPECT_TRUE(on(1));
    heard = r->Listen();
    EXPECT_NEAR(heard.left, 1.0f, 0.01f) << "the first channel is silent";
    usleep(450000); // past the double-click interval
    ClickOn(*Input(0).badge);
    ASSERT_TRUE(Until([&] { return on(0); })) << "a second click unmutes";
    EXPECT_TRUE(Shows(bx, by, 3, 12, Of(MixerRig::kLead)));
    EXPECT_NEAR(r->Listen().left, 2.0f, 0.02f);

    // A right click on badge 2 solos it: the first channel falls silent; a second one ends it.
    const std::string id = WindowId();
    auto rightClick = [&](const RAZ::Object& o)
    {
        const Rect at = GetAbsRect(o);
        usleep(450000);
        Do({"mousemove", "--window", id, std::to_string(int(at.origin.x + at.size.width / 2)),
            std::to_string(int(at.origin.y + at.size.height / 2)), "click", "3"});
    };
    rightClick(*Input(1).badge);
    ASSERT_TRUE(Until([&] { return !on(0); })) << "the solo mutes the others";
    EXPECT_TRUE(Tessaline::MixerSolo::IsSoloing(r->mixer));
    EXPECT_NEAR(r->Listen().left, 1.0f, 0.01f);
    rightClick(*Input(1).badge);
    ASSERT_TRUE(Until([&] { return on(0) && !Tessaline::MixerSolo::IsSoloing(r->mixer); })) << "the solo ends";

    // With the second channel muted, the first one's knob dragged up to its end: the sound
    // moves to the right.
    usleep(450000);
    ClickOn(*Input(1).badge);
    ASSERT_TRUE(Until([&] { return !on(1); }));
    auto* knob = dynamic_cast<RAZ::Poti*>(&Input(0).pan->GetWidget());
    ASSERT_NE(knob, nullptr);
    const Rect at = GetAbsRect(*knob);
    const int kx = int(at.origin.x + at.size.width / 2), ky = int(at.origin.y + at.size.height / 2);
    Do({"mousemove", "--window", id, std::to_string(kx), std::to_string(ky + 1)});
    Do({"mousemove", "--window", id, std::to_string(kx), std::to_string(ky)});
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(float(kx), float(ky)); }));
    usleep(450000);
    Do({"mousedown", "1"});
    ASSERT_TRUE(Until([&] { return Core::Window::Processor::self.mouseMode != 0; })) << "the press is captured";
    const float top = Get<1>(knob->GetRange());
    for (int i = 0; i < 40 && knob->GetValue() < top; ++i)
    {
        const float before = knob->GetValue();
        Do({"mousemove_relative", "--", "0", "-20"});
        ASSERT_TRUE(Until([&] { return knob->GetValue() > before; })) << "the drag turns the knob";
    }
    Do({"mouseup", "1"});
    ASSERT_EQ(knob->GetValue(), top);
    heard = r->Listen();
    EXPECT_GT(heard.right, 1.0f);
    EXPECT_LT(std::abs(heard.left), heard.right / 100) << "the left side is silent";
}
} // namespace
