// The Debug panel drawn on Mesa under a private X server: warning and error lines take the
// sheet's yellow and red, a plain line neither; the log keeps its newest line in view.
#include "strova/data/dynamic.h"
#include "strova/glx/animation.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/ide/debug_panel.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/tool_runner.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace IdeTest
{
namespace
{
using namespace Strova;
using IDE::DebugPanel;

Debug::Namespace g_drawn("PanelDrawn", Debug::kOutputRing);

class DebugPanelMesa : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        if (HasFatalFailure()) return;
        File::FileSystem::Lock lock(*files);
        File::CreateResourceLocator()->Attach(lock, false);
        Debug::Library::InitOutput(g_drawn);
        settings = Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    }
    void TearDown() override
    {
        if (window.Get())
        {
            RAZ::Core::Context access;
            window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        }
        panel.reset();
        CloseShown();
        settings = Reference<Data::Dynamic>();
        MesaFixture::TearDown();
    }
    // How many pixels of the frame have the colour.
    int Count(int r, int g, int b)
    {
        RAZ::Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const System::BitmapInfo& info = Get<0>(bitmap);
        const u8* p = Get<1>(bitmap).GetData();
        int n = 0;
        for (int i = 0; i < info.width * info.height; ++i, p += 3)
            n += p[0] == r && p[1] == g && p[2] == b;
        return n;
    }

    // The panel filling a shown window of 448 by 400, as in the console.
    void ShowPanel()
    {
        OpenShown(448, 400);
        const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(
            *pool, ArrayViewOfType<const wchar_t>(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
        panel.emplace(DebugPanel::Create(*settings, sheet));
        // Filling the window, as in the console.
        RAZ::SetFlag(**panel, RAZ::Detail::kResizeX, true);
        RAZ::SetFlag(**panel, RAZ::Detail::kResizeY, true);
        {
            RAZ::Core::Context access;
            window->SetContent(**panel);
            // A new content sizes the window to its own measure: the test wants room for rows.
            window->SetRect(RAZ::Rect(50, 50, 448, 400));
        }
        ASSERT_TRUE(Wait([&] {
            Frame();
            return window->canvasSize.width == 448 && window->canvasSize.height == 400;
        }));
    }
    static DebugPanel::LogView* Find(RAZ::Core::Object& node)
    {
        if (static_cast<RAZ::Object&>(node).Is<DebugPanel::LogView>()) return static_cast<DebugPanel::LogView*>(&node);
        for (RAZ::Core::Object* c = node.GetFirstChild(); c; c = c->GetNextSibling())
            if (DebugPanel::LogView* found = Find(*c)) return found;
        return nullptr;
    }

    Reference<Data::Dynamic> settings;
    std::optional<Reference<RAZ::Object>> panel;
};

TEST_F(DebugPanelMesa, WarningAndErrorLinesAreDrawnYellowAndRed)
{
    ShowPanel();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Count(255, 236, 150), 0) << "no warning yet";
    g_drawn.Write(Debug::kLogMessage, ArrayViewOfType<const char>("plain"));
    g_drawn.Write(Debug::kLogWarning, ArrayViewOfType<const char>("careful"));
    g_drawn.Write(Debug::kLogError, ArrayViewOfType<const char>("broken"));
    EXPECT_TRUE(Wait([&] {
        Frame();
        return Count(255, 236, 150) > 1000 && Count(255, 170, 160) > 1000;
    })) << "a yellow and a red row";
}

TEST_F(DebugPanelMesa, TheNewestLineIsScrolledIntoView)
{
    ShowPanel();
    if (HasFatalFailure()) return;
    DebugPanel::LogView* log = Find(**panel);
    ASSERT_TRUE(log);
    // The list scrolls at once, not smoothly.
    const RAZ::AnimationScope still(false);
    // Far more rows than the window holds, only the newest an error: it shows red only when
    // the list has scrolled to it.
    for (int i = 0; i < 80; ++i)
        g_drawn.Write(Debug::kLogMessage, ArrayViewOfType<const char>("filler"));
    g_drawn.Write(Debug::kLogError, ArrayViewOfType<const char>("newest"));
    const RAZ::ViewPort::View& view = log->lines.GetView();
    const auto atEnd = [&](float rows)
    {
        return view.GetMaxRange().height >= rows * log->lines.GetContent().itemSize &&
               std::fabs(view.GetOffset().y + view.GetViewRange().height - view.GetMaxRange().height) < 0.5f;
    };
    EXPECT_TRUE(Wait([&] {
        Frame();
        return atEnd(81) && Count(255, 170, 160) > 5000;
    })) << "the newest row in view: " << view.GetOffset().y << " + " << view.GetViewRange().height << " of "
        << view.GetMaxRange().height;

    // Later lines scroll on again, past the error row.
    for (int i = 0; i < 40; ++i)
        g_drawn.Write(Debug::kLogMessage, ArrayViewOfType<const char>("filler"));
    EXPECT_TRUE(Wait([&] {
        Frame();
        return atEnd(121) && Count(255, 170, 160) == 0;
    })) << view.GetOffset().y << " + " << view.GetViewRange().height << " of " << view.GetMaxRange().height;
}
// Where python3-freetype puts the first ink of each text in DejaVu Sans at 13 pixels (the
// sheet's Medium face): its pen start plus the first glyph's left bearing, and the pen's
// advance over the whole text.
std::vector<double> InkModel(const std::vector<std::string>& texts)
{
    std::string script = "import freetype\n"
                         "face = freetype.Face('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')\n"
                         "face.set_pixel_sizes(0, 13)\n"
                         "for text in (";
    for (const std::string& t : texts)
        script += "'" + t + "', ";
    script += "):\n"
              "    face.load_char(text[0], freetype.FT_LOAD_RENDER)\n"
              "    left = face.glyph.bitmap_left\n"
              "    advance = 0\n"
              "    for c in text:\n"
              "        face.load_char(c, freetype.FT_LOAD_RENDER)\n"
              "        advance += face.glyph.advance.x / 64.0\n"
              "    print(left, advance)\n";
    return Testing::PythonNumbers(script);
}

// A log row reads from the panel's left edge: its fill starts at column 0, its channel at the
// row's padding and its line right after the channel, not pushed against the right edge.
TEST_F(DebugPanelMesa, ALogRowReadsFromThePanelsLeftEdge)
{
    ShowPanel();
    if (HasFatalFailure()) return;
    DebugPanel::LogView* log = Find(**panel);
    ASSERT_TRUE(log);
    const RAZ::AnimationScope still(false);
    // Only the line of this test: the ring still holds those of earlier ones.
    ASSERT_TRUE(Wait([&] {
        Frame();
        return log->read == System::AtomicLoad(Debug::Detail::queue->count, System::kAcquire);
    }));
    log->Clear();
    g_drawn.Write(Debug::kLogWarning, ArrayViewOfType<const char>("careful"));
    ASSERT_TRUE(Wait([&] {
        Frame();
        return Count(255, 236, 150) > 1000;
    }));
    const std::vector<double> model = InkModel({"PanelDrawn", "careful"});
    ASSERT_EQ(model.size(), 4u);
    // The row's padding, then the channel; the line after the channel and the value's padding.
    const double keyInk = 10 + model[0], valueInk = 10 + model[1] + 8 + model[2];

    RAZ::Core::Context access;
    const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
    const System::BitmapInfo& info = Get<0>(bitmap);
    const u8* data = Get<1>(bitmap).GetData();
    const auto at = [&](int x, int y) { return data + 3 * (y * info.width + x); };
    const auto yellow = [&](int x, int y) { return at(x, y)[0] == 255 && at(x, y)[1] == 236 && at(x, y)[2] == 150; };
    // The band of the warning row.
    int top = -1, bottom = -1;
    for (int y = 0; y < info.height; ++y)
        if (yellow(info.width / 2, y))
        {
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    EXPECT_TRUE(yellow(0, (top + bottom) / 2)) << "the row's fill starts at the panel's left edge";
    // Columns holding ink (anything far from the fill) inside the band, in runs split by gaps
    // wider than a space.
    std::vector<int> starts, ends;
    for (int x = 0, gap = 99; x < info.width; ++x)
    {
        bool ink = false;
        for (int y = top; y <= bottom && !ink; ++y)
            ink = std::abs(int(at(x, y)[0]) - 255) + std::abs(int(at(x, y)[1]) - 236) + std::abs(int(at(x, y)[2]) - 150) > 60;
        if (ink && gap > 3) starts.push_back(x);
        if (ink && ends.size() < starts.size()) ends.push_back(x);
        if (ink) ends.back() = x;
        gap = ink ? 0 : gap + 1;
    }
    ASSERT_EQ(starts.size(), 2u) << "the channel and the line: " << ::testing::PrintToString(starts) << " to "
                                 << ::testing::PrintToString(ends);
    EXPECT_NEAR(starts[0], keyInk, 1.5) << "the channel at the row's padding";
    EXPECT_NEAR(starts[1], valueInk, 1.5) << "the line right after its channel";
    EXPECT_LT(ends[1], info.width / 2) << "the line is not pushed against the right edge";
}

// The toolbar under the lines takes its own height and the whole width: the bar's grey runs
// along the panel's bottom from edge to edge, the lines fill everything above it.
TEST_F(DebugPanelMesa, TheLogsToolbarRunsAlongTheBottom)
{
    ShowPanel();
    if (HasFatalFailure()) return;
    DebugPanel::LogView* log = Find(**panel);
    ASSERT_TRUE(log);
    ASSERT_TRUE(Wait([&] {
        Frame();
        return Count(222, 222, 222) > 1000;
    }));
    RAZ::Core::Context access;
    const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
    const System::BitmapInfo& info = Get<0>(bitmap);
    const u8* data = Get<1>(bitmap).GetData();
    const auto grey = [&](int x, int y) {
        const u8* p = data + 3 * (y * info.width + x);
        return p[0] == 222 && p[1] == 222 && p[2] == 222;
    };
    // Two pixels in from each bottom corner, clear of the buttons' rounded fills.
    EXPECT_TRUE(grey(1, info.height - 2) && grey(info.width - 2, info.height - 2)) << "the bar along the bottom";
    const RAZ::Rect lines = log->lines.GetRect(), bar = log->toolbar.GetRect(), view = log->GetRect();
    EXPECT_EQ(bar.size.width, view.size.width);
    EXPECT_EQ(lines.size.height + bar.size.height, view.size.height);
    // The sheet's Bar: 32 high, or as many rows of its 24-pixel buttons as the channels need.
    EXPECT_GE(bar.size.height, 32);
    EXPECT_LE(bar.size.height, 4 + 24 * 3);
}

} // namespace
} // namespace IdeTest
