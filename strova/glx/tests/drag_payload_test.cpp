/*
 * Drag payloads are objects kept with the drag's source: StartDrag puts one there, and GetDragType
 * and GetDragPayload read it back by its runtime type, during the drag and after it. A target
 * under the mouse is asked through OnDragOver and takes the drag only if the payload has the type
 * it wants. The fixture builds a window over a null platform window and makes it current. The drag
 * processor is static state, so it is reset before and after each test.
 */
#include "strova/glx/drag_payload.h"
#include "strova/glx/tests/raz_fixture.h"

namespace RazTest
{
namespace
{
using Host = Strova::RAZ::Core::Window;
using Samples = ObjectOf<int>;
using Paths = ObjectOf<float>;

// Accepts drags that carry samples.
class SampleTarget : public RAZ::Object
{
public:
    bool OnDragOver(RAZ::Object& source) override
    {
        // Counted so that a test can tell a refusal from a target that was not asked.
        ++asked;
        return GetDragPayload<Samples>(source) != nullptr;
    }
    int asked = 0;
};

struct DragPayloadTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        Host::Processor::self = Host::Processor();
        Host::InstallMouseUpdate(true);
        platform.emplace_back(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform.back(), Strova::Detail::gNullObject));
        window.back()->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, 200, 100}, 1);
        Host::st_current = window.back().Get();
    }
    void TearDown() override
    {
        // The order matters: the drag ends while its target still exists, objects leave their
        // container before the window goes, and the window goes before the platform window it was
        // built on.
        Host::Processor::CancelDrag();
        for (auto& o : attached) o->Detach();
        attached.clear();
        window.clear();
        platform.clear();
        Host::Processor::self = Host::Processor();
        RazFixture::TearDown();
    }
    // Places the object where a mouse at (10, 10) is over it, and keeps it for TearDown to detach.
    template <class T> T& Add(Reference<T> o)
    {
        o->SetParent(*window.back()->container);
        o->SetRect(Rect(0, 0, 100, 100));
        attached.emplace_back(o);
        return *o;
    }
    template <class T> static Reference<T> New() { return Reference<T>(new (*Strova::Detail::kStandardAllocator) T()); }

    std::vector<Reference<System::Window>> platform;
    std::vector<Reference<RAZ::Window>> window;
    std::vector<Reference<RAZ::Object>> attached;
};

TEST_F(DragPayloadTest, TheSlotHoldsTheLastPayloadAndItsType)
{
    auto source = Make();
    EXPECT_EQ(GetDragType(*source), kZeroKey);
    EXPECT_EQ(GetDragPayload<Samples>(*source), nullptr);

    auto samples = New<Samples>();
    auto paths = New<Paths>();
    EXPECT_EQ(&StartDrag(*source, samples, 0, 0), &*samples);
    // One count is the local reference, the other is the slot's.
    EXPECT_EQ(samples->GetRetainCount(), 2u);
    Host::Processor::CancelDrag();
    StartDrag(*source, &*paths, 0, 0);
    EXPECT_EQ(samples->GetRetainCount(), 1u) << "the first payload is let go";
    EXPECT_EQ(GetDragType(*source), Key(RunTimeTypeIndex<Paths>::value));
    Host::Processor::CancelDrag();
    EXPECT_EQ(GetDragType(*source), Key(RunTimeTypeIndex<Paths>::value)) << "kept after the drag";
    EXPECT_EQ(GetDragPayload<Paths>(*source), &*paths);
    EXPECT_EQ(GetDragPayload<Samples>(*source), nullptr);

    // The slot keeps a payload whose starter let it go.
    Paths* raw = &*paths;
    paths = nullptr;
    EXPECT_EQ(raw->GetRetainCount(), 1u);

    using Widget = ObjectOf<RAZ::Object*>;
    Reference<Widget> widget(new (*Strova::Detail::kStandardAllocator) Widget(&*source));
    StartDrag(*source, *widget, 0, 0);
    EXPECT_EQ(GetDragType(*source).value, RunTimeTypeIndex<Widget>::value);
}

TEST_F(DragPayloadTest, ATargetForAnotherPayloadLeavesTheDragUntaken)
{
    SampleTarget& target = Add(New<SampleTarget>());
    // The mouse has to be over the target first: StartDrag asks for a taker within the call, and
    // the checks follow it without another move.
    window.back()->OnMouseMove(10, 10);
    auto source = Make();
    StartDrag(*source, New<Paths>(), 0, 0);
    EXPECT_GT(target.asked, 0);
    EXPECT_EQ(&GetDesktop().GetDragOver(), &Null());
    Host::Processor::CancelDrag();

    StartDrag(*source, New<Samples>(), 0, 0);
    EXPECT_EQ(&GetDesktop().GetDragOver(), &target);
}
} // namespace
} // namespace RazTest
