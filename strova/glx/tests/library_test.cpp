/*
 * Checks what building, sharing and releasing the library does to global state: the desktop, the
 * renderer, the null objects and the shared graphics. Each test prepares the screen or the next
 * recording renderer first and then calls Acquire, because those settings are read while the
 * library is built. Releasing lib and acquiring again gives a newly built library, which is how
 * several tests compare two setups. The recorded renderer calls and captured log lines are the
 * evidence.
 */
#include "platform/panels/panels.h"
#include "strova/core/the.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/system/osx/screen.h"
#include "testing/captured_channel.h"

#include <cmath>
#include <numbers>

namespace RazTest
{
namespace
{
using Testing::RecordingRenderer;
using Testing::RenderCall;

struct LibraryTest : RazFixture
{
    void SetUp() override
    {
        // Must be set before the base SetUp, so that a test can still change the screen or
        // renderer before it acquires the library itself.
        acquireInSetUp = false;
        RazFixture::SetUp();
    }
    void TearDown() override
    {
        // A global switch that the density test turns on; left on, it would reach the tests that
        // follow.
        System::g_enableretina = false;
        RazFixture::TearDown();
    }
    // Keeps the order of creation, which the tests rely on when they index the result.
    static std::vector<RenderCall> Made()
    {
        std::vector<RenderCall> made;
        for (const RenderCall& c : RecordingRenderer::Calls())
            if (c.what == "CreatePrimitives") made.push_back(c);
        return made;
    }
    static bool Near(const System::Point<float>& p, float x, float y)
    {
        return std::fabs(p.x - x) < 1e-5f && std::fabs(p.y - y) < 1e-5f;
    }
};

TEST_F(LibraryTest, ASecondAcquireReturnsTheFirstAndTheAccessBracketIsClosed)
{
    Acquire();
    RecordingRenderer* renderer = RecordingRenderer::Last();
    Core::Configuration other;
    // A setting the first configuration did not have: the second call must return the existing
    // library and not build one for it.
    other.Retrieve(Key("TX")) = 1;
    EXPECT_EQ(&AquireLibrary(*pool, other), lib.Get());
    EXPECT_EQ(RecordingRenderer::Last(), renderer) << "no second desktop or renderer";
    EXPECT_EQ(Core::Context::st_count, 0u);
    EXPECT_EQ(renderer->begins > 0, true);
    EXPECT_GT(renderer->ends, 0);
    EXPECT_EQ(lib->renderer, renderer);
    EXPECT_EQ(Strova::Detail::NullInstance<Style>::instance, Strova::Detail::NullInstance<StyleSheet>::instance)
        << "one null for the style and the sheet";
    ASSERT_EQ(Strova::Detail::NullInstance<Grid>::instance, &lib->nullGrid);
    EXPECT_FALSE(lib->nullGrid.axis) << "the null grid runs along x";
}

TEST_F(LibraryTest, AnExistingDesktopIsRetained)
{
    using DesktopHolder = Strova::Detail::The<Core::Desktop>;
    // The test's own hold comes before the library, so the count may rise by one only and the
    // desktop must outlive the library.
    Reference<Strova::Object, false> desktop(&DesktopHolder::Acquire(*pool, Core::Configuration()));
    const u32 before = desktop->GetRetainCount();
    RecordingRenderer* renderer = RecordingRenderer::Last();
    Acquire();
    EXPECT_EQ(lib->desktop, Core::desktop);
    EXPECT_EQ(desktop->GetRetainCount(), before + 1);
    EXPECT_EQ(RecordingRenderer::Last(), renderer);
    lib = nullptr;
    EXPECT_TRUE(DesktopHolder::IsAwake()) << "the test still holds it";
}

TEST_F(LibraryTest, RenderDensityFollowsTheScreen)
{
    Acquire();
    EXPECT_EQ(std::vector<u8>(Library::kRenderDensity, Library::kRenderDensity + 8),
              (std::vector<u8>{1, 1, 1, 2, 4, 8, 16, 0}));
    // The library has to go first, since acquiring while it lives would return it with the old
    // density.
    lib = nullptr;
    display.Reconfigure({Platform::Display::Screen{0, 0, 1440, 900, 2}});
    System::g_enableretina = true;
    Acquire();
    // Only the first two entries of the table follow the screen; the fixed steps after them stay
    // the same.
    EXPECT_EQ(lib->density, 2u);
    EXPECT_EQ(std::vector<u8>(Library::kRenderDensity, Library::kRenderDensity + 8),
              (std::vector<u8>{2, 2, 1, 2, 4, 8, 16, 0}));
    EXPECT_EQ(Made()[1].points.size(), 240u) << "80 fan triangles at density 2 as at 1";
}

TEST_F(LibraryTest, TheSharedGraphicsAreMadeFromTheUnitShapes)
{
    Acquire();
    const std::vector<RenderCall> made = Made();
    // One square, two circles, four lines and nine triangles make 16, at indices 0, 1-2, 3-6 and
    // 7-15 in that order.
    ASSERT_EQ(made.size(), 16u);
    for (const RenderCall& c : made)
        EXPECT_EQ(c.width, 1.0f);
    // The unit square as two triangles.
    EXPECT_EQ(made[0].kind, System::kPrimitiveTriangles);
    EXPECT_EQ(made[0].points.size(), 6u);
    // The unit circle: 80 fan triangles around the centre, from the bottom point onwards.
    for (int i : {1, 2})
    {
        const RenderCall& circle = made[i];
        EXPECT_EQ(circle.kind, System::kPrimitiveTriangles);
        EXPECT_EQ(circle.effects, i - 1);
        ASSERT_EQ(circle.points.size(), 240u);
        for (u32 k = 0; k < 80; ++k)
        {
            // 80 steps of pi / 40 make the full turn. Triangle 20 starts at pi / 2, the point (1,
            // 0.5). The end angle is capped at two pi, so rounding cannot carry the last triangle
            // past the first.
            const float step = std::numbers::pi_v<float> / 40.0f;
            const float a = step * static_cast<float>(k), b = std::min(a + step, 6.2831855f);
            EXPECT_TRUE(Near(circle.points[3 * k], 0.5f, 0.5f));
            EXPECT_TRUE(Near(circle.points[3 * k + 1], 0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a))) << k;
            EXPECT_TRUE(Near(circle.points[3 * k + 2], 0.5f + 0.5f * std::sin(b), 0.5f + 0.5f * std::cos(b))) << k;
        }
    }
    // Horizontal and vertical alternate; the second pair is the dotted one.
    const u8 lineEffects[4] = {0, 0, 2, 2};
    const float lineEnds[4][2] = {{1, 0}, {0, 1}, {1, 0}, {0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        const RenderCall& line = made[3 + i];
        EXPECT_EQ(line.kind, System::kPrimitiveLines);
        EXPECT_EQ(line.effects, lineEffects[i]);
        ASSERT_EQ(line.points.size(), 2u);
        EXPECT_TRUE(Near(line.points[0], 0, 0));
        EXPECT_TRUE(Near(line.points[1], lineEnds[i][0], lineEnds[i][1]));
    }
    for (u8 a = 0; a < 9; ++a)
    {
        const RenderCall& t = made[7 + a];
        EXPECT_EQ(t.kind, System::kPrimitiveTriangles);
        EXPECT_EQ(t.effects, 1u);
        ASSERT_EQ(t.points.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(Near(t.points[k], RAZ::Detail::kTriangles[a][k].x, RAZ::Detail::kTriangles[a][k].y));
    }
    EXPECT_EQ(made[7 + 4].points, made[7 + 7].points) << "the centre triangle points down as the bottom one";
    EXPECT_EQ(RAZ::Detail::kSolidRectangle, lib->solidRectangle);
    EXPECT_EQ(RAZ::Detail::kVlineDotted, lib->lines[3]);
}

TEST_F(LibraryTest, RenderToTextureFollowsTX)
{
    struct Case
    {
        bool present;
        u32 value;
        u8 flags;
    };
    // A missing TX and a TX of 0 mean the same, 127. A value of 1 adds the top bit: 127 + 128 =
    // 255.
    for (const Case& c : {Case{false, 0, 127}, Case{true, 0, 127}, Case{true, 1, 255}})
    {
        // Starts from an empty configuration, so that a TX from the case before cannot carry over.
        RecordingRenderer::Next().configuration = RecordingRenderer::Configuration();
        if (c.present) RecordingRenderer::Next().configuration.Retrieve(Key("TX")) = c.value;
        Acquire();
        EXPECT_EQ(RAZ::Detail::kCreateRendererFlags, c.flags) << c.present << c.value;
        lib = nullptr;
    }
}

TEST_F(LibraryTest, ARendererThatDidNotStartIsReported)
{
    Platform::Panels::Fake panels;
    // The fake panel stands in for the message box, so the test can count the boxes and does not
    // wait for a user.
    Platform::Panels::SetBackend(&panels);
    RecordingRenderer::Next().status = false;
    Testing::CapturedChannel captured(RAZ::log);
    Acquire();
    const std::vector<std::string> lines{"Could not start OpenGL 2.1", "Please ensure your graphics drivers are up-to-date.",
                                         "The latest drivers can be downloaded from your GPU manufacturer's website."};
    EXPECT_EQ(captured.Get(), lines);
    EXPECT_EQ(lib->triangles[8] != Strova::Detail::NullInstance<System::Graphic>::instance, true)
        << "the library is built on it all the same";
    // The line may be in the title or the text of the box, so both are searched together.
    ASSERT_EQ(panels.messages.size(), 1u);
    EXPECT_NE((panels.messages[0].title + "\n" + panels.messages[0].text).find(lines[0]), std::string::npos);

    // Made again (an editor closing at quit): logged again, but the user answered the box.
    lib = nullptr;
    RecordingRenderer::Next().status = false;
    Acquire();
    EXPECT_EQ(captured.Get().size(), 2 * lines.size());
    EXPECT_EQ(panels.messages.size(), 1u);
    // The fake is a local of this test, so the backend must not keep pointing at it.
    Platform::Panels::SetBackend(nullptr);
}

TEST_F(LibraryTest, TeardownNamesTheLiveObjectsAndLeavesTheNullGraphicBehind)
{
    Acquire();
    // A type of the test's own, so that its name in the log can come from no other object.
    struct Lingering : RAZ::Object
    {
    };
    Reference<RAZ::Object, false> lingering(new (*Strova::Detail::kStandardAllocator) Lingering());
    Testing::CapturedChannel captured(RAZ::log);
    lib = nullptr;
    ASSERT_EQ(captured.Get().size(), 1u);
    EXPECT_NE(captured.Get()[0].find("Lingering"), std::string::npos) << captured.Get()[0];
    // The null graphic must still be there after the release, because the global pointers fall
    // back to it and would otherwise dangle.
    System::Graphic* null = Strova::Detail::NullInstance<System::Graphic>::instance;
    for (System::Graphic* g : {RAZ::Detail::kSolidRectangle, RAZ::Detail::kSolidCircle[0], RAZ::Detail::kSolidCircle[1], RAZ::Detail::kHline,
                               RAZ::Detail::kVline, RAZ::Detail::kHlineDotted, RAZ::Detail::kVlineDotted, RAZ::Detail::kTriangleFills[5]})
        EXPECT_EQ(g, null);
    // The null objects come back at the same places, so the object can go now.
    Acquire();
    lingering = nullptr;
}

TEST_F(LibraryTest, AcquiringAgainBuildsFreshNullObjects)
{
    Acquire();
    // Writing to the null object really stores the value, and every later user of it would see
    // "kept". A new library therefore has to start with an empty one that is its own parent.
    Data::Detail::Setter<float>::Store(Null(), Key("kept"), 1.0f);
    EXPECT_EQ(Null().GetSize(), 1u);
    lib = nullptr;
    Acquire();
    EXPECT_EQ(Null().GetSize(), 0u);
    EXPECT_EQ(&Null().GetParent(), &Null());
}

// A failure part way through construction leaves the access bracket before the members go.
TEST_F(LibraryTest, AFailedConstructionClosesTheAccessBracket)
{
    // Makes the renderer throw while the library is half built. The failed attempt must not count
    // as awake, or the Acquire after it could not build a complete one; -1 switches the failure
    // off.
    RecordingRenderer::Next().failAfter = 5;
    EXPECT_THROW(Acquire(), std::runtime_error);
    EXPECT_EQ(Core::Context::st_count, 0u);
    EXPECT_FALSE(Strova::Detail::The<Library>::IsAwake());
    RecordingRenderer::Next().failAfter = -1;
    Acquire();
    EXPECT_EQ(Core::Context::st_count, 0u);
}
} // namespace
} // namespace RazTest
