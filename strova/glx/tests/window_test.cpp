/*
 * Checks the window object itself: what it holds when new, how content is replaced, what a refresh
 * draws, and what is left when it is destroyed. The second half puts a widget inside the window's
 * container and follows key presses, size requests, hot keys and focus highlights through it.
 * Content widgets tally the messages they get by key, and a recording platform lists the calls
 * sent out. Held modifiers and the focus live outside the window, so they are reset before it is
 * released.
 */
#include "strova/glx/focus.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"

#include <map>
#include <stdexcept>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;

struct WindowTest : RazFixture
{
    void TearDown() override
    {
        // The window goes before the platform it was built on. Both may already be null, as in the
        // test that destroys them itself.
        window = nullptr;
        platform = nullptr;
        RazFixture::TearDown();
    }
    void Open()
    {
        platform = new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow();
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
    }
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
};

TEST_F(WindowTest, ANewWindowHoldsItsContainerAndACanvasOfItsOwn)
{
    Open();
    // The qualified call asks for the core window's content, which is the container. The plain
    // call asks for the widget placed inside that container, and there is none yet.
    EXPECT_EQ(&window->Core::Window::GetContent(), window->container);
    EXPECT_EQ(&window->GetContent(), &Null()) << "no content yet";
    EXPECT_EQ(&window->container->GetWindow(), window.Get());
    EXPECT_TRUE(window->container->options & kOptionAttached);
    EXPECT_EQ(window->GetBackgroundColour(), Colour(0, 0, 0, 1));
    EXPECT_EQ(window->cursor, 1u);
    EXPECT_EQ(window->mousePosition, Point(-1, -1));
    EXPECT_EQ(window->canvasSize.width, 0);
    EXPECT_EQ(window->matrix.canvas, &window->GetCanvas());
    EXPECT_EQ(&window->container->foreground.GetParent(), window->container);
    const auto& calls = Testing::RecordingRenderer::Calls();
    // Looks for the call anywhere in the list, since building a window may record others too.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Testing::RenderCall& c) { return c.what == "CreateCanvas"; }));
    EXPECT_EQ(GetDesktop().GetNumWindow(), 1u);
    // The null window is in no list.
    EXPECT_NE(&GetDesktop().GetWindow(0), Strova::Detail::NullInstance<RAZ::Window>::instance);
}

TEST_F(WindowTest, ReplacedContentIsDetachedAndTheNewOneSizedAndAttached)
{
    Open();
    // Written directly, without a platform report, so the new content has a known size to take
    // over.
    window->rect = Rect(0, 0, 120, 80);
    // The core SetContent below replaces the container itself, and this reference keeps it alive
    // to be checked afterwards.
    Reference<RAZ::Object> container(window->container);
    auto first = Make(), second = Make();
    window->Core::Window::SetContent(*first);
    EXPECT_FALSE(container->HasWindow()) << "the container was detached";
    EXPECT_EQ(first->size, Size(120, 80));
    EXPECT_EQ(&first->GetWindow(), window.Get());
    window->Core::Window::SetContent(*second);
    EXPECT_FALSE(first->HasWindow());
    EXPECT_EQ(&window->Core::Window::GetContent(), second.Get());
    EXPECT_EQ(second->GetRetainCount(), 2u) << "the test and the window";
}

TEST_F(WindowTest, RefreshDrawsTheContentAndKeepsTheStatistics)
{
    Open();
    window->SetBackgroundColour(Colour(0.25f, 0.5f, 0.75f, 1));
    // Drops the calls made while the window was built, so the list below is the refresh alone.
    Testing::RecordingRenderer::Calls().clear();
    window->Refresh();
    EXPECT_EQ(window->lastSetLayouts, 2u) << "the container and its foreground";
    EXPECT_EQ(window->lastAccommodates, 2u);
    EXPECT_EQ(window->refreshProfiler.samples, 1u);
    EXPECT_FALSE(window->container->renderFlags & kRenderChanged) << "cleared after drawing";
    std::vector<std::string> calls;
    for (const Testing::RenderCall& c : Testing::RecordingRenderer::Calls())
        calls.push_back(c.what);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetCurrent", "Clear", "Flush"}));
    // Entry 1 is the Clear of the list above; it carries the background colour set at the start.
    EXPECT_EQ(Testing::RecordingRenderer::Calls()[1].colour.blue, 0.75f);
    EXPECT_EQ(&Core::Window::GetCurrent(), window.Get());
    EXPECT_EQ(Core::Context::st_count, 0u);
}

