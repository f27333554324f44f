// Menus, context menus and popup buttons in a toolkit window under a private X server, driven
// by xdotool: clicks, drags, keys and typed letters reach the menus as a user's would.
#include "strova/glx/enter_exit.h"
#include "strova/glx/menu.h"
#include "strova/glx/menu_impl.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/allocation_guard.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/string.h"

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace RazTest
{
namespace
{
namespace D = Strova::RAZ::Detail;
using Log = std::vector<std::string>;

// Entries 80 x 20, separators 80 x 4, no padding: entry i of a plain menu sits at 20 i.
const char* const kSheet = "Menu: { animate: false; item: { size: 80, 20; }; separator: { size: 80, 4; }; "
                           "folder: { size: 80, 20; }; option: { size: 80, 20; }; section: { size: 80, 20; }; };\n"
                           "Faded: { animate: true; item: { size: 80, 20; }; };\n"
                           "Host: { size: 60, 20; padding: 4, 2, 6, 3; menu: { animate: false; margin: 1, 0, 2, 0; "
                           "item: { size: 30, 20; }; }; };\n"
                           "Centre: { size: 60, 20; menu: { align: center; animate: false; item: { size: 30, 20; }; }; };\n"
                           "Far: { size: 60, 20; menu: { align: far; animate: false; item: { size: 30, 20; }; }; };\n"
                           "Plain: { size: 200, 200; };\n";

// SetUp serves kSheet from memory, opens a 200 x 200 window and fills it with one plain object,
// content, on which hosts are placed. Tests then send input through MoveTo, Click and PressKey,
// each of which runs at least one Frame, and read choices from log. menus and objects keep what a
// test makes alive until TearDown, so tests may work with plain references.
class MenuX11Test : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        if (HasFatalFailure()) return;
        // The text has to be in the map before RetrieveStyleSheet below asks for the path.
        texts[L"m.txt"] = kSheet;
        {
            // The lock lasts for this block only and is free again before the sheet is retrieved.
            File::FileSystem::Lock lock(*files);
            Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator) MemoryLocator(texts));
            locator->Attach(lock, false);
        }
        // 5 is the length of the path without its closing zero.
        sheet = &D::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"m.txt", 5), 1.0f, IDE::Client::GetNull());
        OpenShown(200, 200);
        // OpenShown returns a value and so cannot hold a fatal assertion of its own; what failed
        // in it stops the test here.
        ASSERT_FALSE(HasFailure());
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        // Without the keyboard focus, keys sent by xdotool would go elsewhere.
        ASSERT_TRUE(Wait([&] { return native.IsKeyWindow(); }));
        Reference<RAZ::Object> made(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        objects.push_back(made);
        content = made.Get();
        content->SetStyle(Block("Plain"));
        window->SetContent(*content);
        Frame();
    }
    void TearDown() override
    {
        // The context menu is not in menus, so it is closed by its own call. Menus and objects are
        // then let go while their window still exists, and the window closes after them.
        CloseContextMenu();
        menus.clear();
        objects.clear();
        content = nullptr;
        CloseShown();
        // Null when set-up stopped before there was a file system to lock.
        if (files.Get())
        {
            File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }

    const Style& Block(const char* name)
    {
        const Style* s = sheet->QueryChildByID(Key(std::string_view(name)), nullptr);
        EXPECT_NE(s, nullptr) << name;
        // A missing block is noted as a failure, but the caller still needs a reference, so it
        // gets the sheet itself rather than a null dereference.
        return s ? *s : *sheet;
    }
    // Takes in the pending events, then ticks the clock once. What a menu puts off until the next
    // tick, such as closing after a choice, needs one more call.
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    // Frames over real time: the clock steps by the time between frames.
    void Rest(double seconds)
    {
        // Rest(0.4) makes 20 rounds of a 20 ms sleep and a frame, so delays that depend on
        // hovering run in many small steps and not in one jump.
        for (int i = 0; i < int(seconds / 0.02); ++i)
        {
            usleep(20000);
            Frame();
        }
    }
    // A menu of the named style whose choices are logged as "name index".
    Menu& MakeMenu(const char* style, const std::string& name = "menu")
    {
        Reference<Menu> m = Menu::Create();
        m->SetStyle(Block(style));
        Listen(*m, name);
        // This reference keeps the menu alive, closed or open, so the one returned stays good
        // until TearDown.
        menus.push_back(m);
        return *m;
    }
    void Listen(Menu& m, const std::string& name)
    {
        // The name is copied into the handler, which lives on after this call.
        SetOnMenuSelect(m, [this, name](RAZ::Object&, u32 index) { log.push_back(name + " " + std::to_string(index)); });
    }
    static RAZ::Object& Item(Menu& m, const wchar_t* text)
    {
        return m.AddItem(ArrayViewOfType<const wchar_t>(text, static_cast<u32>(std::wcslen(text))), 0);
    }
    // Counts children, separators included, as the choice index does. The walk does not look for
    // the end, so index must be below the number of children.
    static RAZ::Object& Entry(Menu& m, u32 index)
    {
        Core::Object* c = m.GetContent().GetFirstChild();
        for (u32 i = 0; i < index; ++i)
            c = c->GetNextSibling();
        return static_cast<RAZ::Object&>(*c);
    }
    std::string Id()
    {
        return std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle());
    }
    void MoveTo(const Point& p)
    {
        // Coordinates count from the window's corner, and fractions are cut off to whole pixels.
        Do({"mousemove", "--window", Id(), std::to_string(int(p.x)), std::to_string(int(p.y))});
        // Two frames, so that what a move leaves to the following tick is also done on return.
        Frame();
        Frame();
    }
    static Point Centre(const RAZ::Object& o)
    {
        // In window coordinates even for an entry deep in a menu: an 80 x 20 entry at (10, 10)
        // gives (50, 20).
        const Rect r = GetAbsRect(o);
        return Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    }
    void Click(const RAZ::Object& o, const char* button = "1")
    {
        // The button acts wherever the pointer is, so the move has to come first. Only one frame
        // follows, which leaves a chosen menu still open for the caller to look at.
        MoveTo(Centre(o));
        Do({"click", button});
        Frame();
    }
    void PressKey(const char* name)
    {
        Do({"key", name});
        Frame();
    }
    RAZ::Object& Focus() { return Core::desktop->GetFocus(); }
    Reference<RAZ::Object> MakeHost(const char* style)
    {
        Reference<RAZ::Object> host(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        host->SetStyle(Block(style));
        // Absolute, so that SetPosition decides where the host sits.
        host->SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
        host->SetParent(*content);
        // Kept here as well, so the host lives to TearDown even if the caller drops its reference.
        objects.push_back(host);
        return host;
    }
    // A popup host at (20, 30) filled with three entries, the left button pressed on it.
    Reference<RAZ::Object> PressOnPopup()
    {
        Reference<RAZ::Object> host = MakeHost("Host");
        host->SetPosition(Point(20, 30));
        CreatePopupBehaviour(*host);
        FillOnOpen(*host, 3);
        Frame();
        MoveTo(Centre(*host));
        // The button stays down on return. The caller has to send the release, or go on with a
        // drag and release at its end.
        Do({"mousedown", "1"});
        Frame();
        return host;
    }
    // The host's owner fills each new menu with n entries.
    void FillOnOpen(RAZ::Object& host, int n)
    {
        // The behaviour sends this message with a new, empty menu before showing it. Returning
        // false for a message without a menu leaves it unanswered.
        SetEventHandler(host, Keys::kMenuOpen, [this, n](RAZ::Object&, Msg& m) {
            Menu* menu = GetPopupMenu(m);
            if (!menu) return false;
            for (int i = 0; i < n; ++i)
                Item(*menu, L"x");
            Listen(*menu, "popup");
            return true;
        });
    }
    static Menu* HostMenu(const RAZ::Object& host)
    {
        // found stays null when the host has no menu, so a null result means that the popup is
        // closed.
        Strova::Object* found = nullptr;
        host.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kMenu), found);
        return found ? static_cast<Menu*>(found) : nullptr;
    }
    // The shield is a child of the host with the ID kPopupKey, there only while the menu is open.
    // It lies over the host, so a click on the host then meets the shield.
    static RAZ::Object* Shield(const RAZ::Object& host)
    {
        for (Core::Object* c = host.GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object&>(*c).GetID() == kPopupKey) return &static_cast<RAZ::Object&>(*c);
        return nullptr;
    }

    std::map<std::wstring, std::string> texts;
    StyleSheet* sheet = nullptr;
    // Held in objects: no RAZ reference may exist before the library.
    RAZ::Object* content = nullptr;
    std::vector<Reference<Menu>> menus;
    std::vector<Reference<RAZ::Object>> objects;
    Log log;
};

