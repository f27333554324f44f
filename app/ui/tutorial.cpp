/*
 * Shows a step-by-step guide over a main view: a dark veil with a gap around one control, a ring,
 * and a callout with an OK button. The constructor hands the guide to the main view, which holds
 * it until a clock tick finds no dialog in the way and puts it into the window. Each OK then runs
 * Next, which removes the old step and builds the following one, while the clock runs Follow to
 * keep the step on its control. Finishing only stores a flag and sets ending; a later tick takes
 * the guide down. The spotlight rectangle is shared by the step code and the drawing code.
 */
#include "app/ui/tutorial.h"

#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/geometry.h"
#include "strova/glx/graphic_layer.h"
#include "strova/glx/library.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/gl/renderer.h"

#include <cmath>

namespace Tessaline
{
using namespace Strova;

const ObjectClass Tutorial::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Tutorial>::value,
                                        "Tessaline::Tutorial", Key("Tessaline::Tutorial"));

namespace
{
constexpr Key kQuickStart("QuickStart");
constexpr Key kIndicator("Indicator"), kFrame("Frame"), kOK("OK");

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
const RAZ::Style& Child(const RAZ::Style& style, Key name) { return *style.QueryChildByID(name, &NullStyle()); }
RAZ::Object& NewObject() { return *new (*Strova::Detail::kStandardAllocator) RAZ::Object(); }

// Objects are stored by type with an empty key. Storing, querying and removing must all use these
// same addresses to meet the same object.
Address GuideAddress() { return Address(Data::Detail::TypeIndexOf<Tutorial>(), Key()); }
Address SpotlightAddress() { return Address(ObjectOf<RAZ::Rect>::GetTypeIndex(), Key()); }

void StoreFinished()
{
    // Without a library nothing is stored, and ShouldView then goes on answering true.
    if (Quib::Library* library = Quib::Library::Get()) Quib::Detail::StoreFlag(library->GetSettings(), kQuickStart, false);
}

// Depth first, parents before children.
RAZ::Object* FindByID(RAZ::Object& root, Key id)
{
    if (root.GetID() == id) return &root;
    for (RAZ::Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
        if (RAZ::Object* found = FindByID(static_cast<RAZ::Object&>(*c), id)) return found;
    return nullptr;
}

RAZ::Point AbsolutePosition(const RAZ::Object& object)
{
    // GetParent returns a reference, so the top of the tree shows up as the null instance and not
    // as a null pointer; the walk stops at either.
    const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    RAZ::Point p(0, 0);
    for (const RAZ::Object* o = &object; o && o != none; o = &o->GetParent())
    {
        p.x += o->position.x;
        p.y += o->position.y;
    }
    return p;
}

// The veil and the spotlight it leaves out.
class Renderer final : public System::Graphic
{
public:
    Renderer(System::Graphic& maskGraphic, System::Graphic& veilGraphic) : mask(&maskGraphic), veil(&veilGraphic) {}
    void Render(const System::Transform& transform, const System::Colour&) const override
    {
        // The mask applies to what is drawn while it is set, so it is cleared right after the veil
        // or later drawing would be cut as well. The colour passed in is ignored: the veil is
        // black at a fixed opacity.
        System::Renderer& renderer = *RAZ::library->renderer;
        renderer.SetMask(*mask, transform, true);
        veil->Render(transform, System::Colour{0.0f, 0.0f, 0.0f, Detail::kVeilAlpha});
        renderer.ClearMask();
    }
    Reference<System::Graphic> mask;
    Reference<System::Graphic> veil;
};

// One way to put the callout beside the spotlight: the alignment looked up for the frame, the
// state that turns the arrow, and the direction the callout slides in from. The first entry sits
// below, points north and starts 64 lower.
struct Placement
{
    u8 alignment;
    const char* arrow;
    float slideX, slideY;
};

// Below, left, right, above, then the four corners.
constexpr Placement kPlacements[8] = {
    {1, "North", 0, 1},      {5, "East", -1, 0},     {3, "West", 1, 0},       {7, "South", 0, -1},
    {2, "NorthEast", -1, 1}, {0, "NorthWest", 1, 1}, {8, "SouthEast", -1, -1}, {6, "SouthWest", 1, -1},
};
} // namespace

struct Tutorial::Private
{
    // The clock function picks one of the two by the ending flag: true for a guide waiting or
    // showing, false for one being taken down.
    template <bool kStart> static void OnClock(Tutorial& guide);
    static void Next(Tutorial& guide);
    static void Finish(Tutorial& guide);
    static void Follow(Tutorial& guide);
    static void CreateTarget(Tutorial& guide, RAZ::Object& control, bool animate);
    static void CreateText(Tutorial& guide, RAZ::Object& control, bool animate = true);
    static bool IsFullyVisible(RAZ::Object& frame);

