/*
 * Animates a rebuild of the structure view: kept frames glide, new ones fade in and those of
 * removed modules fade out, while the view's size moves along. OnStartTransition decides whether
 * to animate and takes over a running transition. OnBegin records the old places, rebuilds,
 * measures the new ones and lifts the frames out of the layout. OnClock then moves them until the
 * elapsed time reaches 1, and OnSkip ends with a plain rebuild. The view's transitions list ties
 * these steps together: its last entry is the running transition, or null.
 */
#include "app/views/structure/structure_view.h"

#include "strova/glx/desktop.h"
#include "strova/glx/utilities.h"

#include <algorithm>
#include <cmath>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Transition = StructureView::Transition;

namespace
{
constexpr Strova::u8 kRenderOpacity = 7;

void LayOut(RAZ::Object& object)
{
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(object);
}

RAZ::Size Max(const RAZ::Size& a, const RAZ::Size& b)
{
    return RAZ::Size(std::max(a.width, b.width), std::max(a.height, b.height));
}

// The view's extent: what it was given or, when larger, what its content measures.
RAZ::Size Extent(const RAZ::Object& view) { return Max(view.size, view.layoutData.measured); }

RAZ::Size Cap(const RAZ::Size& size)
{
    return RAZ::Size(std::min(size.width, Transition::kMaxSize), std::min(size.height, Transition::kMaxSize));
}

float Cube(float x) { return x * x * x; }
} // namespace

// Move and fadeOut run at double speed and end at t = 0.5, while fadeIn takes the whole time. At
// 0.25 they are 0.875, 0.125 and 0.578125. t should stay within 0 to 1, as fadeIn is not clamped.
Transition::Curves Transition::CurvesAt(float t)
{
    const float a = std::min(2.0f * t, 1.0f);
    return Curves{1.0f - Cube(1.0f - a), 1.0f - Cube(1.0f - t), Cube(1.0f - a)};
}

Transition::Transition(StructureView& owner, RAZ::ViewPort::View& view) : view(&owner), viewport(&view)
{
    owner.transitions.push_back(this);
}

Transition::~Transition()
{
    // Does nothing for a transition that has ended or been taken over, as both are marked
    // finished.
    OnSkip();
    entries.clear();
}

Transition::Entry& Transition::AddEntry(ViewImpl::Frame& frame)
{
    const RAZ::Point at = RAZ::GetAbs(*view, frame);
    // The hint puts the new entry ahead of older ones for the same module, which a take-over
    // brings along. Start and end are equal until OnBegin sets a new end.
    auto placed = entries.emplace_hint(entries.lower_bound(frame.module), frame.module,
                                       Entry{Strova::Reference<ViewImpl::Frame>(&frame), at, at, kMove});
    return placed->second;
}

Transition::Entry* Transition::FindEntry(const Engine::Module* module)
{
    const auto at = entries.find(module);
    return at == entries.end() ? nullptr : &at->second;
}

