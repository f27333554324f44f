// The guide's veil drawn on Mesa under Xvfb and read back: black at 112/255 over a white
// window everywhere but inside the elliptical spotlight. The callout's arrow in each of its
// eight states against a model of an arrow pointing that way, and its hint's lines apart.
#include "app/ui/tutorial.h"

#include "app/ui/hints.h"
#include "app/ui/tests/product_sheet_mesa.h"
#include "app/ui/styles.h"
#include "engine/class.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace Strova;

class VeilDrawer : public RAZ::Core::Renderer
{
public:
    void OnDraw(RAZ::Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        // Red: the veil ignores the colour it is given.
        graphic->Render(matrix.GetTransform(), System::Colour{1, 0, 0, 1});
    }
    Reference<System::Graphic> graphic;
};

class TutorialMesaTest : public RazTest::MesaFixture
{
protected:
    static constexpr int kSide = 100;

    void SetUp() override
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        Open(kSide, kSide);
        window->SetBackgroundColour(RAZ::Colour(1, 1, 1, 1));
        RAZ::Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        {
            RAZ::Core::Context access;
            drawer.reset();
        }
        guide = nullptr;
        view = nullptr;
        MesaFixture::TearDown();
    }

    Reference<RAZ::Object, false> view;
    Reference<Tessaline::Tutorial, false> guide;
    std::optional<VeilDrawer> drawer;
};

TEST_F(TutorialMesaTest, TheVeilDimsEverythingButTheSpotlight)
{
    view = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    guide = Reference<Tessaline::Tutorial, false>(new (*Strova::Detail::kStandardAllocator) Tessaline::Tutorial(*view, nullptr, false));
    guide->size = RAZ::Size(kSide, kSide);
    guide->spotlight->GetValue() = RAZ::Rect(30, 30, 40, 40);
    drawer.emplace();
    {
        RAZ::Core::Context access;
        drawer->graphic = Reference<System::Graphic>(&Tessaline::Detail::CreateTutorialGraphic(*guide));
    }
    // White under black at alpha a: 255 (1 - a) = 143 outside; 255 inside; the rim is either.
    const int dimmed = static_cast<int>(std::lround(255.0 * (1.0 - 112.0 / 255.0)));
    int inside = 0, outside = 0;
    const int wrong = WrongInFrames(*drawer, kSide, kSide, [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& bytes = Get<1>(bitmap);
        if (bytes.GetSize() != static_cast<u32>(3 * kSide * kSide)) return -1;
        int off = 0;
        inside = outside = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                const double r = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
                if (std::abs(r - 20) < 1.5) continue;
                const int want = r < 20 ? 255 : dimmed;
                (r < 20 ? inside : outside) += 1;
                for (int c = 0; c < 3; ++c) off += std::abs(bytes[3 * (y * kSide + x) + c] - want) > 2;
            }
        return off;
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 8000);
}

// The arrows of the product sheet, each in its state, magnified side by side in a white window.
class TutorialArrowMesa : public WidgetTest::ProductSheetMesa
{
protected:
    static constexpr int kScale = 4, kCell = 16 * kScale, kGap = 16;
    TutorialArrowMesa() : ProductSheetMesa("tutorialarrow") {}
    void TearDown() override
    {
        if (window.Get()) window->RAZ::Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        arrows.clear();
        holder = nullptr;
        ProductSheetMesa::TearDown();
    }

    Reference<RAZ::Object, false> holder;
    std::vector<Reference<RAZ::Object, false>> arrows;
};