TEST_F(WindowTest, DestroyingTheCurrentWindowLeavesTheNullWindowCurrent)
{
    Open();
    // The refresh is what makes the window current. Its end then has to put the null window in its
    // place, or GetCurrent would refer to a destroyed object.
    window->Refresh();
    ASSERT_EQ(&Core::Window::GetCurrent(), window.Get());
    window = nullptr;
    platform = nullptr;
    EXPECT_EQ(&Core::Window::GetCurrent(), Strova::Detail::NullInstance<RAZ::Window>::instance);
    EXPECT_EQ(GetDesktop().GetNumWindow(), 0u);
}
// A widget that counts the messages of each key reaching it.
class Counting : public RAZ::Object
{
public:
    bool OnMessage(RAZ::Object&, Msg& message) override
    {
        // Counts and answers false, so the message stays unhandled and goes on to whoever is next.
        // A missing entry starts at 0.
        ++heard[message.key.value];
        return false;
    }
    int Heard(Key key) const
    {
        // find and not [], which would insert an entry and cannot be used in a const method.
        const auto found = heard.find(key.value);
        return found == heard.end() ? 0 : found->second;
    }
    std::map<u32, int> heard;
};

// The toolkit window over a recording platform window, with content.
struct AppWindowTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        platform = new (*Strova::Detail::kStandardAllocator) RecordingPlatform();
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
    }
    void TearDown() override
    {
        // The menu and the focus are held outside the window, so both are let go while it still
        // exists. The modifiers belong to the process-wide app object and would last into the next
        // test.
        CloseContextMenu();
        System::OSX::App::Acquire().m_modifiers = 0;
        GetDesktop().SetFocus(Null());
        window = nullptr;
        platform = nullptr;
        RazFixture::TearDown();
    }
    static Reference<Counting> MakeCounting()
    {
        return Reference<Counting>(new (*Strova::Detail::kStandardAllocator) Counting());
    }
    std::vector<std::string> SetRects() const
    {
        std::vector<std::string> out;
        // rfind from position 0 matches at the very start alone, so this is a prefix test. The
        // recorded calls are not cleared, so results add up until a test clears them.
        for (const std::string& c : platform->calls)
            if (c.rfind("SetRect", 0) == 0) out.push_back(c);
        return out;
    }
    // A key press through the window, as the platform delivers it, and its release.
    void Press(System::KeyCode code, u8 modifiers = 0)
    {
        // Written straight into the app, so no press of the modifier itself is sent. The value
        // stays after this call, until the next Press or TearDown.
        System::OSX::App::Acquire().m_modifiers = modifiers;
        window->OnKeyPress(code, false);
        window->OnKeyRelease(code);
    }
    Reference<RecordingPlatform> platform;
    Reference<RAZ::Window, false> window;
};

