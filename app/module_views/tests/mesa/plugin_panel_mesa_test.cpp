// The plug-in view's control panel in a window on Mesa under a private X server, read against
// models computed from the sheets: the tab bar's icon buttons at the product sheet's size and
// scale, one after another from the panel's corner, the selected one tinted and the others
// grey, nothing after the last; a Files row at the sheet's height reading its preset's name, and
// the Cloud tab without a login (its count, no rows, its footer's options button). And its tile
// in the structure view: a missing plug-in's name against FreeType's rendering of it, a plug-in
// without a picture the dark field with the mark. Texts are python3-freetype's renderings in the
// sheet's face (app/tests/program/screen_text.py).
#include "app/module_views/plugin/plugin_control_panel.h"
#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/plugin/tests/plugin_rig.h"
#include "app/ui/control.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/styles.h"
#include "app/views/root_view.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/vst2.h"
#include "lirrow/views/local.h"
#include "nimbrel/local.h"
#include "nimbrel/session.h"
#include "platform/runloop/application.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/plugins/vst2_fixture.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using Tessaline::PluginControlPanel;
using Tessaline::PluginViewImpl;
using Tessaline::Engine::Plugin;

constexpr int kWidth = 900, kHeight = 640;
// The faces the sheets embed (fonts-roboto-unhinted): "RobotoMedium" of the product sheet is
// Roboto-Medium, the kit's "RobotoSmall" Roboto-Regular.
const char* const kFonts = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/";

