// Renderers drawing on Mesa's software rasteriser, read back from the window's canvas: without
// anti-aliasing, but for the anti-aliased window at the end.
#include "platform/gl/gl.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace RazTest
{
namespace
{
namespace D = Strova::RAZ::Detail;

class RendererMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpBlackWindow();
        if (HasFatalFailure()) return;
        root = Node(Rect(0, 0, 100, 100), Plain());
        window->Core::Window::SetContent(*root);
    }
    void TearDown() override
    {
        nodes.clear();
        root = nullptr;
        styles.clear();
        MesaFixture::TearDown();
    }
    D::CStyle& Plain()
    {
        styles.push_back(Reference<D::CStyle, false>(new (*Strova::Detail::kStandardAllocator) D::CStyleImpl()));
        return *styles.back();
    }
    D::CStyle& Filled(const Colour& colour)
    {
        D::CStyle& s = Plain();
        s.hasBackgroundColour = true;
        s.backgroundColour = colour;
        s.rendererBits = D::CStyle::kRendererBgColour;
        return s;
    }
    // An object at the rectangle drawn with the style's renderer; z orders it in its parent.
    RAZ::Object& Node(const Rect& rect, const D::CStyle& style, RAZ::Object* parent = nullptr, s8 z = 0)
    {
        Reference<RAZ::Object> o = Make();
        if (parent) o->SetParent(*parent);
        o->SetRect(rect);
        o->layoutData.cstyle = const_cast<D::CStyle*>(&style);
        Core::Renderer& r = style.CreateRenderer(*o);
        o->SetRenderer(r, z);
        nodes.push_back(Reference<Strova::Object, false>(o.Get()));
        return *o;
    }
    static Reference<RAZ::Object> Make()
    {
        return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    }
    // Aligns every renderer, takes the marks off and flags every object refreshed, so the
    // frame draws the tree as the test built it.
    void Settle(Core::Object& o)
    {
        RAZ::Object& w = static_cast<RAZ::Object&>(o);
        o.renderer->OnAlign(w, w.layoutData);
        o.dirty = 0;
        o.renderFlags |= Core::kRenderChanged;
        for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
            Settle(*c);
    }
    // The pixels whose red, green or blue differ by more than one from what expect gives.
    int WrongPixels(std::function<std::array<int, 3>(int x, int y)> expect)
    {
        Settle(*root);
        Core::desktop->OnClock(nullptr);
        return WrongAfterFrame(100, 100, [&](const System::ExportedBitmap& b) {
            const Array<u8>& bytes = Get<1>(b);
            int wrong = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                {
                    const u8* p = bytes.GetData() + 3 * (y * 100 + x);
                    const std::array<int, 3> e = expect(x, y);
                    for (int k = 0; k < 3; ++k)
                        if (e[k] >= 0 && std::abs(p[k] - e[k]) > 1) ++wrong, k = 3;
                }
            return wrong;
        });
    }
    static bool In(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

    Reference<RAZ::Object, false> root;
    std::vector<Reference<D::CStyle, false>> styles;
    std::vector<Reference<Strova::Object, false>> nodes;
};

// Two overlapping opaque red children under a parent at opacity 0.5.
TEST_F(RendererMesaTest, FadedParentCachedAndDirect)
{
    ASSERT_EQ(D::kCreateRendererFlags, 255) << "the renderer offers no render to texture";
    for (bool cached : {true, false})
    {
        SCOPED_TRACE(cached ? "cached" : "direct");
        root->Clear();
        D::CStyle& faded = Plain();
        faded.opacity = 0.5f;
        faded.render = cached ? D::CStyle::kRenderAuto : D::CStyle::kRenderFalse;
        faded.rendererBits = cached ? D::CStyle::kRendererCached : 0;
        RAZ::Object& parent = Node(Rect(0, 0, 60, 30), faded, root.Get());
        EXPECT_EQ(parent.renderer->key == D::kCachedRendererKey, cached);
        const D::CStyle& red = Filled(Colour(1, 0, 0, 1));
        Node(Rect(0, 0, 40, 30), red, &parent);
        Node(Rect(20, 0, 40, 30), red, &parent);
        EXPECT_EQ(WrongPixels([&](int x, int y) -> std::array<int, 3> {
                      if (!In(x, y, 0, 0, 60, 30)) return {0, 0, 0};
                      const bool overlap = In(x, y, 20, 0, 40, 30);
                      return {cached || !overlap ? 128 : 191, 0, 0};
                  }),
                  0);
    }
}

TEST_F(RendererMesaTest, ClippedParentCutsItsChild)
{
    Reference<RAZ::Object> held = Make();
    RAZ::Object& parent = *held;
    parent.SetParent(*root);
    nodes.push_back(Reference<Strova::Object, false>(&parent));
    parent.SetRect(Rect(10, 10, 50, 50));
    parent.EnableClip(true);
    const D::CStyle& plain = Plain();
    parent.layoutData.cstyle = const_cast<D::CStyle*>(&plain);
    parent.SetRenderer(plain.CreateRenderer(parent), 0);
    Node(Rect(0, 0, 100, 100), Filled(Colour(1, 0, 0, 1)), &parent);
    EXPECT_EQ(WrongPixels([&](int x, int y) -> std::array<int, 3> {
                  return In(x, y, 10, 10, 60, 60) ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 0};
              }),
              0);
}

