// The root view's layout under a private X server on Mesa, driven by xdotool through the
// toolkit's input routing: the start page of an empty patch and a click on "Empty", the
// content's grey, the structure's background menu, Control+Tab to the rack, "+" for the add
// menu, a click on the current crumb for its rename field, the full-screen button, Escape out of
// edit mode, and the flag word and panels restored by a second view of the same root.
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/services.h"
#include "app/ui/shell/transport_view.h"
#include "app/utilities.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/colour.h"
#include "app/views/panels/macro_view_impl.h"
#include "app/views/rack/rack_view.h"
#include "app/views/root_view_impl.h"
#include "app/views/tests/mesa/instance_mesa.h"
#include "app/views/vesk_styles.h"
#include "engine/groups/group.h"
#include "engine/groups/macros.h"
#include "engine/groups/root.h"
#include "engine/players/event_player.h"
#include "engine/tests/support.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/library.h"
#include "strova/glx/menu.h"
#include "strova/glx/range.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_app.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace RazTest;
using Tessaline::RootViewImpl;

class RootLayoutMesa : public ViewsTest::InstanceMesa
{
protected:
    void ReleaseViews() override
    {
        view = nullptr;
        probes.clear();
    }

    // The window's width when not the product window's own.
    int wide = 0;

    void Show()
    {
        const Tessaline::EditorServices& services = Tessaline::GetEditorServices();
        ASSERT_NE(services.createRootView, nullptr);
        view = Reference<RootViewImpl, false>(
            dynamic_cast<RootViewImpl*>(services.createRootView(*instance, instance->GetRoot())));
        ASSERT_NE(view.Get(), nullptr);
        view->OnDecode(1);
        const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(*Tessaline::veskstyles->window);
        width = wide ? wide : int(std::lround(compiled.min.width));
        height = int(std::lround(compiled.min.height));
        if (window.IsNull()) OpenShown(width, height);
        RAZ::SetBounds(*view, Key("window"), RAZ::Size(float(width), float(height)),
                       RAZ::Size(float(width), float(height)));
        window->SetContent(*view);
        ASSERT_TRUE(Until([&] { return int(view->size.width) == width && int(view->size.height) == height; }));
    }
    RAZ::Object* QuickStart()
    {
        for (RAZ::Core::Object* child = view->content.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->GetID() == RootViewImpl::kQuickStartKey)
                return static_cast<RAZ::Object*>(child);
        return nullptr;
    }
    // Shown, past the start page if it shows: its "Empty" item leaves it.
    void ShowPastTheStartPage()
    {
        Show();
        if (HasFatalFailure()) return;
        if (QuickStart()) ClickOn(*Item(*QuickStart(), L"Empty"));
        ASSERT_TRUE(Until([&] { return QuickStart() == nullptr; }));
    }
    // An empty project's start page left by "Empty", then the snapshots panel opened by its
    // button; null when it does not open.
    Tessaline::SnapshotsView* ShowTheSnapshotsPanel()
    {
        Show();
        if (HasFatalFailure()) return nullptr;
        EXPECT_TRUE(Until([&] { return QuickStart() != nullptr && RAZ::GetAbsRect(*Item(*QuickStart(), L"Empty")).size.width > 0; }));
        if (!QuickStart()) return nullptr;
        ClickOn(*Item(*QuickStart(), L"Empty"));
        EXPECT_TRUE(Until([&] { return QuickStart() == nullptr; }));
        ClickOn(view->snapshotsButton);
        EXPECT_TRUE(Until([&] { return !view->snapshotsView.IsNull() && view->snapshotsView->HasWindow(); }))
            << "the panel opens";
        return view->snapshotsView.IsNull() || !view->snapshotsView->HasWindow() ? nullptr : view->snapshotsView.Get();
    }
    RAZ::Object* Item(RAZ::Object& page, const std::wstring& title)
    {
        for (RAZ::Core::Object* child = page.GetFirstChild(); child; child = child->GetNextSibling())
        {
            const auto& text = RAZ::GetText(*static_cast<RAZ::Object*>(child), Key("Title"));
            if (std::wstring(text.GetData(), text.GetSize()) == title) return static_cast<RAZ::Object*>(child);
        }
        return nullptr;
    }
    // The window's pixels as a binary PPM in the test's home, cropped to the rectangle and
    // scaled by the factor (nearest neighbour), so tesseract and compare can read them.
    std::string Capture(const char* name, int x0, int y0, int w, int h, int scale = 1)
    {
        std::vector<u8> pixels;
        WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            const u8* data = Get<1>(bitmap).GetData();
            pixels.assign(data, data + 3 * width * height);
            return 0;
        });
        const std::string path = home.Native(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return path;
        std::fprintf(file, "P6\n%d %d\n255\n", w * scale, h * scale);
        for (int y = 0; y < h * scale; ++y)
            for (int x = 0; x < w * scale; ++x)
            {
                const int sx = std::clamp(x0 + x / scale, 0, width - 1), sy = std::clamp(y0 + y / scale, 0, height - 1);
                std::fwrite(pixels.data() + 3 * (sy * width + sx), 1, 3, file);
            }
        std::fclose(file);
        return path;
    }
    // A uniform image of that grey, for compare.
    std::string Uniform(const char* name, int w, int h, u8 grey)
    {
        const std::string path = home.Native(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fprintf(file, "P6\n%d %d\n255\n", w, h);
        const std::vector<u8> row(3 * size_t(w), grey);
        for (int y = 0; y < h; ++y) std::fwrite(row.data(), 1, row.size(), file);
        std::fclose(file);
        return path;
    }
    // Page segmentation mode 7 reads one line of text. One thread: tesseract's threads spin for
    // one another, which on a loaded machine takes it ten times as long.
    std::string Ocr(const std::string& image, bool line = false)
    {
        std::vector<std::string> args{"env", "OMP_THREAD_LIMIT=1", "tesseract", image, "stdout"};
        if (line) args.insert(args.end(), {"--psm", "7"});
        Testing::ToolResult read = Run(args);
        EXPECT_EQ(read.status, 0) << "tesseract on " << image;
        return read.output;
    }

    // The last menu open on the window's foreground, or null.
    RAZ::Menu* OpenMenu()
    {
        RAZ::Menu* open = nullptr;
        for (RAZ::Core::Object* child = window->GetForeground().GetFirstChild(); child; child = child->GetNextSibling())
            if (auto* menu = dynamic_cast<RAZ::Menu*>(child); menu && menu->IsOpen()) open = menu;
        return open;
    }
    // The items of that menu, separators as "-".
    std::vector<std::string> OpenMenuTexts()
    {
        std::vector<std::string> texts;
        if (RAZ::Menu* menu = OpenMenu())
            for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
            {
                std::string text;
                for (wchar_t w : RAZ::GetText(static_cast<RAZ::Object&>(*c)).GetView()) text += static_cast<char>(w);
                texts.push_back(text.empty() ? "-" : text);
            }
        return texts;
    }
    void PressKey(const char* name) { Do({"key", "--window", WindowId(), name}); }
    bool AddMenuOpen()
    {
        for (RAZ::Core::Object* child = view->addPopup.GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->GetID() == RAZ::kPopupKey) return true;
        return false;
    }

    // Two probes chained in the root, the rack shown past the start page.
    void ShowTheRackOfAChain()
    {
        for (int i = 0; i < 2; ++i)
        {
            auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
            probes.push_back(Reference<Tessaline::Engine::Module>(probe));
            probe->AddInput(true);
            probe->AddOutput(true);
            instance->GetRoot().AddModule(*probe);
        }
        ASSERT_TRUE(instance->GetRoot().AddDestination(*probes[0]->GetOutputs().GetFirst(), *probes[1]->GetInputs().GetFirst()));
        ShowPastTheStartPage();
        if (HasFatalFailure()) return;
        PressKey("ctrl+Tab");
        ASSERT_TRUE(Until([&] { return dynamic_cast<Tessaline::RackView*>(view->mainView.Get()) != nullptr; }));
    }
    // The first and last columns of the object's box with ink off its ground (the box's commonest
    // level; rows of one level are edges, not ink), on frames until `holds` accepts them: the
    // count of frames that did not.
    // The bread crumb of a project holding a focused group: the project's name, the arrow, the
    // group's name.
    struct Crumbs
    {
        RAZ::Object* project = nullptr;
        RAZ::Object* arrow = nullptr;
        RAZ::Object* inner = nullptr;
    };
    // Past the start page, a group "Inner" added to the project and focused, its crumbs shown.
    void FocusAGroupInTheProject(Crumbs& crumbs)
    {
        ShowPastTheStartPage();
        if (HasFatalFailure()) return;
        auto* group = new (*Strova::Detail::kStandardAllocator)
            Tessaline::Engine::Group(instance->GetNetwork(), 0, 0, 0, 0, Tessaline::Engine::kVeskClass);
        Reference<Tessaline::Engine::Module> held(group);
        group->SetLabel(Tessaline::Engine::WText(Strova::ArrayViewOfType<const wchar_t>(L"Inner", 5)));
        Tessaline::Add(view->structure->GetFocus(), *group, true);
        view->structure->SetFocus(*group);
        ASSERT_TRUE(Until([&] {
            crumbs.project = static_cast<RAZ::Object*>(view->breadCrumb.GetFirstChild());
            crumbs.arrow = crumbs.project ? static_cast<RAZ::Object*>(crumbs.project->GetNextSibling()) : nullptr;
            crumbs.inner = crumbs.arrow ? static_cast<RAZ::Object*>(crumbs.arrow->GetNextSibling()) : nullptr;
            return crumbs.inner && crumbs.inner->CheckState(RAZ::Object::kSelected) && crumbs.arrow->size.width > 0 &&
                   crumbs.inner->size.width > 0;
        })) << "the crumbs of the project and the group";
    }
    // The light ink (above 140) in a rectangle of the window, counted by column.
    struct Ink
    {
        std::vector<int> heights;
        int top = 0, bottom = -1, first = 0, last = -1;
    };
    Ink LightInk(int x0, int y0, int w, int h)
    {
        Ink ink;
        ink.heights.assign(size_t(std::max(w, 0)), 0);
        ink.top = h;
        WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            const u8* data = Get<1>(bitmap).GetData();
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                {
                    const int px = x0 + x, py = y0 + y;
                    if (px < 0 || py < 0 || px >= width || py >= height) continue;
                    if (data[3 * (size_t(py) * width + px)] > 140)
                    {
                        ++ink.heights[size_t(x)];
                        ink.top = std::min(ink.top, y);
                        ink.bottom = std::max(ink.bottom, y);
                    }
                }
            return 0;
        });
        ink.first = 0;
        ink.last = w - 1;
        while (ink.first < w && ink.heights[size_t(ink.first)] == 0) ++ink.first;
        while (ink.last >= 0 && ink.heights[size_t(ink.last)] == 0) --ink.last;
        return ink;
    }
    // A small triangle pointing right: at most 8 by 8, widest at its left.
    static void ExpectASmallRightPointer(const Ink& ink, const std::string& where)
    {
        ASSERT_GE(ink.bottom, ink.top) << "no ink at the arrow, " << where;
        EXPECT_LE(ink.bottom - ink.top + 1, 8) << "the arrow's height, " << where;
        ASSERT_LT(ink.first, ink.last) << "the arrow has width";
        EXPECT_LE(ink.last - ink.first + 1, 8);
        EXPECT_GT(ink.heights[size_t(ink.first)], ink.heights[size_t(ink.last)]) << "widest at its left";
    }
    int InkColumns(const RAZ::Object& object, int& first, int& last, const std::function<bool()>& holds)
    {
        const RAZ::Rect box = RAZ::GetAbsRect(object);
        const int x0 = std::max(int(box.origin.x), 0), y0 = std::max(int(box.origin.y), 0);
        const int w = std::min(int(box.size.width), width - x0), h = std::min(int(box.size.height), height - y0);
        return WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            const u8* data = Get<1>(bitmap).GetData();
            const auto level = [&](int x, int y) { return int(data[3 * (size_t(y0 + y) * size_t(width) + size_t(x0 + x))]); };
            std::vector<int> counts(256, 0);
            std::vector<bool> even(size_t(std::max(h, 0)), true);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    ++counts[size_t(level(x, y))];
                    even[size_t(y)] = even[size_t(y)] && level(x, y) == level(0, y);
                }
            const int ground = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
            first = last = -1;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    if (!even[size_t(y)] && std::abs(level(x, y) - ground) > 24)
                    {
                        if (first < 0) first = x;
                        last = x;
                    }
            return holds() ? 0 : 1;
        });
    }
    // Whether a rename field over `parent` holds `text`.
    static bool FieldHolds(const RAZ::Object& parent, const std::wstring& text)
    {
        for (const RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            if (auto* field = dynamic_cast<const RAZ::TextEdit*>(c))
                return std::wstring(RAZ::GetText(field->GetContent()).GetView().begin(), RAZ::GetText(field->GetContent()).GetView().end()) == text;
        return false;
    }
    // The first probe's label in the navigation bar once it shows its text, or null.
    Tessaline::EditorFrame* ShownBarLabel()
    {
        Tessaline::NavigationBar::Frame* nav = BarFrame(*probes[0]);
        Tessaline::EditorFrame* label = nav ? nav->editorFrame.Get() : nullptr;
        return label && label->HasWindow() && label->size.width > 0 && RAZ::GetText(*label).GetSize() > 0 ? label : nullptr;
    }
    // The navigation bar's frame of the module, or null.
    Tessaline::NavigationBar::Frame* BarFrame(const Tessaline::Engine::Module& module)
    {
        const std::function<Tessaline::NavigationBar*(RAZ::Object&)> find = [&](RAZ::Object& o) -> Tessaline::NavigationBar* {
            if (auto* bar = dynamic_cast<Tessaline::NavigationBar*>(&o)) return bar;
            for (RAZ::Core::Object* c = o.GetFirstChild(); c; c = c->GetNextSibling())
                if (auto* bar = find(static_cast<RAZ::Object&>(*c))) return bar;
            return nullptr;
        };
        if (Tessaline::NavigationBar* bar = find(*view))
            if (auto at = bar->frames.find(&module); at != bar->frames.end())
                return dynamic_cast<Tessaline::NavigationBar::Frame*>(at->second);
        return nullptr;
    }

    int width = 0, height = 0;
    Reference<RootViewImpl, false> view;
    std::vector<Reference<Tessaline::Engine::Module>> probes;
};