// A sheet's text, by its path in the checkout.
std::string SheetText(const std::string& path)
{
    const char* root = std::getenv("TESSALINE_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tab's size in the product sheet's "Header" group, as the sheet's text gives it.
RAZ::Size SheetTabSize(const std::string& name)
{
    std::smatch m;
    const std::string all = SheetText("app/ui/resources/tessaline-styles.txt");
    if (!std::regex_search(all, m, std::regex("\n\t" + name + ": \\{ size: (\\d+),(\\d+);"))) return {};
    return {float(std::stoi(m[1])), float(std::stoi(m[2]))};
}

// The first number group the pattern finds in the block the path of names leads to (each name
// looked for after the one before), as the sheet writes it: "Lirrow", "Content", "Results",
// "List", "Item" and the pattern size: 0,(\\d+) give the rows' height.
std::vector<int> SheetValues(const std::vector<std::string>& path, const std::string& pattern)
{
    const std::string all = SheetText("app/ui/resources/tessaline-styles.txt");
    size_t at = 0;
    for (const std::string& name : path)
    {
        const std::regex head("\n\\t*" + name + ":");
        std::smatch m;
        const std::string rest = all.substr(at);
        if (!std::regex_search(rest, m, head)) return {};
        at += size_t(m.position(0) + m.length(0));
    }
    std::smatch m;
    const std::string rest = all.substr(at);
    if (!std::regex_search(rest, m, std::regex(pattern))) return {};
    std::vector<int> values;
    for (size_t i = 1; i < m.size(); ++i) values.push_back(std::stoi(m[i]));
    return values;
}
int SheetValue(const std::vector<std::string>& path, const std::string& pattern)
{
    const std::vector<int> values = SheetValues(path, pattern);
    return values.empty() ? -1 : values[0];
}
const std::vector<std::string> kResults{"Lirrow", "Content", "Results"};
const std::vector<std::string> kChoice{"Lirrow", "Content", "Query", "Enum"};
std::vector<std::string> Under(std::vector<std::string> path, std::initializer_list<const char*> more)
{
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

// A line of text's best place in a box of the canvas: python3-freetype's rendering of it in the
// face and size, blended from the background to the colour, slid over the box.
struct Fit
{
    int worst = 255, x = -1, y = -1, width = 0, height = 0;
};

// The vesk sheet's face and size of a font it declares, as its text writes them.
std::pair<std::string, int> VeskFont(const std::string& name)
{
    std::smatch m;
    const std::string all = SheetText("app/views/resources/vesk-styles.txt");
    if (!std::regex_search(all, m, std::regex("@Font " + name + ": \\{[^}]*path: \"roboto-([a-z]+)\\.ttf\";[^}]*size: (\\d+);")))
        return {};
    std::string face = m[1];
    face[0] = char(std::toupper(face[0]));
    return {"Roboto-" + face, std::stoi(m[2])};
}

struct Rgb
{
    int r = -1, g = -1, b = -1;
};

class PluginPanelMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        System::Detail::SetPath(System::kPathSharedSupport, ToWString(ArrayViewOfType<const char>(home.Native("shared/").c_str())).GetView());
        System::Detail::SetPath(System::kPathDocuments, ToWString(ArrayViewOfType<const char>(home.Native("documents/").c_str())).GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        product = &Tessaline::Styles::Aquire(Tessaline::kClass);
        session = Nimbrel::Session::Aquire();
        Tessaline::Lirrow::RegisterLocal({Array<wchar_t>(MakeView(L"tsvst"))});
        rig.emplace();
        VST2::RegisterFormat();
        fixture = System::DynamicLibrary::Create(ToWString(ArrayViewOfType<const char>(TESSALINE_VST2_FIXTURE)).GetView());
        ASSERT_TRUE(fixture->Status());
        reinterpret_cast<void (*)()>(fixture->GetFunction("FixtureReset"))();
        control = reinterpret_cast<Testing::Vst2Fixture::ControlProc>(fixture->GetFunction("FixtureControl"))();
    }
    void TearDown() override
    {
        if (window.Get()) window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (rig)
            for (auto& view : rig->views) static_cast<RAZ::Object&>(*view).Detach();
        if (holder.Get()) holder->Clear();
        holder = nullptr;
        rig.reset();
        presets.reset();
        CloseShown();
        Tessaline::Engine::PluginProcessor::UnregisterFormat(Key("VST2"));
        session = Reference<Nimbrel::Session>();
        product = Reference<Tessaline::Styles>();
        library = Reference<Quib::Library>();
        MesaFixture::TearDown();
    }
    // Frames and the main loop's due work (the database scans report through it) until done.
    bool Turned(const std::function<bool()>& done)
    {
        return Until([&] {
            Platform::Runloop::GetMainLoop().RunOnce();
            return done();
        });
    }
    // The recording plug-in hosted, an instrument or an effect.
    Plugin& Hosted(bool synth)
    {
        control->flags = Platform::Vst2::effFlagsCanReplacing | (synth ? Platform::Vst2::effFlagsIsSynth : 0);
        Plugin* module = Plugin::Create(rig->rig.network);
        const u8 id[] = {0x32, 0x58, 0x4D, 0x5A};
        module->Open(ToWString(ArrayViewOfType<const char>(TESSALINE_VST2_FIXTURE)).GetView(), Key("VST2"),
                     ArrayViewOfType<const u8>(id, 4));
        rig->rig.root->AddModule(*module);
        return *module;
    }
    // The user presets' local database over a folder of the home, scanned.
    Nimbrel::Database& Presets()
    {
        std::filesystem::create_directories(home.Native("presets"));
        presets.emplace(session->Retrieve(Key("local"), Key(2u)));
        Nimbrel::Database& local = **presets;
        EXPECT_TRUE(Turned([&] { return !local.IsBusy(); }));
        Nimbrel::Local::AddPath(static_cast<Nimbrel::Local::Database&>(local),
                                ToWString(ArrayViewOfType<const char>((home.Native("presets") + "/").c_str())));
        EXPECT_TRUE(Turned([&] { return !local.IsBusy(); }));
        return local;
    }
    // The view in the rack in the window, its panel built and laid out.
    PluginControlPanel& Show(Plugin& module)
    {
        PluginViewImpl& view = rig->View(module);
        Tessaline::Editor::SetViewContext rack(Tessaline::kViewContextRack, Strova::Flags<u8>(0));
        view.Send(rack, view);
        view.OnUpdate();
        window->Core::Window::SetContent(view);
        PluginControlPanel& panel = *view.controlPanel;
        EXPECT_TRUE(Until([&] { return panel.HasWindow() && panel.GetRect().size.width > 0; }));
        return panel;
    }
    // The view as the structure view's tile, alone in the window at one pixel a point.
    // It sits in a holder at its own size, as the structure view's frames hold it.
    PluginViewImpl& ShowTile(PluginViewImpl& view)
    {
        holder = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        window->Core::Window::SetContent(*holder);
        view.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        view.position = RAZ::Point(20, 20);
        view.SetParent(*holder);
        Tessaline::Editor::SetViewContext structure(Tessaline::kViewContextStructure, Strova::Flags<u8>(0));
        view.Send(structure, view);
        view.OnUpdate();
        EXPECT_TRUE(Until([&] { return view.HasWindow() && view.GetRect().size.width > 0; }));
        return view;
    }
    // The canvas once settled (a row that grows in can hold one height for two frames).
    std::string Settled() { return SettledCanvas(kWidth); }
    static Rgb At(const std::string& canvas, int x, int y)
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || canvas.size() < size_t(3 * kWidth * kHeight)) return {};
        const auto* p = reinterpret_cast<const u8*>(canvas.data()) + 3 * (size_t(y) * kWidth + x);
        return {p[0], p[1], p[2]};
    }
    static bool Near(const Rgb& a, const Rgb& b)
    {
        return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
    }
    struct Cell
    {
        int ink = 0, tinted = 0, grey = 0;
        // The ink's box, ends included.
        int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    };
    // What a cell of the canvas holds apart from the background: all pixels, the tinted ones
    // (red over green over blue, as the selected look's colour), the grey ones.
    static Cell Read(const std::string& canvas, int x0, int y0, int w, int h, const Rgb& background)
    {
        Cell cell;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
            {
                const Rgb p = At(canvas, x, y);
                if (Near(p, background)) continue;
                ++cell.ink;
                cell.left = std::min(cell.left, x);
                cell.right = std::max(cell.right, x);
                cell.top = std::min(cell.top, y);
                cell.bottom = std::max(cell.bottom, y);
                cell.tinted += p.r > p.g + 40 && p.g > p.b + 40;
                cell.grey += std::abs(p.r - p.g) <= 1 && std::abs(p.g - p.b) <= 1;
            }
        return cell;
    }
    // The tab bar against the sheet: each tab at its sheet size, one
    // after another from the panel's corner, its icon in it (tinted when selected, grey
    // otherwise), and nothing in the place one more tab would take.
    void ExpectTabs(PluginControlPanel& panel, const std::vector<std::string>& names, u32 selected)
    {
        const std::string canvas = Settled();
        // The sizes as the sheet writes them: the window draws at one pixel a point.
        const float scale = 1.0f;
        const Rect at = GetAbsRect(panel);
        const Rgb background{48, 48, 48};
        ASSERT_TRUE(Near(At(canvas, int(at.origin.x) + 2, int(at.origin.y) + 2), background))
            << "the panel's corner in the browser's colour";
        float x = at.origin.x;
        RAZ::Size last;
        for (u32 i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE(names[i]);
            const RAZ::Size size = SheetTabSize(names[i]);
            ASSERT_GT(size.width, 0.0f);
            last = RAZ::Size(size.width * scale, size.height * scale);
            const int cx = int(std::lround(x)), cy = int(std::lround(at.origin.y));
            const int w = int(last.width), h = int(last.height);
            const Cell cell = Read(canvas, cx, cy, w, h, background);
            EXPECT_GT(cell.ink, 20) << "the icon inside the tab's place";
            // The sheet centres the icon in its tab.
            EXPECT_LE(std::abs(cell.left + cell.right + 1 - (2 * cx + w)), 2) << "centred across";
            EXPECT_LE(std::abs(cell.top + cell.bottom + 1 - (2 * cy + h)), 2) << "centred down";
            if (i == selected)
                EXPECT_GT(cell.tinted, cell.ink / 3) << "the selected tab's icon is tinted";
            else
                EXPECT_EQ(cell.tinted, 0) << "an unselected tab's icon is grey";
            x += last.width;
        }
        const Cell after = Read(canvas, int(std::lround(x)) + 1, int(std::lround(at.origin.y)), int(last.width),
                                int(last.height), background);
        EXPECT_EQ(after.ink, 0) << "no tab after the last one";
        EXPECT_EQ(panel.tabs.GetSize(), names.size());
    }

    // The canvas as an X window dump (the form screen_text.py reads): 32 bits a pixel, blue first.
    static std::string Xwd(const std::string& canvas)
    {
        u32 header[25] = {};
        header[0] = 100;
        header[4] = kWidth;
        header[5] = kHeight;
        header[12] = 4 * kWidth;
        std::string out;
        for (u32 word : header)
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((word >> shift) & 0xFF));
        for (int i = 0; i < kWidth * kHeight; ++i)
        {
            const char* p = canvas.data() + 3 * i;
            out += {p[2], p[1], p[0], 0};
        }
        return out;
    }
    static Fit FindText(const std::string& canvas, const std::string& face, const std::string& text, int fg, int bg,
                        int x0, int y0, int x1, int y1)
    {
        const char* root = std::getenv("TESSALINE_SOURCE_DIR");
        std::ifstream in(std::string(root ? root : ".") + "/app/tests/program/screen_text.py");
        std::stringstream script;
        script << in.rdbuf();
        const Testing::PythonRun found =
            Testing::RunPython(script.str(), Xwd(canvas),
                               {std::string(kFonts) + face, "12", text, std::to_string(fg), std::to_string(bg),
                                std::to_string(x0), std::to_string(y0), std::to_string(x1), std::to_string(y1)});
        EXPECT_EQ(found.status, 0) << found.err;
        Fit fit;
        std::sscanf(found.out.c_str(), "%d %d %d %d %d", &fit.worst, &fit.x, &fit.y, &fit.width, &fit.height);
        return fit;
    }
    // The presets page's choice of type over its search row, as high as the sheet's choice row:
    // its pop-up, inside the row's padding, reads the column's name dimmed while nothing is chosen.
    void ExpectTypeChoice(PluginControlPanel& panel)
    {
        const std::string canvas = Settled();
        const Rect at = GetAbsRect(panel);
        const std::vector<std::string> popup = Under(kChoice, {"Popup"});
        const int tab = int(SheetTabSize("Params").height), row = SheetValue(kChoice, "size: 0,(\\d+);");
        const std::vector<int> pad = SheetValues(kChoice, "padding: (\\d+),(\\d+);");
        const int indent = SheetValue(popup, "Text\\(font: RobotoSmall; indent: (\\d+),0;"), fill = SheetValue(popup, "bg: \\[\"Fill\\(colour: (\\d+);");
        const int dim = SheetValue(popup, "@State disabled: \\{ fg: \\[\"Text\\(font: RobotoSmall; indent: \\d+,0; align: left; colour: (\\d+)\\)");
        for (int v : {tab, row, indent, fill, dim}) ASSERT_GT(v, 0);
        ASSERT_EQ(pad.size(), 2u);
        const int left = int(at.origin.x), top = int(at.origin.y) + tab, right = left + int(at.size.width);
        const Fit fit = FindText(canvas, "Roboto-Regular.ttf", "Type", dim, fill, left, top, right, top + row);
        EXPECT_LE(fit.worst, 1) << "the choice reads the column's name, dimmed";
        EXPECT_GE(fit.x, left + pad[0] + indent);
        EXPECT_LE(fit.x, left + pad[0] + indent + 2) << "from the pop-up's indent";
        EXPECT_LE(std::abs(2 * fit.y + fit.height - (2 * top + row)), 4) << "centred down the row";
        const Cell under = Read(canvas, left + pad[0] + 3, top + pad[1] + 3, 4, row - 2 * pad[1] - 6, Rgb{fill, fill, fill});
        EXPECT_EQ(under.ink, 0) << "the pop-up's fill from the row's padding";
    }
    // The first row of the shown record-database page against the sheet: the rows start under the
    // choice and search rows and are as high as the sheet's item, with their line at the foot; the
    // row reads the preset's name in the sheet's face and colour from the item's indent, centred down.
    void ExpectFirstRow(PluginControlPanel& panel, const std::string& name)
    {
        const std::string canvas = Settled();
        const Rect at = GetAbsRect(panel);
        const std::vector<std::string> item = Under(kResults, {"List", "Item"});
        const int choice = SheetValue(kChoice, "size: 0,(\\d+);");
        ASSERT_GT(choice, 0);
        const int tab = int(SheetTabSize("Params").height) + choice, search = SheetValue(Under(kResults, {"QuickSearch"}), "size: 0,(\\d+);");
        const int height = SheetValue(item, "size: 0,(\\d+);"), indent = SheetValue(item, "indent: (\\d+),0;");
        const int colour = SheetValue(item, "RobotoMedium; indent: \\d+,0; align: left; clip: path; colour: (\\d+)\\)");
        const int line = SheetValue(item, "Line\\(axis: y; position: far; colour: 255,(\\d+)\\)");
        ASSERT_GT(tab, 0);
        ASSERT_GT(search, 0);
        ASSERT_GT(height, 0);
        ASSERT_GE(indent, 0);
        ASSERT_GT(colour, 0);
        ASSERT_GT(line, 0);
        const int left = int(at.origin.x), top = int(at.origin.y) + tab + search, right = left + int(at.size.width);
        const int background = 48;
        // White at the line's opacity over the page.
        const Rgb foot{background + (255 - background) * line / 255, background + (255 - background) * line / 255,
                       background + (255 - background) * line / 255};
        int footLine = 0, inside = 0;
        for (int x = left + 2; x < right - 2; ++x)
        {
            footLine += Near(At(canvas, x, top + height - 1), foot);
            inside += Near(At(canvas, x, top + height - 5), foot);
        }
        EXPECT_GT(footLine, (right - left) * 9 / 10) << "the row's line at its foot, " << height << " down";
        EXPECT_EQ(inside, 0) << "no line inside the row";
        const Fit fit = FindText(canvas, "Roboto-Medium.ttf", name, colour, background, left, top, right, top + height);
        EXPECT_LE(fit.worst, 1) << "the row reads " << name;
        EXPECT_GE(fit.x, left + indent);
        EXPECT_LE(fit.x, left + indent + 2) << "from the item's indent";
        EXPECT_LE(std::abs(2 * fit.y + fit.height - (2 * top + height)), 4) << "centred down the row";
    }

    Testing::TempFolder home{"pluginpanelmesa"};
    Reference<Quib::Library> library;
    Reference<Tessaline::Styles> product;
    Reference<Nimbrel::Session> session;
    Reference<System::DynamicLibrary> fixture;
    Testing::Vst2Fixture::Control* control = nullptr;
    std::optional<Reference<Nimbrel::Database>> presets;
    std::optional<PluginViewTesting::PluginRig> rig;
    Reference<RAZ::Object, false> holder;
};

