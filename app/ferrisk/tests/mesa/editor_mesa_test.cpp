// The granular editor in a toolkit window on Mesa under a private X server, driven with
// xdotool through the toolkit's routing: the page keys walk the tabs and change the page's
// pixels, holding P auditions until the key is let go, a sheet without the strips' styles
// still lays the editor out and draws it, and a strip draws its name once and its ring's play
// mark pointing right; section bodies end in a dotted line and the grain display's ground is
// graded downwards, the zoom ruler draws its ground, dotted grid and times under the zoom bar's
// thumb, a choice's pop-up opens its values in a menu that shows, and a cycle's shape button
// draws each shape's frame at the sheet's size.
#include "app/ferrisk/editor.h"
#include "app/ferrisk/mod_recording.h"
#include "app/ferrisk/tests/audition_block.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "engine/missing_module.h"
#include "engine/players/audition.h"
#include "platform/panels/panels.h"
#include "ferrisk/engine_impl.h"
#include "quib/library.h"
#include "strova/glx/form.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/shown_menus.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/lit_pixels.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace
{
using namespace RazTest;
std::wstring W(const Strova::Array<wchar_t>& t) { return std::wstring(t.GetData(), t.GetSize()); }
using Tessaline::Engine::Audition;

// Each text's ink rendered apart by FreeType in the Roboto face and pixel size: its left edge
// from the pen's start, then its width.
std::vector<double> RenderedInk(const std::string& face, int size, const std::vector<std::string>& texts)
{
    std::vector<double> out;
    for (const Testing::InkBox& ink :
         Testing::FreetypeInk("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/" + face + ".ttf", size, texts))
        out.insert(out.end(), {ink.left, ink.width});
    return out;
}

class FerriskEditorMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        {
            // Served ahead of the embedded items, so a test can change the editor's sheet.
            File::FileSystem::Lock lock(*files);
            Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator) MemoryLocator(texts));
            locator->Attach(lock, true);
        }
        System::Detail::SetPath(System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(*pool);
        samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        network->SetVariable(Zove::kBufferSize, 256u);
        engine = Reference<Ferrisk::Engine, false>(Ferrisk::API::Create(*network));
        engine->Attach(network->GetRoot().GetOwnAccess());
        network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        audition = Reference<Audition, false>(new (*Strova::Detail::kStandardAllocator)
                                                  Tessaline::Engine::Detail::ModuleOfType<Audition>(*network));
        // Made after the network's rate was set: told it, as the network tells its modules.
        audition->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        sample = Reference<DSP::Sample, false>(new (*Strova::Detail::kStandardAllocator)
                                                   DSP::Sample(Array<wchar_t>(MakeView(L"/grain.wav")), 44100.0f, 1, 44100));
        static_cast<Ferrisk::EngineImpl&>(*engine).ApplySample(*sample);
    }
    void TearDown() override
    {
        if (window.Get()) window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (editor) editor->Detach();
        editor.reset();
        CloseShown();
        if (engine.Get()) engine->Detach(network->GetRoot().GetOwnAccess());
        audition = nullptr;
        sample = nullptr;
        engine = nullptr;
        network = nullptr;
        samples = nullptr;
        library = nullptr;
        MesaFixture::TearDown();
    }
    // The editor fills the window; in the toolkit window's container (withMenus) it sits under
    // the window's foreground, where menus open, at its own size.
    void Show(bool withMenus = false)
    {
        OpenShown(kWidth, kHeight);
        ASSERT_FALSE(HasFailure());
        editor.emplace(*engine, *audition);
        if (withMenus)
            window->SetContent(*editor);
        else
            window->Core::Window::SetContent(*editor);
        editor->Focus();
        if (withMenus)
            ASSERT_TRUE(Until([&] { return editor->display.GetRect().size.width > 0.0f; }));
        else
            ASSERT_TRUE(Until([&] { return editor->GetRect().size.width == kWidth; }));
    }
    std::vector<int> SelectedTabs() const
    {
        std::vector<int> out;
        for (int i = 0; i < 4; ++i)
            if (editor->tabs[i].CheckState(RAZ::Object::kSelected)) out.push_back(i);
        return out;
    }
    // The whole canvas read back as RGB bytes; empty until it has the window's size.
    std::vector<u8> CanvasPixels()
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth) return {};
        const u8* rgb = Get<1>(bitmap).GetData();
        return std::vector<u8>(rgb, rgb + 3 * kWidth * kHeight);
    }
    // The canvas's pixels under the pages.
    std::vector<u8> PagePixels()
    {
        const Rect at = GetAbsRect(editor->pages);
        std::vector<u8> out;
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth) return out;
        for (int y = int(at.origin.y); y < int(at.origin.y + at.size.height) && y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    out.push_back(Get<1>(bitmap).GetData()[3 * (y * kWidth + x) + c]);
        return out;
    }

    // The first ring on the shown page, with its play button; null when none is shown.
    Ferrisk::Editor::ParamStrip::ModRing* ShownRing() const
    {
        for (Ferrisk::Editor::ParamStrip::ModRing* r : editor->rings)
            if (GetAbsRect(r->strip).size.width > 0.0f && GetAbsRect(r->play).size.width > 0.0f) return r;
        return nullptr;
    }

    // The loop's start and length as fractions of the sample, one "Set Range" step, drawn.
    void SetLoop(float start, float length)
    {
        {
            Zove::Transaction step(*network, MakeView(L"Set Range"));
            Zove::Param::Component::Transaction(engine->GetParameters(), 5, true).SetReal(start, true);
            Zove::Param::Component::Transaction(engine->GetParameters(), 6, true).SetReal(length, true);
        }
        static_cast<Ferrisk::EngineImpl&>(*engine).SetLoopFromParameters();
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    // One block of the audition's routine, as the audio thread runs it; false while it is idle.
    bool RunAudition()
    {
        return blocks.Run(*audition);
    }

    static constexpr int kWidth = 900, kHeight = 640;
    FerriskTest::AuditionBlocks blocks;
    MemoryLocator::Files texts;
    Testing::TempFolder home;
    Reference<Quib::Library, false> library;
    Reference<Strova::Object> samples;
    Reference<DSP::Sample, false> sample;
    Reference<Zove::Network, false> network;
    Reference<Ferrisk::Engine, false> engine;
    Reference<Audition, false> audition;
    std::optional<Ferrisk::Editor> editor;
};