TEST_F(RootLayoutMesa, StartPageKeysCrumbAndTheRestoredLayout)
{
    Show();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Until([&] { return QuickStart() != nullptr; })) << "an empty root shows the start page";
    RAZ::Object& page = *QuickStart();
    for (const wchar_t* title : {L"Sequence", L"Layer", L"Empty"})
        EXPECT_NE(Item(page, title), nullptr) << std::string(title, title + std::wcslen(title));
    ASSERT_TRUE(Until([&] { return RAZ::GetAbsRect(*Item(page, L"Empty")).size.width > 0; }));

    // What is drawn: tesseract reads the three items on the page and the CPU label, from frames
    // read until they show.
    const RAZ::Rect pageRect = RAZ::GetAbsRect(page);
    std::string read;
    const auto readsTitles = [&read] {
        for (const char* title : {"Sequence", "Layer", "Empty"})
            if (read.find(title) == std::string::npos) return false;
        return true;
    };
    Until([&] {
        read = Ocr(Capture("page.ppm", int(pageRect.origin.x), int(pageRect.origin.y), int(pageRect.size.width),
                           int(pageRect.size.height), 2));
        return readsTitles();
    });
    for (const char* title : {"Sequence", "Layer", "Empty"})
        EXPECT_NE(read.find(title), std::string::npos) << title << " in: " << read;
    const RAZ::Rect cpu = RAZ::GetAbsRect(view->cpuLabel);
    ASSERT_GT(cpu.size.width, 0.0f);
    std::string meter;
    Until([&] {
        meter = Ocr(Capture("cpu.ppm", int(cpu.origin.x) - 4, int(cpu.origin.y), int(cpu.size.width) + 8,
                            int(cpu.size.height), 4),
                    true);
        while (!meter.empty() && std::isspace(static_cast<unsigned char>(meter.back()))) meter.pop_back();
        return !meter.empty() && meter.back() == '%';
    });
    ASSERT_FALSE(meter.empty());
    EXPECT_EQ(meter.back(), '%') << meter;

    // A click on "Empty" takes the page away for good.
    ClickOn(*Item(page, L"Empty"));
    ASSERT_TRUE(Until([&] { return QuickStart() == nullptr; })) << "the click reached the item";
    const Strova::Array<u8>* stored = Tessaline::QueryBytes(instance->GetRoot().GetMetaData(), RootViewImpl::kQuickStartKey);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ((*stored)[0], 0);
    EXPECT_TRUE(view->flags & RootViewImpl::kStructure);

    // The content's own grey shows in the middle of the empty structure view, away from the
    // inner shadow at its edges.
    const RAZ::Rect area = RAZ::GetAbsRect(*view->mainView);
    ASSERT_GT(area.size.width, 40.0f);
    ASSERT_GT(area.size.height, 40.0f);
    const int cx = int(area.origin.x + area.size.width / 2), cy = int(area.origin.y + area.size.height / 2);
    const std::string grey = Uniform("grey.ppm", 17, 17, 88);
    Testing::ToolResult differ;
    Until([&] {
        const std::string region = Capture("content.ppm", cx - 8, cy - 8, 17, 17);
        differ = Run({"sh", "-c", "compare -metric AE -fuzz 2% '" + region + "' '" + grey + "' null: 2>&1"});
        return differ.output == "0";
    });
    EXPECT_EQ(differ.output, "0") << "content grey around " << cx << "," << cy;

    // A right click on the structure's background opens its menu on the window's foreground.
    {
        const int x = int(area.origin.x + area.size.width / 2), y = int(area.origin.y + area.size.height / 2);
        Do({"mousemove", "--window", WindowId(), std::to_string(x), std::to_string(y)});
        ASSERT_TRUE(Until([&] { return window->GetMousePosition() == RAZ::Point(float(x), float(y)); }));
        usleep(450000); // past the double-click interval
        Do({"click", "3"});
        std::vector<std::string> texts;
        ASSERT_TRUE(Until([&] {
            texts = OpenMenuTexts();
            return !texts.empty();
        })) << "a context menu";
        for (const char* item : {"Paste", "Add Event Input", "Add Audio Output"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), item), texts.end()) << item;
        RAZ::CloseContextMenu();
        for (int i = 0; i < 3; ++i)
            Frame();
    }

    // Control+Tab to the rack, and back.
    PressKey("ctrl+Tab");
    ASSERT_TRUE(Until([&] { return dynamic_cast<Tessaline::RackView*>(view->mainView.Get()) != nullptr; }))
        << "flags " << view->flags;
    PressKey("ctrl+Tab");
    ASSERT_TRUE(Until([&] { return dynamic_cast<Tessaline::RackView*>(view->mainView.Get()) == nullptr; }));

    // "+" opens the add menu.
    PressKey("plus");
    EXPECT_TRUE(Until([&] { return AddMenuOpen(); })) << "the add menu";
    PressKey("Escape");
    Until([&] { return !AddMenuOpen(); });

    // A click on the current crumb starts renaming the group.
    auto* crumb = static_cast<RAZ::Object*>(view->breadCrumb.GetLastChild());
    ASSERT_NE(crumb, nullptr);
    ASSERT_TRUE(crumb->CheckState(RAZ::Object::kSelected));
    ClickOn(*crumb);
    EXPECT_TRUE(Until([&] {
        auto* last = crumb->GetLastChild();
        return last && static_cast<RAZ::Object*>(last)->Is<RAZ::TextEdit>();
    })) << "the rename field";
    PressKey("Escape");
    for (int i = 0; i < 3; ++i)
        Frame();

    // The full-screen button switches the window through the platform's EWMH state and back.
    const RAZ::Rect button = RAZ::GetAbsRect(view->fullScreenButton);
    ASSERT_GT(button.size.width, 0.0f);
    ClickOn(view->fullScreenButton);
    ASSERT_TRUE(Until([&] { return window->GetDisplayMode() == 2; })) << "full screen";
    EXPECT_NE(Run({"xprop", "-id", WindowId(), "_NET_WM_STATE"}).output.find("_NET_WM_STATE_FULLSCREEN"),
              std::string::npos);
    EXPECT_TRUE(Until([&] { return view->fullScreenButton.CheckState(RAZ::Object::kSelected); }));
    ClickOn(view->fullScreenButton);
    ASSERT_TRUE(Until([&] { return window->GetDisplayMode() != 2; })) << "back";
    EXPECT_TRUE(Until([&] { return !view->fullScreenButton.CheckState(RAZ::Object::kSelected); }));

    // Escape leaves edit mode.
    auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
    Reference<Tessaline::Engine::Module> held(probe);
    probe->AddInput(true);
    probe->AddOutput(true);
    Tessaline::Add(view->structure->GetFocus(), *probe, true);
    view->structure->GetFocus().SetFocus(*probe);
    view->EnableEditMode(true);
    ASSERT_TRUE(Until([&] { return !view->editView.IsNull(); })) << "the edit panel";
    PressKey("Escape");
    EXPECT_TRUE(Until([&] { return view->editView.IsNull() && !(view->flags & RootViewImpl::kEditMode); }))
        << "Escape ends edit mode";

    // The macro and snapshots panels and the rack, stored as the view leaves, come back with
    // a new view of the same root.
    view->ToggleView(1);
    view->ToggleView(2);
    view->ToggleView(0);
    const u16 word = view->flags;
    view->OnEncode();
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    view = nullptr;
    Show();
    if (HasFatalFailure()) return;
    EXPECT_EQ(view->flags, word);
    ASSERT_TRUE(Until([&] { return !view->macroView.IsNull() && !view->snapshotsView.IsNull(); }));
    EXPECT_NE(dynamic_cast<Tessaline::RackView*>(view->mainView.Get()), nullptr);
    EXPECT_EQ(QuickStart(), nullptr) << "still never shown again";
}
} // namespace