// The entries are a, separator, b and two separators. Opening drops the last two, which leaves
// three children with b at index 2, because the separator between counts.
TEST_F(MenuX11Test, AChoiceCountsEveryEntryAndClosesOnTheNextFrameAndTrailingSeparatorsGo)
{
    Menu& m = MakeMenu("Menu");
    Item(m, L"a");
    m.AddSeparator();
    Item(m, L"b");
    m.AddSeparator();
    m.AddSeparator();
    // Read inside the handler, since afterwards the test could not tell a menu closed too early
    // from one closed on time.
    bool openInHandler = false;
    SetOnMenuSelect(m, [&](RAZ::Object& item, u32 index) {
        log.push_back("menu " + std::to_string(index));
        openInHandler = m.IsOpen();
        EXPECT_EQ(&item, &Entry(m, index));
    });
    m.Open(*window, Point(10, 10));
    Frame();
    ASSERT_TRUE(m.IsOpen());
    EXPECT_EQ(m.GetContent().GetNumChildren(), 3u) << "only the trailing separators went";
    // Two entries of 20 and one separator of 4 make 44.
    EXPECT_EQ(m.size, Size(80, 44));
    Click(Entry(m, 2));
    EXPECT_EQ(log, Log{"menu 2"});
    EXPECT_TRUE(openInHandler) << "not closed during the handler";
    Frame();
    EXPECT_FALSE(m.IsOpen()) << "closed on the frame after the choice";
    // A closed menu has no parent left, and the null instance stands in for it.
    EXPECT_EQ(&m.GetParent(), &*Strova::Detail::NullInstance<RAZ::Object>::instance);

    // Opened again, a right click chooses as a left one; a separator chooses nothing.
    m.Open(*window, Point(10, 10));
    Frame();
    ASSERT_TRUE(m.IsOpen());
    // The separator adds nothing to the log and leaves the menu open, as the right click on entry
    // 0 still finds it there.
    Click(Entry(m, 1));
    Click(Entry(m, 0), "3");
    EXPECT_EQ(log, (Log{"menu 2", "menu 0"}));
}

