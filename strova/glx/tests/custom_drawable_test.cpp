// Bundled graphics and objects whose graphic a callback makes at alignment.
#include "strova/glx/custom_drawable.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/tests/raz_fixture.h"

#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;

// Works on a renderer that records its calls, so a test can compare what was drawn by id and
// order. Align and Stored stand in for the layout pass and for a look at the graphic the object
// keeps.
struct CustomDrawables : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        InstallLayoutPasses();
    }
    // A new graphic starts without references: the Reference a caller wraps around it brings the
    // count to 1, which the counts in the tests rely on.
    static System::Graphic& NewGraphic()
    {
        const System::Point<float> p[3] = {{0, 0}, {1, 0}, {0, 1}};
        return Core::desktop->renderer->CreatePrimitives(System::kPrimitiveTriangles,
                                                         ArrayViewOfType<const System::Point<float>>(p, 3), 0, 1.0f);
    }
    // Keeps only the Render calls, as other calls are recorded in the same list.
    static std::vector<int> Rendered()
    {
        std::vector<int> ids;
        for (const Testing::RenderCall& c : RecordingRenderer::Calls())
            if (c.what == "Render") ids.push_back(c.target);
        return ids;
    }
    static int IdOf(const System::Graphic& g) { return static_cast<const RecordingRenderer::Graphic&>(g).id; }
    // Gives null when the object stores no graphic, since found is then left as it was. The result
    // is borrowed: a count of 1 is expected right after this call.
    static System::Graphic* Stored(RAZ::Object& object)
    {
        Strova::Object* found = nullptr;
        object.OnQueryObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()), found);
        return static_cast<System::Graphic*>(found);
    }
    // One alignment of the object as the layout pass runs it.
    static void Align(RAZ::Object& object)
    {
        // OnSetLayout hands out the two layout functions, and only the second is run here. The
        // size is therefore whatever the test has set on the object.
        Core::LayoutFunction measure = nullptr, align = nullptr;
        object.OnSetLayout(object.layoutData, measure, align);
        ASSERT_NE(align, nullptr);
        align(object, object.layoutData);
    }
};

TEST_F(CustomDrawables, MultiGraphicDrawsInOrderAndReleasesEachPartOnce)
{
    Reference<System::Graphic> a(&NewGraphic()), b(&NewGraphic()), c(&NewGraphic());
    // The order b, a, c differs from the order of creation, so drawing by id would not pass.
    System::Graphic* parts[3] = {b.Get(), a.Get(), c.Get()};
    {
        // The bundle holds one reference to each part, next to the test's own: 2 while it lives
        // and 1 after this scope.
        Reference<System::Graphic> multi(&CreateMultiGraphic(ArrayViewOfType<System::Graphic* const>(parts, 3)));
        for (System::Graphic* g : parts) EXPECT_EQ(g->GetRetainCount(), 2u);
        RecordingRenderer::Calls().clear();
        multi->Render(System::Transform(), System::Colour{0.25f, 0.5f, 0.75f, 1.0f});
        EXPECT_EQ(Rendered(), (std::vector<int>{IdOf(*b), IdOf(*a), IdOf(*c)}));
        for (const Testing::RenderCall& call : RecordingRenderer::Calls()) EXPECT_EQ(call.colour.green, 0.5f);
    }
    for (System::Graphic* g : parts) EXPECT_EQ(g->GetRetainCount(), 1u);
    // An empty bundle draws nothing.
    Reference<System::Graphic> none(&CreateMultiGraphic(ArrayViewOfType<System::Graphic* const>(parts, 0)));
    RecordingRenderer::Calls().clear();
    none->Render(System::Transform(), System::Colour{});
    EXPECT_TRUE(Rendered().empty());
}

TEST_F(CustomDrawables, TheCallbackRunsAtAlignmentWithTheSize)
{
    Reference<CustomDrawable> drawable(&CustomDrawable::Create());
    // Without a callback nothing is stored and aligning does not fail.
    Align(*drawable);
    EXPECT_EQ(Stored(*drawable), nullptr);

    std::vector<Size> first, second;
    drawable->SetOnRefresh([&](const Size& s) -> System::Graphic& {
        first.push_back(s);
        return NewGraphic();
    });
    const u32 before = Changes();
    // Cleared so that the realign flag checked below can only come from the second SetOnRefresh.
    drawable->dirty = 0;
    drawable->SetOnRefresh([&](const Size& s) -> System::Graphic& {
        second.push_back(s);
        return NewGraphic();
    });
    EXPECT_NE(drawable->dirty & Core::kDirtyRealign, 0);
    EXPECT_GT(Changes(), before);
    drawable->size = Size(30, 12);
    Align(*drawable);
    // The first callback was replaced before any alignment, so it must never have run: setting a
    // callback does not call it.
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].width, 30.0f);
    System::Graphic* stored = Stored(*drawable);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetRetainCount(), 1u);

    // A new size reaches the callback at the next alignment; the old graphic goes.
    Reference<System::Graphic> old(stored);
    drawable->size = Size(50, 20);
    Align(*drawable);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].width, 50.0f);
    EXPECT_EQ(second[1].height, 20.0f);
    // Only the test's own reference is left, so the drawable has released the graphic. Holding it
    // also keeps its address from being reused, which the next comparison needs.
    EXPECT_EQ(old->GetRetainCount(), 1u);
    EXPECT_NE(Stored(*drawable), old.Get());

    // An empty callback drops the graphic and stores nothing.
    drawable->SetOnRefresh(CustomDrawable::Refresh());
    Align(*drawable);
    EXPECT_EQ(Stored(*drawable), nullptr);
}
} // namespace
} // namespace RazTest
