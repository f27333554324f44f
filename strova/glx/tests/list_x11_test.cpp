// A list in a real window under Xvfb: xdotool clicks with Shift and Control (Command on this
// platform) and presses keys, and the owner sees the requests the list makes.
#include "strova/glx/list.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/tests/mesa_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova;
using namespace Strova::RAZ;
using Lines = std::vector<std::string>;

// Input takes the whole way round: Do has xdotool send it to the X server, Frame brings it into
// the toolkit, the list asks its owner, and the handlers set in OpenList write the request to log.
// The list is a plain pointer with a reference taken by hand, so OpenList and TearDown have to
// stay in balance.
class ListX11Test : public MesaFixture
{
protected:
    void SetUp() override
    {
        MesaFixture::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base set-up comes
        // back here and has to be asked for.
        if (HasFatalFailure()) return;
        // The processor is one static object for the whole process. It is replaced here and again
        // in TearDown, so buttons or hover left by one test do not reach the next.
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
    }
    void TearDown() override
    {
        // Null when the test stopped before OpenList made the list.
        if (list)
        {
            // Out of the container first, then the reference taken in OpenList is given back, both
            // ahead of the base tear-down.
            list->Detach();
            Strova::Detail::Release<Core::Object>(list);
        }
        list = nullptr;
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    Platform::Windowing::NativeWindow& Native()
    {
        // Dereferences platform, so it may be called only after OpenList has created the window.
        return *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    }
    std::string Id() { return std::to_string(Native().GetHandle()); }
    // A 120 x 220 window holding a list of ten items 20 high at (10, 10), whose owner (the
    // window's container) grants every selection and writes down what it hears.
    void OpenList()
    {
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, 120, 220);
        platform->SendTop();
        // The server shows and focuses a window in its own time. Keys sent by xdotool without a
        // window go to whichever one has the focus, so a key case started earlier could miss this
        // one.
        ASSERT_TRUE(Wait([&] { return Native().IsVisible() && Native().IsKeyWindow(); }));
        // The new size arrives later too; the layout below counts on the canvas being 120 wide.
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 120; }));
        list = new (*Strova::Detail::kStandardAllocator) RAZ::List();
        // The fixture's own reference, released in TearDown; it keeps the pointer good whatever
        // the parent does.
        Strova::Detail::Retain<Core::Object>(list);
        list->SetParent(*window->container);
        list->SetRect(Rect(10, 10, 100, 200));
        for (int i = 0; i < 10; ++i)
        {
            auto* item = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
            item->SetParent(*list);
            // Ten items of 20 fill the list's height of 200 exactly. Item i covers window y from
            // 10 + 20i to 30 + 20i, which Click relies on.
            item->SetRect(Rect(0, 20.0f * i, 100, 20));
        }
        Frame();
        RAZ::Object& owner = *window->container;
        // 99 is the index of no item, so a message without its index fails the comparison instead
        // of passing for item 0.
        SetEventHandler(owner, Keys::kListSelect, [this](RAZ::Object&, Msg& m) {
            log.push_back("select " + std::to_string(ReadArgument<u32>(m, Keys::kIndex, 99)) + " " +
                          std::to_string(ReadArgument<bool>(m, Keys::kState, false)));
            return true;
        });
        SetEventHandler(owner, kListLoad, [this](RAZ::Object&, Msg& m) {
            log.push_back("load " + std::to_string(ReadArgument<u32>(m, Keys::kIndex, 99)));
            return true;
        });
    }
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    // A set, so the comparison does not depend on the order in which the list reports its
    // selection.
    std::set<u32> Selected()
    {
        AbstractList::Selection s;
        list->OnGetSelection(s);
        std::set<u32> out;
        for (const auto& e : s)
            out.insert(e.key);
        return out;
    }
    // Clicks the middle of item i with the keys held.
    void Click(int i, const std::string& held = "", const std::string& repeat = "1")
    {
        // For item 5 this is y 120, the middle of 110 to 130; x 50 lies inside the list, which
        // spans 10 to 110.
        Do({"mousemove", "--window", Id(), "50", std::to_string(20 + 20 * i)});
        if (!held.empty()) Do({"keydown", held});
        Do({"click", "--repeat", repeat, "--delay", "60", "1"});
        // The server keeps the key down until told otherwise, and the next case would be clicked
        // with it still held.
        if (!held.empty()) Do({"keyup", held});
    }

    RAZ::List* list = nullptr;
    Lines log;
};