// The snapshots panel as a user meets it: its add and remove buttons show at the foot of the
// panel; a click on add lists "Snapshot 1", drawn in its row, and a second click "Snapshot 2".
TEST_F(RootLayoutMesa, TheSnapshotsPanelsAddButtonListsEachNewSnapshotByName)
{
    Tessaline::SnapshotsView* shown = ShowTheSnapshotsPanel();
    if (HasFatalFailure()) return;
    ASSERT_NE(shown, nullptr);
    Tessaline::SnapshotsView& panel = *shown;
    const auto shownWhole = [&](const RAZ::Object& o) {
        const RAZ::Rect at = RAZ::GetAbsRect(o), in = RAZ::GetAbsRect(panel);
        return o.HasWindow() && at.size.width >= 16 && at.size.height >= 16 && at.origin.x >= in.origin.x &&
               at.origin.x + at.size.width <= in.origin.x + in.size.width && at.origin.y >= in.origin.y &&
               at.origin.y + at.size.height <= in.origin.y + in.size.height;
    };
    RAZ::Rect last;
    int still = 0;
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect now = RAZ::GetAbsRect(*panel.add);
        still = shownWhole(*panel.add) && now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    })) << "the add button inside the panel, still: " << last.size.width << " x " << last.size.height;
    EXPECT_TRUE(shownWhole(*panel.remove));
    const RAZ::Rect add = RAZ::GetAbsRect(*panel.add), foot = RAZ::GetAbsRect(*panel.toolbar);
    EXPECT_GE(add.origin.y, foot.origin.y) << "in the panel's foot";

    for (const char* name : {"Snapshot 1", "Snapshot 2"})
    {
        const u32 before = panel.GetList().GetNumChildren();
        ClickOn(*panel.add);
        ASSERT_TRUE(Until([&] { return panel.GetList().GetNumChildren() == before + 1; })) << name;
        auto& item = static_cast<RAZ::Object&>(*panel.GetList().GetLastChild());
        std::string text;
        for (wchar_t c : RAZ::GetText(item).GetView()) text += static_cast<char>(c);
        EXPECT_EQ(text, name);
        ASSERT_TRUE(Until([&] { return RAZ::GetAbsRect(item).size.height >= 16; }));
        const RAZ::Rect row = RAZ::GetAbsRect(item);
        std::string read;
        Until([&] {
            // Inside the row's edges, where nothing of the neighbours shows.
            read = Ocr(Capture("row.ppm", int(row.origin.x), int(row.origin.y) + 4, int(row.size.width),
                               int(row.size.height) - 8, 3),
                       true);
            return read.find(name) != std::string::npos;
        });
        EXPECT_NE(read.find(name), std::string::npos) << "read in the row: " << read;
    }

    // The options menu's widest entry keeps its text clear of its check at the right: between
    // the last column of the text's ink and the check's there are blank columns.
    ClickOn(*panel.options);
    RAZ::Menu* menu = nullptr;
    ASSERT_TRUE(Until([&] {
        menu = OpenMenu();
        return menu && OpenMenuTexts().size() == 2;
    })) << "the options menu";
    EXPECT_EQ(OpenMenuTexts(), (std::vector<std::string>{"Track Focus", "Program Change"}));
    auto& entry = static_cast<RAZ::Object&>(*menu->GetContent().GetLastChild());
    // Once the menu's entrance has played out, as a user reads it.
    ASSERT_TRUE(Until([&] { return RAZ::GetAbsRect(entry).size.width > 40 && !RAZ::library->player.listener.IsConnected(); }));
    for (int i = 0; i < 3; ++i)
        Frame();
    const RAZ::Rect at = RAZ::GetAbsRect(entry);
    std::vector<bool> inked;
    WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
        const u8* data = Get<1>(bitmap).GetData();
        for (int x = int(at.origin.x); x < int(at.origin.x + at.size.width); ++x)
        {
            bool ink = false;
            for (int y = int(at.origin.y) + 2; y < int(at.origin.y + at.size.height) - 2; ++y)
                ink = ink || data[3 * (size_t(y) * width + x)] > 120;
            inked.push_back(ink);
        }
        return 0;
    });
    // Columns from the right: the check's ink, then blank, then the text's.
    int x = int(inked.size()) - 1;
    while (x >= 0 && !inked[x]) --x;
    while (x >= 0 && inked[x]) --x;
    int gap = 0;
    while (x >= 0 && !inked[x]) --x, ++gap;
    EXPECT_GE(gap, 4) << "blank columns between \"Program Change\" and its check";
    RAZ::CloseContextMenu();
}

