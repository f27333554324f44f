// The small module editors in a window on Mesa under a private X server, drawn by the vesk
// sheet: the scope's dark graded viewport and its round channel and window buttons, the event
// monitor's list on the same ground with its rows, the event processor's header with its
// program pop-up, the crossfade's curve knob, choosers and tinted cells, the band split's
// choosers, an effect's generic editor and the audio deck's waveform and controls.
#include "app/editor_init.h"
#include "app/module_views/audio_deck/audio_deck_view.h"
#include "app/module_views/band_split/band_split_view.h"
#include "app/module_views/event_monitor_view.h"
#include "app/module_views/scope/scope_view.h"
#include "app/module_views/script/event_processor_view.h"
#include "app/module_views/xfade/xfade_view.h"
#include "app/views/generic_view.h"
#include "engine/effects/band_split.h"
#include "engine/effects/chorus.h"
#include "engine/effects/scope.h"
#include "engine/groups/crossfade.h"
#include "engine/groups/script_processor.h"
#include "engine/players/audio_deck.h"
#include "engine/sample_info.h"
#include "engine/script/strova_vm.h"
#include "engine/tests/support.h"
#include "quib/library.h"
#include "strova/glx/poti.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
using namespace RazTest;

struct Rgb
{
    int r, g, b;
};

class ModuleLooksMesa : public MesaFixture
{
protected:
    void SetUp() override { SetUpKitDialogs(home.Native("support/")); }
    void TearDown() override
    {
        if (window.Get())
            window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        made = Reference<Strova::Object>();
        holder = nullptr;
        CloseShown();
        // An audio deck's patterns hold samples of the library: the network goes first.
        processor = nullptr;
        patch.network = nullptr;
        samples = nullptr;
        library = nullptr;
        MesaFixture::TearDown();
    }
    // The editor alone in a window, laid out once `ready` holds.
    void Show(Strova::Object& editor, int width, int height, const std::function<bool()>& ready)
    {
        made = Reference<Strova::Object>(&editor);
        ASSERT_NE(dynamic_cast<RAZ::Object*>(&editor), nullptr);
        OpenShown(width, height);
        ASSERT_FALSE(HasFailure());
        // In a holder, at the size the editor asks for, as an editor frame shows it.
        holder = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        static_cast<RAZ::Object&>(editor).SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationNear);
        static_cast<RAZ::Object&>(editor).SetParent(*holder);
        window->Core::Window::SetContent(*holder);
        ASSERT_TRUE(Until(ready));
        for (int i = 0; i < 3; ++i)
            Frame();
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        canvasWidth = Get<0>(bitmap).width;
        canvasHeight = Get<0>(bitmap).height;
        canvas.assign(Get<1>(bitmap).GetData(), Get<1>(bitmap).GetData() + Get<1>(bitmap).GetSize());
        if (const char* dump = getenv("LOOKS_DUMP"))
        {
            FILE* f = fopen(dump, "wb");
            fprintf(f, "P6 %d %d 255\n", canvasWidth, canvasHeight);
            fwrite(canvas.data(), 1, canvas.size(), f);
            fclose(f);
        }
    }
    // The pixel of the last frame read (window points, scale 1).
    Rgb At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= canvasWidth || y >= canvasHeight) return {-1, -1, -1};
        const u8* p = canvas.data() + 3 * (size_t(y) * canvasWidth + x);
        return {p[0], p[1], p[2]};
    }
    int Grey(int x, int y) const { return At(x, y).g; }
    static bool Near(const Rgb& a, int v, int tolerance)
    {
        return std::abs(a.r - v) <= tolerance && std::abs(a.g - v) <= tolerance && std::abs(a.b - v) <= tolerance;
    }
    // The weight of the pixels in (x, y, w, h) that `ink` picks, and their centre.
    struct Ink
    {
        double weight = 0, x = 0, y = 0;
        int left = 1 << 30, right = -1;
    };
    Ink InkIn(int x0, int y0, int w, int h, const std::function<bool(int, int)>& ink) const
    {
        Ink found;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (ink(x, y))
                {
                    found.weight += 1;
                    found.x += x + 0.5;
                    found.y += y + 0.5;
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                }
        if (found.weight > 0)
        {
            found.x /= found.weight;
            found.y /= found.weight;
        }
        return found;
    }
    // A vertical grade from `top` to `bottom` over `height` rows, at the middle of row `row`.
    static double Grade(int top, int bottom, int height, int row)
    {
        return top + (bottom - top) * (row + 0.5) / height;
    }

    Testing::TempFolder home;
    EngineTest::Patch patch;
    Reference<Strova::Object> made;
    Reference<RAZ::Object, false> holder;
    Reference<Quib::Library, false> library;
    Reference<Strova::Object, false> samples, processor;
    std::vector<u8> canvas;
    int canvasWidth = 0, canvasHeight = 0;
};

