// The debug console on Mesa under a private X server of 1920 x 1080: its place, its tabs (the
// Documentation tab's drawn icon among them), the undocked panel and the records of both.
#include "strova/data/dynamic.h"
#include "strova/file/stream.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/ide/console.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace IdeTest
{
namespace
{
using namespace Strova;
using View = ArrayViewOfType<const wchar_t>;
using Bytes = File::ByteArray;
using Registration = IDE::Detail::ConsolePanelCtr;

View V(const wchar_t* text) { return View(text, u32(std::wcslen(text))); }
std::string Narrow(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }
// The numeric value of the key made from a name. Panels carry it as their ID, and the console's
// record stores it for the selected and the undocked panel.
u32 Djb2(const char* name) { return Key(std::string_view(name)).value; }

// Runs the console on a real window with made-up panels beside the library's own. A typical test
// goes one round: Store may plant a record in settings, Open builds the console from it, presses
// change it, and dropping the console reference writes the records that Unpacked reads back.
class ConsoleMesa : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        // A fatal failure inside SetUpInteractive only leaves that function, so it has to be
        // checked here before the rest relies on it.
        if (HasFatalFailure()) return;
        {
            File::FileSystem::Lock lock(*files);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        settings = Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        owner = Reference<Object>(new (*Strova::Detail::kStandardAllocator) Object());
        // Linked in the reverse of their orders, with one that is not available.
        for (const auto& [name, order] : std::vector<std::pair<const wchar_t*, s32>>{
                 {L"Documentation", 0}, {L"Builder", -1}, {L"Missing", 5}, {L"UI", -2}, {L"Debug", -3}})
        {
            // The library's own Debug panel stands in for the made-up one; its Builder and UI
            // make nothing while the environment is off, so the made-up ones stay.
            bool linked = false;
            // Only Debug can count as linked, because the wanted name is compared with it as well.
            // The other names are registered even when the library has panels of the same name.
            for (Registration* r = Registration::First(); r; r = r->next)
                linked = linked || (std::wstring(r->name.data, r->name.size) == name && std::wstring(name) == L"Debug");
            if (linked) continue;
            const bool missing = order == 5;
            // Registrations are chained through next pointers, so each needs an address that stays
            // put. Holding them by unique_ptr keeps it when the vector grows.
            registrations.push_back(std::make_unique<Registration>(
                V(name),
                [missing, name](Data::Dynamic&, const RAZ::StyleSheet& sheet)
                {
                    // The null object as a result means that the panel is not available; the
                    // console then shows no tab for it, which is why five names give four tabs.
                    if (missing) return Reference<RAZ::Object>(Strova::Detail::NullInstance<RAZ::Object>::instance);
                    Reference<RAZ::Object> panel(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
                    panel->size = RAZ::Size(300, 200);
                    // The Builder gives its tab a style of its own.
                    if (std::wstring(name) == L"Builder")
                        if (const RAZ::Style* icon = sheet.QueryChildByID(Key("Icon"), nullptr))
                            panel->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Style>(), Key()),
                                                 Reference<Object>(const_cast<RAZ::Style*>(icon)));
                    return panel;
                },
                order));
        }
    }
    void TearDown() override
    {
        // The order matters. Releasing the console writes its records into settings, and its
        // panels came from the registrations, so it goes first while both still exist.
        console = Reference<Object>();
        registrations.clear();
        owner = Reference<Object>();
        settings = Reference<Data::Dynamic>();
        RAZ::CloseContextMenu();
        MesaFixture::TearDown();
    }

    void Open(const FnOfType<void()>& onClose = FnOfType<void()>())
    {
        // Tests that reopen the console drop this reference first; otherwise the call would hand
        // back the console that is already open.
        console = Reference<Object>(&IDE::AquireDebugConsole(*settings, *owner, onClose));
    }
    std::vector<RAZ::Object*> Panels()
    {
        // Raw pointers in the console's own order, undocked panels included. They hold nothing, so
        // they must not be used after the console is let go.
        std::vector<RAZ::Object*> panels;
        IDE::Detail::EnumuratePanels([&panels](RAZ::Object& panel) { panels.push_back(&panel); });
        return panels;
    }
    RAZ::Object& PanelOf(const char* name)
    {
        for (RAZ::Object* panel : Panels())
            if (panel->GetID().value == Djb2(name)) return *panel;
        ADD_FAILURE() << "no panel " << name;
        return *Strova::Detail::NullInstance<RAZ::Object>::instance;
    }
    // The tab group is the console window's content.
    RAZ::TabGroup& Tabs()
    {
        // Looks through the open windows for a tab group as content. The ID check matters once
        // Debug is undocked, since it is then the content of a window itself and could be taken
        // for the console.
        for (u32 i = 0; i < RAZ::Core::desktop->GetNumWindow(); ++i)
        {
            RAZ::Object& content = static_cast<RAZ::Window&>(RAZ::Core::desktop->GetWindow(i)).GetContent();
            // The Debug panel is a tab group of its own.
            if (content.Is<RAZ::TabGroup>() && content.GetID().value != Djb2("Debug"))
                return static_cast<RAZ::TabGroup&>(content);
        }
        ADD_FAILURE() << "no console window";
        return *static_cast<RAZ::TabGroup*>(nullptr);
    }
    RAZ::Window& ConsoleWindow() { return Tabs().GetWindow(); }
    RAZ::Object& TabOf(const char* name)
    {
        for (const auto& tab : Tabs().tabs)
            if (Narrow(RAZ::GetText(*tab.Get())) == name) return *tab.Get();
        ADD_FAILURE() << "no tab " << name;
        return *Strova::Detail::NullInstance<RAZ::Object>::instance;
    }
    // An undocked panel is the whole content of its window. A docked one sits inside the tab
    // group, which is then the content, so the addresses differ.
    static bool Undocked(RAZ::Object& panel) { return &panel.GetWindow().GetContent() == &panel; }
    static RAZ::Menu* ContextMenu()
    {
        Object* found = nullptr;
        Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(
            Address(Data::Detail::TypeIndexOf<RAZ::Menu>(), Key("context-menu")), found);
        return static_cast<RAZ::Menu*>(found);
    }
    ArrayViewOfType<const u8> Record(const char* name)
    {
        Object* found = nullptr;
        settings->OnQueryObject(Address(Bytes::GetTypeIndex(), Key(std::string_view(name))), found);
        return found ? static_cast<Bytes*>(found)->GetValue().GetView() : ArrayViewOfType<const u8>();
    }
    void Store(const char* name, const std::vector<u8>& bytes)
    {
        Reference<Object> record(new (*Strova::Detail::kStandardAllocator)
                                     Bytes(Array<u8>(ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size())))));
        settings->OnStoreObject(Address(Bytes::GetTypeIndex(), Key(std::string_view(name))), std::move(record));
    }
    // The record as Python's struct module reads it.
    std::string Unpacked(const char* name, const char* format)
    {
        // Gives the length in bytes and then the fields, separated by spaces. With 4f2I that is 4
        // x 4 + 2 x 4 = 24 bytes, so the text starts with 24. The < in the script means
        // little-endian without padding, and %g prints a whole float such as 1472 without a
        // decimal point. struct.unpack raises an error when the length does not fit the format,
        // and the status check then fails.
        const ArrayViewOfType<const u8> bytes = Record(name);
        const std::string path = folder("record.bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data), bytes.size);
        Testing::ToolResult r = Run({"python3", "-c",
                                     std::string("import struct,sys\nb=open(sys.argv[1],'rb').read()\nprint(len(b), ' '.join(('%g' % v) if isinstance(v, float) else str(v) for v in struct.unpack('<") +
                                         format + "', b)))",
                                     path});
        EXPECT_EQ(r.status, 0) << r.output;
        while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
        return r.output;
    }
    std::string Geometry(RAZ::Window& window)
    {
        const auto handle = static_cast<System::OSX::Window&>(window.system).GetView().GetNative()->GetHandle();
        std::string geometry;
        // Asks the X server instead of the toolkit. The server may catch up with a delay, hence
        // the polling until the width is 448. The last output is returned even when that never
        // comes, so the caller can print it.
        Wait([&] {
            Pump();
            Testing::ToolResult r = Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(handle)});
            geometry = r.output;
            return r.status == 0 && geometry.find("WIDTH=448") != std::string::npos;
        });
        return geometry;
    }
    void Press(RAZ::Object& target, bool right)
    {
        // The message is emitted straight at the target, with no pointer position, so its window
        // is made current by hand and the context is held until the function returns.
        RAZ::Core::Window::st_current = &target.GetWindow();
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(target, right, false);
    }
    void Frame()
    {
        Pump();
        RAZ::Core::desktop->OnClock(nullptr);
    }

    Testing::TempFolder folder{"ide-console"};
    Reference<Data::Dynamic> settings;
    Reference<Object> owner;
    Reference<Object> console;
    std::vector<std::unique_ptr<Registration>> registrations;
};

