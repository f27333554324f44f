// The editor's main window as the program makes it (the dispatcher's root view, the plug-in
// browser, the assignment editor) in a real window on Mesa under a private X server, driven
// with xdotool through the toolkit's input routing.
#include "app/ui/shell_hooks.h"

#include "app/constants.h"
#include "app/instance.h"
#include "app/sound_packs.h"
#include "app/tests/pack_builder.h"
#include "app/ui/drag_manager.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugin_browser.h"
#include "app/ui/modules/tests/scanning_registry.h"
#include "app/ui/shell/assignment_editor_impl.h"
#include "app/ui/shell/assignment_pane.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/tests/hosted_instance.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/tests/text_field_ink.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/system_info.h"
#include "testing/recording_audio_host.h"
#include "testing/temp_folder.h"
#include "zove/network.h"
#include "zove/transaction.h"
#include "dsp/sample_ref.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/library.h"
#include "strova/glx/menu.h"
#include "testing/tool_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>

namespace
{
using namespace RazTest;
using Tessaline::MainView;
using Tessaline::MainViewImpl;

class MainWindowMesa : public MesaFixture
{
protected:
    static constexpr int kWidth = 1000, kHeight = 600;

    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        System::Detail::SetPath(System::kPathDocuments, ToWString(ArrayViewOfType<const char>(home.Native("documents/").c_str())).GetView());
        System::Detail::SetPath(System::kPathSharedSupport, ToWString(ArrayViewOfType<const char>(home.Native("shared/").c_str())).GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Strova::Key("Standard"));
        ShellTest::CreateHostedInstance(configuration, host, instance);
        Tessaline::Styles::Aquire(Tessaline::kClass);
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = Reference<MainView>();
        Tessaline::GetFeatures().entries.clear();
        ShellTest::ReleaseHostedInstance(host, instance);
        library = Reference<Quib::Library, false>();
        CloseShown();
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }

    MainViewImpl& Open()
    {
        OpenShown(kWidth, kHeight);
        view = MainView::Create(*instance, instance->GetRoot());
        MainViewImpl& impl = static_cast<MainViewImpl&>(*view);
        RAZ::SetBounds(impl, Strova::Key("test"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
        window->SetContent(impl);
        return impl;
    }
    bool Shown(const RAZ::Object& object)
    {
        if (!object.HasWindow() || object.size.width <= 0) return false;
        const RAZ::Rect at = RAZ::GetAbsRect(object);
        return at.origin.x >= 0 && at.origin.y >= 0 && at.origin.x + at.size.width <= kWidth;
    }
    void Key(const char* name) { Do({"key", "--window", WindowId(), name}); }
    // The window's plug-in pane once its first entry is shown; null when it never is.
    Tessaline::PluginBrowser* BrowserWithAnEntry()
    {
        auto* pane = dynamic_cast<Tessaline::PluginBrowser*>(&Open().paneStack.GetItem(0));
        const bool shown = pane && Until([&] { return pane->items.GetSize() >= 1 && Shown(*pane->items.GetValue(0)); });
        return shown ? pane : nullptr;
    }
    // A click once the object has stopped moving (the side bar slides in) and the pointer over
    // it has reached it, at the fraction of its width from its left edge.
    void ClickWhenStill(RAZ::Object& object, float across = 0.5f, int clicks = 1)
    {
        RAZ::Rect last = RAZ::GetAbsRect(object);
        int still = 0;
        EXPECT_TRUE(Until([&] {
            const RAZ::Rect now = RAZ::GetAbsRect(object);
            still = now.origin.x == last.origin.x && now.origin.y == last.origin.y ? still + 1 : 0;
            last = now;
            return still >= 5;
        }));
        const RAZ::Rect at = RAZ::GetAbsRect(object);
        Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width * across)),
            std::to_string(int(at.origin.y + at.size.height / 2))});
        EXPECT_TRUE(Until([&] {
            const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
            for (const RAZ::Object* o = &Core::desktop->GetMouseOver(); o && o != none; o = &o->GetParent())
                if (o == &object) return true;
            return false;
        })) << "the pointer over the object";
        Do({"click", "--window", WindowId(), "--repeat", std::to_string(clicks), "--delay", "60", "1"});
    }
    // The application menu opened by its button, once its entrance has played out; null when
    // it does not open.
    RAZ::Menu* OpenApplicationMenu()
    {
        MainViewImpl& impl = Open();
        if (HasFatalFailure()) return nullptr;
        EXPECT_TRUE(Until([&] { return Shown(impl.mainMenu); }));
        ClickWhenStill(impl.mainMenu);
        RAZ::Menu* menu = nullptr;
        EXPECT_TRUE(Until([&] {
            menu = nullptr;
            for (Core::Object* c = window->GetForeground().GetFirstChild(); c; c = c->GetNextSibling())
                if (auto* m = dynamic_cast<RAZ::Menu*>(c); m && m->IsOpen()) menu = m;
            return menu && !RAZ::library->player.listener.IsConnected();
        })) << "the application menu opens and its entrance plays out";
        return menu;
    }
    // The key held down through the server's auto-repeat while frames run, then let go.
    void Hold(const char* name, const std::function<bool()>& until)
    {
        Do({"keydown", "--window", WindowId(), name});
        EXPECT_TRUE(Until(until)) << name << " held";
        Do({"keyup", "--window", WindowId(), name});
        for (int i = 0; i < 10; ++i) Frame();
    }
    // The window's size as the X server reports it.
    std::string Geometry()
    {
        Pump();
        const Testing::ToolResult r = Run({"xdotool", "getwindowgeometry", WindowId()});
        const std::size_t at = r.output.find("Geometry: ");
        if (at == std::string::npos) return r.output;
        const std::size_t end = r.output.find('\n', at);
        return r.output.substr(at + 10, end - at - 10);
    }
    void Edit(const wchar_t* label)
    {
        Zove::Module& root = instance->GetRoot();
        Zove::Module::Transaction step(root, ArrayViewOfType<const wchar_t>(label));
        Zove::Internal::ModuleRecord record(step.GetModuleTransaction());
    }

    Testing::TempFolder home{"viewsmainwindowmesa"};
    System::AudioPlugin::Configuration configuration;
    Reference<Quib::Library, false> library;
    Reference<Testing::RecordingAudioHost> host;
    Reference<Tessaline::Instance> instance;
    Reference<MainView> view;
};