// The rack's navigation bar names the modules of the chain with a small right-pointing arrow
// between them: the arrow's ink fits its 6-point box, widest at its left and tapering to the
// right.
TEST_F(RootLayoutMesa, TheNavigationBarsArrowIsASmallTrianglePointingRight)
{
    ShowTheRackOfAChain();
    if (HasFatalFailure()) return;

    // The bar's one arrow: the decoration of the second module's frame.
    RAZ::Object* arrow = nullptr;
    ASSERT_TRUE(Until([&] {
        if (auto* nav = BarFrame(*probes[1]); nav && nav->decoration.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance)
            arrow = nav->decoration.Get();
        return arrow && arrow->HasWindow() && arrow->size.width > 0;
    })) << "the second module's frame in the navigation bar shows an arrow";
    for (int i = 0; i < 20; ++i)
        Frame();
    const RAZ::Rect at = RAZ::GetAbsRect(*arrow);
    // The ink over the bar's grey, in the arrow's box widened by 4 each way.
    const Ink ink = LightInk(int(at.origin.x) - 4, int(at.origin.y) - 4, int(at.size.width) + 8, int(at.size.height) + 8);
    ExpectASmallRightPointer(ink, "box " + std::to_string(at.size.width) + " x " + std::to_string(at.size.height));
}

// With a group inside the project focused, the bread crumb reads "project > group": the arrow
// between the two names is a small triangle pointing right, standing clear of both names, not
// a spike the height of the header.
TEST_F(RootLayoutMesa, TheBreadCrumbsArrowIsASmallTrianglePointingRightBetweenTheNames)
{
    Crumbs crumbs;
    FocusAGroupInTheProject(crumbs);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 20; ++i)
        Frame();
    RAZ::Object* project = crumbs.project;
    RAZ::Object* inner = crumbs.inner;
    int projectFirst = -1, projectLast = -1, innerFirst = -1, innerLast = -1;
    ASSERT_EQ(InkColumns(*project, projectFirst, projectLast, [&] { return projectFirst >= 0; }), 0);
    ASSERT_EQ(InkColumns(*inner, innerFirst, innerLast, [&] { return innerFirst >= 0; }), 0);
    const int nameEnd = int(RAZ::GetAbsRect(*project).origin.x) + projectLast;
    const int nameStart = int(RAZ::GetAbsRect(*inner).origin.x) + innerFirst;
    // The ink over the header's ground, by column, between the two names' ink.
    const int x0 = nameEnd + 1, w = nameStart - x0;
    ASSERT_GT(w, 0);
    const RAZ::Rect bar = RAZ::GetAbsRect(view->breadCrumb);
    const Ink ink = LightInk(x0, int(bar.origin.y), w, int(bar.size.height));
    ExpectASmallRightPointer(ink, "in a bar of " + std::to_string(bar.size.height));
    EXPECT_GE(ink.first, 2) << "clear of the project's name";
    EXPECT_GE(w - 1 - ink.last, 2) << "clear of the group's name";
}

// The crumb of the current group reads in white, the crumbs of the groups above it, which a
// click goes back to, in grey; a click on the project's crumb moves the white to it.
TEST_F(RootLayoutMesa, TheCurrentGroupsCrumbStandsOutFromTheOthers)
{
    Crumbs crumbs;
    FocusAGroupInTheProject(crumbs);
    if (HasFatalFailure()) return;
    RAZ::Object* project = crumbs.project;
    RAZ::Object* inner = crumbs.inner;
    // The brightest ink of a crumb, away from the pointer.
    const auto brightest = [&](const RAZ::Object& crumb) {
        const RAZ::Rect at = RAZ::GetAbsRect(crumb);
        int level = 0;
        WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            const u8* data = Get<1>(bitmap).GetData();
            level = 0;
            for (int y = std::max(int(at.origin.y), 0); y < std::min(int(at.origin.y + at.size.height), height); ++y)
                for (int x = std::max(int(at.origin.x), 0); x < std::min(int(at.origin.x + at.size.width), width); ++x)
                    level = std::max(level, int(data[3 * (size_t(y) * width + size_t(x))]));
            return 0;
        });
        return level;
    };
    const auto away = [&] { Do({"mousemove", "--window", WindowId(), std::to_string(width / 2), std::to_string(height / 2)}); };
    away();
    ASSERT_TRUE(Until([&] { return brightest(*inner) > 240 && brightest(*project) < 190; }))
        << "group " << brightest(*inner) << ", project " << brightest(*project);
    ClickOn(*project);
    ASSERT_TRUE(Until([&] { return project->CheckState(RAZ::Object::kSelected); })) << "the project is current";
    away();
    EXPECT_TRUE(Until([&] { return brightest(*project) > 240 && brightest(*inner) < 190; }))
        << "project " << brightest(*project) << ", group " << brightest(*inner);
}

// The bar names a module in grey 200 from 8 points in, under its frame's opacity of 0.625
// over the bar's ground: the brightest ink is a stem's full coverage, the first inked column
// where FreeType puts the label's first ink from a pen that starts at the indent.
TEST_F(RootLayoutMesa, TheNavigationBarNamesAModuleInGreyFromItsIndent)
{
    ShowTheRackOfAChain();
    if (HasFatalFailure()) return;
    Tessaline::EditorFrame* label = nullptr;
    ASSERT_TRUE(Until([&] { return (label = ShownBarLabel()) != nullptr; })) << "the first module's frame in the navigation bar shows its label";
    std::string text;
    for (wchar_t w : RAZ::GetText(*label).GetView()) text += static_cast<char>(w);
    // The face is 12 pixels and the indent 8 points at any scale of the sheet (only "@" sizes scale).
    const std::vector<Testing::InkBox> model =
        Testing::FreetypeInk("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", 12, {text});
    ASSERT_EQ(model.size(), 1u);
    const double indent = 8 + model[0].left;

    const RAZ::Rect box = RAZ::GetAbsRect(*label);
    const int x0 = int(box.origin.x), y0 = int(box.origin.y);
    const int w = std::min(int(box.size.width), width - x0), h = std::min(int(box.size.height), height - y0);
    ASSERT_TRUE(x0 >= 0 && y0 >= 0 && w > 0 && h > 0);
    int ground = -1, peak = -1, first = -1, spread = 0;
    const int wrong = WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
        const u8* data = Get<1>(bitmap).GetData();
        const auto pixel = [&](int x, int y) { return data + 3 * (size_t(y0 + y) * size_t(width) + size_t(x0 + x)); };
        // The ground is the box's commonest level.
        std::vector<int> counts(256, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ++counts[pixel(x, y)[0]];
        ground = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
        // Rows of one level are the bar's edge, not the label.
        std::vector<bool> even(size_t(h), true);
        for (int y = 0; y < h; ++y)
            for (int x = 1; x < w; ++x)
                if (pixel(x, y)[0] != pixel(0, y)[0]) even[size_t(y)] = false;
        peak = ground, first = -1, spread = 0;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
            {
                if (even[size_t(y)]) continue;
                const u8* p = pixel(x, y);
                if (std::abs(p[0] - ground) > 24 && first < 0) first = x;
                if (p[0] > peak)
                {
                    peak = p[0];
                    spread = std::max(std::abs(p[0] - p[1]), std::abs(p[0] - p[2]));
                }
            }
        const double expected = ground + 0.625 * (200 - ground);
        return std::abs(peak - expected) <= 3 && spread <= 2 && first >= indent - 0.5 && first <= indent + 1.5 ? 0 : 1;
    });
    EXPECT_EQ(wrong, 0) << "\"" << text << "\" over " << ground << ": brightest " << peak << " (grey 200 gives "
                        << ground + 0.625 * (200 - ground) << ", channels apart by " << spread << "), first ink at column "
                        << first << " of the " << w << " x " << h << " box (from the indent " << indent << ")";
}

// A rename in the bar types where the name stood, and the name it replaces is gone: after
// typing "X" over the selected name, all ink in the label's box lies within that one letter
// drawn from the indent.
TEST_F(RootLayoutMesa, ARenameInTheNavigationBarTypesInThePlaceOfTheName)
{
    ShowTheRackOfAChain();
    if (HasFatalFailure()) return;
    Tessaline::EditorFrame* label = nullptr;
    ASSERT_TRUE(Until([&] { return (label = ShownBarLabel()) != nullptr; }));
    label->BeginEdit();
    PressKey("X");
    ASSERT_TRUE(Until([&] { return FieldHolds(*label, L"X"); })) << "the field took the key";
    const std::vector<Testing::InkBox> model =
        Testing::FreetypeInk("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", 12, {"X"});
    ASSERT_EQ(model.size(), 1u);
    const double from = 8 + model[0].left, to = from + model[0].width;

    int first = -1, last = -1;
    EXPECT_EQ(InkColumns(*label, first, last, [&] { return first >= from - 1.5 && last <= to + 2; }), 0)
        << "ink from column " << first << " to " << last << " of the label's box; \"X\" from the indent spans " << from
        << " to " << to;
    PressKey("Escape");
}

// The current crumb's rename, as the bar's: typing "X" over the group's name leaves that one
// letter where the name began.
TEST_F(RootLayoutMesa, ARenameOfTheCurrentCrumbTypesInThePlaceOfItsName)
{
    ShowPastTheStartPage();
    if (HasFatalFailure()) return;
    auto* crumb = static_cast<RAZ::Object*>(view->breadCrumb.GetLastChild());
    ASSERT_TRUE(crumb && crumb->CheckState(RAZ::Object::kSelected));
    int first = -1, last = -1;
    ASSERT_EQ(InkColumns(*crumb, first, last, [&] { return first >= 0; }), 0) << "the crumb names its group";
    const int start = first;
    ClickOn(*crumb);
    PressKey("X");
    ASSERT_TRUE(Until([&] { return FieldHolds(*crumb, L"X"); })) << "the field took the key";
    // One letter of the 16-pixel face inks at most 12 columns.
    EXPECT_EQ(InkColumns(*crumb, first, last, [&] { return first >= start - 1 && last - first < 13; }), 0)
        << "ink from column " << first << " to " << last << ", the name's first at " << start;
    PressKey("Escape");
}

