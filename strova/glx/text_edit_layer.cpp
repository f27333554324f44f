/*
 * Turns an object's text, selection and caret into a list of coloured pieces and renders them. The
 * layer holds the settings read from the style, while whatever belongs to one object lives in its
 * ObjectState. Measuring looks up the text and the scrolling view and leaves them in that state;
 * aligning then reads them to rebuild the pieces, so it has to come after measuring. Drawing only
 * replays the pieces, so a changed caret, selection or scroll offset shows after the next align.
 * Lines, selection and caret are all indexes into the same character sequence, which masking keeps
 * at the same length.
 */
#include "strova/glx/text_edit_layer.h"

#include "strova/glx/geometry.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/canvas.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ
{
const ObjectClass EditableTextState::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<EditableTextState>::value,
                                                 "RAZ::EditableTextState", Key("RAZ::EditableTextState"));

EditableTextState::EditableTextState(Text* edited, bool multi) : text(edited), multiLine(multi) { m_class = &kObjectType; }

EditableTextState::~EditableTextState() = default;
} // namespace Strova::RAZ

namespace Strova::RAZ::Detail
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
float Round(float v) { return std::nearbyint(v); }

// Answers null when the object leaves found untouched. The cast is unchecked, so T must be the
// type whose index the address carries.
template <class T> T* QueryStored(const RAZ::Object& object, Address address)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(address, found);
    return static_cast<T*>(found);
}

// CreateState stores the layer under this address and Find looks it up there, so both must go
// through this one function.
Address LayerAddress() { return Address(Data::Detail::TypeIndexOf<TextEditLayer>(), Key()); }


// Adds a text piece and answers its width.
float AddText(TextEditLayer::ObjectState& s, const Font& font, WView characters, const Point& at, const Colour& colour)
{
    Font::Text& text = font.CreateText(characters, at, Size(kNormal.x, kNormal.y));
    // The piece keeps this reference beside the graphic, so the font's text lives as long as the
    // piece that draws it.
    Reference<Strova::Object> owner(&text);
    s.pieces.Push(TextEditLayer::Piece{owner, text.graphic, colour});
    return text.GetWidth();
}

// Pieces render in the order they were pushed, so a rectangle must be added before the text that
// is to stand on it.
void AddRect(TextEditLayer::ObjectState& s, const Rect& rect, const Colour& colour)
{
    Library::Points& points = library->NextWorkspace();
    AddRectFill(points, rect);
    System::Graphic& graphic = MakeGraphic(System::kPrimitiveTriangles, points);
    Reference<System::Graphic> made(&graphic);
    s.pieces.Push(TextEditLayer::Piece{Reference<Strova::Object>(&graphic), made, colour});
}
} // namespace

const ObjectClass TextEditLayer::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<TextEditLayer>::value,
                                             "RAZ::Detail::TextEditLayer", Key("RAZ::Detail::TextEditLayer"));
const Layer::Class TextEditLayer::kClass(ArrayViewOfType<const char>("TextEdit"), &TextEditLayer::Create);