TEST_F(MainWindowMesa, FiveTabsF8FilesAndF1ActThroughTheWindow)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    ASSERT_EQ(impl.tabs.GetSize(), 5u);
    ASSERT_TRUE(Until([&] { return Shown(*impl.tabs[2]); })) << "the side bar's tabs are laid out";
    EXPECT_EQ(impl.tabStrip.GetNumChildren(), 5u);
    EXPECT_NE(dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0)), nullptr) << "the browser first";
    EXPECT_EQ(impl.paneStack.GetIndex(), 0u);

    Key("F8");
    EXPECT_TRUE(Until([&] { return (impl.modeBits & MainViewImpl::kSidePaneShown) == 0 && !impl.sideBar.IsLinked(); }))
        << "after the exit fade the side bar is detached";
    EXPECT_EQ(impl.productView->EnableHeader().GetFirstChild(), &impl.openBrowser);
    EXPECT_TRUE(impl.browserSeparator.CheckState(Strova::Key("special")));
    Key("F8");
    EXPECT_TRUE(Until([&] { return impl.modeBits == MainViewImpl::kSidePaneShown && Shown(*impl.tabs[2]); }));

    ClickWhenStill(*impl.tabs[2]);
    EXPECT_TRUE(Until([&] { return impl.paneStack.GetIndex() == 2u; })) << "the Files tab";
    EXPECT_EQ(&impl.paneStack.GetItem(2), static_cast<RAZ::Object*>(&impl.fileBrowser));
    EXPECT_EQ(impl.sidePaneIndex, 2u);

    const bool hints = impl.hintPane.Enabled();
    Key("F1");
    EXPECT_TRUE(Until([&] { return impl.hintPane.Enabled() != hints; }));
    EXPECT_EQ(impl.info.CheckState(RAZ::Object::kSelected), !hints);
}

TEST_F(MainWindowMesa, HeldControlZRepeatsAndHeldF8ActsOnce)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Until([&] { return Shown(*impl.tabs[2]); }));
    // The program opens Setup at its first start; its keys are not for the session, so it is
    // closed first, as a user would.
    if constexpr (System::kApplicationType == 0)
    {
        Quib::PrefsDialog& prefs = *impl.GetPrefsDialog();
        ASSERT_TRUE(Until([&] { return prefs.IsVisible(); }));
        Key("Escape");
        ASSERT_TRUE(Until([&] { return !prefs.IsVisible(); }));
    }
    Zove::Network& network = instance->GetNetwork();
    network.Reset();
    for (const wchar_t* label : {L"Edit 1", L"Edit 2", L"Edit 3"}) Edit(label);
    ASSERT_EQ(network.GetOffset(), 0u);
    Hold("ctrl+z", [&] { return network.GetOffset() == 3u; });
    EXPECT_EQ(network.GetOffset(), 3u) << "the repeats undid the three edits";

    // F8 held as long as the three repeats above and more: it hides the side bar once.
    u32 toggles = 0;
    u8 shown = impl.modeBits & MainViewImpl::kSidePaneShown;
    const auto start = std::chrono::steady_clock::now();
    Hold("F8", [&] {
        const u8 now = impl.modeBits & MainViewImpl::kSidePaneShown;
        toggles += now != shown ? 1 : 0;
        shown = now;
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500);
    });
    EXPECT_EQ(toggles, 1u);
    EXPECT_TRUE(Until([&] { return !impl.sideBar.IsLinked(); }));
    EXPECT_EQ(impl.modeBits & MainViewImpl::kSidePaneShown, 0);
}

TEST_F(MainWindowMesa, ControlWSwitchesBetween720pAnd1080pOnTheServer)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("ScreenCapture").value, true}};
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Until([&] { return Shown(*impl.tabs[2]); }));
    ASSERT_EQ(Geometry(), std::to_string(kWidth) + "x" + std::to_string(kHeight));
    for (const char* want : {"1280x720", "1920x1080", "1280x720"})
    {
        Key("ctrl+w");
        EXPECT_TRUE(Until([&] { return Geometry() == want; })) << want << ": " << Geometry();
    }
}

std::string Narrow(const Array<wchar_t>& text)
{
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(static_cast<char>(c));
    return narrow;
}

