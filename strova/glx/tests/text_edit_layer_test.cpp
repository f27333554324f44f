/*
 * Checks the layer that lays out and draws editable text: its caret, selection, alignment,
 * masking, measuring and clipping. Make parses a layer from style text, Align gives a new object
 * its text and editing state and runs the layer over it, and Describe turns the resulting pieces
 * into short strings to compare. A stand-alone font with fixed widths makes the positions
 * countable by hand. Rectangles are looked up in the log of the recording renderer, so Describe
 * has to run before that log is cleared or the next Align begins.
 */
#include "strova/glx/text_edit_layer.h"

#include "strova/glx/call_state.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"

#include "raz_fixture.h"
#include "strova/glx/library.h"
#include "strova/glx/style.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/gl/canvas.h"

#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using Strova::RAZ::Detail::TextEditLayer;
using FontBase = Strova::RAZ::Detail::Font;
using Layer = Strova::RAZ::Detail::Layer;
using Testing::RecordingRenderer;

constexpr wchar_t kCircle = 0x25CF;

// Letters one point wide, the circle three, so a text measured from its real characters
// and one measured as circles differ.
float Width(wchar_t c) { return c == kCircle ? 3.0f : 1.0f; }
float Width(const ArrayViewOfType<const wchar_t>& text)
{
    float w = 0;
    for (u32 i = 0; i < text.GetSize(); ++i)
        w += Width(text[i]);
    return w;
}

// Keeps the characters and the origin it was made with, so that Describe can read them back from a
// piece.
class RunText : public FontBase::Text
{
public:
    RunText(std::wstring text, Point at, int id) : characters(std::move(text)), origin(at)
    {
        graphic = new (*Strova::Detail::kStandardAllocator) RecordingRenderer::Graphic(id);
    }
    float GetWidth() const override
    {
        return Width(ArrayViewOfType<const wchar_t>(characters.data(), u32(characters.size())));
    }
    std::wstring characters;
    Point origin;
};

class RunFont : public FontBase
{
public:
    RunFont(float h, float t) : height(h), tail(t) {}
    Tuple<float, float> GetHeightAndTail() const override { return {height, tail}; }
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override
    {
        // Adds up characters and not calls, so measuring a long prefix many times shows up as a
        // large number.
        measured += text.GetSize();
        return Width(text);
    }
    FontBase::Text& CreateText(const ArrayViewOfType<const wchar_t>& text, const Point& origin, const Size&) const override
    {
        // Texts get the ids 1001, 1002 and so on, in the order they are made.
        return *new (*Strova::Detail::kStandardAllocator)
            RunText(std::wstring(text.GetData(), text.GetSize()), origin, 1000 + ++made);
    }
    float height, tail;
    mutable int made = 0;
    mutable u64 measured = 0; // characters measured, all calls together
};

// Three colours that share no channel, so the colour of a piece tells its part: ordinary text and
// caret, selection background, or selected text.
constexpr Colour kInk(1, 0, 0, 1), kMark(0, 1, 0, 1), kMarked(0, 0, 1, 1);
constexpr const char* kColours = "colour: 255,0,0; selection-colour: 0,255,0; selected-text-colour: 0,0,255";