// The navigation bar's axis button shows after the structure button and as large, its icon
// lit over the content's ground; a click turns the structure's axis, and the icon with it.
TEST_F(RootLayoutMesa, TheAxisButtonShowsBesideTheStructureButtonAndAClickTurnsItsIcon)
{
    ShowPastTheStartPage();
    if (HasFatalFailure()) return;
    RAZ::Object& axis = view->axisButton;
    ASSERT_TRUE(Until([&] { return axis.HasWindow() && axis.size.width > 0; })) << "the axis button has room";
    for (int i = 0; i < 20; ++i)
        Frame();
    const RAZ::Rect a = RAZ::GetAbsRect(axis), s = RAZ::GetAbsRect(view->structureButton);
    EXPECT_EQ(a.size, s.size);
    EXPECT_EQ(a.origin.y, s.origin.y);
    EXPECT_EQ(a.origin.x, s.origin.x + s.size.width);
    EXPECT_LE(a.origin.x + a.size.width, float(width));
    // The icon's lit pixels, by place inside the button.
    const auto icon = [&] {
        const std::string canvas = SettledCanvas(width);
        std::vector<int> lit;
        for (int y = int(a.origin.y); y < int(a.origin.y + a.size.height); ++y)
            for (int x = int(a.origin.x); x < int(a.origin.x + a.size.width); ++x)
                if (u8(canvas[3 * (size_t(y) * size_t(width) + size_t(x))]) > 140) lit.push_back((y - int(a.origin.y)) * 64 + x - int(a.origin.x));
        return lit;
    };
    const std::vector<int> before = icon();
    EXPECT_GT(before.size(), 100u) << "the icon's two boxes";
    const Strova::u16 flags = view->flags;
    ClickOn(axis);
    ASSERT_TRUE(Until([&] { return ((view->flags ^ flags) & RootViewImpl::kStructureAxis) != 0; })) << "the axis turned";
    const std::vector<int> after = icon();
    EXPECT_GT(after.size(), 100u);
    EXPECT_NE(after, before) << "the icon shows the other direction";
}

namespace
{
// The macro panel as a user opens it over a group with a page of macros, one of them named:
// each of the eight macros shows its knob, the unlit arc's grey ring, in the
// top of its cell, clear of its name at the cell's foot.
TEST_F(RootLayoutMesa, TheMacroPanelShowsEachMacrosKnobAboveItsName)
{
    auto* macros = static_cast<Tessaline::Engine::Macros*>(
        instance->GetRoot().EnableComponent2(Tessaline::Engine::Group::kMacros, Key("")));
    ASSERT_NE(macros, nullptr);
    macros->GetPage(0).GetControl(0).SetLabel(Tessaline::Engine::WText(Strova::MakeView(L"Cutoff")));
    ShowPastTheStartPage();
    if (HasFatalFailure()) return;
    view->ToggleView(1);
    ASSERT_TRUE(Until([&] { return !view->macroView.IsNull() && view->macroView->HasWindow(); })) << "the panel opens";
    auto& panel = static_cast<Tessaline::MacroViewImpl&>(*view->macroView);
    std::vector<RAZ::Rect> knobs, cells;
    ASSERT_TRUE(Until([&] {
        knobs.clear(), cells.clear();
        for (auto& control : panel.knobs)
        {
            knobs.push_back(RAZ::GetAbsRect(control->GetWidget()));
            cells.push_back(RAZ::GetAbsRect(*control));
        }
        return std::all_of(knobs.begin(), knobs.end(), [](const RAZ::Rect& r) { return r.size.width >= 30 && r.size.height >= 30; }) &&
               !RAZ::library->player.listener.IsConnected();
    })) << "every knob has room: the first is " << knobs[0].size.width << " x " << knobs[0].size.height;
    for (int i = 0; i < 3; ++i)
        Frame();
    for (size_t k = 0; k < knobs.size(); ++k)
        EXPECT_LE(knobs[k].origin.y + knobs[k].size.height, cells[k].origin.y + cells[k].size.height - 14)
            << "macro " << k << ": its knob clear of its name";
    // The unlit arc: grey pixels lighter than the panel's ground (40) in each
    // macro's cell above its name, the arc's grey 80 (a macro without a name or destinations is
    // dimmed to 0.4 over the ground, 56).
    std::vector<int> ring(knobs.size(), 0);
    WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
        const u8* data = Get<1>(bitmap).GetData();
        for (size_t k = 0; k < cells.size(); ++k)
            for (int y = int(cells[k].origin.y); y < int(cells[k].origin.y + cells[k].size.height) - 20 && y < height; ++y)
                for (int x = int(cells[k].origin.x); x < int(cells[k].origin.x + cells[k].size.width) && x < width; ++x)
                {
                    const u8* p = data + 3 * (size_t(y) * width + x);
                    if (p[0] > 50 && p[0] <= 100 && p[0] == p[1] && p[1] == p[2]) ++ring[k];
                }
        return 0;
    });
    for (size_t k = 0; k < ring.size(); ++k)
        EXPECT_GE(ring[k], 40) << "macro " << k << " draws its knob's arc";
}
} // namespace

namespace
{
// A macro over the whole range of one switch, list or whole-number parameter takes that
// parameter's kind: its cell shows a button, a pop-up or a drag field the user can reach,
// drawn over the panel's ground above the macro's name.
TEST_F(RootLayoutMesa, AMacroOfASwitchListOrNumberShowsItsWidget)
{
    auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
    probes.push_back(Reference<Tessaline::Engine::Module>(probe));
    instance->GetRoot().AddModule(*probe);
    auto* set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(probe->GetOwnAccess(), "Params");
    auto* storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(3);
    Strova::Array<Zove::Param::WText> modes;
    modes.Push(Zove::Param::WText(L"Up"));
    modes.Push(Zove::Param::WText(L"Down"));
    storage->AddParam(probe->GetOwnAccess(), 1, Key("Mute"),
                      new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(Zove::Param::WText(L"Mute"), false, 3));
    storage->AddParam(probe->GetOwnAccess(), 1, Key("Mode"),
                      new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(Zove::Param::WText(L"Mode"), modes, 0, 3));
    storage->AddParam(probe->GetOwnAccess(), 1, Key("Steps"),
                      new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(Zove::Param::WText(L"Steps"), 1, 16, 4, 3));
    set->Populate(probe->GetOwnAccess(), *storage);
    auto* macros = static_cast<Tessaline::Engine::Macros*>(
        instance->GetRoot().EnableComponent2(Tessaline::Engine::Group::kMacros, Key("")));
    ASSERT_NE(macros, nullptr);
    for (u32 i = 0; i < 3; ++i)
        macros->GetPage(0).GetControl(i).AddDestination(*Tessaline::Engine::ParamAddress::Create(instance->GetRoot(), *set, i));
    ShowPastTheStartPage();
    if (HasFatalFailure()) return;
    view->ToggleView(1);
    ASSERT_TRUE(Until([&] { return !view->macroView.IsNull() && view->macroView->HasWindow(); })) << "the panel opens";
    auto& panel = static_cast<Tessaline::MacroViewImpl&>(*view->macroView);
    const Zove::Param::Kind kinds[3] = {Zove::Param::kBoolean, Zove::Param::kEnumeration, Zove::Param::kInteger};
    ASSERT_TRUE(Until([&] {
        for (u32 i = 0; i < 3; ++i)
            if (!panel.knobs[i]->IsBound() || panel.knobs[i]->GetKind() != kinds[i]) return false;
        return !RAZ::library->player.listener.IsConnected();
    })) << "each macro takes its parameter's kind";
    for (int i = 0; i < 3; ++i)
        Frame();
    for (u32 i = 0; i < 3; ++i)
    {
        const RAZ::Rect cell = RAZ::GetAbsRect(*panel.knobs[i]), widget = RAZ::GetAbsRect(panel.knobs[i]->GetWidget());
        EXPECT_GE(widget.size.width, 40.0f) << "macro " << i;
        EXPECT_GE(widget.size.height, 16.0f) << "macro " << i;
        EXPECT_GE(widget.origin.x, cell.origin.x) << "macro " << i;
        EXPECT_LE(widget.origin.x + widget.size.width, cell.origin.x + cell.size.width) << "macro " << i;
        EXPECT_LE(widget.origin.y + widget.size.height, cell.origin.y + cell.size.height - 14) << "macro " << i << ": clear of its name";
    }
    // Pixels of each widget's box that stand apart from the ground at the cell's corner.
    int drawn[3] = {0, 0, 0};
    WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
        const u8* data = Get<1>(bitmap).GetData();
        for (u32 i = 0; i < 3; ++i)
        {
            const RAZ::Rect cell = RAZ::GetAbsRect(*panel.knobs[i]), box = RAZ::GetAbsRect(panel.knobs[i]->GetWidget());
            const u8* ground = data + 3 * (size_t(cell.origin.y + 1) * width + size_t(cell.origin.x + 1));
            drawn[i] = 0;
            for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height) && y < height; ++y)
                for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width) && x < width; ++x)
                    if (std::abs(int(data[3 * (size_t(y) * width + x)]) - int(ground[0])) > 8) ++drawn[i];
        }
        return 0;
    });
    for (u32 i = 0; i < 3; ++i)
        EXPECT_GE(drawn[i], 200) << "macro " << i << " draws its widget";
    // A click on the switch's button turns the switch on through its macro, whose clock
    // carries the change here, where no audio runs.
    ClickOn(panel.knobs[0]->GetWidget());
    EXPECT_TRUE(Until([&] {
        Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify();
        return storage->GetValue(0).bits != 0;
    })) << "the switch follows its macro";
    // The list's pop-up offers its values; the one chosen reaches the parameter.
    ClickOn(panel.knobs[1]->GetWidget());
    RAZ::Menu* menu = nullptr;
    ASSERT_TRUE(Until([&] {
        menu = OpenMenu();
        return menu && OpenMenuTexts().size() == 2 && !RAZ::library->player.listener.IsConnected();
    })) << "the list's menu";
    RAZ::Object* down = nullptr;
    for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (RAZ::GetText(static_cast<RAZ::Object&>(*c)).GetView() == Strova::MakeView(L"Down")) down = static_cast<RAZ::Object*>(c);
    ASSERT_NE(down, nullptr) << "\"Down\" is offered";
    ClickOn(*down);
    EXPECT_TRUE(Until([&] {
        Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify();
        return storage->GetValue(1).AsInt() == 1;
    })) << "the list follows its macro";
}
} // namespace

