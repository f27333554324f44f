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

#include <cmath>
#include <optional>
#include <string>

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
} // namespace
} // namespace IdeTest
