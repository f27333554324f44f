// Snapshots and style transitions drawn on Mesa's software rasteriser, read back from the
// window's canvas.
#include "strova/glx/snapshot.h"
#include "strova/glx/tests/mesa_fixture.h"

#include <array>
#include <cmath>
#include <string_view>
#include <functional>

namespace RazTest
{
namespace
{
namespace D = Strova::RAZ::Detail;

// Every test draws inside one 100 by 100 host object that is the window's content. A test parents
// its own object to the host at an absolute position, runs frames by hand and then counts the
// canvas pixels that differ from a computed picture.
class AnimMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpBlackWindow();
        // A fatal assertion only leaves the helper it fires in, so without this check set-up would
        // go on to use a window that may not exist.
        if (HasFatalFailure()) return;
        D::InstallModifySteps(true);
        host = Reference<RAZ::Object, false>(Make().Get());
        host->SetRect(Rect(0, 0, 100, 100));
        host->EnableAutoFit(false, false, false);
        window->SetContent(*host);
    }
    void TearDown() override
    {
        // The test's references go first, while the window and library of the base fixture have
        // not yet been torn down.
        kept.clear();
        host = nullptr;
        MesaFixture::TearDown();
    }
    static Reference<RAZ::Object> Make()
    {
        return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    }
    static Reference<Style, false> Styled(std::initializer_list<std::pair<const char*, Array<float>>> values)
    {
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        // Each property is stored as a float array whatever its length, so a single number such as
        // the transition time is an array of one.
        for (const auto& [name, v] : values)
            Data::Detail::Setter<Array<float>>::Store(*s, Key(std::string_view(name)), v);
        return s;
    }
    // The pixels whose red, green or blue differ by more than `slack` from what expect gives.
    int Wrong(std::function<std::array<int, 3>(int x, int y)> expect, int slack = 0)
    {
        return WrongAfterFrame(100, 100, [&](const System::ExportedBitmap& b) {
            const Array<u8>& bytes = Get<1>(b);
            int wrong = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                {
                    // Rows are packed without padding, three bytes a pixel: (5, 5) starts at byte
                    // 3 * (5 * 100 + 5) = 1515.
                    const u8* p = bytes.GetData() + 3 * (y * 100 + x);
                    const std::array<int, 3> e = expect(x, y);
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(p[k] - e[k]) > slack)
                        {
                            ++wrong;
                            // A pixel counts once even when several of its channels are off.
                            break;
                        }
                }
            return wrong;
        });
    }
    // The right and bottom edges are exclusive, so 5, 5, 25, 15 covers exactly 20 by 10 pixels.
    static bool In(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

    Reference<RAZ::Object, false> host;
    std::vector<Reference<Strova::Object, false>> kept;
};

TEST_F(AnimMesaTest, ASnapshotShowsItsSourcesPixels)
{
    ASSERT_TRUE(D::g_canrendertotexture) << "the renderer offers no render to texture";
    Reference<Style, false> green = Styled({{"size", {20, 10}}, {"bg-colour", {10, 200, 30}}});
    Reference<RAZ::Object> source = Make();
    source->SetStyle(*green);
    // The first snapshot is taken with no context open, the second inside one with the window's
    // canvas current; both must leave the current canvas as they found it.
    ASSERT_EQ(Core::Context::st_count, 0u);
    Reference<RAZ::Object> shot(&D::CreateSnapshot(*source, false));
    {
        Core::Context access;
        EXPECT_EQ(lib->renderer->GetCurrent(), nullptr) << "no canvas was current, none is after";
        window->GetCanvas().SetCurrent();
        Reference<RAZ::Object> again(&D::CreateSnapshot(*source, false));
        EXPECT_EQ(lib->renderer->GetCurrent(), &window->GetCanvas()) << "the current canvas comes back";
    }
    shot->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
    shot->SetPosition(Point(5, 5));
    shot->SetParent(*host);
    Core::desktop->OnClock(nullptr);
    Core::desktop->OnClock(nullptr);
    // The snapshot has no style of its own, so the 20 by 10 size can only come from the source it
    // was taken from.
    EXPECT_EQ(shot->GetRect(), Rect(5, 5, 20, 10));
    EXPECT_EQ(Wrong([](int x, int y) {
                  return In(x, y, 5, 5, 25, 15) ? std::array<int, 3>{10, 200, 30} : std::array<int, 3>{0, 0, 0};
              }),
              0);
}
TEST_F(AnimMesaTest, ALinearColourTransitionDrawsItsBlend)
{
    Reference<Style, false> base = Styled({{"size", {20, 10}}, {"bg-colour", {0, 0, 0}}, {"transition", {0.25f}}});
    Style* hover = Style::CreateState(1.0f, RAZ::Object::kHover);
    // The hover style lives inside the base style under the state's key and overrides the
    // background colour alone; size, transition and curve stay in the base.
    Data::Detail::Setter<Style>::Store(*base, RAZ::Object::kHover, *hover);
    Reference<Strova::Object> red(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(Array<float>{255, 0, 0}));
    hover->OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("bg-colour")), std::move(red));
    Array<char> linear;
    for (char c : std::string_view("linear"))
        linear.Push(c);
    Data::Detail::Setter<Array<char>>::Store(*base, Key("transition-curve"), linear);
    Reference<RAZ::Object> o = Make();
    o->SetStyle(*base);
    o->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
    o->SetPosition(Point(5, 5));
    o->SetParent(*host);
    // This frame puts the base style's black in place before the state changes, which gives the
    // blend its starting colour.
    Core::desktop->OnClock(nullptr);
    o->SetState(RAZ::Object::kHover, 0);
    for (int i = 0; i < 4; ++i)
        Core::desktop->clockSignal.Notify(1.0f / 30.0f);
    // The frame itself must not move the clock on.
    Core::desktop->clockSignal.Mute(true);
    Core::desktop->OnClock(nullptr);
    Core::desktop->clockSignal.Mute(false);
    // Four ticks of 1/30 s are 0.133 s of the 0.25 s transition, and dividing by 0.25 is the final
    // multiplication by 4: 255 * 0.5333 = 136. Green and blue are 0 at both ends, so only red
    // moves.
    const int expected = static_cast<int>(std::lround(255.0 * 4.0 / 30.0 * 4.0));
    ASSERT_EQ(expected, 136);
    // One level of slack per channel allows for rounding in the blend and in the rasteriser.
    EXPECT_EQ(Wrong([&](int x, int y) {
                  return In(x, y, 5, 5, 25, 15) ? std::array<int, 3>{expected, 0, 0} : std::array<int, 3>{0, 0, 0};
              },
                    1),
              0);
}
} // namespace
} // namespace RazTest