// CR, LF and CR LF each end one line; length leaves the break out and next is the index after it.
// "ab\r\ncd" gives {0, 2, 4} and {4, 2, 6}. The result is never empty: an empty text gives one
// empty line, and a text ending in a break gets an empty last line where the caret can stand.
Array<EditLine> SplitEditLines(WView text)
{
    Array<EditLine> lines;
    u32 start = 0;
    const u32 n = text.GetSize();
    for (u32 i = 0; i < n; ++i)
    {
        if (text[i] != L'\r' && text[i] != L'\n') continue;
        const u32 end = i;
        if (text[i] == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
        lines.Push(EditLine{start, end - start, i + 1});
        start = i + 1;
    }
    lines.Push(EditLine{start, n - start, n});
    return lines;
}

// The view starts at the shared null view rather than a null pointer, because OnAlign reads it
// without a check.
TextEditLayer::ObjectState::ObjectState() : view(&GetNullView()) {}

TextEditLayer::ObjectState::~ObjectState()
{
    // The listener realigns the object through a captured reference, so it must be gone before the
    // state is taken apart.
    fontListener.Leave();
    ReleasePieces();
}

void TextEditLayer::ObjectState::ReleasePieces()
{
    // Taken from the end, so no removal has to shift the pieces that remain.
    while (!pieces.Empty())
        pieces.Remove(pieces.GetSize() - 1);
}

TextEditLayer::TextEditLayer()
{
    m_class = &kObjectType;
    stateful = true;
}

// A colour argument that is absent leaves the layer's own default in place. The new layer is
// handed out as a bare reference, so the caller takes over its ownership.
Layer& TextEditLayer::Create(const Style& style, const Arguments& arguments)
{
    TextEditLayer& layer = *new (*Strova::Detail::kStandardAllocator) TextEditLayer();
    const float p = layer.properties.Parse(style, arguments);
    if (const ByteView* c = FindArgument(arguments, Key("colour"))) ParseColour(*c, layer.textColour);
    if (const ByteView* c = FindArgument(arguments, Key("selection-colour"))) ParseColour(*c, layer.selectionColour);
    if (const ByteView* c = FindArgument(arguments, Key("selected-text-colour")))
        ParseColour(*c, layer.selectedTextColour);
    const auto [h, t] = layer.properties.font->GetHeightAndTail();
    // A quarter of line spacing plus font height, rounded to a multiple of p. With spacing 3,
    // height 10 and p 1, 3.25 becomes 3, so caretTop is -13: it is negative because it is measured
    // upwards from the y the line's text is placed at. The selection rectangle uses the same two
    // values, so it lines up with the caret.
    const float pad = Round((layer.properties.lineSpacing + h) * 0.25f / p) * p;
    layer.caretTop = -(pad + h);
    layer.caretHeight = t + pad + layer.properties.lineHeight;
    return layer;
}

const TextEditLayer* TextEditLayer::Find(const RAZ::Object& object)
{
    return QueryStored<const TextEditLayer>(object, LayerAddress());
}

// Answers the text itself, or as many mask characters as it has, so caret and selection indexes
// fit either one. Line breaks are masked too, which makes a masked text a single line. The circles
// come from a buffer shared through the library that only grows here; a later call with a longer
// text may move it, so use the view at once and don't keep it.
WView TextEditLayer::Shown(const RAZ::Object& object, const Array<wchar_t>& text)
{
    const ObjectOf<bool>* mask = QueryStored<const ObjectOf<bool>>(object, Address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), kMaskKey));
    if (!mask || !mask->GetValue()) return text.GetView();
    Array<wchar_t>& circles = library->cache.mask;
    while (circles.GetSize() < text.GetSize())
        circles.Push(kMaskCharacter);
    return circles.GetView().Sub(0, text.GetSize());
}

Reference<Strova::Object, false> TextEditLayer::CreateState(RAZ::Object& object) const
{
    ObjectState* s = new (*Strova::Detail::kStandardAllocator) ObjectState();
    if (auto* text = QueryStored<RAZ::Text>(object, Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()))) s->text = text;
    if (auto* edit = QueryStored<EditableTextState>(object, Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key())))
        s->editState = edit;
    // Storing the layer on the object is what lets Find reach it from the object alone.
    object.OnStoreObject(LayerAddress(), Reference<Strova::Object>(const_cast<TextEditLayer*>(this)));
    return Reference<Strova::Object, false>(s);
}