TEST_F(RendererMesaTest, NegativeZIndexOnTopInsideTheBitmap)
{
    ASSERT_EQ(D::kCreateRendererFlags, 255) << "the renderer offers no render to texture";
    D::CStyle& offscreen = Plain();
    offscreen.render = D::CStyle::kRenderTrue;
    offscreen.rendererBits = D::CStyle::kRendererCached;
    RAZ::Object& parent = Node(Rect(0, 0, 60, 60), offscreen, root.Get());
    ASSERT_EQ(parent.renderer->key, D::kCachedRendererKey);
    Node(Rect(0, 0, 30, 30), Filled(Colour(1, 0, 0, 1)), &parent, 0);
    Node(Rect(10, 10, 30, 30), Filled(Colour(0, 1, 0, 1)), &parent, 1);
    Node(Rect(20, 20, 30, 30), Filled(Colour(0, 0, 1, 1)), &parent, -1);
    EXPECT_EQ(WrongPixels([&](int x, int y) -> std::array<int, 3> {
                  if (In(x, y, 20, 20, 50, 50)) return {0, 0, 255};
                  if (In(x, y, 10, 10, 40, 40)) return {0, 255, 0};
                  if (In(x, y, 0, 0, 30, 30)) return {255, 0, 0};
                  return {0, 0, 0};
              }),
              0);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
// Styles compiled from their properties, laid out by the passes and drawn by the renderers
// their styles pick, through the desktop's frame.
TEST_F(RendererMesaTest, StyledTreeLaysOutAndDraws)
{
    auto styled = [](std::initializer_list<std::pair<const char*, Array<float>>> values) {
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        for (const auto& [name, v] : values)
            Data::Detail::Setter<Array<float>>::Store(*s, Key(std::string_view(name)), v);
        return s;
    };
    Reference<Style, false> red = styled({{"size", {30, 20}}, {"bg-colour", {255, 0, 0}}, {"margin", {5}}});
    Reference<Style, false> green = styled({{"size", {20, 40}}, {"bg-colour", {0, 255, 0}}, {"margin", {5}}});
    Reference<RAZ::Object> host = Make();
    window->Core::Window::SetContent(*host);
    host->SetRect(Rect(0, 0, 100, 100));
    host->EnableAutoFit(false, false, false);
    Reference<RAZ::Object> a = Make(), b = Make();
    a->SetParent(*host);
    b->SetParent(*host);
    a->SetStyle(*red);
    b->SetStyle(*green);
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(a->GetRect(), Rect(5, 5, 30, 90));
    EXPECT_EQ(b->GetRect(), Rect(45, 5, 20, 90));
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(WrongAfterFrame(100, 100, [&](const System::ExportedBitmap& bitmap) {
                  const Array<u8>& bytes = Get<1>(bitmap);
                  int wrong = 0;
                  for (int y = 0; y < 100; ++y)
                      for (int x = 0; x < 100; ++x)
                      {
                          const u8* p = bytes.GetData() + 3 * (y * 100 + x);
                          const bool r = In(x, y, 5, 5, 35, 95), g = In(x, y, 45, 5, 65, 95);
                          wrong += p[0] != (r ? 255 : 0) || p[1] != (g ? 255 : 0) || p[2] != 0;
                      }
                  return wrong;
              }),
              0);
    window->Core::Window::SetContent(*root);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
// A faded panel whose translucent fill lies over a backdrop that a parent's layer draws, not a
// background colour: the fill's alpha and the panel's opacity both reach the screen, and the
// rounded corners show the backdrop.
TEST_F(RendererMesaTest, AFadedTranslucentFillBlendsOverTheDrawnBackdrop)
{
    RAZ::Detail::InstallModifySteps(true);
    auto layered = [](const char* layer) {
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        Array<Array<char>> layers;
        layers.Push(Array<char>(ArrayViewOfType<const char>(layer, static_cast<u32>(std::strlen(layer)))));
        Data::Detail::Setter<Array<Array<char>>>::Store(*s, Key("bg"), layers);
        return s;
    };
    Reference<Style, false> backdrop = layered("Fill(colour: 40)");
    Reference<Style, false> panelStyle = layered("Fill(colour: 32,224; corner: 8)");
    Data::Detail::Setter<Array<float>>::Store(*panelStyle, Key("size"), Array<float>{60, 60});
    Data::Detail::Setter<Array<float>>::Store(*panelStyle, Key("max"), Array<float>{60, 60});
    Reference<RAZ::Object> host = Make(), panel = Make();
    window->Core::Window::SetContent(*host);
    host->SetRect(Rect(0, 0, 100, 100));
    host->EnableAutoFit(false, false, false);
    host->SetStyle(*backdrop);
    panel->SetParent(*host);
    panel->SetStyle(*panelStyle);
    panel->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
    panel->SetRect(Rect(20, 20, 60, 60));
    Core::desktop->OnClock(nullptr);
    RAZ::SetOpacity(*panel, Key(), 0.8f);
    Core::desktop->OnClock(nullptr);
    ASSERT_EQ(panel->GetRect(), Rect(20, 20, 60, 60));
    ASSERT_EQ(panel->renderer->key, D::kCachedRendererKey);
    Core::desktop->OnClock(nullptr);
    // Source-over twice: the fill at its own alpha times the panel's opacity over grey 40.
    const double inside = 40.0 + (32.0 - 40.0) * (224.0 / 255.0) * 0.8;
    std::string seen;
    EXPECT_EQ(WrongAfterFrame(100, 100, [&](const System::ExportedBitmap& bitmap) {
                  const Array<u8>& bytes = Get<1>(bitmap);
                  auto grey = [&](int x, int y) { return bytes[3 * (y * 100 + x)]; };
                  int wrong = 0;
                  seen.clear();
                  for (auto [x, y, want] : {std::tuple{50, 50, inside}, std::tuple{29, 50, inside},
                                            std::tuple{10, 10, 40.0}, std::tuple{20, 20, 40.0},
                                            std::tuple{79, 79, 40.0}})
                  {
                      seen += " (" + std::to_string(x) + "," + std::to_string(y) + ")=" + std::to_string(grey(x, y));
                      wrong += std::abs(grey(x, y) - want) > 1.0;
                  }
                  return wrong;
              }),
              0)
        << seen;
    window->Core::Window::SetContent(*root);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
// What the server shows of the window, read from the root so that lost pixels count.
class RestingWindowMesaTest : public RendererMesaTest
{
protected:
    // The pixels of the 100 x 100 content on the screen, columns left to right, that are not
    // the colour.
    int WrongOnScreen(const std::array<int, 3>& colour, int left = 0, int right = 100, int tolerance = 1)
    {
        ::Display* display = m_x->GetDisplay();
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        const ::Window content = static_cast<::Window>(native.GetHandle());
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, content, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 100, 100, AllPlanes, ZPixmap);
        if (!image) return -1;
        int wrong = 0;
        for (int row = 0; row < 100; ++row)
            for (int column = left; column < right; ++column)
            {
                const unsigned long p = image->f.get_pixel(image, column, row);
                const int got[3] = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                                    static_cast<int>(p & 255)};
                for (int k = 0; k < 3; ++k)
                    if (std::abs(got[k] - colour[k]) > tolerance)
                    {
                        ++wrong;
                        break;
                    }
            }
        image->f.destroy_image(image);
        return wrong;
    }
    // Frames with the server's reports handled until the screen shows the colour.
    bool FramesShow(const std::array<int, 3>& colour)
    {
        return Wait([&] {
            Pump();
            Core::desktop->OnClock(nullptr);
            XSync(m_x->GetDisplay(), False);
            return WrongOnScreen(colour) == 0;
        });
    }
    // Frames until one leaves the drawing out: whatever the server still had to report is in.
    bool Rests()
    {
        return Wait([&] {
            Pump();
            const u32 drawn = window->GetDrawnCount();
            Core::desktop->OnClock(nullptr);
            return window->GetDrawnCount() == drawn;
        });
    }
};

TEST_F(RestingWindowMesaTest, AnUnchangedWindowIsNotDrawnAndAMarkASizeAndAnExposureDrawIt)
{
    D::CStyle& fill = Filled(Colour(1, 0, 0, 1));
    RAZ::Object& box = Node(Rect(0, 0, 100, 100), fill, root.Get());
    Settle(*root);
    ASSERT_TRUE(FramesShow({255, 0, 0}));
    ASSERT_TRUE(Rests());
    const u32 drawn = window->GetDrawnCount();
    for (int i = 0; i < 3; ++i)
        Core::desktop->OnClock(nullptr);
    EXPECT_EQ(window->GetDrawnCount(), drawn) << "nothing changed";

    // A style changed under the renderer shows once its object is marked.
    fill.backgroundColour = Colour(0, 0, 1, 1);
    box.renderer->OnAlign(box, box.layoutData);
    box.Redraw();
    EXPECT_TRUE(FramesShow({0, 0, 255})) << "a mark";
    ASSERT_TRUE(Rests());

    // A window covering it and leaving takes its pixels: the server's report draws them again.
    ::Display* display = m_x->GetDisplay();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    const ::Window cover =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    EXPECT_TRUE(Wait([&] { return WrongOnScreen({255, 255, 255}) == 0; })) << "covered";
    XUnmapWindow(display, cover);
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(FramesShow({0, 0, 255})) << "uncovered";
    ASSERT_TRUE(Rests());

    // A new canvas size draws at once, at that size.
    const u32 before = window->GetDrawnCount();
    {
        Core::Context access;
        window->GetCanvas().SetSize({80, 60}, 1);
    }
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(window->GetDrawnCount(), before + 1) << "a size";
    EXPECT_EQ(WrongAfterFrame(80, 60, [](const System::ExportedBitmap& b) {
                  const Array<u8>& bytes = Get<1>(b);
                  int wrong = 0;
                  for (u32 i = 0; i + 2 < bytes.GetSize(); i += 3)
                      wrong += bytes[i] > 1 || bytes[i + 1] > 1 || bytes[i + 2] < 254;
                  return wrong;
              }),
              0);
}
// A change kept to an area draws that area alone: a picture changed outside it without a
// mark stays as it was on the screen until a whole frame comes. A change beside the area's
// draws the whole window.
TEST_F(RestingWindowMesaTest, AnAreasChangeDrawsTheAreaAlone)
{
    ASSERT_TRUE(window->GetCanvas().KeepsPixels()) << "a single-buffered window";
    D::CStyle& leftFill = Filled(Colour(1, 0, 0, 1));
    D::CStyle& rightFill = Filled(Colour(0, 1, 0, 1));
    RAZ::Object& left = Node(Rect(0, 0, 50, 100), leftFill, root.Get());
    RAZ::Object& right = Node(Rect(50, 0, 50, 100), rightFill, root.Get());
    // Frames with the server's reports handled until the two halves show the colours.
    const auto halvesShow = [&](const std::array<int, 3>& near, const std::array<int, 3>& far) {
        return Wait([&] {
            Pump();
            Core::desktop->OnClock(nullptr);
            XSync(m_x->GetDisplay(), False);
            return WrongOnScreen(near, 0, 50) == 0 && WrongOnScreen(far, 50, 100) == 0;
        });
    };
    Settle(*root);
    ASSERT_TRUE(halvesShow({255, 0, 0}, {0, 255, 0}));
    ASSERT_TRUE(Rests());

    // The right half's style changes unmarked: only a whole frame would show it.
    rightFill.backgroundColour = Colour(1, 1, 1, 1);
    right.renderer->OnAlign(right, right.layoutData);
    const u32 whole = window->GetDrawnCount(), part = window->GetAreaCount();
    window->BeginAreaChange(left);
    leftFill.backgroundColour = Colour(0, 0, 1, 1);
    left.renderer->OnAlign(left, left.layoutData);
    left.Redraw();
    window->EndAreaChange();
    Core::desktop->OnClock(nullptr);
    XSync(m_x->GetDisplay(), False);
    EXPECT_EQ(window->GetAreaCount(), part + 1);
    EXPECT_EQ(window->GetDrawnCount(), whole);
    EXPECT_TRUE(Wait([&] { return WrongOnScreen({0, 0, 255}, 0, 50) == 0; })) << "the area";
    EXPECT_EQ(WrongOnScreen({0, 255, 0}, 50, 100), 0) << "drawn beside the area";

    // Another change after the area's: the whole window draws, the white half too.
    window->BeginAreaChange(left);
    left.Redraw();
    window->EndAreaChange();
    right.Redraw();
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(window->GetDrawnCount(), whole + 1);
    EXPECT_EQ(window->GetAreaCount(), part + 1);
    EXPECT_TRUE(halvesShow({0, 0, 255}, {255, 255, 255}));
}

// Draws nothing: counts its draws and keeps the change flag of the last.
class CountingRenderer : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix&, RAZ::Object&, bool changed) override
    {
        ++draws;
        lastChanged = changed;
    }
    int draws = 0;
    bool lastChanged = false;
};

