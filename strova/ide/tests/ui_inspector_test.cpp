// The object inspector over live objects of the recording toolkit.
#include "strova/file/file_system.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/tests/ide_fixture.h"
#include "strova/ide/ui_inspector.h"
#include "strova/system/osx/osx_app.h"
#include "strova/vm/compiler/ide_client.h"

#include <cstdio>
#include <cstring>

namespace IdeTest
{
namespace
{
using Adapter = IDE::Detail::PropertyEditorInterface;

std::string S(const Array<char>& a) { return std::string(a.GetData(), a.GetSize()); }
std::wstring W(const Array<wchar_t>& a) { return std::wstring(a.GetData(), a.GetSize()); }

std::string Attribute(RAZ::Object& object, const std::string& name)
{
    Adapter::Attributes list = IDE::Detail::kObjectsInterface.GetAttributes(object);
    for (const Adapter::Attribute& a : list)
        if (S(a.Get<1>()) == name)
        {
            EXPECT_EQ(a.Get<0>(), Adapter::kCStr);
            return std::string(reinterpret_cast<const char*>(a.Get<2>().GetData()), a.Get<2>().GetSize());
        }
    return "<none>";
}

TEST(UIInspectorText, MarginsPositioningAndPeaks)
{
    struct Case
    {
        RAZ::Margin margin;
        const char* text;
    };
    // Four equal sides shorten to one number, and two equal pairs to two. In the last case the
    // first and third sides match but the second and fourth do not, so all four are written.
    for (const Case& c : {Case{RAZ::Margin(4, 4, 4, 4), "4"}, Case{RAZ::Margin(8, 0, 8, 0), "8, 0"},
                          Case{RAZ::Margin(1, 2, 3, 4), "1, 2, 3, 4"}, Case{RAZ::Margin(1, 2, 1, 3), "1, 2, 1, 3"}})
        EXPECT_EQ(S(IDE::Detail::MarginText(c.margin)), c.text);

    // Packs the mode into bits 0 and 1, the first axis into bits 2 and 3 and the second into bits
    // 4 and 5. For example, flags(0, 3, 1) is 0 + 12 + 16 = 28, read as "Inline Flex / Centre".
    auto flags = [](u8 mode, u8 first, u8 second) { return u8(mode | first << 2 | second << 4); };
    EXPECT_EQ(S(IDE::Detail::PositioningText(flags(2, 0, 0))), "Absolute");
    EXPECT_EQ(S(IDE::Detail::PositioningText(flags(0, 3, 1))), "Inline Flex / Centre");
    EXPECT_EQ(S(IDE::Detail::PositioningText(flags(0, 2, 3))), "Inline / Fit");
    // With mode 1, two axes of 3 merge into the one word "Stretch"; with the second axis at 1 the
    // text names the two parts apart. Mode 3 has no name and gives an empty text.
    EXPECT_EQ(S(IDE::Detail::PositioningText(flags(1, 3, 3))), "Stretch");
    EXPECT_EQ(S(IDE::Detail::PositioningText(flags(1, 3, 1))), "XFit / Centre");
    EXPECT_EQ(S(IDE::Detail::PositioningText(flags(3, 0, 0))), "");

    EXPECT_EQ(W(IDE::Detail::PeakText(12, 40)), L"12 / 40");
    // Every byte of this value is different, so the text shows the byte order: the lowest byte,
    // 08, is stored first on a little-endian machine and is printed first.
    const Array<wchar_t> address = IDE::Detail::AddressText(reinterpret_cast<const void*>(uintptr_t(0x0102030405060708ull)));
    EXPECT_EQ(W(address), L"0807060504030201") << "16 lower-case digits, bytes in memory order";
}

TEST(UIInspectorText, TheRecordIsFiveBytesAndAShortOneKeepsTheDefaults)
{
    const Array<u8> bytes = IDE::Detail::EncodeUIRecord(IDE::Detail::UIRecord{2, true});
    ASSERT_EQ(bytes.GetSize(), 5u);
    const IDE::Detail::UIRecord back = IDE::Detail::DecodeUIRecord(bytes.GetView());
    EXPECT_EQ(back.page, 2u);
    EXPECT_TRUE(back.tracking);
    // One byte short is enough to drop the whole record: the page comes back as 0, not as the 2
    // that was encoded.
    const IDE::Detail::UIRecord shorter = IDE::Detail::DecodeUIRecord(ArrayViewOfType<const u8>(bytes.GetData(), 4));
    EXPECT_EQ(shorter.page, 0u);
    EXPECT_FALSE(shorter.tracking);
}

class UIInspector : public IdeFixture
{
protected:
    void SetUp() override
    {
        IdeFixture::SetUp();
        // The sheet starts without any styles. The raw pointer gives typed access, while
        // sheetHolder is what keeps the object alive.
        sheet = new (*Strova::Detail::kStandardAllocator) RAZ::StyleSheet(1.0f);
        sheetHolder = Reference<Object>(sheet);
    }
    void TearDown() override
    {
        // The panel was built on the sheet, so it is released first, and both go before the base
        // fixture takes down what they run on.
        panel = Reference<RAZ::Object, false>();
        sheetHolder = Reference<Object>();
        IdeFixture::TearDown();
    }
    IDE::UI& Make_()
    {
        // The new panel is created before the assignment releases the previous one. A test that
        // wants the old panel's state saved for the new one has to empty the holder first.
        panel = Reference<RAZ::Object, false>(IDE::UI::Create(*settings, *sheet).Get());
        return static_cast<IDE::UI&>(*panel);
    }
    // The cast holds because panel is filled only from IDE::UI::Create.
    IDE::UI& P() const { return static_cast<IDE::UI&>(*panel); }

