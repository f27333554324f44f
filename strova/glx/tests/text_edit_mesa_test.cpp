// A text field in a real window under Xvfb, driven with xdotool and xclip and read back from
// the screen: clicks, typing, undo and the clipboard; the caret's blink and the selection.
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/text_edit_layer.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/captured_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
namespace D = Strova::RAZ::Detail;

const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

class TextEditMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        D::InstallRenderers();
        D::InstallLayoutPasses();
        D::InstallModifySteps(true);
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
        std::ifstream in(kRoboto, std::ios::binary);
        ASSERT_TRUE(in) << "install fonts-roboto-unhinted (scripts/setup)";
        fontBytes = std::string(std::istreambuf_iterator<char>(in), {});
        texts[L"f.txt"] = "Root: { size: 160, 40; bg-colour: 0, 0, 0; };\n"
                          "Field: { size: 120, 24; margin: 10; content: { fg: [\"TextEdit(font: roboto; indent: 4,0; "
                          "align: left; colour: 255,255,255; selection-colour: 0,0,255; "
                          "selected-text-colour: 255,255,0)\"]; }; };\n"
                          "Fixed: { size: 120, 24; margin: 10; content: { fg: [\"TextEdit(font: roboto; indent: 4,0; "
                          "align: left; colour: 255,255,255; autofit: false)\"]; }; };\n"
                          "Same: { size: 120, 24; margin: 10; fg: [\"Text(font: roboto; indent: 4,0; align: left; "
                          "colour: 255,255,255)\"]; };\n";
        MemoryLocator::Serve(*files, texts);
    }
    void TearDown() override
    {
        if (Core::desktop) Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        field = Reference<TextEdit, false>();
        root = Reference<RAZ::Object, false>();
        window = nullptr;
        platform = nullptr;
        // The pooled sheet and its layers go while the library lives.
        if (files.Get())
        {
            File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // A field with the text in a shown window of 160 x 40 with the keyboard focus.
    void Show(const std::wstring& text, const char* block = "Field")
    {
        platform = System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(System::kWindowNormal);
        platform->SetRect(50, 50, 160, 40);
        platform->SendTop();
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        ASSERT_TRUE(Wait([&] { return native.IsVisible() && native.IsKeyWindow(); }));
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 160; }));
        Testing::CapturedChannel log(RAZ::log);
        StyleSheet& sheet = D::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"f.txt", 5), 1.0f, IDE::Client::GetNull());
        // The font goes onto the sheet before any of its styles is compiled.
        D::Font::FaceDesc face;
        face.size = Size(12, 12);
        face.render = 1;
        face.data = new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<u8>>(
            Array<u8>(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(fontBytes.data()), u32(fontBytes.size()))));
        sheet.OnStoreObject(Address(D::kResourceRTTIDs[0], Key("roboto")),
                            Reference<Strova::Object>(D::Font::Retrieve(ArrayViewOfType<const D::Font::FaceDesc>(&face, 1))));
        root = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        root->SetStyle(*sheet.QueryChildByID(Key("Root"), nullptr));
        field = Reference<TextEdit, false>(new (*Strova::Detail::kStandardAllocator) TextEdit(false));
        field->SetParent(*root);
        field->SetStyle(*sheet.QueryChildByID(Key(std::string_view(block)), nullptr));
        this->sheet = &sheet;
        SetText(Content(), Array<wchar_t>(ArrayViewOfType<const wchar_t>(text.data(), u32(text.size()))));
        SetEventHandler(*root, Keys::kTransaction, FnOfType<bool(RAZ::Object&, Msg&)>([this](RAZ::Object&, Msg& m) {
                            stages.push_back(IsTransaction(m));
                            return true;
                        }));
        window->SetContent(*root);
        Frame();
        for (const auto& line : log.Get()) ADD_FAILURE() << line;
        const D::TextEditLayer* layer = D::TextEditLayer::Find(Content());
        ASSERT_NE(layer, nullptr) << "the content's style draws the text";
        ASSERT_NE(layer->properties.font.Get(), &lib->nullFont) << "the sheet's font";
    }
    RAZ::Object& Content() const { return field->GetContent(); }
    EditableTextState& State() const
    {
        Strova::Object* found = nullptr;
        Content().OnQueryObject(Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key()), found);
        return *static_cast<EditableTextState*>(found);
    }
    std::wstring Value() const
    {
        const Array<wchar_t>& v = GetText(Content());
        return std::wstring(v.GetData(), v.GetSize());
    }
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    std::string Id() { return std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle()); }
    // A point of the content in window coordinates, as xdotool takes it.
    void Click(float x, float y, const char* button = "1")
    {
        const Point at = GetAbs(Content());
        Do({"mousemove", "--window", Id(), std::to_string(int(at.x + x)), std::to_string(int(at.y + y)), "click", button});
    }
    // What another program reads from the clipboard: xclip, while we serve the selection.
    std::string PastedElsewhere()
    {
        const std::string command = "xclip -display " + s_server->GetDisplay() + " -o -selection clipboard 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return "(xclip did not start: install xclip)";
        const int fd = fileno(pipe);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string out;
        char buffer[256];
        // Until xclip ends its output.
        Wait([&] {
            Pump();
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) out.append(buffer, std::size_t(n));
            if (n == 0) return true;
            usleep(5000);
            return false;
        });
        ::pclose(pipe);
        return out;
    }
    void CopyElsewhere(const std::string& text)
    {
        const std::string path = ::testing::TempDir() + "/clip_" + std::to_string(::getpid()) + ".txt";
        std::ofstream(path) << text;
        EXPECT_EQ(Run({"xclip", "-selection", "clipboard", "-i", path}).status, 0);
        // xclip serves from a child of its own: until that child owns the clipboard, a paste
        // would still get our own text.
        EXPECT_TRUE(Wait([&] { return PastedElsewhere() == text; })) << "xclip never served " << text;
        std::remove(path.c_str());
    }
    // The screen's pixel at (x, y) of the window.
    std::array<int, 3> Pixel(int x, int y)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const u8* p = Get<1>(bitmap).GetData() + 3 * (y * Get<0>(bitmap).width + x);
        return {p[0], p[1], p[2]};
    }
    // The caret's column and the selection's row, from the layer's geometry.
    struct Geometry
    {
        int caretX, midY, selectionLeft, selectionRight, topRow;
    };
    Geometry Measure()
    {
        const D::TextEditLayer& layer = *D::TextEditLayer::Find(Content());
        const Array<wchar_t>& v = GetText(Content());
        const Point origin = layer.GetOrigin(Content().size, v.GetView(), false);
        const Point at = GetAbs(Content());
        const D::Font& font = *layer.properties.font;
        const EditableTextState& s = State();
        auto x = [&](u32 n) { return at.x + origin.x + font.GetTextWidth(v.GetView().Sub(0, n)); };
        const float top = at.y + origin.y + layer.caretTop;
        // Pixels whose centres the rectangles cover (no anti-aliasing).
        auto first = [](float edge) { return int(std::ceil(edge - 0.5f)); };
        return {first(x(s.caret)), int(top + layer.caretHeight / 2), first(x(s.selectionStart)),
                first(x(s.selectionStart + s.selectionLength)), first(top)};
    }

    std::map<std::wstring, std::string> texts;
    std::string fontBytes;
    const StyleSheet* sheet = nullptr;
    Reference<RAZ::Object, false> root;
    Reference<TextEdit, false> field;
    std::vector<Transaction> stages;
};

