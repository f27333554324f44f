/*
 * Draws a 128-note piano keyboard and turns mouse gestures on it into note and transaction
 * messages. Layout comes first: it fetches the containing view and picks the axis, then each align
 * rebuilds the key geometry for the current pixel size and installs the renderer that fits the
 * selection. Painting replays those graphics in a fixed order, so a change of selection ends in a
 * realign. The button and key of the gesture in progress are statics, set on click and read by
 * drag and release.
 */
#include "app/ui/keyboard.h"

#include "app/ui/note_names.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value_parsers.h"
#include "strova/glx/window.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/window.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tessaline
{
using namespace Strova;
using RAZ::Core::LayoutFunction;

bool Keyboard::st_rmb = false;
u8 Keyboard::st_key = 0;

namespace
{
constexpr wchar_t kPlayNote[] = L"Play Note";
// Per pitch class: the white key's rectangle (offset, width) in semitones from its column.
constexpr float kWhites[12][2] = {{0.0f, 1.5f}, {0.0f, 0.0f}, {-0.5f, 2.0f}, {0.0f, 0.0f}, {-0.5f, 1.5f}, {0.0f, 1.5f},
                                  {0.0f, 0.0f}, {-0.5f, 2.0f}, {0.0f, 0.0f}, {-0.5f, 2.0f}, {0.0f, 0.0f}, {-0.5f, 1.5f}};
// Bit n is set when pitch class n is a white key: bits 0, 2, 4, 5, 7, 9 and 11. Note 61 has class
// 1, whose bit is clear, so it is black.
constexpr u32 kWhiteMask = 0xAB5;
constexpr float kBlackOffsets[5] = {1, 3, 6, 8, 10};
// The right edge of each white key within an octave. These must agree with kWhites: class 2 starts
// at 2 - 0.5 = 1.5 and is 2 wide, so it ends at the 3.5 listed here.
constexpr float kSeparators[7] = {1.5f, 3.5f, 5.0f, 6.5f, 8.5f, 10.5f, 12.0f};

bool IsWhite(u32 note) { return ((kWhiteMask >> (note % 12)) & 1) != 0; }

using Points = std::vector<System::Point<float>>;

System::Graphic& Make(System::Primitive kind, const Points& points)
{
    return RAZ::Core::desktop->renderer->CreatePrimitives(
        kind, ArrayViewOfType<const System::Point<float>>(points.data(), static_cast<u32>(points.size())), 0, 1.0f);
}

// Builds in (note, length) coordinates and writes the axis' own (x, y) pairs.
struct Builder
{
    bool y;
    Points points;

    void Add(float note, float length)
    {
        points.push_back(y ? System::Point<float>{length, note} : System::Point<float>{note, length});
    }
    // Two triangles over [n0, n1] x [l0, l1].
    void Rectangle(float n0, float l0, float n1, float l1)
    {
        Add(n0, l0), Add(n0, l1), Add(n1, l0);
        Add(n1, l0), Add(n1, l1), Add(n0, l1);
    }
};

// Returns null and leaves the colour as it was when the style has no text under the key, so
// callers keep their present colour. Non-null says that a text was found, not that it parsed.
const RAZ::Colour* ParseStyleColour(const RAZ::Style& style, Key key, RAZ::Colour& colour)
{
    Strova::Object* text = nullptr;
    style.OnQueryObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), key), text);
    if (!text || !text->Is<ObjectOf<Array<char>>>()) return nullptr;
    const Array<char>& value = static_cast<ObjectOf<Array<char>>*>(text)->GetValue();
    RAZ::Detail::ParseColour(RAZ::Detail::ByteView(value.GetData(), value.GetSize()), colour);
    return &colour;
}
} // namespace

struct Keyboard::Private
{
    // Stateless: one shared instance per axis and selection, never released.
    template <bool kY, bool kSelection> class Renderer : public RAZ::Core::Renderer
    {
    public:
        static Renderer& Self()
        {
            static Renderer* st_self = new (*Strova::Detail::kStandardAllocator) Renderer();
            return *st_self;
        }
        // Empty because the instance is a shared static that has to outlive the keyboards using
        // it.
        void OnDelete() const override {}
        void OnDraw(RAZ::Core::Matrix& m, RAZ::Object& object, bool) override { Paint(m, static_cast<Keyboard&>(object), kSelection); }
    };