    RAZ::StyleSheet* sheet = nullptr;
    Reference<Object> sheetHolder;
    Reference<RAZ::Object, false> panel;
};

TEST_F(UIInspector, AttributesReadTheLiveObject)
{
    Reference<RAZ::Object> object = Make();
    object->SetAlignment(RAZ::kPositioningAbsolute, 0, 0);
    object->position = RAZ::Point(1.5f, 2);
    object->size = RAZ::Size(30, 40);
    // Mode Absolute is written alone, without the two axis values, and the numbers below are given
    // with two decimals.
    EXPECT_EQ(Attribute(*object, "Positioning"), "Absolute");
    EXPECT_EQ(Attribute(*object, "Position"), "1.50, 2.00");
    EXPECT_EQ(Attribute(*object, "Size"), "30.00, 40.00");
    EXPECT_EQ(Attribute(*object, "Clip"), "false,false");

    // The value is passed as its characters only, without a terminator, and must consist of two
    // parts separated by a comma. The three-part text further down leaves the earlier "true,false"
    // in place.
    const std::string clip = "true,false";
    IDE::Detail::kObjectsInterface.SetAttribute(*object, Adapter::kCStr, ArrayViewOfType<const char>("Clip"),
                                                ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(clip.data()), u32(clip.size())));
    EXPECT_EQ(Attribute(*object, "Clip"), "true,false");
    const std::string three = "false,true,true";
    IDE::Detail::kObjectsInterface.SetAttribute(*object, Adapter::kCStr, ArrayViewOfType<const char>("Clip"),
                                                ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(three.data()), u32(three.size())));
    EXPECT_EQ(Attribute(*object, "Clip"), "true,false") << "not two parts: ignored";

    Reference<RAZ::Object> child = Make();
    child->SetParent(*object);
    EXPECT_EQ(IDE::Detail::kObjectsInterface.GetChildren(*object).GetSize(), 1u);

