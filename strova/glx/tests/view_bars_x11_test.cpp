// Range bars, zoom bars, paginators and zones driven by xdotool in a real window under Xvfb,
// laid out by the real passes; and the Grid layer's lines read back from the screen.
#include "strova/glx/enter_exit.h"
#include "strova/glx/grid_layer.h"
#include "strova/glx/range.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/view_bars.h"
#include "strova/glx/zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
constexpr Key kThickness{"thickness"};

// A bar of that kind with a fixed thickness, so that the layout gives it room.
template <class T> AbstractViewBar& Thick(ViewPort&)
{
    T& bar = *new (*Strova::Detail::kStandardAllocator) T();
    SetBounds(bar, kThickness, Size(20.0f, 20.0f), kLarge);
    return bar;
}

class BarsX11Test : public MesaFixture
{
protected:
    void SetUp() override
    {
        MesaFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallModifySteps(true);
    }
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        for (RAZ::Object* o : owned)
        {
            o->Detach();
            Strova::Detail::Release<Core::Object>(o);
        }
        owned.clear();
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // Retained by hand: no RAZ reference may exist before the library does.
    template <class T> T& Keep(T* made)
    {
        Strova::Detail::Retain<Core::Object>(made);
        owned.push_back(made);
        return *made;
    }
    Platform::Windowing::NativeWindow& Native()
    {
        return *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    }
    std::string Id() { return std::to_string(Native().GetHandle()); }
    void OpenWindow(int width, int height)
    {
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, width, height);
        platform->SendTop();
        ASSERT_TRUE(Wait([&] { return Native().IsVisible() && Native().IsKeyWindow(); }));
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == width; }));
    }
    // A viewport filling the window, showing content of that extent, with an x bar of the kind.
    ViewPort* OpenViewPort(bool zoomable, RAZ::Object& content, AbstractViewBar& (*bar)(ViewPort&))
    {
        OpenWindow(300, 200);
        if (HasFatalFailure()) return nullptr;
        ViewPort& v = Keep(new (*Strova::Detail::kStandardAllocator) ViewPort(zoomable, false, false));
        v.SetContent(content);
        v.SetViewBarCtrs(ViewPort::BarConstructor(bar), ViewPort::BarConstructor(), false, false);
        v.EnableViewBars(true, false);
        // The whole window.
        SetBounds(v, kThickness, Size(300.0f, 200.0f), Size(300.0f, 200.0f));
        v.SetParent(*window->container);
        Frame();
        Frame();
        return &v;
    }
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    // Frames at about the display's pace: the eased scroll steps by the frame time.
    bool Until(const std::function<bool()>& done)
    {
        return Wait([&] {
            usleep(20000);
            Frame();
            return done();
        });
    }
    // Window coordinates of a point inside an object, given from its top-left corner.
    static Point At(const RAZ::Object& o, float x, float y)
    {
        const Rect r = GetAbsRect(o);
        return Point(r.origin.x + x, r.origin.y + y);
    }
    void Move(Point p) { Do({"mousemove", "--window", Id(), std::to_string(int(p.x)), std::to_string(int(p.y))}); }

    std::vector<RAZ::Object*> owned;
};

TEST_F(BarsX11Test, ARangeTrackClickJumpsAndTheThumbDragScrolls)
{
    Sized& content = Keep(new (*Strova::Detail::kStandardAllocator) Sized(Size(1500.0f, 100.0f)));
    ViewPort* opened = OpenViewPort(false, content, &Thick<Range>);
    ASSERT_TRUE(opened);
    ViewPort& v = *opened;
    ASSERT_TRUE(Until([&] { return v.bar[0]->Is<Range>() && v.bar[0]->size.width > 0.0f; })) << "the x bar is laid out";
    Range& bar = static_cast<Range&>(*v.bar[0]);
    const float L = bar.size.width, total = bar.range, view = bar.view;
    ASSERT_EQ(total, 1500.0f);

    // A press at three quarters of the track centres the view there.
    const Point press = At(bar, 0.75f * L, 10.0f);
    Move(press);
    Do({"mousedown", "1"});
    const float jump = std::nearbyint(std::min(0.75f * total - view * 0.5f, total - view));
    EXPECT_TRUE(Until([&] { return v.GetView().GetOffset().x == jump; })) << "offset " << v.GetView().GetOffset().x;
    // Moved off the bar while held, the release puts the pointer back on the press line.
    Move(Point(press.x + 5.0f, press.y + 40.0f));
    EXPECT_TRUE(Until([&] { return window->GetMousePosition().y == press.y + 40.0f; }));
    Do({"mouseup", "1"});
    EXPECT_TRUE(Until([&] { return window->GetMousePosition() == Point(press.x + 5.0f, press.y); }))
        << window->GetMousePosition().x << "," << window->GetMousePosition().y;
    EXPECT_EQ(bar.GetMouseCursor(), 1);

    // Dragging the thumb by 20 pixels scrolls by 20 pixels' worth of the total.
    ASSERT_TRUE(Until([&] { return std::fabs(bar.thumb.position.x - bar.position * bar.scale) < 1.0f; }));
    const float start = v.GetView().GetOffset().x;
    const Point grab = At(bar.thumb, bar.thumb.size.width * 0.5f, 10.0f);
    Move(grab);
    Do({"mousedown", "1"});
    Move(Point(grab.x - 20.0f, grab.y));
    const float expected = std::nearbyint(start - 20.0f / bar.scale);
    EXPECT_TRUE(Until([&] { return std::fabs(v.GetView().GetOffset().x - expected) <= 1.0f; }))
        << v.GetView().GetOffset().x << " for " << expected;
    Do({"mouseup", "1"});
}

