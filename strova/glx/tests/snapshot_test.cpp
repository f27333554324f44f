/*
 * Checks the two kinds of picture made of another object: a snapshot, which draws its source into
 * a canvas once when it is created, and a clone view, which looks at its source again on each
 * clock tick. Sources are objects with a chosen natural size, laid out by hand and kept outside
 * any window. What the capture asked of the renderer is read from the recorded calls, and the rest
 * from the objects' dirty bits and measured sizes.
 */
#include "strova/glx/snapshot.h"
#include "strova/glx/tests/anim_fixture.h"

namespace RazTest
{
namespace
{
using Testing::RecordingRenderer;
using Testing::RenderCall;

struct SnapshotTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        // The flag is global and outlives the test, so TearDown puts the old value back. The call
        // list is shared too and is emptied last, so that the base set-up leaves nothing in it.
        saved = RAZ::Detail::g_canrendertotexture;
        RAZ::Detail::g_canrendertotexture = true;
        RecordingRenderer::Calls().clear();
    }
    void TearDown() override
    {
        RAZ::Detail::g_canrendertotexture = saved;
        AnimFixture::TearDown();
    }
    static std::vector<RenderCall> Of(const std::string& what)
    {
        std::vector<RenderCall> out;
        for (const RenderCall& c : RecordingRenderer::Calls())
            if (c.what == what) out.push_back(c);
        return out;
    }
    static Reference<Style, false> Scaled(float scale)
    {
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        Data::Detail::Setter<const float>::Store(*s, Key("scale"), scale);
        return s;
    }
    static Reference<Sized> MakeSized(Size natural)
    {
        return Reference<Sized>(new (*Strova::Detail::kStandardAllocator) Sized(natural));
    }
    static void Layout(RAZ::Object& o)
    {
        // The bracket closes on return, so a capture made after a Layout starts again from access
        // depth 0.
        Core::Context access;
        Core::Object::BringUpToDate(o);
    }
    bool saved = false;
};

TEST_F(SnapshotTest, TheCaptureTakesTheLargerOfSizeAndMeasureAndEnlargesTheSource)
{
    auto source = MakeSized(Size(120.0f, 30.0f));
    Layout(*source);
    // The measure stays 120 x 30 while the size becomes 100 x 40. The larger is taken on each axis
    // by itself, giving 120 x 40, which is neither of the two.
    source->SetSize(Size(100.0f, 40.0f));
    // Cleared so that the realign bit found below can only come from the capture.
    source->dirty = 0;
    Reference<RAZ::Object> shot(&RAZ::Detail::CreateSnapshot(*source, false));
    auto& s = static_cast<RAZ::Detail::Snapshot&>(*shot);
    EXPECT_EQ(s.captured, Size(120.0f, 40.0f));
    EXPECT_EQ(source->size, Size(120.0f, 40.0f));
    EXPECT_TRUE(source->dirty & Core::kDirtyRealign);
    const auto bitmaps = Of("CreateBitmap");
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0].x, 1) << "with alpha";
    EXPECT_EQ(bitmaps[0].y, 0) << "not smoothed";
    const auto sizes = Of("SetSize");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].w, 120);
    EXPECT_EQ(sizes[0].h, 40);
    const auto textures = Of("CreateTextures");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].points[1].x, 120.0f);
    EXPECT_EQ(textures[0].points[1].y, 40.0f);
}

TEST_F(SnapshotTest, CanvasSidesAreTruncatedAfterATenThousandth)
{
    // 99.99995 + 0.0001 passes 100 and is cut to 100; 99.9998 + 0.0001 is 99.9999 and is cut to
    // 99.
    for (const auto& [width, canvas] : {std::pair{99.99995f, 100}, std::pair{99.9998f, 99}})
    {
        RecordingRenderer::Calls().clear();
        auto source = MakeSized(Size(width, 10.0f));
        Reference<RAZ::Object> shot(&RAZ::Detail::CreateSnapshot(*source, true));
        const auto sizes = Of("SetSize");
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].w, canvas) << width;
    }
}

TEST_F(SnapshotTest, ItsStyleScalesWhatItMeasures)
{
    auto source = MakeSized(Size(81.0f, 41.0f));
    Reference<RAZ::Object> shot(&RAZ::Detail::CreateSnapshot(*source, false));
    auto style = Scaled(0.5f);
    shot->SetStyle(*style);
    Layout(*shot);
    // 81 * 0.5 = 40.5 and 41 * 0.5 = 20.5, so rounding up would show as 41 x 21.
    EXPECT_EQ(shot->layoutData.measured, Size(40.0f, 20.0f)) << "floored after adding 0.0002";
    EXPECT_EQ(static_cast<RAZ::Detail::Snapshot&>(*shot).drawScale, Scale(0.5f, 0.5f));
}