TEST_F(AppWindowTest, SetContentTwiceShowsTheSecondUnderTheForegroundAndForwardsKeysToItAlone)
{
    // Grey to begin with, so that falling back to black is a visible change.
    window->SetBackgroundColour(Colour(0.5f, 0.5f, 0.5f, 1));
    Reference<Counting> first = MakeCounting(), second = MakeCounting();
    window->SetContent(*first);
    EXPECT_EQ(window->GetBackgroundColour(), Colour(0, 0, 0, 1)) << "no bg-colour: opaque black";
    Reference<Style, false> red(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("red")));
    // Components run from 0 to 255 here and come out as 0 to 1: 255, 0, 0 gives Colour(1, 0, 0,
    // 1), with the missing alpha taken as opaque.
    Data::Detail::Setter<Array<float>>::Store(*red, Key("bg-colour"), Array<float>{255, 0, 0});
    second->SetStyle(*red);
    window->SetContent(*second);
    EXPECT_EQ(window->GetBackgroundColour(), Colour(1, 0, 0, 1));

    RAZ::Window::Container& c = *window->container;
    EXPECT_FALSE(first->HasWindow());
    EXPECT_EQ(&window->GetContent(), second.Get());
    // The second content and the foreground; the first was taken out, not covered.
    ASSERT_EQ(c.GetNumChildren(), 2u);
    EXPECT_EQ(c.GetFirstChild(), second.Get());
    EXPECT_EQ(c.GetFirstChild()->GetNextSibling(), &c.foreground) << "drawn above, hit first";
    // The mask keeps the low six bits, which hold three fields of two bits: the positioning, then
    // two orientations at bits 2 and 4.
    EXPECT_EQ(second->layoutData.alignFlags & 0x3F, kPositioningFloat | kOrientationFit << 2 | kOrientationFit << 4);
    EXPECT_EQ(c.foreground.mouse & 3, 0u);

    // Nothing has the focus: the press reaches the root and goes on to the content once.
    Press(System::kKeyHome);
    EXPECT_EQ(second->Heard(Keys::kKeyDown), 1);
    EXPECT_EQ(first->Heard(Keys::kKeyDown), 0);
    // The container's update takes the content along.
    second->dirty = 0;
    c.OnUpdate();
    EXPECT_TRUE(second->dirty & kDirtyUpdate);
    // A content taken out and let go by others leaves no content behind.
    second->Detach();
    second = nullptr;
    EXPECT_EQ(&window->GetContent(), &Null());
    c.OnUpdate();
    // Starts at 1, so that a 0 shows the minimum was really written when there is no content.
    System::Size<int> minimum{1, 1}, maximum{1, 1};
    window->OnClipSize(minimum, maximum);
    EXPECT_EQ(minimum.width, 0);
}

TEST_F(AppWindowTest, AutoFitRequestsOfOneFrameGiveOneFitInTheNextClockPass)
{
    // The requests come from a child of the content, so they have to climb to reach the window.
    Reference<Counting> content = MakeCounting(), inner = MakeCounting();
    inner->SetParent(*content);
    window->SetContent(*content);
    // Set by hand, which gives the fit a known result without a real layout.
    content->layoutData.measured = Size(80, 40);
    platform->calls.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Event::Emit(*inner, Keys::kRequestAutoFit, Data::Dynamic()));
    EXPECT_TRUE(SetRects().empty()) << "not before the clock pass";
    GetDesktop().OnClock(nullptr);
    EXPECT_EQ(SetRects(), (std::vector<std::string>{"SetRect 0 0 80 40"}));
    GetDesktop().OnClock(nullptr);
    EXPECT_EQ(SetRects().size(), 1u) << "the clock is off again";

    // A pass asking for a fit while one runs is ignored.
    int asked = 0;
    // Asks for a fit from inside the layout that a fit runs. If that were not ignored, the calls
    // would nest without end.
    Testing::FakeRazTables::OnLayout() = [&](RAZ::Object&) {
        ++asked;
        window->AutoFit();
    };
    // Makes the content due for layout, so that the fit below runs one and reaches the hook.
    content->Accommodate();
    window->AutoFit();
    // The hook is shared by all tests and refers to locals of this one, so it has to be emptied
    // before they go.
    Testing::FakeRazTables::OnLayout() = {};
    // Shows that the hook ran, without which the count below would prove nothing. That count is
    // the fit from the clock pass plus this one.
    EXPECT_GT(asked, 0);
    EXPECT_EQ(SetRects().size(), 2u);
}

TEST_F(AppWindowTest, SizeLimitsTruncateAndTheRectangleRoundsHalvesToEven)
{
    Reference<Counting> content = MakeCounting();
    window->SetContent(*content);
    SetFlag(*content, RAZ::Detail::kResizeX, true);
    content->layoutData.measured = Size(99.9f, 50.5f);
    // 32767 stands in as the platform's own limit. It is kept on an axis that may be resized and
    // replaced by the measured size on one that may not.
    System::Size<int> minimum{0, 0}, maximum{32767, 32767};
    window->OnClipSize(minimum, maximum);
    EXPECT_EQ(minimum.width, 99);
    EXPECT_EQ(minimum.height, 50);
    EXPECT_EQ(maximum.width, 32767) << "resize-x";
    EXPECT_EQ(maximum.height, 50) << "no resize-y";
    SetFlag(*content, RAZ::Detail::kResizeY, true);
    SetFlag(*content, RAZ::Detail::kResizeX, false);
    window->OnClipSize(minimum, maximum);
    EXPECT_EQ(maximum.width, 99);
    EXPECT_EQ(maximum.height, 32767);

    platform->calls.clear();
    window->SetPosition(Point(10.5f, 11.5f));
    window->AutoFit();
    // The limits above cut 99.9 to 99, while the rectangle rounds it to 100 and takes 50.5 to the
    // even 50. The window keeps the unrounded values, as the next check shows.
    EXPECT_EQ(SetRects(), (std::vector<std::string>{"SetRect 10 12 0 0", "SetRect 10 12 100 50"}));
    EXPECT_EQ(window->GetRect(), Rect(10.5f, 11.5f, 99.9f, 50.5f));
}