TEST_F(BarsX11Test, DraggingOverTheZoomBarZoomsAcrossAndPansAlongAndTheSecondaryButtonToggles)
{
    Sized& content = Keep(new (*Strova::Detail::kStandardAllocator) Sized(Size(1000.0f, 100.0f)));
    ViewPort* opened = OpenViewPort(true, content, &Thick<ZoomBar>);
    ASSERT_TRUE(opened);
    ViewPort& v = *opened;
    ASSERT_TRUE(Until([&] { return v.bar[0]->size.width > 0.0f && v.bar[0]->size.height > 0.0f; }));
    AbstractViewBar& bar = *v.bar[0];
    ASSERT_NE(dynamic_cast<ZoomBar*>(&bar), nullptr);
    const float L = bar.size.width;
    auto place = [&](float o, float r) {
        v.GetView().SetView(Point(o, 0.0f), Size(r, v.GetView().GetViewRange().height));
        Frame();
    };
    struct Case
    {
        float dx, dy;
        float range;  // as a factor of the range at the press
        float shift;  // the offset's move, in pixels' worth of the visible range
    } cases[] = {
        {0.0f, -10.0f, L / (L + 80.0f), 0.0f},
        {0.0f, 10.0f, L / (L - 80.0f), 0.0f},
        {10.0f, 0.0f, 1.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        place(100.0f, 400.0f);
        const float o = v.GetView().GetOffset().x, r = v.GetView().GetViewRange().width;
        // Pressed at the middle: the anchor is the visible part's middle.
        const Point press = At(bar, L * 0.5f, 10.0f);
        Move(press);
        Do({"mousedown", "1"});
        Move(Point(press.x + c.dx, press.y + c.dy));
        const float n = r * c.range;
        const float expected = o + 0.5f * (r - n) + c.shift * n / L;
        const float pixel = v.GetView().GetPixelSize().width;
        EXPECT_TRUE(Until([&] { return std::fabs(v.GetView().GetViewRange().width - n) < 0.01f; }))
            << v.GetView().GetViewRange().width << " for " << n;
        EXPECT_NEAR(v.GetView().GetOffset().x, expected, 2.0f * pixel);
        Do({"mouseup", "1"});
        EXPECT_TRUE(Until([&] { return window->GetMousePosition() == press; })) << "the pointer comes back";
    }

    // The secondary button: nothing kept at the whole range gives (total / 4, total / 2), then
    // the whole range again.
    place(0.0f, 1000.0f);
    Move(At(bar, L * 0.5f, 10.0f));
    Do({"click", "3"});
    EXPECT_TRUE(Until([&] { return std::fabs(v.GetView().GetViewRange().width - 500.0f) < 0.01f; }));
    EXPECT_NEAR(v.GetView().GetOffset().x, 250.0f, v.GetView().GetPixelSize().width);
    Do({"click", "3"});
    EXPECT_TRUE(Until([&] { return std::fabs(v.GetView().GetViewRange().width - 1000.0f) < 0.01f; }));
    EXPECT_NEAR(v.GetView().GetOffset().x, 0.0f, v.GetView().GetPixelSize().width);
}

TEST_F(BarsX11Test, ThePaginatorsButtonsStepByTheFirstItemAndShowOnlyWhereTheyLead)
{
    RAZ::Object& content = Keep(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    for (int i = 0; i < 10; ++i)
        (new (*Strova::Detail::kStandardAllocator) Sized(Size(60.0f, 50.0f)))->SetParent(content);
    auto pages = [](ViewPort&) -> AbstractViewBar& {
        Paginator& p = *new (*Strova::Detail::kStandardAllocator) Paginator();
        SetBounds(p, kThickness, Size(20.0f, 20.0f), kLarge);
        for (RAZ::Object* b : {&p.previous, &p.next})
            SetBounds(*b, kThickness, Size(20.0f, 20.0f), Size(20.0f, 20.0f));
        return p;
    };
    ViewPort* opened = OpenViewPort(false, content, pages);
    ASSERT_TRUE(opened);
    ViewPort& v = *opened;
    ASSERT_TRUE(Until([&] { return v.bar[0]->size.width > 0.0f; }));
    Paginator& p = static_cast<Paginator&>(*v.bar[0]);
    ASSERT_TRUE(Until([&] { return HasEntered(p.next) && p.next.size.width == 20.0f; }));
    EXPECT_FALSE(HasEntered(p.previous)) << "at 0 only next";

    Move(At(p.next, 10.0f, 10.0f));
    Do({"click", "1"});
    EXPECT_TRUE(Until([&] { return v.GetView().GetOffset().x == 60.0f; })) << v.GetView().GetOffset().x;
    EXPECT_TRUE(Until([&] { return HasEntered(p.previous); }));

    const float end = v.GetView().GetMaxRange().width - v.GetView().GetViewRange().width;
    v.GetView().SetOffset(Point(end, 0.0f));
    EXPECT_TRUE(Until([&] { return !HasEntered(p.next) && HasEntered(p.previous); })) << "at the end only previous";
    ASSERT_TRUE(Until([&] { return p.previous.size.width == 20.0f; }));
    Move(At(p.previous, 10.0f, 10.0f));
    Do({"click", "1"});
    EXPECT_TRUE(Until([&] { return v.GetView().GetOffset().x == end - 60.0f; })) << v.GetView().GetOffset().x;
}

TEST_F(BarsX11Test, AZoneShowsTheEdgeCursorAndItsEdgeDragsWithinTheParent)
{
    OpenWindow(300, 200);
    if (HasFatalFailure()) return;
    RAZ::Object& parent = Keep(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    SetBounds(parent, kThickness, Size(300.0f, 200.0f), Size(300.0f, 200.0f));
    parent.SetParent(*window->container);
    Zone& zone = Keep(new (*Strova::Detail::kStandardAllocator) Zone());
    zone.SetParent(parent);
    zone.EnableResize(true, false);
    zone.SetRect(Rect(10.0f, 20.0f, 100.0f, 40.0f));
    ASSERT_TRUE(Until([&] { return zone.size == Size(100.0f, 40.0f) && parent.size.width > 150.0f; }));

    // Three pixels inside the right edge: the resize cursor, shown by the window.
    Move(At(zone, 97.0f, 20.0f));
    EXPECT_TRUE(Until([&] { return zone.part == 5 && window->cursor == 4; })) << int(zone.part) << " " << int(window->cursor);

    // The left edge dragged 30 to the right keeps the right edge.
    Move(At(zone, 2.0f, 20.0f));
    ASSERT_TRUE(Until([&] { return zone.part == 3; }));
    Do({"mousedown", "1"});
    Move(At(zone, 32.0f, 20.0f));
    EXPECT_TRUE(Until([&] { return zone.position.x == 40.0f && zone.size.width == 70.0f; }))
        << zone.position.x << " " << zone.size.width;
    Do({"mouseup", "1"});
    EXPECT_EQ(zone.GetSize().width, 70.0f);
}
} // namespace

namespace
{
// Draws a Grid layer over a zoomable viewport's content at (10, 10), one content unit ten
// pixels wide.
class GridDrawer : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        const Point offset = matrix.offset;
        const Scale scale = matrix.scale;
        matrix.offset = Point(offset.x + 10.0f * scale.x, offset.y + 10.0f * scale.y);
        matrix.scale = Scale(scale.x * pixels.width, scale.y * pixels.height);
        layer->OnDraw(matrix, content->size, *state, false);
        matrix.offset = offset;
        matrix.scale = scale;
    }
    Reference<RAZ::Detail::Layer, false> layer;
    RAZ::Object* content = nullptr;
    Reference<Strova::Object, false> state;
    Size pixels;
};

class GridScreenTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpBlackWindow();
        if (HasFatalFailure()) return;
        viewport = new (*Strova::Detail::kStandardAllocator) ViewPort(true, false, false);
        Strova::Detail::Retain<Core::Object>(viewport);
        content = new (*Strova::Detail::kStandardAllocator) Sized(Size(1000.0f, 80.0f));
        content->size = Size(1000.0f, 80.0f);
        viewport->SetContent(*content);
        // 80 x 80 pixels showing 8 units across: ten pixels a unit, one unit a pixel down.
        viewport->GetView().SetMinRange(Size(0.01f, 1.0f));
        viewport->GetView().SetViewSize(Size(80.0f, 80.0f));
        viewport->GetView().SetViewRange(Size(8.0f, 80.0f));
        // The first frame readies the renderer for graphics made outside a draw.
        Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        drawer.layer = nullptr;
        drawer.state = nullptr;
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        if (viewport) Strova::Detail::Release<Core::Object>(viewport);
        viewport = nullptr;
        MesaFixture::TearDown();
    }
    void Use(const std::string& text, float origin)
    {
        RAZ::Detail::Layer::Arguments arguments;
        texts.push_back(text);
        RAZ::Detail::ParseFunction(RAZ::Detail::ByteView(texts.back().data(), u32(texts.back().size())), arguments);
        Core::Context access;
        drawer.layer = &RAZ::Detail::Layer::Create(Key("Grid"), lib->nullStyleSheet, arguments);
        drawer.content = content;
        drawer.state = drawer.layer->CreateState(*content);
        static_cast<Grid::Layer::ObjectData&>(*drawer.state).grid->SetOrigin(origin);
        float unused = 0.0f;
        drawer.layer->OnAlign(*content, drawer.state, unused);
        drawer.pixels = viewport->GetView().GetPixelScale();
    }
    // The lit pixels of the canvas, as (x, y) pairs, once the frame shows.
    std::set<std::pair<int, int>> Lit()
    {
        std::set<std::pair<int, int>> lit;
        WrongInFrames(drawer, 100, 100, [&](const System::ExportedBitmap& bitmap) {
            lit.clear();
            const System::BitmapInfo& info = Get<0>(bitmap);
            const u8* p = Get<1>(bitmap).GetData();
            for (int y = 0; y < info.height; ++y)
                for (int x = 0; x < info.width; ++x)
                    if (p[3 * (y * info.width + x)] > 128) lit.insert({x, y});
            return lit.empty() ? 1 : 0;
        });
        return lit;
    }

    ViewPort* viewport = nullptr;
    Sized* content = nullptr;
    GridDrawer drawer;
    std::vector<std::string> texts;
};