// An instrument's panel with one preset saved for the plug-in: Params, Cloud and Files, the
// Files tab selected.
TEST_F(PluginPanelMesa, AnInstrumentsTabBarHoldsParamsCloudAndFiles)
{
    Nimbrel::Database& local = Presets();
    Plugin& module = Hosted(true);
    ASSERT_TRUE(module.GetProcessor().IsSynth());
    const std::string path = home.Native("presets/Warm Pad.tsvst");
    ASSERT_TRUE(module.Save(ToWString(ArrayViewOfType<const char>(path.c_str())).GetView(), false));
    local.Synchronise();
    ASSERT_TRUE(Turned([&] { return !local.IsBusy(); }));

    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    PluginControlPanel& panel = Show(module);
    panel.SelectTab(2);
    auto* files = panel.FindDatabaseView(Tessaline::PluginRecords::kUserPresetsClass);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(Turned([&] { return files->GetQuery().GetResults().rows.GetSize() == 1; })) << "the saved preset is listed";
    ExpectTabs(panel, {"Params", "Cloud", "Files"}, 2);
    ExpectTypeChoice(panel);
    ExpectFirstRow(panel, "Warm Pad");
}

// The Cloud tab with nobody logged in and no server: the patch library has no records, the
// count reads so, the list is empty and the footer holds the options button (whose menu offers
// Login) at its far end.
TEST_F(PluginPanelMesa, AnInstrumentsCloudTabWithoutALoginCountsNoItemsOverItsFooter)
{
    Plugin& module = Hosted(true);
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    PluginControlPanel& panel = Show(module);
    panel.SelectTab(1);
    ExpectTabs(panel, {"Params", "Cloud", "Files"}, 1);
    const std::string canvas = Settled();
    const Rect at = GetAbsRect(panel);
    const std::vector<std::string> bar = Under(kResults, {"QuickSearch"}), footer = Under(kResults, {"Footer"});
    const int tab = int(SheetTabSize("Params").height), search = SheetValue(bar, "size: 0,(\\d+);");
    const std::vector<int> pad = SheetValues(bar, "padding: (\\d+),(\\d+);");
    const int barFill = SheetValue(bar, "bg: \\[\"Fill\\(colour: (\\d+)\\)");
    const int countColour = SheetValue(Under(bar, {"Count"}), "align: right; colour: (\\d+)\\)");
    const int foot = SheetValue(footer, "size: 0,(\\d+);"), footFill = SheetValue(footer, "Fill\\(colour: (\\d+)\\)");
    const int footLine = SheetValue(footer, "Line\\(axis: y; colour: (\\d+)\\)");
    const std::vector<int> footPad = SheetValues(footer, "padding: (\\d+),(\\d+);");
    const int options = SheetValue(Under(footer, {"Options"}), "size: (\\d+),\\d+;");
    const int optionsColour = SheetValue(Under(footer, {"Options"}), "value: \\.\\.\\.; colour: (\\d+)\\)");
    for (int v : {tab, search, barFill, countColour, foot, footFill, footLine, options, optionsColour}) ASSERT_GT(v, 0);
    ASSERT_EQ(pad.size(), 2u);
    ASSERT_EQ(footPad.size(), 2u);
    const int left = int(at.origin.x), right = left + int(at.size.width), bottom = int(at.origin.y + at.size.height);
    const int barTop = int(at.origin.y) + tab;

    const Fit count = FindText(canvas, "Roboto-Regular.ttf", "0 items", countColour, barFill, left, barTop, right, barTop + search);
    EXPECT_LE(count.worst, 1) << "the count reads 0 items";
    EXPECT_LE(std::abs(count.x + count.width - (right - pad[0])), 2) << "set against the bar's far end";

    const Cell list = Read(canvas, left, barTop + search, right - left, bottom - foot - (barTop + search), Rgb{48, 48, 48});
    EXPECT_EQ(list.ink, 0) << "no rows";

    const Rgb fill{footFill, footFill, footFill}, edge{footLine, footLine, footLine};
    int filled = 0, edged = 0;
    for (int x = left + 2; x < right - 2; ++x)
    {
        edged += Near(At(canvas, x, bottom - foot), edge);
        filled += Near(At(canvas, x, bottom - foot + 1), fill);
    }
    EXPECT_GT(edged, (right - left) * 9 / 10) << "the footer's line at its top, " << foot << " up from the page's foot";
    EXPECT_GT(filled, (right - left) / 2) << "the footer's fill";
    const int optionsLeft = right - footPad[0] - options;
    const Fit dots = FindText(canvas, "Roboto-Regular.ttf", "...", optionsColour, footFill, optionsLeft, bottom - foot,
                              right - footPad[0], bottom);
    EXPECT_LE(dots.worst, 1) << "the options button at the footer's far end";
}

