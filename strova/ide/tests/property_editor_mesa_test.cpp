// The editor drawn by the GLX renderer on Mesa's software rasteriser: its bars, tree and value
// list in the colours the environment's sheet gives them.
#include "strova/glx/tests/mesa_fixture.h"

#include "strova/file/file_system.h"
#include "strova/file/xml.h"
#include "strova/glx/focus.h"
#include "strova/glx/library.h"
#include "strova/glx/menu.h"
#include "strova/ide/property_editor_impl.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <vector>

namespace
{
using namespace RazTest;
using Impl = Strova::IDE::Detail::PropertyEditorImpl;
Impl::Dialog* OpenDialog(Impl& editor);

class PropertyEditorMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        if (HasFatalFailure()) return;
        OpenShown(kWidth, kHeight);
        if (HasFatalFailure()) return;
        File::FileSystem::Lock lock(*files);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        editor = nullptr;
        CloseShown();
        MesaFixture::TearDown();
    }
    static constexpr int kWidth = 320, kHeight = 400;
    // The editor over the XML text, opened on its document element and shown in the window once
    // the window has the keys; null when the text does not unpack or the window never gets them.
    Data::Dynamic* ShowDocument(const std::string& xml, Reference<Data::Dynamic>& root)
    {
        editor = Reference<Strova::IDE::Detail::PropertyEditor, false>(Strova::IDE::Detail::PropertyEditor::Create(true, true).Get());
        root = Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        if (!File::xmlimpl.OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), xml.size()), *root,
                                    File::ErrorHandler()))
            return nullptr;
        Impl& impl = static_cast<Impl&>(*editor);
        editor->SetData(Strova::IDE::Detail::PropertyEditor::kXML, *root);
        Data::Dynamic& doc = *impl.GetAdapter().GetChildren(*root)[0];
        editor->Open(doc);
        SetBounds(*editor, Key("test"), Size(kWidth, kHeight), Size(kWidth, kHeight));
        window->SetContent(*editor);
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        return Wait([&] { return native.IsKeyWindow(); }) ? &doc : nullptr;
    }
    // The "Add Property" dialog over a small document, once its fields are laid out; null when
    // it never shows.
    Impl::Dialog* ShowAddProperty(Reference<Data::Dynamic>& root)
    {
        if (!ShowDocument("<doc><a id=\"A\"/></doc>", root)) return nullptr;
        Impl& impl = static_cast<Impl&>(*editor);
        Impl::BeginAddProperty(impl);
        Impl::Dialog* dialog = nullptr;
        const bool shown = Until([&] {
            dialog = OpenDialog(impl);
            return dialog && dialog->fields.GetSize() == 2 && GetAbsRect(*dialog->fields[1]->input).size.height > 0 &&
                   GetAbsRect(*dialog->fields[1]->typeSelector).size.height > 0;
        });
        return shown ? dialog : nullptr;
    }
    Reference<Strova::IDE::Detail::PropertyEditor, false> editor;
};

