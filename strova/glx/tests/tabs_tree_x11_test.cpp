// A tab group and a tree in a real window, driven with xdotool: clicks on tabs and node
// headers, Tab in a page's field, and the tree's arrow keys.
#include "strova/glx/form.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/tree.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"

#include <map>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
// Runs widgets in a native window. SetUp installs the tables and an in-memory file source, Show
// puts the content on screen, and the helpers send input with xdotool and poll until the result
// appears.
class TabsTreeX11Test : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        // A fatal failure in a helper returns from that helper alone, so it is checked here before
        // more is built on it.
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallModifySteps(true);
        // The processor is global; it is replaced here and again in TearDown, so no state passes
        // from one test to the next.
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
        File::FileSystem::Lock lock(*files);
        // The locator is built on the map while that is still empty; Show adds the sheet text
        // later.
        Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator) MemoryLocator(texts));
        locator->Attach(lock, false);
    }
    void TearDown() override
    {
        // The order matters: the held widgets go first, then the native window stops reporting to
        // its client, then the client goes and the native window last.
        held.clear();
        if (platform.Get()) platform->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
        window = nullptr;
        platform = nullptr;
        // SetUp may have stopped early, so the file system and the window are checked before use.
        if (files.Get())
        {
            File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // A 160 x 80 window showing the content, styled from the sheet's block.
    void Show(RAZ::Object& content, const char* sheetText, const char* block)
    {
        texts[L"t.txt"] = sheetText;
        const StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"t.txt"), 1.0f,
                                                                  IDE::Client::GetNull());
        // Without a fallback a missing block gives null, which the next line turns into a failure.
        const Style* style = sheet.QueryChildByID(Key(std::string_view(block)), nullptr);
        ASSERT_NE(style, nullptr);
        content.SetStyle(*style);
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, 160, 80);
        platform->SendTop();
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        // Keys reach just the window that has the focus, so being visible is not enough.
        ASSERT_TRUE(Wait([&] { return native.IsVisible() && native.IsKeyWindow(); }));
        // The new size arrives as an event, so the content waits until the canvas has it.
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 160; }));
        window->SetContent(content);
        Frame();
    }
    // Delivers the waiting events first and then ticks the clock, so one call both receives input
    // and acts on it.
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    std::string Id() { return std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle()); }
    void ClickAt(const RAZ::Object& object)
    {
        // The rectangle is relative to the window, as is the xdotool move, so the position of the
        // window on the screen does not matter.
        const Rect r = GetAbsRect(object);
        Do({"mousemove", "--window", Id(), std::to_string(int(r.origin.x + r.size.width / 2)),
            std::to_string(int(r.origin.y + r.size.height / 2))});
        Do({"click", "1"});
    }
    bool Until(const std::function<bool()>& done)
    {
        // Each attempt runs a frame first, since without one nothing that was sent could take
        // effect.
        return Wait([&] {
            Frame();
            return done();
        });
    }
    // The centre pixel of an object as the server shows it.
    bool CentreIs(const RAZ::Object& object, u8 r, u8 g, u8 b)
    {
        // The rectangle is read once, before polling, so the object must be laid out already; just
        // the pixel is read again.
        const Rect rect = GetAbsRect(object);
        const int x = int(rect.origin.x + rect.size.width / 2), y = int(rect.origin.y + rect.size.height / 2);
        return Until([&] {
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            const System::BitmapInfo& info = Get<0>(bitmap);
            // A bitmap too small for the point counts as not yet, which also keeps the read below
            // within its bounds.
            if (x >= info.width || y >= info.height) return false;
            // Three bytes a pixel and no gap between rows: at width 160 the point 20, 10 starts at
            // byte 3 * (10 * 160 + 20) = 4860.
            const u8* p = Get<1>(bitmap).GetData() + 3 * (y * info.width + x);
            return p[0] == r && p[1] == g && p[2] == b;
        });
    }
    // Keeps a Reference until TearDown, so tests can work with plain C++ references.
    RAZ::Object& Hold(RAZ::Object* o)
    {
        held.push_back(Reference<RAZ::Object>(o));
        return *o;
    }

    std::map<std::wstring, std::string> texts;
    std::vector<Reference<RAZ::Object>> held;
};

