/*
 * Binds the XY pad and the two envelope panels to the parameters of the selection's focus group. A
 * constructor styles and places the controls once; OnUpdate then looks up the group's first
 * parameter index and connects the controls to consecutive indices from there, or disconnects them
 * when no group has the focus. The order of a control array must therefore match the order of the
 * parameters. The destructors take the member controls out of their parents before the members are
 * destroyed.
 */
#include "app/orisca/editor/mod_panels.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/graphics.h"
#include "app/ui/drag_manager.h"
#include "sampler_v3/global.h"
#include "strova/glx/utilities.h"

namespace OriscaX
{
using SamplerV3::Group;
using Strova::Key;
using Strova::Reference;
using Strova::u32;
namespace RAZ = Strova::RAZ;

namespace
{
using Detail::Or;
using Detail::Place;

const RAZ::Style& Child(const RAZ::Style* style, Key key) { return Or(style ? RAZ::Detail::ChildStyle(*style, key) : nullptr); }

} // namespace

// Finds the X parameter alone; callers take Y and Z from the two indices after it. A result of 0
// can also mean that X really is the first parameter, so it cannot serve as a test for presence.
u32 XyFirstIndex(const Group& group)
{
    const auto& keys = group.parameters->GetStorage().keys;
    for (u32 i = 0; i < keys.GetSize(); ++i)
        if (keys[i] == SamplerV3::kXyParamIDs[0]) return i;
    return 0;
}

XyPad::XyPad(SamplerV3::Selection& selection, const RAZ::Style& style)
    : ModulatorView(selection, style), pad(Tessaline::XyPad::Create())
{
    const Graphics& g = Graphics::Acquire();
    SetStyle(style);
    pad->SetStyle(Child(g.modulatorLower, Key("XyPad")));
    m_display->Detach();
    Place(*pad, *this, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    pad->SendBottom();
    for (Tessaline::Control& c : controls)
    {
        c.SetStyle(Or(g.controlsMod));
        Place(c, *m_footer, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    // The maker is stored on the panel and runs later, so it holds the panel weakly and gives an
    // empty object once the panel is gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    using Maker = Strova::ObjectOf<Strova::FnOfType<Reference<RAZ::Object>()>>;
    Reference<Strova::Object> maker(new (Strova::Detail::Heap()) Maker(
        [self]()
        {
            return self.IsAlive() ? static_cast<XyPad&>(*self).CreateDragCursor()
                                  : Reference<RAZ::Object>(new (Strova::Detail::Heap()) RAZ::Object());
        }));
    // The address joins the Maker type with the drag cursor key, so a lookup has to use the same
    // function type to find it.
    OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Maker>(), Tessaline::DragManager::kDragCursor),
                  std::move(maker));
}

XyPad::~XyPad()
{
    pad->Detach();
    for (Tessaline::Control& c : controls)
        c.Detach();
}

Reference<RAZ::Object> XyPad::CreateDragCursor()
{
    Reference<RAZ::Object> cursor(new (Strova::Detail::Heap()) RAZ::Object());
    Reference<Tessaline::XyPad, false> small = Tessaline::XyPad::Create();
    const RAZ::Style& style = Child(Graphics::Acquire().modulatorLower, Tessaline::DragManager::kDragCursor);
    cursor->SetStyle(style);
    cursor->EnableClip(true);
    small->SetStyle(Child(&style, Key("XyPad")));
    Place(*small, *cursor, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    // Without a focus group the small pad is still shown, just bound to nothing.
    if (auto* focus = dynamic_cast<Group*>(m_selection.GetFocus())) small->Connect(*focus->parameters, XyFirstIndex(*focus), 3);
    return cursor;
}

void XyPad::OnUpdate()
{
    auto* focus = dynamic_cast<Group*>(m_selection.GetFocus());
    if (!focus)
    {
        pad->Disconnect();
        for (Tessaline::Control& c : controls)
            c.Disconnect();
        return;
    }
    // The index is looked up again on every update because another group may hold the XY
    // parameters elsewhere. With first at 12 the controls get 12, 13 and 14.
    const u32 first = XyFirstIndex(*focus);
    pad->Connect(*focus->parameters, first, 3);
    for (u32 i = 0; i < 3; ++i)
        controls[i].Connect(*focus->parameters, first + i, m_selection);
}

template <bool kModulation>
const Key Envelope<kModulation>::kHintIDs[6] = {Key("Attack"),  Key("Hold"),    Key("Decay"),
                                                Key("Sustain"), Key("Release"), Key("Velocity")};

template <bool kModulation>
Envelope<kModulation>::Envelope(SamplerV3::Selection& selection, Tessaline::HintFile& hints, const RAZ::Style& style)
    : ModulatorView(selection, style), display(new (Strova::Detail::Heap()) Tessaline::EnvelopeDisplay())
{
    const Graphics& g = Graphics::Acquire();
    const RAZ::Style& param = Child(&style, Key("Param"));
    for (u32 i = 0; i < 5; ++i)
        controls[i].SetStyle(param);
    controls[5].SetStyle(Or(g.modulatorVelocity));
    m_display->SetContent(*display);
    for (u32 i = 0; i < 5; ++i)
    {
        Place(controls[i], *m_footer, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        Tessaline::SetHint(controls[i], hints, kHintIDs[i]);
    }
    Place(overlay, *m_display, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Place(controls[5], overlay, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFar);
    Tessaline::SetHint(controls[5], hints, kHintIDs[5]);
    // The amplitude envelope alone gives its attack and decay controls a modulation destination as
    // drag and drop ID.
    if constexpr (!kModulation)
    {
        controls[0].SetDragDropID(SamplerV3::kDstAmpEnvAtk);
        controls[2].SetDragDropID(SamplerV3::kDstAmpEnvDcy);
    }
}

template <bool kModulation> Envelope<kModulation>::~Envelope()
{
    for (Tessaline::Control& c : controls)
        c.Detach();
    overlay.Detach();
}

template <bool kModulation> void Envelope<kModulation>::OnUpdate()
{
    auto* focus = dynamic_cast<Group*>(m_selection.GetFocus());
    if (!focus)
    {
        display->Disconnect();
        for (Tessaline::Control& c : controls)
            c.Disconnect();
        return;
    }
    // The modulation envelope counts as enabled whatever the group says; the amplitude envelope
    // follows the group's switch.
    const bool amp = kModulation || focus->AmpEnvEnabled();
    const bool sustain = focus->SustainEnabled();
    const u32 first = SamplerV3::Detail::FirstIndex(*focus, kModulation ? focus->GetModEnvPage(m_index) : focus->GetAmpEnvPage());
    if (amp)
        display->Connect(*focus->parameters, true, sustain, first);
    else
        display->Disconnect();
    for (u32 i = 0; i < 6; ++i)
    {
        controls[i].Connect(*focus->parameters, first + i, m_selection);
        // Attack, hold and decay need the envelope on, sustain and release need sustain as well,
        // and velocity stays usable in both cases. With the envelope on and sustain off, controls
        // 0, 1, 2 and 5 are enabled.
        controls[i].Enable(i == 5 || (amp && (i < 3 || sustain)));
    }
}

// The template's members are defined in this source file, so the two instances other files link
// against are made here.
template class Envelope<true>;
template class Envelope<false>;
} // namespace OriscaX