TEST_F(ConsoleMesa, OpensAtTheRightOfTheMainScreenWithTabsByOrder)
{
    EXPECT_TRUE(Panels().empty()) << "no console yet";
    Open();
    RAZ::Window& window = ConsoleWindow();
    const RAZ::Rect& rect = window.GetRect();
    // The window is flush with the right edge, 1472 + 448 = 1920, and keeps 48 free above and
    // below: 48 + 984 + 48 = 1080.
    EXPECT_EQ(rect, RAZ::Rect(1472, 48, 448, 984));
    const std::string geometry = Geometry(window);
    EXPECT_NE(geometry.find("X=1472"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=984"), std::string::npos) << geometry;

    std::vector<std::string> tabs;
    for (const auto& tab : Tabs().tabs)
        tabs.push_back(Narrow(RAZ::GetText(*tab.Get())));
    // Sorted by ascending order, with UI at -2, Builder at -1 and Documentation at 0, although
    // they were registered the other way round. Missing is left out.
    EXPECT_EQ(tabs, (std::vector<std::string>{"Debug", "UI", "Builder", "Documentation"}));
    std::vector<u32> ids;
    for (RAZ::Object* panel : Panels())
        ids.push_back(panel->GetID().value);
    EXPECT_EQ(ids, (std::vector<u32>{Djb2("Debug"), Djb2("UI"), Djb2("Builder"), Djb2("Documentation")}));
    EXPECT_EQ(Tabs().pages->GetIndex(), 0u) << "the first tab is selected";
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, V(L"strova-styles.txt"), 1.0f, IDE::Client::GetNull());
    EXPECT_EQ(&TabOf("Builder").GetStyle(), sheet.QueryChildByID(Key("Icon"), nullptr)) << "the panel's own tab style";
    EXPECT_EQ(&TabOf("UI").GetStyle(), Tabs().cstyle->tab) << "the group's tab style";
    EXPECT_EQ(&Tabs().GetStyle(), sheet.QueryChildByID(Key("Dialog"), nullptr));
    EXPECT_TRUE(RAZ::Detail::HoldsTrue(Tabs(), RAZ::Detail::kResizeX));
    EXPECT_TRUE(RAZ::Detail::HoldsTrue(Tabs(), RAZ::Detail::kResizeY));

    // Its record: the rectangle, the selected panel and no undocked one.
    console = Reference<Object>();
    // The record holds x, y, width and height as floats, then the keys of the selected and the
    // undocked panel. The last field is 5381 when no panel is undocked.
    EXPECT_EQ(Unpacked("IDE/Console", "4f2I"),
              "24 1472 48 448 984 " + std::to_string(Djb2("Debug")) + " 5381");
}

TEST_F(ConsoleMesa, OneConsoleKeepsTheFirstCloseFunction)
{
    int first = 0, second = 0;
    Open([&first] { ++first; });
    Reference<Object> again(&IDE::AquireDebugConsole(*settings, *owner, [&second] { ++second; }));
    EXPECT_EQ(again.Get(), console.Get());
    ConsoleWindow().OnRequestClose();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(Panels().empty()) << "closing the window calls the function; the holder lets go";
}

TEST_F(ConsoleMesa, ARightPressOffersUndockAndALeftPressSelects)
{
    Open();
    Press(TabOf("Builder"), false);
    // Pages count in tab order: Debug 0, UI 1, Builder 2. The right press on UI below would give 1
    // if it selected anything.
    EXPECT_EQ(Tabs().pages->GetIndex(), 2u);
    EXPECT_EQ(ContextMenu(), nullptr);

    Press(TabOf("UI"), true);
    EXPECT_EQ(Tabs().pages->GetIndex(), 2u) << "a right press selects nothing";
    RAZ::Menu* menu = ContextMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> items;
    RAZ::Object* undock = nullptr;
    for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        items.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        undock = static_cast<RAZ::Object*>(c);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Undock"}));
    ASSERT_NE(undock, nullptr);
    Press(*undock, false);
    EXPECT_TRUE(Undocked(PanelOf("UI")));
    EXPECT_FALSE(Undocked(PanelOf("Builder")));

    // The selected tab and the undocked panel are remembered.
    console = Reference<Object>();
    EXPECT_EQ(Unpacked("IDE/Console", "4f2I"),
              "24 1472 48 448 984 " + std::to_string(Djb2("Builder")) + " " + std::to_string(Djb2("UI")));
}

TEST_F(ConsoleMesa, UndockingASecondPanelDocksTheFirst)
{
    Store("IDE/Console", {});
    Open();
    // ASSERT_NE leaves only this lambda when it fails, not the test, so the checks after each call
    // still run.
    auto undock = [this](const char* name)
    {
        Press(TabOf(name), true);
        RAZ::Menu* menu = ContextMenu();
        ASSERT_NE(menu, nullptr);
        Press(static_cast<RAZ::Object&>(*menu->GetContent().GetFirstChild()), false);
    };
    undock("Debug");
    RAZ::Object& debug = PanelOf("Debug");
    ASSERT_TRUE(Undocked(debug));
    EXPECT_EQ(RAZ::GetAbsRect(debug).size.width >= 300, true);
    undock("Builder");
    EXPECT_TRUE(Undocked(PanelOf("Builder")));
    EXPECT_FALSE(Undocked(debug)) << "back in the console, shown as the selected page";
    EXPECT_EQ(&debug.GetWindow(), &ConsoleWindow());
    EXPECT_EQ(Panels().size(), 4u) << "the undocked one is listed too";
    // The first undocked window stored its place.
    EXPECT_EQ(Unpacked("IDE/Console/Undocked", "4f").substr(0, 9), "16 64 64 ");

    // Closing the undocked window clears the key: the next console opens all docked.
    PanelOf("Builder").GetWindow().OnRequestClose();
    Frame();
    EXPECT_FALSE(Undocked(PanelOf("Builder")));
    console = Reference<Object>();
    EXPECT_EQ(Unpacked("IDE/Console", "4f2I"), "24 1472 48 448 984 " + std::to_string(Djb2("Debug")) + " 5381");
    Open();
    for (RAZ::Object* panel : Panels())
        EXPECT_FALSE(Undocked(*panel));
}

TEST_F(ConsoleMesa, ClosingWithAPanelUndockedReopensItUndocked)
{
    Open();
    Press(TabOf("Documentation"), true);
    ASSERT_NE(ContextMenu(), nullptr);
    Press(static_cast<RAZ::Object&>(*ContextMenu()->GetContent().GetFirstChild()), false);
    ASSERT_TRUE(Undocked(PanelOf("Documentation")));
    console = Reference<Object>();
    const std::string record = Unpacked("IDE/Console", "4f2I");
    // Only the text after the last space, the undocked panel's key, is compared; which tab is
    // selected does not matter here.
    EXPECT_EQ(record.substr(record.rfind(' ') + 1), std::to_string(Djb2("Documentation")));
    EXPECT_EQ(Unpacked("IDE/Console/Undocked", "4f").substr(0, 9), "16 64 64 ");

    // Moved meanwhile: the undocked window opens where its record says.
    Store("IDE/Console/Undocked", {0, 0, 0x48, 0x43, 0, 0, 0xc8, 0x42, 0, 0, 0xc8, 0x43, 0, 0, 0x96, 0x43});
    Open();
    RAZ::Object& panel = PanelOf("Documentation");
    ASSERT_TRUE(Undocked(panel));
    // The sixteen bytes stored above are four floats in the order x, y, width, height. They
    // replace the record that began with 64 and 64, and the rectangle lies within the screen, so
    // it is taken unchanged.
    EXPECT_EQ(panel.GetWindow().GetRect(), RAZ::Rect(200, 100, 400, 300));
}

// Records from a 2560 x 1440 screen: both windows come back whole on this 1920 x 1080 one.
TEST_F(ConsoleMesa, RecordsFromALargerScreenOpenOnThisOne)
{
    // Builds a record in the layout the console writes: the floats, then the keys, four bytes
    // each, in the machine's byte order. memcpy must not be given a null pointer even for zero
    // bytes, so an empty key list is skipped.
    auto pack = [](std::vector<float> values, std::vector<u32> keys) {
        std::vector<u8> bytes(values.size() * 4 + keys.size() * 4);
        std::memcpy(bytes.data(), values.data(), values.size() * 4);
        if (!keys.empty()) std::memcpy(bytes.data() + values.size() * 4, keys.data(), keys.size() * 4);
        return bytes;
    };
    Store("IDE/Console", pack({2112, 48, 448, 1344}, {Djb2("Debug"), Djb2("Documentation")}));
    Store("IDE/Console/Undocked", pack({3000, 2000, 400, 300}, {}));
    Open();
    // The saved window touched the right edge of the larger screen, 2112 + 448 = 2560. Here x
    // becomes 1920 - 448 = 1472. The height 1344 does not fit, so it is cut to 1080, which leaves
    // 0 as the only possible y.
    EXPECT_EQ(ConsoleWindow().GetRect(), RAZ::Rect(1472, 0, 448, 1080));
    RAZ::Object& panel = PanelOf("Documentation");
    ASSERT_TRUE(Undocked(panel));
    // The size fits and is kept; only the position moves, to the nearest place that shows all of
    // it: 1920 - 400 = 1520 and 1080 - 300 = 780.
    EXPECT_EQ(panel.GetWindow().GetRect(), RAZ::Rect(1520, 780, 400, 300));
}

TEST_F(ConsoleMesa, ShortAndStrangeRecordsKeepTheDefaults)
{
    // The x and y only, then a width that is not a number: the rest comes from the defaults.
    Store("IDE/Console", {0, 0, 0x48, 0x43, 0, 0, 0xb4, 0x42, 0, 0, 0xc0, 0x7f, 1, 2});
    Open();
    // Fourteen bytes were stored. The position is read, the width is refused, and the two bytes
    // left are too few for a height, so 448 and 984 are the defaults. 90 + 984 = 1074 still fits
    // the screen, so nothing moves. The keys are absent too, which leaves the first tab selected
    // and no panel undocked.
    EXPECT_EQ(ConsoleWindow().GetRect(), RAZ::Rect(200, 90, 448, 984));
    EXPECT_EQ(Tabs().pages->GetIndex(), 0u);
    for (RAZ::Object* panel : Panels())
        EXPECT_FALSE(Undocked(*panel));
}

TEST_F(ConsoleMesa, InfoItemsTakeTheirLabelsStyles)
{
    Open();
    Reference<RAZ::Object> row = IDE::Detail::CreateInfoItem(Array<wchar_t>(V(L"Key")), V(L"Value"), 0);
    ASSERT_EQ(row->GetNumChildren(), 2u);
    auto& key = static_cast<RAZ::Object&>(*row->GetFirstChild());
    auto& value = static_cast<RAZ::Object&>(*row->GetLastChild());
    EXPECT_EQ(Narrow(RAZ::GetText(key)), "Key");
    EXPECT_EQ(Narrow(RAZ::GetText(value)), "Value");
    EXPECT_FALSE(key.MouseEnabled().Get<0>());
    EXPECT_FALSE(value.MouseEnabled().Get<0>());
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, V(L"strova-styles.txt"), 1.0f, IDE::Client::GetNull());
    const RAZ::Style* item = sheet.QueryChildByID(Key("InfoItem"), nullptr);
    ASSERT_NE(item, nullptr);
    // The style is set on the row after it was made; the row hands the parts named Key and Value
    // on to its two labels, which the addresses below confirm.
    row->SetStyle(*item);
    EXPECT_EQ(&key.GetStyle(), item->QueryChildByID(Key("Key"), nullptr));
    EXPECT_EQ(&value.GetStyle(), item->QueryChildByID(Key("Value"), nullptr));
}