TEST_F(PropertyEditorMesa, BarsTreeAndValuesShowTheSheetsColours)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    editor = Reference<Strova::IDE::Detail::PropertyEditor, false>(Strova::IDE::Detail::PropertyEditor::Create(true, true).Get());
    Reference<Data::Dynamic> root(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    const std::string xml = "<doc><a id=\"A\"/></doc>";
    ASSERT_TRUE(File::xmlimpl.OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), xml.size()), *root,
                                       File::ErrorHandler()));
    editor->SetData(Strova::IDE::Detail::PropertyEditor::kXML, *root);
    // The window takes its content's size: the editor's is fixed.
    SetBounds(*editor, Key("test"), Size(kWidth, kHeight), Size(kWidth, kHeight));
    window->SetContent(*editor);
    Impl& impl = static_cast<Impl&>(*editor);
    Testing::TempFolder folder;
    std::string seen;
    // The frame as the server shows it: each widget's rectangle and the canvas's pixels.
    int wrong = -1;
    auto count = [&]() -> int {
        Core::desktop->OnClock(nullptr);
        Pump();
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight)
        {
            seen = "canvas " + std::to_string(Get<0>(bitmap).width) + "x" + std::to_string(Get<0>(bitmap).height);
            return -1;
        }
        std::ofstream rects(folder / "rects.txt");
        for (RAZ::Object* o : std::initializer_list<RAZ::Object*>{impl.toolbar.Get(), impl.tree.Get(), impl.values.Get()})
        {
            const Rect r = GetAbsRect(*o);
            rects << int(r.origin.x) << " " << int(r.origin.y) << " " << int(r.size.width) << " " << int(r.size.height) << "\n";
        }
        rects.close();
        const Array<u8>& bytes = Get<1>(bitmap);
        Testing::WriteWholeFile(folder / "pixels.rgb", bytes.GetData(), bytes.GetSize());
        const Testing::PythonRun run = Testing::RunPython(R"py(
import re, sys, numpy as np
folder, sheet = sys.argv[1], sys.argv[2]
text = open(sheet).read()
block = text[text.index("PropertyEditor:"):]
def fill(body):
    return int(re.search(r"Fill\(colour: (\d+)\)", body).group(1))
bar = fill(text[text.index("\nBar:"):])
nodes = fill(block[block.index("Nodes:"):])
values = fill(block[block.index("Values:"):])
pixels = np.fromfile(folder + "/pixels.rgb", dtype=np.uint8).reshape(int(sys.argv[4]), int(sys.argv[3]), 3)
wrong = 0
for line, want in zip(open(folder + "/rects.txt"), (bar, nodes, values)):
    x, y, w, h = map(int, line.split())
    if w < 4 or h < 4:
        sys.stderr.write("%d,%d %dx%d too small\n" % (x, y, w, h))
        wrong += 1
        continue
    # The widget's own background fills most of it: its most common grey.
    area = pixels[y + 1:y + h - 1, x + 1:x + w - 1].reshape(-1, 3)
    colours, counts = np.unique(area, axis=0, return_counts=True)
    common = colours[counts.argmax()]
    if max(abs(int(c) - want) for c in common) > 1:
        sys.stderr.write("%d,%d %dx%d shows %s, not %d\n" % (x, y, w, h, list(common), want))
        wrong += 1
print(wrong)
)py",
                                                       "", {folder.Path(), std::string(Testing::SourceDir()) + "/strova/ide/resources/strova-styles.txt",
                                                            std::to_string(kWidth), std::to_string(kHeight)});
        seen = run.out + run.err;
        return run.status == 0 ? std::stoi(run.out) : -1;
    };
    // The server may show a frame late on a loaded machine: frames until none is wrong.
    m_tools->Wait([&] {
        wrong = count();
        return wrong == 0;
    });
    EXPECT_EQ(wrong, 0) << seen;
}

TEST_F(PropertyEditorMesa, KeysAndClicksReachTheEditor)
{
    Reference<Data::Dynamic> root;
    Data::Dynamic* shown = ShowDocument("<doc><a id=\"A\"/><b id=\"B\"/></doc>", root);
    ASSERT_NE(shown, nullptr);
    Data::Dynamic& doc = *shown;
    Impl& impl = static_cast<Impl&>(*editor);
    auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    Frame();
    auto packed = [&] {
        Array<u8> bytes;
        File::xmlimpl.OnPack(*root, bytes);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    };
    const std::string before = packed();
    Data::Dynamic& b = *impl.GetAdapter().GetChildren(doc)[1];
    RAZ::Tree::Node* widget = impl.FindWidget(b);
    ASSERT_NE(widget, nullptr);
    // A click on a node's header focuses its node.
    const Rect r = GetAbsRect(*widget->header);
    const std::string id = std::to_string(native.GetHandle());
    Do({"mousemove", "--window", id, std::to_string(int(r.origin.x + r.size.width / 2)),
        std::to_string(int(r.origin.y + r.size.height / 2))});
    Do({"click", "1"});
    ASSERT_TRUE(Until([&] { return &editor->GetFocus() == &b; }));
    Strova::IDE::Detail::PropertyEditorImpl::Move(impl, b, false);
    const std::string after = packed();
    ASSERT_NE(after, before);
    Do({"key", "z"});
    ASSERT_TRUE(Delivered());
    Frame();
    EXPECT_EQ(packed(), after) << "Z alone is no undo";
    Do({"key", "ctrl+z"});
    EXPECT_TRUE(Until([&] { return packed() == before; }));
    Do({"key", "ctrl+y"});
    EXPECT_TRUE(Until([&] { return packed() == after; }));
}