TEST_F(FerriskEditorMesa, PageKeysWalkTheTabsAndPHeldAuditionsUntilReleased)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(editor->GetPage(), 1u) << "no saved state: it opens on Grain";
    EXPECT_EQ(SelectedTabs(), std::vector<int>{1});
    std::vector<u8> grain;
    ASSERT_TRUE(Until([&] { return !(grain = PagePixels()).empty(); }));

    Do({"key", "--window", WindowId(), "Page_Up"});
    ASSERT_TRUE(Until([&] { return editor->GetPage() == 0u; }));
    Do({"key", "--window", WindowId(), "Page_Up"});
    ASSERT_TRUE(Until([&] { return editor->GetPage() == 3u; })) << "Page Up on Master shows FX2";
    EXPECT_EQ(SelectedTabs(), std::vector<int>{3});
    std::vector<u8> fx2;
    EXPECT_TRUE(Until([&] { return (fx2 = PagePixels()) != grain && !fx2.empty(); })) << "the page's pixels change";
    Do({"key", "--window", WindowId(), "Page_Down"});
    ASSERT_TRUE(Until([&] { return editor->GetPage() == 0u; })) << "Page Down on FX2 shows Master";
    EXPECT_EQ(SelectedTabs(), std::vector<int>{0});

    // The server repeats a held key after a short delay; the window passes its repeats on
    // flagged as such.
    ASSERT_EQ(Run({"xset", "r", "rate", "100", "40"}).status, 0);
    Do({"keydown", "--window", WindowId(), "p"});
    ASSERT_TRUE(Until([&] { return audition->Playing(); })) << "holding P auditions the sample";
    // One block moves the preview on; a restart would put a new player at the region's start.
    ASSERT_TRUE(RunAudition());
    const float progress = audition->GetProgress();
    ASSERT_GT(progress, 0.0f);
    const auto held = std::chrono::steady_clock::now();
    Until([&] { return std::chrono::steady_clock::now() - held > std::chrono::milliseconds(800); });
    EXPECT_TRUE(audition->Playing());
    EXPECT_EQ(audition->GetProgress(), progress) << "the key's repeats do not restart the audition";
    Do({"keyup", "--window", WindowId(), "p"});
    ASSERT_TRUE(Until([&] { return !RunAudition() || !audition->Playing(); })) << "releasing fades it out";
}

TEST_F(FerriskEditorMesa, TheGrainDisplayDrawsOneBarALevelFromTheEnginesWindows)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    // Bar i is lane i % 4 of the engine's voice block 3 - i / 4; each lane's level is its window
    // phase over the window's peak while rising.
    const int heights[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 7};
    auto& impl = static_cast<Ferrisk::EngineImpl&>(*engine);
    for (int b = 0; b < 4; ++b)
    {
        auto& block = impl.voices.storage[3 - b];
        block.windowPeak = Strova::Vec::F4(0.5f);
        float phase[4];
        for (int lane = 0; lane < 4; ++lane)
            phase[lane] = 0.5f * float(heights[b * 4 + lane]) / 14.0f;
        block.windowPhase = Strova::Vec::F4(phase[0], phase[1], phase[2], phase[3]);
    }
    const Rect at = GetAbsRect(editor->grainDisplay);
    ASSERT_EQ(int(at.size.width), 96);
    // A bar's pixels are the indicator's blue; the display's ground is a near grey.
    // Each bar stands from the bottom, its level times the display's height, to the nearest pixel.
    std::vector<int> expected;
    for (int h : heights)
        expected.push_back(int(std::nearbyint(float(h) / 14.0f * at.size.height)));
    std::vector<int> drawn;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth) return false;
        drawn.assign(16, 0);
        for (int i = 0; i < 16; ++i)
            for (int x = int(at.origin.x) + 6 * i; x < int(at.origin.x) + 6 * i + 5; ++x)
            {
                int n = 0;
                for (int y = int(at.origin.y); y < int(at.origin.y + at.size.height); ++y)
                {
                    const u8* p = Get<1>(bitmap).GetData() + 3 * (y * kWidth + x);
                    if (int(p[2]) - int(p[0]) > 80) ++n;
                }
                drawn[i] = std::max(drawn[i], n);
            }
        return drawn == expected;
    })) << ::testing::PrintToString(drawn) << " wanted " << ::testing::PrintToString(expected);
}