class TextEditLayerTest : public RazFixture
{
protected:
    void SetUp() override
    {
        RazFixture::SetUp();
        sheet = new (*Strova::Detail::kStandardAllocator) StyleSheet(1.0f);
        // Stored under the key "run" and the type of the base font, the pair by which "font: run"
        // in Make has to find it.
        sheet->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<FontBase>::value), Key("run")),
                             Reference<Strova::Object>(font.Get()));
    }
    void TearDown() override
    {
        // Released in the reverse order of making: the state was made by the layer for the object,
        // and the layer was made from the sheet.
        state = Reference<Strova::Object, false>();
        object = Reference<RAZ::Object, false>();
        layer = nullptr;
        sheet = nullptr;
        RazFixture::TearDown();
    }
    const TextEditLayer& Make(const std::string& arguments)
    {
        // The text is a member because the parser gets just a view of its bytes, which must
        // outlive this call.
        text = "TextEdit(font: run; " + arguments + ")";
        Layer::Arguments parsed;
        const RAZ::Detail::ByteView kind = RAZ::Detail::ParseFunction(RAZ::Detail::ByteView(text.data(), u32(text.size())), parsed);
        // Replaces the layer made before, so finish with an earlier result before calling Make
        // again.
        layer = &Layer::Create(RAZ::Detail::KeyOf(kind), *sheet, parsed);
        return static_cast<const TextEditLayer&>(*layer);
    }
    // An object of that size holding the text and an editing state, measured and aligned.
    TextEditLayer::ObjectState& Align(const TextEditLayer& l, const std::wstring& characters, Size box, u16 caret,
                                      u16 start = 0, u16 length = 0, bool visible = true, bool multi = false,
                                      bool masked = false)
    {
        object = Reference<RAZ::Object, false>(RazFixture::Make().Get());
        object->size = box;
        // The class of the text follows the flag, and the editing state below is given the same
        // flag, so the two agree.
        Reference<RAZ::Text> value(multi ? new (*Strova::Detail::kStandardAllocator) MultiLineText()
                                         : new (*Strova::Detail::kStandardAllocator) RAZ::Text());
        value->value = Array<wchar_t>(ArrayViewOfType<const wchar_t>(characters.data(), u32(characters.size())));
        object->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()), Reference<Strova::Object>(value.Get()));
        Reference<EditableTextState> edit(new (*Strova::Detail::kStandardAllocator) EditableTextState(value.Get(), multi));
        edit->caret = caret;
        edit->selectionStart = start;
        edit->selectionLength = length;
        edit->caretVisible = visible;
        object->OnStoreObject(Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key()),
                              Reference<Strova::Object>(edit.Get()));
        // The mask is a separate true value on the object; without it the characters are shown as
        // they are.
        if (masked)
            object->OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), TextEditLayer::kMaskKey),
                                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<bool>(true)));
        // Made after the text, the editing state and the mask are on the object. It also replaces
        // the state of the call before, so a result kept from an earlier Align must no longer be
        // used.
        state = l.CreateState(*object);
        measured = Size(0, 0);
        bool wrap = false;
        l.OnAccommodate(*object, state, measured, wrap);
        // An arbitrary number that aligning must hand back unchanged.
        float required = 7;
        // From here the log holds what aligning creates, which is where Describe finds its
        // rectangles.
        RecordingRenderer::Calls().clear();
        l.OnAlign(*object, state, required);
        EXPECT_EQ(required, 7.0f);
        return static_cast<TextEditLayer::ObjectState&>(*state.GetObject());
    }
    // Each piece as "text@x,y" or "[x,y,w,h]", with its colour.
    static std::vector<std::pair<std::string, Colour>> Describe(const TextEditLayer::ObjectState& s)
    {
        std::vector<std::pair<std::string, Colour>> out;
        for (const TextEditLayer::Piece& p : s.pieces)
        {
            std::string d;
            // A piece owned by a text is shown with its characters and origin; one without is a
            // rectangle.
            if (const auto* t = dynamic_cast<const RunText*>(p.owner.Get()))
            {
                EXPECT_EQ(t->graphic.Get(), p.graphic.Get());
                for (wchar_t c : t->characters)
                    d += c == kCircle ? '*' : char(c);
                d += "@" + Num(t->origin.x) + "," + Num(t->origin.y);
            }
            else
            {
                EXPECT_EQ(p.owner.Get(), p.graphic.Get()) << "a rectangle owns itself";
                // The piece does not hold the corners of its rectangle, so they come from the
                // recorded creation call with the same id.
                const int id = static_cast<const RecordingRenderer::Graphic&>(*p.graphic).id;
                for (const Testing::RenderCall& c : RecordingRenderer::Calls())
                    if (c.what == "CreatePrimitives" && c.target == id)
                    {
                        EXPECT_EQ(c.kind, 2u);
                        EXPECT_EQ(c.effects, 0);
                        // Starts from an inside-out box, so the first point sets all four sides
                        // and the rest widen it.
                        float x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
                        for (const auto& q : c.points)
                        {
                            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
                            x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
                        }
                        d = "[" + Num(x0) + "," + Num(y0) + "," + Num(x1 - x0) + "," + Num(y1 - y0) + "]";
                    }
            }
            out.emplace_back(d, p.colour);
        }
        return out;
    }
    static std::string Num(float v)
    {
        std::string s = std::to_string(v);
        // to_string writes six decimals. Stripping zeros stops at the point, so 12.500000 becomes
        // 12.5 and 10.000000 becomes "10." and then 10, not 1.
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }

    Reference<RunFont> font{new (*Strova::Detail::kStandardAllocator) RunFont(10, 3)};
    Reference<StyleSheet, false> sheet;
    Reference<Layer, false> layer;
    Reference<RAZ::Object, false> object;
    Reference<Strova::Object, false> state;
    Size measured;
    std::string text;
};

