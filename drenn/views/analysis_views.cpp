/*
 * Feeds a progress bar from the clock and rebuilds a transient overlay each time it is aligned.
 * ShowAnalysisProgressBar makes a bar that reads the analysis' progress on each tick and exits by
 * itself. TransientsView looks up the view around it in OnSetLayout, and OnAlign takes its height
 * and pixel scale from there; a Shift press moves the block and asks for a new alignment.
 */
#include "drenn/views/analysis_views.h"

#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/geometry.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/keys.h"

#include <cmath>

namespace Drenn
{
using namespace Strova;

namespace
{
constexpr Key kProgress{"Progress"};
// Transients are drawn from 50 Hz at the bottom to 20 kHz at the top.
constexpr float kLowest = 50.0f, kHighest = 20000.0f;

Address GraphicAt(Key key) { return Address(Data::Detail::TypeIndexOf<System::Graphic>(), key); }

void Store(RAZ::Object& object, Key key, System::Graphic& graphic)
{
    Reference<Strova::Object> held(&graphic);
    object.OnStoreObject(GraphicAt(key), std::move(held));
}

// The points are copied into an array of their own, so the caller may clear and refill its list as
// soon as this returns.
System::Graphic& MakeGraphic(System::Primitive kind, const RAZ::Detail::Points& points)
{
    Array<System::Point<float>> vertices;
    for (const RAZ::Point& p : points) vertices.Push(System::Point<float>{p.x, p.y});
    return RAZ::Core::desktop->renderer->CreatePrimitives(kind, vertices.GetView(), 0, 1.0f);
}

class AnalysisProgressBar final : public RAZ::Object
{
public:
    // progress points into the analysis, which the analysis member keeps alive as long as the bar.
    AnalysisProgressBar(DSP::SampleDisplay& owner, const Analysis& a)
        : display(&owner), analysis(&a), progress(&a.GetProgress())
    {
        SetID(kProgress);
    }
    ~AnalysisProgressBar() override
    {
        // The store lets go of the value before the member itself goes.
        OnRemoveObject(Address(RAZ::Value::GetTypeIndex(), Key()));
    }
    void OnClock(float) override
    {
        Realign();
        if (progress->IsDone())
        {
            // The clock goes off first: another tick would find the analysis done again and start
            // a second exit.
            EnableOnClock(false);
            RAZ::Exit(*this, true);
        }
        else
            value.Set(progress->GetFraction());
    }

    DSP::SampleDisplay* display;
    Reference<const Analysis> analysis;
    const AnalysisProgress* progress;
    RAZ::Value value;
};
} // namespace

TransientsView::TransientsView(const Analysis& a) : analysis(&a), view(&RAZ::Detail::GetNullView()) {}

TransientsView::~TransientsView() = default;

// Measuring stays with the style's standard layout. The containing view depends on where the
// object was placed, so it is looked up here; until then the null view stands in.
void TransientsView::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction& accommodateFunction,
                                 RAZ::Core::LayoutFunction& alignFunction)
{
    accommodateFunction = RAZ::Detail::GetStandardLayout(ApplyStyle()).accommodate;
    alignFunction = &TransientsView::OnAlign;
    view = Reference<RAZ::ViewCoordinates>(&RAZ::GetContainingView(*this));
}

void TransientsView::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& self = static_cast<TransientsView&>(object);
    const float H = self.view->GetViewRange().height;
    Analysis::Transients transients;
    self.analysis->GetTransients(0, transients);
    RAZ::Detail::Points& points = RAZ::Detail::TakePointWorkspace();
    points.Clear();
    // H ln(f / 50) / ln 400.
    const float scale = H * 0.1669041f * 0.6931472f;
    // 0.6931472 is ln 2, which turns log2 into ln, and 0.1669041 is 1 / ln 400. 1000 Hz gives
    // log2(20) = 4.32 times 0.1157 H, half the height.
    auto y = [scale](float f) { return (std::log2(f) - std::log2(kLowest)) * scale; };
    for (u32 i = 0; i < transients.GetSize(); ++i)
    {
        const Analysis::Transient& t = transients.GetValue(i);
        // The negated test also drops a NaN low.
        if (!(t.low < kHighest)) continue;
        const float x = static_cast<float>(transients.GetKey(i));
        points.Push(RAZ::Point(x, y(std::max(t.low, kLowest))));
        points.Push(RAZ::Point(x, y(std::min(t.high, kHighest))));
    }
    Store(self, Key(), MakeGraphic(System::kPrimitiveLines, points));
    points.Clear();
    const float p = self.view->GetPixelScale().width;
    // Both edges move outward to multiples of p, so the rectangle covers the whole block. Until a
    // Shift press places it, the block starts at 2^32.
    const float x0 = std::floor(self.blockStart / p) * p;
    const float x1 = std::ceil((self.blockStart + self.blockLength) / p) * p;
    RAZ::Detail::AddRectFill(points, RAZ::Rect(x0, 0.0f, x1 - x0, H));
    Store(self, kHighlight, MakeGraphic(System::kPrimitiveTriangles, points));
    points.Clear();
    self.renderer->OnAlign(object, layoutData);
}

bool TransientsView::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kMouseDown || !(System::GetModifierKeys() & 1)) return false;
    const float x = RAZ::GetMousePosition(*this).x;
    // Rounds down to the step grid: x = 300 gives floor(2.34) * 128 = 256.
    blockStart = std::floor(x / blockStep) * blockStep;
    Realign();
    return true;
}

TransientsView& CreateTransientDisplay(const Analysis& analysis)
{
    return *new (*Strova::Detail::kStandardAllocator) TransientsView(analysis);
}

void ShowAnalysisProgressBar(DSP::SampleDisplay& display, const Analysis& analysis)
{
    if (analysis.GetProgress().IsDone()) return;
    // The search goes by ID alone, so a bar that is still fading out counts too, whichever
    // analysis it belongs to.
    for (RAZ::Core::Object* c = display.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == kProgress) return;
    Reference<AnalysisProgressBar> bar(new (*Strova::Detail::kStandardAllocator) AnalysisProgressBar(display, analysis));
    // The stored value is the bar's own member, so a query at this address reads what OnClock last
    // set.
    Reference<Strova::Object> value(&bar->value);
    bar->OnStoreObject(Address(RAZ::Value::GetTypeIndex(), Key()), std::move(value));
    bar->EnableMouse(false, false);
    bar->SetStyle(*display.GetStyle().QueryChildByID(kProgress, Strova::Detail::NullInstance<RAZ::Style>::instance));
    RAZ::Enter(*bar, RAZ::kEnterFade);
    bar->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    bar->SetParent(display);
    bar->EnableOnClock(true);
}
} // namespace Drenn
