/*
 * Gives each rack frame a decoration for its module's place in the graph: a row of tabs where it
 * has siblings, an arrow where it follows another track, otherwise none. RackView::Recurse calls
 * Populate on new and reused frames alike, so the earlier decoration is dropped first. MakeFirst
 * comes later, from RackView's OnOpen and OnClose, for the frame that heads a level. A shared null
 * object stands for "no decoration", so the reference is compared with it before use.
 */
#include "app/interface/structure.h"
#include "app/views/rack/rack_view.h"
#include "app/ui/presses.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;

namespace
{
constexpr Strova::u8 kHandCursor = 8;

RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Positioning inline, near along the frame's axis, stretched across it (an inline child's
// orientations run along its parent's main axis, then across it).
void AlignStretched(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit); }
} // namespace

ViewImpl::Frame& NavigationBar::OnCreateFrame(Engine::Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) Frame(*this, module);
}

NavigationBar::Frame::Frame(NavigationBar& owner, Engine::Module& shown)
    : RackView::Frame(owner, shown, RAZ::kOrientationFit), decoration(&NullObject())
{
    editorFrame->SetStyle(*owner.cstyle->module);
    SetMouseCursor(kHandCursor);
}

void NavigationBar::Frame::Populate(iTrack& track)
{
    auto& owner = static_cast<NavigationBar&>(*view);
    if (decoration.Get() != &NullObject()) decoration->Detach();
    decoration = Reference<RAZ::Object>(&NullObject());
    const std::vector<iTrack*> siblings = track.GetSiblings();
    iTrack* parent = track.GetParent();
    // For siblings A, B and C, the frame showing B gets three tabs with the second selected.
    if (siblings.size() > 1)
    {
        Reference<RAZ::Object> row(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        row->SetStyle(*owner.cstyle->tabs);
        AlignStretched(*row);
        row->SetParent(*this);
        for (iTrack* sibling : siblings)
        {
            auto* tab = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
            tab->SetStyle(*owner.cstyle->item);
            AlignStretched(*tab);
            tab->SetParent(*row);
            if (Engine::Module* module = sibling->GetModule())
            {
                // The handler holds plain pointers, so group and module must outlive the tab. A
                // sibling without a module still gets a tab, but one without a handler.
                iGroup* g = &sibling->GetGroup();
                SetLeftPressHandler(*tab, [g, module] { g->SetFocus(*module); });
            }
            if (sibling == &track) tab->Select(true);
        }
        decoration = row;
    }
    // A chain's first module right under the group's root heads its level: no arrow.
    else if (parent && parent != &track.GetGroup().GetRootTrack())
    {
        Reference<RAZ::Object> arrow(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        arrow->SetStyle(*owner.cstyle->arrow);
        AlignStretched(*arrow);
        arrow->SetParent(*this);
        arrow->EnableMouse(false, false);
        decoration = arrow;
    }
    if (decoration.Get() != &NullObject()) decoration->SendBottom();
}

void NavigationBar::Frame::MakeFirst()
{
    // The state sits on the decoration, not the frame, so the next Populate starts again without
    // it.
    if (decoration.Get() != &NullObject()) decoration->SetState(Key("First"), -1);
}
} // namespace Tessaline