// A node's menu led by the keyboard with the pointer parked off it: the entry Down reaches has the
// sheet's hover look, which no other entry has, and the pointer's hover looks the same.
TEST_F(PropertyEditorMesa, TheNodeMenusKeyboardFocusHasTheHoverLook)
{
    Reference<Data::Dynamic> root;
    Data::Dynamic* shown = ShowDocument("<doc><a id=\"A\"/></doc>", root);
    ASSERT_NE(shown, nullptr);
    Data::Dynamic& doc = *shown;
    Impl& impl = static_cast<Impl&>(*editor);
    auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    RAZ::Tree::Node* widget = impl.FindWidget(*impl.GetAdapter().GetChildren(doc)[0]);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(Until([&] { return GetAbsRect(*widget->header).size.width > 0; }));
    const std::string id = std::to_string(native.GetHandle());
    const Rect r = GetAbsRect(*widget->header);
    Do({"mousemove", "--window", id, std::to_string(int(r.origin.x + 10)), std::to_string(int(r.origin.y + r.size.height / 2)),
        "click", "3"});
    Menu* menu = nullptr;
    ASSERT_TRUE(Until([&] {
        Strova::Object* found = nullptr;
        Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(
            Address(Data::Detail::TypeIndexOf<Menu>(), Key("context-menu")), found);
        menu = static_cast<Menu*>(found);
        return menu && menu->IsOpen() && !library->player.listener.IsConnected();
    })) << "the node's menu opens";
    std::vector<RAZ::Object*> entries;
    for (Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (!GetText(static_cast<RAZ::Object&>(*c)).Empty()) entries.push_back(static_cast<RAZ::Object*>(c));
    ASSERT_GE(entries.size(), 3u);
    const Rect box = GetAbsRect(*menu);
    ASSERT_GT(kHeight - 4, box.origin.y + box.size.height) << "room under the menu for the pointer";
    Do({"mousemove", "--window", id, "2", std::to_string(kHeight - 2)});
    ASSERT_TRUE(Until([&] {
        for (RAZ::Object* e : entries)
            if (e->CheckState(RAZ::Object::kHover)) return false;
        return std::lround(window->GetMousePosition().y) == kHeight - 2;
    })) << "the pointer off the menu";

    // Each entry's mean colour in its margins, clear of its text.
    const auto colours = [&] {
        const std::string canvas = SettledCanvas(kWidth);
        std::vector<std::array<double, 3>> means;
        for (RAZ::Object* entry : entries)
        {
            const Rect e = GetAbsRect(*entry);
            const int left = int(e.origin.x), right = int(e.origin.x + e.size.width);
            std::array<double, 3> sum{};
            int n = 0;
            for (int y = int(e.origin.y) + 3; y < int(e.origin.y + e.size.height) - 3; ++y)
                for (int x : {left + 2, left + 4, left + 6, right - 7, right - 5, right - 3})
                {
                    ++n;
                    for (int k = 0; k < 3; ++k)
                        sum[k] += u8(canvas[3 * (size_t(y) * kWidth + size_t(x)) + size_t(k)]);
                }
            for (double& c : sum)
                c /= std::max(n, 1);
            means.push_back(sum);
        }
        return means;
    };
    const auto apart = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    Do({"key", "Down", "Down"});
    ASSERT_TRUE(Until([&] { return &Core::desktop->GetFocus() == entries[1]; }));
    const auto focused = colours();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (i == 1) continue;
        EXPECT_GT(apart(focused[1], focused[i]), 30) << "the focused entry against entry " << i;
    }

    const Rect first = GetAbsRect(*entries[0]);
    Do({"mousemove", "--window", id, std::to_string(int(first.origin.x + first.size.width / 2)),
        std::to_string(int(first.origin.y + first.size.height / 2))});
    ASSERT_TRUE(Until([&] { return entries[0]->CheckState(RAZ::Object::kHover); }));
    EXPECT_LT(apart(colours()[0], focused[1]), 3) << "hover and focus look alike";

    // Its separators rule it across through their middle row, in the sheet's grey 220.
    const std::string canvas = SettledCanvas(kWidth);
    int separators = 0;
    for (Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        if (!GetText(static_cast<RAZ::Object&>(*c)).Empty() || c->size.height <= 0) continue;
        ++separators;
        const Rect s = GetAbsRect(static_cast<RAZ::Object&>(*c));
        const int middle = int(s.origin.y + std::floor(s.size.height / 2));
        int ruled = 0, columns = 0;
        for (int x = int(s.origin.x) + 8; x < int(s.origin.x + s.size.width) - 8; ++x, ++columns)
            ruled += u8(canvas[3 * (size_t(middle) * kWidth + size_t(x))]) == 220;
        EXPECT_EQ(ruled, columns) << "the separator at " << s.origin.y;
    }
    EXPECT_EQ(separators, 2) << "after Send Bottom and after Paste";
    CloseContextMenu();
}