    static const RAZ::Style& Style() { return Detail::ProductStyle(Key("Tutorial")); }
    static void SetClock(Tutorial& guide, bool start);
    static void RemoveByID(Tutorial& guide, Key id, bool animate = true)
    {
        if (RAZ::Object* found = FindByID(guide, id))
        {
            // An object that fades out stays in the tree for a while. Clearing its ID first keeps
            // later searches from finding it in place of the new ring or frame, which get the same
            // ID.
            found->SetID(Key());
            if (animate)
                RAZ::Exit(*found, true);
            else
                found->Detach();
        }
    }
    static RAZ::Rect TargetBox(const RAZ::Object& control)
    {
        return Detail::GetTutorialTargetRect(AbsolutePosition(control), control.size);
    }
};

// Before the guide has a window each tick tries to show it; afterwards each tick only follows the
// control.
template <> void Tutorial::Private::OnClock<true>(Tutorial& guide)
{
    if (guide.HasWindow())
    {
        Follow(guide);
        return;
    }
    // The clock stays connected, so this is asked again at each tick until the dialog is gone.
    if (guide.prefsDialog && guide.prefsDialog->HasWindow()) return;
    guide.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    guide.SetParent(*guide.mainView);
    // The main view's stored hold is dropped next. This reference keeps the guide alive through
    // the removal and the calls after it.
    Reference<Tutorial, false> keep(&guide);
    guide.mainView->OnRemoveObject(GuideAddress());
    RAZ::Enter(guide, RAZ::kEnterFade);
    Next(guide);
}

// The clock is left first on both paths, so this runs once. On the second path the removal may
// destroy the guide, so nothing may touch it afterwards.
template <> void Tutorial::Private::OnClock<false>(Tutorial& guide)
{
    if (guide.HasWindow())
    {
        guide.clockListener.Leave();
        RAZ::Exit(guide, true);
        return;
    }
    guide.clockListener.Leave();
    // Never shown: the main view's hold was the last.
    guide.mainView->OnRemoveObject(GuideAddress());
}

void Tutorial::Private::SetClock(Tutorial& guide, bool start)
{
    // The function stays: it may be the one running.
    guide.ending = !start;
    if (RAZ::Core::desktop) RAZ::Core::desktop->ConnectOnClock(guide.clockListener);
}

// Reached from the last step's OK and from the exit button alike, so leaving early also counts as
// having seen the guide.
void Tutorial::Private::Finish(Tutorial& guide)
{
    StoreFinished();
    SetClock(guide, false);
}

void Tutorial::Private::Next(Tutorial& guide)
{
    for (;;)
    {
        RemoveByID(guide, kIndicator);
        RemoveByID(guide, kFrame);
        // Reset before the search, so that with no step left Follow has no target to work on.
        guide.target.Reset();
        if (guide.stepIndex >= guide.steps.GetSize())
        {
            Finish(guide);
            return;
        }
        const Key key = guide.steps[guide.stepIndex++];
        RAZ::Object* control = guide.HasWindow() ? FindByID(guide.GetWindow().GetContent(), key) : nullptr;
        // A control this view lacks is skipped without a word.
        if (!control) continue;
        CreateText(guide, *control);
        guide.target = *control;
        // stepIndex already points past the step being shown: with three mandatory steps the two
        // are equal while the third shows. A forced guide offers the way out from its first step.
        // The parent check keeps the button from being added twice.
        if ((guide.stepIndex == guide.mandatoryCount || guide.forced) && &guide.exitButton.GetParent() != &guide)
        {
            RAZ::Play(guide.exitButton, Key(0u), RAZ::CreateFade(guide.exitButton, Key(0u), 0, 1, 0.5f, RAZ::kEaseIn));
            guide.exitButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationFar);
            guide.exitButton.SetParent(guide);
        }
        return;
    }
}