// The plug-in browser's built-ins under their maker's title, each entry as wide as the list and
// hit over all of it: a double click far right of its thumbnail makes the module.
TEST_F(MainWindowMesa, ThePluginBrowsersEntriesSpanTheListAndADoubleClickAddsTheModule)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(Until([&] { return browser->items.GetSize() >= 3 && Shown(*browser->items.GetValue(0)); }));
    const RAZ::Object& list = browser->scroller.GetContent();
    ASSERT_GT(list.size.width, 200.0f);
    Tessaline::PluginBrowser::Item* zirv = nullptr;
    for (u32 i = 0; i < browser->items.GetSize(); ++i)
    {
        Tessaline::PluginBrowser::Item& item = *browser->items.GetValue(i);
        if (!Shown(item)) continue;
        EXPECT_NEAR(item.size.width, list.size.width, 1.0f) << Narrow(RAZ::GetText(item));
        if (Narrow(RAZ::GetText(item)) == "Zirv") zirv = &item;
    }
    ASSERT_EQ(browser->vendors.GetSize(), 1u);
    const RAZ::Object& title = *browser->vendors.GetValue(0)->header;
    EXPECT_EQ(Narrow(RAZ::GetText(title)), "Morvaine");
    EXPECT_GE(title.size.height, 20.0f) << "the group's title has its row";
    ASSERT_NE(zirv, nullptr);

    u32 before = 0;
    for (Zove::Core::Module& child : instance->GetRoot().GetChildren()) (void)child, ++before;
    ClickWhenStill(*zirv, 0.85f, 2);
    EXPECT_TRUE(Until([&] {
        u32 now = 0;
        for (Zove::Core::Module& child : instance->GetRoot().GetChildren()) (void)child, ++now;
        return now == before + 1;
    })) << "no module made";
}

// An entry's star marks it a favourite: once clicked it lights in the pane's orange, as the
// tool row's favourites switch does, and stays lit when the pointer leaves. It looked the same
// dim grey before and after the click, so a user could not tell whether the click had taken.
TEST_F(MainWindowMesa, AFavouritesStarLightsWhenClickedAndStaysLit)
{
    Tessaline::PluginBrowser* browser = BrowserWithAnEntry();
    ASSERT_NE(browser, nullptr) << "the plug-in pane shows an entry";
    Tessaline::PluginBrowser::Item& item = *browser->items.GetValue(0);
    auto star = [&]() -> RAZ::Object*
    {
        for (Core::Object* c = item.GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->GetID() == Tessaline::PluginBrowser::kFavouriteKey)
                return static_cast<RAZ::Object*>(c);
        return nullptr;
    };
    // The star's pixels in the orange of a switch that is on.
    auto lit = [&](const RAZ::Rect& box)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int w = Get<0>(bitmap).width;
        int count = 0;
        for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height); ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width); ++x)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * w + x);
                if (std::abs(p[0] - 255) <= 2 && std::abs(p[1] - 160) <= 2 && std::abs(p[2] - 40) <= 2) ++count;
            }
        return count;
    };
    const RAZ::Rect entry = RAZ::GetAbsRect(item);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(entry.origin.x + entry.size.width * 0.3f)),
        std::to_string(int(entry.origin.y + entry.size.height / 2))});
    ASSERT_TRUE(Until([&] { return star() && Shown(*star()); })) << "the pointer over the entry shows its star";
    const RAZ::Rect box = RAZ::GetAbsRect(*star());
    EXPECT_EQ(lit(box), 0) << "not a favourite yet";
    ClickWhenStill(*star());
    // The catalogue rebuilds on the UI clock, which this window's frames do not tick.
    auto& catalogue = static_cast<Tessaline::ModuleDatabaseImpl&>(*browser->database);
    int count = 0;
    EXPECT_TRUE(Until([&] {
        if (!catalogue.pendingRebuild.IsNull()) Tessaline::ModuleDatabaseImpl::DoRebuild(&catalogue);
        return star() && (count = lit(RAZ::GetAbsRect(*star()))) >= 20;
    })) << count << " orange pixels in the star; a favourite: " << int(item.favourite);
    Do({"mousemove", "--window", WindowId(), std::to_string(kWidth - 20), std::to_string(kHeight - 20)});
    for (int i = 0; i < 20; ++i)
        Frame();
    ASSERT_NE(star(), nullptr) << "a favourite's star stays";
    EXPECT_GE(lit(RAZ::GetAbsRect(*star())), 20) << "and stays lit";
}