TEST_F(SnapshotTest, WithoutRenderToTextureItMeasuresButDrawsNothing)
{
    // Must come before the snapshot is created, since that is when the capture runs.
    RAZ::Detail::g_canrendertotexture = false;
    auto source = MakeSized(Size(30.0f, 20.0f));
    Reference<RAZ::Object> shot(&RAZ::Detail::CreateSnapshot(*source, false));
    Layout(*shot);
    EXPECT_EQ(shot->layoutData.measured, Size(30.0f, 20.0f));
    EXPECT_EQ(static_cast<RAZ::Detail::Snapshot&>(*shot).graphic, Strova::Detail::NullInstance<System::Graphic>::instance);
    EXPECT_TRUE(Of("SetSize").empty());
    EXPECT_TRUE(Of("CreateTextures").empty());
}

// Records the access depth its drawing runs at.
class DepthRenderer : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix&, RAZ::Object&, bool) override { depth = static_cast<int>(Core::Context::st_count); }
    // -1 means never drawn, which a draw outside any bracket (depth 0) would not give.
    int depth = -1;
};

TEST_F(SnapshotTest, TheWholeCaptureIsInsideOneAccessBracket)
{
    auto source = MakeSized(Size(30.0f, 20.0f));
    Layout(*source);
    DepthRenderer depth;
    source->SetRenderer(depth, 0);
    ASSERT_EQ(Core::Context::st_count, 0u);
    RecordingRenderer& r = *static_cast<RecordingRenderer*>(Core::desktop->renderer);
    // Read after the Layout above, whose own bracket must not count as the capture's.
    const int begins = r.begins, ends = r.ends;
    Reference<RAZ::Object> shot(&RAZ::Detail::CreateSnapshot(*source, false));
    EXPECT_EQ(r.begins, begins + 1);
    EXPECT_EQ(r.ends, ends + 1);
    // Other calls are skipped; a canvas made current again at the end would show as a fourth
    // entry.
    std::vector<std::string> order;
    for (const RenderCall& c : RecordingRenderer::Calls())
        if (c.what == "SetCurrent" || c.what == "Flush" || c.what == "Clear") order.push_back(c.what);
    EXPECT_EQ(order, (std::vector<std::string>{"SetCurrent", "Clear", "Flush"})) << "no canvas made current after";
    EXPECT_EQ(depth.depth, 1) << "the source draws inside the bracket";
    // The renderer is a local declared after the source and dies before it, so the source must let
    // go of it here.
    source->SetRenderer(lib->nullRenderer, 0);
}

TEST_F(SnapshotTest, ACloneViewOfADestroyedSourceMirrorsTheNullObject)
{
    auto source = MakeSized(Size(30.0f, 20.0f));
    Reference<RAZ::Object> clone(&RAZ::Detail::CreateCloneView(*source));
    Layout(*clone);
    EXPECT_EQ(clone->layoutData.measured, Size(30.0f, 20.0f));
    clone->OnClock(kTick);
    // Drops the test's only reference to the source; the tick that follows is where the clone
    // finds it gone.
    source = nullptr;
    clone->OnClock(kTick);
    Layout(*clone);
    EXPECT_EQ(clone->layoutData.measured, Null().layoutData.measured);
    Core::Matrix m;
    // Nothing is compared: drawing without a source only has to return.
    clone->renderer->Draw(m, *clone, true);
}

TEST_F(SnapshotTest, ACloneViewRemeasuresWhenItsSourceScales)
{
    auto source = MakeSized(Size(51.0f, 30.0f));
    auto one = Scaled(1.0f), two = Scaled(2.0f);
    source->SetStyle(*one);
    Reference<RAZ::Object> clone(&RAZ::Detail::CreateCloneView(*source));
    Layout(*clone);
    clone->OnClock(kTick);
    // The first tick has taken in the source's present state. With the bits cleared, the second
    // shows what a tick sets when nothing changed.
    clone->dirty = 0;
    clone->OnClock(kTick);
    EXPECT_EQ(clone->dirty & Core::kDirtyMeasure, 0) << "nothing changed: only redrawn";
    EXPECT_TRUE(clone->dirty & Core::kDirtyRedraw);
    source->SetStyle(*two);
    clone->OnClock(kTick);
    EXPECT_TRUE(clone->dirty & Core::kDirtyMeasure);
    Layout(*clone);
    // 51 / 2 = 25.5 is rounded up to 26, where a snapshot rounds down.
    EXPECT_EQ(clone->layoutData.measured, Size(26.0f, 15.0f)) << "ceil(measured / 2)";
    EXPECT_EQ(static_cast<RAZ::Detail::CloneView&>(*clone).drawScale, Scale(2.0f, 2.0f));
}

TEST_F(SnapshotTest, ACloneViewsTickBringsItsSourceUpToDateOutsideAnyWindow)
{
    auto source = MakeSized(Size(10.0f, 10.0f));
    Reference<RAZ::Object> clone(&RAZ::Detail::CreateCloneView(*source));
    Layout(*clone);
    source->natural = Size(12.0f, 14.0f);
    source->Accommodate();
    // With no window to lay the source out, the cleared measure bit below must be the clone's
    // doing.
    ASSERT_FALSE(source->HasWindow());
    clone->OnClock(kTick);
    EXPECT_EQ(source->dirty & Core::kDirtyMeasure, 0);
    EXPECT_EQ(source->layoutData.measured, Size(12.0f, 14.0f));
    EXPECT_TRUE(clone->dirty & Core::kDirtyMeasure);
}
} // namespace
} // namespace RazTest