// What a clipped object outside an area holds is passed by in the area's frame, its changes
// left for the frame that draws it; a clipped object that changed itself is drawn all the same.
TEST_F(RestingWindowMesaTest, AnAreaFramePassesByClippedObjectsOutsideTheArea)
{
    ASSERT_TRUE(window->GetCanvas().KeepsPixels()) << "a single-buffered window";
    RAZ::Object& left = Node(Rect(0, 0, 50, 100), Filled(Colour(1, 0, 0, 1)), root.Get());
    Reference<RAZ::Object> held = Make();
    RAZ::Object& box = *held;
    nodes.push_back(Reference<Strova::Object, false>(&box));
    box.SetParent(*root);
    box.SetRect(Rect(50, 0, 50, 100));
    box.EnableClip(true);
    const D::CStyle& plain = Plain();
    box.layoutData.cstyle = const_cast<D::CStyle*>(&plain);
    box.SetRenderer(plain.CreateRenderer(box), 0);
    auto* counting = new (*Strova::Detail::kStandardAllocator) CountingRenderer();
    nodes.push_back(Reference<Strova::Object, false>(counting));
    Reference<RAZ::Object> inner = Make();
    nodes.push_back(Reference<Strova::Object, false>(inner.Get()));
    inner->SetParent(box);
    inner->SetRect(Rect(0, 0, 50, 100));
    inner->SetRenderer(*counting, 0);
    Settle(*root);
    ASSERT_TRUE(Wait([&] {
        Pump();
        Core::desktop->OnClock(nullptr);
        XSync(m_x->GetDisplay(), False);
        return WrongOnScreen({255, 0, 0}, 0, 50) == 0;
    }));
    ASSERT_TRUE(Rests());
    ASSERT_GT(counting->draws, 0);

    const auto areaFrame = [&] {
        const u32 part = window->GetAreaCount();
        window->BeginAreaChange(left);
        left.Redraw();
        window->EndAreaChange();
        Core::desktop->OnClock(nullptr);
        return window->GetAreaCount() == part + 1;
    };
    struct Case
    {
        const char* what;
        bool boxChanged;
        int draws;
    };
    for (const Case& c : {Case{"unchanged", false, 0}, Case{"the box changed", true, 1}})
    {
        SCOPED_TRACE(c.what);
        const int before = counting->draws;
        inner->renderFlags |= Core::kRenderChanged;
        if (c.boxChanged) box.renderFlags |= Core::kRenderChanged;
        ASSERT_TRUE(areaFrame());
        EXPECT_EQ(counting->draws, before + c.draws);
        // A whole frame draws it, with the change it had.
        const int passed = counting->draws;
        const bool pending = (inner->renderFlags & Core::kRenderChanged) != 0;
        EXPECT_EQ(pending, !c.boxChanged);
        root->Redraw();
        Core::desktop->OnClock(nullptr);
        EXPECT_EQ(counting->draws, passed + 1);
        EXPECT_EQ(counting->lastChanged, pending);
        box.renderFlags &= static_cast<u8>(~Core::kRenderChanged);
        ASSERT_TRUE(Rests());
    }
}