// The shown page's sections: each body but the last ends in a dotted line along its bottom row,
// lighter than the section's slate on every other pixel or so; the last (state "last") has none,
// and none has one down its left side.
TEST_F(FerriskEditorMesa, EachSectionsBodyButTheLastEndsInADottedLine)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3; ++i)
        Frame();
    const RAZ::Object& shown = *editor->built[editor->GetPage()];
    std::vector<const RAZ::Form*> forms;
    for (const Core::Object* c = shown.GetFirstChild(); c; c = c->GetNextSibling())
        if (const auto* form = dynamic_cast<const RAZ::Form*>(c)) forms.push_back(form);
    ASSERT_FALSE(forms.empty());
    // Pixels of the run lighter than the slate (48,52,56) by more than the line's faint step.
    const auto Lit = [&](const System::ExportedBitmap& b, int x0, int y0, int dx, int dy, int n) {
        int lit = 0;
        for (int i = 0; i < n; ++i)
        {
            const u8* p = Get<1>(b).GetData() + 3 * ((y0 + i * dy) * kWidth + x0 + i * dx);
            lit += p[0] >= 48 + 6 && p[1] >= 52 + 6 && p[2] >= 56 + 6 && p[2] - p[0] < 16;
        }
        return lit;
    };
    std::string seen;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
        if (Get<0>(b).width != kWidth) return false;
        seen.clear();
        for (std::size_t i = 0; i < forms.size(); ++i)
        {
            const Rect body = GetAbsRect(*forms[i]->body);
            const int x0 = int(body.origin.x) + 2, w = int(body.size.width) - 4;
            const int bottom = int(body.origin.y + body.size.height) - 1;
            const int along = Lit(b, x0, bottom, 1, 0, w), above = Lit(b, x0, bottom - 1, 1, 0, w);
            const int down = Lit(b, int(body.origin.x), int(body.origin.y) + 2, 0, 1, int(body.size.height) - 4);
            const std::string at = "section " + std::to_string(i) + ": ";
            const bool last = i + 1 == forms.size();
            if (last ? along > 0 : along < w / 3 || along > 2 * w / 3 + 1)
                seen += at + std::to_string(along) + " of " + std::to_string(w) + " lit along the bottom\n";
            if (above > 0) seen += at + std::to_string(above) + " lit above the bottom row\n";
            if (down > 0) seen += at + std::to_string(down) + " lit down the left side\n";
        }
        return seen.empty();
    })) << seen;
}

// The grain display's ground with no grain playing: the gradient over the slate runs from top
// to bottom, so each row is one colour and an upper row lighter than a lower one; the rows and
// columns that the inner shadow darkens are left out.
TEST_F(FerriskEditorMesa, TheGrainDisplaysGroundIsGradedFromTopToBottom)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    const Rect at = GetAbsRect(editor->grainDisplay);
    const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
    ASSERT_EQ(w, 96);
    ASSERT_GE(h, 12);
    std::string seen;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
        if (Get<0>(b).width != kWidth) return false;
        const auto red = [&](int x, int y) { return int(Get<1>(b).GetData()[3 * ((y0 + y) * kWidth + x0 + x)]); };
        seen.clear();
        for (const int y : {4, h - 5})
        {
            int lo = 255, hi = 0;
            for (int x = 5; x < w - 5; ++x)
                lo = std::min(lo, red(x, y)), hi = std::max(hi, red(x, y));
            if (hi - lo > 1) seen += "row " + std::to_string(y) + " runs from " + std::to_string(lo) + " to " + std::to_string(hi) + "\n";
        }
        if (red(w / 2, 4) < red(w / 2, h - 5) + 3)
            seen += "top " + std::to_string(red(w / 2, 4)) + ", bottom " + std::to_string(red(w / 2, h - 5)) + "\n";
        return seen.empty();
    })) << seen;
}

TEST_F(FerriskEditorMesa, AModulatedLoopStartIsDrawnWrappedAroundTheSampleEnd)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    {
        Zove::Transaction step(*network, MakeView(L"Set Range"));
        Zove::Param::Component::Transaction(engine->GetParameters(), 5, true).SetReal(0.75f, true);
        Zove::Param::Component::Transaction(engine->GetParameters(), 6, true).SetReal(0.25f, true);
    }
    auto& impl = static_cast<Ferrisk::EngineImpl&>(*engine);
    impl.SetLoopFromParameters();
    {
        Ferrisk::Modulator& lane = *new (*Strova::Detail::kStandardAllocator) Ferrisk::Modulator();
        lane.points.Retrieve(0) = 0.5f;
        lane.points.Retrieve(100) = 0.5f;
        Zove::Transaction step(*network, MakeView(L"Record Modulation"));
        engine->GetModulatorSet().Set(step, 0, lane);
    }
    // The row plays at +0.5: the start at 0.75 + 0.5 of the sample wraps to 0.25.
    engine->GetModulatorSet().modulatorOutput[0].Store(0.5f);
    ASSERT_TRUE(Until([&] { return editor->IsPositionModulated(); }));
    const DSP::SampleDisplay& d = editor->display;
    const float px = d.GetView().GetPixelSize().width, offset = d.GetView().GetOffset().x;
    ASSERT_GT(px, 0.0f);
    const Rect content = GetAbsRect(*d.content);
    const int expected = int(content.origin.x + std::floor((11025.0f - offset) / px));
    const int y = int(content.origin.y + content.size.height / 4);
    int found = -1;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth) return false;
        found = -1;
        for (int x = int(content.origin.x); x < int(content.origin.x + content.size.width) && x < kWidth; ++x)
        {
            const u8* p = Get<1>(bitmap).GetData() + 3 * (y * kWidth + x);
            if (p[0] == 79 && p[1] == 185 && p[2] == 238)
            {
                found = x;
                break;
            }
        }
        return std::abs(found - expected) <= 1;
    })) << "the first bar at x " << found << ", wanted " << expected;
}