using Rgb = std::array<int, 3>;
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kBlue{0, 0, 255};

TEST_F(TextEditMesaTest, ClickingTypingUndoAndTheClipboardFromTheKeyboard)
{
    Show(L"hello");
    ASSERT_FALSE(HasFatalFailure());
    Click(30, 12);
    ASSERT_TRUE(Wait([&] { return &Core::desktop->GetFocus() == &Content(); }));
    EXPECT_EQ(State().selectionLength, 5) << "the click that focuses selects all and leaves the caret";
    EXPECT_EQ(State().caret, 5);

    Do({"type", "--window", Id(), "xy"});
    ASSERT_TRUE(Wait([&] { return Value() == L"xy"; })) << std::string(Value().begin(), Value().end());
    Do({"key", "--window", Id(), "ctrl+z"});
    ASSERT_TRUE(Wait([&] { return Value() == L"x"; }));
    Do({"key", "--window", Id(), "ctrl+z"});
    ASSERT_TRUE(Wait([&] { return Value() == L"hello"; }));
    EXPECT_EQ(State().selectionLength, 5);
    Do({"key", "--window", Id(), "ctrl+y"});
    Do({"key", "--window", Id(), "ctrl+shift+z"});
    ASSERT_TRUE(Wait([&] { return Value() == L"x"; })) << "Control+Y does nothing, Control+Shift+Z redoes";

    // Copy with nothing selected gives the others empty text; a selection its characters.
    Do({"key", "--window", Id(), "End"});
    Do({"key", "--window", Id(), "ctrl+c"});
    Frame();
    EXPECT_EQ(PastedElsewhere(), "");
    Do({"key", "--window", Id(), "ctrl+a"});
    Do({"key", "--window", Id(), "ctrl+c"});
    Frame();
    EXPECT_EQ(PastedElsewhere(), "x");
    CopyElsewhere("pasted \xE2\x88\x91");
    Do({"key", "--window", Id(), "ctrl+v"});
    EXPECT_TRUE(Wait([&] { return Value() == L"pasted \u2211"; }));

    Do({"key", "--window", Id(), "Escape"});
    EXPECT_TRUE(Wait([&] { return Value() == L"hello"; })) << "Escape restores the text of the activation";
    EXPECT_EQ(stages.back(), kTransactionCancel);
    EXPECT_EQ(&Core::desktop->GetFocus(), root.Get());
}