TEST_F(MenuX11Test, MenusStayInsideTheWindowPushedBackNeverFlippedAndScrollWhenTooTall)
{
    // Menus are 80 wide in a window of 200 x 200. Three entries are 60 high, so from (190, 190)
    // the menu is pushed back to 200 - 80 = 120 and 200 - 60 = 140. Fifteen would be 300 high, are
    // cut to 200, and only y = 0 leaves room for that; x = 20 already fits and stays.
    struct Case
    {
        int items;
        Point at;
        Point placed;
        float height;
    } cases[] = {
        {3, Point(190, 190), Point(120, 140), 60}, // pushed left and up
        {3, Point(-5, 30), Point(0, 30), 60},       // never past the left edge
        {15, Point(20, 150), Point(20, 0), 200},    // as tall as the window, from the top
    };
    for (const Case& c : cases)
    {
        Menu& m = MakeMenu("Menu");
        for (int i = 0; i < c.items; ++i)
            Item(m, L"x");
        m.Open(*window, c.at);
        Frame();
        EXPECT_EQ(m.position, c.placed) << c.items;
        EXPECT_EQ(m.size.height, c.height) << c.items;
        // Takes this menu out of the window before the next case opens. menus still holds it,
        // which is why the view of the last one can be read after the loop.
        m.Detach();
    }
    ViewPort::View& view = menus.back()->GetView();
    // The range keeps the full height, 15 entries of 20, though only part of it can be seen.
    EXPECT_EQ(view.GetMaxRange().height, 300.0f);
    EXPECT_LT(view.GetViewRange().height, 300.0f) << "the long menu scrolls";
}