// The viewport's ground runs from grey 46 at the top to 16 at the bottom with the light trace
// across its middle; the chosen channel and window are light discs with their dark labels
// centred in them, the others faint rings whose labels are centred too, on the sidebars' 56.
TEST_F(ModuleLooksMesa, TheScopesViewportIsADarkGradeAndItsChosenButtonsAreLightDiscs)
{
    Tessaline::Engine::Scope* scope = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        scope = new (EngineTest::Heap()) Tessaline::Engine::Scope(*patch.network);
        scope->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    auto* view = dynamic_cast<Tessaline::ScopeView*>(&Tessaline::GetModuleViewServices().createScopeView(*scope));
    ASSERT_NE(view, nullptr);
    RAZ::ViewPort* port = RAZ::FindContainingViewPort(view->GetDisplay());
    ASSERT_NE(port, nullptr);
    Show(*view, 900, 360, [&] { return port->size.width > 0 && view->GetButton(0).size.width > 0; });
    ASSERT_FALSE(HasFatalFailure());

    const Rect at = GetAbsRect(*port);
    EXPECT_GE(at.size.width, 384);
    EXPECT_GE(at.size.height, 256);
    const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
    const int cx = x0 + w / 2;
    for (int row : {2, h / 4, h / 3, 2 * h / 3, 3 * h / 4, h - 3})
        EXPECT_NEAR(Grey(cx, y0 + row), Grade(46, 16, h, row), 1.5) << "row " << row << " of the ground";
    // The trace of the silent ring: its brightest pixel in the middle, the light grade's colour
    // at alpha 192 (green over red) over the ground there.
    int brightest = y0;
    for (int y = y0; y < y0 + h; ++y)
        if (Grey(cx, y) > Grey(cx, brightest)) brightest = y;
    EXPECT_NEAR(brightest, y0 + h / 2, 2) << "the trace across the middle";
    const Rgb trace = At(cx, brightest);
    const double ground = Grade(46, 16, h, brightest - y0), alpha = 192 / 255.0;
    EXPECT_NEAR(trace.r, ground + (212 - ground) * alpha, 8) << "red halfway from 248 to 176";
    EXPECT_NEAR(trace.g, ground + (219.5 - ground) * alpha, 8) << "green halfway from 255 to 184";
    EXPECT_GT(trace.g, trace.r);

    // The left sidebar's ground under its two buttons.
    const Rect left = GetAbsRect(view->GetButton(1));
    EXPECT_TRUE(Near(At(int(left.origin.x) + 12, int(left.origin.y + left.size.height) + 20), 56, 1))
        << "the sidebar's fill";

    // "L" and the default window "8" are chosen.
    for (u32 i : {0u, 3u})
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(view->GetButton(i).CheckState(RAZ::Object::kSelected));
        const Rect b = GetAbsRect(view->GetButton(i));
        EXPECT_EQ(b.size, Size(24, 24));
        const int bx = int(b.origin.x) + 12, by = int(b.origin.y) + 12;
        for (const auto& [dx, dy] : {std::pair{-9, 0}, {9, 0}, {0, -9}, {0, 9}})
            EXPECT_TRUE(Near(At(bx + dx, by + dy), 232, 2)) << "the disc at " << dx << "," << dy << ": " << Grey(bx + dx, by + dy);
        const Ink label = InkIn(bx - 7, by - 7, 14, 14, [&](int x, int y) { return Grey(x, y) < 150; });
        ASSERT_GT(label.weight, 4) << "a dark label on the disc";
        EXPECT_NEAR(label.x, bx, 1.5) << "the label across the disc";
        EXPECT_NEAR(label.y, by, 2.0) << "the label down the disc";
    }
    // "R" and "16": their labels faint on the sidebar, centred in their rings.
    for (u32 i : {1u, 2u})
    {
        SCOPED_TRACE(i);
        const Rect b = GetAbsRect(view->GetButton(i));
        const int bx = int(b.origin.x) + 12, by = int(b.origin.y) + 12;
        EXPECT_TRUE(Near(At(bx - 9, by), 56, 1)) << "inside the ring: the sidebar";
        const Ink label = InkIn(bx - 7, by - 7, 14, 14, [&](int x, int y) { return Grey(x, y) > 62; });
        ASSERT_GT(label.weight, 4) << "a label in the ring";
        EXPECT_LT(label.weight, 80) << "a faint label, not a filled disc";
        EXPECT_NEAR(label.x, bx, 1.5) << "the label across the ring";
    }
}