TEST_F(ConsoleMesa, TheEmbeddedSheetHasTheStylesOfThePanels)
{
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, V(L"strova-styles.txt"), 1.0f, IDE::Client::GetNull());
    // The result is a reference, so a sheet that was not found shows as the null instance's
    // address.
    ASSERT_NE(&sheet, Strova::Detail::NullInstance<RAZ::StyleSheet>::instance);
    EXPECT_EQ(sheet.GetError(), nullptr);
    EXPECT_EQ(sheet.key, Key("IDE"));
    for (const char* name : {"Menu", "Button", "Popup", "Dialog", "Bar", "ConsoleGroup", "List", "InfoItem", "Rectangle",
                             "ParentRectangle", "PropertyEditor", "TextEditor", "Icon"})
        EXPECT_NE(sheet.QueryChildByID(Key(std::string_view(name)), nullptr), nullptr) << name;
    const RAZ::Style* info = sheet.QueryChildByID(Key("InfoItem"), nullptr);
    ASSERT_NE(info, nullptr);
    for (const char* name : {"Key", "Value"})
        EXPECT_NE(info->QueryChildByID(Key(std::string_view(name)), nullptr), nullptr) << name;
}

// The Documentation tab's icon is a circle with a "?" in it, both in the middle of the icon's
// square as the other icons' pictures are.
TEST_F(ConsoleMesa, TheDocumentationIconsQuestionMarkSitsInItsCircleInTheMiddle)
{
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, V(L"strova-styles.txt"), 1.0f, IDE::Client::GetNull());
    ASSERT_EQ(sheet.GetError(), nullptr);
    const RAZ::Style* icons = sheet.QueryChildByID(Key("Icon"), nullptr);
    ASSERT_NE(icons, nullptr);
    const RAZ::Style* documentation = icons->QueryChildByID(Key("Documentation"), nullptr);
    ASSERT_NE(documentation, nullptr);
    constexpr int kSide = 32;
    const RAZ::Style* dialog = sheet.QueryChildByID(Key("Dialog"), nullptr);
    ASSERT_NE(dialog, nullptr);
    OpenShown(kSide, kSide);
    // On the dialogs' ground (238).
    Reference<RAZ::Object> host(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    host->SetStyle(*dialog);
    RAZ::SetBounds(*host, Key("test"), RAZ::Size(kSide, kSide), RAZ::Size(kSide, kSide));
    Reference<RAZ::Object> icon(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    icon->SetStyle(*documentation);
    RAZ::SetBounds(*icon, Key("test"), RAZ::Size(kSide, kSide), RAZ::Size(kSide, kSide));
    icon->SetParent(*host);
    window->SetContent(*host);
    // The ink's box (the ring's), and the ink in the ring's inner 9 x 9 (the "?" only: a ring of
    // 21 leaves that free).
    int left = kSide, right = -1, top = kSide, bottom = -1, inner = 0;
    // Returns the number of failed conditions, 0 when the picture is right. It works on a 32 x 32
    // bitmap, which the caller checks first.
    const auto wrongIn = [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& got = Get<1>(bitmap);
        // The top left pixel must show the dialog's ground. Until it does, 100 is returned so that
        // the polling goes on; the box then keeps its earlier values.
        if (std::abs(int(got[0]) - 238) > 2) return 100;
        left = top = kSide;
        right = bottom = -1;
        inner = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                // Three bytes a pixel, of which the first is looked at. The limit of 200 against a
                // ground of 238 leaves out the faintest blended edge pixels.
                if (got[3 * (y * kSide + x)] >= 200) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // Doubled coordinates avoid halves: 2x + 1 is twice the middle of pixel x, and 32
                // is twice the middle of the picture. x = 11 gives -9 and x = 20 gives 9, so 11 to
                // 20 count.
                inner += std::abs(2 * x + 1 - kSide) <= 9 && std::abs(2 * y + 1 - kSide) <= 9;
            }
        // Pixel right reaches to right + 1, hence the added 1: ink from 5 to 26 has its middle at
        // (5 + 27) / 2 = 16.
        const double cx = (left + right + 1) / 2.0, cy = (top + bottom + 1) / 2.0;
        // An empty box needs its own check, because (32 - 1 + 1) / 2 = 16 would pass as centred.
        return int(right < 0) + int(std::abs(cx - kSide / 2.0) > 1.5) + int(std::abs(cy - kSide / 2.0) > 1.5) +
               int(inner == 0);
    };
    // Stays -1, and so fails the check, when no bitmap of the right size ever arrives.
    int wrong = -1;
    Until([&] {
        RAZ::Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        // The pixel loop indexes 32 x 32 pixels, so a bitmap of another size must not reach it;
        // the polling waits for the next one.
        if (Get<0>(bitmap).width != kSide || Get<0>(bitmap).height != kSide) return false;
        wrong = wrongIn(bitmap);
        return wrong == 0;
    });
    EXPECT_EQ(wrong, 0) << "ink from (" << left << ", " << top << ") to (" << right << ", " << bottom << "), " << inner
                        << " pixels of it inside the ring";
    // The window lets go of host before it is closed and before the test's references end.
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    CloseShown();
}
} // namespace
} // namespace IdeTest