using Pieces = std::vector<std::pair<std::string, Colour>>;

TEST_F(TextEditLayerTest, CaretGeometryFollowsFontSpacingAndDensity)
{
    // pad = round((s + h) / 4 / p) p: at density 2 the 2.5 stays, at density 1 it rounds to even.
    library->densityFactor = 2.0f;
    const TextEditLayer& two = Make("");
    // The top is -(height + pad) = -(10 + 2.5), and the height is line, tail and pad together: 13
    // + 3 + 2.5 = 18.5. At density 1 the pad is 2, which gives -12 and 18.
    EXPECT_EQ(two.caretTop, -12.5f);
    EXPECT_EQ(two.caretHeight, 18.5f);
    library->densityFactor = 1.0f;
    const TextEditLayer& one = Make("");
    EXPECT_EQ(one.caretTop, -12.0f);
    EXPECT_EQ(one.caretHeight, 18.0f);
    // Spacing counts in the pad: (10 + 6) / 4 = 4.
    const TextEditLayer& spaced = Make("line-space: 6");
    EXPECT_EQ(spaced.caretTop, -14.0f);
    EXPECT_EQ(spaced.caretHeight, 3 + 4 + 13.0f);
    EXPECT_TRUE(spaced.stateful);
    // Without colour arguments the text is white and selected text black.
    EXPECT_EQ(spaced.textColour, Colour(1, 1, 1, 1));
    EXPECT_EQ(spaced.selectedTextColour, Colour(0, 0, 0, 1));
}

// The order of the pieces is the order of drawing: text before the selection, its background, the
// selected text, the rest, and the caret last. The background therefore lies under its text and
// the caret on top.
TEST_F(TextEditLayerTest, PiecesShowTextSelectionAndCaretInOrder)
{
    struct Case
    {
        const char* name;
        std::wstring text;
        u16 caret, start, length;
        bool visible;
        Pieces pieces;
    };
    // Box 40 x 20, top-left: origin (0, 10); caret rectangles from y -12, 18 high.
    const Case cases[] = {
        {"caret at the end", L"abc", 3, 0, 0, true, {{"abc@0,10", kInk}, {"[3,-2,1,18]", kInk}}},
        {"hidden caret", L"abc", 3, 0, 0, false, {{"abc@0,10", kInk}}},
        {"selection of b", L"abc", 2, 1, 1, true,
         {{"a@0,10", kInk}, {"[1,-2,1,18]", kMark}, {"b@1,10", kMarked}, {"c@2,10", kInk}, {"[2,-2,1,18]", kInk}}},
        {"whole text", L"abc", 3, 0, 3, false,
         {{"@0,10", kInk}, {"[0,-2,3,18]", kMark}, {"abc@0,10", kMarked}, {"@3,10", kInk}}},
        {"selection past the end", L"abc", 0, 2, 9, false,
         {{"ab@0,10", kInk}, {"[2,-2,1,18]", kMark}, {"c@2,10", kMarked}, {"@3,10", kInk}}},
        {"empty text", L"", 0, 0, 0, true, {{"@0,10", kInk}, {"[0,-2,1,18]", kInk}}},
    };
    const TextEditLayer& l = Make(std::string(kColours) + "; align: top-left");
    for (const Case& c : cases)
    {
        // The baseline is at 10 and the caret top at -12, hence the y of -2. Once something is
        // selected, the runs around it stay as pieces even when empty, and a length of 9 from the
        // third letter is cut to the one letter left.
        const TextEditLayer::ObjectState& s = Align(l, c.text, Size(40, 20), c.caret, c.start, c.length, c.visible);
        EXPECT_EQ(Describe(s), c.pieces) << c.name;
    }
}