// Each tick while a step shows: the step goes where its control went, and a control that
// left the window is passed over as one that was never there.
void Tutorial::Private::Follow(Tutorial& guide)
{
    // The target does not keep its control alive, so this is asked before it is dereferenced.
    if (guide.ending || !guide.target.IsAlive()) return;
    RAZ::Object& control = *guide.target;
    if (!control.HasWindow() || &control.GetWindow() != &guide.GetWindow())
    {
        Next(guide);
        return;
    }
    // The guide's size counts as well as the control's box, because it decides which placement
    // fits. When both are unchanged the tick does nothing; otherwise ring and callout are rebuilt
    // without animation.
    if (TargetBox(control) == guide.targetBox && guide.size == guide.placedIn) return;
    RemoveByID(guide, kIndicator, false);
    RemoveByID(guide, kFrame, false);
    CreateText(guide, control, false);
}

void Tutorial::Private::CreateTarget(Tutorial& guide, RAZ::Object& control, bool animate)
{
    const RAZ::Rect t = TargetBox(control);
    // Kept without the margin added below, since Follow compares it with a fresh TargetBox.
    guide.targetBox = t;
    // A reference into the stored object: writing here changes the rectangle that
    // CreateTutorialGraphic reads. The margin is 16 on each side, so a box of 48 x 48 at (96, 86)
    // becomes 80 x 80 at (80, 70).
    RAZ::Rect& s = guide.spotlight->GetValue();
    s = RAZ::Rect(RAZ::Point(t.origin.x - 16, t.origin.y - 16), RAZ::Size(t.size.width + 32, t.size.height + 32));
    RAZ::Object& ring = NewObject();
    Reference<RAZ::Object, false> keep(&ring);
    ring.SetStyle(Child(Style(), Key("Circle")));
    ring.position = s.origin;
    ring.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
    ring.SetParent(guide);
    RAZ::SetBounds(ring, Key(), s.size, RAZ::kLarge);
    ring.SetID(kIndicator);
    if (animate) RAZ::Enter(ring, RAZ::kEnterFade);
    guide.Realign();
}

bool Tutorial::Private::IsFullyVisible(RAZ::Object& frame)
{
    RAZ::Object& parent = frame.GetParent();
    // Position and size are only current after a layout, and the frame has just been given a new
    // anchor. The lowest 40 of the parent stay free: in a height of 600 the frame may reach down
    // to 560.
    RAZ::Detail::UpdateNow(parent);
    const RAZ::Point p = frame.position;
    const RAZ::Size s = frame.size;
    return p.x >= 0 && p.y >= 0 && p.x + s.width <= parent.size.width && p.y + s.height <= parent.size.height - 40;
}