namespace
{
// A group with two pages: the panel shows its page bar above the knobs. Every macro's cell
// (its knob and the name at its foot) stays inside the panel, and the page tabs stand apart:
// each tab's text is indented 8 from either end, so between "Page 01" and "Page 02" lie at
// least the two indents' blank columns.
TEST_F(RootLayoutMesa, TheMacroPanelsPageBarKeepsEachKnobWholeAndItsTabsApart)
{
    auto* macros = static_cast<Tessaline::Engine::Macros*>(
        instance->GetRoot().EnableComponent2(Tessaline::Engine::Group::kMacros, Key("")));
    ASSERT_NE(macros, nullptr);
    macros->AddPage();
    ShowPastTheStartPage();
    if (HasFatalFailure()) return;
    view->ToggleView(1);
    ASSERT_TRUE(Until([&] { return !view->macroView.IsNull() && view->macroView->HasWindow(); })) << "the panel opens";
    auto& panel = static_cast<Tessaline::MacroViewImpl&>(*view->macroView);
    std::vector<RAZ::Object*> tabs;
    ASSERT_TRUE(Until([&] {
        tabs.clear();
        if (panel.pageBar.IsNull()) return false;
        for (RAZ::Core::Object* c = panel.pageBar->list->GetFirstChild(); c; c = c->GetNextSibling())
            tabs.push_back(static_cast<RAZ::Object*>(c));
        return tabs.size() == 2 && RAZ::GetAbsRect(*tabs[1]).size.width > 0 && !RAZ::library->player.listener.IsConnected();
    })) << "the page bar shows both pages";
    for (int i = 0; i < 3; ++i)
        Frame();

    const RAZ::Rect in = RAZ::GetAbsRect(panel);
    for (size_t k = 0; k < std::size(panel.knobs); ++k)
    {
        const RAZ::Rect cell = RAZ::GetAbsRect(*panel.knobs[k]), knob = RAZ::GetAbsRect(panel.knobs[k]->GetWidget());
        EXPECT_GE(knob.size.height, 30.0f) << "macro " << k;
        EXPECT_GE(cell.origin.y, in.origin.y) << "macro " << k;
        EXPECT_LE(cell.origin.y + cell.size.height, in.origin.y + in.size.height) << "macro " << k << ": its name inside the panel";
        EXPECT_LE(knob.origin.y + knob.size.height, cell.origin.y + cell.size.height - 14) << "macro " << k << ": its knob clear of its name";
    }

    // The tabs' text ink (white over the list's dark ground), column by column across both tabs.
    const RAZ::Rect a = RAZ::GetAbsRect(*tabs[0]), b = RAZ::GetAbsRect(*tabs[1]);
    const int x0 = int(a.origin.x), x1 = int(b.origin.x + b.size.width);
    std::vector<bool> inked;
    WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
        const u8* data = Get<1>(bitmap).GetData();
        inked.assign(size_t(std::max(x1 - x0, 0)), false);
        for (int x = x0; x < x1 && x < width; ++x)
            for (int y = int(a.origin.y) + 4; y < int(a.origin.y + a.size.height) - 4; ++y)
                if (data[3 * (size_t(y) * width + x)] > 150) inked[size_t(x - x0)] = true;
        return 0;
    });
    const auto firstInk = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            if (inked[size_t(x - x0)]) return x;
        return to;
    };
    const auto lastInk = [&](int from, int to) {
        for (int x = to - 1; x >= from; --x)
            if (inked[size_t(x - x0)]) return x;
        return from - 1;
    };
    const int aRight = int(a.origin.x + a.size.width), bLeft = int(b.origin.x);
    const int aFirst = firstInk(x0, aRight), aLast = lastInk(x0, aRight), bFirst = firstInk(bLeft, x1);
    ASSERT_LT(aFirst, aLast) << "\"Page 01\" shows";
    ASSERT_LT(bFirst, x1) << "\"Page 02\" shows";
    // A glyph's ink may reach a point past its advance.
    EXPECT_GE(aFirst, x0 + 8 - 1) << "the first tab's text indented from its left";
    EXPECT_LE(aLast, aRight - 8) << "the first tab's text clear of its right";
    EXPECT_GE(bFirst - aLast - 1, 2 * 8 - 2) << "blank columns between the two tabs' texts";

    // A rename of the page types in the place of its name: "X" over "Page 01" leaves one
    // letter (at most 10 columns in this face) from where the name began, and nothing after
    // it (the list's inner shadow may ink the tab's first columns).
    panel.pageBar->BeginRenamePage();
    PressKey("X");
    ASSERT_TRUE(Until([&] { return FieldHolds(*tabs[0], L"X"); })) << "the field took the key";
    int first = -1, last = -1;
    EXPECT_EQ(InkColumns(*tabs[0], first, last, [&] { return last >= 0 && last <= aFirst - x0 + 10; }), 0)
        << "ink from column " << first << " to " << last << " of the tab, the name's first at " << aFirst - x0;
    PressKey("Escape");
}
} // namespace