// The plug-in pane's tool row draws its frames (the type filters, favourites, the search
// field's magnifier, the separator) and, with no plug-in folder yet, the panel over the pane
// offers "Add VST Folder" with its folder icon.
TEST_F(MainWindowMesa, ThePluginPanesToolRowShowsItsIconsAndAnEmptyPaneItsFolderButton)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    RAZ::Rect last;
    int still = 0;
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect now = RAZ::GetAbsRect(browser->favouritesButton);
        still = Shown(browser->favouritesButton) && now.origin.x == last.origin.x ? still + 1 : 0;
        last = now;
        return still >= 5;
    })) << "the pane slides in and stops";
    // The row keeps its height atop the pane and spans it.
    const RAZ::Rect row = RAZ::GetAbsRect(browser->header), pane = RAZ::GetAbsRect(*browser);
    EXPECT_EQ(row.size, RAZ::Size(pane.size.width, 26));
    EXPECT_EQ(RAZ::GetAbsRect(browser->scroller).origin.y, row.origin.y + 26);
    struct Ink
    {
        int count = 0, other = 0;
        double x = 0, y = 0;
    };
    // The box's pixels of the ink colour (their count and centre) and of neither it nor the
    // grey ground.
    auto inkOf = [&](const RAZ::Rect& box, std::array<int, 3> colour, int ground)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int w = Get<0>(bitmap).width;
        Ink found;
        for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height); ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width); ++x)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * w + x);
                auto is = [&](std::array<int, 3> c)
                { return std::abs(p[0] - c[0]) <= 1 && std::abs(p[1] - c[1]) <= 1 && std::abs(p[2] - c[2]) <= 1; };
                if (is(colour))
                {
                    ++found.count;
                    found.x += x + 0.5;
                    found.y += y + 0.5;
                }
                else if (!is({ground, ground, ground}))
                    ++found.other;
            }
        if (found.count) found.x /= found.count, found.y /= found.count;
        return found;
    };
    auto ink = [&](const RAZ::Rect& box, int grey, int ground) { return inkOf(box, {grey, grey, grey}, ground); };
    // Frames on the row's grey 38, grey 150 or orange while on, each centred on its 26 x 22
    // button and far from filling it.
    for (auto [button, what] : {std::pair{&browser->instrumentsButton, "instruments"}, std::pair{&browser->fxButton, "fx"},
                                std::pair{&browser->favouritesButton, "favourites"}})
    {
        SCOPED_TRACE(what);
        const RAZ::Rect box = RAZ::GetAbsRect(*button);
        EXPECT_EQ(box.size, RAZ::Size(26, 22));
        Ink found;
        const std::array<int, 3> colour = button->CheckState(RAZ::Object::kSelected) ? std::array<int, 3>{255, 160, 40}
                                                                                     : std::array<int, 3>{150, 150, 150};
        EXPECT_TRUE(Until([&] { return (found = inkOf(box, colour, 38)).count >= 20; })) << found.count;
        EXPECT_LE(found.count, 26 * 22 / 2) << "a frame, not a filled block";
        EXPECT_EQ(found.other, 0) << "nothing else on the button";
        EXPECT_NEAR(found.x, box.origin.x + 13, 1.5);
        EXPECT_NEAR(found.y, box.origin.y + 11, 1.5);
    }
    // The magnifier in grey 120 at the field's left, on its grey 24; the clear button hides
    // while there is no text; the separator's rule.
    const RAZ::Rect field = RAZ::GetAbsRect(browser->searchField);
    const Ink lens = ink(RAZ::Rect(field.origin.x + 2, field.origin.y + 2, 20, field.size.height - 4), 120, 24);
    EXPECT_GE(lens.count, 15);
    EXPECT_NEAR(lens.x, field.origin.x + 5 + 7, 2.0);
    EXPECT_NEAR(lens.y, field.origin.y + field.size.height / 2, 2.0);
    EXPECT_EQ(ink(RAZ::GetAbsRect(browser->clearButton), 150, 24).count, 0);
    const RAZ::Rect rule = RAZ::GetAbsRect(browser->separator);
    EXPECT_EQ(rule.size, RAZ::Size(9, 22));
    EXPECT_EQ(ink(RAZ::Rect(rule.origin.x + 4, rule.origin.y + 4, 1, 14), 64, 64).count, 14);

    // A fresh home has no plug-in folder: the panel covers the list, below the row, with its
    // button.
    ASSERT_TRUE(browser->emptyPanel.IsLinked());
    const RAZ::Rect panel = RAZ::GetAbsRect(browser->emptyPanel);
    EXPECT_EQ(panel.origin.y, row.origin.y + 26);
    EXPECT_EQ(panel.size, RAZ::Size(pane.size.width, pane.size.height - 26));
    RAZ::Button& add = browser->addFolderButton;
    EXPECT_EQ(Narrow(RAZ::GetText(add)), "Add VST Folder");
    ASSERT_TRUE(Until([&] { return Shown(add); }));
    const RAZ::Rect button = RAZ::GetAbsRect(add);
    EXPECT_EQ(button.size, RAZ::Size(160, 28));
    Ink folder, text;
    EXPECT_TRUE(Until([&] {
        folder = ink(RAZ::Rect(button.origin.x + 6, button.origin.y, 24, 28), 200, 0);
        text = ink(RAZ::Rect(button.origin.x + 32, button.origin.y, 128, 28), 220, 0);
        return folder.count >= 40 && text.count >= 20;
    })) << folder.count << " folder, " << text.count << " text pixels";
    EXPECT_NEAR(folder.x, button.origin.x + 10 + 8, 1.5) << "the folder at the button's left";
    EXPECT_NEAR(folder.y, button.origin.y + 14, 2.0);

    // The button covers no entry, with the instruments listed and with the longer list of
    // effects.
    const auto entriesClear = [&](const RAZ::Rect& over) {
        u32 shown = 0;
        for (u32 i = 0; i < browser->items.GetSize(); ++i)
        {
            const RAZ::Object& item = *browser->items.GetValue(i);
            if (!Shown(item) || item.size.height <= 0) continue;
            ++shown;
            const RAZ::Rect at = RAZ::GetAbsRect(item);
            if (at.origin.y < over.origin.y + over.size.height && over.origin.y < at.origin.y + at.size.height)
            {
                ADD_FAILURE() << "\"" << Narrow(RAZ::GetText(item)) << "\" under the button";
                return false;
            }
        }
        return shown > 0;
    };
    EXPECT_TRUE(entriesClear(button));
    ClickWhenStill(browser->fxButton);
    ASSERT_TRUE(Until([&] { return browser->fxButton.CheckState(RAZ::Object::kSelected); })) << "the effects listed";
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(entriesClear(RAZ::GetAbsRect(add)));
}

// While the registry scans, the pane's list waits under an overlay that says how far the scan
// is; a first start with plug-in folders scans before the list was ever filled, so without
// that text the pane stood empty and mute until the scan ended.
TEST_F(MainWindowMesa, AScanningPluginPaneShowsItsProgressText)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(Until([&] { return Shown(browser->favouritesButton); }));
    Reference<Testing::ScanningRegistry> scan(new (*Strova::Detail::kStandardAllocator) Testing::ScanningRegistry());
    const Reference<Tessaline::Engine::PluginRegistry> real = browser->registry;
    browser->registry = Reference<Tessaline::Engine::PluginRegistry>(scan.Get());
    browser->Rebuild();
    const RAZ::Rect pane = RAZ::GetAbsRect(*browser);
    const RAZ::Rect below(pane.origin.x, pane.origin.y + 26, pane.size.width, pane.size.height - 26);
    // The overlay's text ink (grey 240, which nothing else of the pane has) and where its middle is.
    auto text = [&](int& count, double& x)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int w = Get<0>(bitmap).width;
        count = 0;
        x = 0;
        for (int y = int(below.origin.y); y < int(below.origin.y + below.size.height); ++y)
            for (int px = int(below.origin.x); px < int(below.origin.x + below.size.width); ++px)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * w + px);
                if (std::abs(p[0] - 240) <= 1 && std::abs(p[1] - 240) <= 1 && std::abs(p[2] - 240) <= 1)
                {
                    ++count;
                    x += px + 0.5;
                }
            }
        if (count) x /= count;
        return count;
    };
    int count = 0;
    double x = 0;
    EXPECT_TRUE(Until([&] { return text(count, x) >= 20; })) << count << " text pixels over the scanning list";
    EXPECT_NEAR(x, pane.origin.x + pane.size.width / 2, 12.0) << "centred in the pane";
    scan->scanning = false;
    browser->Rebuild();
    EXPECT_TRUE(Until([&] { return text(count, x) == 0; })) << "the text goes with the scan: " << count;
    browser->registry = real;
}