// 288 by 448 on the scope's ground, its rows 28 high, each with the event at its left and the
// amount at its right.
TEST_F(ModuleLooksMesa, TheEventMonitorListsItsRowsOnTheScopesGround)
{
    Tessaline::Engine::EventMonitor* monitor = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        monitor = new (EngineTest::Heap()) Tessaline::Engine::EventMonitor(*patch.network);
        monitor->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    const auto receive = [&](u8 type, u16 number, float value) {
        monitor->monitor.Record(Zove::ControlEvent(type, 0, 0, number, value));
    };
    receive(Zove::kEventNoteOn, 60, 1.0f);
    receive(Zove::kEventController, 7, 0.5f);
    receive(Zove::kEventProgramChange, 5, 0.0f);
    auto* view =
        dynamic_cast<Tessaline::EventMonitorView*>(&Tessaline::GetModuleViewServices().createEventMonitorView(*monitor));
    ASSERT_NE(view, nullptr);
    RAZ::Vector& list = view->GetList();
    const auto rows = [&] {
        std::vector<const RAZ::Object*> out;
        for (const Core::Object* c = list.GetFirstChild(); c; c = c->GetNextSibling())
            out.push_back(static_cast<const RAZ::Object*>(c));
        return out;
    };
    Show(*view, 420, 520, [&] { return list.GetNumItem() == 3 && rows().size() == 3 && rows()[2]->size.height > 0; });
    ASSERT_FALSE(HasFatalFailure());

    const Rect at = GetAbsRect(*view->scroller);
    EXPECT_EQ(at.size, Size(288, 448));
    const int y0 = int(at.origin.y), h = int(at.size.height);
    EXPECT_NEAR(Grey(int(at.origin.x) + 144, y0 + h - 3), Grade(46, 16, h, h - 3), 1.5) << "the ground's foot";
    int index = 0;
    for (const RAZ::Object* row : rows())
    {
        SCOPED_TRACE(index);
        const Rect r = GetAbsRect(*row);
        EXPECT_EQ(r.size.height, 28);
        EXPECT_EQ(int(r.origin.y), y0 + 28 * index++);
        EXPECT_EQ(r.origin.x, at.origin.x);
        EXPECT_EQ(r.size.width, 288);
        const int rx = int(r.origin.x), ry = int(r.origin.y);
        const auto ink = [&](int x, int y) { return Grey(x, y) > Grade(46, 16, h, y - y0) + 40; };
        const Ink label = InkIn(rx, ry + 2, 144, 24, ink), amount = InkIn(rx + 144, ry + 2, 144, 24, ink);
        ASSERT_GT(label.weight, 10) << "the event's name";
        EXPECT_GE(label.left - rx, 8) << "the name 8 in";
        EXPECT_LE(label.left - rx, 11);
        EXPECT_NEAR(label.y, ry + 14, 3) << "the name down the row";
        ASSERT_GT(amount.weight, 4) << "the amount";
        EXPECT_LE(rx + 288 - 1 - amount.right, 11) << "the amount at the right, 8 in";
        EXPECT_GE(rx + 288 - 1 - amount.right, 8);
    }
}

