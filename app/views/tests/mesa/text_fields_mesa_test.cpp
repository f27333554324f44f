// The product's text fields in the styles their code gives them, each on a field in a window
// on Mesa under a private X server: a text set on the field shows in its layer's colour. The
// field draws its text through its style's "content" child; a layer on the field's own style
// has no text to draw and leaves the field blank.
#include "strova/glx/view.h"
#include "strova/glx/tests/text_field_ink.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

namespace
{
using namespace RazTest;

struct FieldCase
{
    const wchar_t* sheet;
    std::initializer_list<const char*> path;
    std::array<int, 3> colour;
    bool multiLine;
};

std::array<int, 3> Grey(int g) { return {g, g, g}; }

// Each field's sheet, style path and text colour: the in-place edits take the style over the
// object they edit, the standing fields keep theirs.
const FieldCase kFields[] = {
    // A control's "Set Value" box.
    {L"tessaline-styles.txt", {"ValueEdit", "Value"}, Grey(240), false},
    // The assignment editor's MIDI number, typed in place.
    {L"tessaline-styles.txt", {"Browser", "assigned-item", "TextEdit"}, Grey(240), false},
    // The file browser's renames, in the row's own style.
    {L"tessaline-styles.txt", {"Browser", "folder-item"}, Grey(235), false},
    {L"tessaline-styles.txt", {"Browser", "file-item"}, Grey(170), false},
    {L"tessaline-styles.txt", {"Browser", "sample-item"}, Grey(200), false},
    {L"tessaline-styles.txt", {"Browser", "sndpak-item"}, {255, 200, 120}, false},
    // The library's query filters and quick search (also the plug-in editor's parameter search).
    {L"tessaline-styles.txt", {"Lirrow", "Content", "Query", "Int", "TextEdit"}, Grey(220), false},
    {L"tessaline-styles.txt", {"Lirrow", "Content", "Query", "Date", "TextEdit"}, Grey(220), false},
    {L"tessaline-styles.txt", {"Lirrow", "Content", "Results", "QuickSearch", "Text"}, Grey(220), false},
    // The library's record editor (a browser's "Editor"): a row's field and a new tag's name.
    {L"tessaline-styles.txt", {"Lirrow", "Content", "Editor", "body", "Item", "TextEdit"}, Grey(220), false},
    {L"tessaline-styles.txt", {"Lirrow", "Content", "Editor", "body", "Item", "Add", "TextEdit"}, Grey(220), false},
    // The plug-in pane's search.
    {L"vesk-styles.txt", {"PluginBrowser", "Header", "search"}, Grey(220), false},
    // A snapshot's name as it is stored, in the list and in the bar.
    {L"vesk-styles.txt", {"SnapshotsList", "Item", "TextEdit"}, Grey(240), false},
    {L"vesk-styles.txt", {"SnapshotsBar", "Item", "TextEdit"}, Grey(240), false},
    // The renames of the current group's crumb and of a macro page, and the macro label editor.
    {L"vesk-styles.txt", {"BreadCrumb", "Item", "TextEdit"}, Grey(255), false},
    {L"vesk-styles.txt", {"MacroView", "Macros", "Pages", "List", "TextEdit"}, Grey(255), false},
    {L"vesk-styles.txt", {"MacroView", "Macros", "Control", "Label"}, Grey(255), false},
    // A module tile's rename in the rack's navigation bar, in the tile's face.
    {L"vesk-styles.txt", {"Content", "TrackBar", "Frame", "Module", "Edit"}, Grey(255), false},
    // The documentation browser's search and the IDE's property dialog.
    {L"documentation-styles.txt", {"Panel", "Results", "QuickSearch", "Text"}, Grey(40), false},
    {L"strova-styles.txt", {"PropertyEditor", "Dialog", "Field", "Text"}, Grey(24), false},
    {L"strova-styles.txt", {"PropertyEditor", "Dialog", "Field", "MultiText"}, Grey(24), true},
};

std::string Path(const FieldCase& c)
{
    std::string path;
    for (const wchar_t* w = c.sheet; *w; ++w) path.push_back(char(*w));
    for (const char* id : c.path) path += std::string(" > ") + id;
    return path;
}

using TextFieldsMesa = TextFieldFixture;

// Each field with and without a text: the text leaves ink of its colour in the field's box.
TEST_F(TextFieldsMesa, EveryFieldShowsItsTextInItsLayersColour)
{
    for (const FieldCase& c : kFields)
    {
        SCOPED_TRACE(Path(c));
        const Style* style = StyleAt(ProductSheet(c.sheet), c.path);
        EXPECT_NE(style, nullptr) << "the sheet has no such style";
        if (!style) continue;
        EXPECT_GE(TextInk(*style, c.multiLine, c.colour), 20) << "the text leaves no ink";
    }
}

// Focused, a field shows its caret in its text's colour and blinks it: the Set Value box and
// a module tile's rename.
TEST_F(TextFieldsMesa, TheSetValueAndTileRenameFieldsShowTheirCaretWhileFocused)
{
    const FieldCase fields[] = {
        {L"tessaline-styles.txt", {"ValueEdit", "Value"}, Grey(240), false},
        {L"vesk-styles.txt", {"Content", "TrackBar", "Frame", "Module", "Edit"}, Grey(255), false},
    };
    for (const FieldCase& c : fields)
    {
        SCOPED_TRACE(Path(c));
        const Style* style = StyleAt(ProductSheet(c.sheet), c.path);
        EXPECT_NE(style, nullptr) << "the sheet has no such style";
        if (!style) continue;
        RAZ::TextEdit& field = Show(*style, false, L"");
        const CanvasPixels unfocused = ReadCanvas(*window);
        const RAZ::Rect box = RAZ::GetAbsRect(field);
        field.Focus();
        auto caret = [&] { return InkGained(unfocused, ReadCanvas(*window), box, c.colour); };
        EXPECT_TRUE(Until([&] { return caret() >= 8; })) << "no caret";
        EXPECT_TRUE(Until([&] { return caret() == 0; })) << "the caret does not blink";
    }
}
// The plug-in pane's search draws its magnifier at the field's left and has the clear button
// over its right end: a text longer than the field, scrolled either way, stays off both.
TEST_F(TextFieldsMesa, TheLongTextOfThePluginSearchStaysOffItsIcons)
{
    const Style* style = StyleAt(ProductSheet(L"vesk-styles.txt"), {"PluginBrowser", "Header", "search"});
    ASSERT_NE(style, nullptr);
    const std::array<int, 3> ink = Grey(220);
    Show(*style, false, L"");
    const CanvasPixels empty = ReadCanvas(*window);
    RAZ::TextEdit& field =
        Show(*style, false, L"Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8 Wq8");
    const RAZ::Rect box = RAZ::GetAbsRect(field);
    const RAZ::Rect magnifier(box.origin.x, box.origin.y, 22.0f, box.size.height);
    const RAZ::Rect clear(box.origin.x + box.size.width - 20.0f, box.origin.y, 20.0f, box.size.height);
    const RAZ::Rect middle(box.origin.x + 30.0f, box.origin.y, box.size.width - 60.0f, box.size.height);
    // The view scrolled to either end of the text at once, as the caret's reveal ends up.
    RAZ::ViewCoordinates& view = field.GetView();
    const float end = view.GetMaxRange().width - view.GetViewRange().width;
    ASSERT_GT(end, 100.0f) << "the text is longer than the field";
    for (const float offset : {end, 0.0f})
    {
        SCOPED_TRACE(offset == 0.0f ? "scrolled to its start" : "scrolled to its end");
        view.SetOffset(Point(offset, 0.0f));
        std::string last;
        int same = 0;
        ASSERT_TRUE(Until([&] {
            Core::desktop->IncrementState();
            std::string now = ReadCanvas(*window).rgb;
            same = !now.empty() && now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 2;
        })) << "the frame settles";
        const CanvasPixels shown = ReadCanvas(*window);
        EXPECT_GE(InkGained(empty, shown, middle, ink), 20) << "the text shows";
        EXPECT_EQ(InkGained(empty, shown, magnifier, ink), 0) << "text under the magnifier";
        EXPECT_EQ(InkGained(empty, shown, clear, ink), 0) << "text under the clear button";
    }
}

// The file browser's rows show a name longer than the row cut short with an ellipsis inside the
// row, as the other lists do, rather than running on to the pane's edge.
TEST_F(TextFieldsMesa, TheFileBrowsersRowsShortenALongNameWithinTheRow)
{
    const FieldCase rows[] = {
        {L"tessaline-styles.txt", {"Browser", "folder-item"}, Grey(235), false},
        {L"tessaline-styles.txt", {"Browser", "file-item"}, Grey(170), false},
        {L"tessaline-styles.txt", {"Browser", "sample-item"}, Grey(200), false},
        {L"tessaline-styles.txt", {"Browser", "sndpak-item"}, {255, 200, 120}, false},
    };
    const float width = 120.0f;
    for (const FieldCase& c : rows)
    {
        SCOPED_TRACE(Path(c));
        const Style* style = StyleAt(ProductSheet(c.sheet), c.path);
        ASSERT_NE(style, nullptr);
        auto show = [&](const wchar_t* name)
        {
            Reference<RAZ::Object> root(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            RAZ::SetBounds(*root, Key("test"), Size(240, 40), Size(240, 40));
            Reference<RAZ::Label> row(new (*Strova::Detail::kStandardAllocator) RAZ::Label(ArrayViewOfType<const wchar_t>(name), 0));
            row->SetPosition(Point(10, 10));
            row->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
            RAZ::SetBounds(*row, Key("test"), Size(width, 20), Size(width, 20));
            row->SetStyle(*style);
            row->SetParent(*root);
            window->SetContent(*root);
            std::string last, now;
            EXPECT_TRUE(Until([&] {
                Core::desktop->IncrementState();
                last = std::move(now);
                now = ReadCanvas(*window).rgb;
                return !now.empty() && now == last;
            })) << "the frame settles";
            const CanvasPixels pixels = ReadCanvas(*window);
            window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
            return pixels;
        };
        const CanvasPixels empty = show(L"");
        const CanvasPixels shown = show(L"a rather long sample file name that does not fit.wav");
        // A name merely cut at the row's edge would ink its last points; a shortened one ends
        // with the ellipsis before the row's end indent.
        const Rect inside(10, 10, width, 20), end(10 + width - 8, 10, 8, 20), beyond(10 + width, 10, 240 - 10 - width, 20);
        EXPECT_GE(InkGained(empty, shown, inside, c.colour), 20) << "the name shows";
        EXPECT_EQ(InkGained(empty, shown, end, c.colour), 0) << "the name is not shortened";
        EXPECT_EQ(InkGained(empty, shown, beyond, c.colour), 0) << "the name runs past its row";
    }
}
} // namespace
