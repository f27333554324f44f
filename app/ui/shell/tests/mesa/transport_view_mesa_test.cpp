// The transport strip styled by the product sheet, drawn on Mesa under Xvfb and read back:
// the external-sync button reads "EXT", dim while the transport runs on its own clock and
// orange while it follows the host.
#include "app/ui/shell/transport_view.h"
#include "app/ui/tests/product_sheet_mesa.h"
#include "engine/groups/transport.h"
#include "engine/missing_module.h"
#include "engine/tests/support.h"
#include "strova/glx/style_record.h"
#include "zove/ext_in.h"

#include <memory>
#include <string>

namespace
{
using namespace Strova;
using Tessaline::TransportView;

class TransportViewMesa : public WidgetTest::ProductSheetMesa
{
protected:
    static constexpr int kWidth = 240, kHeight = 40;

    TransportViewMesa() : ProductSheetMesa("transportview") {}
    void SetUp() override
    {
        ProductSheetMesa::SetUp();
        if (HasFatalFailure()) return;
        patch = std::make_unique<EngineTest::Patch>();
        in = Reference<Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>, false>(
            new (Strova::Detail::Heap()) Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>(*patch->network));
        in->Attach(patch->network->GetRoot().GetOwnAccess());
        transport = Reference<Tessaline::Engine::Transport, false>(
            new (Strova::Detail::Heap()) Tessaline::Engine::Transport(patch->Add()));
    }
    void TearDown() override
    {
        if (window.Get()) window->RAZ::Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = nullptr;
        transport = nullptr;
        if (in.Get()) in->Detach(patch->network->GetRoot().GetOwnAccess());
        in = nullptr;
        patch.reset();
        ProductSheetMesa::TearDown();
    }

    // Pixels of the button's rectangle by kind of ink: the dim grey of its caption, and orange.
    struct Ink
    {
        int grey = 0, orange = 0, left = 1 << 20, right = -1;
    };
    static Ink InkIn(const std::string& canvas, const RAZ::Rect& r)
    {
        Ink ink;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(kHeight, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(kWidth, int(r.origin.x + r.size.width)); ++x)
            {
                const auto* p = reinterpret_cast<const u8*>(canvas.data()) + 3 * (size_t(y) * kWidth + size_t(x));
                const int red = p[0], green = p[1], blue = p[2];
                const bool grey = red > 70 && std::abs(red - green) < 16 && std::abs(green - blue) < 16;
                const bool orange = red > 110 && red > green + 40 && green > blue + 40;
                ink.grey += grey, ink.orange += orange;
                if (grey || orange) ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            }
        return ink;
    }

    std::unique_ptr<EngineTest::Patch> patch;
    Reference<Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>, false> in;
    Reference<Tessaline::Engine::Transport, false> transport;
    Reference<TransportView> view;
};

TEST_F(TransportViewMesa, TheSyncButtonReadsEXTDimOnItsOwnClockAndOrangeWhileSynced)
{
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(RAZ::Colour(0, 0, 0, 1));
    // The program's root view styles its transport with the sheet's own "Transport".
    ASSERT_NE(product->sheet.Get(), nullptr);
    const RAZ::Style* style = RAZ::Detail::ChildStyle(*product->sheet, Key("Transport"));
    ASSERT_NE(style, nullptr);
    view = Reference<TransportView>(new (*Strova::Detail::kStandardAllocator) TransportView(*transport, *in));
    view->SetStyle(*style);
    window->RAZ::Core::Window::SetContent(*view);
    RAZ::Object& button = view->syncButton;
    ASSERT_TRUE(Until([&] { return button.HasWindow() && button.size.width > 0; }));

    // Laid out and the play group's entry over before the rectangle is read.
    const std::string canvas = SettledCanvas(kWidth);
    const RAZ::Rect at = RAZ::GetAbsRect(button);
    const Ink own = InkIn(canvas, at);
    ASSERT_GT(own.grey, 12) << "the button's caption is drawn";
    EXPECT_EQ(own.orange, 0) << "not synced";
    // Three glyphs, centred: wider than one glyph, about as far from either edge.
    EXPECT_GE(own.right - own.left + 1, 12);
    EXPECT_NEAR(own.left - at.origin.x, at.origin.x + at.size.width - 1 - own.right, 3.0f);

    transport->EnableExternalSync(true);
    view->Update();
    ASSERT_TRUE(Until([&] { return button.CheckState(RAZ::Object::kSelected); }));
    // With the play group gone the button has moved left.
    const std::string syncedCanvas = SettledCanvas(kWidth);
    const Ink synced = InkIn(syncedCanvas, RAZ::GetAbsRect(button));
    EXPECT_GT(synced.orange, 12) << "synced reads orange";
    EXPECT_EQ(synced.grey, 0);
    EXPECT_NEAR(synced.right - synced.left, own.right - own.left, 2) << "the same caption";
}
} // namespace
