/*
 * Checks the LFO display: the curve it computes, the parameter set or script LFO it is bound to,
 * and the edits made by dragging or from the context menu. The curve is compared with an
 * independent model in double precision. Binding tests connect a source, refresh and look at the
 * watched values and the recorded geometry. Edits end up either as undoable steps in the patch's
 * network or as changes to the LFO framed by transaction stages at the parent, depending on the
 * kind of display.
 */
#include "app/ui/lfo_display.h"
#include "app/ui/tests/windowed_widgets_fixture.h"

#include "engine/tests/support.h"
#include "engine/vm/lfo.h"

#include <cmath>
#include <string>
#include <vector>

using namespace WidgetsTest;
using Tessaline::LfoDisplay;
using Tessaline::LfoDisplayImpl;

namespace
{
// The waveform in doubles with the exact 2^x: what the drawn curve must follow.
double ModelLevel(double shape, double phase, double x)
{
    const double A = 2 * shape;
    const double I = std::exp2(6.643935 * std::max(A - 1, 0.0)) + 1;
    const double a = std::min(A, 1.0), J = 2 / I;
    const double u = phase + 0.75 + x;
    // Floor rather than truncation keeps f in 0..1 for negative phases as well, such as the -0.6
    // used below.
    const double f = u - std::floor(u);
    // The triangle from -1 to 1. At phase 0 and x 0, f is 0.75 and P is 0, a level of 0.5; at x
    // 0.25, f is 0 and P is 1, the top.
    const double P = std::fabs(f - 0.5) * 4 - 1;
    // The parabola (1 - |R| I / 4) I R peaks with value 1 at R = 2 / I. Holding R there keeps the
    // level flat beyond the peak instead of letting it fall again.
    const double R = std::clamp(P, -J, J);
    return ((1 - std::fabs(R) * I / 4) * (a * I * R) + P * (1 - a)) * 0.5 + 0.5;
}

// A module whose set holds shape (0..1), phase and one more value; a window for the pointer
// and the context menu, and the transaction stages the display's parent hears.
class LfoTest : public WindowedWidgetsFixture
{
protected:
    void SetUp() override
    {
        WindowedWidgetsFixture::SetUp();
        patch = std::make_unique<EngineTest::Patch>();
        Zove::Core::Access& access = patch->Add().GetOwnAccess();
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "ParameterSet");
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(3);
        // The first letters serve as keys, so the names must begin with different ones.
        for (const wchar_t* name : {L"Shape", L"Phase", L"X"})
            storage->AddParam(access, 1, Strova::Key(static_cast<u32>(name[0])),
                              new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(
                                  Zove::Param::WText(Strova::MakeView(name)), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 1));
        set->Populate(access, *storage);
        parent = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        parent->SetParent(*window->container);
        HearTransactions(*parent);
    }
    void TearDown() override
    {
        // A test may have failed before making a display. The display goes before its parent, and
        // the storage before the patch whose access it was filled through.
        if (!display.IsNull()) display->Detach();
        display = nullptr;
        viewport = nullptr;
        parent->Detach();
        parent = nullptr;
        storage = nullptr;
        patch.reset();
        WindowedWidgetsFixture::TearDown();
    }
    void Make(LfoDisplay::ConnectionType type)
    {
        display = LfoDisplay::Create(type);
        display->SetParent(*parent);
    }
    // An unchecked cast that relies on Create returning this implementation for either kind.
    LfoDisplayImpl& Impl() { return static_cast<LfoDisplayImpl&>(*display); }
    float Value(u32 i) const { return storage->GetValue(i).AsFloat(); }
    // The curve's triangles over one cycle in 400 pixels.
    std::vector<Testing::RenderCall> Refresh() { return Only(Show(*display, {0, 0}, {1, 1}, {400, 100}), "CreatePrimitives"); }
    // Drags up by the given points in two steps. Both offsets count from the press, not from the
    // step before, and up is negative y; 128 points cover the whole range of a shape.
    void Drag(float up)
    {
        ASSERT_EQ(display->OnMouseClick(0), RAZ::Core::kMouseCaptureIncremental);
        display->OnMouseDrag(RAZ::Point(0.0f, -up / 2));
        display->OnMouseDrag(RAZ::Point(0.0f, -up));
        display->OnMouseRelease();
    }