// The header across the top of the 512 by 128 view, 48 high on a grade from 48 to 32, with
// the power and reload buttons 22 square and the 256 by 32 program pop-up in its middle: a
// light translucent plate with an arrow at each end and the program's name centred.
TEST_F(ModuleLooksMesa, TheEventProcessorsHeaderCarriesItsButtonsAndTheProgramPopup)
{
    Tessaline::Engine::Module& module = Tessaline::Engine::Detail::CreateEventProcessor(*patch.network);
    module.Attach(patch.network->GetRoot().GetOwnAccess());
    auto* view = new (*Strova::Detail::kStandardAllocator) Tessaline::EventProcessorView(module, true);
    Show(*view, 600, 200, [&] { return view->header->size.width > 0 && view->popup->size.width > 0; });
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(view->size, Size(512, 128));
    const Rect head = GetAbsRect(*view->header);
    EXPECT_EQ(head.origin, GetAbsRect(*view).origin);
    EXPECT_EQ(head.size, Size(512, 48));
    const int hx = int(head.origin.x), hy = int(head.origin.y);
    for (int row : {1, 12, 24, 36, 46})
        EXPECT_NEAR(Grey(hx + 90, hy + row), Grade(48, 32, 48, row), 1.5) << "row " << row << " of the header";
    EXPECT_EQ(GetAbsRect(*view->power).size, Size(22, 22));
    EXPECT_EQ(GetAbsRect(*view->reload).size, Size(22, 22));

    const Rect pop = GetAbsRect(*view->popup);
    EXPECT_EQ(pop.size, Size(256, 32));
    EXPECT_NEAR(pop.origin.x + 128, hx + 256, 1) << "the pop-up across the header's middle";
    EXPECT_NEAR(pop.origin.y + 16, hy + 24, 1) << "and down it";
    const int px = int(pop.origin.x), py = int(pop.origin.y);
    // The plate lighter than the header beside it; an arrow at each end, none between.
    const int plate = Grey(px + 60, py + 4);
    EXPECT_GE(plate - Grey(px - 6, py + 4), 10) << "the plate over the header's grade";
    EXPECT_LE(plate - Grey(px - 6, py + 4), 40) << "a translucent plate";
    const auto arrow = [&](int x, int y) { return Grey(x, y) > 150; };
    EXPECT_GT(InkIn(px, py + 8, 24, 16, arrow).weight, 8) << "the left arrow";
    EXPECT_GT(InkIn(px + 232, py + 8, 24, 16, arrow).weight, 8) << "the right arrow";
    const Ink name = InkIn(px + 24, py + 2, 208, 28, arrow);
    ASSERT_GT(name.weight, 20) << "the program's name";
    EXPECT_NEAR(name.x, px + 128, 2.5) << "the name centred on the plate";
    EXPECT_NEAR(name.y, py + 16, 2.5);
}

// The knob's face is 48 square and draws the two crossfade curves in grey 156, each from one
// bottom corner to the opposite top corner.
TEST_F(ModuleLooksMesa, TheCrossfadesCurveKnobDrawsItsTwoCurves)
{
    Tessaline::Engine::Xfade* xfade = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        xfade = &static_cast<Tessaline::Engine::Xfade&>(Tessaline::Engine::Xfade::Create(*patch.network));
        xfade->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    auto* view = dynamic_cast<Tessaline::XfadeView*>(&Tessaline::GetModuleViewServices().createXfadeView(*xfade));
    ASSERT_NE(view, nullptr);
    Show(*view, 800, 400, [&] { return view->pad->size.width > 0; });
    ASSERT_FALSE(HasFatalFailure());

    const Rect knob = GetAbsRect(*view->curveKnob);
    ASSERT_EQ(knob.size, Size(48, 48));
    const int kx = int(knob.origin.x), ky = int(knob.origin.y);
    const auto line = [&](int x, int y) { return Near(At(x, y), 156, 6); };
    EXPECT_GT(InkIn(kx, ky, 48, 48, line).weight, 60) << "the curves' pixels";
    // At the corners the holder's inner shadow lies over the curves' ends.
    const auto lit = [&](int x, int y) { return Grey(x, y) > 100; };
    for (const auto& [cx, cy] : {std::pair{0, 0}, {38, 0}, {0, 38}, {38, 38}})
        EXPECT_GT(InkIn(kx + cx, ky + cy, 10, 10, lit).weight, 1) << "a curve at the corner " << cx << "," << cy;
}