TEST_F(TextEditMesaTest, DragsSelectAndTheCaretBlinksOnScreen)
{
    Show(L"abcdef");
    ASSERT_FALSE(HasFatalFailure());
    Click(100, 12);
    ASSERT_TRUE(Wait([&] { return &Core::desktop->GetFocus() == &Content(); }));
    Core::desktop->clockSignal.Notify(0.01f); // the activation marker goes
    // A click after the focusing tick places the caret: past the text, at its end. (Apart
    // from the first by more than the double-click interval.)
    usleep(450000);
    Click(100, 12);
    ASSERT_TRUE(Wait([&] { return State().selectionLength == 0 && State().caret == 6; }));

    // The caret is drawn in the text colour, then gone after half a second, then back.
    for (bool shown : {true, false, true})
    {
        const Geometry g = Measure();
        EXPECT_TRUE(Wait([&] {
            Frame();
            return (Pixel(g.caretX, g.midY) == kWhite) == shown;
        })) << "caret " << (shown ? "shown" : "hidden") << " at " << g.caretX;
        Core::desktop->clockSignal.Notify(0.5f);
    }

    // A drag from the end leftwards selects [pointer, anchor) with the caret at the anchor.
    const Point at = GetAbs(Content());
    const D::TextEditLayer& layer = *D::TextEditLayer::Find(Content());
    const Point origin = layer.GetOrigin(Content().size, GetText(Content()).GetView(), false);
    const float bx = origin.x + layer.properties.font->GetTextWidth(GetText(Content()).GetView().Sub(0, 1));
    const int y = int(at.y + 12);
    usleep(450000);
    // Drags reach the field with the frame's pointer update.
    Do({"mousemove", "--window", Id(), std::to_string(int(at.x + 100)), std::to_string(y), "mousedown", "1"});
    Frame();
    Do({"mousemove", "--window", Id(), std::to_string(int(at.x + bx + 1)), std::to_string(y)});
    EXPECT_TRUE(Wait([&] {
        Frame();
        return State().selectionLength == 5;
    })) << State().selectionStart << " " << State().selectionLength;
    // Released as it was pressed, through the server: a release sent to the window alone would
    // leave the server holding the button, and the next test's clicks would not reach.
    Do({"mouseup", "1"});
    Frame();
    EXPECT_EQ(State().selectionStart, 1);
    EXPECT_EQ(State().caret, 6);

    // The selection's rectangle lies exactly over its columns, above the glyphs.
    const Geometry g = Measure();
    EXPECT_TRUE(Wait([&] {
        Frame();
        for (int x = g.selectionLeft; x < g.selectionRight; ++x)
            if (Pixel(x, g.topRow) != kBlue) return false;
        return Pixel(g.selectionLeft - 1, g.topRow) == kBlack && Pixel(g.selectionRight, g.topRow) == kBlack;
    })) << g.selectionLeft << ".." << g.selectionRight << " row " << g.topRow;
}