TEST_F(FerriskEditorMesa, DraggingTheStartHandleWithThePointerRecordsRow0)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    SetLoop(0.25f, 0.5f);
    const DSP::SampleDisplay& d = editor->display;
    const float px = d.GetView().GetPixelSize().width, offset = d.GetView().GetOffset().x;
    ASSERT_GT(px, 0.0f);
    const Rect content = GetAbsRect(*d.content);
    // Point at the start handle where the recorder draws it: the red arrowheads near the loop start.
    const int x0 = int(content.origin.x + (11025.0f - offset) / px);
    int hx = -1, hy = -1;
    ASSERT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth) return false;
        for (int y = 0; y < kHeight && hx < 0; ++y)
            for (int x = std::max(0, x0 - 12); x < std::min(kWidth, x0 + 16); ++x)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (y * kWidth + x);
                if (p[0] == 255 && p[1] == 0 && p[2] == 0)
                {
                    hx = x;
                    hy = y;
                    break;
                }
            }
        return hx >= 0;
    })) << "no handle drawn near x " << x0;
    const std::string id = WindowId();
    Do({"mousemove", "--window", id, std::to_string(x0), std::to_string(hy + 4)});
    ASSERT_TRUE(Until([&] { return editor->recorder->handle == 0; }))
        << "the start handle is under the pointer; over " << RAZ::Core::desktop->GetMouseOver().GetClass().name << " at "
        << RAZ::GetMousePosition(*editor->recorder).x << ", " << RAZ::GetMousePosition(*editor->recorder).y << " of "
        << editor->recorder->size.width << " x " << editor->recorder->size.height;
    Do({"mousedown", "1"});
    ASSERT_TRUE(Until([&] { return editor->recorder->IsRecording(); }));
    for (int i = 0; i < 4; ++i)
        Do({"mousemove_relative", "--", "10", "0"});
    ASSERT_TRUE(Until([&] { return editor->recorder->lastOffset >= 40.0f; })) << editor->recorder->lastOffset;
    Do({"mouseup", "1"});
    ASSERT_TRUE(Until([&] { return !editor->recorder->IsRecording(); }));
    const Ferrisk::Modulator& lane = engine->GetModulatorSet().Get(0);
    // The engine's clock stands still here: every point falls on tick 0, the last one kept.
    ASSERT_EQ(lane.points.GetSize(), 2u);
    EXPECT_NEAR(lane.points.GetValue(lane.points.GetSize() - 1), 40.0f * editor->recorder->dragScale, 1e-6f);
    EXPECT_NEAR(editor->recorder->dragScale, px / 44100.0f, 1e-9f) << "a pixel's share of the sample";
    EXPECT_EQ(W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())), L"Record Modulation");

    // Above the bottom strip the display below takes the pointer: no handle.
    Do({"mousemove", "--window", id, std::to_string(x0), std::to_string(hy - 40)});
    EXPECT_TRUE(Until([&] { return editor->recorder->handle == Ferrisk::Editor::kNoRow; }))
        << "over " << RAZ::Core::desktop->GetMouseOver().GetClass().name << " at " << RAZ::GetMousePosition(*editor->recorder).y
        << " handle " << int(editor->recorder->handle);
}

// The first strip with a ring on the shown page. Its name is drawn once: the ink of the band
// above its knob is as wide as the name rendered apart by FreeType in the sheet's face and size
// (Roboto Light, 10 pixels), not wider as two copies side by side would be. Its ring's play
// button holds a triangle pointing right: more ink in the button's left half than in its right.
TEST_F(FerriskEditorMesa, AStripDrawsItsNameOnceAndItsPlayMarkPointsRight)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Until([&] { return !PagePixels().empty(); }));
    Ferrisk::Editor::ParamStrip::ModRing* ring = ShownRing();
    ASSERT_NE(ring, nullptr) << "no strip with a ring is shown";
    std::string name;
    for (const wchar_t c : RAZ::GetText(ring->strip))
        name.push_back(char(c));
    ASSERT_FALSE(name.empty());
    const std::vector<double> model = RenderedInk("Roboto-Light", 10, {name});
    ASSERT_EQ(model.size(), 2u);

    Core::Context access;
    const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
    ASSERT_EQ(Get<0>(bitmap).width, u32(kWidth));
    const u8* pixels = Get<1>(bitmap).GetData();
    const auto at = [&](int x, int y, int c) { return int(pixels[3 * (y * kWidth + x) + c]); };
    const auto ink = [&](int x, int y, int bx, int by) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(at(x, y, c) - at(bx, by, c)) > 40) return true;
        return false;
    };
    const Rect strip = GetAbsRect(ring->strip), knob = GetAbsRect(*ring->knob);
    const int x0 = int(strip.origin.x) + 1, x1 = std::min(kWidth, int(strip.origin.x + strip.size.width)) - 1;
    const int y0 = int(strip.origin.y) + 1, y1 = std::min(kHeight, int(knob.origin.y)) - 1;
    ASSERT_GT(y1, y0) << "no band above the knob";
    int left = kWidth, right = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (ink(x, y, x0, y0)) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, left) << "no name above " << name << "'s knob";
    EXPECT_LE(right - left + 1, int(model[1]) + 3) << name << " is drawn wider than once (" << model[1] << " px)";

    const Rect play = GetAbsRect(ring->play);
    const int px = int(play.origin.x), py = int(play.origin.y), pw = int(play.size.width), ph = int(play.size.height);
    int halves[2] = {0, 0};
    for (int y = py + 1; y < py + ph - 1; ++y)
        for (int x = px + 1; x < px + pw - 1; ++x)
            if (ink(x, y, px, py)) ++halves[x < px + pw / 2 ? 0 : 1];
    EXPECT_GT(halves[0] + halves[1], 4) << "no play mark";
    EXPECT_GT(halves[0], halves[1] * 3 / 2) << "the play mark does not point right: " << halves[0] << " / " << halves[1];
}