    // The id is the object's text as the editor reads narrow text, UTF-8: no letter is lost.
    RAZ::SetText(*object, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Gr\u00FC\u00DFe \u20AC \U0001D11E", 9)));
    // The nine characters become 16 bytes: the umlaut and the sharp s take two each, the euro sign
    // three and the last symbol four. The literal is split before the e because a hex escape takes
    // in every hex digit that follows, and "\x9Fe" would be read as one number.
    EXPECT_EQ(Attribute(*object, "id"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E");
}

TEST_F(UIInspector, SelectionNeedsARootAndANewPanelOpensOnTheSavedPage)
{
    IDE::UI& ui = Make_();
    Reference<RAZ::Object> root = Make(), inside = Make(), outside = Make();
    inside->SetParent(*root);
    ui.AddRoot(*root);
    // The object has no parent and is not a root itself, so the panel finds no root above it and
    // does not select it.
    ui.OnFocus(*outside);
    EXPECT_NE(ui.selected.Get(), outside.Get()) << "outside every root: nothing";
    ui.OnFocus(*inside);
    EXPECT_EQ(ui.selected.Get(), inside.Get());
    // Focus on an inner object selects that object, but what is watched is the root it belongs to.
    EXPECT_EQ(ui.watched.Get(), root.Get());

    // The tool area is hung into the top bar by hand and given a child, so that there is something
    // for the page switch to remove.
    ui.toolArea->SetParent(*ui.topBar);
    Reference<RAZ::Object> tool = Make();
    tool->SetParent(*ui.toolArea);
    ui.SelectPage(IDE::UI::kLayers);
    EXPECT_EQ(ui.toolArea->GetNumChildren(), 0u) << "switching pages empties the tool area";
    ui.tracking = true;
    // Releasing the panel writes its page and its tracking flag to the settings. It has to happen
    // before the next panel is made, since that one reads them while it is being created.
    panel = Reference<RAZ::Object, false>();
    IDE::UI& again = Make_();
    EXPECT_EQ(again.pages->GetIndex(), u32(IDE::UI::kLayers));
    EXPECT_TRUE(again.tracking);
}

TEST_F(UIInspector, ANodeChosenInTheTreeSelectsItsObjectUnlessThePageDrivesTheEditor)
{
    IDE::UI& ui = Make_();
    Reference<RAZ::Object> root = Make(), first = Make(), second = Make();
    first->SetParent(*root);
    second->SetParent(*root);
    ui.AddRoot(*root);
    auto& page = static_cast<IDE::UI::Objects&>(*ui.objects);
    // Sends the page the message for a node chosen in the tree: the node travels in the event
    // under the key "node", typed as Data::Dynamic. The result tells whether the page took the
    // message.
    auto choose = [&](RAZ::Object& node)
    {
        RAZ::Event message(Key("SelectNode"));
        message.OnStoreObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("node")), Reference<Object>(&node));
        return page.OnMessage(page, message);
    };
    EXPECT_TRUE(choose(*first));
    EXPECT_EQ(ui.selected.Get(), first.Get());
    // The editor's focus is a Data::Dynamic, so the object is converted to that base before the
    // addresses are compared.
    EXPECT_EQ(&page.editor->GetFocus(), static_cast<Data::Dynamic*>(first.Get())) << "the editor follows the selection";
    // A nonzero busy means that the page itself is changing the editor. The message still counts
    // as handled, hence true, but the selection stays on the first object, so the page does not
    // react to its own change.
    page.busy = 1;
    EXPECT_TRUE(choose(*second));
    EXPECT_EQ(ui.selected.Get(), first.Get()) << "while the page drives the editor the message is ignored";
    page.busy = 0;
}

TEST_F(UIInspector, TwoRootsShowTheChooserWhoseMenuListsThemByAddress)
{
    IDE::UI& ui = Make_();
    auto& page = static_cast<IDE::UI::Objects&>(*ui.objects);
    Reference<RAZ::Object> first = Make(), second = Make();
    ui.AddRoot(*first);
    // The panel is in no window here, so the attach call and the update that would follow from one
    // are made by hand.
    page.OnAttachWindow();
    ui.OnUpdate();
    // An object without a parent reports the null object as its parent, not a null pointer.
    EXPECT_EQ(&page.chooser->GetParent(), &Null()) << "one root: no chooser";

    ui.AddRoot(*second);
    page.OnAttachWindow();
    ui.OnUpdate();
    ASSERT_EQ(&page.chooser->GetParent(), ui.toolArea.Get());
    EXPECT_EQ(&ui.toolArea->GetParent(), ui.topBar.Get()) << "the chooser sits in the top bar";

    // The chooser asks its owner for the menu's items, as its popup does when clicked.
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    // The menu goes along as an argument of the message, and whoever answers for the chooser adds
    // the items to it. The caller keeps its own reference and reads them afterwards.
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Object>(menu.Get()));
    {
        // The context covers the emit alone; the scope closes it before the menu's items are read.
        RAZ::Core::Context access;
        RAZ::Event::Emit(*page.chooser, RAZ::Keys::kMenuOpen, std::move(arguments));
    }
    std::vector<std::string> items;
    for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        {
            const std::wstring text = W(RAZ::GetText(static_cast<RAZ::Object&>(*c)));
            // Copying character by character narrows the text without loss, because it holds only
            // hexadecimal digits.
            items.emplace_back(text.begin(), text.end());
        }
    // The address bytes in memory order, worked out here apart.
    auto hex = [](const void* object)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(object);
        unsigned char bytes[8] = {};
        std::memcpy(bytes, &address, sizeof(address));
        // Sixteen digits and a terminator. Each snprintf writes two digits and a zero, and the
        // next one overwrites that zero.
        char text[17];
        for (int i = 0; i < 8; ++i)
            std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
        return std::string(text, 16);
    };
    EXPECT_EQ(items, (std::vector<std::string>{hex(first.Get()), hex(second.Get())}));

    // The next step clicks the last item, which must be the second root's, so a wrong count stops
    // the test here.
    ASSERT_EQ(items.size(), 2u);
    {
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(static_cast<RAZ::Object&>(*menu->GetContent().GetLastChild()), false, false);
    }
    EXPECT_EQ(&page.editor->GetFocus(), static_cast<Data::Dynamic*>(second.Get())) << "the second root shown";

    ui.SelectPage(IDE::UI::kPerformance);
    ui.OnUpdate();
    // Only the objects page with several roots needs the chooser, so on the performance page the
    // update takes the tool area out of the top bar.
    EXPECT_EQ(&ui.toolArea->GetParent(), &Null()) << "another page: the tool area goes";
}