// An effect's panel: Params and Files only; its Files tab lists the preset saved for it.
TEST_F(PluginPanelMesa, AnEffectsTabBarHoldsParamsAndFilesOnly)
{
    Nimbrel::Database& local = Presets();
    Plugin& module = Hosted(false);
    ASSERT_FALSE(module.GetProcessor().IsSynth());
    const std::string path = home.Native("presets/Wide Room.tsvst");
    ASSERT_TRUE(module.Save(ToWString(ArrayViewOfType<const char>(path.c_str())).GetView(), false));
    local.Synchronise();
    ASSERT_TRUE(Turned([&] { return !local.IsBusy(); }));
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    PluginControlPanel& panel = Show(module);
    ExpectTabs(panel, {"Params", "Files"}, 0);
    panel.SelectTab(1);
    auto* files = panel.FindDatabaseView(Tessaline::PluginRecords::kUserPresetsClass);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(Turned([&] { return files->GetQuery().GetResults().rows.GetSize() == 1; })) << "the saved preset is listed";
    ExpectTabs(panel, {"Params", "Files"}, 1);
    ExpectTypeChoice(panel);
    ExpectFirstRow(panel, "Wide Room");
}

// The Params tab lists the plug-in's four parameters, one row each: the name in the row's left
// 158 points, the value's slider from there to the row's end on its dark ground.
TEST_F(PluginPanelMesa, TheParamsTabsRowsRunTheirSlidersToTheRowsEnd)
{
    Plugin& module = Hosted(false);
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    PluginControlPanel& panel = Show(module);
    panel.SelectTab(0);
    RAZ::Vector& list = panel.parameters->list->GetContent();
    std::vector<const Tessaline::Control*> rows;
    ASSERT_TRUE(Until([&] {
        rows.clear();
        for (const Core::Object* c = list.GetFirstChild(); c; c = c->GetNextSibling())
            if (const auto* row = dynamic_cast<const Tessaline::Control*>(c))
                if (row->GetWidget().size.width > 0) rows.push_back(row);
        return rows.size() == 4;
    })) << rows.size() << " rows laid out";
    const std::string canvas = Settled();
    for (const Tessaline::Control* row : rows)
    {
        const Rect r = GetAbsRect(*row), slider = GetAbsRect(row->GetWidget());
        EXPECT_EQ(slider.origin.x, r.origin.x + 158);
        EXPECT_EQ(slider.origin.x + slider.size.width, r.origin.x + r.size.width) << "the slider to the row's end";
        const int y = int(slider.origin.y + slider.size.height / 2);
        EXPECT_FALSE(Near(At(canvas, int(r.origin.x + r.size.width) - 2, y), Rgb{48, 48, 48}))
            << "the slider's ground at the row's end, not the list's";
    }
}