    std::unique_ptr<EngineTest::Patch> patch;
    Zove::Param::Component* set = nullptr;
    Reference<Zove::Param::Allocation, false> storage;
    Reference<RAZ::Object, false> parent;
    Reference<LfoDisplay, false> display;
};

TEST_F(LfoTest, TheCurveFollowsTheWaveformWithTheTableExponent)
{
    // Shape 0, phase 0: a triangle through (0, .5), (.25, 1), (.75, 0), (1, .5).
    const std::vector<RAZ::Point> triangle = LfoDisplayImpl::Wave(0.0f, 0.0f, 1.0f / 400.0f);
    // Four pixels are 0.01 of the cycle, so 101 points reach x = 1 and one more lies past it.
    ASSERT_EQ(triangle.size(), 102u) << "every 4 pixels up to one step past the edge";
    for (const auto& [x, y] : std::vector<std::pair<u32, float>>{{0, 0.5f}, {25, 1.0f}, {75, 0.0f}, {100, 0.5f}})
    {
        EXPECT_NEAR(triangle[x].x, x / 100.0f, 1e-6f);
        EXPECT_NEAR(triangle[x].y, y, 1e-5f) << x;
    }
    // This shape takes a point for every pixel, so index 100 is x = 0.25 here, not the end of the
    // cycle as in the triangle above.
    EXPECT_FLOAT_EQ(LfoDisplayImpl::Wave(0.5f, 0.0f, 1.0f / 400.0f)[100].y, 1.0f) << "the sine's peak at 0.25";
    // The gain runs from 2 to about 101; the table's 2^x agrees with exp2 within its error.
    EXPECT_NEAR(LfoDisplayImpl::Gain(0.3f), 2.0f, 1e-5f);
    // The tolerance is relative, two millionths of about 100, because the table's error grows with
    // the power itself.
    EXPECT_NEAR(LfoDisplayImpl::Gain(1.0f), std::exp2(6.643935f) + 1.0f, std::exp2(6.643935f) * 2e-6f);
    EXPECT_NEAR(LfoDisplayImpl::Gain(1.0f), 101.0f, 0.1f);
    for (float shape : {0.0f, 0.2f, 0.5f, 0.7f, 0.9f, 1.0f})
        for (float phase : {0.0f, 0.3f, -0.6f})
            for (const RAZ::Point& p : LfoDisplayImpl::Wave(shape, phase, 1.0f / 400.0f))
                ASSERT_NEAR(p.y, ModelLevel(shape, phase, p.x), 2e-4) << shape << " " << phase << " at " << p.x;
    // Square-like shapes take one point per pixel.
    EXPECT_EQ(LfoDisplayImpl::Wave(0.46f, 0.0f, 1.0f / 400.0f).size(), 402u);
    EXPECT_EQ(LfoDisplayImpl::Wave(0.45f, 0.0f, 1.0f / 400.0f).size(), 102u);
    // Shape 1 climbs from 0 to 1 within about 1% of the cycle around the zero crossing at 0.
    const std::vector<RAZ::Point> square = LfoDisplayImpl::Wave(1.0f, 0.0f, 1.0f / 1000.0f);
    // The gain of 101 clips at P = 2/101, reached 0.005 of a cycle from the crossing. Points 10
    // and 990 lie 0.01 away on either side, so both are already on the flat parts.
    EXPECT_GT(square[10].y, 0.99f);
    EXPECT_LT(square[990].y, 0.01f);
}