TEST_F(ListX11Test, ClicksAndKeysFromTheServerSelectThroughTheOwner)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    OpenList();
    if (HasFatalFailure()) return;
    // The cases share one list: before is put into it directly, act sends the input, expected is
    // the owner's log in order and after is the selection left. With 2 and 8 selected, Shift and a
    // click on 5 ask for 2 to 8 in turn, the two already selected included.
    struct Case
    {
        const char* what;
        AbstractList::Mode mode;
        std::set<u32> before;
        std::function<void()> act;
        Lines expected;
        std::set<u32> after;
    } cases[] = {
        {"single: the old item is deselected first", AbstractList::kModeSingle, {2}, [&] { Click(5); },
         {"select 2 0", "select 5 1"}, {5}},
        {"single: Shift acts as a plain click", AbstractList::kModeSingle, {5}, [&] { Click(1, "shift"); },
         {"select 5 0", "select 1 1"}, {1}},
        {"single: a release on the selected item loads it", AbstractList::kModeSingle, {4}, [&] { Click(4); },
         {"load 4"}, {4}},
        {"multi: Shift+click spans", AbstractList::kModeMulti, {2, 8}, [&] { Click(5, "shift"); },
         {"select 2 1", "select 3 1", "select 4 1", "select 5 1", "select 6 1", "select 7 1", "select 8 1"},
         {2, 3, 4, 5, 6, 7, 8}},
        {"multi: Control+click toggles", AbstractList::kModeMulti, {2, 8}, [&] { Click(8, "ctrl"); },
         {"select 8 0"}, {2}},
        {"toggle: a double click never loads", AbstractList::kModeToggle, {3}, [&] { Click(3, "", "2"); },
         {"select 3 0", "select 3 1"}, {3}},
        {"Down on the last wraps", AbstractList::kModeSingle, {9}, [&] { Do({"key", "Down"}); },
         {"select 9 0", "select 0 1"}, {0}},
        {"Up on the first wraps", AbstractList::kModeSingle, {0}, [&] { Do({"key", "Up"}); },
         {"select 0 0", "select 9 1"}, {9}},
        {"Return loads the lowest", AbstractList::kModeMulti, {2, 5}, [&] { Do({"key", "Return"}); }, {"load 2"},
         {2, 5}},
        {"Control+A selects every item", AbstractList::kModeMulti, {}, [&] { Do({"key", "ctrl+a"}); },
         {"select 0 1", "select 1 1", "select 2 1", "select 3 1", "select 4 1", "select 5 1", "select 6 1",
          "select 7 1", "select 8 1", "select 9 1"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases)
    {
        list->SetSelectionMode(c.mode);
        for (u32 i = 0; i < 10; ++i)
            list->OnDeselect(i);
        for (u32 i : c.before)
            list->OnSelect(i);
        Core::desktop->SetFocus(*list);
        // Emptied after the selection and focus are set, so only what act causes is compared.
        log.clear();
        c.act();
        EXPECT_TRUE(Wait([&] {
            Frame();
            return log.size() >= c.expected.size();
        })) << c.what;
        // The wait ends as soon as enough lines are there; one more frame gives a surplus request
        // the chance to show up and fail the comparison.
        Frame();
        EXPECT_EQ(log, c.expected) << c.what;
        EXPECT_EQ(Selected(), c.after) << c.what;
    }
}
} // namespace
} // namespace RazTest