// Every module listed (no type filter) runs longer than the pane: with the Add VST Folder
// button at its foot, no entry shows under the button, at the top of the list or scrolled to
// its end, and the last entry is then seen whole.
TEST_F(MainWindowMesa, TheWholeModuleListEndsAboveTheAddVstFolderButton)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(Until([&] { return browser->emptyPanel.IsLinked() && Shown(browser->addFolderButton); }));
    ClickWhenStill(browser->instrumentsButton);
    ASSERT_TRUE(Until([&] { return !browser->instrumentsButton.CheckState(RAZ::Object::kSelected); }))
        << "no type filter";
    RAZ::ViewPort& scroller = browser->scroller;
    ASSERT_TRUE(Until([&] { return scroller.GetContent().size.height > RAZ::GetAbsRect(*browser).size.height; }))
        << "a list longer than the pane";
    // The part of each entry that the list shows, against the button.
    const auto clear = [&](const char* where, const RAZ::Object** lowest) {
        SCOPED_TRACE(where);
        const RAZ::Rect button = RAZ::GetAbsRect(browser->addFolderButton), list = RAZ::GetAbsRect(scroller);
        const float listEnd = list.origin.y + list.size.height;
        float bottom = -1;
        for (u32 i = 0; i < browser->items.GetSize(); ++i)
        {
            const RAZ::Object& item = *browser->items.GetValue(i);
            if (!item.HasWindow() || item.size.height <= 0) continue;
            const RAZ::Rect at = RAZ::GetAbsRect(item);
            const float top = std::max(at.origin.y, list.origin.y);
            const float end = std::min(at.origin.y + at.size.height, listEnd);
            if (end <= top) continue;
            EXPECT_FALSE(top < button.origin.y + button.size.height && button.origin.y < end)
                << "\"" << Narrow(RAZ::GetText(item)) << "\" under the button";
            if (at.origin.y > bottom) bottom = at.origin.y, *lowest = &item;
        }
    };
    for (int i = 0; i < 10; ++i)
        Frame();
    const RAZ::Object* lowest = nullptr;
    clear("at the top", &lowest);
    scroller.GetView().SetOffset(RAZ::Point(0, 1e6f));
    for (int i = 0; i < 10; ++i)
        Frame();
    clear("at the end", &lowest);
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(Narrow(RAZ::GetText(*lowest)), "Zirv");
    const RAZ::Rect last = RAZ::GetAbsRect(*lowest), button = RAZ::GetAbsRect(browser->addFolderButton);
    EXPECT_LE(last.origin.y + last.size.height, button.origin.y) << "the last entry whole above the button";

    // With a plug-in folder set the panel goes, and the list reaches the pane's foot again.
    Tessaline::FolderList folders;
    folders.Push(ToWString(ArrayViewOfType<const char>(home.Native("vst/").c_str())));
    Tessaline::SetUserFolders(library->GetSettings(), true, folders);
    EXPECT_TRUE(Until([&] {
        const RAZ::Rect pane = RAZ::GetAbsRect(*browser), list = RAZ::GetAbsRect(scroller);
        return list.origin.y + list.size.height == pane.origin.y + pane.size.height;
    })) << "the list down to the pane's foot";
}

// Typed into the plug-in pane's search field, "ch" shows in the field in grey 220 after the
// magnifier, and the caret blinks in the field: one column that comes and goes.
TEST_F(MainWindowMesa, ThePluginPanesSearchFieldShowsWhatIsTypedAndItsCaret)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    RAZ::TextEdit& search = browser->searchField;
    RAZ::Rect last;
    int still = 0;
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect now = RAZ::GetAbsRect(search);
        still = Shown(search) && now.origin.x == last.origin.x ? still + 1 : 0;
        last = now;
        return still >= 5;
    })) << "the pane slides in and stops";
    const CanvasPixels before = ReadCanvas(*window);
    ClickWhenStill(search, 0.5f);
    Do({"type", "--window", WindowId(), "ch"});
    ASSERT_TRUE(Until([&] { return Narrow(browser->searchText) == "ch"; })) << "the list is not filtered";
    const RAZ::Rect field = RAZ::GetAbsRect(search);
    const RAZ::Rect text(field.origin.x + 22, field.origin.y, field.size.width - 42, field.size.height);
    int ink = 0;
    EXPECT_TRUE(Until([&] { return (ink = InkGained(before, ReadCanvas(*window), text, {220, 220, 220})) >= 20; }))
        << ink << " pixels of the typed text";
    EXPECT_EQ(InkGained(before, ReadCanvas(*window), RAZ::Rect(field.origin.x + 2, field.origin.y, 18, field.size.height),
                        {220, 220, 220}),
              0)
        << "nothing over the magnifier";
    // Two frames that differ in one column of the field only: the caret, shown in one of them.
    CanvasPixels first = ReadCanvas(*window);
    int column = -1, changed = 0;
    EXPECT_TRUE(Until([&] {
        const CanvasPixels now = ReadCanvas(*window);
        if (now.rgb.size() != first.rgb.size()) return false;
        column = -1;
        changed = 0;
        bool one = true;
        for (int y = 0; y < now.height; ++y)
            for (int x = 0; x < now.width; ++x)
            {
                const size_t at = 3 * (size_t(y) * now.width + x);
                if (now.rgb.compare(at, 3, first.rgb, at, 3) == 0) continue;
                const bool inside = x >= text.origin.x && x < text.origin.x + text.size.width && y >= field.origin.y &&
                                    y < field.origin.y + field.size.height;
                one = one && inside && (column < 0 || column == x);
                column = x;
                ++changed;
            }
        if (!one) first = now;
        return one && changed >= 8;
    })) << "no caret blinks in the field (" << changed << " pixels changed)";
    if (column < 0) return;
    const RAZ::Rect caret(float(column), field.origin.y, 1, field.size.height);
    EXPECT_GT(InkGained(before, first, caret, {220, 220, 220}) + InkGained(before, ReadCanvas(*window), caret, {220, 220, 220}), 0)
        << "the caret in the text's grey";
}