// The pad's cells take the crossfade's greys, 36 blended toward 48 by the weight of the point,
// and the point's bar is a light grey, not white. With X at 0 the first cell has all of the
// weight and the second none; between them the pad's own 32 shows.
TEST_F(ModuleLooksMesa, TheCrossfadesCellsAreTintedByThePointsWeight)
{
    Tessaline::Engine::Xfade* xfade = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        xfade = &static_cast<Tessaline::Engine::Xfade&>(Tessaline::Engine::Xfade::Create(*patch.network));
        xfade->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    xfade->GetParameters().GetStorage().SetValueMT(0, 0.0f);
    auto* view = dynamic_cast<Tessaline::XfadeView*>(&Tessaline::GetModuleViewServices().createXfadeView(*xfade));
    ASSERT_NE(view, nullptr);
    Show(*view, 800, 400, [&] { return view->pad->size.width > 0 && view->pad->GetPosition().x == 0.0f; });
    ASSERT_FALSE(HasFatalFailure());

    const Rect pad = GetAbsRect(*view->pad);
    ASSERT_EQ(pad.size, Size(512, 256));
    const int px = int(pad.origin.x), py = int(pad.origin.y);
    // Cells of 256 points less a 2-point gap: the first ends at 255, the second starts at 257.
    EXPECT_NEAR(Grey(px + 200, py + 200), 48, 3) << "the weighted cell";
    EXPECT_NEAR(Grey(px + 400, py + 200), 36, 3) << "the other cell";
    EXPECT_NEAR(Grey(px + 256, py + 200), 32, 3) << "the gap between them";
    // The bar through the first cell's centre: the layer's colour, 2 points wide.
    int bar = 0;
    for (int x = px + 120; x < px + 136; ++x)
        bar = std::max(bar, Grey(x, py + 128));
    EXPECT_NEAR(bar, 192, 4) << "the point's bar";
}