// Every page's titled sections, walked with the page keys: the title is the section's head, a
// band as wide as the section and as tall as the sheet's "header" (24), with the body's strips
// side by side under it; the title's ink lies in that band, starting at the text's indent (6)
// and as wide as FreeType renders it apart in the sheet's face and size (Roboto Bold, 11
// pixels); a section's lamp and mode pop-up sit in the band clear of the title.
TEST_F(FerriskEditorMesa, EachSectionsTitleHeadsItsSection)
{
    constexpr float kHeader = 24.0f;
    constexpr int kIndent = 6;
    Show();
    ASSERT_FALSE(HasFatalFailure());
    struct Ink
    {
        double left, width;
    };
    std::map<std::wstring, Ink> model;
    {
        const std::vector<double> numbers =
            RenderedInk("Roboto-Bold", 11, {"Envelope", "Pitch", "Time", "Stereo", "Shape", "SR", "Filter", "Reverb"});
        const wchar_t* titles[] = {L"Envelope", L"Pitch", L"Time", L"Stereo", L"Shape", L"SR", L"Filter", L"Reverb"};
        ASSERT_EQ(numbers.size(), 16u);
        for (int i = 0; i < 8; ++i)
            model[titles[i]] = Ink{numbers[2 * i], numbers[2 * i + 1]};
    }
    std::set<std::wstring> seen;
    for (u32 page = 0; page < 4; ++page)
    {
        Do({"key", "--window", WindowId(), "Page_Down"});
        const u32 want = (page + 2) % 4;
        ASSERT_TRUE(Until([&] { return editor->GetPage() == want; }));
        for (int i = 0; i < 3; ++i)
            Frame();
        const RAZ::Object& shown = *editor->built[want];
        for (const Core::Object* c = shown.GetFirstChild(); c; c = c->GetNextSibling())
        {
            const auto* form = dynamic_cast<const RAZ::Form*>(c);
            ASSERT_NE(form, nullptr);
            const std::wstring title = W(RAZ::GetText(*form->header));
            if (title.empty()) continue;
            SCOPED_TRACE(std::string(title.begin(), title.end()));
            seen.insert(title);
            const Rect box = GetAbsRect(*form), head = GetAbsRect(*form->header), body = GetAbsRect(*form->body);
            EXPECT_EQ(head.origin.x, box.origin.x);
            EXPECT_EQ(head.origin.y, box.origin.y) << "the title heads its section";
            EXPECT_EQ(head.size.width, box.size.width);
            EXPECT_EQ(head.size.height, kHeader);
            EXPECT_EQ(body.origin.y, head.origin.y + kHeader) << "the body lies under the title";
            EXPECT_EQ(body.origin.x, box.origin.x);
            float x = body.origin.x;
            for (const Core::Object* s = form->body->GetFirstChild(); s; s = s->GetNextSibling())
            {
                const Rect strip = GetAbsRect(static_cast<const RAZ::Object&>(*s));
                EXPECT_EQ(strip.origin.y, body.origin.y) << "the strips lie side by side";
                EXPECT_GE(strip.origin.x, x);
                x = strip.origin.x + strip.size.width;
            }

            // The band's ink, leaving out the lamp and the pop-up.
            std::vector<Rect> others;
            for (const Core::Object* o = form->header->GetFirstChild(); o; o = o->GetNextSibling())
            {
                const Rect r = GetAbsRect(static_cast<const RAZ::Object&>(*o));
                EXPECT_GE(r.origin.x, head.origin.x);
                EXPECT_LE(r.origin.x + r.size.width, head.origin.x + head.size.width);
                EXPECT_GE(r.origin.y, head.origin.y);
                EXPECT_LE(r.origin.y + r.size.height, head.origin.y + head.size.height);
                others.push_back(r);
            }
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            ASSERT_EQ(Get<0>(bitmap).width, u32(kWidth));
            const u8* pixels = Get<1>(bitmap).GetData();
            const int hx = int(head.origin.x), hy = int(head.origin.y);
            const auto ink = [&](int px, int py) {
                for (int ch = 0; ch < 3; ++ch)
                    if (std::abs(int(pixels[3 * (py * kWidth + px) + ch]) - int(pixels[3 * (hy * kWidth + hx) + ch])) > 40)
                        return true;
                return false;
            };
            const auto covered = [&](int px, int py) {
                for (const Rect& r : others)
                    if (px >= int(r.origin.x) - 1 && px <= int(r.origin.x + r.size.width) && py >= int(r.origin.y) - 1 &&
                        py <= int(r.origin.y + r.size.height))
                        return true;
                return false;
            };
            int left = kWidth, right = -1;
            for (int py = hy; py < hy + int(kHeader) && py < kHeight; ++py)
                for (int px = hx; px < std::min(kWidth, int(head.origin.x + head.size.width)); ++px)
                    if (!covered(px, py) && ink(px, py))
                        left = std::min(left, px), right = std::max(right, px);
            ASSERT_GE(right, left) << "no title ink in the section's head";
            const Ink& m = model[title];
            EXPECT_NEAR(left, hx + kIndent + m.left, 1.0) << "the title starts at the text's indent";
            EXPECT_NEAR(right - left + 1, m.width, 2.0) << "the title's ink is the title drawn once, uncovered";
            for (const Rect& r : others)
                EXPECT_TRUE(r.origin.x > right || r.origin.x + r.size.width <= left)
                    << "a header control over the title at x " << r.origin.x;
        }
    }
    EXPECT_EQ(seen.size(), 8u) << "every titled section was visited";
}