TEST_F(AppWindowTest, FullScreenTogglesCloseIsAskedAndDestroyingClosesTheContextMenu)
{
    platform->calls.clear();
    ToggleFullScreen(*window);
    EXPECT_EQ(window->GetDisplayMode(), 2u) << "from hidden";
    ToggleFullScreen(*window);
    // Leaving full screen leads to mode 1, not back to the hidden state it started from.
    EXPECT_EQ(window->GetDisplayMode(), 1u);
    EXPECT_EQ(platform->calls, (std::vector<std::string>{"Display 2", "Display 1"}));

    Reference<Counting> content = MakeCounting();
    window->SetContent(*content);
    window->OnRequestClose();
    EXPECT_EQ(content->Heard(Keys::kClose), 1);
    EXPECT_TRUE(content->HasWindow()) << "the content decides";

    // Opened in this window and shown on the next tick, held only by the program.
    Core::Window::st_current = window.Get();
    // A weak reference does not keep the menu alive, so it can tell when the program lets it go.
    // The strong one ends with the block below.
    Strova::Detail::WeakReference<RAZ::Object> menu;
    {
        Reference<Menu> opened = OpenContextMenu(Point(5.0f, 5.0f), *Strova::Detail::NullInstance<Style>::instance);
        opened->AddItem(ArrayViewOfType<const wchar_t>(L"one", 3), 0);
        menu = *opened;
    }
    GetDesktop().clockSignal.Notify(0.01f);
    ASSERT_TRUE(menu.IsAlive());
    EXPECT_TRUE(static_cast<Menu&>(*menu.Get()).IsOpen());
    window = nullptr;
    EXPECT_FALSE(menu.IsAlive()) << "the window's end closed and let go the context menu";
    EXPECT_FALSE(content->HasWindow());
    EXPECT_EQ(content->GetRetainCount(), 1u) << "only the test holds it";
}

TEST_F(AppWindowTest, HotKeysFireOnTheirKeyWithExactlyShiftAndCommandAndConsumeNothing)
{
    Reference<Counting> content = MakeCounting();
    window->SetContent(*content);
    // Relies on the letter codes following each other as in the alphabet: s is 18 after a.
    const auto s = System::KeyCode(System::kKeyA + ('s' - 'a'));
    int saves = 0;
    SetHotKey(*window, Key("save"), s, [&] { ++saves; }, true, false);
    // Clearing a name that was never set must leave the other hot key in place.
    ClearHotKey(*window, Key("other"));

    Press(s, System::kModifierCommand);
    EXPECT_EQ(saves, 1) << "Control+S reads as Command+S";
    EXPECT_EQ(content->Heard(Keys::kKeyDown), 1) << "still forwarded";
    Press(s);
    Press(s, System::kModifierCommand | System::kModifierShift);
    KeyCharacterMsg character{L's'};
    // Command is held for the messages below, so the character fails to fire because of its kind
    // and the empty key because of its code, not for a missing modifier.
    System::OSX::App::Acquire().m_modifiers = System::kModifierCommand;
    window->container->Send(character, *window->container);
    KeyDownMsg modifier{System::kKeyNone};
    window->container->Send(modifier, *window->container);
    EXPECT_EQ(saves, 1);

    // Command is still held from above, so calling the delegate directly with the right key fires
    // it once more. Its false answer is what lets the key travel on to the content.
    KeyDownMsg again{s};
    const RAZ::Object::Delegate* hotKey = window->container->SearchDelegate(Key("save"));
    ASSERT_NE(hotKey, nullptr);
    EXPECT_FALSE((*hotKey)(*window->container, again)) << "never handled";
    EXPECT_EQ(saves, 2);
    ClearHotKey(*window, Key("save"));
    Press(s, System::kModifierCommand);
    EXPECT_EQ(saves, 2);
}

