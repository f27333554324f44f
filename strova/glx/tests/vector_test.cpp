#include "strova/glx/vector.h"

#include "strova/glx/tests/list_fixture.h"
#include "strova/glx/tests/sheet_fixture.h"

#include <cmath>
#include <limits>

using namespace RazTest;

namespace
{
struct VectorTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        owner = Make();
        vector = new (*Strova::Detail::kStandardAllocator) Vector(Vector::CreateFunction([this](u32 i) -> RAZ::Object& {
            asked.push_back(i);
            return *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        }));
        hold = vector;
        vector->SetParent(*owner);
        SetEventHandler(*owner, Keys::kListSelect, [this](RAZ::Object&, Msg& m) {
            requests.push_back(ReadArgument<u32>(m, Keys::kIndex, 99));
            return true;
        });
        // A view over a long content, so that any range fits.
        view = RAZ::Detail::CreateView(false, false, false);
        extent = new (*Strova::Detail::kStandardAllocator) Sized(Size(100.0f, 1e6f));
        RAZ::Detail::SetViewTarget(*view, *extent);
    }
    void TearDown() override
    {
        GetDesktop().SetFocus(Null());
        vector->Detach();
        hold = nullptr;
        owner = nullptr;
        view = nullptr;
        extent = nullptr;
        AnimFixture::TearDown();
    }
    // Padding (5, 7, 5, 3), 100 wide, compiled once with no items.
    void Pad()
    {
        vector->SetStyle(*ListFixture::Styled({{"padding", {5, 7, 5, 3}}}));
        vector->SetRect(Rect(0, 0, 100, 100));
        ListFixture::Lay(*vector);
        asked.clear();
    }
    // One aligning pass over a view of the given range with the vector at the position.
    void Align(float position, float range)
    {
        view->SetViewSize(Size(100.0f, range));
        view->SetViewRange(Size(100.0f, range));
        vector->view = view.Get();
        vector->position = Point(0.0f, position);
        if (vector->IsPopulating())
            Vector::OnAlign<true, true>(*vector, vector->layoutData);
        else
            Vector::OnAlign<false, true>(*vector, vector->layoutData);
    }
    std::vector<u32> TakeAsked()
    {
        std::vector<u32> taken;
        taken.swap(asked);
        return taken;
    }
    static std::vector<u32> Range(u32 from, u32 to)
    {
        std::vector<u32> out;
        for (u32 i = from; i <= to; ++i)
            out.push_back(i);
        return out;
    }
    std::set<u32> Selected()
    {
        AbstractList::Selection s;
        vector->OnGetSelection(s);
        std::set<u32> out;
        for (const auto& e : s)
            out.insert(e.key);
        return out;
    }

    Reference<RAZ::Object, false> owner;
    Vector* vector = nullptr;
    Reference<Strova::Object, false> hold;
    Reference<ViewPort::View, false> view;
    Reference<RAZ::Object, false> extent;
    std::vector<u32> asked;
    std::vector<u32> requests;
};

TEST_F(VectorTest, TheWindowBuildsOnlyTheVisibleItemsPlusTwo)
{
    Pad();
    vector->SetNumItem(1000);
    Align(-50.0f, 100.0f);
    EXPECT_EQ(vector->first, 2);
    EXPECT_EQ(vector->liveCount, 7);
    EXPECT_EQ(TakeAsked(), Range(2, 8));
    EXPECT_EQ(vector->GetNumChildren(), 7u);
    EXPECT_EQ(vector->live[0]->GetRect(), Rect(5.0f, 47.0f, 90.0f, 20.0f)) << "item 2 at padding + 40";

    Align(-59.0f, 100.0f);
    EXPECT_EQ(vector->first, 2);
    EXPECT_TRUE(TakeAsked().empty()) << "the same window only repositions";
    Align(-60.0f, 100.0f);
    EXPECT_EQ(TakeAsked(), Range(3, 9));
    EXPECT_EQ(vector->GetNumChildren(), 7u) << "the old items left";

    Align(-60.0f, 80.0f);
    EXPECT_TRUE(TakeAsked().empty()) << "a smaller view keeps the items";
    vector->Rebuild();
    Align(-60.0f, 90.0f);
    EXPECT_EQ(TakeAsked(), Range(3, 8)) << "4.5 rounds to 4: six items";

    vector->Rebuild();
    Align(30.0f, 100.0f);
    EXPECT_EQ(TakeAsked(), Range(0, 6)) << "a positive position starts at 0";
    Align(-60.0f, 0.5f);
    EXPECT_TRUE(TakeAsked().empty()) << "a view below one unit touches nothing";

    vector->SetNumItem(3);
    Align(0.0f, 100.0f);
    EXPECT_EQ(TakeAsked(), Range(0, 2));
    Vector::OnAccommodate<true>(*vector, vector->layoutData);
    EXPECT_EQ(vector->layoutData.measured.height, 70.0f) << "60 plus the padding";
}

TEST_F(VectorTest, InAViewPortScrollingMovesTheWindow)
{
    Reference<ViewPort> viewport(new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, false));
    viewport->EnableViewBars(false, false);
    viewport->SetParent(*owner);
    viewport->SetContent(*vector);
    viewport->SetRect(Rect(0, 0, 100, 100));
    vector->SetNumItem(1000);
    ListFixture::Lay(*viewport);
    EXPECT_EQ(viewport->GetView().GetMaxRange().height, 20000.0f);
    TakeAsked();
    EXPECT_EQ(vector->first, 0);
    EXPECT_EQ(vector->liveCount, 7);
    EXPECT_EQ(vector->GetNumChildren(), 7u);
    viewport->GetView().SetOffset(Point(0.0f, 50.0f));
    ListFixture::Lay(*viewport);
    EXPECT_EQ(TakeAsked(), Range(2, 8));
    viewport->SetContent(*Make());
    viewport = nullptr;
}