// A sample loud in its first half and silent in its second: the display draws the loud half's
// waveform over a fifth of each column's height or more and only the centre line under the
// silent half.
TEST_F(FerriskEditorMesa, TheSampleDisplayDrawsTheWaveformWhereTheSampleIsLoud)
{
    const u32 frames = sample->GetFrameCount();
    for (u32 i = 0; i < frames; ++i)
        sample->GetChannel(0)[i] = i < frames / 2 ? float(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0)) : 0.0f;
    Show();
    ASSERT_FALSE(HasFatalFailure());
    const RAZ::ViewCoordinates& view = editor->display.GetView();
    ASSERT_TRUE(Until([&] { return view.GetViewRange().width == float(frames) && view.GetViewSize().width > 300.0f; }));
    // The view's own area, without the ruler under it.
    const Rect at = GetAbsRect(editor->display);
    const int left = int(at.origin.x), top = int(at.origin.y);
    const int width = int(view.GetViewSize().width), height = int(view.GetViewSize().height);
    ASSERT_GT(height, 100);
    // Lit: the waveform's grey on the display's black ground.
    std::vector<int> loud, silent;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth) return false;
        const u8* rgb = Get<1>(bitmap).GetData();
        loud = Testing::LitInColumns(rgb, kWidth, kHeight, left + width * 15 / 100, left + width * 45 / 100, 5, top, height, 100);
        silent = Testing::LitInColumns(rgb, kWidth, kHeight, left + width * 60 / 100, left + width * 95 / 100, 5, top, height, 100);
        return *std::min_element(loud.begin(), loud.end()) >= height / 5 &&
               *std::max_element(silent.begin(), silent.end()) <= 3;
    })) << "lit pixels in the loud half's columns " << ::testing::PrintToString(loud) << ", in the silent half's "
        << ::testing::PrintToString(silent) << " of " << height;
}

TEST_F(FerriskEditorMesa, ASheetWithoutTheStripStylesStillLaysOutAndDraws)
{
    const char* source = std::getenv("TESSALINE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/app/ferrisk/resources/ferrisk-styles.txt");
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    const size_t from = text.find("\nParamStrip:"), to = text.find("\n};\n", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    text.erase(from, to + 4 - from);
    texts[L"ferrisk-styles.txt"] = text;

    Show();
    ASSERT_FALSE(HasFatalFailure());
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    EXPECT_EQ(editor->graphics->paramStrip, null);
    EXPECT_EQ(editor->graphics->play, null);
    EXPECT_NE(editor->graphics->navBar, null) << "the rest of the sheet is there";
    EXPECT_GT(GetAbsRect(editor->pages).size.height, 0.0f);
    std::vector<u8> pixels;
    EXPECT_TRUE(Until([&] { return !(pixels = PagePixels()).empty(); }));
}

TEST_F(FerriskEditorMesa, ApplyTrimFromTheDisplaysContextMenuIsOneTrimSampleStepOverTheWholeTrimmedSample)
{
    Show(true);
    ASSERT_FALSE(HasFatalFailure());
    SetLoop(0.25f, 0.5f);
    // The save panel answers with a file in the test's folder.
    Platform::Panels::Fake panels;
    Platform::Panels::Answer answer;
    answer.confirmed = true;
    answer.path = home.Native("trimmed.wav");
    panels.answers.push_back(answer);
    Platform::Panels::SetBackend(&panels);
    struct Restore
    {
        ~Restore() { Platform::Panels::SetBackend(nullptr); }
    } restore;

    // A right click inside the loop, above the recorder's strip, opens the markers' menu.
    const DSP::SampleDisplay& d = editor->display;
    const float px = d.GetView().GetPixelSize().width, offset = d.GetView().GetOffset().x;
    ASSERT_GT(px, 0.0f);
    const Rect content = GetAbsRect(*d.content);
    const int x = int(content.origin.x + (22050.0f - offset) / px), y = int(content.origin.y + content.size.height / 3);
    Do({"mousemove", "--window", WindowId(), std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(float(x), float(y)); }));
    Do({"click", "3"});
    RAZ::Object* apply = nullptr;
    ASSERT_TRUE(Until([&] {
        apply = ShownMenuItem(*window, L"Apply Trim");
        return apply != nullptr;
    })) << "the markers' context menu with Apply Trim";
    for (int i = 0; i < 3; ++i)
        Frame();
    ClickOn(*apply);
    ASSERT_TRUE(Until([&] { return W(engine->GetSample().GetName()).find(L"trimmed.wav") != std::wstring::npos; }))
        << "the trimmed sample goes to the engine; panels asked " << panels.requests.size() << ", menu item at "
        << GetAbsRect(*apply).origin.x << ", " << GetAbsRect(*apply).origin.y << " size " << GetAbsRect(*apply).size.width;
    EXPECT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(engine->GetSample().GetFrameCount(), 22050u) << "the loop's frames";
    EXPECT_EQ(W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())), L"Trim Sample");
    EXPECT_EQ(engine->GetParameters().GetStorage().GetValue(5).AsFloat(), 0.0f);
    EXPECT_EQ(engine->GetParameters().GetStorage().GetValue(6).AsFloat(), 1.0f);
}

// A choice's pop-up ("Wrap" on the Grain page), clicked, opens its values in a menu that shows,
// and choosing one there is one "Set Wrap" step.
TEST_F(FerriskEditorMesa, AChoiceStripsPopupOpensAShownMenuAndTheChoiceSetsTheValue)
{
    Show(true);
    ASSERT_FALSE(HasFatalFailure());
    Ferrisk::Editor::ParamStrip* wrap = nullptr;
    for (Ferrisk::Editor::ParamStrip* s : editor->strips)
        if (s->control.IsBound() && s->control.GetIndex() == 8) wrap = s;
    ASSERT_NE(wrap, nullptr);
    RAZ::Object& popup = wrap->control.GetWidget();
    ASSERT_NE(dynamic_cast<RAZ::Popup*>(&popup), nullptr);
    ASSERT_TRUE(Until([&] { return GetAbsRect(popup).size.width > 0.0f; }));
    ClickOn(popup);
    std::vector<std::wstring> entries;
    ASSERT_TRUE(Until([&] {
        entries = ShownMenuTexts(*window);
        return entries.size() == 4;
    })) << "no menu with its four values shows; " << entries.size() << " shown";
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"4", L"3", L"2", L"Off"}));
    RAZ::Object* two = ShownMenuItem(*window, L"2");
    ASSERT_NE(two, nullptr);
    for (int i = 0; i < 3; ++i)
        Frame();
    ClickOn(*two);
    ASSERT_TRUE(Until([&] { return engine->GetParameters().GetStorage().GetValue(8).AsInt() == 1; }));
    EXPECT_EQ(W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())), L"Set Wrap");
}