// What a drop hands on as an internal drag: the payload at its start.
struct DropProbe
{
    DropProbe()
        : started(RAZ::Core::desktop->dragStartSignal, [this](RAZ::Object& source) {
              if (const auto* samples = RAZ::GetDragPayload<DSP::SampleRefList>(source))
                  for (const DSP::SampleRef& ref : samples->GetValue()) this->samples.push_back(Narrow(ref.sample->GetName()));
              if (const auto* paths = RAZ::GetDragPayload<Tessaline::DragFilesPayload>(source))
                  for (const Array<wchar_t>& path : paths->GetValue()) this->paths.push_back(Narrow(path));
          })
    {
    }
    SignalListener<RAZ::Object&> started;
    std::vector<std::string> samples, paths;
};

// Another program's drops through XDND: text/uri-list decoded from file:// URIs into paths,
// text as text.
TEST_F(MainWindowMesa, DropsFromAnotherProgramThroughXdnd)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Until([&] { return Shown(*impl.tabs[2]); }));
    const std::string folder = home.Native("drops/");
    const std::string wave = folder + "tone.wav";
    ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -b 16 " + wave + " synth 0.1 sine 440"), 0) << "sox (scripts/setup)";
    // Over the side bar's head row: the product view takes drops of its own.
    const RAZ::Rect at = RAZ::GetAbsRect(impl.headRow);
    int x = 0, y = 0;
    {
        const Testing::ToolResult r = Run({"xdotool", "getwindowgeometry", WindowId()});
        const std::size_t p = r.output.find("Position: ");
        ASSERT_NE(p, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + p, "Position: %d,%d", &x, &y), 2) << r.output;
    }
    const std::string rootX = std::to_string(x + int(at.origin.x + at.size.width / 2));
    const std::string rootY = std::to_string(y + int(at.origin.y + at.size.height / 2));
    const auto drop = [&](std::vector<std::string> args, const RAZ::Object* over = nullptr) {
        DropProbe probe;
        std::string dropX = rootX, dropY = rootY;
        if (over)
        {
            const RAZ::Rect r = RAZ::GetAbsRect(*over);
            dropX = std::to_string(x + int(r.origin.x + r.size.width / 2));
            dropY = std::to_string(y + int(r.origin.y + r.size.height / 2));
        }
        args.insert(args.begin(), {TESSALINE_XDND_SOURCE, s_server->GetDisplay(), WindowId(), dropX, dropY});
        EXPECT_EQ(Run(args).status, 0) << "the window took the drop";
        for (int i = 0; i < 5; ++i) Frame();
        return probe;
    };
    const std::string bare = folder.substr(0, folder.size() - 1);
    DropProbe both = drop({"files", bare, wave});
    ASSERT_EQ(both.samples.size(), 1u);
    EXPECT_NE(both.samples[0].find("tone.wav"), std::string::npos);
    EXPECT_TRUE(both.paths.empty()) << "a folder beside a sample drops only the sample";
    DropProbe alone = drop({"files", bare});
    EXPECT_TRUE(alone.samples.empty());
    EXPECT_EQ(alone.paths, std::vector<std::string>{folder}) << "a folder alone: its path ending in /";
    DropProbe text = drop({"text", "x<FILENAME>/a/b.wav</f>"});
    EXPECT_EQ(text.paths, std::vector<std::string>{"/a/b.wav"});

    // A sound pack dropped from the desktop is installed and opened in the Files pane. It is
    // dropped over the History tab, so that only the drop can choose the Files pane.
    const std::string pack = folder + "drop.sndpak";
    AppTest::WriteStandardPack(pack, L"Drop", L"Dropped Pack");
    ASSERT_NE(impl.paneStack.GetIndex(), 2u);
    drop({"files", pack}, impl.tabs[3].Get());
    EXPECT_TRUE(Until([&] { return impl.paneStack.GetIndex() == 2u; })) << "the Files pane";
    EXPECT_EQ(impl.sidePaneIndex, 2u);
    EXPECT_EQ(Narrow(impl.fileBrowser.GetPath()), "[Drop]/");
    const auto installed = Tessaline::ReadInstalledSoundPacks();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].first, Tessaline::VolumeKey(L"[Drop]/"));
    EXPECT_EQ(Narrow(installed[0].second), pack);
}
} // namespace