void TextEditLayer::OnAccommodate(RAZ::Object& object, Reference<Strova::Object, false>& state, Size& size,
                                  bool& wrap) const
{
    ObjectState& s = static_cast<ObjectState&>(*state.GetObject());
    auto* text = QueryStored<RAZ::Text>(object, Address(Data::Detail::TypeIndexOf<RAZ::Text>(), properties.textKey));
    // Falls back to the null instance, so the code below and OnAlign can read the text without a
    // check.
    s.text = text ? text : Strova::Detail::NullInstance<RAZ::Text>::instance;
    auto* view = QueryStored<ViewCoordinates>(object, Address(Data::Detail::TypeIndexOf<ViewCoordinates>(), Key()));
    s.view = view ? view : &GetNullView();

    // The pieces draw from the layer's font atlas, so its uploads are what must realign them.
    Font& font = const_cast<Font&>(*properties.font);
    s.fontListener = FnOfType<void()>([&object]() { object.Realign(); });
    font.GetValue().Prepend(s.fontListener);

    // Measured as laid out: a masked text as its circles.
    const WView shown = Shown(object, s.text->value);
    const Font& measuring = *properties.measuringFont;
    if (!s.text->IsKindOf(MultiLineText::kObjectType))
    {
        if (s.text->clip == 4) wrap = true;
        // The width is rounded up so that a fraction of a unit doesn't cut the last character:
        // 40.2 asks for 41.
        size = Size(std::ceil(measuring.GetTextWidth(shown)), properties.lineHeight);
    }
    else
        for (const EditLine& line : SplitEditLines(shown))
        {
            size.width = std::max(size.width, std::ceil(measuring.GetTextWidth(shown.Sub(line.start, line.length))));
            // Spacing is added after the last line as well: three lines of height 14 and spacing 2
            // add 48. An empty text still counts as one line.
            size.height += properties.lineHeight + properties.lineSpacing;
        }
    const Margin& m = properties.indent;
    size = Size(size.width + (m.right + m.left), size.height + (m.bottom + m.top));
}

// Answers where the first line's text is placed, with y one font height below the top of the
// aligned block. For a box 32 high starting at 4, font height 10 and factor 0.5, y is 4 + 11 + 10
// = 25; a multi-line text gets 4 + 10 = 14. Text wider than its box gives a negative remainder, so
// with a factor above 0 it starts left of the box.
Point TextEditLayer::GetOrigin(const Size& objectSize, WView shown, bool multiLine) const
{
    const Margin& m = properties.indent;
    const Rect box(m.left, m.top, objectSize.width - (m.left + m.right), objectSize.height - (m.top + m.bottom));
    const Font& f = *properties.font;
    const float w = f.GetTextWidth(shown);
    const float h = f.GetHeightAndTail().Get<0>();
    Point factor = kAlignOrigin[properties.textAlignment];
    // Lines run down from the top: a tall editor centring its first line would show nothing of
    // a long text, and the line and reveal queries count from the top.
    if (multiLine) factor.y = 0.0f;
    return Point(box.origin.x + Round((box.size.width - w) * factor.x),
                 box.origin.y + Round((box.size.height - h) * factor.y + h));
}