// A node's caption shows its "type" as well as its "id": the inspector's objects have a class and
// seldom an id, and a row with neither drawn is a blank line in the tree. The type is drawn at
// the row's right, clear of the id's place at its left.
TEST_F(PropertyEditorMesa, ANodesTypeIsDrawnAtTheRightOfItsRow)
{
    Reference<Data::Dynamic> root;
    Data::Dynamic* shown = ShowDocument("<doc><a type=\"Kind\"/></doc>", root);
    ASSERT_NE(shown, nullptr);
    Impl& impl = static_cast<Impl&>(*editor);
    RAZ::Tree::Node* typed = impl.FindWidget(*impl.GetAdapter().GetChildren(*shown)[0]);
    ASSERT_NE(typed, nullptr);
    ASSERT_TRUE(Until([&] { return GetAbsRect(*typed->header).size.width > 0; }));
    const std::string canvas = SettledCanvas(kWidth);
    const Rect r = GetAbsRect(*typed->header);
    // Pixels of the row's left or right half away from the row's most common colour (its background).
    std::map<int, int> greys;
    std::vector<std::pair<int, int>> pixels;
    for (int y = int(r.origin.y) + 1; y < int(r.origin.y + r.size.height) - 1; ++y)
        for (int x = int(r.origin.x) + 1; x < int(r.origin.x + r.size.width) - 1; ++x)
        {
            const size_t at = 3 * (size_t(y) * kWidth + size_t(x));
            const int v = u8(canvas[at]) + u8(canvas[at + 1]) + u8(canvas[at + 2]);
            pixels.emplace_back(x, v);
            ++greys[v];
        }
    int background = 0, most = 0;
    for (const auto& [v, n] : greys)
        if (n > most) most = n, background = v;
    int left = 0, right = 0;
    const int middle = int(r.origin.x + r.size.width / 2);
    for (const auto& [x, v] : pixels)
        if (std::abs(v - background) > 120) ++(x < middle ? left : right);
    EXPECT_GT(right, 10) << "the type \"Kind\" is drawn at the right";
    EXPECT_EQ(left, 0) << "no id, nothing at the left";
}
} // namespace