TEST_F(UIInspector, WithTrackingTheFocusInARootSelectsAndFocusElsewhereDoesNot)
{
    IDE::UI& ui = Make_();
    // The product window shows the registered root. The console window shows an object under no
    // root and stands for focus that moves into the tool itself.
    RazTest::TestWindow product, console;
    Reference<RAZ::Object> root = Make(), field = Make(), other = Make(), own = Make();
    field->SetParent(*root);
    other->SetParent(*root);
    product.SetContent(*root);
    console.SetContent(*own);
    ui.AddRoot(*root);

    GetDesktop().SetFocus(*field);
    EXPECT_NE(ui.selected.Get(), field.Get()) << "tracking off: the focus is not followed";
    ui.tracking = true;
    // The new value of tracking takes effect through the update, here and again where it is
    // switched off.
    ui.OnUpdate();
    // The focus goes to the other object because field already has it from the step before.
    GetDesktop().SetFocus(*other);
    EXPECT_EQ(ui.selected.Get(), other.Get());
    GetDesktop().SetFocus(*own);
    EXPECT_EQ(ui.selected.Get(), other.Get()) << "focus outside every root changes nothing";
    // The same object was passed over while tracking was off, so its selection now is due to the
    // flag.
    GetDesktop().SetFocus(*field);
    EXPECT_EQ(ui.selected.Get(), field.Get());

    ui.tracking = false;
    ui.OnUpdate();
    GetDesktop().SetFocus(*other);
    EXPECT_EQ(ui.selected.Get(), field.Get()) << "tracking off again";
    // The objects are declared after the windows and are therefore released before them, so the
    // windows let go of their contents first.
    product.SetContent(Null());
    console.SetContent(Null());
}