// The choosers' values stand in the middle of their 48 square boxes, as every other value
// box's does: the band split's band count and slope, and the crossfade's grid.
TEST_F(ModuleLooksMesa, ChooserValuesAreCentredInTheirBoxes)
{
    Tessaline::Engine::BandSplit* split = nullptr;
    Tessaline::Engine::Xfade* xfade = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        split = Tessaline::Engine::BandSplit::Create(*patch.network);
        split->Attach(patch.network->GetRoot().GetOwnAccess());
        xfade = &static_cast<Tessaline::Engine::Xfade&>(Tessaline::Engine::Xfade::Create(*patch.network));
        xfade->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    auto* bands = dynamic_cast<Tessaline::BandSplitView*>(&Tessaline::GetModuleViewServices().createBandSplitView(*split));
    auto* fade = dynamic_cast<Tessaline::XfadeView*>(&Tessaline::GetModuleViewServices().createXfadeView(*xfade));
    ASSERT_NE(bands, nullptr);
    ASSERT_NE(fade, nullptr);
    // Both editors in one window, the crossfade's under the band split's.
    Reference<RAZ::Object, false> column(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    column->SetFlow(1);
    for (RAZ::Object* editor : {static_cast<RAZ::Object*>(bands), static_cast<RAZ::Object*>(fade)})
    {
        editor->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
        editor->SetParent(*column);
    }
    Show(*column, 1100, 520,
         [&] { return bands->GetSlopePopup().size.width > 0 && fade->gridChooser->size.width > 0; });
    ASSERT_FALSE(HasFatalFailure());

    const struct
    {
        const char* name;
        const RAZ::Object* box;
    } kBoxes[] = {{"bands", &bands->GetBandsPopup()}, {"slope", &bands->GetSlopePopup()}, {"grid", fade->gridChooser.Get()}};
    for (const auto& c : kBoxes)
    {
        SCOPED_TRACE(c.name);
        const Rect b = GetAbsRect(*c.box);
        ASSERT_EQ(b.size, Size(48, 48));
        const int bx = int(b.origin.x), by = int(b.origin.y);
        // Light letters on the box's grey 48, inside its shadowed rim.
        const Ink value = InkIn(bx + 3, by + 3, 42, 42, [&](int x, int y) { return Grey(x, y) > 110; });
        ASSERT_GT(value.weight, 6) << "the value's letters";
        EXPECT_NEAR(value.x, bx + 24, 1.5) << "across the box";
        EXPECT_NEAR(value.left - bx, bx + 47 - value.right, 2) << "as much room at each side";
        EXPECT_NEAR(value.y, by + 24, 3) << "down the box";
    }
}

// An effect without an editor of its own shows its class name 12 in from the bar's left edge,
// as the other module headings stand, in the middle of the bar's height.
TEST_F(ModuleLooksMesa, AnEffectsNameStandsInFromTheBarsEdge)
{
    Tessaline::Engine::Chorus* chorus = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        chorus = new (EngineTest::Heap()) Tessaline::Engine::Chorus(*patch.network);
        chorus->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    auto* view = dynamic_cast<Tessaline::GenericView*>(&Tessaline::CreateGenericView(*chorus));
    ASSERT_NE(view, nullptr);
    Show(*view, 700, 240, [&] { return view->size.width > 120 && view->controls->GetFirstChild(); });
    ASSERT_FALSE(HasFatalFailure());

    const Rect bar = GetAbsRect(*view);
    const int vx = int(bar.origin.x), vy = int(bar.origin.y), h = int(bar.size.height);
    EXPECT_TRUE(Near(At(vx + 60, vy + 6), 56, 1)) << "the bar's ground";
    // The name's light letters in the bar's left part, where the controls do not reach; the
    // power button there is a faint icon.
    const Ink name = InkIn(vx, vy + 2, 110, h - 4, [&](int x, int y) { return Grey(x, y) > 150; });
    ASSERT_GT(name.weight, 20) << "the name's letters";
    EXPECT_GE(name.left - vx, 12) << "12 in from the edge";
    EXPECT_LE(name.left - vx, 14);
    EXPECT_NEAR(name.y, vy + h / 2.0, 3) << "down the bar's middle";
}

// The audio deck's timeline and waveform on their green ground, the waveform graded from white
// to grey 36 along the display's axis; the controls' panel shaded along its top edge only, the
// gain's section on grey 40; the engine's name centred on its plate.
TEST_F(ModuleLooksMesa, TheAudioDecksWaveformIsGradedAndItsEngineNamedInTheMiddle)
{
    // The editor takes its hints from the product's library.
    System::Detail::SetPath(System::kPathSharedSupport, ToWString(ArrayViewOfType<const char>(home.Native("shared/").c_str())).GetView());
    System::Detail::SetPath(System::kPathDocuments, ToWString(ArrayViewOfType<const char>(home.Native("documents/").c_str())).GetView());
    library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard")).Get();
    samples = DSP::AquireLibrary(*patch.pool, &DSP::Sample::Create).Get();
    Tessaline::Engine::AudioDeck* deck = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        deck = Tessaline::Engine::AudioDeck::Create(*patch.network);
        deck->Attach(patch.network->GetRoot().GetOwnAccess());
        deck->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        deck->OnSetVariable(Zove::kPPQ, DSP::Integral32(384u));
    }
    // Two seconds of a full-scale square wave: the waveform fills the display's height.
    const std::string path = home.Native("loop.wav");
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -b 16 " + path + " synth 2 square 110"), 0);
    const DSP::Sample& loop = DSP::Sample::Retrieve(home.Wide("loop.wav"));
    ASSERT_EQ(loop.GetFrameCount(), 88200u);
    Tessaline::Lirrow::GetSampleInfo(loop).tempo = 120.0f;
    Tessaline::Engine::SetSample(*deck, loop);
    // The players take the pattern, as the audio thread's next refresh does.
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Reference<Strova::Object> built;
    deck->GetComponent().OnRefresh(process, built);
    processor = built.Get();
    auto* view = dynamic_cast<Tessaline::AudioDeckView*>(&Tessaline::GetModuleViewServices().createAudioDeckView(*deck));
    ASSERT_NE(view, nullptr);
    Show(*view, 820, 560, [&] { return view->display->size.width > 0 && view->enginePopup->size.width > 0; });
    ASSERT_FALSE(HasFatalFailure());

    const Rect ruler = GetAbsRect(*view->timeline);
    const Rgb green = At(int(ruler.origin.x + ruler.size.width / 2), int(ruler.origin.y + ruler.size.height / 2));
    EXPECT_TRUE(std::abs(green.r - 7) <= 2 && std::abs(green.g - 150) <= 2 && std::abs(green.b - 81) <= 2)
        << "the timeline's ground: " << green.r << "," << green.g << "," << green.b;
    const Rect section = GetAbsRect(*view->gainSection);
    EXPECT_TRUE(Near(At(int(section.origin.x) + 4, int(section.origin.y + section.size.height) - 4), 40, 1)) << "the gain's section";

    // Down the display's middle column: the waveform's pixels (off the green ground) follow the
    // grade over the height of the display's content (above its scroll bar) along its axis,
    // which runs up from its foot (the rectangle's origin): white there, grey 36 at the top.
    const Rect content = GetAbsRect(*view->display->content);
    const double h = std::abs(content.size.height);
    const int top = int(std::lround(std::min(content.origin.y, content.origin.y + content.size.height)));
    const int cx = int(content.origin.x + content.size.width / 2);
    std::vector<std::pair<int, int>> trace;
    for (int y = top; y < top + int(h); ++y)
    {
        const Rgb p = At(cx, y);
        if (std::abs(p.r - p.g) < 12 && p.g > 40) trace.emplace_back(y, p.g);
    }
    ASSERT_GT(trace.size(), 40u) << "the waveform's grey pixels down the middle";
    for (const auto& [y, g] : {trace[2], trace[trace.size() / 2], trace[trace.size() - 3]})
        EXPECT_NEAR(g, 36 + (255 - 36) * (y - top + 0.5) / h, 6) << "at " << y - top;
    EXPECT_GT(trace.back().second - trace.front().second, 100);

    // The controls' panel: its top row darker than the row under the shade; its side columns as
    // the middle of the panel's width in the same row.
    const Rect panel = GetAbsRect(*view->controls);
    const int px = int(panel.origin.x), py = int(panel.origin.y), pw = int(panel.size.width);
    EXPECT_LT(Grey(px + pw / 2, py), Grey(px + pw / 2, py + 6) - 6) << "the top shade";
    const int row = py + 6;
    EXPECT_NEAR(Grey(px, row), Grey(px + 8, row), 1) << "no shade at the left edge";
    EXPECT_NEAR(Grey(px + pw - 1, row), Grey(px + pw - 9, row), 1) << "no shade at the right edge";

    const Rect plate = GetAbsRect(*view->enginePopup);
    EXPECT_EQ(plate.size, Size(96, 24));
    const Ink name = InkIn(int(plate.origin.x), int(plate.origin.y), 96, 24, [&](int x, int y) { return Grey(x, y) > 150; });
    ASSERT_GT(name.weight, 20) << "the engine's name";
    // Its letters spaced out, the last one's spacing after it: the margins within that of each other.
    EXPECT_NEAR(name.left - plate.origin.x, plate.origin.x + 95 - name.right, 8) << "across the plate's middle";
}
} // namespace