void Tutorial::Private::CreateText(Tutorial& guide, RAZ::Object& control, bool animate)
{
    // The target box is computed from positions and sizes, so pending layout is done first.
    RAZ::Detail::UpdateNow(guide.GetParent());
    RAZ::Detail::UpdateNow(control);
    CreateTarget(guide, control, animate);
    guide.placedIn = guide.size;
    const RAZ::Rect s = guide.spotlight->GetValue();
    const float x = s.origin.x, y = s.origin.y, w = s.size.width, h = s.size.height;
    const HintEntry* hint = GetHint(control);
    // A control without a hint still gets its step, with an empty entry.
    const HintEntry entry = hint ? *hint : HintEntry();

    const RAZ::Style& frameStyle = Child(Style(), kFrame);
    RAZ::Object& text = NewObject();
    Reference<RAZ::Object, false> keepText(&text);
    text.SetStyle(Child(frameStyle, Key("Text")));
    Detail::MakeHint(text, entry, 1.0f);
    Reference<RAZ::Button, false> ok(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(L"OK")));
    ok->SetStyle(Child(Style(), kOK));
    ok->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    ok->SetID(kOK);
    ok->SetParent(text);

    RAZ::Object& frame = NewObject();
    Reference<RAZ::Object, false> keepFrame(&frame);
    frame.SetStyle(frameStyle);
    frame.SetID(kFrame);
    // Three objects are nested: the frame is placed and faded, inner carries the slide, and text
    // holds the content. The slide therefore does not disturb the position that IsFullyVisible
    // checks.
    RAZ::Object& inner = NewObject();
    Reference<RAZ::Object, false> keepInner(&inner);
    inner.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
    inner.SetParent(frame);
    text.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    text.SetParent(inner);

    const float cx = std::rint(x + w / 2), cy = std::rint(y + h / 2);
    // In the same order as kPlacements, since both are read with one index. For a spotlight of 80
    // x 80 at (80, 70) the first anchor is (120, 150), the middle of its lower edge.
    const RAZ::Point anchors[8] = {{cx, y + h}, {x, cy}, {x + w, cy}, {cx, y}, {x, y + h}, {x + w, y + h}, {x, y}, {x + w, y}};
    for (u32 i = 0; i < 8; ++i)
    {
        const Placement& p = kPlacements[i];
        Reference<Strova::Object> point(new (*Strova::Detail::kStandardAllocator) ObjectOf<RAZ::Point>(anchors[i]));
        frame.OnStoreObject(Address(ObjectOf<RAZ::Point>::GetTypeIndex(), Key()), std::move(point));
        const u8* o = RAZ::Detail::kAlignmentToOrientation[p.alignment];
        frame.SetAlignment(3, o[0], o[1]);
        // The frame has to be in the guide before its fit can be tested, so it is placed for each
        // try and the first that fits is kept. If none fits, it stays at the eighth placement
        // without an arrow.
        frame.SetParent(guide);
        if (!IsFullyVisible(frame)) continue;
        RAZ::Object& arrow = NewObject();
        Reference<RAZ::Object, false> keepArrow(&arrow);
        arrow.SetStyle(Child(frameStyle, Key("Arrow")));
        arrow.SetAlignment(RAZ::kPositioningFloat, o[0], o[1]);
        arrow.SetState(Key(std::string_view(p.arrow)), 0);
        arrow.SetParent(inner);
        // The move puts the callout at its slide offset itself, inside a placeholder at the
        // origin; set there first, the offset would stay once the move ends.
        // Placed again after its control moved, it shows at once.
        if (animate)
            RAZ::Play(inner, Key(), RAZ::CreateMove(inner, 0.5f, RAZ::Point(p.slideX * 64, p.slideY * 64), RAZ::Point(0, 0), RAZ::kEaseOut));
        break;
    }
    // The library's own enter fade is skipped in both cases, so a callout that is only placed
    // again appears at full opacity.
    RAZ::SkipEnter(frame, RAZ::kEnterFade);
    if (animate) RAZ::Play(frame, Key(0u), RAZ::CreateFade(frame, Key(0u), 0, 1, 0.5f, RAZ::kEaseInModerate));
}

// Leaves a new guide running but not yet visible: connected to the clock and held by the main
// view. The dialog may be null, and then the guide does not wait.
Tutorial::Tutorial(RAZ::Object& view, RAZ::Object* dialog, bool isForced)
    : mainView(&view), prefsDialog(dialog), forced(isForced), exitButton(Array<wchar_t>(L"Exit QuickStart Guide"))
{
    m_class = &kObjectType;
    const RAZ::Style& style = Private::Style();
    exitButton.SetStyle(Child(style, Key("Skip")));
    // Uses the same key as the fade in Next, which takes this opacity from 0 to 1.
    RAZ::SetOpacity(exitButton, Key(0u), 0.0f);
    RAZ::SetGraphicLayerRedrawFn(*this, [](RAZ::Object& guide) -> System::Graphic& {
        return Detail::CreateTutorialGraphic(guide);
    }, Key());
    SetStyle(style);
    RAZ::SkipExit(*this, false);
    clockListener = [this](float) {
        if (ending)
            Private::OnClock<false>(*this);
        else
            Private::OnClock<true>(*this);
    };
    Private::SetClock(*this, true);
    spotlight = Reference<ObjectOf<RAZ::Rect>, false>(new (*Strova::Detail::kStandardAllocator) ObjectOf<RAZ::Rect>());
    // Stored under the address that the redraw function queries, so that both work on one
    // rectangle.
    OnStoreObject(SpotlightAddress(), Reference<Strova::Object>(spotlight.Get()));
    Reference<Strova::Object> self(this);
    mainView->OnStoreObject(GuideAddress(), std::move(self));
}

