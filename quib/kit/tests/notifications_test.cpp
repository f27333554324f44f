// Notifications, message boxes and the button switches on the fake clock (no display).
#include "quib/kit/notifications.h"
#include "quib/kit/tests/clock_window.h"

#include "strova/core/weak_reference.h"
#include "strova/glx/utilities.h"

#include <vector>

namespace KitTest
{
namespace
{
using namespace Quib;
using WView = ArrayViewOfType<const wchar_t>;

// The length comes from wcslen, so the array gets the letters without the terminator and a text
// ends at its first zero.
Array<wchar_t> W(const wchar_t* text) { return Array<wchar_t>(WView(text, static_cast<u32>(std::wcslen(text)))); }

struct NotificationsTest : ClockWindow
{
    // Searched afresh at each call, because the panel comes and goes with its rows. Only direct
    // children of the host are looked at, and the result is null when there is no panel.
    Notifications* Panel() const
    {
        for (RAZ::Core::Object* c = (*host)->GetFirstChild(); c; c = c->GetNextSibling())
            if (c->Is<Notifications>()) return static_cast<Notifications*>(c);
        return nullptr;
    }
    // The row must have a child, as the first one is taken for its label without a check.
    static RAZ::Object& LabelOf(RAZ::Core::Object& row) { return static_cast<RAZ::Object&>(*row.GetFirstChild()); }
};

// Rows are raised at passes 0, 12 and 24, which is 0, 0.4 and 0.8 seconds. The loop runs to 6
// seconds, when the youngest is about 5.2 seconds old and all three must be gone.
TEST_F(NotificationsTest, RowsStackInOrderAndEachLivesAboutThreeAndAHalfSeconds)
{
    const float tick = 1.0f / 30.0f;
    struct Raised
    {
        float start;
        // Weak, so that keeping the record does not keep the row alive and spoil the check that it
        // has gone.
        Strova::Detail::WeakReference<RAZ::Object> row;
    };
    std::vector<Raised> raised;
    float time = 0;
    // Shows at the end that the order check was really reached, should the loop or its tick be
    // changed.
    bool orderChecked = false;
    for (int i = 0; time < 6.0f; ++i, time += tick)
    {
        if (i == 0 || i == 12 || i == 24)
        {
            ShowNotification(**host, W(i == 0 ? L"first" : i == 12 ? L"second" : L"third"));
            ASSERT_NE(Panel(), nullptr);
            // New rows are added at the end of the list, so the last child is the one just raised.
            raised.push_back({time, Strova::Detail::WeakReference<RAZ::Object>(
                                         static_cast<RAZ::Object&>(*Panel()->list.GetLastChild()))});
        }
        // Pass 40 is at 1.33 seconds, when the rows are about 1.33, 0.93 and 0.53 seconds old.
        if (i == 40)
        {
            // All three open: the first on top.
            ASSERT_EQ(Panel()->list.GetNumChildren(), 3u);
            RAZ::Core::Object* c = Panel()->list.GetFirstChild();
            EXPECT_EQ(Narrow(RAZ::GetText(LabelOf(*c))), "first");
            const float y0 = RAZ::GetAbsRect(static_cast<RAZ::Object&>(*c)).origin.y;
            const float y1 = RAZ::GetAbsRect(static_cast<RAZ::Object&>(*c->GetNextSibling())).origin.y;
            const float y2 = RAZ::GetAbsRect(static_cast<RAZ::Object&>(*c->GetNextSibling()->GetNextSibling())).origin.y;
            EXPECT_LT(y0, y1);
            EXPECT_LT(y1, y2);
            orderChecked = true;
        }
        for (const Raised& r : raised)
        {
            const float age = time - r.start;
            // A row counts as gone once it is destroyed or merely unlinked. The null check has to
            // come first, before the row is used.
            const bool present = !RAZ::Detail::IsNull(*r.row) && r.row->IsLinked();
            // Ages up to 0.1 and between 3.4 and 3.6 are left unchecked: at 30 ticks a second, a
            // life of about 3.5 seconds may end a tick to either side.
            if (age > 0.1f && age <= 3.4f)
            {
                EXPECT_TRUE(present) << "age " << age;
            }
            if (age >= 3.6f)
            {
                EXPECT_FALSE(present) << "age " << age;
            }
        }
        // Time moves on only after the checks, so a row raised in this pass is seen at age 0.
        Tick(tick);
    }
    EXPECT_TRUE(orderChecked);
    EXPECT_EQ(raised.size(), 3u);
    EXPECT_EQ(Panel(), nullptr) << "the empty panel left its host";
}

TEST_F(NotificationsTest, AnEmptiedPanelGoesAndALaterNotificationBuildsANewOne)
{
    ShowNotification(**host, W(L"one"));
    // An empty Panel() only shows that the panel left the host; the weak reference also shows that
    // nothing keeps it alive.
    Strova::Detail::WeakReference<RAZ::Object> first(*Panel());
    // The addresses are compared, so this must be the sheet's own style and not just an equal one.
    EXPECT_EQ(&Panel()->GetStyle(), graphics.root->QueryChildByID(Key("Notifications"), nullptr));
    EXPECT_EQ(&LabelOf(*Panel()->list.GetFirstChild()).GetStyle(),
              graphics.root->QueryChildByID(Key("Notifications"), nullptr)->QueryChildByID(Key("Item"), nullptr));
    ShowNotification(**host, W(L"two"));
    EXPECT_EQ(Panel()->list.GetNumChildren(), 2u) << "one panel per host";
    // The loop stops as soon as the panel is gone; the limit of 200 turns a panel that stays into
    // a failure below.
    for (int i = 0; i < 200 && Panel(); ++i) Tick();
    EXPECT_EQ(Panel(), nullptr);
    EXPECT_TRUE(RAZ::Detail::IsNull(*first)) << "destroyed with its last reference";
    ShowNotification(**host, W(L"three"));
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(Panel()->list.GetNumChildren(), 1u);
}

TEST_F(NotificationsTest, ALongTextStaysOnOneLine)
{
    (*host)->SetRect(RAZ::Rect(0, 0, 120, 600));
    ShowNotification(**host, W(L"short"));
    ShowNotification(**host, W(L"a notification far too long for the narrow view it is shown in, kept on one line"));
    for (int i = 0; i < 30; ++i) Tick();
    ASSERT_NE(Panel(), nullptr);
    RAZ::Core::Object* first = Panel()->list.GetFirstChild();
    const float one = LabelOf(*first).size.height;
    // Two rows that were never laid out would both be 0 high and pass the comparison, so the
    // height must be above 0 first.
    EXPECT_GT(one, 0.0f);
    EXPECT_EQ(LabelOf(*first->GetNextSibling()).size.height, one);
}

TEST_F(NotificationsTest, EmitNotificationReachesOnlyAViewThatHandlesIt)
{
    // A child of the host, so that its message has the host above it to reach.
    Reference<RAZ::Object> source = Make<RAZ::Object>();
    source->SetParent(**host);
    EXPECT_FALSE(EmitNotification(*source, W(L"lost"), Key(3u)));
    EXPECT_EQ(Panel(), nullptr) << "nothing shown";

    Key domain;
    (*host)->SetDelegate(kNotification, [&](RAZ::Object&, RAZ::Msg& m) {
        // False leaves every other message unhandled here; the true below is what makes
        // EmitNotification report success.
        if (m.key != kNotification) return false;
        domain = RAZ::ReadArgument<Key>(m, kDomain, Key());
        // The text is the argument under the empty key, while the domain has a key of its own.
        ShowNotification(**host, RAZ::ReadArgument<Array<wchar_t>>(m, Key(), Array<wchar_t>()));
        return true;
    });
    EXPECT_TRUE(EmitNotification(*source, W(L"found"), Key(3u)));
    EXPECT_EQ(domain, Key(3u));
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(Narrow(RAZ::GetText(LabelOf(*Panel()->list.GetFirstChild()))), "found");
    source->Detach();
}

TEST_F(NotificationsTest, AMessageBoxShowsBytesAsCharactersAndWrapsLongLines)
{
    const char bytes[] = {'a', static_cast<char>(0xE4), 'z'};
    const Array<char> narrow[] = {Array<char>(ArrayViewOfType<const char>(bytes, 3))};
    Reference<SectionForm> box = CreateMessageBox(graphics, W(L"Error"), ArrayViewOfType<const Array<char>>(narrow, 1));
    ASSERT_EQ(box->body->GetNumChildren(), 1u);
    auto& paragraph = static_cast<RAZ::Object&>(*box->body->GetFirstChild());
    const Array<wchar_t>& text = RAZ::GetText(paragraph);
    // At least three rather than exactly three: enough for the indexing below, whatever may follow
    // the letters.
    ASSERT_GE(text.GetSize(), 3u);
    EXPECT_EQ(text[0], L'a');
    // Where char is signed this byte is -28, and widening it directly would give a quite different
    // character. The value has to pass through an unsigned byte to come out as 0xE4.
    EXPECT_EQ(text[1], static_cast<wchar_t>(0xE4)) << "the byte's value, not a decoded or signed one";
    EXPECT_EQ(text[2], L'z');
    EXPECT_EQ(&paragraph.GetStyle(), &graphics[Graphics::kMessage]);
    EXPECT_EQ(Narrow(RAZ::GetText(*box->header)), "Error");

    const Array<wchar_t> wide[] = {W(L"Short."), W(L"A message line long enough to need several lines in a narrow box")};
    Reference<SectionForm> wrapped = CreateMessageBox(graphics, W(L"Success"), ArrayViewOfType<const Array<wchar_t>>(wide, 2));
    wrapped->SetParent(**host);
    // Equal least and greatest widths pin the box at 160, while the height is free to grow with
    // the wrapped lines.
    RAZ::SetBounds(*wrapped, Key("narrow"), RAZ::Size(160, 0), RAZ::Size(160, 1e9f));
    Tick();
    Tick();
    auto& shortLine = static_cast<RAZ::Object&>(*wrapped->body->GetFirstChild());
    auto& longLine = static_cast<RAZ::Object&>(*wrapped->body->GetLastChild());
    EXPECT_GT(shortLine.size.height, 0.0f);
    // One line would be about as high as the short one and two about twice that, so 1.5 tells them
    // apart without depending on the exact font height.
    EXPECT_GT(longLine.size.height, 1.5f * shortLine.size.height) << "wrapped";
    wrapped->Detach();

    Reference<SectionForm> bare = CreateMessageBox(graphics, W(L"T"), ArrayViewOfType<const Array<wchar_t>>());
    // No lines still give a box, with an empty body.
    EXPECT_EQ(bare->body->GetNumChildren(), 0u);
}

TEST_F(NotificationsTest, DisableThenEnableRestoresTextStateAndAction)
{
    Reference<RAZ::Button> button = Make<RAZ::Button>(W(L"Next"));
    button->SetParent(**host);
    int clicks = 0;
    EnableButton(*button, W(L"Next"), [&] { ++clicks; });
    DisableButton(*button, W(L"Wait"));
    EXPECT_EQ(Narrow(RAZ::GetText(*button)), "Wait");
    EXPECT_TRUE(Disabled(*button));
    EXPECT_FALSE(button->MouseEnabled().Get<0>());
    // Disabling takes the mouse-down handler away altogether, so enabling has to be given the
    // action again.
    EXPECT_EQ(button->SearchDelegate(RAZ::Keys::kMouseDown), nullptr);
    EnableButton(*button, W(L"Next"), [&] { ++clicks; });
    EXPECT_EQ(Narrow(RAZ::GetText(*button)), "Next");
    EXPECT_FALSE(Disabled(*button));
    EXPECT_TRUE(button->MouseEnabled().Get<0>());
    EXPECT_FALSE(RightClick(*button)) << "a right press goes on to the menus";
    EXPECT_EQ(clicks, 0);
    Click(*button);
    // Both actions raise the same counter, so exactly 1 also shows that the first was not left in
    // place beside the second.
    EXPECT_EQ(clicks, 1);
    button->Detach();
}
} // namespace
} // namespace KitTest