TEST_F(UIInspector, TheLookedUpStylesAreBuiltOncePerStyleAndKeptOnIt)
{
    File::FileSystem::Lock lock(*fileSystem);
    // Attaching the locator for embedded items is what lets the file system find
    // strova-styles.txt, which is looked up just below.
    File::CreateResourceLocator()->Attach(lock, false);
    const RAZ::StyleSheet& ide = RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"strova-styles.txt", 17),
                                                                 1.0f, IDE::Client::GetNull());
    const IDE::UI::CStyle& styles = IDE::UI::CStyle::Retrieve(ide);
    EXPECT_EQ(&IDE::UI::CStyle::Retrieve(ide), &styles) << "the cached one";
    // Asks the style's store directly, by type and key, for the object that Retrieve should have
    // left there.
    Object* stored = nullptr;
    ide.OnQueryObject(Address(Data::Detail::TypeIndexOf<IDE::UI::CStyle>(), Key("CStyle")), stored);
    EXPECT_EQ(stored, &styles) << "kept in the style's own store";

    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    // A child that is not found comes back as the shared null style, so a missing name compares
    // equal to an unset member instead of giving a null pointer.
    auto child = [&](const RAZ::Style& in, const char* name) { return in.QueryChildByID(Key(std::string_view(name)), null); };
    // Each pair sets a member of the cached set beside a fresh lookup. Two of them lie one level
    // deeper: section under Menu and SubGroup under Bar.
    const std::vector<std::pair<const RAZ::Style*, const RAZ::Style*>> looked = {
        {styles.menu, child(ide, "Menu")},         {styles.menuSection, child(*child(ide, "Menu"), "section")},
        {styles.bar, child(ide, "Bar")},           {styles.subGroup, child(*child(ide, "Bar"), "SubGroup")},
        {styles.button, child(ide, "Button")},     {styles.popup, child(ide, "Popup")},
        {styles.list, child(ide, "List")},         {styles.infoItem, child(ide, "InfoItem")},
        {styles.textEditor, child(ide, "TextEditor")}, {styles.rectangle, child(ide, "Rectangle")},
        {styles.parentRectangle, child(ide, "ParentRectangle")}};
    for (u32 i = 0; i < looked.size(); ++i)
    {
        EXPECT_EQ(looked[i].first, looked[i].second) << i;
        // Entries 1 and 3, the two nested ones, may be the null style; the others must really be
        // found in the sheet.
        if (i != 1 && i != 3)
        {
            EXPECT_NE(looked[i].first, null) << i << ": the sheet has it";
        }
    }
    // An empty style gives the null style for each.
    EXPECT_EQ(IDE::UI::CStyle::Retrieve(*sheet).rectangle, null);

    // Panels on one sheet share its set.
    panel = Reference<RAZ::Object, false>(IDE::UI::Create(*settings, ide).Get());
    // Comparing the addresses of the styles shows that the panel took them from the cached set.
    EXPECT_EQ(&P().rectangle->GetStyle(), styles.rectangle);
    EXPECT_EQ(&P().track->GetStyle(), styles.button);
}

TEST_F(UIInspector, LayerRowsToggleTheirClassOnAPlainClick)
{
    IDE::UI& ui = Make_();
    auto& page = static_cast<IDE::UI::Layers&>(*ui.layers);
    std::vector<RAZ::Detail::Layer::Class*> classes;
    // The classes form one static list that is shared by the whole process. Flags changed here
    // would carry over into other tests, so they are switched on again at the end.
    for (RAZ::Detail::Layer::Class* c = RAZ::Detail::Layer::Class::st_first; c; c = c->next)
        classes.push_back(c);
    ASSERT_GE(classes.size(), 2u);
    RAZ::Detail::Layer::Class& off = *classes[1];
    // One class is switched off before the rows are built, so that the list has to show a row in
    // each state.
    off.enabled = false;
    page.OnUpdate();
    RAZ::List& list = page.list.GetContent();
    ASSERT_EQ(list.GetNumChildren(), classes.size());
    std::vector<RAZ::Object*> rows;
    for (RAZ::Core::Object* c = list.GetFirstChild(); c; c = c->GetNextSibling())
        rows.push_back(static_cast<RAZ::Object*>(c));
    for (u32 i = 0; i < classes.size(); ++i)
    {
        // Rows follow the order of the class list. The first child of a row carries the class
        // name, and the row's selected state mirrors the enabled flag.
        const std::wstring key = W(RAZ::GetText(static_cast<RAZ::Object&>(*rows[i]->GetFirstChild())));
        EXPECT_EQ(std::string(key.begin(), key.end()), std::string(classes[i]->name)) << i;
        EXPECT_EQ(rows[i]->CheckState(RAZ::Object::kSelected), classes[i]->enabled) << i;
    }

    // Emits a mouse press with both of its flags false, then runs the platform timer by hand, so
    // the work put off by the switch is done before the caller looks at the flags.
    auto click = [&](RAZ::Object& row)
    {
        {
            RAZ::Core::Context access;
            RAZ::MouseDownMsg::Emit(row, false, false);
        }
        // The restart each switch asks for runs at the platform's next tick.
        System::OSX::App::OnTimer(0, &System::OSX::App::Acquire());
    };
    // No modifier held: the first row goes off, the other rows stay as they were.
    click(*rows[0]);
    EXPECT_FALSE(classes[0]->enabled);
    EXPECT_FALSE(rows[0]->CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(off.enabled);
    // The loop begins at 2 because the first class was just switched off and the second was off
    // from the start.
    for (u32 i = 2; i < classes.size(); ++i)
        EXPECT_TRUE(classes[i]->enabled) << i;
    click(*rows[1]);
    EXPECT_TRUE(off.enabled) << "a row off comes on";
    EXPECT_FALSE(classes[0]->enabled);
    click(*rows[0]);
    EXPECT_TRUE(classes[0]->enabled);

    // A row without a class is no request it grants.
    Reference<RAZ::Object> stray = Make();
    stray->SetParent(list);
    // The added row is the last child, so its index is the number of children less one, which lies
    // beyond the last class.
    RAZ::ListSelectMsg select(list.GetNumChildren() - 1, false);
    EXPECT_FALSE(page.OnMessage(list, select));
    for (RAZ::Detail::Layer::Class* c : classes)
        c->enabled = true;
}

TEST_F(UIInspector, PerformancePeaksResetOnAClick)
{
    IDE::UI& ui = Make_();
    auto& page = static_cast<IDE::UI::Performance&>(*ui.performance);
    // A peak is planted by hand, so the zero read afterwards can only come from the click.
    page.peaks[0] = 40;
    RAZ::MouseDownMsg click(false, false);
    EXPECT_TRUE(page.OnMessage(page, click));
    EXPECT_EQ(page.peaks[0], 0u);
}
} // namespace
} // namespace IdeTest

