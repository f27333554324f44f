// The structure view driven with the mouse under a private X server on Mesa: the root view of a
// product instance shows the structure view of the root group's probes, and xdotool presses,
// moves and releases (`mousedown 1`, `mousemove`, `mouseup 1`).
// - A wire: from the first probe's output pin to the second's input pin. The patch gains the
//   connection, and the pixels along the wire's curve, computed apart with numpy from the pin
//   centres read back from the tree, turn to the wire colour (white at alpha 56 over what was there);
//   while the button is held the dragged wire shows.
// - Wires end on their pins: a lone unwired probe draws nothing outside its frame and the pins;
//   wired from the group's input through two probes to its output, every pixel drawn lies on a
//   wire's curve and each wire ends on its pin's mark.
// - A lasso, in the structure view and in a rack's open level: its fill and outline show only
//   while the button is held.
// - A module's frame dragged onto a wire: the drag cache hands the module to the drop, which puts
//   it between the wire's two modules.
#include "app/instance.h"
#include "app/services.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/rack/rack_view.h"
#include "app/views/root_view_impl.h"
#include "app/views/structure/structure_view.h"
#include "app/views/drag_cache.h"
#include "app/views/editor_frame.h"
#include "app/views/tests/group_view_factory.h"
#include "app/views/structure/wires.h"
#include "app/views/vesk_styles.h"
#include "app/views/view.h"
#include "engine/groups/root.h"
#include "engine/tests/support.h"
#include "app/views/tests/mesa/instance_mesa.h"
#include "strova/glx/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;

// The composite of white at `alpha` over a pixel, as the blender gives it.
int OverWhite(int under, int alpha) { return int(std::lround(under + (255 - under) * alpha / 255.0)); }

class PinDragMesa : public ViewsTest::InstanceMesa
{
protected:
    void ReleaseViews() override
    {
        made = nullptr;
        view = nullptr;
        rack = nullptr;
        root = nullptr;
        probes.clear();
    }
    EngineTest::Probe& AddProbe()
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
        probes.push_back(Reference<Tessaline::Engine::Module>(probe));
        probe->AddInput(true);
        probe->AddOutput(true);
        instance->GetRoot().AddModule(*probe);
        return *probe;
    }
    // The root view in a shown window, with a structure view of full frames over the root group,
    // or a vertical rack of full frames, or a horizontal one (a strip).
    void Show(int width, int height, bool asRack = false, bool asStrip = false)
    {
        root = Reference<Tessaline::RootViewImpl, false>(
            static_cast<Tessaline::RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
        // The root lays out a main view of its own; this test shows its own view in that place.
        root->BuildLayout();
        if (&*root->mainView != Strova::Detail::NullInstance<RAZ::Object>::instance) root->mainView->Detach();
        root->navBar.Detach();
        Tessaline::iGroup& group = root->structure->AquireInterface(instance->GetRoot());
        Tessaline::ViewImpl* shown = nullptr;
        if (asRack)
        {
            rack = static_cast<Tessaline::RackView*>(
                &Tessaline::View::CreateRack(*root, group,
                                             asStrip ? *Tessaline::veskstyles->contentStrip : *Tessaline::veskstyles->contentRack,
                                             !asStrip, true));
            made = rack.Get();
            shown = rack.Get();
        }
        else
        {
            made = Tessaline::View::CreateStructure(*root, group, *Tessaline::veskstyles->contentStructure, 4).Get();
            auto* port = made->Is<RAZ::ViewPort>() ? static_cast<RAZ::ViewPort*>(made.Get()) : nullptr;
            view = static_cast<Tessaline::StructureView*>(port ? &port->GetContent() : made.Get());
            shown = view.Get();
        }
        made->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        made->SetParent(root->content);

        OpenShown(width, height);
        RAZ::SetBounds(*root, Key("window"), RAZ::Size(width, height), RAZ::Size(width, height));
        window->SetContent(*root);
        shown->OnNotify(Strova::Flags<u32>(Tessaline::kStructureChanged));
    }
    // The frames, the pins and the objects laid over the view.
    std::vector<RAZ::Rect> Covers() const;
    std::vector<RAZ::Point> Drawn(const std::vector<u8>& image, int width, int height, int* ground = nullptr);
    // On a column or row of the structure's grid: one every 39 points from the view's corner.
    bool OnGrid(int x, int y) const
    {
        const RAZ::Point at = RAZ::GetAbs(*view);
        const int dx = x - int(std::lround(at.x)), dy = y - int(std::lround(at.y));
        return (dx > 0 && dx % kGridUnit == 0) || (dy > 0 && dy % kGridUnit == 0);
    }
    static constexpr int kGridUnit = 39;
    void ExpectLassoOnlyWhileHeld(RAZ::Object& host, const RAZ::Point& from, const RAZ::Point& to, int width,
                                  int height);
    std::vector<std::string> MoveTo(const RAZ::Point& p)
    {
        return {"mousemove", "--window", WindowId(), std::to_string(int(std::lround(p.x))),
                std::to_string(int(std::lround(p.y)))};
    }
    // Presses at `from`, moves to `to` in `steps` with frames between, and runs `held` there.
    void DragWithButton(const RAZ::Point& from, const RAZ::Point& to, int steps, const std::function<void()>& held)
    {
        // The pointer's position reaches the window with the frame, so the press lands where it moved.
        Do(MoveTo(from));
        for (int i = 0; i < 3; ++i)
            Frame();
        Do({"mousedown", "1"});
        for (int i = 0; i < 3; ++i)
            Frame();
        for (int step = 1; step <= steps; ++step)
        {
            const float t = float(step) / float(steps);
            Do(MoveTo(RAZ::Point(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t)));
            for (int i = 0; i < 3; ++i)
                Frame();
        }
        held();
        Do({"mouseup", "1"});
    }
    RAZ::Point Centre(const RAZ::Object& object)
    {
        const RAZ::Rect at = RAZ::GetAbsRect(object);
        return RAZ::Point(at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2);
    }
    std::vector<u8> Pixels(int width, int height)
    {
        std::vector<u8> out;
        WrongAfterFrame(width, height,
                        [&](const System::ExportedBitmap& bitmap)
                        {
                            out.assign(Get<1>(bitmap).GetData(),
                                       Get<1>(bitmap).GetData() + 3 * width * height);
                            return 0;
                        });
        return out;
    }

    Reference<Tessaline::RootViewImpl, false> root;
    Reference<RAZ::Object, false> made;
    Reference<Tessaline::StructureView, false> view;
    Reference<Tessaline::RackView, false> rack;
    std::vector<Reference<Tessaline::Engine::Module>> probes;
};

