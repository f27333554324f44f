// The value read-out, the switch's undo label and the text-entry box.
#include "app/ui/styles.h"
#include "app/ui/value_display.h"
#include "app/ui/tests/widgets_world.h"
#include "quib/kit/tests/clock_window.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace WidgetsTest
{
namespace
{
using Tessaline::ValueDisplay;
using Tessaline::WText;

// Widens character by character with a plain cast, which is right for ASCII text such as the
// literals used here; it does not decode UTF-8.
WText W(const std::string& s)
{
    WText out;
    for (char c : s)
        out.Push(static_cast<wchar_t>(c));
    return out;
}
// Narrow leaves out zero characters, so a terminator inside the view does not upset the
// comparisons.
std::string Text(const RAZ::Object& o) { return Narrow(RAZ::GetText(o).GetView()); }

struct ValueDisplayTest : ::testing::Test
{
    void SetUp() override
    {
        // The world comes first: it brings up the toolkit and the file system that serves the
        // sheet, which the styles and the display made next depend on.
        World::Get();
        Tessaline::Styles::Aquire(Tessaline::kClass);
        display = Make<ValueDisplay>();
    }
    float Opacity() const { return RAZ::GetOpacity(*display, Key()); }
    Reference<ValueDisplay> display;
};

TEST_F(ValueDisplayTest, StartsAsValueAtZeroPercentDimmed)
{
    EXPECT_EQ(Text(*display->name), "Value");
    EXPECT_EQ(Text(*display->value), "0.0%");
    EXPECT_FLOAT_EQ(Opacity(), 0.75f);
    EXPECT_EQ(display->GetFirstChild(), display->name.Get());
    EXPECT_EQ(display->GetLastChild(), display->value.Get());
    // The styles are compared by address, so the display and its two texts must use the sheet's
    // own entries; an equal copy would fail.
    const RAZ::Style& style = *Tessaline::styles->headerValueDisplay;
    EXPECT_EQ(&display->GetStyle(), &style);
    EXPECT_EQ(&display->name->GetStyle(), style.QueryChildByID(Key("param"), nullptr));
    EXPECT_EQ(&display->value->GetStyle(), style.QueryChildByID(Key("value"), nullptr));
}

TEST_F(ValueDisplayTest, PercentHasOneDecimalAndShowingUndims)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The value is scaled by 100 and rounded to one decimal: 0.1236 gives 12.36 and so "12.4%".
    // The two small negatives fix the sign rule: -0.0004 is -0.04%, which rounds to zero and must
    // lose its minus, while -0.0006 is -0.06% and rounds to "-0.1%".
    for (const Case& c : {Case{0.0f, "0.0%"}, Case{-0.25f, "-25.0%"}, Case{1.0f, "100.0%"}, Case{0.1234f, "12.3%"},
                          Case{0.5f, "50.0%"}, Case{0.1236f, "12.4%"}, Case{-0.0004f, "0.0%"}, Case{-0.0006f, "-0.1%"},
                          Case{2.5f, "250.0%"}})
    {
        display->DisplayPercent(W("Mix"), c.value);
        EXPECT_EQ(Text(*display->value), c.text) << c.value;
        EXPECT_EQ(Text(*display->name), "Mix");
    }
    EXPECT_FLOAT_EQ(Opacity(), 1.0f) << "the first display clears the dimming";
}

TEST_F(ValueDisplayTest, ParameterShowsItsNameAndItsOwnValueText)
{
    Array<WText> labels;
    labels.Push(W("Off"));
    labels.Push(W("Forward"));
    labels.Push(W("Ping-Pong"));
    Reference<Zove::Param::Properties> loop = Make<Zove::Param::Properties>(W("Loop Mode"), std::move(labels), 0u, u8(0));
    // The value is a zero-based index into the labels, so 2 shows the third one.
    display->Display(*loop, DSP::Integral32(2u));
    EXPECT_EQ(Text(*display->name), "Loop Mode");
    EXPECT_EQ(Text(*display->value), "Ping-Pong");
    EXPECT_FLOAT_EQ(Opacity(), 1.0f);
    // The overload for plain texts replaces both texts left by the parameter.
    display->Display(W("Tempo"), W("120 BPM"));
    EXPECT_EQ(Text(*display->name), "Tempo");
    EXPECT_EQ(Text(*display->value), "120 BPM");
}

TEST(BoolTransaction, EnableOrDisableTheName)
{
    EXPECT_EQ(Narrow(Tessaline::GetBoolTransactionString(W("Loop"), true).GetView()), "Enable Loop");
    EXPECT_EQ(Narrow(Tessaline::GetBoolTransactionString(W("Loop"), false).GetView()), "Disable Loop");
}

// The entry box in a 800 x 600 window on the fakes.
struct SetValueTest : KitTest::ClockWindow
{
    void SetUp() override
    {
        ClockWindow::SetUp();
        Tessaline::Styles::Aquire(Tessaline::kClass);
        style = RAZ::Detail::ChildStyle(*Tessaline::styles->sheet, Key("ValueEdit"));
        // The world and its null instances exist once the base SetUp has run, so the reference can
        // be made from here on.
        held.emplace(Make<RAZ::Object>());
        anchor = held->Get();
        anchor->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        anchor->SetParent(**host);
    }
    void TearDown() override
    {
        // The anchor leaves the host and its reference is dropped while the window still exists;
        // the base TearDown comes last.
        anchor->Detach();
        held.reset();
        ClockWindow::TearDown();
    }
    void Place(float x, float y, float w, float h)
    {
        // Settle runs the layout before the foreground gets its size, as that layout would put it
        // back to no size. Call this before Begin, which needs both rectangles.
        anchor->SetRect(RAZ::Rect(x, y, w, h));
        Settle();
        // The fake window lays its foreground out at no size; a real one covers the window.
        (*window)->GetForeground().SetRect(RAZ::Rect(0, 0, 800, 600));
    }
    // The box: the foreground's last child after BeginSetValue.
    RAZ::Object* Box() { return static_cast<RAZ::Object*>((*window)->GetForeground().GetLastChild()); }
    void Begin(const std::string& name, const std::string& text)
    {
        // The completion reads the member box when it runs, after Begin has stored the new box
        // there, and notes whether that box is still the foreground's last child.
        Tessaline::BeginSetValue(*style, *anchor, W(name), W(text), [this](const WText& typed) {
            typed_.push_back(Narrow(typed.GetView()));
            stillThere = Box() == box;
        });
        box = Box();
    }
    // The field is the box's last child with or without a label before it. The cast is unchecked,
    // so a box must be open.
    RAZ::Object& Field() { return static_cast<RAZ::TextEdit&>(*box->GetLastChild()).GetContent(); }
    void Press(System::KeyCode code)
    {
        // The key goes straight to the field's content, so no test has to arrange keyboard focus.
        RAZ::KeyDownMsg key(code, false, Flags<u8>{0});
        Field().Emit(key);
    }

    const RAZ::Style* style = nullptr;
    // Made after the world, whose null instances a default reference needs.
    std::optional<Reference<RAZ::Object>> held;
    RAZ::Object* anchor = nullptr;
    // Not owning: a test that looks at the box after it has closed must take its own reference
    // first.
    RAZ::Object* box = nullptr;
    std::vector<std::string> typed_;
    // Starts false, so the check also fails if the completion does not run.
    bool stillThere = false;
};

TEST_F(SetValueTest, CentredOnTheAnchorAndKeptInsideTheWindow)
{
    Place(100, 100, 60, 40);
    Begin("Cutoff", "440 Hz");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box, anchor);
    const RAZ::Size size = box->layoutData.measured;
    ASSERT_GT(size.width, 0.0f);
    const RAZ::Point at = box->GetRect().origin;
    // The anchor's centre is 130, and half the box's width is rounded before it is subtracted: a
    // width of 81 gives 40.5, rounded to 40, and an origin of 90.
    EXPECT_EQ(at.x, 100 + 30 - std::nearbyint(size.width / 2));
    EXPECT_EQ(at.y, 100 + 20 - std::nearbyint(size.height / 2));
    EXPECT_EQ(box->GetNumChildren(), 2u) << "the name's label, then the field";
    Press(System::kKeyEscape);

    // Near the right edge the box is pushed left until its right edge meets the window's.
    Place(780, 300, 20, 20);
    Begin("Cutoff", "440 Hz");
    EXPECT_EQ(box->GetRect().origin.x, 800 - box->layoutData.measured.width);
    Press(System::kKeyEscape);

    // At the top-left corner it stays at 0, 0; without a name there is no label.
    Place(0, 0, 10, 10);
    Begin("", "1");
    EXPECT_EQ(box->GetRect().origin.x, 0.0f);
    EXPECT_EQ(box->GetRect().origin.y, 0.0f);
    EXPECT_EQ(box->GetNumChildren(), 1u);
    Press(System::kKeyEscape);
}