TEST_F(GridScreenTest, ALineLightsTheColumnOfItsNearestPixel)
{
    if (HasFatalFailure()) return;
    // Value 0 at content position p: lines every unit (ten pixels) from p.
    for (float first : {3.3f, 3.6f})
    {
        SCOPED_TRACE(first);
        Use("Grid(minpx: 1)", -first / 10.0f);
        std::set<int> columns, expected;
        const auto lit = Lit();
        for (const auto& [x, y] : lit)
            if (y == 50) columns.insert(x);
        // From the line before the view's start (two steps back at most) to its end, at the
        // nearest pixel, ten pixels in.
        for (int k = -2; k < 8; ++k)
        {
            const int column = 10 + static_cast<int>(std::nearbyint(first + 10.0f * k));
            if (column >= 0 && first / 10.0f + k > -2.0f) expected.insert(column);
        }
        EXPECT_EQ(columns, expected);
    }
}

TEST_F(GridScreenTest, ADottedGridLightsEverySecondPixelOfItsLines)
{
    if (HasFatalFailure()) return;
    Use("Grid(minpx: 1; dotted: true)", -0.3f);
    std::vector<int> rows;
    for (const auto& [x, y] : Lit())
        if (x == 13) rows.push_back(y);
    // Dots two pixels apart from the line's start, all before its end 80 pixels on.
    ASSERT_EQ(rows.size(), 40u) << "the line at 3 pixels";
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i] - rows[i - 1], 2) << "at row " << rows[i];
    EXPECT_NEAR(rows.front(), 10, 1);
}
} // namespace
} // namespace RazTest