// The History pane's header and footer span the pane (the sheet's 26-point rows at its top and
// bottom), "5 items" is drawn at the header's left and "0.00 mb" at its right, each whole in its
// own box: the ink (the sheet's grey 220 on the row's grey 38) read from the canvas.
TEST_F(MainWindowMesa, TheHistoryPanesReadOutsAreDrawnWholeAtTheEndsOfItsHeader)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    for (const wchar_t* label : {L"One", L"Two", L"Three", L"Four", L"Five"})
        Edit(label);
    impl.ShowSidePane(impl.history);
    Tessaline::HistoryView& history = impl.history;
    RAZ::Rect last;
    int still = 0;
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect now = RAZ::GetAbsRect(history);
        still = Shown(history) && now.origin.x == last.origin.x && Narrow(RAZ::GetText(history.countLabel)) == "5 items"
                    ? still + 1
                    : 0;
        last = now;
        return still >= 5;
    })) << "the pane slides in and stops: " << Narrow(RAZ::GetText(history.countLabel));
    EXPECT_EQ(Narrow(RAZ::GetText(history.sizeLabel)), "0.00 mb");
    const RAZ::Rect pane = RAZ::GetAbsRect(history), header = RAZ::GetAbsRect(history.header);
    const RAZ::Rect footer = RAZ::GetAbsRect(history.footer);
    EXPECT_EQ(header, RAZ::Rect(pane.origin.x, pane.origin.y, pane.size.width, 26));
    EXPECT_EQ(footer, RAZ::Rect(pane.origin.x, pane.origin.y + pane.size.height - 26, pane.size.width, 26));
    EXPECT_EQ(RAZ::GetAbsRect(history.scroller).size.height, pane.size.height - 52);
    EXPECT_TRUE(Shown(history.clear)) << "the Clear button in the footer";
    const RAZ::Rect clear = RAZ::GetAbsRect(history.clear);
    EXPECT_EQ(clear.size.width, 52) << "the footer's button";
    EXPECT_GE(clear.origin.y, footer.origin.y);
    EXPECT_LE(clear.origin.y + clear.size.height, footer.origin.y + 26);

    // The text's columns in the header: in two runs, the count's from its box's indent (the row's
    // padding 4 and the text's indent 6) and the size's ending by the same at the right.
    const RAZ::Rect count = RAZ::GetAbsRect(history.countLabel), size = RAZ::GetAbsRect(history.sizeLabel);
    std::vector<int> columns;
    EXPECT_TRUE(Until([&] {
        columns.clear();
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int w = Get<0>(bitmap).width;
        for (int x = int(header.origin.x); x < int(header.origin.x + header.size.width); ++x)
            for (int y = int(header.origin.y); y < int(header.origin.y + header.size.height); ++y)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * w + x);
                if (p[0] > 120 && std::abs(p[0] - p[1]) <= 2 && std::abs(p[1] - p[2]) <= 2)
                {
                    columns.push_back(x);
                    break;
                }
            }
        return columns.size() > 20;
    })) << columns.size() << " columns of text in the header";
    ASSERT_FALSE(columns.empty());
    std::vector<int> left, right;
    for (int c : columns)
        (c < header.origin.x + header.size.width / 2 ? left : right).push_back(c);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    const int headerLeft = int(header.origin.x), headerRight = int(header.origin.x + header.size.width);
    EXPECT_NEAR(left.front(), headerLeft + 10, 2) << "the count at the header's left";
    EXPECT_NEAR(right.back(), headerRight - 10, 3) << "the size ends at the header's right";
    EXPECT_GT(right.front() - left.back(), header.size.width / 3) << "the two read-outs far apart";
    // Each run whole inside its box.
    EXPECT_GE(left.front(), count.origin.x);
    EXPECT_LE(left.back(), count.origin.x + count.size.width);
    EXPECT_GE(right.front(), size.origin.x);
    EXPECT_LE(right.back(), size.origin.x + size.size.width);
}

// The Assignment Manager pane: its header (the template popup and the filter) at the top and its
// footer ("Learn", "Clear") at the bottom keep the sheet's 26-point rows and span the pane; the
// list takes the height between them.
TEST_F(MainWindowMesa, TheAssignmentPanesHeaderAndFooterSpanItAtItsEnds)
{
    MainViewImpl& impl = Open();
    if (HasFatalFailure()) return;
    Tessaline::iAssignmentEditor* pane = impl.GetAssignmentEditor();
    ASSERT_NE(pane, nullptr);
    auto* editor = static_cast<Tessaline::AssignmentEditorImpl*>(Tessaline::GetAssignmentEditor(*pane));
    ASSERT_NE(editor, nullptr) << "the program's own pane";
    impl.ShowSidePane(*pane);
    RAZ::Rect last;
    int still = 0;
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect now = RAZ::GetAbsRect(*pane);
        still = Shown(*pane) && now.origin.x == last.origin.x ? still + 1 : 0;
        last = now;
        return still >= 5;
    })) << "the pane slides in and stops";
    const RAZ::Rect at = RAZ::GetAbsRect(*pane);
    ASSERT_GT(at.size.height, 200);
    EXPECT_EQ(RAZ::GetAbsRect(editor->headerRow), RAZ::Rect(at.origin.x, at.origin.y, at.size.width, 26));
    EXPECT_EQ(RAZ::GetAbsRect(editor->footerRow),
              RAZ::Rect(at.origin.x, at.origin.y + at.size.height - 26, at.size.width, 26));
    EXPECT_EQ(RAZ::GetAbsRect(editor->tree), RAZ::Rect(at.origin.x, at.origin.y + 26, at.size.width, at.size.height - 52));
    // "Clear" at the footer's right end, "Learn" at its left.
    const RAZ::Rect learn = RAZ::GetAbsRect(editor->learnButton), clear = RAZ::GetAbsRect(editor->clearButton);
    EXPECT_LT(learn.origin.x, at.origin.x + at.size.width / 4);
    EXPECT_GT(clear.origin.x + clear.size.width, at.origin.x + at.size.width * 3 / 4);
    EXPECT_LE(learn.size.height, 26);
}