namespace
{
// A real parameter of a probe in the module colour orange, driven by the first macro over 0.3
// to 0.8 of its span, shown in the macro panel's edit mode.
class MacroDestinationMesa : public RootLayoutMesa
{
protected:
    void ShowTheDestination()
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
        probes.push_back(Reference<Tessaline::Engine::Module>(probe));
        instance->GetRoot().AddModule(*probe);
        auto* set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(probe->GetOwnAccess(), "Params");
        auto* storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(1);
        storage->AddParam(probe->GetOwnAccess(), 1, Key("Amount"),
                          new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(
                              Zove::Param::WText(L"Amount"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
        set->Populate(probe->GetOwnAccess(), *storage);
        Reference<Tessaline::ColourObject> orange(
            new (*Strova::Detail::kStandardAllocator) Tessaline::ColourObject(RAZ::Colour(1.0f, 0.5f, 0.0f, 1.0f)));
        Tessaline::SetColour(static_cast<Zove::Module&>(*probe), *orange);
        auto* macros = static_cast<Tessaline::Engine::Macros*>(
            instance->GetRoot().EnableComponent2(Tessaline::Engine::Group::kMacros, Key("")));
        ASSERT_NE(macros, nullptr);
        auto address = Tessaline::Engine::ParamAddress::Create(instance->GetRoot(), *set, 0);
        control = &macros->GetPage(0).GetControl(0);
        control->AddDestination(*address);
        control->SetDestination(0, *address, Tessaline::Engine::Macros::Range(0.3f, 0.8f));

        ShowPastTheStartPage();
        if (HasFatalFailure()) return;
        view->ToggleView(1);
        ASSERT_TRUE(Until([&] { return !view->macroView.IsNull() && view->macroView->HasWindow(); })) << "the panel opens";
        auto& panel = static_cast<Tessaline::MacroViewImpl&>(*view->macroView);
        ASSERT_TRUE(Until([&] { return RAZ::GetAbsRect(*panel.edit).size.width > 0 && !RAZ::library->player.listener.IsConnected(); }));
        ClickOn(*panel.edit);
        shown = &panel;
        ASSERT_TRUE(Until([&] {
            RAZ::Range* range = Range();
            return range && range->HasWindow() && range->size.width > 100 && !RAZ::library->player.listener.IsConnected();
        })) << "the destination's row shows its range";
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    // The first row's range as it is now: the row makes a new one for each change it shows.
    RAZ::Range* Range() const
    {
        auto* row = shown ? shown->destinations->GetFirstChild() : nullptr;
        auto* destination = row ? dynamic_cast<Tessaline::MacroViewImpl::Destination*>(row) : nullptr;
        return destination ? dynamic_cast<RAZ::Range*>(destination->range.Get()) : nullptr;
    }
    // The columns of the range's middle row in the module's colour.
    std::vector<int> Lit()
    {
        RAZ::Range* range = Range();
        if (!range) return {};
        const RAZ::Rect box = RAZ::GetAbsRect(*range);
        const int x0 = int(std::lround(box.origin.x)), w = int(std::lround(box.size.width));
        const int y = int(box.origin.y + box.size.height / 2);
        std::vector<int> lit;
        WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            const u8* data = Get<1>(bitmap).GetData();
            lit.clear();
            for (int x = x0; x < x0 + w && x < width; ++x)
            {
                const u8* p = data + 3 * (size_t(y) * size_t(width) + size_t(x));
                if (p[0] > 230 && std::abs(int(p[1]) - 128) < 16 && p[2] < 24) lit.push_back(x);
            }
            return 0;
        });
        return lit;
    }

    Tessaline::Engine::Macros::Control* control = nullptr;
    Tessaline::MacroViewImpl* shown = nullptr;
};

// The destination's range bar fills the part of the range that the destination sweeps, in the
// module's colour, and nothing beside it.
TEST_F(MacroDestinationMesa, TheRangeBarFillsItsSpanInTheModulesColour)
{
    ShowTheDestination();
    if (HasFatalFailure()) return;
    const RAZ::Rect box = RAZ::GetAbsRect(*Range());
    const int x0 = int(std::lround(box.origin.x)), w = int(std::lround(box.size.width));
    const int first = x0 + int(std::lround(0.3f * float(w))), end = x0 + int(std::lround(0.8f * float(w)));
    const std::vector<int> lit = Lit();
    ASSERT_FALSE(lit.empty()) << "no column of the range in the module's colour";
    EXPECT_NEAR(lit.front(), first, 1) << "the bar starts at 0.3 of the range";
    EXPECT_NEAR(lit.back(), end - 1, 1) << "the bar ends at 0.8 of the range";
    EXPECT_EQ(int(lit.size()), lit.back() - lit.front() + 1) << "the bar is whole";
}

// The invert button tells a range that runs backwards from one that runs forwards: its icon, in
// the module's orange, reads clearly brighter while the destination is inverted, and dims again
// when it runs forwards once more.
TEST_F(MacroDestinationMesa, TheInvertButtonShowsWhetherTheRangeRunsBackwards)
{
    ShowTheDestination();
    if (HasFatalFailure()) return;
    auto* row = dynamic_cast<Tessaline::MacroViewImpl::Destination*>(shown->destinations->GetFirstChild());
    ASSERT_NE(row, nullptr);
    // The brightest red of the icon: the orange ink over the panel's dark ground.
    const auto ink = [&] {
        const RAZ::Rect box = RAZ::GetAbsRect(*row->invert);
        int brightest = 0;
        WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            const u8* data = Get<1>(bitmap).GetData();
            brightest = 0;
            for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height) && y < height; ++y)
                for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width) && x < width; ++x)
                    brightest = std::max(brightest, int(data[3 * (size_t(y) * size_t(width) + size_t(x))]));
            return 0;
        });
        return brightest;
    };
    const auto shows = [&](float from, float to, bool inverted) {
        control->SetDestination(0, *control->GetDestination(0).address, Tessaline::Engine::Macros::Range(from, to));
        EXPECT_TRUE(Until([&] {
            return row->invert->CheckState(RAZ::Object::kSelected) == inverted && !RAZ::library->player.listener.IsConnected();
        })) << "the button's state follows the range";
        for (int i = 0; i < 3; ++i)
            Frame();
        return ink();
    };
    const int forwards = shows(0.3f, 0.8f, false), backwards = shows(0.8f, 0.3f, true), again = shows(0.3f, 0.8f, false);
    EXPECT_GT(forwards, 60) << "the icon shows while the range runs forwards";
    EXPECT_GE(backwards - forwards, 60) << "inverted, the icon reads brighter: " << forwards << " then " << backwards;
    EXPECT_EQ(again, forwards) << "forwards again, it dims as before";
}

// In a window too narrow for the eight macros beside the snapshots panel (a plug-in's fixed
// editor with its side pane open), every control of the macro panel stays inside the panel:
// each macro's knob and name, the page bar's add and remove buttons and a destination's remove
// button.
TEST_F(MacroDestinationMesa, ANarrowPanelKeepsEveryMacroAndButtonInView)
{
    wide = 832;
    ShowTheDestination();
    if (HasFatalFailure()) return;
    view->ToggleView(2);
    ASSERT_TRUE(Until([&] { return !view->snapshotsView.IsNull() && view->snapshotsView->HasWindow(); })) << "the snapshots open";
    auto& panel = *shown;
    auto* row = dynamic_cast<Tessaline::MacroViewImpl::Destination*>(panel.destinations->GetFirstChild());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(Until([&] {
        return !panel.pageBar.IsNull() && panel.pageBar->add->HasWindow() &&
               !RAZ::library->player.listener.IsConnected();
    })) << "edit mode shows the page bar with its buttons";
    for (int i = 0; i < 3; ++i)
        Frame();
    const RAZ::Rect in = RAZ::GetAbsRect(panel);
    ASSERT_LT(in.size.width, 640.0f) << "the panel is narrower than its eight macros";
    const auto inside = [&](const RAZ::Object& object, const std::string& what) {
        const RAZ::Rect at = RAZ::GetAbsRect(object);
        EXPECT_GE(at.origin.x, in.origin.x - 0.5f) << what;
        EXPECT_LE(at.origin.x + at.size.width, in.origin.x + in.size.width + 0.5f) << what << " ends at "
                                                                                   << at.origin.x + at.size.width << ", the panel at "
                                                                                   << in.origin.x + in.size.width;
        EXPECT_GE(at.size.width, 16.0f) << what << " keeps its size";
    };
    for (size_t k = 0; k < std::size(panel.knobs); ++k)
        inside(*panel.knobs[k], "macro " + std::to_string(k + 1));
    inside(*panel.pageBar->add, "the page bar's add button");
    inside(*panel.pageBar->remove, "the page bar's remove button");
    inside(*row->remove, "the destination's remove button");
    inside(*panel.learn, "the learn button");
    // The knobs stay clear of the side bar's buttons.
    EXPECT_GE(RAZ::GetAbsRect(*panel.knobs[0]).origin.x, RAZ::GetAbsRect(*panel.learn).origin.x + RAZ::GetAbsRect(*panel.learn).size.width)
        << "the first macro beside the learn button";

    // Drawn smaller, they still take the pointer where they show.
    const auto pages = [&] {
        u32 n = 0;
        for (RAZ::Core::Object* c = panel.pageBar->list->GetFirstChild(); c; c = c->GetNextSibling())
            ++n;
        return n;
    };
    ClickOn(*panel.pageBar->add);
    EXPECT_TRUE(Until([&] { return pages() == 2; })) << "the add button adds a page";
    ClickOn(*static_cast<RAZ::Object*>(panel.pageBar->list->GetFirstChild()));
    EXPECT_TRUE(Until([&] { return panel.page == 0 && !RAZ::library->player.listener.IsConnected(); })) << "back on the first page";
    for (int i = 0; i < 3; ++i)
        Frame();
    // The rows were made again for the page shown.
    row = dynamic_cast<Tessaline::MacroViewImpl::Destination*>(panel.destinations->GetFirstChild());
    ASSERT_NE(row, nullptr);
    ClickOn(*row->remove);
    EXPECT_TRUE(Until([&] { return control->GetNumDestination() == 0; })) << "the remove button unassigns the destination";
}

// Dragging the bar's right end, its left end or its body changes the destination's range by the
// pointer's way across the range, as one undo step "Edit Macro Range".
TEST_F(MacroDestinationMesa, DraggingTheBarsEndsOrBodyChangesTheRange)
{
    struct Case
    {
        const char* what;
        int ends;   // which ends the drag moves: 1 the start, 2 the end, 3 both (the body)
        int way;    // the drag's way in pixels
    };
    const Case cases[] = {
        {"the right end", 2, -40},
        {"the left end", 1, 30},
        {"the body", 3, 25},
    };
    ShowTheDestination();
    if (HasFatalFailure()) return;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        control->SetDestination(0, *control->GetDestination(0).address, Tessaline::Engine::Macros::Range(0.3f, 0.8f));
        std::vector<int> lit;
        ASSERT_TRUE(Until([&] {
            lit = Lit();
            return lit.size() > 100 && lit.size() < 130;
        }));
        const RAZ::Rect box = RAZ::GetAbsRect(*Range());
        const int y = int(box.origin.y + box.size.height / 2);
        // An end is pressed a few columns inside the bar (the pointer's check below moves it one
        // left), the body at its middle.
        const int x = c.ends == 3 ? (lit.front() + lit.back()) / 2 : c.ends == 2 ? lit.back() - 1 : lit.front() + 3;
        const int way = c.way, to = x + way;
        const int steps = instance->GetNetwork().GetNumItem();
        DragAlong(x, y, to);
        const float share = float(way) / box.size.width, pixel = 1.5f / box.size.width;
        const auto& stored = control->GetDestination(0).range;
        EXPECT_NEAR(stored.Get<0>().AsFloat(), 0.3f + ((c.ends & 1) ? share : 0.0f), pixel);
        EXPECT_NEAR(stored.Get<1>().AsFloat(), 0.8f + ((c.ends & 2) ? share : 0.0f), pixel);
        EXPECT_EQ(instance->GetNetwork().GetNumItem(), steps + 1) << "one undo step";
        const auto& network = instance->GetNetwork();
        EXPECT_EQ(EngineTest::W(network.GetHistoryDescription(*network.GetNewest()->GetPrev())), L"Edit Macro Range");
    }
}
} // namespace