// Each state points from the frame's side or corner that faces the control: a frame below the
// control (North) points up from its top edge's middle, one below and left of it (NorthEast)
// up and right from its top-right corner. The model: the cardinal arrows' tip in the middle of
// the facing edge over the whole opposite edge, the corner arrows' right angle in the facing
// corner over its two edges.
TEST_F(TutorialArrowMesa, EachStatePointsTheArrowItsWay)
{
    const RAZ::Style* style = product->sheet.Get();
    for (const char* name : {"Tutorial", "Frame", "Arrow"})
        style = style ? style->QueryChildByID(Key(std::string_view(name)), nullptr) : nullptr;
    ASSERT_NE(style, nullptr) << "the sheet's Tutorial > Frame > Arrow";
    struct Case
    {
        const char* state;
        int dx, dy;
    };
    const Case cases[] = {{"North", 0, -1}, {"NorthEast", 1, -1}, {"East", 1, 0},  {"SouthEast", 1, 1},
                          {"South", 0, 1},  {"SouthWest", -1, 1}, {"West", -1, 0}, {"NorthWest", -1, -1}};
    const int width = 8 * (kCell + kGap) + kGap, height = kCell + 2 * kGap;
    OpenShown(width, height);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(RAZ::Colour(1, 1, 1, 1));
    holder = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    window->RAZ::Core::Window::SetContent(*holder);
    for (int i = 0; i < 8; ++i)
    {
        Reference<RAZ::Object, false> arrow(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        arrow->SetStyle(*style);
        arrow->SetState(Key(std::string_view(cases[i].state)), 0);
        RAZ::SetMagnification(*arrow, Key(), float(kScale));
        arrow->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        arrow->position = RAZ::Point(float(kGap + i * (kCell + kGap)), float(kGap));
        arrow->SetParent(*holder);
        arrows.push_back(arrow);
    }
    // The sheet's ink: 32 at 224/255 over white.
    const int ink = int(std::lround(255.0 - 224.0 / 255.0 * (255.0 - 32.0)));
    std::string canvas, last;
    ASSERT_TRUE(Until([&] {
        RAZ::Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != width || Get<0>(bitmap).height != height) return false;
        last = std::move(canvas);
        canvas.assign(reinterpret_cast<const char*>(Get<1>(bitmap).GetData()), Get<1>(bitmap).GetSize());
        return canvas == last && std::count(canvas.begin(), canvas.end(), char(255)) < int(canvas.size());
    }));
    for (int i = 0; i < 8; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.state);
        // The model's corners in the cell's unit square (y down).
        std::vector<std::pair<double, double>> corners;
        if (c.dx == 0 || c.dy == 0)
        {
            const double tx = 0.5 + 0.5 * c.dx, ty = 0.5 + 0.5 * c.dy;
            // The opposite edge's two ends.
            if (c.dx == 0)
                corners = {{tx, ty}, {0, 1 - ty}, {1, 1 - ty}};
            else
                corners = {{tx, ty}, {1 - tx, 0}, {1 - tx, 1}};
        }
        else
        {
            const double cx = (c.dx + 1) / 2.0, cy = (c.dy + 1) / 2.0;
            corners = {{cx, cy}, {1 - cx, cy}, {cx, 1 - cy}};
        }
        const auto edgeDistance = [&](double x, double y, int a, int b) {
            const double ax = corners[a].first * kCell, ay = corners[a].second * kCell;
            const double bx = corners[b].first * kCell, by = corners[b].second * kCell;
            const double lx = bx - ax, ly = by - ay, length = std::hypot(lx, ly);
            return ((x - ax) * ly - (y - ay) * lx) / length;
        };
        int wrong = 0, inside = 0, outside = 0;
        const int x0 = kGap + i * (kCell + kGap), y0 = kGap;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x)
            {
                const double px = x + 0.5, py = y + 0.5;
                const double d[3] = {edgeDistance(px, py, 0, 1), edgeDistance(px, py, 1, 2), edgeDistance(px, py, 2, 0)};
                const bool allPositive = d[0] > 0 && d[1] > 0 && d[2] > 0, allNegative = d[0] < 0 && d[1] < 0 && d[2] < 0;
                const double nearest = std::min({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
                const bool in = allPositive || allNegative;
                if (in ? nearest < 1.5 : nearest < 1.5 && (d[0] * d[1] > 0 || d[1] * d[2] > 0 || d[0] * d[2] > 0))
                    continue;
                const int want = in ? ink : 255;
                (in ? inside : outside) += 1;
                const auto* p = reinterpret_cast<const u8*>(canvas.data()) + 3 * (size_t(y0 + y) * width + x0 + x);
                wrong += std::abs(p[0] - want) > 3 || std::abs(p[1] - want) > 3 || std::abs(p[2] - want) > 3;
            }
        EXPECT_EQ(wrong, 0) << "pixels off the arrow's model";
        EXPECT_GT(inside, kCell * kCell / 3);
        EXPECT_GT(outside, kCell * kCell / 3);
    }
}