namespace IdeTest
{
namespace
{
// A toolkit window over a platform window of the fake system, showing `content`.
struct ShownWindow
{
    explicit ShownWindow(RAZ::Object& content)
        : platform(System::Window::Create(3u | 4u, false)),
          window(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject))
    {
        // Members are built in the order they are declared, not in that of the initialiser list:
        // platform comes before window, which is constructed on it, and outlives it on
        // destruction.
        window->SetContent(content);
    }
    // The content belongs to the caller and may live on, so the window gives it up before it goes.
    ~ShownWindow() { window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance); }
    Reference<System::Window> platform;
    Reference<RAZ::Window> window;
};

class UIInspectorShown : public UIInspector
{
protected:
    // The environment's own style sheet, as the console styles the panel.
    const RAZ::StyleSheet& EnvironmentSheet()
    {
        {
            // The lock is needed for attaching the locator only, and the inner scope releases it
            // before the sheet is retrieved.
            File::FileSystem::Lock lock(*fileSystem);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        return RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"strova-styles.txt", 17), 1.0f,
                                               IDE::Client::GetNull());
    }
};

// The panel in a window of its own, styled by the environment's sheet, as the console shows it:
// the page chosen in the tab row fills itself in when it is shown.
TEST_F(UIInspectorShown, ThePerformanceAndLayersPagesFillInWhenChosen)
{
    const RAZ::StyleSheet& environment = EnvironmentSheet();
    // The fallback is a null pointer here, so a sheet without the style stops the test at the next
    // line instead of comparing the rows with an empty style.
    const RAZ::Style* infoItem = environment.QueryChildByID(Key("InfoItem"), nullptr);
    ASSERT_NE(infoItem, nullptr);
    panel = Reference<RAZ::Object, false>(IDE::UI::Create(*settings, environment).Get());
    IDE::UI& ui = P();
    // The product's window, which the page watches, and the console's.
    Reference<System::Window> productPlatform(System::Window::Create(3u | 4u, false));
    Reference<RAZ::Window> product(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*productPlatform, Strova::Detail::gNullObject));
    Reference<RAZ::Object> content = Make();
    product->SetContent(*content);
    Reference<System::Window> platform(System::Window::Create(3u | 4u, false));
    Reference<RAZ::Window> window(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject));
    window->SetContent(ui);
    // Runs three clock steps of the desktop, as the page needs some frames to be laid out and
    // filled after it is chosen.
    const auto frames = [] {
        for (int i = 0; i < 3; ++i)
            RAZ::Core::desktop->OnClock(nullptr);
    };

    // Page 2 is the layers page and page 1, chosen further down, the performance page. The rows
    // must come from the frames, since the test does not call the page's OnUpdate itself.
    ui.SelectPage(2);
    frames();
    u32 classes = 0;
    for (RAZ::Detail::Layer::Class* c = RAZ::Detail::Layer::Class::st_first; c; c = c->next)
        ++classes;
    ASSERT_GT(classes, 0u);
    EXPECT_EQ(static_cast<IDE::UI::Layers&>(*ui.layers).list.GetContent().GetNumChildren(), classes) << "a row per layer class";

    ui.SelectPage(1);
    frames();
    auto& performance = static_cast<IDE::UI::Performance&>(*ui.performance);
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(&performance.rows[i]->GetStyle(), infoItem) << "row " << i << " has the sheet's row style";
    // With two windows open, the page must choose one to watch and must not take the one it is
    // shown in, whose own redraws would enter the counts.
    ASSERT_NE(performance.observed.Get(), nullptr) << "a window is watched";
    EXPECT_EQ(&performance.observed->GetWindow(), static_cast<RAZ::Core::Window*>(product.Get())) << "the product's, not the panel's own";
    const std::wstring updates = W(RAZ::GetText(IDE::Detail::InfoItemValue(*performance.rows[1])));
    EXPECT_NE(updates.find(L" / "), std::wstring::npos) << "the update count and its peak: \"" << updates << "\"";
    // The contents are taken out while both windows still exist; the panel itself is held by the
    // fixture and is released later, in TearDown.
    window->SetContent(Null());
    product->SetContent(Null());
}