void TextEditLayer::OnAlign(RAZ::Object& object, Reference<Strova::Object, false>& state, float&) const
{
    ObjectState& s = static_cast<ObjectState&>(*state.GetObject());
    const WView c = Shown(object, s.text->value);
    s.ReleasePieces();
    const Margin& m = properties.indent;
    s.textBox = Rect(m.left, m.top, object.size.width - (m.left + m.right), object.size.height - (m.top + m.bottom));
    const EditableTextState& e = *s.editState;
    s.origin = GetOrigin(object.size, c, e.multiLine);

    const Font& f = *properties.font;
    const float step = GetStep();
    const float low = s.view->GetOffset().y + 0.0001f;
    // One step is added because a line's characters rise above its y. With step 20, offset 100 and
    // view height 60, lines with y above 100 and up to 180 get pieces; the one at 180 still
    // reaches into the view, which ends at 160.
    const float high = low + step + s.view->GetViewRange().height;
    Rect caret(s.origin.x, caretTop, 1.0f, caretHeight);
    const s64 selectionStart = e.selectionStart;
    const s64 selectionEnd = selectionStart + e.selectionLength;

    const Array<EditLine> lines = SplitEditLines(c);
    for (u32 i = 0; i < lines.GetSize(); ++i)
    {
        const EditLine& line = lines[i];
        const float y = s.origin.y + static_cast<float>(i) * step;
        const WView characters = c.Sub(line.start, line.length);
        if (low < y && y < high)
        {
            // Cuts the selection to this line, in 64 bits so that a difference below zero stays
            // negative. In "ab\r\ncd" with 1 to 5 selected, the first line gets 1 to 2 and the
            // second 4 to 5. A line outside the selection, or an empty one inside it, gives k <= 0
            // and is drawn plain.
            const s64 a = std::max<s64>(line.start, selectionStart);
            const s64 b = std::min<s64>(selectionEnd, s64(line.start) + line.length);
            const s64 k = b - a;
            if (k <= 0)
                AddText(s, f, characters, Point(s.origin.x, y), textColour);
            else
            {
                const u32 pre = static_cast<u32>(a - line.start);
                const u32 count = static_cast<u32>(k);
                float x = s.origin.x + AddText(s, f, characters.Sub(0, pre), Point(s.origin.x, y), textColour);
                // The selected run is measured before its rectangle goes in beneath it.
                Font::Text& selected = f.CreateText(characters.Sub(pre, count), Point(x, y), Size(kNormal.x, kNormal.y));
                Reference<Strova::Object> owner(&selected);
                const float w2 = selected.GetWidth();
                AddRect(s, Rect(x, y + caretTop, w2, caretHeight), selectionColour);
                s.pieces.Push(Piece{owner, selected.graphic, selectedTextColour});
                x += w2;
                AddText(s, f, characters.Sub(pre + count, line.length - pre - count), Point(x, y), textColour);
            }
        }
        // A caret between a CR and its LF stands at the end of the line the CR ends.
        const u32 p = e.caret;
        // This test stands outside the visibility check, so the caret is placed even when its line
        // is scrolled out of view. Each index from 0 to the text's length matches exactly one
        // line. In "ab\r\ncd" a caret at 3 has end 2 and next 4, so it is in the break, and the
        // min below puts it after "ab".
        const u32 end = line.start + line.length;
        const bool inBreak = p == end + 1 && line.next == end + 2;
        if ((p >= line.start && p <= end) || inBreak)
        {
            caret.origin.x = s.origin.x + f.GetTextWidth(characters.Sub(0, std::min(p - line.start, line.length)));
            caret.origin.y = caretTop + y;
        }
    }
    // Pushed last so that the caret is drawn over text and selection.
    if (e.caretVisible) AddRect(s, caret, textColour);
}

void TextEditLayer::OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool) const
{
    const ObjectState& s = static_cast<const ObjectState&>(state);
    const Core::Matrix::Clip kept = matrix.clip;
    // The cast drops the fraction, so 0.0001 is added to keep an edge computed as 29.99999 at 30.
    auto edge = [](float v) { return static_cast<s32>(v); };
    auto into = [](s32 v, s32 lo, s32 hi) { return std::min(hi, std::max(lo, v)); };
    const Point o = matrix.offset;
    const Scale sc = matrix.scale;
    Core::Matrix::Clip clip;
    // The sides reach 4 units, scaled, beyond the object, leaving room for a caret at either end
    // of the text; top and bottom get none. With offset 50, scale 2 and width 100 the clip runs
    // from 42 to 258. Clamping to the kept clip means it can only shrink, and an object wholly
    // outside ends up with an empty one.
    clip.left = into(edge(o.x - 4.0f * sc.x + 0.0001f), kept.left, kept.right);
    clip.top = into(edge(o.y + 0.0001f), kept.top, kept.bottom);
    clip.right = into(edge(o.x + (size.width + 4.0f) * sc.x + 0.0001f), kept.left, kept.right);
    clip.bottom = into(edge(o.y + size.height * sc.y + 0.0001f), kept.top, kept.bottom);
    // Puts back both the matrix's clip and the canvas's on leaving the function, even by an
    // exception; the two must agree for whatever is drawn next.
    struct Restore
    {
        Core::Matrix& m;
        Core::Matrix::Clip c;
        ~Restore()
        {
            m.clip = c;
            m.canvas->SetClip(c.left, c.top, c.right - c.left, c.bottom - c.top);
        }
    } restore{matrix, kept};
    matrix.clip = clip;
    matrix.canvas->SetClip(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    for (const Piece& piece : s.pieces)
        piece.graphic->Render(matrix.GetTransform(), ToSystem(piece.colour));
}
} // namespace Strova::RAZ::Detail