TEST_F(PinDragMesa, APinDraggedOntoAnotherDrawsTheWire)
{
    constexpr int kWidth = 800, kHeight = 500;
    EngineTest::Probe& a = AddProbe();
    EngineTest::Probe& b = AddProbe();
    Show(kWidth, kHeight);
    Zove::Core::Pin& out = *a.GetOutputs().GetFirst();
    Zove::Core::Pin& in = *b.GetInputs().GetFirst();
    ASSERT_TRUE(Until(
        [&] {
            return view->sources.count(&out) && view->destinations.count(&in) && root->size.width == kWidth;
        }));
    for (int i = 0; i < 5; ++i)
        Frame();
    const RAZ::Point from = Centre(*view->sources.at(&out)), to = Centre(*view->destinations.at(&in));
    std::printf("dragging from (%g, %g) to (%g, %g)\n", double(from.x), double(from.y), double(to.x),
                double(to.y));

    // While the button is held the dragged wire shows (the view's only drawing besides its grid, frames and pins).
    size_t dragged = 0;
    DragWithButton(from, to, 2, [&] { dragged = Drawn(Pixels(kWidth, kHeight), kWidth, kHeight).size(); });
    ASSERT_TRUE(Until([&] { return in.GetSource() == &out; })) << "the drop connects output to input";
    EXPECT_GT(dragged, 20u) << "no wire follows the pointer during the drag";

    // The wire's ends as the view gives them, and its curve computed apart in float32.
    for (int i = 0; i < 30; ++i)
        Frame();
    auto ends = view->WireEnds();
    ASSERT_EQ(ends.size(), 1u);
    const RAZ::Point origin = RAZ::GetAbsRect(*view).origin;
    std::printf("wire (%g, %g) to (%g, %g) in the view at (%g, %g); pins now at (%g, %g) and (%g, %g)\n",
                double(ends[0].a.x), double(ends[0].a.y), double(ends[0].b.x), double(ends[0].b.y),
                double(origin.x), double(origin.y), double(Centre(*view->sources.at(&out)).x),
                double(Centre(*view->sources.at(&out)).y), double(Centre(*view->destinations.at(&in)).x),
                double(Centre(*view->destinations.at(&in)).y));
    std::ostringstream script;
    script << "import numpy as np\n"
           << "a = np.array([" << ends[0].a.x + origin.x << "," << ends[0].a.y + origin.y
           << "], np.float32)\n"
           << "b = np.array([" << ends[0].b.x + origin.x << "," << ends[0].b.y + origin.y
           << "], np.float32)\n"
           << "d = b - a\n"
           << "f = np.float32\n"
           << "k = np.clip(abs(d[0]) * f(0.020833334) - f(0.33333334), 0, 1) * "
              "np.clip(abs(d[1]) * f(-0.0016025641) + f(1.0256411), f(0.5), 1)\n"
           << "for t in np.arange(4, 21, dtype=np.float32) / f(24):\n"
           << "    w = t - f(0.5)\n"
           << "    print(a[0] + t * d[0], a[1] + d[1] * (t + k * (f(4) * w * w * w - w)))\n";
    // Debian's interpreter, which python3-numpy serves (a python3 earlier on PATH may lack it).
    const Testing::ToolResult curve = Run({"/usr/bin/python3", "-c", script.str()});
    ASSERT_EQ(curve.status, 0) << curve.output;
    std::vector<RAZ::Point> samples;
    std::istringstream lines(curve.output);
    for (float x, y; lines >> x >> y;)
        samples.emplace_back(x, y);
    ASSERT_EQ(samples.size(), 17u) << curve.output;

    const std::vector<u8> after = Pixels(kWidth, kHeight);
    int wired = 0;
    for (const RAZ::Point& p : samples)
    {
        // The line is two pixels wide: the sample's pixel or one beside it carries the colour.
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy)
            for (int dx = -1; dx <= 1 && !found; ++dx)
            {
                const int x = int(p.x) + dx, y = int(p.y) + dy;
                if (x < 0 || y < 8 || x >= kWidth || y >= kHeight) continue;
                bool all = true;
                for (int c = 0; c < 3; ++c)
                {
                    // The background 8 pixels above, where no wire passes.
                    const int under = after[3 * ((y - 8) * kWidth + x) + c];
                    const int expected = int(std::lround(under + (255 - under) * 56.0 / 255.0));
                    all = all && std::abs(int(after[3 * (y * kWidth + x) + c]) - expected) <= 2;
                }
                found = all;
            }
        wired += found;
        EXPECT_TRUE(found) << "no wire pixel near (" << p.x << ", " << p.y << ")";
    }
    std::printf("%d of %zu samples on the wire colour\n", wired, samples.size());
}