Tutorial::~Tutorial()
{
    // The clock function captures this and must not be called once the guide is gone. The exit
    // button is a member, so it leaves its parent before it is destroyed.
    clockListener.Leave();
    exitButton.Detach();
}

// Keeps the file and sorts its steps so that mandatory ones come first, each group in order of
// registration: optional A, then mandatory B and C, give B, C, A with a mandatoryCount of 2.
// Register before the first step shows, since stepIndex is not adjusted when an insert shifts the
// list.
void Tutorial::RegisterHintFile(HintFile& file)
{
    hintFiles.Push(Reference<HintFile, false>(&file));
    for (const HintEntry& entry : file.entries)
    {
        const u8 flags = HintFlags(entry);
        if (!(flags & kHintStep)) continue;
        if (flags & kHintMandatory)
            steps.Insert(mandatoryCount++, HintKey(entry));
        else
            steps.Push(HintKey(entry));
    }
}

bool Tutorial::ShouldView()
{
    Quib::Library* library = Quib::Library::Get();
    // A setting that was never stored counts as true, so the guide shows until it has been
    // finished once.
    return !library || Quib::Detail::GetFlag(library->GetSettings(), kQuickStart, true);
}

bool Tutorial::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kMouseDown) return false;
    if (source.GetID() == kOK)
        Private::Next(*this);
    else if (&source == &exitButton)
        Private::Finish(*this);
    // Every other press that arrives here is consumed too, though it does nothing.
    return true;
}

namespace Detail
{
// Returns a circle's box, or a flat one for a long control. A control of 40 x 20 at (100, 100) has
// halves 20 and 10, so r is 24 and the box is 48 x 48 at (96, 86). One of 200 x 20 at the origin
// has a ratio near 10, above 4, and gets 80 x 20 at (60, 0). The 0.01 avoids a division by zero:
// an empty control gets 8 x 8.
RAZ::Rect GetTutorialTargetRect(const RAZ::Point& position, const RAZ::Size& size)
{
    const float hx = std::rint(size.width * 0.5f), hy = std::rint(size.height * 0.5f);
    const float big = std::max(hx, hy), small = std::min(hx, hy);
    const RAZ::Point c(position.x + hx, position.y + hy);
    if (big / (0.01f + small) > 4)
        return RAZ::Rect(RAZ::Point(c.x - 4 * small, c.y - small), RAZ::Size(8 * small, 2 * small));
    const float r = big + 4;
    return RAZ::Rect(RAZ::Point(c.x - r, c.y - r), RAZ::Size(2 * r, 2 * r));
}

System::Graphic& CreateTutorialGraphic(RAZ::Object& guide)
{
    Strova::Object* found = nullptr;
    guide.OnQueryObject(SpotlightAddress(), found);
    // A guide object without a stored spotlight gets an empty one. The raw pointer stays usable
    // after the move because the guide now holds the object.
    if (!found || !found->Is<ObjectOf<RAZ::Rect>>())
    {
        Reference<Strova::Object> made(new (*Strova::Detail::kStandardAllocator) ObjectOf<RAZ::Rect>());
        found = made.GetObject();
        guide.OnStoreObject(SpotlightAddress(), std::move(made));
    }
    const RAZ::Rect spot = static_cast<ObjectOf<RAZ::Rect>*>(found)->GetValue();
    const RAZ::Size unit(1, 1);
    System::Graphic& mask = RAZ::Detail::CreateFill(RAZ::Detail::kShapeEllipse, spot, nullptr, unit, true);
    System::Graphic& veil =
        RAZ::Detail::CreateFill(RAZ::Detail::kShapeRectangle, RAZ::Rect(RAZ::Point(0, 0), guide.size), nullptr, unit, false);
    return *new (*Strova::Detail::kStandardAllocator) Renderer(mask, veil);
}
} // namespace Detail
} // namespace Tessaline
