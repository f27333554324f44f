// A wire drawn with the mouse in a structure view under a private X server on Mesa: the root
// view of a product instance shows the structure view of two unwired probes; xdotool presses on
// the first probe's output pin, moves to the second's input pin and releases. The patch gains the
// connection, and the pixels along the wire's curve, computed apart with numpy from the pin
// centres read back from the tree, turn to the wire colour (white at alpha 56 over what was there).
#include "app/instance.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/root_view_impl.h"
#include "app/views/structure/structure_view.h"
#include "app/views/vesk_styles.h"
#include "app/views/view.h"
#include "engine/groups/root.h"
#include "engine/tests/support.h"
#include "app/views/tests/mesa/instance_mesa.h"
#include "strova/glx/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;

class PinDragMesa : public ViewsTest::InstanceMesa
{
protected:
    void ReleaseViews() override
    {
        made = nullptr;
        view = nullptr;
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
    std::vector<Reference<Tessaline::Engine::Module>> probes;
};

TEST_F(PinDragMesa, APinDraggedOntoAnotherDrawsTheWire)
{
    constexpr int kWidth = 800, kHeight = 500;
    EngineTest::Probe& a = AddProbe();
    EngineTest::Probe& b = AddProbe();
    root = Reference<Tessaline::RootViewImpl, false>(
        static_cast<Tessaline::RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    Tessaline::iGroup& group = root->structure->AquireInterface(instance->GetRoot());
    made = Tessaline::View::CreateStructure(*root, group, *Tessaline::veskstyles->contentStructure, 4).Get();
    auto* port = made->Is<RAZ::ViewPort>() ? static_cast<RAZ::ViewPort*>(made.Get()) : nullptr;
    view = static_cast<Tessaline::StructureView*>(port ? &port->GetContent() : made.Get());
    made->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    made->SetParent(root->content);

    OpenShown(kWidth, kHeight);
    RAZ::SetBounds(*root, Key("window"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
    window->SetContent(*root);
    view->OnNotify(Strova::Flags<u32>(Tessaline::kStructureChanged));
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

    auto at = [this](const RAZ::Point& p)
    {
        return std::vector<std::string>{"mousemove", "--window", WindowId(),
                                        std::to_string(int(std::lround(p.x))),
                                        std::to_string(int(std::lround(p.y)))};
    };
    Do(at(from));
    Do({"mousedown", "1"});
    for (int i = 0; i < 3; ++i)
        Frame();
    const RAZ::Point mid((from.x + to.x) / 2, (from.y + to.y) / 2);
    Do(at(mid));
    for (int i = 0; i < 3; ++i)
        Frame();
    Do(at(to));
    for (int i = 0; i < 3; ++i)
        Frame();
    Do({"mouseup", "1"});
    ASSERT_TRUE(Until([&] { return in.GetSource() == &out; })) << "the drop connects output to input";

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
} // namespace