// The application menu led by the keyboard with the pointer away from it: the entry Down reaches,
// then the one the typed first letter reaches, is drawn lighter than every other entry, as light
// as the pointer's hover draws an entry, and the entry the focus left goes back. Each row's grey
// is read in its blank margins, clear of its text and arrow.
TEST_F(MainWindowMesa, TheApplicationMenusKeyboardFocusLightsItsEntryAsHoverDoes)
{
    RAZ::Menu* menu = OpenApplicationMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<RAZ::Object*> entries;
    for (Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (!RAZ::GetText(static_cast<RAZ::Object&>(*c)).Empty()) entries.push_back(static_cast<RAZ::Object*>(c));
    ASSERT_GE(entries.size(), 4u);
    ASSERT_EQ(Narrow(RAZ::GetText(*entries[0])), "Reset");

    const RAZ::Rect box = RAZ::GetAbsRect(*menu);
    ASSERT_GT(box.origin.x, 20) << "room left of the menu for the pointer";
    Do({"mousemove", "--window", WindowId(), "10", std::to_string(kHeight - 10)});
    ASSERT_TRUE(Until([&] {
        const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
        for (const RAZ::Object* o = &Core::desktop->GetMouseOver(); o != none; o = &o->GetParent())
            if (o == menu) return false;
        return true;
    })) << "the pointer off the menu";

    const auto greys = [&] {
        const std::string canvas = SettledCanvas(kWidth);
        std::vector<double> means;
        for (RAZ::Object* entry : entries)
        {
            const RAZ::Rect r = RAZ::GetAbsRect(*entry);
            const int left = int(r.origin.x), right = int(r.origin.x + r.size.width);
            double sum = 0;
            int n = 0;
            for (int y = int(r.origin.y) + 3; y < int(r.origin.y + r.size.height) - 3; ++y)
                for (int x : {left + 2, left + 4, left + 6, right - 7, right - 5, right - 3})
                    for (int k = 0; k < 3; ++k, ++n)
                        sum += u8(canvas[3 * (size_t(y) * kWidth + size_t(x)) + size_t(k)]);
            means.push_back(n ? sum / n : 0);
        }
        return means;
    };
    const auto expectLit = [&](size_t lit, const char* how) {
        const std::vector<double> means = greys();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            if (i == lit) continue;
            EXPECT_GT(means[lit], means[i] + 10) << how << ": \"" << Narrow(RAZ::GetText(*entries[lit])) << "\" against \""
                                                 << Narrow(RAZ::GetText(*entries[i])) << "\"";
        }
        return means[lit];
    };

    Key("Down");
    Key("Down");
    ASSERT_TRUE(Until([&] { return &Core::desktop->GetFocus() == entries[1]; }));
    const double focused = expectLit(1, "Down twice");

    // The next entry after the focused one that starts with S.
    size_t typed = 2;
    while (typed < entries.size() && RAZ::GetText(*entries[typed])[0] != L'S')
        ++typed;
    ASSERT_LT(typed, entries.size()) << "an entry after the second that starts with S";
    Key("s");
    ASSERT_TRUE(Until([&] { return &Core::desktop->GetFocus() == entries[typed]; }));
    expectLit(typed, "typed s");

    // The pointer over the first entry: hover lights it as the focus does.
    const RAZ::Rect first = RAZ::GetAbsRect(*entries[0]);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(first.origin.x + first.size.width / 2)),
        std::to_string(int(first.origin.y + first.size.height / 2))});
    ASSERT_TRUE(Until([&] { return entries[0]->CheckState(RAZ::Object::kHover); }));
    const std::vector<double> hovered = greys();
    EXPECT_NEAR(hovered[0], focused, 1.0) << "hover and focus look alike";
    EXPECT_NEAR(hovered[typed], focused, 1.0) << "the focused entry stays lit";
}

// Each separator of the application menu draws its rule across the menu, through its middle
// row, in the sheet's grey 70 on the menu's ground, from its entries' text indent of 10 on
// either side; the margins stay the menu's ground.
TEST_F(MainWindowMesa, TheApplicationMenusSeparatorsRuleItAcrossTheirMiddle)
{
    RAZ::Menu* menu = OpenApplicationMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<RAZ::Object*> separators;
    for (Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (RAZ::GetText(static_cast<RAZ::Object&>(*c)).Empty() && c->size.height > 0)
            separators.push_back(static_cast<RAZ::Object*>(c));
    ASSERT_GE(separators.size(), 3u) << "Reset .. Save, groups, guide and manual, packs and setup, Quit";
    const std::string canvas = SettledCanvas(kWidth);
    const auto at = [&](int x, int y) { return u8(canvas[3 * (size_t(y) * kWidth + size_t(x))]); };
    for (RAZ::Object* separator : separators)
    {
        const RAZ::Rect r = RAZ::GetAbsRect(*separator);
        const int middle = int(r.origin.y + std::floor(r.size.height / 2));
        int ruled = 0, columns = 0;
        for (int x = int(r.origin.x) + 10; x < int(r.origin.x + r.size.width) - 10; ++x, ++columns)
            if (at(x, middle) == 70 && at(x, middle - 1) != 70 && at(x, middle + 1) != 70) ++ruled;
        EXPECT_EQ(ruled, columns) << "the separator at " << r.origin.y;
        for (int x : {int(r.origin.x) + 2, int(r.origin.x + r.size.width) - 3})
            EXPECT_NE(at(x, middle), 70) << "the margin of the separator at " << r.origin.y << ", column " << x;
    }
}
