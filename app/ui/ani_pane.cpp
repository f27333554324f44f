/*
 * Enter does the work: it retires the active slot with a fade that ends in a detach, then puts the
 * new content into the next of three slots and starts its slide and fade. The slots hold
 * references, so an outgoing content stays alive at least until its slot is used again, three
 * entries later.
 */
#include "app/ui/ani_pane.h"

#include "strova/core/weak_reference.h"
#include "strova/glx/animation.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"

namespace Tessaline::Detail
{
using namespace Strova;

AniPane::AniPane() : placeholder(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
{
    placeholder->EnableMouse(false, false);
    // The shared placeholder gives every slot an object from the start.
    for (Slot& slot : slots)
        slot.object = placeholder;
    EnableAutoFit(false, false, false);
    EnableClip(true, true);
}

AniPane::~AniPane()
{
    Clear();
    for (Slot& slot : slots)
        slot.object = nullptr;
    placeholder = nullptr;
}

RAZ::Object& AniPane::Enter(RAZ::Object& content, bool reverse)
{
    for (Slot& slot : slots)
    {
        if (!slot.active) continue;
        slot.active = false;
        RAZ::Object& old = *slot.object;
        old.EnableMouse(false, false);
        auto& fadeOut = static_cast<RAZ::PlayList&>(*new (*Strova::Detail::kStandardAllocator) RAZ::PlayList());
        fadeOut.AddScene(RAZ::CreateFade(old, Key(), RAZ::GetOpacity(old, Key()), 0.0f, 0.25f, RAZ::kLinear));
        // The slot may be reused before the fade ends, so the callback holds the old content
        // weakly and checks for the null instance.
        Strova::Detail::WeakReference<RAZ::Object> weak(old);
        fadeOut.AddScene(RAZ::CreateCallback(FnOfType<void()>([weak]() {
            if (weak.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance) weak->Detach();
        })));
        RAZ::Play(old, kAnimationID, fadeOut);
    }
    // Keeps the content alive while the slot's previous reference is replaced.
    Reference<RAZ::Object> held(content);
    Slot& slot = slots[entries++ % 3];
    slot.object = &content;
    slot.active = true;
    // A pane 200 wide starts the content at 300, or at -300 when reversed, outside the clipped
    // area.
    slot.offset = reverse ? -1.5f * size.width : 1.5f * size.width;

    content.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    content.SetParent(*this);
    content.SetRect(RAZ::Rect(RAZ::Point(slot.offset, 0.0f), size));
    content.Focus();

    auto& slide = static_cast<RAZ::Multi&>(*new (*Strova::Detail::kStandardAllocator) RAZ::Multi());
    slide.AddScene(RAZ::CreateMove(content, 0.2f, RAZ::Point(0.0f, 0.0f), RAZ::kEaseOut));
    slide.AddScene(RAZ::CreateFade(content, kAnimationID, 0.0f, 1.0f, 0.25f, RAZ::kLinear));
    RAZ::Play(content, kAnimationID, slide);
    return content;
}

void AniPane::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction& accommodateFunction,
                          RAZ::Core::LayoutFunction& alignFunction)
{
    accommodateFunction = layoutSelector(ApplyStyle()).accommodate;
    alignFunction = &AniPane::OnAlign;
}

void AniPane::OnAlign(RAZ::Object& object, Strova::Object&)
{
    for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        c->SetSize(object.size);
}
} // namespace Tessaline::Detail