TEST_F(LfoTest, AParameterSetDisplayFollowsItsValuesAndDrawsNothingUnbound)
{
    Make(LfoDisplay::kConnectParameterSet);
    EXPECT_TRUE(Refresh().empty()) << "unbound";
    // Without a source the press is captured only as a click; a bound display captures incremental
    // movement, as Drag requires.
    EXPECT_EQ(display->OnMouseClick(0), RAZ::Core::kMouseCaptureClick) << "taken without effect";
    // Stored before connecting, so the cache check below shows that Connect reads the values
    // itself, with no clock tick from the test.
    storage->Store(0, DSP::Integral32(0.25f));
    display->Connect(*set, 0);
    // The shape at the given index and the phase right after it.
    EXPECT_EQ(Impl().watchedCount, 2u);
    EXPECT_NE(display->options & RAZ::Core::kOptionClock, 0);
    EXPECT_EQ(Impl().cache[0], storage->GetValue(0).bits) << "one tick at once";
    ASSERT_EQ(Refresh().size(), 1u);
    storage->Store(1, DSP::Integral32(0.5f));
    display->OnClock(0.0f);
    EXPECT_EQ(Impl().cache[1], storage->GetValue(1).bits);

    // A clone shares the binding; a style without "line-width" draws 3 pixels.
    Reference<Tessaline::Display::Content> copy = display->Clone();
    auto& clone = static_cast<LfoDisplayImpl&>(*copy);
    EXPECT_EQ(clone.watched, Impl().watched);
    EXPECT_NE(clone.options & RAZ::Core::kOptionClock, 0);
    RAZ::Style style(1.0f, Key("s"));
    Array<float> widths;
    widths.Push(1.5f);
    style.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("line-width")),
                        Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(widths)));
    clone.OnSetStyle(style);
    EXPECT_EQ(clone.lineWidth, 1.5f);
    // A style lacking the member brings back the default and does not keep the 1.5 set before.
    clone.OnSetStyle(RAZ::Style(1.0f, Key("t")));
    EXPECT_EQ(clone.lineWidth, 3.0f);

    display->Disconnect();
    EXPECT_EQ(Impl().watchedCount, 0u);
    EXPECT_EQ(display->options & RAZ::Core::kOptionClock, 0);
    EXPECT_TRUE(Refresh().empty());
}

TEST_F(LfoTest, DraggingUpRaisesTheShapeAsAParameterEditClampedToItsRange)
{
    Make(LfoDisplay::kConnectParameterSet);
    storage->Store(0, DSP::Integral32(0.25f));
    display->Connect(*set, 0);
    const int before = patch->network->GetNumItem();
    Drag(64.0f);
    EXPECT_NEAR(Value(0), 0.75f, 1e-5f) << "64 points up from 0.25";
    EXPECT_EQ(patch->network->GetNumItem(), before + 1) << "one undo step per drag";
    // The description is read from the item before the newest one.
    const Zove::Param::WText step = patch->network->GetHistoryDescription(*patch->network->GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(step.GetData(), step.GetSize()), L"Set Shape");
    patch->network->Undo();
    EXPECT_EQ(Value(0), 0.25f);
    patch->network->Redo();
    // The redo brings back the shape's edit alone; the next drag therefore starts from 0.75, and
    // 128 points more would give 1.75 without the limit.
    EXPECT_EQ(Value(1), 0.0f) << "the phase stays";
    Drag(128.0f);
    EXPECT_EQ(Value(0), 1.0f) << "held to the parameter's range";
    EXPECT_TRUE(stages.empty()) << "parameter edits send no value transactions";
    // An index without room for the phase leaves the display as it was.
    display->Disconnect();
    // Index 2 is the last of the three values, so a phase at index 3 does not exist.
    display->Connect(*set, 2);
    EXPECT_EQ(Impl().watchedCount, 0u);
}