TEST_F(MenuX11Test, ASectionChoosesBeforeItsOwnHandlerAndAnOptionShowsItsSelection)
{
    Menu& m = MakeMenu("Menu");
    RAZ::Object& section = AddMenuSection(m, ArrayViewOfType<const wchar_t>(L"Head", 4));
    RAZ::Object& on = AddMenuOption(m, ArrayViewOfType<const wchar_t>(L"On", 2), true);
    RAZ::Object& off = AddMenuOption(m, ArrayViewOfType<const wchar_t>(L"Off", 3), false);
    EXPECT_TRUE(on.CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(off.CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(on.GetMouseCursor(), u8(System::kCursorHand));
    EXPECT_EQ(GetText(section).GetSize(), 4u);
    m.Open(*window, Point(0, 0));
    Frame();
    // A section is chosen like an item and counts as entry 0.
    Click(section);
    EXPECT_EQ(log, Log{"menu 0"});
    // A message of another kind has no menu in it, and the answer is null.
    MouseDownMsg press(false, false);
    EXPECT_EQ(GetPopupMenu(press), nullptr);
}

TEST_F(MenuX11Test, FoldersOpenAtOnceRestingElsewhereClosesThemAndEscapeClosesOneLevel)
{
    Menu& m = MakeMenu("Menu");
    Item(m, L"plain");
    // The call adds a folder to m as entry 1 and returns the submenu behind it, which has entries
    // and a listener of its own.
    Menu& sub = m.AddSubMenu(ArrayViewOfType<const wchar_t>(L"more", 4), 0);
    Listen(sub, "sub");
    Item(sub, L"inner");
    Item(sub, L"other");
    RAZ::Object& folder = Entry(m, 1);
    m.Open(*window, Point(10, 10));
    Frame();
    Click(folder);
    EXPECT_TRUE(sub.IsOpen()) << "at once";
    EXPECT_TRUE(folder.CheckState(RAZ::Object::kSelected));
    // The submenu starts 8 inside the right edge of its parent, 90 - 8 = 82, level with the top of
    // the folder at 10 + 20 = 30.
    EXPECT_EQ(sub.position, Point(10 + 80 - 8, 30));
    Click(folder);
    EXPECT_TRUE(sub.IsOpen()) << "a second click changes nothing";

    // A choice in the submenu is heard from the submenu only, and closes the chain.
    Click(Entry(sub, 1));
    // m has a listener too, so a choice passed on to it would have left a second line.
    EXPECT_EQ(log, Log{"sub 1"});
    Frame();
    EXPECT_FALSE(sub.IsOpen());
    EXPECT_FALSE(m.IsOpen());

    m.Open(*window, Point(10, 10));
    Frame();
    Click(folder);
    ASSERT_TRUE(sub.IsOpen());
    MoveTo(Centre(Entry(m, 0)));
    // The submenu is still open after about 0.2 s and closed after 0.4 s more, so the delay is
    // pinned between the two.
    Rest(0.2);
    EXPECT_TRUE(sub.IsOpen()) << "not yet";
    Rest(0.4);
    EXPECT_FALSE(sub.IsOpen()) << "resting on a plain entry closed it";
    EXPECT_FALSE(folder.CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(m.IsOpen());

    // Resting on the folder opens it; Escape in the submenu closes only the submenu.
    MoveTo(Centre(folder));
    Rest(0.5);
    ASSERT_TRUE(sub.IsOpen());
    // Keys go to the focused object, so Escape is heard by the submenu and not by its parent.
    Core::desktop->SetFocus(Entry(sub, 0));
    PressKey("Escape");
    EXPECT_FALSE(sub.IsOpen());
    EXPECT_TRUE(folder.CheckState(RAZ::Object::kSelected)) << "until the parent opens another or closes";
    EXPECT_EQ(&Focus(), &folder);
    Frame();
    EXPECT_TRUE(m.IsOpen());

    // Return on the folder opens it and focuses its first entry.
    PressKey("Return");
    // Return worked because the Escape above had put the focus on the folder.
    EXPECT_TRUE(sub.IsOpen());
    EXPECT_EQ(&Focus(), &Entry(sub, 0));

    // Clear with the submenu open takes the entries and leaves the submenu open.
    m.Clear();
    EXPECT_EQ(m.GetContent().GetNumChildren(), 0u);
    Frame();
    EXPECT_TRUE(sub.IsOpen());
}

// A menu just opened holds the focus itself, not on an entry; Escape must not leave the
// keys with the closed menu, where neither the menu still open nor the view hears them.
TEST_F(MenuX11Test, EscapeHandsTheFocusBackWhenTheMenuItselfHeldIt)
{
    Menu& m = MakeMenu("Menu");
    Item(m, L"plain");
    Menu& sub = m.AddSubMenu(ArrayViewOfType<const wchar_t>(L"more", 4), 0);
    Item(sub, L"inner");
    RAZ::Object& folder = Entry(m, 1);
    // Gives the menu a known place to hand the focus back to.
    Core::desktop->SetFocus(*content);

    m.Open(*window, Point(10, 10));
    Frame();
    ASSERT_EQ(&Focus(), &m.GetContent());
    PressKey("Escape");
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(&Focus(), content) << "back where it was before the menu opened";

    m.Open(*window, Point(10, 10));
    Frame();
    Click(folder);
    ASSERT_TRUE(sub.IsOpen());
    // The click opened the submenu, whose own content took the focus, so neither the folder nor
    // another entry holds it when Escape comes.
    ASSERT_EQ(&Focus(), &sub.GetContent());
    PressKey("Escape");
    EXPECT_FALSE(sub.IsOpen());
    EXPECT_EQ(&Focus(), &folder) << "the menu still open hears the keys";
    Frame();
    ASSERT_TRUE(m.IsOpen());
    PressKey("Escape");
    EXPECT_FALSE(m.IsOpen()) << "a second Escape closes the menu left open";
    // m gives back what had the focus before m itself opened, not the folder that held it last.
    EXPECT_EQ(&Focus(), content);
}

TEST_F(MenuX11Test, ArrowsStopAtTheEndsAndTypedLettersCycleThroughTheirEntries)
{
    // The entries are apple 0, Banana 1, avocado 2, cherry 3, a separator 4 and almond 5.
    Menu& m = MakeMenu("Menu");
    for (const wchar_t* t : {L"apple", L"Banana", L"avocado", L"cherry"})
        Item(m, t);
    m.AddSeparator();
    Item(m, L"almond");
    Core::desktop->SetFocus(*content);
    m.Open(*window, Point(0, 0));
    Frame();
    PressKey("Up");
    EXPECT_EQ(&Focus(), &Entry(m, 5)) << "no focused entry: the last";
    PressKey("Up");
    EXPECT_EQ(&Focus(), &Entry(m, 3)) << "over the separator";
    PressKey("Home");
    EXPECT_EQ(&Focus(), &Entry(m, 0));
    PressKey("Up");
    EXPECT_EQ(&Focus(), &Entry(m, 0)) << "no wrap-around";

    // From apple at 0, each "a" goes to the next entry with that letter: avocado 2, almond 5, then
    // round the end to apple 0 and avocado 2 again. Letters wrap although the arrows do not.
    const u32 expected[] = {2, 5, 0, 2};
    for (u32 e : expected)
    {
        Do({"type", "a"});
        Frame();
        EXPECT_EQ(&Focus(), &Entry(m, e));
    }
    // The focus is on entry 2, so Banana at 1 is found only by going on past the end and round to
    // the start.
    Do({"type", "B"});
    Frame();
    EXPECT_EQ(&Focus(), &Entry(m, 1)) << "letters compare without case";
    Do({"type", "z"});
    Frame();
    EXPECT_EQ(&Focus(), &Entry(m, 1)) << "no entry starts with it";
    PressKey("Return");
    EXPECT_EQ(log, Log{"menu 1"});
    Frame();
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(&Focus(), content) << "the focus goes back from the entry to where it was";
}

// The window hands the keys nobody took to its content: an open menu must not let the ones it
// has no use for through to the view behind it, whose Delete would remove what the menu is about.
TEST_F(MenuX11Test, AnOpenMenuKeepsTheKeysItDoesNotUseFromTheViewBehindIt)
{
    Log heard;
    // The handler stands for a view that takes every key it is given; one entry in heard means one
    // key got past the menu.
    SetEventHandler(*content, Keys::kKeyDown, [&heard](RAZ::Object&, Msg& message) {
        heard.push_back(std::to_string(ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::KeyCode(0))));
        return true;
    });
    Menu& m = MakeMenu("Menu");
    Item(m, L"copy");
    Item(m, L"remove");
    Core::desktop->SetFocus(*content);
    m.Open(*window, Point(10, 10));
    Frame();
    ASSERT_TRUE(m.IsOpen());
    for (const char* key : {"Delete", "BackSpace", "ctrl+z", "ctrl+c", "Tab", "F9", "space"})
    {
        SCOPED_TRACE(key);
        PressKey(key);
        EXPECT_EQ(heard, Log{});
        EXPECT_TRUE(m.IsOpen());
    }
    PressKey("Down");
    EXPECT_EQ(&Focus(), &Entry(m, 0)) << "the keys it uses still work";
    PressKey("Escape");
    EXPECT_FALSE(m.IsOpen());
    // The same key that was held back in the loop now arrives, which also shows that the handler
    // works and that the empty log above meant something.
    PressKey("Delete");
    EXPECT_EQ(heard.size(), 1u) << "closed, it gives the keys back";
}

TEST_F(MenuX11Test, OnlyAnimateTrueFades)
{
    Menu& plain = MakeMenu("Menu");
    Item(plain, L"x");
    plain.Open(*window, Point(0, 0));
    // No frame lies between Open and this check, so the opacity is what Open itself set. content
    // has never faded and gives the value to compare with.
    EXPECT_EQ(GetOpacity(plain, kEnterExitKey), GetOpacity(*content, kEnterExitKey)) << "shown at once";
    Menu& faded = MakeMenu("Faded");
    Item(faded, L"x");
    faded.Open(*window, Point(100, 0));
    EXPECT_LT(GetOpacity(faded, kEnterExitKey), 1.0f) << "fading in";
    // Gives the fade time to run; the menu must still be open afterwards.
    Rest(0.4);
    EXPECT_TRUE(faded.IsOpen());
}

TEST_F(MenuX11Test, OneContextMenuAtATimeInTheWindowCurrentAtTheCall)
{
    Shown& second = OpenShown(120, 120);
    ASSERT_FALSE(HasFailure());
    Frame();
    // OpenContextMenu takes its window from this pointer, so the test sets it by hand before each
    // call.
    Core::Window::st_current = window.Get();
    // Weak, so the test can see when a menu is destroyed without keeping it alive.
    Strova::Detail::WeakReference<RAZ::Object> first, replacing, empty;
    int opened = 0;
    auto count = [&](RAZ::Object& menu) {
        // ++opened > 0 counts the message and returns true in one go.
        SetEventHandler(menu, Keys::kMenuOpen, [&](RAZ::Object&, Msg&) { return ++opened > 0; });
    };
    // The menu comes back unopened and is shown on a later tick, which leaves the caller time to
    // add its items and handlers.
    Reference<Menu> held = OpenContextMenu(Point(5, 5), Block("Menu"));
    Item(*held, L"first");
    count(*held);
    first = *held;
    {
        // next ends with this block, so from there on the second menu lives only by the reference
        // kept for the context menu.
        Reference<Menu> next = OpenContextMenu(Point(7, 7), Block("Menu"));
        Item(*next, L"second");
        count(*next);
        replacing = *next;
    }
    // The first menu, still held here, is let go after the second took its place.
    Core::Window::st_current = second.window.Get();
    held = nullptr;
    // It dies with held, so the replaced menu was no longer kept anywhere else.
    EXPECT_FALSE(first.IsAlive());
    Frame();
    ASSERT_TRUE(replacing.IsAlive());
    auto& shownMenu = static_cast<Menu&>(*replacing.Get());
    EXPECT_TRUE(shownMenu.IsOpen());
    EXPECT_EQ(&shownMenu.GetWindow(), window.Get()) << "the window current at the call";
    EXPECT_EQ(shownMenu.position, Point(7, 7));
    EXPECT_EQ(opened, 1) << "only one menu ever opened";
    CloseContextMenu();
    EXPECT_FALSE(replacing.IsAlive()) << "closed and let go";
    // Called again with no context menu left, where it has nothing to do.
    CloseContextMenu();

    // Without items nothing shows, and the menu is gone after one tick.
    Core::Window::st_current = window.Get();
    // The returned reference ends with this statement, so the check below shows that something
    // else keeps the menu until the tick.
    empty = *OpenContextMenu(Point(5, 5), Block("Menu"));
    ASSERT_TRUE(empty.IsAlive());
    Frame();
    EXPECT_FALSE(empty.IsAlive());
    EXPECT_EQ(window->GetForeground().GetNumChildren(), 0u);
}

TEST_F(MenuX11Test, APopupOpensOnTheReleaseAndAClickWhileOpenLandsOnTheShield)
{
    Reference<RAZ::Object> host = PressOnPopup();
    EXPECT_EQ(HostMenu(*host), nullptr) << "not on the press";
    Do({"mouseup", "1"});
    Frame();
    Menu* menu = HostMenu(*host);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsOpen());
    ASSERT_NE(Shield(*host), nullptr);
    Frame();
    // Fit: at least the inner width (60 - 4 - 6 - 1 - 2), from the inner left edge, just below.
    EXPECT_EQ(menu->position, Point(20 + 4 + 1, 30 + 20 - 3));
    // The entries are only 30 wide, so the 47 comes from the host. The numbers are the block's
    // left and right padding, 4 and 6, and the menu's left and right margin, 1 and 2.
    EXPECT_EQ(menu->size.width, 47.0f);
    // Watches for the menu to be destroyed, where a closed but leaked one would still count as
    // alive.
    Strova::Detail::WeakReference<RAZ::Object> weak(*menu);
    // Lands on the shield. Were the host itself hit, the release would open the menu again.
    Click(*host);
    EXPECT_TRUE(Wait([&] {
        Frame();
        return !weak.IsAlive();
    })) << "the press moved the focus away";
    Frame();
    EXPECT_EQ(HostMenu(*host), nullptr) << "not opened again";
    EXPECT_EQ(Shield(*host), nullptr);

    // A right press never opens.
    Click(*host, "3");
    // One more frame, in case the opening was only put off.
    Frame();
    EXPECT_EQ(HostMenu(*host), nullptr);
}

TEST_F(MenuX11Test, APressAndDragOpensAtOnceAndTheReleaseChoosesTheEntryUnderIt)
{
    Reference<RAZ::Object> host = PressOnPopup();
    // The press was at the host's centre, (50, 40), so the pointer goes to (51, 41) here and to
    // (52, 42) next.
    MoveTo(Point(Centre(*host).x + 1, Centre(*host).y + 1));
    EXPECT_EQ(HostMenu(*host), nullptr) << "2 units do not open";
    MoveTo(Point(Centre(*host).x + 2, Centre(*host).y + 2));
    Menu* menu = HostMenu(*host);
    ASSERT_NE(menu, nullptr) << "more than 2 open during the drag";
    Frame();
    RAZ::Object& target = Entry(*menu, 1);
    MoveTo(Centre(target));
    Frame();
    // The button has been down since the press on the host, and still the entry under the pointer
    // gets the hover, and only that one.
    EXPECT_TRUE(target.CheckState(RAZ::Object::kHover));
    EXPECT_FALSE(Entry(*menu, 0).CheckState(RAZ::Object::kHover));
    Do({"mouseup", "1"});
    Frame();
    // A single release chose the entry; no separate click in the menu was needed.
    EXPECT_EQ(log, Log{"popup 1"});
}

TEST_F(MenuX11Test, PointerMovesOverAnOpenMenuAndItsDragAllocateNothing)
{
    Reference<RAZ::Object> host = PressOnPopup();
    // 4 units are enough to open the menu during the drag; the button stays down until the end of
    // the test.
    MoveTo(Point(Centre(*host).x + 4, Centre(*host).y));
    Menu* menu = HostMenu(*host);
    ASSERT_NE(menu, nullptr);
    Frame();
    auto& impl = static_cast<MenuImpl&>(*menu);
    // Built once before counting starts, with the host as the source of the drag, so its own
    // allocations are not measured.
    Event over(Keys::kDragOver);
    over.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kDragSource),
                       Reference<Strova::Object>(host.Get()));
    // What the pointer's moves bring: a new object under it and, while the drag runs, "DragOver".
    auto move = [&](u32 i, float dy) {
        RAZ::Object& entry = Entry(*menu, i);
        const Rect r = GetAbsRect(entry);
        window->mousePosition = Point(r.origin.x + 5, r.origin.y + dy);
        impl.hoverListener(entry);
        return impl.OnMessage(impl, over);
    };
    // A first pass over each entry lets whatever is allocated once be allocated before the guard.
    // It ends on entry 2, where the measured moves go on.
    for (u32 i = 0; i < 3; ++i)
        ASSERT_TRUE(move(i, 5));
    ASSERT_TRUE(Entry(*menu, 2).CheckState(RAZ::Object::kHover));
    Testing::AllocationGuard guard;
    // All three heights are inside the entry's 20, so the hover stays where it is while the
    // pointer moves.
    for (float dy : {6.0f, 9.0f, 14.0f})
        move(2, dy);
    EXPECT_EQ(guard.GetCount(), 0u);
    // Ends the drag before TearDown takes the host and the menu away.
    Do({"mouseup", "1"});
    Frame();
}