namespace
{
// The snapshots panel's options menu with "Track Focus" off and "Program Change" on: the
// selected option shows the filled circle at its right (6 points, 10 in from the entry's right
// end, grey 220) and, when the keys reach it or the pointer is over it, lights as any entry
// does (white at 40 over the menu's grey 44) with its circle still filled.
TEST_F(RootLayoutMesa, ASelectedMenuOptionLightsUnderFocusAndHoverAndKeepsItsFilledCircle)
{
    Tessaline::SnapshotsView* shown = ShowTheSnapshotsPanel();
    if (HasFatalFailure()) return;
    ASSERT_NE(shown, nullptr);
    Tessaline::SnapshotsView& panel = *shown;
    RAZ::Rect last;
    int still = 0;
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect now = RAZ::GetAbsRect(*panel.add);
        still = now.size.width > 0 && now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    })) << "the panel settles";
    // A first snapshot gives the group its snapshots, whose program change the menu offers.
    ClickOn(*panel.add);
    ASSERT_TRUE(Until([&] { return panel.GetList().GetNumChildren() == 1; }));
    panel.flags &= u8(~Tessaline::SnapshotsView::kTrackFocus);
    ClickOn(*panel.options);
    RAZ::Menu* menu = nullptr;
    ASSERT_TRUE(Until([&] {
        menu = OpenMenu();
        return menu && OpenMenuTexts().size() == 2 && !RAZ::library->player.listener.IsConnected();
    })) << "the options menu opens and its entrance plays out";
    ASSERT_EQ(OpenMenuTexts(), (std::vector<std::string>{"Track Focus", "Program Change"}));
    auto& off = static_cast<RAZ::Object&>(*menu->GetContent().GetFirstChild());
    auto& on = static_cast<RAZ::Object&>(*menu->GetContent().GetLastChild());
    ASSERT_TRUE(on.CheckState(RAZ::Object::kSelected));
    ASSERT_FALSE(off.CheckState(RAZ::Object::kSelected));

    Do({"mousemove", "--window", WindowId(), "4", std::to_string(height - 4)});
    ASSERT_TRUE(Until([&] { return !on.CheckState(RAZ::Object::kHover) && !off.CheckState(RAZ::Object::kHover); }))
        << "the pointer off the menu";
    // The mean grey of a few pixels: at the circle's centre (the fill, or the ground inside the
    // ring), and at the entry's left end, clear of its text (the ground, lit or not).
    const auto mean = [&](const std::string& canvas, int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 2; ++y)
            for (int x = x0; x < x0 + 2; ++x)
                for (int k = 0; k < 3; ++k)
                    sum += u8(canvas[3 * (size_t(y) * size_t(width) + size_t(x)) + size_t(k)]);
        return sum / 12;
    };
    const auto circle = [&](const std::string& canvas, const RAZ::Object& entry) {
        const RAZ::Rect r = RAZ::GetAbsRect(entry);
        return mean(canvas, int(std::lround(r.origin.x + r.size.width - 10 - 3)) - 1, int(std::lround(r.origin.y + r.size.height / 2)) - 1);
    };
    const auto ground = [&](const std::string& canvas, const RAZ::Object& entry) {
        const RAZ::Rect r = RAZ::GetAbsRect(entry);
        return mean(canvas, int(r.origin.x) + 3, int(std::lround(r.origin.y + r.size.height / 2)) - 1);
    };
    const double lit = 44 + (255 - 44) * 40.0 / 255;
    const auto expect = [&](const char* how, bool onLit, bool offLit) {
        const std::string canvas = SettledCanvas(width);
        EXPECT_GE(circle(canvas, on), 180) << how << ": the selected option's circle is filled";
        EXPECT_LE(circle(canvas, off), 120) << how << ": the other option's is a ring";
        EXPECT_NEAR(ground(canvas, on), onLit ? lit : 44, 4) << how << ": the selected option " << (onLit ? "lit" : "unlit");
        EXPECT_NEAR(ground(canvas, off), offLit ? lit : 44, 4) << how << ": the other option " << (offLit ? "lit" : "unlit");
    };
    expect("neither focused nor under the pointer", false, false);

    PressKey("Down");
    ASSERT_TRUE(Until([&] { return &RAZ::Core::desktop->GetFocus() == &off; })) << "the keys reach the first entry";
    expect("the other option focused", false, true);
    PressKey("Down");
    ASSERT_TRUE(Until([&] { return &RAZ::Core::desktop->GetFocus() == &on; })) << "the keys move on";
    expect("focused", true, false);

    const RAZ::Rect at = RAZ::GetAbsRect(on);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 3)),
        std::to_string(int(at.origin.y + at.size.height / 2))});
    ASSERT_TRUE(Until([&] { return on.CheckState(RAZ::Object::kHover); }));
    expect("focused and under the pointer", true, false);

    PressKey("Up");
    ASSERT_TRUE(Until([&] { return &RAZ::Core::desktop->GetFocus() == &off; })) << "the keys move back";
    ASSERT_TRUE(on.CheckState(RAZ::Object::kHover));
    expect("under the pointer", true, true);
    RAZ::CloseContextMenu();
}

// With the "Automation" feature and a pattern to bounce, the bounce button in the transport
// is a plate of the transport buttons' white at 24 over the header, as wide as its name,
// which it shows centred in light grey; before that it took no room and drew nothing.
TEST_F(RootLayoutMesa, TheBounceButtonIsAPlateWithItsNameInTheTransport)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("Automation").value, true}};
    struct Dropped
    {
        ~Dropped() { Tessaline::DropFeatures(); }
    } dropped;
    auto* player = new (EngineTest::Heap()) Tessaline::Engine::EventPlayer(instance->GetNetwork());
    instance->GetRoot().AddModule(*player);
    Tessaline::Engine::EventPlayer::Pattern pattern(player->GetPattern(0));
    pattern.SetLength(1536);
    player->SetPattern(0, std::move(pattern));
    ShowPastTheStartPage();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(view->automationEnabled);
    ASSERT_TRUE(Until([&] { return RAZ::HasEntered(view->bounceButton) && view->bounceButton.HasWindow(); }));
    const std::string canvas = SettledCanvas(width);
    ASSERT_EQ(canvas.size(), std::size_t(3 * width * height));
    auto grey = [&](int x, int y) { return int(u8(canvas[3 * (std::size_t(y) * width + x)])); };

    const RAZ::Rect r = RAZ::GetAbsRect(view->bounceButton);
    std::printf("bounce at %g,%g %g x %g\n", double(r.origin.x), double(r.origin.y), double(r.size.width),
                double(r.size.height));
    ASSERT_GE(r.size.width, 40.0f) << "room for its name";
    ASSERT_GE(r.size.height, 16.0f);
    const int x0 = int(std::ceil(r.origin.x)), y0 = int(std::ceil(r.origin.y));
    const int x1 = int(r.origin.x + r.size.width), y1 = int(r.origin.y + r.size.height);
    ASSERT_GE(x0, 2);
    // The header beside it: the top corner of the sync switch before it, which draws only text.
    const int ground = grey(x0 - 2, y0 + 1);
    const int plate = int(std::lround(ground + (255 - ground) * 24 / 255.0));
    // The plate: its corners are rounded, so the rows a quarter in from each end are read.
    int onPlate = 0, bright = 0, row = 0;
    double sumX = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const int g = grey(x, y);
            if (std::abs(g - plate) <= 2) ++onPlate;
            if (g >= 150)
            {
                ++bright;
                sumX += x;
            }
        }
    for (int x = x0 + 4; x < x1 - 4; ++x)
        if (std::abs(grey(x, y0 + 1) - plate) <= 2) ++row;
    EXPECT_GT(onPlate, (x1 - x0) * (y1 - y0) / 2) << "ground " << ground << ", plate " << plate;
    EXPECT_EQ(row, x1 - x0 - 8) << "the plate's top row, ground " << ground << ", plate " << plate;
    EXPECT_GE(bright, 20) << "the name's strokes";
    if (bright) {
        EXPECT_NEAR(sumX / bright, (x0 + x1) / 2.0, 4.0) << "centred";
    }
}
} // namespace