// The zoom ruler beneath the display's zoom bar, zoomed onto the sample's first quarter: beside
// the thumb it shows its slate ground, dotted grid lines lighter than the ground down its upper
// half, and time labels in the light text grey below them, inside the thumb's band (its indent of
// 3 at top and bottom: drawn with their foot on the ruler's foot they hung half below the thumb);
// over that quarter the thumb lies lighter than the ground, so the part in view shows.
TEST_F(FerriskEditorMesa, TheZoomRulerDrawsItsGroundDottedGridAndTimesUnderTheZoomBarsThumb)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    RAZ::ViewCoordinates& view = editor->display.GetView();
    const float frames = float(sample->GetFrameCount());
    ASSERT_TRUE(Until([&] { return view.GetViewRange().width == frames && GetAbsRect(editor->ruler).size.width > 300.0f; }));
    view.SetView(RAZ::Point(0.0f, view.GetOffset().y), RAZ::Size(frames / 4.0f, view.GetViewRange().height));
    const Rect at = GetAbsRect(editor->ruler);
    const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
    ASSERT_EQ(h, 24);
    std::string seen;
    EXPECT_TRUE(Until([&] {
        if (view.GetViewRange().width != frames / 4.0f) return false;
        const std::vector<u8> canvas = CanvasPixels();
        if (canvas.empty()) return false;
        const auto px = [&](int x, int y) { return canvas.data() + 3 * ((y0 + y) * kWidth + x0 + x); };
        const auto ground = [](const u8* p) {
            return std::abs(p[0] - 40) <= 2 && std::abs(p[1] - 43) <= 2 && std::abs(p[2] - 46) <= 2;
        };
        // Lighter than the ground, as the grid's faint white over it is; the labels' grey is lighter still.
        const auto lit = [](const u8* p) { return p[0] >= 40 + 8 && p[2] >= p[0]; };
        // Beside the thumb, clear of its rounded end.
        const int from = w / 4 + 8, to = w - 2, beside = to - from;
        int grounded = 0, ink = 0, lines = 0, top = h, bottom = -1;
        for (int x = from; x < to; ++x)
        {
            int dots = 0;
            for (int y = 0; y < h; ++y)
            {
                grounded += ground(px(x, y));
                ink += y >= h / 2 && px(x, y)[0] >= 100;
                if (px(x, y)[0] >= 100) top = std::min(top, y), bottom = std::max(bottom, y);
                // A dot: a lit pixel on the ground's row above it, down the upper half.
                dots += y > 0 && y < h / 2 && lit(px(x, y)) && ground(px(x, y - 1));
            }
            lines += dots >= 3;
        }
        // The thumb: a row clear of its indent, the grid's dots and the labels.
        int tinted = 0;
        const int thumb = w / 4 - 16;
        for (int x = 8; x < 8 + thumb; ++x)
            tinted += px(x, h / 2 - 2)[0] >= 40 + 20;
        seen = std::to_string(grounded) + " of " + std::to_string(beside * h) + " pixels beside the thumb are the ground, " +
               std::to_string(lines) + " dotted columns, " + std::to_string(ink) + " label pixels in rows " + std::to_string(top) +
               " to " + std::to_string(bottom) + ", " + std::to_string(tinted) + " of " + std::to_string(thumb) +
               " columns lit by the thumb";
        return grounded >= beside * h * 9 / 10 && lines >= 2 && ink >= 30 && top >= 3 && bottom <= h - 4 &&
               tinted >= thumb * 9 / 10;
    })) << seen;
}

// A played lane's position slider fills along its width up to where playback is: halfway through
// the lane, its left half blue from top to bottom; laid out upright it filled its lower half.
TEST_F(FerriskEditorMesa, APlayedLanesPositionSliderMarksThePlayPositionAlongItsWidth)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    Ferrisk::Editor::ParamStrip::ModRing* ring = nullptr;
    ASSERT_TRUE(Until([&] { return (ring = ShownRing()) != nullptr; }));
    auto& impl = static_cast<Ferrisk::EngineImpl&>(*engine);
    impl.tickCount = 0;
    RAZ::MouseDownMsg down(false, false);
    ring->OnMessage(*ring, down);
    impl.tickCount = 400;
    RAZ::Event up(RAZ::Keys::kMouseUp);
    ring->OnMessage(*ring, up);
    engine->GetModulatorSet().Tick(200);
    std::string seen;
    EXPECT_TRUE(Until([&] {
        const Rect at = GetAbsRect(ring->position);
        const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
        if (w < 8 || h < 8) return false;
        const std::vector<u8> canvas = CanvasPixels();
        if (canvas.empty()) return false;
        const auto blue = [&](int x, int y) {
            const u8* p = canvas.data() + 3 * ((y0 + y) * kWidth + x0 + x);
            return std::abs(p[0] - 79) <= 12 && std::abs(p[1] - 185) <= 12 && std::abs(p[2] - 238) <= 12;
        };
        int tallest = 0, widest = 0;
        for (int x = 0; x < w; ++x)
        {
            int n = 0;
            for (int y = 0; y < h; ++y) n += blue(x, y);
            tallest = std::max(tallest, n);
        }
        for (int y = 0; y < h; ++y)
        {
            int n = 0;
            for (int x = 0; x < w; ++x) n += blue(x, y);
            widest = std::max(widest, n);
        }
        seen = "slider " + std::to_string(w) + " x " + std::to_string(h) + ": tallest blue column " + std::to_string(tallest) +
               ", widest blue row " + std::to_string(widest);
        return tallest >= h - 2 && std::abs(widest - w / 2) <= 2;
    })) << seen;
}
} // namespace