// Moving the caret past the view scrolls the field to it, 32 points beyond, within the content;
// Shift+click extends from the selection's start when there is one, else from the caret.
// Typing at the end of a text wider than the field grows the content after the caret has
// moved: the caret and what was typed still come into view.
TEST_F(TextEditMesaTest, TypingAtTheEndOfALongTextKeepsTheCaretInView)
{
    Show(std::wstring(40, L'm'));
    ASSERT_FALSE(HasFatalFailure());
    Click(30, 12);
    ASSERT_TRUE(Wait([&] { return &Core::desktop->GetFocus() == &Content(); }));
    Core::desktop->clockSignal.Notify(0.01f); // the activation marker goes
    const D::TextEditLayer& layer = *D::TextEditLayer::Find(Content());
    const ViewPort::View& view = field->GetView();
    const float r = view.GetViewRange().width;
    auto caretX = [&] { return layer.properties.indent.left + layer.properties.font->GetTextWidth(GetText(Content()).GetView()); };
    // Settled: the offset stays where the rule puts it, the caret inside the view.
    auto settlesShowingTheCaret = [&]
    {
        return Wait([&] {
            Frame();
            Core::desktop->clockSignal.Notify(0.05f);
            const float x = caretX(), m = view.GetMaxRange().width;
            const float end = std::clamp(x + 32 - r + std::min(0.0f, r - 32), 0.0f, std::max(0.0f, m - r));
            return std::abs(view.GetOffset().x - end) < 0.5f && x <= view.GetOffset().x + r;
        });
    };
    Do({"key", "--window", Id(), "End"});
    ASSERT_TRUE(Wait([&] { return State().caret == 40; }));
    ASSERT_TRUE(settlesShowingTheCaret()) << view.GetOffset().x;
    for (const char* typed : {"x", "y", "z"})
    {
        const u32 before = State().caret;
        Do({"type", "--window", Id(), typed});
        ASSERT_TRUE(Wait([&] { return State().caret == before + 1; }));
        EXPECT_TRUE(settlesShowingTheCaret()) << "after " << typed << ": offset " << view.GetOffset().x << ", caret at "
                                              << caretX() << ", view " << r << " of " << view.GetMaxRange().width;
    }
    EXPECT_EQ(Value(), std::wstring(40, L'm') + L"xyz");
}