TEST_F(TabsTreeX11Test, ClickedTabsAndTabKeysInAFieldSwitchPages)
{
    TabGroup& group = static_cast<TabGroup&>(Hold(new (*Strova::Detail::kStandardAllocator) TabGroup()));
    std::vector<RAZ::Object*> fields;
    for (const wchar_t* caption : {L"a", L"b", L"c"})
    {
        RAZ::Object& page = Hold(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        RAZ::Object& field = Hold(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        field.SetParent(page);
        fields.push_back(&field);
        group.AddItem(ArrayViewOfType<const wchar_t>(std::wstring_view(caption)), page);
    }
    std::vector<u32> selects;
    // Records the index sent with each Select of the group itself; the whole sequence is compared
    // at the end.
    SetEventHandler(group, Key("Select"), [&](RAZ::Object& source, Msg& m) {
        if (&source == &group) selects.push_back(GetEventIndex(m, Key("Select")));
        return true;
    });
    Show(group,
         "Tabs: { size: 160, 80; bg-colour: 0, 0, 0;\n"
         "  header: { tab: { size: 40, 20; bg-colour: 0, 0, 255; @State selected: { bg-colour: 0, 255, 0; }; }; };\n"
         "  body: { size: 160, 60; }; };\n"
         "Field: { size: 30, 30; bg-colour: 255, 0, 0; };\n",
         "Tabs");
    // An ASSERT inside Show ends just Show, so the test has to stop itself.
    ASSERT_FALSE(HasFailure());
    for (RAZ::Object* f : fields)
        f->SetStyle(*RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"t.txt"), 1.0f, IDE::Client::GetNull())
                         .QueryChildByID(Key("Field"), nullptr));
    Frame();
    RAZ::Object& third = *group.tabs[2].Get();
    // Blue before the click shows that the green seen later comes from the selection.
    ASSERT_TRUE(CentreIs(third, 0, 0, 255));

    ClickAt(third);
    EXPECT_TRUE(Until([&] { return group.pages->GetIndex() == 2u; }));
    EXPECT_TRUE(CentreIs(third, 0, 255, 0)) << "the selected tab shows its sub-style";
    EXPECT_TRUE(CentreIs(*group.tabs[0].Get(), 0, 0, 255));
    EXPECT_EQ(selects, std::vector<u32>{2});

    Do({"click", "3"});
    // An unchanged page proves nothing unless the click has arrived, so delivery is asserted
    // first.
    ASSERT_TRUE(Delivered());
    Frame();
    EXPECT_EQ(group.pages->GetIndex(), 2u) << "a right click changes nothing";
    ClickAt(*group.tabs[1].Get());
    EXPECT_TRUE(Until([&] { return group.pages->GetIndex() == 1u; }));
    // The click puts the focus in the field, so that the Tab key goes there.
    ClickAt(*fields[1]);
    Do({"key", "Tab"});
    EXPECT_TRUE(Until([&] { return group.pages->GetIndex() == 2u; })) << "Tab in the second page's field";
    ClickAt(*group.tabs[0].Get());
    EXPECT_TRUE(Until([&] { return group.pages->GetIndex() == 0u; }));
    ClickAt(*fields[0]);
    Do({"key", "shift+Tab"});
    EXPECT_TRUE(Until([&] { return group.pages->GetIndex() == 2u; })) << "Shift+Tab on the first page wraps";
    // Tab clicks give 2, 1 and 0, and the two keys give a 2 each. The right click and the clicks
    // in fields add nothing.
    EXPECT_EQ(selects, (std::vector<u32>{2, 1, 2, 0, 2}));
}

TEST_F(TabsTreeX11Test, NodeHeadersSelectThenToggleAndArrowsWalkTheTree)
{
    Tree& tree = static_cast<Tree&>(Hold(new (*Strova::Detail::kStandardAllocator) Tree()));
    Show(tree,
         "Tree: { size: 160, 80; bg-colour: 0, 0, 0;\n"
         "  item: { header: { size: 160, 16; bg-colour: 0, 0, 255; @State selected: { bg-colour: 0, 255, 0; }; }; }; };\n",
         "Tree");
    ASSERT_FALSE(HasFailure());
    Tree::Node& a = tree.GetRoot().AddNode();
    Tree::Node& b = tree.GetRoot().AddNode();
    Tree::Node& b1 = b.AddNode();
    Tree::Node& c = tree.GetRoot().AddNode();
    std::vector<std::string> opened;
    // The handler sits on the container of the window, not on the tree, so the message has to
    // travel out of the tree to be seen.
    SetDelegate<NodeOpenMsg>(*window->container, FnOfType<bool(RAZ::Object&, NodeOpenMsg&)>([&](RAZ::Object&, NodeOpenMsg& m) {
        opened.push_back(&m.Arg1() == &b ? "B" : "other");
        return true;
    }));
    Frame();
    // The last selected node counts as the current one, and an empty selection reads as null.
    auto current = [&]() -> Tree::Node* { return tree.GetSelection().Empty() ? nullptr : tree.GetSelection().GetLast(); };
    ASSERT_TRUE(CentreIs(*b.header, 0, 0, 255));

    ClickAt(*b.header);
    EXPECT_TRUE(Until([&] { return current() == &b; }));
    EXPECT_TRUE(CentreIs(*b.header, 0, 255, 0));
    EXPECT_FALSE(b.IsOpen()) << "the first click only selects";
    ClickAt(*b.header);
    EXPECT_TRUE(Until([&] { return b.IsOpen(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"B"});

    // Up never descends into the node above; past the first top-level node it wraps.
    struct Step
    {
        const char* key;
        Tree::Node* expected;
    };
    // Starts at b, which is open: Down enters b1, goes on to c and wraps to a. Up wraps to c and
    // then reaches b, passing over b1. Left on the childless b1 moves to its parent.
    for (const Step& s : {Step{"Down", &b1}, Step{"Down", &c}, Step{"Down", &a}, Step{"Up", &c}, Step{"Up", &b},
                          Step{"Down", &b1}, Step{"Left", &b}})
    {
        Do({"key", s.key});
        EXPECT_TRUE(Until([&] { return current() == s.expected; })) << s.key;
    }
    // The selection is on b again, so this second Left closes it and leaves the selection there.
    Do({"key", "Left"});
    EXPECT_TRUE(Until([&] { return !b.IsOpen(); })) << "Left on an open node closes it";
    EXPECT_EQ(current(), &b);
}
} // namespace
} // namespace RazTest