TEST_F(MenuX11Test, AutoOpenFalseOpensOnlyByKeyOrCall)
{
    Reference<RAZ::Object> host = MakeHost("Host");
    PopupBehaviour& behaviour = CreatePopupBehaviour(*host);
    EXPECT_EQ(host->GetMouseCursor(), u8(System::kCursorHand));
    SetFlag(*host, Strova::Key("auto-open"), false);
    FillOnOpen(*host, 2);
    Frame();
    Click(*host);
    Frame();
    EXPECT_EQ(HostMenu(*host), nullptr);
    Core::desktop->SetFocus(*host);
    // The key opens the popup in spite of the flag, which only holds back the mouse.
    PressKey("Down");
    ASSERT_NE(HostMenu(*host), nullptr);
    // No frame follows, so both the menu and the shield must be gone when Close returns.
    behaviour.Close();
    EXPECT_EQ(HostMenu(*host), nullptr);
    EXPECT_EQ(Shield(*host), nullptr);
    // The same two actions by name, as a script calls them; neither needs an argument.
    behaviour(Strova::Key("Open"), Strova::Detail::gNullObject);
    EXPECT_NE(HostMenu(*host), nullptr);
    behaviour(Strova::Key("Close"), Strova::Detail::gNullObject);

    // An owner that fills nothing gets no menu and no shield.
    Reference<RAZ::Object> empty = MakeHost("Host");
    PopupBehaviour& none = CreatePopupBehaviour(*empty);
    // Nobody answers the message that asks for the menu's entries.
    none.Open();
    EXPECT_EQ(HostMenu(*empty), nullptr);
    EXPECT_EQ(Shield(*empty), nullptr);
}