TEST_F(TextEditMesaTest, TheCaretScrollsIntoViewAndShiftClicksExtend)
{
    const std::wstring text(40, L'm');
    Show(text);
    ASSERT_FALSE(HasFatalFailure());
    Click(30, 12);
    ASSERT_TRUE(Wait([&] { return &Core::desktop->GetFocus() == &Content(); }));
    Core::desktop->clockSignal.Notify(0.01f); // the activation marker goes
    const D::TextEditLayer& layer = *D::TextEditLayer::Find(Content());
    const D::Font& font = *layer.properties.font;
    const ViewPort::View& view = field->GetView();
    auto offsetBecomes = [&](float expected)
    {
        return Wait([&] {
            Frame();
            Core::desktop->clockSignal.Notify(0.05f);
            return std::abs(view.GetOffset().x - expected) < 0.5f;
        });
    };
    Do({"key", "--window", Id(), "Home"});
    ASSERT_TRUE(Wait([&] { return State().caret == 0; }));
    EXPECT_TRUE(offsetBecomes(0.0f)) << view.GetOffset().x;

    Do({"key", "--window", Id(), "End"});
    ASSERT_TRUE(Wait([&] { return State().caret == 40; }));
    const float r = view.GetViewRange().width, m = view.GetMaxRange().width;
    const float x = layer.properties.indent.left + font.GetTextWidth(GetText(Content()).GetView());
    ASSERT_GT(x, r) << "the text runs past the view";
    const float end = std::clamp(x + 32 - r + std::min(0.0f, r - 32), 0.0f, std::max(0.0f, m - r));
    EXPECT_TRUE(offsetBecomes(end)) << view.GetOffset().x << " against " << end;
    EXPECT_GT(end, 0.0f);

    // Back to the start: the caret at x = 4 lies before the offset, which goes to 4 - 32, clamped.
    Do({"key", "--window", Id(), "Home"});
    EXPECT_TRUE(offsetBecomes(0.0f)) << view.GetOffset().x;

    // The point over character k, in the content's coordinates (the caret lands before it).
    auto over = [&](u32 k) { return layer.GetOrigin(Content().size, GetText(Content()).GetView(), false).x +
                                    font.GetTextWidth(GetText(Content()).GetView().Sub(0, k)) + 1; };
    auto shiftClick = [&](u32 k)
    {
        usleep(450000); // apart from the last click by more than the double-click interval
        const Point at = GetAbs(Content());
        Do({"mousemove", "--window", Id(), std::to_string(int(at.x + over(k))), std::to_string(int(at.y + 12)),
            "keydown", "shift", "click", "1", "keyup", "shift"});
    };
    usleep(450000);
    Click(over(2), 12);
    ASSERT_TRUE(Wait([&] { return State().caret == 2 && State().selectionLength == 0; })) << State().caret;
    auto selects = [&](u32 start, u32 length, u32 caret)
    {
        EXPECT_TRUE(Wait([&] { return State().selectionStart == start && State().selectionLength == length; }))
            << State().selectionStart << " " << State().selectionLength << ", not " << start << " " << length;
        EXPECT_EQ(State().caret, caret);
    };
    shiftClick(5);
    selects(2, 3, 5);
    // The start stays the anchor while the pointer lies after it, whichever end the caret is
    // at: [2, 4), not [4, 5) from the caret.
    shiftClick(4);
    selects(2, 2, 4);
    // Before the start: from the pointer to the old end.
    shiftClick(1);
    selects(1, 3, 1);
    EXPECT_EQ(Value(), text) << "selecting changes nothing";
}

// Consolidating the atlas moves the glyphs and remakes every live text's graphic: a field that
// measures nothing (autofit false) still follows its font and shows its own glyphs, as a Text
// layer made afterwards draws them.
TEST_F(TextEditMesaTest, AFieldShowsItsGlyphsAfterTheAtlasIsConsolidated)
{
    Show(L"abc", "Fixed");
    ASSERT_FALSE(HasFatalFailure());
    const D::Font& font = *D::TextEditLayer::Find(Content())->properties.font;
    {
        // Enough other characters, each let go at once, that the strip fills and is rebuilt.
        Core::Context access;
        for (wchar_t c = 0x100; c < 0x100 + 700; ++c)
        {
            Reference<D::Font::Text> t(&font.CreateText(ArrayViewOfType<const wchar_t>(&c, 1), Point(0, 0), Size(1, 1)));
        }
    }
    const Rect box = GetAbsRect(Content());
    auto region = [&]()
    {
        std::vector<Rgb> pixels;
        for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height); ++y)
            for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width); ++x)
                pixels.push_back(Pixel(x, y));
        return pixels;
    };
    for (int i = 0; i < 3; ++i)
        Frame();
    std::vector<Rgb> shown;
    EXPECT_TRUE(Wait([&] {
        Frame();
        shown = region();
        return std::count(shown.begin(), shown.end(), kBlack) < long(shown.size());
    })) << "the field's text shows";
    field->Detach();
    Reference<RAZ::Object> label(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    label->SetParent(*root);
    label->SetStyle(*sheet->QueryChildByID(Key("Same"), nullptr));
    SetText(*label, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"abc", 3)));
    std::vector<Rgb> drawn;
    EXPECT_TRUE(Wait([&] {
        Frame();
        drawn = region();
        return drawn == shown;
    })) << std::count(drawn.begin(), drawn.end(), kBlack) << " black pixels against "
        << std::count(shown.begin(), shown.end(), kBlack) << " of " << shown.size();
}
} // namespace
} // namespace RazTest