// A cycle's shape button draws its shape's frame of the "Cycle" bitmap at the sheet's size: the
// frames are 20 points high and as wide as the sheet's rectangles, the flipped one clipped to
// the 32-point button; a bitmap drawn at one pixel a point showed a frame's top half in half size.
TEST_F(FerriskEditorMesa, TheShapeButtonDrawsEachShapesPictureAtTheFramesSize)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    const auto found = std::find_if(editor->strips.begin(), editor->strips.end(),
                                    [](Ferrisk::Editor::ParamStrip* s) { return !s->cycle.IsNull() && s->cycle->index == 0; });
    ASSERT_NE(found, editor->strips.end());
    Ferrisk::CycleEditor& cycle = *(*found)->cycle;
    const auto shown = [&] {
        Strova::Object* value = nullptr;
        cycle.shape.OnQueryObject(Address(RAZ::Value::GetTypeIndex(), Key()), value);
        return value ? static_cast<RAZ::Value&>(*value).Get() : -1.0f;
    };
    // The picture's ink (tinted light over the strip's dark ground): its width and height.
    const auto ink = [&]() -> std::pair<int, int> {
        const Rect at = GetAbsRect(cycle.shape);
        const std::vector<u8> canvas = CanvasPixels();
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        for (int y = int(at.origin.y); !canvas.empty() && y < int(at.origin.y + at.size.height); ++y)
            for (int x = int(at.origin.x); x < int(at.origin.x + at.size.width); ++x)
                if (canvas[3 * (y * kWidth + x)] >= 100)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return right < 0 ? std::make_pair(0, 0) : std::make_pair(right - left + 1, bottom - top + 1);
    };
    const struct
    {
        u32 shape;
        int width;
    } cases[] = {{0, 16}, {1, 20}, {2, 32}, {3, 27}, {4, 13}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shape);
        Ferrisk::Cycle changed = engine->GetCycleSet().Get(0);
        changed.SetShape(c.shape);
        {
            Zove::Transaction step(*network, MakeView(L"Set Cycle Shape"));
            engine->GetCycleSet().Set(step, 0, changed);
        }
        // Shown, and drawn the same on three frames running.
        std::pair<int, int> now{-1, -1};
        int same = 0;
        ASSERT_TRUE(Until([&] {
            if (shown() != float(c.shape) || GetAbsRect(cycle.shape).size.width != 32.0f) return false;
            const std::pair<int, int> seen = ink();
            same = seen == now ? same + 1 : 0;
            now = seen;
            return same >= 2;
        }));
        EXPECT_NEAR(now.first, c.width, 3) << "ink " << now.first << " x " << now.second;
        EXPECT_GE(now.second, 14) << "ink " << now.first << " x " << now.second;
        EXPECT_LE(now.second, 20);
    }
}

// A strip's knob takes the pointer only on its face (40 across); the outer ring drawn round it
// belongs to the modulation ring beneath. A press and upward drag on the outer ring records,
// shows the ring's hover and leaves the knob's value alone; on the face it turns the knob.
TEST_F(FerriskEditorMesa, APressOnTheOuterRingRecordsAndOneOnTheFaceTurnsTheKnob)
{
    Show();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Until([&] { return !PagePixels().empty(); }));
    Ferrisk::Editor::ParamStrip::ModRing* ring = ShownRing();
    ASSERT_NE(ring, nullptr) << "no strip with a ring is shown";
    const Rect knob = GetAbsRect(*ring->knob);
    ASSERT_EQ(knob.size.width, 52.0f);
    const int cx = int(knob.origin.x + 26.0f), cy = int(knob.origin.y + 26.0f);
    const float before = ring->parameter.GetNormal();
    const std::string id = WindowId();

    // The knob's value arc lies 22 to 25 pixels from the centre.
    for (const auto& [dx, dy] : {std::pair{23, 0}, std::pair{0, -23}, std::pair{-16, 16}})
    {
        Do({"mousemove", "--window", id, std::to_string(cx + dx), std::to_string(cy + dy)});
        ASSERT_TRUE(Until([&] { return ring->CheckState(RAZ::Object::kHover); }))
            << dx << "," << dy << " is over " << RAZ::Core::desktop->GetMouseOver().GetClass().name;
        Do({"mousedown", "1"});
        ASSERT_TRUE(Until([&] { return ring->IsRecording(); })) << dx << "," << dy;
        for (int i = 0; i < 4; ++i)
            Do({"mousemove_relative", "--", "0", "-8"});
        ASSERT_TRUE(Until([&] { return ring->data && ring->data->value >= 32.0f / 256.0f - 1e-6f; }))
            << (ring->data ? ring->data->value : -1.0f);
        Do({"mouseup", "1"});
        ASSERT_TRUE(Until([&] { return !ring->IsRecording(); }));
        EXPECT_EQ(ring->parameter.GetNormal(), before) << "the knob did not turn";
        EXPECT_EQ(W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())), L"Record Modulation");
    }

    // The face still turns the knob, and the ring stays idle.
    Do({"mousemove", "--window", id, std::to_string(cx + 12), std::to_string(cy)});
    ASSERT_TRUE(Until([&] { return &RAZ::Core::desktop->GetMouseOver() == ring->knob.Get(); }))
        << "over " << RAZ::Core::desktop->GetMouseOver().GetClass().name;
    EXPECT_FALSE(ring->CheckState(RAZ::Object::kHover));
    Do({"mousedown", "1"});
    for (int i = 0; i < 4; ++i)
        Do({"mousemove_relative", "--", "0", "-8"});
    EXPECT_TRUE(Until([&] { return ring->parameter.GetNormal() > before; })) << "the face turns the knob";
    Do({"mouseup", "1"});
    EXPECT_FALSE(ring->IsRecording());
}