TEST_F(TextEditLayerTest, LinesShareOneStartAndTheCaretFindsItsLine)
{
    const TextEditLayer& right = Make(std::string(kColours) + "; text-align: top-right; line-space: 2");
    // Right-aligned by the width of all characters run together (3, the LF included): x 7.
    const TextEditLayer::ObjectState& two = Align(right, L"a\nb", Size(10, 40), 3, 0, 0, true, true);
    // Lines are 10 + 3 + 2 = 15 apart, so the second baseline is 25. The pad is (2 + 10) / 4 = 3,
    // which puts the caret at 25 - 13 = 12 with a height of 13 + 3 + 3 = 19.
    EXPECT_EQ(Describe(two), (Pieces{{"a@7,10", kInk}, {"b@7,25", kInk}, {"[8,12,1,19]", kInk}}));

    const TextEditLayer& l = Make(std::string(kColours) + "; align: top-left");
    const TextEditLayer::ObjectState& feed = Align(l, L"ab\n", Size(40, 40), 3, 0, 0, true, true);
    EXPECT_EQ(Describe(feed), (Pieces{{"ab@0,10", kInk}, {"@0,23", kInk}, {"[0,11,1,18]", kInk}}))
        << "a text ending in LF puts the caret at the start of the empty last line";

    // Between a CR and its LF the caret stands at the end of the first line, not above it.
    const TextEditLayer::ObjectState& crlf = Align(l, L"ab\r\ncd", Size(40, 40), 3, 0, 0, true);
    // The x of 2 also shows that the CR adds no width to its line.
    EXPECT_EQ(Describe(crlf).back(), (std::pair<std::string, Colour>{"[2,-2,1,18]", kInk}));

    // A selection over the break selects on both lines; a line's start before the selection
    // leaves an empty first run, never a negative one.
    const TextEditLayer::ObjectState& over = Align(l, L"ab\ncd", Size(40, 40), 0, 1, 3, false, true);
    // The three selected characters are b, the LF and c. The break itself gets no background: each
    // mark is as wide as the one letter on its line.
    EXPECT_EQ(Describe(over), (Pieces{{"a@0,10", kInk}, {"[1,-2,1,18]", kMark}, {"b@1,10", kMarked}, {"@2,10", kInk},
                                      {"@0,23", kInk}, {"[0,11,1,18]", kMark}, {"c@0,23", kMarked}, {"d@1,23", kInk}}));
}

TEST_F(TextEditLayerTest, OnlyLinesInTheViewGetPiecesButTheCaretFindsAnyLine)
{
    const TextEditLayer& l = Make(std::string(kColours) + "; align: top-left");
    // A view showing nothing: its band holds the first baseline (10 < 0.0001 + 13) and not the
    // second (23).
    Reference<ViewCoordinates> view = Strova::RAZ::Detail::CreateView(false, false, false);
    view->SetViewRange(Size(0, 0));
    object = Reference<RAZ::Object, false>(RazFixture::Make().Get());
    auto align = [&](const std::wstring& characters, u16 caret)
    {
        // This first pass makes the object and runs without a view. The view is stored afterwards,
        // and measuring and aligning run again to take it into account.
        Align(l, characters, Size(40, 40), caret, 0, 0, true, true);
        object->OnStoreObject(Address(Data::Detail::TypeIndexOf<ViewCoordinates>(), Strova::Key()),
                              Reference<Strova::Object>(view.Get()));
        bool wrap = false;
        l.OnAccommodate(*object, state, measured, wrap);
        float required = 0;
        // Cleared again, so that the rectangles described belong to the second pass.
        RecordingRenderer::Calls().clear();
        l.OnAlign(*object, state, required);
        return Describe(static_cast<TextEditLayer::ObjectState&>(*state.GetObject()));
    };
    // The run of b is missing, yet the caret after it is placed on its line: baseline 23 - 12 =
    // 11, x 1.
    EXPECT_EQ(align(L"a\nb", 3), (Pieces{{"a@0,10", kInk}, {"[1,11,1,18]", kInk}}));
}