    // The selection graphics are null while nothing is selected, so selected must match what Build
    // made last; Build keeps the two in step by swapping the renderer.
    static void Paint(RAZ::Core::Matrix& m, Keyboard& k, bool selected)
    {
        const RAZ::Point savedOffset = m.offset;
        const RAZ::Scale savedScale = m.scale;
        // The position is in the parent's units, so the offset has to be worked out before the
        // scale is multiplied.
        m.offset = RAZ::Point(k.position.x * m.scale.x + m.offset.x, k.position.y * m.scale.y + m.offset.y);
        m.scale = RAZ::Scale(k.scale.x * m.scale.x, k.scale.y * m.scale.y);
        const RAZ::Point offset = m.offset;
        const RAZ::Scale scale = m.scale;
        {
            // The white background covers the view's visible range instead of the 128 notes, which
            // also fills the area beside the keys when the view shows more.
            const RAZ::Point from = k.view->GetOffset();
            const RAZ::Size range = k.view->GetViewRange();
            m.offset = RAZ::Point(offset.x + from.x * scale.x, offset.y + from.y * scale.y);
            m.scale = RAZ::Scale(range.width * scale.x, range.height * scale.y);
            RAZ::Detail::kSolidRectangle->Render(m.GetTransform(), RAZ::Detail::ToSystem(k.whiteColour));
            m.offset = offset;
            m.scale = scale;
        }
        // Goes under the separators and black keys, as a white key's rectangle spans the full key
        // length and would cover them. The black selection goes on top of the black keys for the
        // same reason.
        if (selected) k.whiteSelection->Render(m.GetTransform(), RAZ::Detail::ToSystem(k.selectedWhiteColour));
        k.separators->Render(m.GetTransform(), RAZ::Detail::ToSystem(k.blackColour));
        // A soft outline: the black keys shifted by half a pixel each way, then the keys.
        constexpr float kShifts[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
        for (const auto& s : kShifts)
        {
            // Added after scaling, so the shift keeps its size at any zoom.
            m.offset = RAZ::Point(offset.x + s[0], offset.y + s[1]);
            k.blackKeys->Render(m.GetTransform(), RAZ::Detail::ToSystem(k.outlineColour));
        }
        m.offset = offset;
        k.blackKeys->Render(m.GetTransform(), RAZ::Detail::ToSystem(k.blackColour));
        if (selected) k.blackSelection->Render(m.GetTransform(), RAZ::Detail::ToSystem(k.selectedBlackColour));
        m.offset = savedOffset;
        m.scale = savedScale;
    }

    template <bool kY> static void Accommodate(RAZ::Object& object, Strova::Object&)
    {
        object.layoutData.measured = kY ? RAZ::Size(1.0f, 128.0f) : RAZ::Size(128.0f, 1.0f);
    }

    template <bool kY> static void Align(RAZ::Object& object, Strova::Object&) { Build(static_cast<Keyboard&>(object), kY); }

    // Remakes all geometry from the pixel size and the selection. Coordinates are (note, length)
    // with length 0 at the front edge along x; Builder swaps the pair for y.
    static void Build(Keyboard& k, bool y)
    {
        const RAZ::Size pixel = k.view->GetPixelSize();
        const float pn = y ? pixel.height : pixel.width;
        const float pl = y ? pixel.width : pixel.height;
        // Rounds to whole pixels so that edges stay sharp: with pn = 0.25, 1.6 becomes 6 * 0.25 =
        // 1.5. A pixel size of zero leaves the value alone instead of dividing by it.
        const auto snap = [pn](float v) { return pn > 0.0f ? std::rint(v / pn) * pn : v; };
        const float depth = pl > 0.0f ? std::rint(0.36f / pl) * pl : 0.36f;
        // Along y the key length is mirrored: the black keys start at the back edge, x = 0.
        const auto len = [y](float l) { return y ? 1.0f - l : l; };
        // The edge where black keys begin. Unsnapped, they span 0.36 to 1 along x, and 0 to 0.64
        // along y.
        const float t = len(depth);
        Builder lines{y, {}}, blacks{y, {}};
        // 128 is not a multiple of 12, so it takes eleven octaves to reach note 127; the last one
        // starts at 120.
        for (int b = 0; b <= 120; b += 12)
        {
            for (float s : kBlackOffsets)
            {
                const float x0 = snap(static_cast<float>(b) + s);
                blacks.Rectangle(x0, t, x0 + 1.0f, len(1.0f));
            }
            for (float s : kSeparators)
            {
                // Half a pixel moves the line from a pixel boundary to the middle of a pixel.
                const float x = snap(static_cast<float>(b) + s) + pn / 2.0f;
                // No black key lies between classes 4 and 5 or between 11 and the next 0, so these
                // two lines run the whole key length. The others stop at the black key above them.
                const bool full = s == 5.0f || s == 12.0f;
                if (y)
                    lines.Add(x, full ? 0.0f : t), lines.Add(x, 1.0f + pl);
                else
                    lines.Add(x, 0.0f), lines.Add(x, full ? 1.0f + pl : t + pl);
            }
        }
        k.separators = &Make(System::kPrimitiveLines, lines.points);
        k.blackKeys = &Make(System::kPrimitiveTriangles, blacks.points);
        k.whiteSelection = Reference<System::Graphic>();
        k.blackSelection = Reference<System::Graphic>();
        // With no selection the plain renderer is installed, which never touches the two
        // references just cleared.
        if (k.selection.GetSize() == 0)
        {
            y ? k.SetRenderer(Renderer<true, false>::Self(), k.zindex) : k.SetRenderer(Renderer<false, false>::Self(), k.zindex);
            return;
        }
        Builder whites{y, {}}, black{y, {}};
        for (u32 i = 0; i < k.selection.GetSize(); ++i)
        {
            const u32 n = k.selection.GetKey(i);
            const u8 v = k.selection.GetValue(i);
            const float note = static_cast<float>(n);
            if (v == 1 && !IsWhite(n))
                black.Rectangle(snap(note), t, snap(note) + 1.0f, len(1.0f));
            else if (v == 1)
            {
                // The rectangle can start left of the note's own column: note 62 has class 2, so
                // it covers 61.5 to 63.5 before snapping.
                const float x0 = snap(note + kWhites[n % 12][0]);
                whites.Rectangle(x0, 0.0f, x0 + snap(kWhites[n % 12][1]), 1.0f);
            }
            else
                whites.Rectangle(snap(note), 0.0f, snap(note) + static_cast<float>(v), 1.0f);
        }
        // Both graphics are made even if one has no points, for example when just black keys are
        // marked, because the selecting renderer draws both.
        k.whiteSelection = &Make(System::kPrimitiveTriangles, whites.points);
        k.blackSelection = &Make(System::kPrimitiveTriangles, black.points);
        y ? k.SetRenderer(Renderer<true, true>::Self(), k.zindex) : k.SetRenderer(Renderer<false, true>::Self(), k.zindex);
    }

    static bool AlongY(const Keyboard& k) { return (k.layoutData.layoutFlags & RAZ::kFlowY) != 0; }

    static float AlongAxis(const Keyboard& k)
    {
        const RAZ::Point p = RAZ::GetMousePosition(k);
        return AlongY(k) ? p.y : p.x;
    }

    static void ShowNote(Keyboard& k, u8 key)
    {
        if (ShellHooks* hooks = FindShellHooks(k))
            if (ValueDisplay* display = hooks->GetValueDisplay())
                display->Display(Array<wchar_t>(ArrayViewOfType<const wchar_t>(kPlayNote)), NoteNumberToText(unsigned{key}));
    }

    // The fraction is dropped and the result limited before the cast, since converting an
    // out-of-range float to u8 is undefined: 60.9 gives 60, -3.2 gives 0 and 130 gives 127. The
    // place across the key plays no part, so each semitone column is its own key even in front of
    // the black keys.
    static u8 KeyAt(float position) { return static_cast<u8>(std::clamp(std::trunc(position), 0.0f, 127.0f)); }
};

Keyboard::Keyboard()
    : whiteColour(RAZ::kWhite), blackColour(RAZ::kBlack), view(&RAZ::Detail::GetNullView())
{
    SetMouseCursor(static_cast<u8>(System::kCursorHand));
}

Keyboard::~Keyboard() = default;

// A note holds one value, so selecting it again replaces the earlier one.
void Keyboard::Select(u8 note, u8 value)
{
    selection.Retrieve(note) = value;
    Realign();
}

void Keyboard::Deselect(u8 note)
{
    // Search gives a negative index for a note that is not selected, which makes deselecting it
    // harmless.
    const s32 at = selection.Search(note);
    if (at >= 0) selection.Remove(static_cast<u32>(at));
    Realign();
}

void Keyboard::ClearSelection()
{
    selection.Clear();
    Realign();
}

void Keyboard::OnSetStyle(const RAZ::Style& style)
{
    ParseStyleColour(style, Key("bg"), whiteColour);
    // The outline follows the black colour at a quarter of full opacity; without the key it keeps
    // its own default.
    if (ParseStyleColour(style, Key("black-colour"), blackColour))
        outlineColour = RAZ::Colour{blackColour.r, blackColour.g, blackColour.b, 0.25f};
    // One colour for both kinds of key takes precedence: the two separate keys are looked up just
    // when this one is absent.
    if (ParseStyleColour(style, Key("selected-colour"), selectedWhiteColour))
        selectedBlackColour = selectedWhiteColour;
    else
    {
        ParseStyleColour(style, Key("selected-white-colour"), selectedWhiteColour);
        ParseStyleColour(style, Key("selected-black-colour"), selectedBlackColour);
    }
}

void Keyboard::OnSetLayout(Strova::Object&, LayoutFunction& accommodateFunction, LayoutFunction& alignFunction)
{
    ApplyStyle();
    const bool y = Private::AlongY(*this);
    accommodateFunction = y ? &Private::Accommodate<true> : &Private::Accommodate<false>;
    alignFunction = y ? &Private::Align<true> : &Private::Align<false>;
    // Build takes the pixel size from this view. Until now it is the null view set by the
    // constructor.
    view = &RAZ::GetContainingView(*this);
}

u8 Keyboard::OnMouseClick(u8 flags)
{
    st_rmb = (flags & 1) != 0;
    st_key = Private::KeyAt(Private::AlongAxis(*this));
    if (st_rmb)
    {
        // The right button moves an existing single selection, so it does nothing with none or
        // several.
        if (selection.GetSize() != 1) return RAZ::Core::kMouseCaptureNone;
        selection.Clear();
        selection.Insert(st_key, u8{0});
        RAZ::TransactionMsg::Emit(*this, RAZ::kTransactionBegin, u32{st_key});
        Realign();
        return RAZ::Core::kMouseCaptureDrag;
    }
    PlayNoteMsg::Emit(*this, true, st_key);
    Private::ShowNote(*this, st_key);
    return RAZ::Core::kMouseCaptureDrag;
}

void Keyboard::OnMouseDrag(const RAZ::Point&)
{
    // Kept before st_key is overwritten, as the note-off below has to name the key that is
    // sounding.
    const u8 previous = st_key;
    st_key = Private::KeyAt(Private::AlongAxis(*this));
    if (st_rmb)
    {
        selection.Clear();
        selection.Insert(st_key, u8{0});
        // Sent on each drag event, even if the key is unchanged, unlike the note messages below.
        RAZ::TransactionMsg::Emit(*this, RAZ::kTransactionPerform, u32{st_key});
    }
    else if (st_key != previous)
    {
        // The old note ends before the new one starts. Moving within one key sends nothing, so the
        // note is not struck again.
        PlayNoteMsg::Emit(*this, false, previous);
        PlayNoteMsg::Emit(*this, true, st_key);
        Private::ShowNote(*this, st_key);
    }
    Realign();
}

void Keyboard::OnMouseRelease()
{
    if (st_rmb) RAZ::TransactionMsg::Emit(*this, RAZ::kTransactionEnd, u32{st_key});
    PlayNoteMsg::Emit(*this, false, st_key);
}
} // namespace Tessaline