// A callout's hint as the guide builds it (the panel "Frame > Text" filled with the entry, the
// "OK" button under the texts) over a black window: each line's ink, descenders included,
// stands apart from the next line's and from the button, one clear row at least between, and
// a long line wraps inside the panel. The main window's guide steps, and lines whose
// descenders sit over capitals and ascenders.
class TutorialCalloutMesa : public TutorialArrowMesa
{
};

TEST_F(TutorialCalloutMesa, EachLineOfAHintStandsApartFromTheNextAndFromTheOKButton)
{
    const RAZ::Style* tutorial = product->sheet->QueryChildByID(Key("Tutorial"), nullptr);
    ASSERT_NE(tutorial, nullptr);
    const RAZ::Style* frame = tutorial->QueryChildByID(Key("Frame"), nullptr);
    const RAZ::Style* panelStyle = frame ? frame->QueryChildByID(Key("Text"), nullptr) : nullptr;
    const RAZ::Style* okStyle = tutorial->QueryChildByID(Key("OK"), nullptr);
    ASSERT_TRUE(panelStyle && okStyle) << "the sheet's Tutorial > Frame > Text and Tutorial > OK";
    // A body line longer than the panel's 220 points of text wraps, once at these lengths.
    const std::string own = "#propertysheet\nPlay: { title: Quickly; body: [\"Play your groovy loops\", \"Keep the beat with "
                            "the clock of the host or of the program's own transport\"]; };";
    Reference<Tessaline::HintFile> mine(
        &Tessaline::HintFile::Parse(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(own.data()), u32(own.size()))));
    Reference<Tessaline::HintFile> shipped(&Tessaline::HintFile::Retrieve(Tessaline::kTessalineHintsTxt));
    const struct
    {
        const Tessaline::HintFile& file;
        const char* key;
        int lines;
    } cases[] = {{*shipped, "MainMenu", 3}, {*shipped, "AsgnMngr", 3}, {*mine, "Play", 4}};

    constexpr int kWidth = 480, kHeight = 200;
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(RAZ::Colour(0, 0, 0, 1));
    holder = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    window->RAZ::Core::Window::SetContent(*holder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        const Tessaline::HintEntry* entry = c.file.Find(Key(std::string_view(c.key)));
        ASSERT_NE(entry, nullptr);
        Reference<RAZ::Object, false> panel(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        panel->SetStyle(*panelStyle);
        Tessaline::Detail::MakeHint(*panel, *entry, 1.0f);
        Reference<RAZ::Button, false> ok(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(L"OK")));
        ok->SetStyle(*okStyle);
        ok->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        ok->SetParent(*panel);
        panel->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        panel->SetParent(*holder);

        // Once the panel's fade has ended (its fill, the hint pane's opaque 32, holds still):
        // the rows of the texts' columns whose ink stands out from the fill, above the button;
        // their runs are the lines. The button's top row ends the texts' room.
        const int fill = 32;
        std::string canvas, before;
        ASSERT_TRUE(Until([&] {
            RAZ::Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight || !ok->HasWindow()) return false;
            before = std::move(canvas);
            canvas.assign(reinterpret_cast<const char*>(Get<1>(bitmap).GetData()), Get<1>(bitmap).GetSize());
            const RAZ::Rect box = RAZ::GetAbsRect(*panel);
            const size_t inside = 3 * (size_t(box.origin.y + 2) * kWidth + size_t(box.origin.x + 2));
            return canvas == before && inside < canvas.size() && std::abs(u8(canvas[inside]) - fill) <= 2;
        })) << "the callout's fade does not end";
        const auto level = [&](int x, int y) { return int(u8(canvas[3 * (size_t(y) * kWidth + size_t(x))])); };
        const RAZ::Rect texts = RAZ::GetAbsRect(static_cast<RAZ::Object&>(*panel->GetFirstChild()));
        const int button = int(RAZ::GetAbsRect(*ok).origin.y);
        const int x0 = std::max(0, int(texts.origin.x)), x1 = std::min(kWidth, int(texts.origin.x + texts.size.width));
        std::vector<int> runs;
        int last = -1;
        for (int y = std::max(0, int(texts.origin.y)); y < std::min(button, kHeight); ++y)
        {
            bool inked = false;
            for (int x = x0; x < x1 && !inked; ++x)
                inked = level(x, y) > fill + 24;
            if (inked && last != y - 1) runs.push_back(y);
            if (inked) last = y;
        }
        EXPECT_EQ(int(runs.size()), c.lines) << "runs of ink, one a line, apart by a clear row";
        EXPECT_LT(last, button - 1) << "the last line's ink over the button's top row " << button;
        // No text runs out of the panel's right side.
        const RAZ::Rect box = RAZ::GetAbsRect(*panel);
        int past = 0;
        for (int y = std::max(0, int(box.origin.y)); y < std::min(kHeight, int(box.origin.y + box.size.height)); ++y)
            for (int x = std::max(0, int(box.origin.x + box.size.width)); x < kWidth; ++x)
                past += level(x, y) > 24;
        EXPECT_EQ(past, 0) << "inked pixels right of the panel's " << box.origin.x + box.size.width;
        panel->Detach();
    }
}
} // namespace

