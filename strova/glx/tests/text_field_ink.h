#pragma once
// A text field styled from a sheet, shown in a Mesa fixture's window, and the ink its text
// leaves there. A field draws its text through its content (its style's "content" child), so
// the count tells a style that shows the text from one that leaves the field blank.
#include "strova/glx/call_state.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/text_edit.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/temp_folder.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace RazTest
{
// The sheet of that name from the desktop's pool, as the product reads it.
inline const StyleSheet& ProductSheet(const wchar_t* name)
{
    return RAZ::Detail::RetrieveStyleSheet(Core::desktop->pool, ArrayViewOfType<const wchar_t>(name), 1.0f,
                                           IDE::Client::GetNull());
}

// The style at the path of child ids under the sheet; null when a step is missing.
inline const Style* StyleAt(const Style& sheet, std::initializer_list<const char*> path)
{
    const Style* at = &sheet;
    for (const char* id : path)
        if (!(at = at->QueryChildByID(Key(std::string_view(id)), nullptr))) return nullptr;
    return at;
}

// A field over a host box at (10, 10) of the window's content, laid as an in-place edit lays
// it (floating, fitting the box), holding a text.
struct ShownField
{
    ShownField(RAZ::Window& window, const Style& style, bool multiLine, float width, float height,
               const wchar_t* text)
        : root(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
          host(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
          field(new (*Strova::Detail::kStandardAllocator) RAZ::TextEdit(multiLine))
    {
        host->SetPosition(Point(10, 10));
        host->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
        RAZ::SetBounds(*host, Key("test"), Size(width, height), Size(width, height));
        host->SetParent(*root);
        field->SetStyle(style);
        field->SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit);
        field->SetParent(*host);
        RAZ::SetText(field->GetContent(), Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)));
        RAZ::Detail::CallVoid(*field->behaviour, Key("Update"));
        window.SetContent(*root);
    }

    Reference<RAZ::Object> root, host;
    Reference<RAZ::TextEdit> field;
};

// The canvas's RGB rows as last shown.
struct CanvasPixels
{
    int width = 0, height = 0;
    std::string rgb;
};
inline CanvasPixels ReadCanvas(RAZ::Window& window)
{
    Core::Context access;
    const System::ExportedBitmap bitmap = window.GetCanvas().ExportBitmap();
    return {Get<0>(bitmap).width, Get<0>(bitmap).height,
            std::string(reinterpret_cast<const char*>(Get<1>(bitmap).GetData()), Get<1>(bitmap).GetSize())};
}

// The pixels inside the box that `after` shows nearer the colour than `before` does (by more
// than 24 over the three channels): the ink a text or caret left on whatever lay under it,
// faint edges of small glyphs included.
inline int InkGained(const CanvasPixels& before, const CanvasPixels& after, const Rect& box, std::array<int, 3> colour)
{
    if (before.width != after.width || before.height != after.height || before.rgb.size() != after.rgb.size()) return -1;
    auto distance = [&](const std::string& rgb, size_t at)
    {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(int(u8(rgb[at + k])) - colour[k]);
        return d;
    };
    int count = 0;
    for (int y = std::max(0, int(box.origin.y)); y < std::min(after.height, int(box.origin.y + box.size.height)); ++y)
        for (int x = std::max(0, int(box.origin.x)); x < std::min(after.width, int(box.origin.x + box.size.width)); ++x)
        {
            const size_t at = 3 * (size_t(y) * after.width + x);
            count += distance(after.rgb, at) + 24 < distance(before.rgb, at);
        }
    return count;
}
// Fields shown one at a time in a window of their own, the kit's items served (the sheets and
// their faces): one test per process, as ctest runs them.
class TextFieldFixture : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        OpenShown(240, 60);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        shown.reset();
        CloseShown();
        MesaFixture::TearDown();
    }
    // The field in the style, 200 points wide, holding the text, once its frames agree (an
    // unchanged window is not drawn again: the counter makes each frame draw).
    RAZ::TextEdit& Show(const Style& style, bool multiLine, const wchar_t* text)
    {
        shown.reset();
        shown = std::make_unique<ShownField>(*window, style, multiLine, 200.0f, multiLine ? 40.0f : 24.0f, text);
        std::string last, now;
        EXPECT_TRUE(Until([&] {
            Core::desktop->IncrementState();
            if (Animation::GetNumActive() != 0) return false;
            last = std::move(now);
            now = ReadCanvas(*window).rgb;
            return !now.empty() && now == last;
        })) << "the frame settles";
        return *shown->field;
    }
    // The ink a text leaves on the field in the style: what the field shows with it over what
    // it shows empty, in the colour.
    int TextInk(const Style& style, bool multiLine, std::array<int, 3> colour)
    {
        Show(style, multiLine, L"");
        const CanvasPixels empty = ReadCanvas(*window);
        const Rect box = RAZ::GetAbsRect(Show(style, multiLine, L"Wq8"));
        EXPECT_GE(box.size.width, 40.0f);
        return InkGained(empty, ReadCanvas(*window), box, colour);
    }

    Testing::TempFolder home{"textfieldmesa"};
    std::unique_ptr<ShownField> shown;
};
} // namespace RazTest