TEST_F(TextEditLayerTest, AlignmentPlacesTheOriginInTheIndentedBox)
{
    // Box 40 - 2 - 2 = 36 wide, text 18: left 2 + round(18 / 2) = 11.
    const TextEditLayer& l = Make("text-align: center; indent: 2,3,2,5");
    const TextEditLayer::ObjectState& s = Align(l, std::wstring(18, L'x'), Size(40, 30), 0, 0, 0, false);
    EXPECT_EQ(s.origin.x, 11.0f);
    // Height 30 - 8 = 22, free 12, centred 6: top 3 + round(6 + 10) = 19.
    EXPECT_EQ(s.origin.y, 19.0f);
    // The box is the object less its indent: 40 - 2 - 2 = 36 wide and 30 - 3 - 5 = 22 high.
    EXPECT_EQ(s.textBox.origin.x, 2.0f);
    EXPECT_EQ(s.textBox.size.width, 36.0f);
    EXPECT_EQ(s.textBox.size.height, 22.0f);
    // Free room 2.5 rounds to even: 2.
    EXPECT_EQ(Align(l, L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", Size(40, 30), 0).origin.x, 4.0f);
    // These are the numbers of the second call: 31 letters plus the side margins, and one line of
    // 13 plus the upper and lower ones.
    EXPECT_EQ(measured.width, 31.0f + 4);
    EXPECT_EQ(measured.height, 13.0f + 8);
}

TEST_F(TextEditLayerTest, MeasuringUsesTheShownCharacters)
{
    const TextEditLayer& l = Make(std::string(kColours) + "; align: top-left; autofit: true");
    // Characters 1 and 2 are selected. Each circle is 3 wide, so the mark starts at 3 and is 6
    // wide, the last circle stands at 9 and the caret at 12.
    const TextEditLayer::ObjectState& masked = Align(l, L"abcd", Size(40, 20), 4, 1, 2, true, false, true);
    EXPECT_EQ(Describe(masked),
              (Pieces{{"*@0,10", kInk}, {"[3,-2,6,18]", kMark}, {"**@3,10", kMarked}, {"*@9,10", kInk}, {"[12,-2,1,18]", kInk}}));
    EXPECT_EQ(measured.width, 12.0f) << "a masked text measures as its circles";
    // The row of circles is kept in the library and has to be at least as long as the text it
    // hides.
    EXPECT_GE(library->cache.mask.GetSize(), 4u);
    // A new object without the mask, showing that masking belongs to the object and not to the
    // layer.
    const TextEditLayer::ObjectState& plain = Align(l, L"abcd", Size(40, 20), 0, 0, 0, false);
    EXPECT_EQ(Describe(plain), (Pieces{{"abcd@0,10", kInk}}));
    EXPECT_EQ(measured.width, 4.0f);

    // Without autofit only the margins count; multi-line text adds one line per break.
    const TextEditLayer& fixed = Make("indent: 3; autofit: false; line-space: 2");
    // Two breaks, one right after the other, make three lines, the empty one included: 3 * 15 + 6
    // = 51. The width is just the two margins of 3.
    Align(fixed, L"abcd\n\nx", Size(40, 20), 0, 0, 0, false, true);
    EXPECT_EQ(measured.width, 6.0f);
    EXPECT_EQ(measured.height, 3 * 15.0f + 6);
}

TEST_F(TextEditLayerTest, TheAtlasSignalOfTheLayerFontRealignsWithoutAutofit)
{
    const TextEditLayer& l = Make("autofit: false");
    Align(l, L"abc", Size(40, 20), 0);
    // Aligning is done, so a flag found after the signal was set by the signal.
    object->dirty = 0;
    font->GetValue().Notify();
    EXPECT_NE(object->dirty & Core::kDirtyRealign, 0) << "the pieces draw from the layer font's atlas";
    // The state disconnects when it goes.
    state = Reference<Strova::Object, false>();
    // Without this the flag left by the first signal would still be set and the check below would
    // fail.
    object->dirty = 0;
    font->GetValue().Notify();
    EXPECT_EQ(object->dirty & Core::kDirtyRealign, 0);
}

TEST_F(TextEditLayerTest, TheLayerIsFoundOnItsObject)
{
    const TextEditLayer& l = Make("");
    Align(l, L"a", Size(10, 10), 0);
    // The lookup gives back the very layer that served the object, and null for an object that has
    // none.
    EXPECT_EQ(TextEditLayer::Find(*object), &l);
    EXPECT_EQ(TextEditLayer::Find(*RazFixture::Make()), nullptr);
}

// The behaviour answers line geometry from the layer it finds on its host.
TEST_F(TextEditLayerTest, TheBehaviourAsksTheLayerForLineGeometry)
{
    const TextEditLayer& l = Make("indent: 1,5,1,0; line-space: 2");
    Align(l, L"ab\ncd\nef", Size(40, 60), 0, 0, 0, false, true);
    Strova::RAZ::Detail::AbstractBehaviour& b = CreateTextEditBehaviour(*object);
    using Line = Tuple<float, float>;
    const Line line = Strova::RAZ::Detail::Call<Line, u32>(b, Key("line"), Line(-1.0f, -1.0f), 2u);
    EXPECT_EQ(line.Get<0>(), 5 + 2 * 15.0f);
    EXPECT_EQ(line.Get<1>(), 13.0f);
    // Character 4 is the d on the second line, so the rectangle starts at 5 + 15 = 20; its height
    // of 15 does include the spacing.
    const Rect r = Strova::RAZ::Detail::Call<Rect, u16, u16>(b, Key("highlight"), Rect(), u16(4), u16(0));
    EXPECT_EQ((std::vector<float>{r.origin.x, r.origin.y, r.size.width, r.size.height}),
              (std::vector<float>{0, 5 + 15.0f, 1, 15}));
    // Without the layer the result stays as it came.
    Reference<RAZ::Object> bare = RazFixture::Make();
    // This object has the behaviour but no layer, so the passed value comes back untouched.
    Strova::RAZ::Detail::AbstractBehaviour& none = CreateTextEditBehaviour(*bare);
    EXPECT_EQ((Strova::RAZ::Detail::Call<Line, u32>(none, Key("line"), Line(-1.0f, -1.0f), 0u).Get<0>()), -1.0f);
}

// A click on a long line measures its characters once, not every prefix again (a line of
// 60,000 characters took seconds a click, and a drag as long a move).
TEST_F(TextEditLayerTest, AClickFindsItsCharacterInOnePassOverTheLine)
{
    const TextEditLayer& l = Make("");
    std::wstring line(60000, L'a');
    // One wide character in the middle shifts what follows: it covers 30000 to 30003, the next
    // letter starts at 30003 and the line ends at 60002. Dividing the position by a fixed width
    // would miss the later rows.
    line[30000] = kCircle;
    struct Case
    {
        float x;
        u16 caret;
    } cases[] = {
        {0.5f, 0},        // inside the first letter: before it
        {29999.5f, 29999},
        {30001.5f, 30000}, // anywhere over the wide circle: before it
        {30003.0f, 30001}, // the circle's right edge starts the next letter
        {60002.5f, 60000}, // past the end
    };
    for (const Case& c : cases)
    {
        // Each row gets a new object and behaviour, so its first click is a focusing one again.
        Align(l, line, Size(70000, 20), 0);
        Strova::RAZ::Detail::AbstractBehaviour& b = CreateTextEditBehaviour(*object);
        (void)b;
        // The messages below carry just two flags; the position is set on the window beforehand.
        object->GetWindow().SetMousePosition(Point(c.x, 5));
        // The click that focuses the field selects all; the next, a tick later, places the caret.
        MouseDownMsg focusing(false, false);
        object->Emit(focusing);
        GetDesktop().clockSignal.Notify(0.01f);
        // Reset after the focusing click, so that just the click placing the caret is counted.
        font->measured = 0;
        MouseDownMsg press(false, false);
        object->Emit(press);
        Strova::Object* found = nullptr;
        object->OnQueryObject(Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key()), found);
        EXPECT_EQ(static_cast<EditableTextState*>(found)->caret, c.caret) << c.x;
        // Four passes over the line are 240,000 characters. Measuring every prefix up to the end
        // would come to about 1.8 billion, so the limit leaves room for a few extra passes but not
        // for that.
        EXPECT_LT(font->measured, 4 * line.size()) << c.x;
    }
}

TEST_F(TextEditLayerTest, DrawingClipsFourPointsWiderAndRestoresTheClip)
{
    Reference<System::Canvas> canvas(GetDesktop().renderer->CreateCanvas(nullptr));
    canvas->SetSize({400, 300}, 1);
    const TextEditLayer& l = Make(std::string(kColours) + "; align: top-left");
    const TextEditLayer::ObjectState& s = Align(l, L"abc", Size(100, 30), 1, 0, 1, true);
    Core::Matrix matrix;
    // The matrix supplies what drawing needs: the canvas, the place of the object on it and the
    // clip as left, top, right and bottom.
    matrix.SetCanvas(*canvas);
    matrix.offset = Point(10, 20);
    matrix.clip = {0, 0, 400, 300};
    // Drops the calls made while aligning, so that creating the pieces is not counted as drawing.
    RecordingRenderer::Calls().clear();
    l.OnDraw(matrix, Size(100, 30), *state.GetObject(), false);
    std::vector<Testing::RenderCall> clips, renders;
    for (const Testing::RenderCall& c : RecordingRenderer::Calls())
        (c.what == "SetClip" ? clips : renders).push_back(c);
    ASSERT_EQ(clips.size(), 2u);
    // The clip grows by 4 on the left and the right, 10 - 4 = 6 and 100 + 8 = 108, so a caret at
    // the edge is not cut off; y and height stay as they are.
    EXPECT_EQ((std::vector<int>{clips[0].x, clips[0].y, clips[0].w, clips[0].h}), (std::vector<int>{6, 20, 108, 30}));
    // The second clip is the full canvas area again, as it stood before the draw.
    EXPECT_EQ((std::vector<int>{clips[1].x, clips[1].y, clips[1].w, clips[1].h}), (std::vector<int>{0, 0, 400, 300}));
    ASSERT_EQ(renders.size(), s.pieces.GetSize());
    // Nothing precedes the selection, but its empty run still counts: run, background, then the
    // selected a at index 2.
    EXPECT_EQ(renders[2].colour.blue, 1.0f) << "the selected a in its own colour";
    EXPECT_EQ(matrix.clip.right, 400);

    // The new clip stays inside the kept one.
    matrix.clip = {8, 25, 50, 40};
    RecordingRenderer::Calls().clear();
    l.OnDraw(matrix, Size(100, 30), *state.GetObject(), false);
    const Testing::RenderCall& first = RecordingRenderer::Calls().front();
    // The widened area runs from 6, 20 to 114, 50. Cut with the kept clip it becomes 8, 25 to 50,
    // 40, which is 42 wide and 15 high.
    EXPECT_EQ((std::vector<int>{first.x, first.y, first.w, first.h}), (std::vector<int>{8, 25, 42, 15}));
    EXPECT_EQ(matrix.clip.left, 8);
}

TEST_F(TextEditLayerTest, TheRegistryKnowsTheKind)
{
    Layer::Arguments none;
    // Made by name alone: the kind needs no arguments, not even a font.
    Layer& made = Layer::Create(Key("TextEdit"), *sheet, none);
    Reference<Layer, false> hold(&made);
    EXPECT_TRUE(made.Is<TextEditLayer>());
}
} // namespace