// The guide over a white window as it draws: open (white) around its control, and after the
// control has moved (the window resized, the side bar shown or hidden) open where it went and
// dimmed to 255 (1 - 112/255) = 143 where it was.
class TutorialFollowMesa : public TutorialArrowMesa
{
protected:
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        guide = nullptr;
        control = nullptr;
        TutorialArrowMesa::TearDown();
    }
    Reference<Tessaline::Tutorial, false> guide;
    Reference<RAZ::Object, false> control;
};

TEST_F(TutorialFollowMesa, TheSpotlightOpensWhereItsControlMoved)
{
    constexpr int kWidth = 480, kHeight = 400, kSide = 30;
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    holder = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // As the program shows its main view: the guide finds its controls in the window's content,
    // which the window is sized to.
    RAZ::SetBounds(*holder, Key(), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
    window->SetContent(*holder);
    window->SetBackgroundColour(RAZ::Colour(1, 1, 1, 1));
    Reference<Tessaline::HintFile> hints(&Tessaline::HintFile::Retrieve(Tessaline::kTessalineHintsTxt));
    control = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    RAZ::SetBounds(*control, Key(), RAZ::Size(kSide, kSide), RAZ::Size(kSide, kSide));
    control->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
    control->position = RAZ::Point(40, 40);
    control->SetParent(*holder);
    Tessaline::SetHint(*control, *hints, Key("MainMenu"));
    guide = Reference<Tessaline::Tutorial, false>(new (*Strova::Detail::kStandardAllocator) Tessaline::Tutorial(*holder, nullptr, true));
    guide->RegisterHintFile(*hints);

    const int dimmed = static_cast<int>(std::lround(255.0 * (1.0 - 112.0 / 255.0)));
    std::string canvas, before;
    // Whether the canvas has settled with these levels at these points.
    const auto settles = [&](std::initializer_list<std::pair<RAZ::Point, int>> want) {
        return Until([&] {
            RAZ::Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight || !guide->HasWindow()) return false;
            before = std::move(canvas);
            canvas.assign(reinterpret_cast<const char*>(Get<1>(bitmap).GetData()), Get<1>(bitmap).GetSize());
            if (canvas != before) return false;
            for (const auto& [at, level] : want)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(u8(canvas[3 * (size_t(at.y) * kWidth + size_t(at.x)) + c]) - level) > 2) return false;
            return true;
        });
    };
    const auto levels = [&](std::initializer_list<RAZ::Point> at) {
        std::string s;
        for (const RAZ::Point& p : at)
            s += " " + (canvas.size() == size_t(3 * kWidth * kHeight) ? std::to_string(u8(canvas[3 * (size_t(p.y) * kWidth + size_t(p.x))])) : "-");
        return s;
    };
    const RAZ::Point first(40 + kSide / 2, 40 + kSide / 2), moved(400 + kSide / 2, 200 + kSide / 2), far(5, 300);
    ASSERT_TRUE(settles({{first, 255}, {far, dimmed}})) << "the spotlight opens around the control:" << levels({first, far});
    control->position = RAZ::Point(400, 200);
    holder->Realign();
    EXPECT_TRUE(settles({{moved, 255}, {first, dimmed}, {far, dimmed}}))
        << "the spotlight stays where the control was:" << levels({moved, first, far});
}