// A plug-in that did not load: its tile is as large as a picture's and names the plug-in's file,
// or says it is missing, in the sheet's face and size in its middle.
TEST_F(PluginPanelMesa, AMissingPluginsTileNamesItInItsMiddle)
{
    const auto [face, size] = VeskFont("RobotoTile");
    ASSERT_FALSE(face.empty()) << "the sheet's tile face";
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    struct Case
    {
        const char* path;
        const char* shown;
    };
    for (const Case& c : {Case{"", "Missing Plugin"}, Case{"/nowhere/Lost Synth.so", "Lost Synth"}})
    {
        SCOPED_TRACE(c.shown);
        Plugin* module = Plugin::Create(rig->rig.network);
        if (*c.path) module->Open(ToWString(ArrayViewOfType<const char>(c.path)).GetView(), Key("VST2"), {});
        rig->rig.root->AddModule(*module);
        ASSERT_EQ(module->GetProcessor().GetFormat(), Key("")) << "nothing loaded";
        PluginViewImpl& view = ShowTile(rig->View(*module));
        const std::string canvas = Settled();
        const Rect at = GetAbsRect(view);
        EXPECT_EQ(at.size, RAZ::Size(712, 320)) << "the size of a picture's tile";
        const Rgb background{56, 56, 56};
        const Cell ink = Read(canvas, int(at.origin.x), int(at.origin.y), int(at.size.width), int(at.size.height), background);
        ASSERT_GT(ink.ink, 100) << "the name is drawn";
        const std::vector<Testing::InkBox> model = Testing::FreetypeInk(kFonts + face + ".ttf", size, {c.shown});
        ASSERT_EQ(model.size(), 1u);
        EXPECT_NEAR(ink.right + 1 - ink.left, model[0].width, 2.0) << "as wide as the name in the sheet's face";
        EXPECT_NEAR(ink.bottom + 1 - ink.top, model[0].bottom - model[0].top, 2.0) << "as high";
        EXPECT_LE(std::abs(ink.left + ink.right + 1 - (2 * at.origin.x + at.size.width)), 3.0f) << "centred across";
        EXPECT_LE(std::abs(ink.top + ink.bottom + 1 - (2 * at.origin.y + at.size.height)), model[0].bottom - model[0].top)
            << "in the middle";
        EXPECT_EQ(ink.tinted, 0);
    }
}