// A right click offers the three shapes; choosing one applies it as one whole edit.
TEST_F(LfoTest, TheContextMenuSetsTheNamedShapes)
{
    Make(LfoDisplay::kConnectScript);
    Reference<ZoveVM::LFO> lfo(new (*Strova::Detail::kStandardAllocator) ZoveVM::LFO());
    lfo->SetShape(0.25f);
    display->OnStoreObject(Address(Data::Detail::TypeIndexOf<ZoveVM::LFO>(), Key("data")), Reference<Strova::Object>(lfo.Get()));
    display->OnMouseClick(1);
    EXPECT_EQ(lfo->shape, 0.25f) << "the click itself changes nothing";
    const auto items = ContextMenuEntries();
    EXPECT_EQ(Names(items), "Triangle|Sine|Square|");
    ASSERT_EQ(items.size(), 3u);
    // Drops anything the right click itself may have sent, so that only the three choices are
    // counted.
    stages.clear();
    const struct
    {
        u32 item;
        float shape;
    } cases[] = {{2, 1.0f}, {0, 0.0f}, {1, 0.5f}};
    // Starting from 0.25, this order makes every choice a real change of the shape. Each must send
    // a complete 0, 1, 2 sequence of its own.
    for (const auto& c : cases)
    {
        items[c.item].second->OnMouseClick(0);
        EXPECT_EQ(lfo->shape, c.shape) << c.item;
    }
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST_F(LfoTest, AScriptDisplayEditsTheStoredLfoAndUnbindsWhenItIsRemoved)
{
    Make(LfoDisplay::kConnectScript);
    display->Connect(*set, 0);
    EXPECT_EQ(Impl().watchedCount, 0u) << "the script kind takes no parameter set";
    const Address data(Data::Detail::TypeIndexOf<ZoveVM::LFO>(), Key("data"));
    Reference<ZoveVM::LFO> first(new (*Strova::Detail::kStandardAllocator) ZoveVM::LFO());
    Reference<ZoveVM::LFO> second(new (*Strova::Detail::kStandardAllocator) ZoveVM::LFO());
    display->OnStoreObject(data, Reference<Strova::Object>(first.Get()));
    display->OnStoreObject(data, Reference<Strova::Object>(second.Get()));
    // A script LFO has three watched values, against two for a parameter set.
    EXPECT_EQ(Impl().watchedCount, 3u);
    EXPECT_EQ(Impl().source.Get(), second.Get()) << "the second replaces the first";
    Strova::Object* stored = nullptr;
    display->OnQueryObject(data, stored);
    EXPECT_EQ(stored, second.Get()) << "kept as a property too";

    second->SetShape(0.25f);
    const u32 changes = second->changes;
    Drag(64.0f);
    EXPECT_FLOAT_EQ(second->shape, 0.75f);
    EXPECT_EQ(second->changes, changes + 2) << "one change per drag step";
    // A fresh LFO given the same shape must agree in its derived values too, which shows that
    // dragging updates them and not just the shape.
    ZoveVM::LFO model;
    model.SetShape(0.75f);
    EXPECT_EQ(second->r, model.r);
    EXPECT_EQ(second->curve, model.curve);
    // One opening stage, one for each of the two drag steps, and one closing stage.
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 1, 2}));
    Drag(200.0f);
    EXPECT_EQ(second->shape, 1.0f);
    // 0.5 is the shape a new LFO starts with.
    EXPECT_EQ(first->shape, 0.5f) << "the replaced LFO is left alone";
    // Drawn (in a viewport of its own from here on).
    ASSERT_EQ(Refresh().size(), 1u);

    // Removing the property also drops the binding and the reference to the source, so nothing is
    // drawn afterwards.
    display->OnRemoveObject(data);
    EXPECT_EQ(Impl().watchedCount, 0u);
    EXPECT_TRUE(Impl().source.IsNull());
    EXPECT_TRUE(Refresh().empty());
    // Cleared first, because a query that finds nothing may leave the pointer as it was.
    stored = nullptr;
    display->OnQueryObject(data, stored);
    EXPECT_EQ(stored, nullptr);
}
} // namespace