// An anti-aliased window, as the program opens it.
class SmoothedWindowMesaTest : public RestingWindowMesaTest
{
protected:
    void SetUp() override
    {
        MesaFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        ASSERT_EQ(Items(lib->renderer->GetConfiguration())[0], (std::pair<u32, u32>{5862119, 1}));
        D::InstallRenderers();
        D::InstallLayoutPasses();
        Open(100, 100);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        root = Node(Rect(0, 0, 100, 100), Plain());
        window->Core::Window::SetContent(*root);
    }
    static std::vector<std::pair<u32, u32>> Items(const System::Renderer::Configuration& c)
    {
        std::vector<std::pair<u32, u32>> items;
        for (u32 i = 0; i < c.GetSize(); ++i)
            items.emplace_back(c.GetKey(i).value, c.GetValue(i));
        return items;
    }
};

// The window's own pixels have no samples: a software rasteriser would resolve them whole at
// each flush. Its frames are drawn with samples all the same, smoothing an edge inside a pixel,
// and a change kept to an area resolves that area alone: pixels put in the window behind the
// toolkit's back stay beside it.
TEST_F(SmoothedWindowMesaTest, AnAreasChangeResolvesTheAreaAloneAndEdgesAreSmoothed)
{
    ASSERT_TRUE(window->GetCanvas().KeepsPixels()) << "a single-buffered window";
    const auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(
        Platform::Gl::GetBackend()->GetProcAddress("glBindFramebuffer"));
    ASSERT_NE(bindFramebuffer, nullptr);
    D::CStyle& leftFill = Filled(Colour(1, 0, 0, 1));
    RAZ::Object& left = Node(Rect(0, 0, 50.5f, 100), leftFill, root.Get());
    Node(Rect(50.5f, 0, 49.5f, 100), Filled(Colour(0, 1, 0, 1)), root.Get());
    const auto frames = [&](auto&& shown) {
        return Wait([&] {
            Pump();
            Core::desktop->OnClock(nullptr);
            XSync(m_x->GetDisplay(), False);
            return shown();
        });
    };
    Settle(*root);
    // The middle column is half red, half green: two of four samples each.
    EXPECT_TRUE(frames([&] {
        return WrongOnScreen({255, 0, 0}, 0, 50) == 0 && WrongOnScreen({0, 255, 0}, 51, 100) == 0 &&
               WrongOnScreen({128, 128, 0}, 50, 51, 8) == 0;
    })) << "smoothed halves";
    ASSERT_TRUE(Rests());
    {
        Core::Context access;
        window->GetCanvas().SetCurrent();
        GLint samples = -1;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
        EXPECT_EQ(samples, 1) << "frames are drawn with samples";
        bindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
        EXPECT_EQ(samples, 0) << "the window's own pixels";
        // White straight into the window's pixels.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glFlush();
    }
    ASSERT_TRUE(Wait([&] { return WrongOnScreen({255, 255, 255}) == 0; }));

    const u32 whole = window->GetDrawnCount(), part = window->GetAreaCount();
    window->BeginAreaChange(left);
    leftFill.backgroundColour = Colour(0, 0, 1, 1);
    left.renderer->OnAlign(left, left.layoutData);
    left.Redraw();
    window->EndAreaChange();
    Core::desktop->OnClock(nullptr);
    XSync(m_x->GetDisplay(), False);
    EXPECT_EQ(window->GetAreaCount(), part + 1);
    EXPECT_EQ(window->GetDrawnCount(), whole);
    EXPECT_TRUE(Wait([&] { return WrongOnScreen({0, 0, 255}, 0, 50) == 0; })) << "the area";
    EXPECT_EQ(WrongOnScreen({255, 255, 255}, 51, 100), 0) << "resolved beside the area";

    // A whole frame resolves the whole window from its samples, which kept the right half.
    root->Redraw();
    EXPECT_TRUE(frames([&] { return WrongOnScreen({0, 0, 255}, 0, 50) == 0 && WrongOnScreen({0, 255, 0}, 51, 100) == 0; }))
        << "a whole frame";
    EXPECT_EQ(window->GetDrawnCount(), whole + 1);
}
} // namespace
} // namespace RazTest