TEST_F(VectorTest, TheItemSizeComesFromTheStyleAndFallsBackTo20)
{
    struct Case
    {
        std::vector<float> value;
        bool present;
        float expected;
    } cases[] = {
        {{12.5f, 3.0f}, true, 12.5f}, {{0.0f}, true, 20.0f},   {{-5.0f}, true, 20.0f},
        {{std::nanf("")}, true, 20.0f}, {{INFINITY}, true, 20.0f}, {{}, true, 20.0f}, {{}, false, 20.0f},
    };
    for (const Case& c : cases)
    {
        Reference<Style, false> style = c.present ? ListFixture::Styled({{"item-size", c.value}}) : ListFixture::Styled({});
        EXPECT_EQ(Vector::CStyle::Retrieve(*style).itemSize, c.expected) << (c.value.empty() ? 0.0f : c.value[0]);
        EXPECT_EQ(&Vector::CStyle::Retrieve(*style), &Vector::CStyle::Retrieve(*style)) << "cached on the style";
    }
    vector->SetStyle(*ListFixture::Styled({{"item-size", {0.0f}}}));
    vector->SetRect(Rect(0, 0, 100, 100));
    vector->SetNumItem(3);
    ListFixture::Lay(*vector);
    ASSERT_EQ(vector->GetNumChildren(), 3u);
    EXPECT_EQ(vector->live[2]->GetRect(), Rect(0.0f, 40.0f, 100.0f, 20.0f));
}

TEST_F(VectorTest, SelectionIsASetOfIndexesPrunedSilently)
{
    Pad();
    vector->SetNumItem(10);
    for (u32 i : {9u, 2u, 7u})
        vector->OnSelect(i);
    EXPECT_EQ(Selected(), (std::set<u32>{2, 7, 9}));
    EXPECT_EQ(RAZ::GetFocus(*vector), 2u);
    vector->SetNumItem(5);
    EXPECT_EQ(Selected(), (std::set<u32>{2}));
    EXPECT_TRUE(requests.empty()) << "pruning asks nothing";

    Align(0.0f, 100.0f);
    EXPECT_TRUE(vector->live[2]->CheckState(RAZ::Object::kSelected)) << "a rebuilt item shows its selection";
    EXPECT_FALSE(vector->live[1]->CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(vector->OnGetIndex(*vector->live[3]), 3u);
    vector->OnDeselect(2);
    EXPECT_FALSE(vector->live[2]->CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(Selected().empty());

    vector->Clear();
    vector->OnSelect(3);
    EXPECT_FALSE(vector->SelectNext(false)) << "no items: no step";
    EXPECT_FALSE(vector->SelectPrev(true));
    EXPECT_EQ(Selected(), (std::set<u32>{3}));
}

TEST_F(VectorTest, APopulateCallbackFillsTheWindowAndMayLeaveSlotsEmpty)
{
    Pad();
    std::vector<std::pair<int, int>> calls;
    bool fill = true;
    vector->SetPopulateCallback([&](int first, int count, RAZ::Object** items) {
        calls.emplace_back(first, count);
        for (int k = 0; fill && k < count; ++k)
            items[k] = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    });
    vector->SetNumItem(100);
    vector->OnSelect(4);
    Align(-50.0f, 100.0f);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 7}}));
    EXPECT_EQ(vector->GetNumChildren(), 7u);
    EXPECT_TRUE(vector->live[2]->CheckState(RAZ::Object::kSelected));

    // The old items die when they leave; the callback fills nothing of the new window.
    fill = false;
    Align(-70.0f, 100.0f);
    EXPECT_EQ(calls.back(), (std::pair<int, int>{3, 7}));
    EXPECT_EQ(vector->GetNumChildren(), 0u);
    Align(-75.0f, 100.0f);
    EXPECT_EQ(calls.size(), 2u) << "the same window only repositions what is there";

    vector->Clear();
    Align(0.0f, 100.0f);
    EXPECT_EQ(calls.back(), (std::pair<int, int>{0, 0})) << "called also for no items";
}

TEST_F(VectorTest, ADescendantTakingTheFocusHandsItToTheVector)
{
    Pad();
    vector->SetNumItem(4);
    Align(0.0f, 100.0f);
    GetDesktop().SetFocus(*vector->live[1]);
    EXPECT_EQ(&GetDesktop().GetFocus(), vector);
}
} // namespace

namespace
{
using VectorSheetTest = SheetFixture;

TEST_F(VectorSheetTest, ASheetsItemSizeOfZeroCountsAsTheDefault)
{
    files[L"v.txt"] = "V: { item-size: 0; }; W: { item-size: 12; }; X: { margin: 1; };";
    const StyleSheet& sheet = Sheet(L"v.txt");
    const float expected[3] = {20.0f, 12.0f, 20.0f};
    const char* names[3] = {"V", "W", "X"};
    for (int i = 0; i < 3; ++i)
    {
        const Style* style = Child(sheet, {names[i]});
        ASSERT_NE(style, nullptr) << names[i];
        EXPECT_EQ(Vector::CStyle::Retrieve(*style).itemSize, expected[i]) << names[i];
    }
}
} // namespace