namespace
{
// Columns of the rectangle holding at least one pixel far from `paper`, the area's own grey.
int InkedColumns(const std::string& canvas, int width, const Rect& r, int paper)
{
    int columns = 0;
    for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
    {
        bool inked = false;
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height) && !inked; ++y)
        {
            const size_t at = 3 * (size_t(y) * size_t(width) + size_t(x));
            inked = std::abs(u8(canvas[at]) + u8(canvas[at + 1]) + u8(canvas[at + 2]) - 3 * paper) > 150;
        }
        columns += inked;
    }
    return columns;
}

// The editor's open dialog, or null.
Impl::Dialog* OpenDialog(Impl& editor)
{
    for (RAZ::Core::Object* c = editor.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->id != RAZ::Detail::kClosingOverlay)
            for (RAZ::Core::Object* d = c->GetFirstChild(); d; d = d->GetNextSibling())
                if (auto* dialog = dynamic_cast<Impl::Dialog*>(d)) return dialog;
    return nullptr;
}
} // namespace

// The "Add Property" dialog as a user reads it: its title above its fields, and each field's
// label beside its entry box, not printed into the box nor lost under it. Both boxes are empty,
// so what is drawn inside one is a label or the title (the caret takes two columns at most).
TEST_F(PropertyEditorMesa, TheDialogsTitleAndLabelsStandClearOfItsBoxes)
{
    Reference<Data::Dynamic> root;
    Impl::Dialog* dialog = ShowAddProperty(root);
    ASSERT_NE(dialog, nullptr);
    const std::string canvas = SettledCanvas(kWidth);
    const Rect box = GetAbsRect(*dialog);
    const Rect first = GetAbsRect(*dialog->fields[0]);
    ASSERT_GT(first.origin.y, box.origin.y);
    const Rect above(box.origin.x, box.origin.y, box.size.width, first.origin.y - box.origin.y);
    EXPECT_GT(InkedColumns(canvas, kWidth, above, 246), 20) << "the title over the first field";
    for (Impl::Dialog::Field* field : dialog->fields)
    {
        const Rect f = GetAbsRect(*field);
        const Rect in = GetAbsRect(*field->input);
        const Rect inside(in.origin.x + 2, in.origin.y + 2, in.size.width - 4, in.size.height - 4);
        EXPECT_LE(InkedColumns(canvas, kWidth, inside, 255), 2) << "nothing but the caret in an empty box";
        const Rect left(f.origin.x, f.origin.y, in.origin.x - f.origin.x, f.size.height);
        EXPECT_GT(InkedColumns(canvas, kWidth, left, 246), 8) << "the label at the left of its box";
    }
}

// A type that cannot be changed is shown so: the "Key" field's selector, which takes no press,
// draws its name and triangle paler than the "Value" field's, which opens the menu of types.
TEST_F(PropertyEditorMesa, AFixedTypeSelectorLooksDisabled)
{
    Reference<Data::Dynamic> root;
    Impl::Dialog* dialog = ShowAddProperty(root);
    ASSERT_NE(dialog, nullptr);
    const std::string canvas = SettledCanvas(kWidth);
    // The darkest grey inside a selector's border: its text and triangle.
    const auto darkest = [&](const RAZ::Object& selector) {
        const Rect r = GetAbsRect(selector);
        int least = 3 * 255;
        for (int y = int(r.origin.y) + 2; y < int(r.origin.y + r.size.height) - 2; ++y)
            for (int x = int(r.origin.x) + 2; x < int(r.origin.x + r.size.width) - 2; ++x)
            {
                const size_t at = 3 * (size_t(y) * kWidth + size_t(x));
                least = std::min(least, u8(canvas[at]) + u8(canvas[at + 1]) + u8(canvas[at + 2]));
            }
        return least / 3;
    };
    const int fixed = darkest(*dialog->fields[0]->typeSelector), chosen = darkest(*dialog->fields[1]->typeSelector);
    EXPECT_LT(chosen, 80) << "the selectable type in dark text";
    EXPECT_GT(fixed, chosen + 60) << "the fixed type paler";
}