TEST_F(AppWindowTest, OnlyAKeyDrivenFocusIntoANewMarkedStopPlaysAHighlight)
{
    // Each highlight is a scene the player runs on the stop under the window's count.
    std::vector<std::pair<RAZ::Object*, u32>> played;
    struct Recorded : Animation
    {
        bool OnClock(float) override { return false; }
        void OnSkip() override {}
    };
    // Which key of the stop's scene store holds the highlight's scene.
    auto keyOf = [](RAZ::Object& stop) -> u32 {
        // Tries the first four scene keys and gives 99 when none of them holds a scene.
        for (u32 k = 0; k < 4; ++k)
        {
            Strova::Object* found = nullptr;
            stop.OnQueryObject(RAZ::SceneAddress(Key(k)), found);
            if (found) return k;
        }
        return 99;
    };
    Reference<Counting> content = MakeCounting(), a = MakeCounting(), inner = MakeCounting(), b = MakeCounting(),
                        plain = MakeCounting();
    // Tab order follows the children: a, b, plain. Only a and b are marked as stops below; plain
    // and the field inside a are not.
    for (Counting* c : {a.Get(), b.Get(), plain.Get()})
        c->SetParent(*content);
    inner->SetParent(*a);
    SetFlag(*a, RAZ::Detail::kWantsFocusFlag, true);
    SetFlag(*b, RAZ::Detail::kWantsFocusFlag, true);
    RAZ::Detail::EnableFocusCycle(*content);
    // The factory sits on an ancestor of the stops.
    Data::Detail::Setter<const RAZ::Detail::FocusHighlightFactory>::Store(
        *content, RAZ::Detail::kWantsFocusFlag,
        RAZ::Detail::FocusHighlightFactory([&](RAZ::Object& stop) -> Animation& {
            played.emplace_back(&stop, 0u);
            return *new (*Strova::Detail::kStandardAllocator) Recorded();
        }));
    // Home inside a moves the focus to its inner field.
    a->SetDelegate(Key("home"), [&](RAZ::Object&, Msg& m) {
        // Anything but a press of Home is turned down, so Tab still gets through to the focus
        // cycle.
        if (m.key != Keys::kKeyDown || ReadArgument<System::KeyCode>(m, Keys::kKeycode, {}) != System::kKeyHome)
            return false;
        GetDesktop().SetFocus(*inner);
        return true;
    });
    window->SetContent(*content);
    auto highlighted = [&] { return window->container->highlighted.Get(); };

    // With nothing focused, Tab goes to the first marked stop.
    Press(System::kKeyTab);
    EXPECT_EQ(&GetDesktop().GetFocus(), a.Get());
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, a.Get());
    EXPECT_EQ(keyOf(*a), 0u);
    Press(System::kKeyHome);
    EXPECT_EQ(&GetDesktop().GetFocus(), inner.Get());
    EXPECT_EQ(played.size(), 1u) << "still inside the highlighted stop";
    // Set by the program and not by a key: the window notes b as the highlighted stop but plays
    // nothing.
    GetDesktop().SetFocus(*b);
    EXPECT_EQ(highlighted(), b.Get()) << "a click or the program only moves it";
    EXPECT_EQ(played.size(), 1u);
    GetDesktop().SetFocus(*plain);
    EXPECT_EQ(highlighted(), &Null());
    // Plain is the last child, so Tab wraps round to a.
    Press(System::kKeyTab);
    EXPECT_EQ(&GetDesktop().GetFocus(), a.Get());
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].first, a.Get());
    Strova::Object* second = nullptr;
    // The count rises with a played highlight: the first was stored under 0 and this one under 1.
    // The focus changes made by the program in between used up no number.
    a->OnQueryObject(RAZ::SceneAddress(Key(1u)), second);
    EXPECT_NE(second, nullptr) << "a new key for each highlight";
}
} // namespace
} // namespace RazTest