// A plug-in with no picture in the module database: a dark field in the picture's proportions
// with the product's mark in its middle, half its height, a triangle of three with the middle
// one open.
TEST_F(PluginPanelMesa, APluginWithoutAPictureShowsTheDarkFieldWithTheMark)
{
    Reference<Tessaline::ModuleDatabase> database(&Tessaline::ModuleDatabaseHolder::Acquire());
    Plugin& module = Hosted(true);
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    rig->views.emplace_back(new (*Strova::Detail::kStandardAllocator) PluginViewImpl(module, *database));
    PluginViewImpl& view = ShowTile(static_cast<PluginViewImpl&>(*rig->views.back()));
    RAZ::Core::Object* picture = view.GetFirstChild();
    ASSERT_NE(picture, nullptr);
    const std::string canvas = Settled();
    const Rect at = GetAbsRect(static_cast<RAZ::Object&>(*picture));
    ASSERT_GT(at.size.width, 0.0f);
    EXPECT_NEAR(at.size.width / at.size.height, 356.0f / 160.0f, 0.01f) << "the placeholder's proportions";
    const Rgb field{48, 48, 48};
    const int x0 = int(at.origin.x), y0 = int(at.origin.y), w = int(at.size.width), h = int(at.size.height);
    for (const auto& [x, y] : {std::pair{x0 + 2, y0 + 2}, {x0 + w - 3, y0 + 2}, {x0 + 2, y0 + h - 3}, {x0 + w - 3, y0 + h - 3}})
        EXPECT_TRUE(Near(At(canvas, x, y), field)) << "the field at " << x << "," << y;
    const Cell mark = Read(canvas, x0, y0, w, h, field);
    ASSERT_GT(mark.ink, 200) << "the mark is drawn";
    EXPECT_EQ(mark.tinted, 0);
    EXPECT_EQ(mark.grey, mark.ink) << "in grey";
    const int mw = mark.right + 1 - mark.left, mh = mark.bottom + 1 - mark.top;
    EXPECT_NEAR(mh, h / 2.0, 3.0) << "half the field's height";
    EXPECT_NEAR(mw, mh * 1.2, 3.0) << "a triangle as wide as it is high and a fifth";
    EXPECT_LE(std::abs(mark.left + mark.right + 1 - (2 * x0 + w)), 3) << "centred across";
    EXPECT_LE(std::abs(mark.top + mark.bottom + 1 - (2 * y0 + h)), 3) << "centred down";
    // Three triangles of half the size: ink at the middle of the top one and of both lower ones,
    // the field in the middle of the open one between them.
    const auto in = [&](double fx, double fy) {
        return !Near(At(canvas, int(mark.left + fx * mw), int(mark.top + fy * mh)), field);
    };
    EXPECT_TRUE(in(0.5, 0.35)) << "the upper triangle";
    EXPECT_TRUE(in(0.25, 0.85)) << "the lower left one";
    EXPECT_TRUE(in(0.75, 0.85)) << "the lower right one";
    EXPECT_FALSE(in(0.5, 0.6)) << "the open middle";
    database = Reference<Tessaline::ModuleDatabase>();
}
} // namespace