void Transition::OnBegin()
{
    LayOut(*view);
    // Capped too, so no tick shows the view larger than the cap.
    startSize = Cap(Max(viewport->GetViewSize(), Extent(*view)));
    // Must happen before the rebuild, which moves the frames. The references also keep the frames
    // of removed modules alive for their fade.
    for (auto& [module, frame] : view->frames)
        AddEntry(*frame);

    view->Rebuild();
    view->RestoreKeyboardFocus();
    const RAZ::Point offset = viewport->GetOffset();
    LayOut(*view);

    endSize = Cap(Max(viewport->GetViewSize(), Extent(*view)));
    RAZ::SetBounds(*view, kKey, endSize, RAZ::kLarge);
    // The view briefly takes its final size, so the end positions and the scroll to the focus are
    // worked out on the final layout. Later the bounds pin it back to the start size.
    view->SetSize(endSize);
    LayOut(*view);
    viewport->SetOffset(offset);

    if (view->revealFocus)
    {
        view->revealFocus = false;
        ViewImpl::Frame* focused = view->FindFrame(view->group->GetFocus());
        RAZ::ViewPort* scroller = RAZ::FindContainingViewPort(*view);
        if (focused && scroller)
        {
            const RAZ::Rect r = RAZ::GetAbsRect(*view, *focused);
            scroller->Reveal(false, r.origin.x, r.size.width, 32.0f, true);
            scroller->Reveal(true, r.origin.y, r.size.height, 32.0f, true);
        }
    }
    RAZ::SetBounds(*view, kKey, startSize, startSize);

    for (auto& [module, frame] : view->frames)
    {
        Entry* entry = FindEntry(module);
        if (entry)
        {
            // A module without a parent has left the group, so its frame has no new place and
            // fades where it stands.
            if (module->GetParent())
                entry->to = RAZ::GetAbs(*view, *frame);
            else
            {
                entry->action = kDisappear;
                frame->SendBottom();
                frame->EnableMouse(false, true);
            }
        }
        else
        {
            entry = &AddEntry(*frame);
            entry->action = kAppear;
            frame->SendTop();
        }
        frame->SetPosition(entry->from);
        frame->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
        frame->SetParent(*view);
    }
}

bool Transition::OnClock(float dt)
{
    elapsed += dt;
    if (elapsed >= 1.0f)
    {
        OnSkip();
        return false;
    }
    const Curves curves = CurvesAt(elapsed);
    for (auto& [module, entry] : entries)
    {
        ViewImpl::Frame& frame = *entry.frame;
        switch (entry.action)
        {
        case kMove:
            // From x = 100 to 300 at move 0.875 gives 275; rounding keeps frames on whole units.
            frame.SetPosition(RAZ::Point(std::round(entry.from.x + (entry.to.x - entry.from.x) * curves.move),
                                         std::round(entry.from.y + (entry.to.y - entry.from.y) * curves.move)));
            break;
        case kDisappear:
            RAZ::SetOpacity(frame, kKey, curves.fadeOut, static_cast<RAZ::Detail::CStyle::Render>(kRenderOpacity));
            break;
        case kAppear:
            RAZ::SetOpacity(frame, kKey, curves.fadeIn, static_cast<RAZ::Detail::CStyle::Render>(kRenderOpacity));
            break;
        }
    }
    const RAZ::Size size(startSize.width + (endSize.width - startSize.width) * curves.move,
                         startSize.height + (endSize.height - startSize.height) * curves.move);
    RAZ::SetBounds(*view, kKey, size, size);
    view->SetSize(size);
    view->GetParent().Accommodate();
    return true;
}

void Transition::OnSkip()
{
    if (finished) return;
    // Set before the rebuild, so a nested call returns at once.
    finished = true;
    for (auto& [module, entry] : entries)
        if (entry.action == kAppear) RAZ::ClearOpacity(*entry.frame, kKey);
    view->Rebuild();
    view->RestoreKeyboardFocus();
    RAZ::ClearBounds(*view, kKey);
    auto& list = view->transitions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The finished scene may stay in the view's store until the next one; the frames of
    // removed modules go now.
    entries.clear();
}

bool StructureView::OnStartTransition()
{
    if (!HasWindow() || !viewportView) return false;
    const RAZ::Size range = viewportView->GetViewSize();
    if (range.width * range.height <= 1.0f) return false;
    // Read before the new transition is made, because its constructor appends itself to the same
    // list.
    Transition* running = transitions.back();
    auto* transition = new (*Strova::Detail::kStandardAllocator) Transition(*this, *viewportView);
    if (running)
    {
        transition->entries.swap(running->entries);
        transition->elapsed = running->elapsed;
        // Marked finished so that dropping the old transition does not trigger a rebuild in the
        // middle of the new one.
        running->finished = true;
        transitions.erase(std::remove(transitions.begin(), transitions.end(), running), transitions.end());
    }
    RAZ::Play(*this, Strova::Key(), *transition);
    return true;
}
} // namespace Tessaline