TEST_F(MenuX11Test, PopupMenusAlignToTheHostAndOpenAboveWhenTheyDoNotFitBelow)
{
    // Each menu is 30 x 60. Centre and Far have no padding, so y is the host's y plus its height
    // of 20. Far puts right edges level: 20 + 60 - 30 = 50, while at x = 170 that gives 200 and
    // the window allows 200 - 30 = 170. Host uses its padding: below would be 170 + 20 - 3 = 187,
    // and above starts from 170 + 2 = 172.
    struct Case
    {
        const char* style;
        Point host;
        Point placed;
    } cases[] = {
        {"Centre", Point(21.5f, 30), Point(36, 50)}, // 21.5 + (60 - 30) / 2, to even
        {"Far", Point(20, 30), Point(50, 50)},     // right-aligned
        {"Host", Point(20, 170), Point(25, 112)},  // 60 high does not fit below 187: above, 172 - 60
        {"Far", Point(170, 30), Point(170, 50)},   // 200 would leave the window: pushed left
    };
    for (const Case& c : cases)
    {
        Reference<RAZ::Object> host = MakeHost(c.style);
        host->SetPosition(c.host);
        PopupBehaviour& behaviour = CreatePopupBehaviour(*host);
        FillOnOpen(*host, 3);
        Frame();
        behaviour.Open();
        Menu* menu = HostMenu(*host);
        ASSERT_NE(menu, nullptr) << c.style;
        EXPECT_EQ(GetAbs(*host), c.host) << "the host keeps its place";
        EXPECT_EQ(menu->position, c.placed) << c.style;
        // Whole units even for a host at 21.5.
        EXPECT_EQ(menu->position.x, std::round(menu->position.x));
        behaviour.Close();
    }
}