// What the view draws besides its grid, frames and pins: the pixels of the view's box, inside
// its edge's shadow, off the grid's rows and columns and outside every frame, pin and object
// laid over the view (the root view's corner button), that differ from the ground (the box's
// commonest colour) by more than 2 in a channel.
std::vector<RAZ::Rect> PinDragMesa::Covers() const
{
    std::vector<RAZ::Rect> boxes;
    for (auto& [module, frame] : view->frames)
        boxes.push_back(RAZ::GetAbsRect(*frame));
    for (const auto* pins : {&view->sources, &view->destinations})
        for (const auto& [pin, object] : *pins)
            boxes.push_back(RAZ::GetAbsRect(*object));
    for (const RAZ::Object* o = made.Get(); o != root.Get(); o = &o->GetParent())
        for (const Core::Object* c = o->GetParent().GetFirstChild(); c; c = c->GetNextSibling())
            if (c != o) boxes.push_back(RAZ::GetAbsRect(static_cast<const RAZ::Object&>(*c)));
    return boxes;
}

std::vector<RAZ::Point> PinDragMesa::Drawn(const std::vector<u8>& image, int width, int height, int* grey)
{
    const std::vector<RAZ::Rect> boxes = Covers();
    const RAZ::Rect at = RAZ::GetAbsRect(*view);
    constexpr int kEdge = 6;
    const int x0 = std::max(0, int(at.origin.x) + kEdge), y0 = std::max(0, int(at.origin.y) + kEdge);
    const int x1 = std::min(width, int(at.origin.x + at.size.width) - kEdge);
    const int y1 = std::min(height, int(at.origin.y + at.size.height) - kEdge);
    std::map<int, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const u8* p = &image[3 * (y * width + x)];
            ++counts[p[0] << 16 | p[1] << 8 | p[2]];
        }
    const int ground = std::max_element(counts.begin(), counts.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
    if (grey) *grey = ground >> 16;
    std::vector<RAZ::Point> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            bool inside = false;
            for (const RAZ::Rect& r : boxes)
                inside = inside || (x >= r.origin.x - 1 && x <= r.origin.x + r.size.width && y >= r.origin.y - 1 &&
                                    y <= r.origin.y + r.size.height);
            if (inside || OnGrid(x, y)) continue;
            const u8* p = &image[3 * (y * width + x)];
            if (std::abs(p[0] - (ground >> 16)) > 2 || std::abs(p[1] - (ground >> 8 & 255)) > 2 ||
                std::abs(p[2] - (ground & 255)) > 2)
                out.emplace_back(float(x), float(y));
        }
    return out;
}