TEST_F(SetValueTest, ReturnHandsTheTextOverOnceThenTheBoxGoesEscapeOnlyRemoves)
{
    Place(200, 200, 40, 40);
    Begin("Gain", "0 dB");
    // Keeps the box alive after its removal, so that its parent can still be read.
    Reference<RAZ::Object> first(box);
    RAZ::KeyCharacterMsg minus(L'-'), six(L'6');
    Field().Emit(minus);
    Field().Emit(six);
    Press(System::kKeyReturn);
    // The text holds nothing of "0 dB": the first typed character replaces the initial text
    // instead of adding to it.
    EXPECT_EQ(typed_, (std::vector<std::string>{"-6"}));
    EXPECT_TRUE(stillThere) << "the completion may still read from the box";
    Tick();
    EXPECT_TRUE(RAZ::Detail::IsNull(first->GetParent())) << "then the box is detached";

    Begin("Gain", "0 dB");
    Reference<RAZ::Object> second(box);
    Press(System::kKeyEscape);
    // The one entry is still the "-6" from the first box.
    EXPECT_EQ(typed_.size(), 1u) << "cancelling calls nothing";
    Tick();
    EXPECT_TRUE(RAZ::Detail::IsNull(second->GetParent()));
}
} // namespace
} // namespace WidgetsTest