TEST_F(MenuX11Test, TheCallOperatorTellsTextsFromObjectsAndRefusesEverythingElse)
{
    Menu& m = MakeMenu("Menu");
    Reference<VM::String> text(new (*Strova::Detail::kStandardAllocator) VM::String(ArrayViewOfType<const wchar_t>(L"Hi", 2)));
    Reference<RAZ::Object> object(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> folder(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<ObjectOf<int>> number(new (*Strova::Detail::kStandardAllocator) ObjectOf<int>(3));
    // The return type is written out because a deduced one would drop the reference, and the
    // address comparisons below need the very object that was returned.
    auto call = [&](const char* key, Strova::Object& argument) -> Strova::Object& {
        return m(Strova::Key(std::string_view(key)), argument);
    };
    Strova::Object& item = call("AddItem", *text);
    EXPECT_EQ(&item, &Entry(m, 0));
    EXPECT_EQ(GetText(Entry(m, 0)).GetSize(), 2u);
    EXPECT_EQ(&call("AddItem", *object), object.Get());
    EXPECT_EQ(&Entry(m, 1), object.Get()) << "appended";
    // A text gets a new folder made for it, while an object given below becomes the folder itself.
    Strova::Object& byText = call("AddSubMenu", *text);
    EXPECT_TRUE(byText.Is<Menu>());
    EXPECT_EQ(&static_cast<Menu&>(byText).GetParentItem(), &Entry(m, 2));
    Strova::Object& byObject = call("AddSubMenu", *folder);
    ASSERT_TRUE(byObject.Is<Menu>());
    EXPECT_EQ(&static_cast<Menu&>(byObject).GetParentItem(), folder.Get());
    // The argument is of a kind the other calls refuse; AddSeparator takes no notice of it.
    Strova::Object& separator = call("AddSeparator", *number);
    EXPECT_EQ(&separator, &Entry(m, 4));
    EXPECT_EQ(m.GetContent().GetNumChildren(), 5u);
    // A number is neither text nor object, and "Other" is no known name. Each gives the null
    // object and leaves the five entries alone.
    for (const char* key : {"AddItem", "AddSubMenu", "Other"})
        EXPECT_EQ(&call(key, *number), &Strova::Detail::gNullObject) << key;
    EXPECT_EQ(m.GetContent().GetNumChildren(), 5u) << "nothing added";

    Event open(Keys::kMenuOpen);
    EXPECT_EQ(GetPopupMenu(open), nullptr) << "no menu argument";
}

TEST_F(MenuX11Test, ButtonsCarryTheHandAndTheirTextAndPopupsTheirBehaviour)
{
    Array<wchar_t> text;
    text = L"Go";
    Reference<RAZ::Object> button(new (*Strova::Detail::kStandardAllocator) Button(text));
    EXPECT_EQ(button->GetMouseCursor(), 8u);
    EXPECT_EQ(GetText(*button).GetSize(), 2u);
    Reference<RAZ::Object> bare(new (*Strova::Detail::kStandardAllocator) Button());
    Strova::Object* found = nullptr;
    // The query leaves found alone when there is nothing to give, so null means that no text was
    // made.
    bare->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Strova::Key()), found);
    EXPECT_EQ(found, nullptr) << "no text without one";
    Reference<Popup> popup(new (*Strova::Detail::kStandardAllocator) Popup());
    EXPECT_EQ(popup->GetMouseCursor(), 8u);
    // The key is written as a number, the same one kPopupKey is compared with below.
    popup->OnQueryObject(Address(Data::Detail::TypeIndexOf<D::AbstractBehaviour>(), Strova::Key(0x0DE57279u)), found);
    EXPECT_EQ(found, popup->behaviour);
    // Written-out numbers, so a change to either key fails here.
    EXPECT_EQ(kPopupKey.value, 0x0DE57279u);
    EXPECT_EQ(Menu::kObjectType.key.value, 0xDA39DD1Bu);
    EXPECT_EQ(Menu::kObjectType.parent, &ViewPort::kObjectType);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
// The press on a popup gives it the focus; its menu, however it closes (a choice, Return, Escape, a
// click on the popup again), gives the keys back to what had them before, so Down or Return meant
// there do not open the menu again. A menu opened from the keyboard gives them back to the popup.
TEST_F(MenuX11Test, APopupOpenedWithTheMouseGivesTheKeysBackToWhatHadThemBefore)
{
    Reference<RAZ::Object> field = MakeHost("Host");
    // Clear of the popup at (20, 30) and of its menu, which reaches down to y = 107, so clicks
    // there cannot focus the field by accident.
    field->SetPosition(Point(100, 150));
    int heard = 0;
    SetEventHandler(*field, Keys::kKeyDown, [&heard](RAZ::Object&, Msg&) {
        ++heard;
        return true;
    });
    Reference<RAZ::Object> host = MakeHost("Host");
    host->SetPosition(Point(20, 30));
    CreatePopupBehaviour(*host);
    FillOnOpen(*host, 3);
    Frame();
    // Runs frames until the menu is gone, since the ways of closing do not all finish on the same
    // one.
    const auto closes = [&] {
        return Wait([&] {
            Frame();
            return HostMenu(*host) == nullptr;
        });
    };
    // chosen is the whole log expected: an entry clicked or taken with Return is logged, while
    // Escape and a click on the popup choose nothing.
    struct Case
    {
        const char* how;
        Log chosen;
    } cases[] = {{"click", {"popup 1"}}, {"Return", {"popup 0"}}, {"Escape", {}}, {"host", {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        log.clear();
        // Sets what had the keys before; the click on the host then takes the focus away from it.
        Core::desktop->SetFocus(*field);
        Click(*host);
        Menu* menu = HostMenu(*host);
        ASSERT_NE(menu, nullptr);
        Frame();
        // Made a std::string because two plain pointers would be compared by address.
        if (c.how == std::string("click"))
            Click(Entry(*menu, 1));
        else if (c.how == std::string("Return"))
        {
            // The menu itself has the focus at first, so Down goes to entry 0 and Return then
            // chooses that one.
            PressKey("Down");
            PressKey("Return");
        }
        else if (c.how == std::string("Escape"))
            PressKey("Escape");
        else
            Click(*host);
        ASSERT_TRUE(closes());
        EXPECT_EQ(log, c.chosen);
        EXPECT_EQ(&Focus(), field.Get());
        // Only the key pressed after the menu has closed is to be counted.
        heard = 0;
        PressKey("Down");
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(HostMenu(*host), nullptr) << "not opened again";
    }

    // Here the host itself has the focus before the menu opens, so it is the one to get it back.
    Core::desktop->SetFocus(*host);
    PressKey("Down");
    ASSERT_NE(HostMenu(*host), nullptr);
    Frame();
    PressKey("Escape");
    ASSERT_TRUE(closes());
    EXPECT_EQ(&Focus(), host.Get()) << "opened from the keyboard";
    // Opens only if the host really hears keys again, which the pointer comparison alone would not
    // show.
    PressKey("Down");
    ASSERT_NE(HostMenu(*host), nullptr);
    Frame();
    Click(*host);
    ASSERT_TRUE(closes());
    EXPECT_EQ(&Focus(), host.Get()) << "closed on the shield";
}

// An owner that puts the focus on an entry as it fills the menu, so that it opens on it: opened
// from the keyboard or by a call, Escape gives the keys back to what had them before the menu,
// not to that entry, which goes away with the menu.
TEST_F(MenuX11Test, APopupWhoseOwnerFocusesAnEntryGivesTheKeysBackOnEscape)
{
    Reference<RAZ::Object> field = MakeHost("Host");
    field->SetPosition(Point(100, 150));
    Reference<RAZ::Object> host = MakeHost("Host");
    host->SetPosition(Point(20, 30));
    PopupBehaviour& popup = CreatePopupBehaviour(*host);
    SetEventHandler(*host, Keys::kMenuOpen, [this](RAZ::Object&, Msg& m) {
        Menu* menu = GetPopupMenu(m);
        if (!menu) return false;
        Item(*menu, L"a");
        // The focus moves while the menu is still being filled, so what had it before must be
        // known before this handler runs.
        Core::desktop->SetFocus(Item(*menu, L"b"));
        return true;
    });
    Frame();
    // before has two uses: it gets the focus at the start, and must have it again at the end. It
    // also decides whether the key or the call opens the menu.
    const struct
    {
        const char* how;
        RAZ::Object* before;
    } cases[] = {{"Down on the host", host.Get()}, {"a call", field.Get()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        Core::desktop->SetFocus(*c.before);
        if (c.before == host.Get())
            PressKey("Down");
        else
            popup.Open();
        // The behaviour makes a new menu for each opening, so the pointer from the last case must
        // not be used again.
        Menu* menu = HostMenu(*host);
        ASSERT_NE(menu, nullptr);
        Frame();
        ASSERT_EQ(&Focus(), &Entry(*menu, 1)) << "the menu opened on its second entry";
        PressKey("Escape");
        ASSERT_TRUE(Wait([&] {
            Frame();
            return HostMenu(*host) == nullptr;
        }));
        EXPECT_EQ(&Focus(), c.before);
    }
}
} // namespace
} // namespace RazTest