// The ground: grey 88 with a dotted grid of unit 39 in grey 128, a dot on every other pixel of
// each column and row of the grid (none on the view's own edges), clear of the frames and pins.
TEST_F(PinDragMesa, TheGroundIsADottedGridOfUnit39)
{
    constexpr int kWidth = 800, kHeight = 500;
    AddProbe();
    Show(kWidth, kHeight);
    ASSERT_TRUE(Until([&] { return view->frames.size() == 1 && root->size.width == kWidth; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    const std::vector<u8> image = Pixels(kWidth, kHeight);
    const std::vector<RAZ::Rect> boxes = Covers();
    const auto clear = [&](int x, int y) {
        for (const RAZ::Rect& r : boxes)
            if (x >= r.origin.x - 4 && x <= r.origin.x + r.size.width + 4 && y >= r.origin.y - 4 &&
                y <= r.origin.y + r.size.height + 4)
                return false;
        return true;
    };
    const auto grey = [&](int x, int y) { return int(image[3 * (y * kWidth + x) + 1]); };
    const RAZ::Rect at = RAZ::GetAbsRect(*view);
    const int x0 = int(std::lround(at.origin.x)), y0 = int(std::lround(at.origin.y));
    // Inside the edge's shadow of the content it lies in.
    const int x1 = std::min(kWidth, int(at.origin.x + at.size.width)) - 8;
    const int y1 = std::min(kHeight, int(at.origin.y + at.size.height)) - 8;
    int checked = 0, wrong = 0;
    for (int y = y0 + 8; y < y1; ++y)
        for (int x = x0 + 8; x < x1; ++x)
        {
            if (!clear(x, y)) continue;
            const int dx = x - x0, dy = y - y0;
            const bool column = dx % kGridUnit == 0, row = dy % kGridUnit == 0;
            // Dots two points apart from the line's start at the view's edge.
            const bool dot = (column && dy % 2 == 0) || (row && dx % 2 == 0);
            const int want = dot ? 128 : 88;
            if (std::abs(grey(x, y) - want) > 1 && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << grey(x, y) << ", not " << want;
            checked += dot;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 2000) << "the dots checked";
}

// A group's editor under its macro controls: the picture of its structure, 896 by 512, on grey
// 56 ruled every 39 points in grey 64 (no rule on its own edges), with the modules' frames, pins
// and wire on it.
TEST_F(PinDragMesa, AGroupsPictureShowsItsStructureOnARuledGround)
{
    constexpr int kWidth = 1000, kHeight = 760;
    EngineTest::Probe& a = AddProbe();
    EngineTest::Probe& b = AddProbe();
    ASSERT_TRUE(instance->GetRoot().AddDestination(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst()));
    root = Reference<Tessaline::RootViewImpl, false>(
        static_cast<Tessaline::RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    root->BuildLayout();
    if (&*root->mainView != Strova::Detail::NullInstance<RAZ::Object>::instance) root->mainView->Detach();
    root->navBar.Detach();
    Strova::Reference<Tessaline::GroupView> group = Testing::CreateGroupView(*root, instance->GetRoot());
    made = group.Get();
    made->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationNear);
    made->SetParent(root->content);
    OpenShown(kWidth, kHeight);
    RAZ::SetBounds(*root, Key("window"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
    window->SetContent(*root);
    ASSERT_TRUE(Until([&] { return group->picture.GetNumChildren() == 1 && group->picture.size.width > 0; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    const std::vector<u8> image = Pixels(kWidth, kHeight);
    const RAZ::Rect picture = RAZ::GetAbsRect(group->picture);
    ASSERT_EQ(picture.size, RAZ::Size(896, 512));
    ASSERT_LE(picture.origin.x + picture.size.width, kWidth);
    ASSERT_LE(picture.origin.y + picture.size.height, kHeight);

    // What lies on the ground: the frames and pins, where the structure placed them in the picture,
    // and the wire between the two.
    auto* structure = dynamic_cast<Tessaline::StructureView*>(group->structure.Get());
    ASSERT_NE(structure, nullptr);
    const RAZ::Point base = RAZ::GetAbsRect(*structure).origin;
    std::vector<RAZ::Rect> boxes;
    const auto place = [&](const RAZ::Object& o, float grow) {
        const RAZ::Rect r = RAZ::GetAbsRect(o);
        boxes.emplace_back(r.origin.x - base.x + picture.origin.x - grow, r.origin.y - base.y + picture.origin.y - grow,
                           r.size.width + 2 * grow, r.size.height + 2 * grow);
    };
    for (auto& [module, frame] : structure->frames)
        place(*frame, 4);
    for (const auto* pins : {&structure->sources, &structure->destinations})
        for (const auto& [pin, object] : *pins)
            place(*object, 4);
    ASSERT_EQ(structure->frames.size(), 2u);
    ASSERT_EQ(structure->WireEnds().size(), 1u);
    const auto ends = structure->WireEnds()[0];
    boxes.emplace_back(std::min(ends.a.x, ends.b.x) + picture.origin.x - 40, std::min(ends.a.y, ends.b.y) + picture.origin.y - 4,
                       std::abs(ends.a.x - ends.b.x) + 80, std::abs(ends.a.y - ends.b.y) + 8);
    const auto covered = [&](int x, int y) {
        for (const RAZ::Rect& r : boxes)
            if (x >= r.origin.x && x <= r.origin.x + r.size.width && y >= r.origin.y && y <= r.origin.y + r.size.height)
                return true;
        return false;
    };
    const int x0 = int(picture.origin.x), y0 = int(picture.origin.y);
    int checked = 0, wrong = 0;
    for (int y = y0; y < y0 + 512; ++y)
        for (int x = x0; x < x0 + 896; ++x)
        {
            if (covered(x, y)) continue;
            const int dx = x - x0, dy = y - y0;
            const bool rule = (dx > 0 && dx % kGridUnit == 0) || (dy > 0 && dy % kGridUnit == 0);
            const int want = rule ? 64 : 56, got = image[3 * (y * kWidth + x) + 1];
            if (std::abs(got - want) > 1 && wrong++ < 5)
                ADD_FAILURE() << "(" << dx << ", " << dy << ") in the picture is " << got << ", not " << want;
            ++checked;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 896 * 512 / 2) << "most of the picture is its ground";
    const RAZ::Rect frame = boxes[0];
    EXPECT_NE(int(image[3 * (int(frame.origin.y + frame.size.height / 2) * kWidth + int(frame.origin.x + 12)) + 1]), 56)
        << "a module's frame on the picture";
}

// A lone probe with no connection: nothing is drawn outside its frame and the pins.
TEST_F(PinDragMesa, ALoneUnwiredModuleDrawsNoWire)
{
    constexpr int kWidth = 800, kHeight = 500;
    AddProbe();
    Show(kWidth, kHeight);
    ASSERT_TRUE(Until([&] { return view->frames.size() == 1 && root->size.width == kWidth; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_TRUE(view->wires.empty());
    const std::vector<RAZ::Point> drawn = Drawn(Pixels(kWidth, kHeight), kWidth, kHeight);
    EXPECT_TRUE(drawn.empty()) << drawn.size() << " pixels drawn outside the frame, the first at (" << drawn[0].x
                               << ", " << drawn[0].y << ")";
}

// The group's input to a probe, that probe to a second, the second to the group's output, as a
// new session wires its engine: every pixel drawn outside the frames and pins lies on one of the
// three curves (the bend computed here from the wire's ends), and each wire ends on a pin that
// draws its mark there, brighter than a wire's white at alpha 56 makes the ground.
TEST_F(PinDragMesa, EveryWireRunsBetweenItsPinsAndEndsOnTheirMarks)
{
    constexpr int kWidth = 800, kHeight = 500;
    EngineTest::Probe& a = AddProbe();
    EngineTest::Probe& b = AddProbe();
    Tessaline::Engine::Group& group = instance->GetRoot();
    const auto audio = [&](Zove::Core::Pin* pin) {
        while (pin && pin->GetStreamClass().record != a.GetInputs().GetFirst()->GetStreamClass().record)
            pin = pin->GetNext();
        return pin;
    };
    Zove::Core::Pin* in = audio(group.GetInputs().GetFirst());
    Zove::Core::Pin* out = audio(group.GetOutputs().GetFirst());
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(group.AddDestination(*in, *a.GetInputs().GetFirst()));
    ASSERT_TRUE(group.AddDestination(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst()));
    ASSERT_TRUE(group.AddDestination(*b.GetOutputs().GetFirst(), *out));
    Show(kWidth, kHeight);
    ASSERT_TRUE(Until([&] {
        return view->frames.size() == 2 && view->wires.size() >= 3 && root->size.width == kWidth;
    }));
    for (int i = 0; i < 5; ++i)
        Frame();
    const std::vector<u8> image = Pixels(kWidth, kHeight);
    int under = 0;
    const std::vector<RAZ::Point> drawn = Drawn(image, kWidth, kHeight, &under);
    const RAZ::Point origin = RAZ::GetAbs(*view);
    std::vector<std::vector<RAZ::Point>> curves;
    for (const auto& ends : view->WireEnds())
    {
        const RAZ::Point p(ends.a.x + origin.x, ends.a.y + origin.y), q(ends.b.x + origin.x, ends.b.y + origin.y);
        const float dx = q.x - p.x, dy = q.y - p.y;
        const float k = std::clamp((std::abs(dx) - 16.0f) / 48.0f, 0.0f, 1.0f) *
                        std::clamp((640.0f - std::abs(dy)) / 624.0f, 0.5f, 1.0f);
        std::vector<RAZ::Point> curve;
        for (int i = 0; i <= 400; ++i)
        {
            const float t = float(i) / 400.0f, w = t - 0.5f;
            curve.emplace_back(p.x + t * dx, p.y + dy * (t + k * (4 * w * w * w - w)));
        }
        curves.push_back(curve);
        // The pin's mark at each end: the pixel under the wire's end is not the wire over the ground.
        for (const RAZ::Point& end : {p, q})
        {
            const int x = int(end.x), y = int(end.y);
            ASSERT_TRUE(x >= 0 && y >= 0 && x < kWidth && y < kHeight) << "a wire ends off the window at (" << x << ", " << y << ")";
            int mark = 0;
            for (int ny = y - 5; ny <= y + 5; ++ny)
                for (int nx = x - 5; nx <= x + 5; ++nx)
                {
                    const int shown = image[3 * (ny * kWidth + nx)];
                    mark += shown > OverWhite(under, 56) + 20 || shown < under - 20;
                }
            EXPECT_GT(mark, 8) << "no pin mark where a wire ends, at (" << x << ", " << y << ")";
        }
    }
    ASSERT_EQ(curves.size(), 3u);
    int stray = 0;
    RAZ::Point first;
    for (const RAZ::Point& d : drawn)
    {
        bool near = false;
        for (const auto& curve : curves)
            for (const RAZ::Point& c : curve)
                near = near || (std::abs(c.x - d.x) <= 2.5f && std::abs(c.y - d.y) <= 2.5f);
        if (!near && stray++ == 0) first = d;
    }
    EXPECT_EQ(stray, 0) << "pixels drawn off every wire, the first at (" << first.x << ", " << first.y << ")";
}

// Drags a lasso from `from` to `to` in the window over `host` (the content that holds the
// lasso) and checks its pixels: the fill and outline while the button is held, nothing after.
// The lasso must lie clear of the frames, so that no look changes but the lasso's.
void PinDragMesa::ExpectLassoOnlyWhileHeld(RAZ::Object& host, const RAZ::Point& from, const RAZ::Point& to,
                                           int width, int height)
{
    const RAZ::Rect lasso(std::min(from.x, to.x), std::min(from.y, to.y), std::abs(from.x - to.x),
                          std::abs(from.y - to.y));
    const std::vector<u8> before = Pixels(width, height);
    std::vector<u8> held;
    DragWithButton(from, to, 4, [&] {
        EXPECT_TRUE(host.CheckState(RAZ::Object::kSelected));
        held = Pixels(width, height);
    });
    ASSERT_TRUE(Until([&] { return !host.CheckState(RAZ::Object::kSelected); }));
    for (int i = 0; i < 5; ++i)
        Frame();
    const std::vector<u8> after = Pixels(width, height);
    ASSERT_EQ(held.size(), before.size());

    auto pixel = [&](const std::vector<u8>& image, int x, int y, int c) { return int(image[3 * (y * width + x) + c]); };
    // Inside: the fill, white at alpha 24, over what was there.
    const int cx = int(lasso.origin.x + lasso.size.width / 2), cy = int(lasso.origin.y + lasso.size.height / 2);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel(held, cx, cy, c), OverWhite(pixel(before, cx, cy, c), 24), 2) << "the fill, channel " << c;
    // On each edge's middle: the outline, white at alpha 128 over the background, over the fill,
    // or over a fill that covers the pixel in part (an edge between pixels), on one of the pixels
    // the two-pixel line may cover.
    const std::pair<int, int> edges[] = {{cx, int(lasso.origin.y)},
                                         {cx, int(lasso.origin.y + lasso.size.height) - 1},
                                         {int(lasso.origin.x), cy},
                                         {int(lasso.origin.x + lasso.size.width) - 1, cy}};
    for (const auto& [ex, ey] : edges)
    {
        bool outlined = false;
        for (int dy = -2; dy <= 2 && !outlined; ++dy)
            for (int dx = -2; dx <= 2 && !outlined; ++dx)
            {
                const int x = ex + dx, y = ey + dy;
                bool between = true;
                for (int c = 0; c < 3; ++c)
                {
                    const int under = pixel(before, x, y, c), shown = pixel(held, x, y, c);
                    between = between && shown >= OverWhite(under, 128) - 2 &&
                              shown <= OverWhite(OverWhite(under, 24), 128) + 2;
                }
                outlined = between;
            }
        EXPECT_TRUE(outlined) << "no outline pixel near (" << ex << ", " << ey << ")";
    }
    // Released: the view looks as before the press, inside the lasso and on its edges.
    int changed = 0;
    for (int y = int(lasso.origin.y) - 3; y <= int(lasso.origin.y + lasso.size.height) + 3; ++y)
        for (int x = int(lasso.origin.x) - 3; x <= int(lasso.origin.x + lasso.size.width) + 3; ++x)
            for (int c = 0; c < 3; ++c)
                changed += std::abs(pixel(after, x, y, c) - pixel(before, x, y, c)) > 2;
    EXPECT_EQ(changed, 0) << "the lasso's pixels stay after the release";
}

TEST_F(PinDragMesa, ALassoShowsItsOutlineOnlyWhileTheButtonIsHeld)
{
    constexpr int kWidth = 800, kHeight = 500;
    AddProbe();
    AddProbe();
    Show(kWidth, kHeight);
    ASSERT_TRUE(Until([&] { return view->frames.size() == 2 && root->size.width == kWidth; }));
    for (int i = 0; i < 5; ++i)
        Frame();

    // Over the view's lower right, clear of the frames and of the root view's button in the
    // window's corner.
    const RAZ::Rect at = RAZ::GetAbsRect(*view);
    const RAZ::Point from(at.origin.x + at.size.width - 70, at.origin.y + at.size.height - 70);
    const RAZ::Point to(from.x - 160, from.y - 100);
    for (auto& [module, frame] : view->frames)
    {
        const RAZ::Rect r = RAZ::GetAbsRect(*frame);
        ASSERT_TRUE(r.origin.x + r.size.width < to.x || r.origin.y + r.size.height < to.y)
            << "a frame at (" << r.origin.x << ", " << r.origin.y << ") lies under the lasso";
    }
    ExpectLassoOnlyWhileHeld(*view, from, to, kWidth, kHeight);
}

TEST_F(PinDragMesa, ARackLevelsLassoShowsOnlyWhileTheButtonIsHeld)
{
    constexpr int kWidth = 800, kHeight = 500;
    EngineTest::Probe& a = AddProbe();
    EngineTest::Probe& b = AddProbe();
    ASSERT_TRUE(instance->GetRoot().AddDestination(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst()));
    Show(kWidth, kHeight, true);
    ASSERT_TRUE(Until([&] {
        return rack->frames.size() == 2 && rack->Levels().size() == 1 && root->size.width == kWidth &&
               rack->Levels()[0]->size.height > 200;
    })) << rack->frames.size() << " frames, " << rack->Levels().size() << " levels, root " << root->size.width
        << " wide, level " << (rack->Levels().empty() ? 0.0f : rack->Levels()[0]->size.height) << " high";
    for (int i = 0; i < 5; ++i)
        Frame();

    // The open level's chain holds the lasso; it goes to the right of the slots, which stand in
    // the middle of the level.
    Tessaline::RackView::LevelType& level = *rack->Levels()[0];
    const RAZ::Rect at = RAZ::GetAbsRect(level);
    float right = at.origin.x;
    for (Tessaline::RackView::Slot* slot : level.GetContent().slots)
    {
        const RAZ::Rect r = RAZ::GetAbsRect(*slot);
        right = std::max(right, r.origin.x + r.size.width);
    }
    const RAZ::Point from(at.origin.x + at.size.width - 70, at.origin.y + 160);
    const RAZ::Point to(std::max(right + 20, from.x - 160), at.origin.y + 60);
    ASSERT_GT(from.x - to.x, 20.0f) << "the slots leave no room beside them (level " << at.size.width << " wide, slots end at "
                                    << right << ")";
    ExpectLassoOnlyWhileHeld(level.GetContent(), from, to, kWidth, kHeight);
}

TEST_F(PinDragMesa, AFrameDroppedOnAWireGoesBetweenItsModules)
{
    constexpr int kWidth = 800, kHeight = 500;
    EngineTest::Probe& a = AddProbe();
    EngineTest::Probe& b = AddProbe();
    EngineTest::Probe& c = AddProbe();
    ASSERT_TRUE(instance->GetRoot().AddDestination(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst()));
    Show(kWidth, kHeight);
    ASSERT_TRUE(Until([&] {
        return view->frames.size() == 3 && view->connections.size() == 1 && root->size.width == kWidth;
    }));
    for (int i = 0; i < 5; ++i)
        Frame();

    const auto ends = view->WireEnds()[0];
    const RAZ::Point middle = Tessaline::WireGeometry::CurvePoint(
        ends.a, ends.b, Tessaline::WireGeometry::Bend(ends.b.x - ends.a.x, ends.b.y - ends.a.y), 0.5f);
    const RAZ::Point origin = RAZ::GetAbs(*view);
    const RAZ::Point onWire(origin.x + middle.x, origin.y + middle.y);
    // The frame's top edge, inside it and above its pins and editor.
    const RAZ::Rect frame = RAZ::GetAbsRect(*view->frames.at(&c));
    const RAZ::Point grip(frame.origin.x + frame.size.width / 2, frame.origin.y + 2);
    std::printf("dragging the frame at (%g, %g) onto the wire at (%g, %g)\n", double(grip.x), double(grip.y),
                double(onWire.x), double(onWire.y));
    bool carried = false, highlighted = false;
    DragWithButton(grip, onWire, 6, [&] {
        carried = Tessaline::GetDragModule(instance->GetNetwork()) != nullptr;
        highlighted = view->CheckState(Key("Highlight"));
    });
    EXPECT_TRUE(carried) << "the drag cache holds the dragged module";
    EXPECT_TRUE(highlighted) << "the wire under the mouse is highlighted";
    ASSERT_TRUE(Until([&] { return b.GetInputs().GetFirst()->GetSource() != a.GetOutputs().GetFirst(); }))
        << "the drop leaves the wire as it was";
    Zove::Core::Pin* source = b.GetInputs().GetFirst()->GetSource();
    ASSERT_NE(source, nullptr);
    const auto& sent = a.GetOutputs().GetFirst()->GetDestinations();
    ASSERT_EQ(sent.GetSize(), 1u);
    EXPECT_EQ(&sent[0]->GetModule(), &source->GetModule()) << "one module between the wire's two";
    EXPECT_EQ(&source->GetModule(), &c) << "the dragged module itself, moved";
    EXPECT_EQ(c.GetParent(), &instance->GetRoot());
}
} // namespace

// An editor of a fixed natural size, 600 by 400.
class SizedEditor : public Tessaline::Editor
{
public:
    explicit SizedEditor(Tessaline::Engine::Module& module) : Editor(module, 0)
    {
        RAZ::SetBounds(*this, Key("natural"), RAZ::Size(600.0f, 400.0f), RAZ::Size(600.0f, 400.0f));
    }
};

// A rack's frame whose editor is wider than its level steps down the rack's ladder (0.75, 0.25,
// 0.125) to the largest step at which the editor fits, so nothing of it is cut off; once the
// window is wide enough again the frame is back at full size.
TEST_F(PinDragMesa, ARackFrameTakesTheLadderStepAtWhichItsEditorFitsTheLevel)
{
    // The level narrower than the editor by a little: too narrow for it at full size, yet wide
    // enough at three quarters.
    constexpr int kNarrow = 560, kWide = 900, kHeight = 700;
    EngineTest::Probe& probe = AddProbe();
    Tessaline::AquireEditorFactories(instance->GetNetwork()).GetValue().Retrieve(probe.GetClass().classID.value) =
        [](Tessaline::Engine::Module& module) -> Tessaline::Editor& {
        return *new (*Strova::Detail::kStandardAllocator) SizedEditor(module);
    };
    Show(kNarrow, kHeight, true);
    Tessaline::AutoFitEditor* frame = nullptr;
    ASSERT_TRUE(Until([&] {
        if (rack->frames.size() != 1 || rack->Levels().size() != 1) return false;
        frame = dynamic_cast<Tessaline::AutoFitEditor*>(rack->frames.begin()->second->editorFrame.Get());
        return frame && rack->Levels()[0]->size.height > 100;
    })) << rack->frames.size() << " frames";
    ASSERT_EQ(frame->module.Get(), &probe);
    const RAZ::Size natural = frame->editor->layoutData.measured;
    ASSERT_EQ(natural, RAZ::Size(600, 400));
    Tessaline::RackView::LevelType& level = *rack->Levels()[0];
    EXPECT_TRUE(Until([&] { return frame->scale < 1.0f; })) << "level " << level.size.width << " x " << level.size.height;
    EXPECT_EQ(frame->scale, 0.75f);
    EXPECT_LE(natural.width * frame->scale, level.size.width);
    EXPECT_FALSE(frame->CheckState(Strova::Key("Flat"))) << "three quarters is not flat";

    Do({"windowsize", WindowId(), std::to_string(kWide), std::to_string(kHeight)});
    RAZ::SetBounds(*root, Key("window"), RAZ::Size(kWide, kHeight), RAZ::Size(kWide, kHeight));
    EXPECT_TRUE(Until([&] { return frame->scale == 1.0f; })) << "level " << level.size.width << " x " << level.size.height;
    EXPECT_GT(level.size.width, natural.width);
}


// A level of four chained modules in a window too short for the last, in a rack (modules down
// the level) and a strip (modules across it): the module half out of view is veiled in grey 88
// at alpha 88; a level with another after it shades its far end black at alpha 56 fading over 4
// points, over the content's edge shadow (the near end carries that shadow alone, the level's
// own shade there being the ground's grey), while the last level does not; a module dragged
// over a slot marks its place with a 2-point bar of grey 112 halfway across the marker.
class RackLevelMesa : public PinDragMesa, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RackLevelMesa, ItShadesItsFarEndVeilsAHiddenModuleAndMarksAnInsertion)
{
    const bool strip = GetParam();
    const int kWidth = strip ? 840 : 800, kHeight = strip ? 400 : 330;
    for (int i = 0; i < 4; ++i)
        AddProbe();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(instance->GetRoot().AddDestination(*probes[i]->GetOutputs().GetFirst(),
                                                       *probes[i + 1]->GetInputs().GetFirst()));
    Show(kWidth, kHeight, true, strip);
    ASSERT_TRUE(Until([&] {
        return rack->frames.size() == 4 && rack->Levels().size() == 1 && rack->Levels()[0]->GetContent().slots.size() == 4;
    }));
    Tessaline::RackView::LevelType& level = *rack->Levels()[0];
    Tessaline::RackView::Chain& chain = level.GetContent();
    ASSERT_TRUE(Until([&] { return chain.slots[3]->CheckState(Key("Blur")) && Animation::GetNumActive() == 0; }))
        << "the last module is half out of view";
    for (int i = 0; i < 5; ++i)
        Frame();
    std::vector<u8> image = Pixels(kWidth, kHeight);
    const auto grey = [&](int x, int y) { return int(image[3 * (y * kWidth + x) + 1]); };
    // A pixel by its place along the level's axis and across it.
    const auto at = [&](int along, int across) { return strip ? grey(along, across) : grey(across, along); };

    // The veil: the same point of an unveiled module's frame, under grey 88 at alpha 88.
    const RAZ::Rect open = RAZ::GetAbsRect(*chain.slots[0]->frame), hidden = RAZ::GetAbsRect(*chain.slots[3]->frame);
    ASSERT_LT(strip ? hidden.origin.x + 160 : hidden.origin.y + 10, strip ? kWidth : kHeight);
    for (const int dx : {100, 150})
    {
        const int face = grey(int(open.origin.x) + dx, int(open.origin.y) + 6);
        EXPECT_NEAR(grey(int(hidden.origin.x) + dx, int(hidden.origin.y) + 6), face + (88 - face) * 88.0 / 255.0, 1.5)
            << dx << " into the frame";
    }

    // The level's ends along its axis, on a line across it clear of the modules and the bar.
    const RAZ::Rect box = RAZ::GetAbsRect(level);
    const int across = strip ? int(box.origin.y) + 100 : int(box.origin.x) + 100;
    const int near = int(strip ? box.origin.x : box.origin.y);
    const int far = int(strip ? box.origin.x + box.size.width : box.origin.y + box.size.height) - 1;
    ASSERT_EQ(far, (strip ? kWidth : kHeight) - 1) << "the level reaches the window's edge";
    ASSERT_TRUE(level.CheckState(Key("Last")));
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(at(far - i, across), at(near + i, across), 1) << i << " from the last level's far end";
    EXPECT_EQ(at(near + 8, across), 88) << "the ground under the near shade";
    level.ClearState(Key("Last"));
    ASSERT_TRUE(Until([&] { return Animation::GetNumActive() == 0; }));
    for (int i = 0; i < 5; ++i)
        Frame();
    image = Pixels(kWidth, kHeight);
    for (int i = 0; i < 6; ++i)
    {
        const double alpha = i < 4 ? 56.0 / 255.0 * (1.0 - (i + 0.5) / 4.0) : 0.0;
        EXPECT_NEAR(at(far - i, across), at(near + i, across) * (1.0 - alpha), 1.5) << i << " from the far end";
    }
    level.SetState(Key("Last"), 0);

    auto* loose = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
    probes.push_back(Reference<Tessaline::Engine::Module>(loose));
    loose->AddInput(true);
    loose->AddOutput(true);
    ASSERT_TRUE(chain.SetDragTarget(*loose, *chain.slots[0], true));
    const RAZ::Style* insert = rack->cstyle->slot->QueryChildByID(Key("Insert"), nullptr);
    ASSERT_NE(insert, nullptr);
    const RAZ::Object* marker = nullptr;
    ASSERT_TRUE(Until([&] {
        for (const Core::Object* c = chain.GetFirstChild(); c; c = c->GetNextSibling())
            if (&static_cast<const RAZ::Object*>(c)->GetStyle() == insert) marker = static_cast<const RAZ::Object*>(c);
        return marker && Animation::GetNumActive() == 0;
    }));
    for (int i = 0; i < 5; ++i)
        Frame();
    image = Pixels(kWidth, kHeight);
    const RAZ::Rect m = RAZ::GetAbsRect(*marker);
    ASSERT_EQ(m.size, RAZ::Size(32, 32));
    const int start = int(strip ? m.origin.x : m.origin.y), middle = int(strip ? m.origin.y : m.origin.x) + 16;
    EXPECT_NEAR(at(start + 16, middle), 112, 2);
    EXPECT_NEAR(at(start + 17, middle), 112, 2);
    EXPECT_EQ(at(start + 15, middle), 88);
    EXPECT_EQ(at(start + 18, middle), 88);
}

INSTANTIATE_TEST_SUITE_P(Axes, RackLevelMesa, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Strip" : "Rack"; });