// The page reads its counters every tick; while none of them changes it marks nothing, so
// neither the console's window nor the watched one is drawn again. A changed value still shows.
TEST_F(UIInspectorShown, APerformancePageAtRestDrawsNoWindowAndStillShowsAChange)
{
    panel = Reference<RAZ::Object, false>(IDE::UI::Create(*settings, EnvironmentSheet()).Get());
    IDE::UI& ui = P();
    Reference<RAZ::Object> content = Make();
    // The product is declared first, so it is the first window made and the last one destroyed.
    const ShownWindow shownProduct(*content), shownConsole(ui);
    RAZ::Window* product = shownProduct.window.Get();
    RAZ::Window* window = shownConsole.window.Get();
    ui.SelectPage(IDE::UI::kPerformance);
    auto& performance = static_cast<IDE::UI::Performance&>(*ui.performance);
    // Adds up the frames drawn by both windows, so a redraw of either one shows in the sum.
    const auto drawn = [&] { return product->GetDrawnCount() + window->GetDrawnCount(); };
    // Until a frame draws nothing: the first frames lay the page out and fill its rows.
    for (int frame = 0; frame < 30; ++frame)
    {
        // The loop ends at the first frame that leaves the sum unchanged, and gives up after 30 so
        // that a page that never settles cannot hang the test.
        const u32 before = drawn();
        RAZ::Core::desktop->OnClock(nullptr);
        if (drawn() == before) break;
    }
    const u32 rested = drawn();
    // The counter is copied by value, so that marks made during the next ten frames show as a
    // difference, even if they led to no drawing.
    const u32 change = *RAZ::Core::desktop->changeWatch;
    for (int frame = 0; frame < 10; ++frame)
        RAZ::Core::desktop->OnClock(nullptr);
    EXPECT_EQ(drawn(), rested) << "frames drawn with nothing changed";
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch, change) << "marks made with nothing changed";

    const std::wstring shown = W(RAZ::GetText(IDE::Detail::InfoItemValue(*performance.rows[1])));
    // The second row shows a count and, after the slash, peaks[0]. If it read "3 / 12", it must
    // read "3 / 99" after one clock step, with the count itself unchanged.
    performance.peaks[0] = 99;
    RAZ::Core::desktop->OnClock(nullptr);
    const std::wstring now = W(RAZ::GetText(IDE::Detail::InfoItemValue(*performance.rows[1])));
    EXPECT_EQ(now, shown.substr(0, shown.find(L" / ")) + L" / 99") << "was \"" << shown << "\"";
    // The text has changed by now, but its drawing may fall in the following frame, so one more is
    // run before the counts are compared.
    RAZ::Core::desktop->OnClock(nullptr);
    EXPECT_GT(drawn(), rested) << "the change is drawn";
}
} // namespace
} // namespace IdeTest
