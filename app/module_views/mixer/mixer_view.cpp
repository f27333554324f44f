/*
 * Shows a mixer as input channels in a scroller plus a master row, with faders, pans, meters and
 * badges. Updates compare what the rows show with the mixer and its group and rebuild the rows
 * when they differ; the clock polls for replaced channels, dresses new widgets and copies peaks
 * into the level arrays the faders hold. Badge clicks go to MixerSolo, and during a solo a beat
 * counter flips the shared lit flag that the input channels read for their opacity. Peak measuring
 * is tied to window attachment, so attaching and detaching must stay paired.
 */
#include "app/module_views/mixer/mixer_view.h"

#include "app/folders.h"
#include "app/interface/mergers.h"
#include "app/module_views/parent_group.h"
#include "app/module_views/view_styles.h"
#include "app/views/colour.h"
#include "app/views/view_functions.h"
#include "engine/groups/group.h"
#include "strova/core/convert.h"
#include "strova/glx/poti.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/atomic.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using Levels = Strova::ObjectOf<Strova::Array<float>>;

namespace
{
// Below the toolkit's selected state (3000).
constexpr int kCompactPriority = 2000;

// The attached views of each mixer: its peaks are measured while it has one.
std::map<const Engine::Mixer*, std::set<const MixerView*>>& AttachedViews()
{
    // Holds plain pointers and owns nothing, so a view has to be taken out before it is destroyed.
    static std::map<const Engine::Mixer*, std::set<const MixerView*>> views;
    return views;
}

void Attach(Engine::Mixer& mixer, const MixerView& view, bool attach)
{
    // A set counts a view once even if it is attached twice. Empty sets are erased, so the final
    // count tells whether any view is left: closing one of two views on a mixer keeps its peaks
    // on, closing the second turns them off.
    auto& views = AttachedViews();
    if (attach)
        views[&mixer].insert(&view);
    else if (auto at = views.find(&mixer); at != views.end())
    {
        at->second.erase(&view);
        if (at->second.empty()) views.erase(at);
    }
    mixer.EnablePeaks(views.count(&mixer) != 0);
}
} // namespace

struct MixerView::Private
{
    template <class T, class... A> static Strova::Reference<T> Make(A&&... arguments)
    {
        return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
    }
    static const RAZ::Style& Child(const RAZ::Style& style, const char* name)
    {
        return *RAZ::Detail::ChildStyle(style, Strova::Key(Strova::ArrayViewOfType<const char>(name, std::strlen(name))));
    }
    // Either flag makes the channels horizontal, while the direction of the rows follows
    // stripLayout alone.
    static bool Horizontal(const MixerView& view) { return (view.stripLayout | view.secondFlag) != 0; }
    static Engine::Mixer::Meter Peak(const MixerView& view, bool output, u32 index)
    {
        // Left and right are separate relaxed loads, so they may come from different moments. That
        // is enough for a meter, but nothing else may be ordered by these reads.
        const Engine::Mixer::Meter& m = output ? view.mixer.outputMeters[index] : view.mixer.inputMeters[index];
        return {Strova::System::AtomicLoad(m.left, Strova::System::kRelaxed),
                Strova::System::AtomicLoad(m.right, Strova::System::kRelaxed)};
    }
    // Whether the shown levels changed.
    static bool WriteLevels(const MixerView& view, Channel& channel, u32 index)
    {
        const Engine::Mixer::Meter peak = Peak(view, channel.channel->isOutput, index);
        // Needs the two entries pushed by the Channel constructor. The exact comparison reports a
        // change only when a displayed level differs, so a peak moving below -60 dB, where both
        // values clamp to 0, asks for no redraw.
        Strova::Array<float>& levels = channel.levels->GetValue();
        const float left = MixerSolo::DisplayLevel(peak.left), right = MixerSolo::DisplayLevel(peak.right);
        const bool changed = levels[0] != left || levels[1] != right;
        levels[0] = left;
        levels[1] = right;
        return changed;
    }
    static bool Connect(Control& control, Engine::Mixer& mixer, u32 index)
    {
        // A channel without this parameter leaves the control unbound, and Dress then passes it
        // by.
        if (index == Engine::Mixer::Channel::kNone) return false;
        control.Connect(mixer.GetParameters(), index);
        // Updates at once so that the widget exists when the constructor calls Dress.
        control.OnUpdate();
        return true;
    }
    static void Place(RAZ::Object& child, RAZ::Object& parent, u8 vertical)
    {
        child.SetAlignment(0, 0, vertical);
        child.SetParent(parent);
    }
};

MixerView::Channel::Channel(MixerView& owner, Engine::Mixer::Channel& engineChannel, WText badgeText, WText labelText,
                            Strova::Object& colour)
    : view(owner),
      channel(&engineChannel),
      header(Private::Make<RAZ::Object>()),
      badge(Private::Make<RAZ::Button>()),
      label(Private::Make<RAZ::Object>()),
      strip(Private::Make<RAZ::Object>()),
      gain(Private::Make<Control>()),
      pan(Private::Make<Control>()),
      levels(Private::Make<Levels>(Strova::Array<float>()))
{
    // Layout and styles are chosen once here, so a change of layout needs new channels rather than
    // an update of the old ones.
    const bool horizontal = Private::Horizontal(view);
    const RAZ::Style& style = Private::Child(ModuleViewStyle(Strova::Key("Mixer")), "Channel");
    const RAZ::Style& body = Private::Child(style, horizontal ? "HorizontalStrip" : "VerticalStrip");
    const RAZ::Style& head = Private::Child(style, "Header");
    SetAxis(true, false, false, false);
    strip->SetAxis(!horizontal, false, false, false);
    SetStyle(body);
    header->SetStyle(head);
    badge->SetStyle(Private::Child(head, "Power"));
    label->SetStyle(Private::Child(head, "Label"));
    gain->SetStyle(Private::Child(body, "Meter"));
    pan->SetStyle(Private::Child(body, "Pan"));

    auto& shade = static_cast<ColourObject&>(colour);
    SetColour(*badge, shade);
    RAZ::SetText(*badge, std::move(badgeText));
    SetColour(*label, shade);
    label->EnableAutoFit(false, false, true);
    RAZ::SetTextClip(*label, 1);
    RAZ::SetText(*label, std::move(labelText));
    Private::Place(*badge, *header, 3);
    label->SetAlignment(0, 3, 3);
    label->SetParent(*header);

    // One entry each for left and right; WriteLevels indexes them without checking the size.
    levels->GetValue().Push(0.0f);
    levels->GetValue().Push(0.0f);
    // An output's badge stays lit, as outputs get no clock here to change it.
    if (channel->isOutput) badge->Select(true);
    if (!channel->isOutput)
    {
        EnableOnClock(true);
        // Runs once by hand so that opacity and badge are right before the first tick.
        OnClock(0.0f);
    }
    // Has to be set before Dress, which dereferences it. ShowsItsSources also compares this
    // pointer to notice a changed colour.
    this->colour = Strova::Reference<Strova::Object>(&shade);
    Private::Connect(*gain, view.mixer, channel->GetParameterIndex(Engine::Mixer::Channel::kGain));
    Private::Connect(*pan, view.mixer, channel->GetParameterIndex(Engine::Mixer::Channel::kPan));
    Dress();
    Private::Place(*gain, *strip, 1);
    Private::Place(*pan, *strip, 1);
    Private::Place(*header, *this, 3);
    Private::Place(*strip, *this, 3);
}

// A control makes its widget anew on every update: each new one is dressed again.
void MixerView::Channel::Dress()
{
    // Cheap to call on every tick: a widget is dressed only when it differs from the one
    // remembered, and unbound controls are left alone.
    auto& shade = static_cast<ColourObject&>(*colour);
    RAZ::Object& fader = gain->GetWidget();
    if (gain->IsBound() && dressedGain.Get() != &fader)
    {
        // The gain is a linear fader over the level meter, both in the strip's colour.
        dressedGain = Strova::Reference<RAZ::Object>(&fader);
        // The fader receives the channel's own Levels object, not a copy of the numbers, so what
        // WriteLevels puts there later is what the fader finds.
        fader.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Levels>(), Strova::Key()),
                            Strova::Reference<Strova::Object>(levels.Get()));
        SetColour(fader, shade);
        if (auto* poti = dynamic_cast<RAZ::Poti*>(&fader)) poti->SetCircular(false);
        fader.SetAxis(!Private::Horizontal(view), false, false, false);
        fader.Accommodate();
    }
    RAZ::Object& knob = pan->GetWidget();
    if (pan->IsBound() && dressedPan.Get() != &knob)
    {
        dressedPan = Strova::Reference<RAZ::Object>(&knob);
        SetColour(knob, shade);
    }
}

void MixerView::Channel::OnClock(float)
{
    const u32 at = channel->GetParameterIndex(Engine::Mixer::Channel::kEnable);
    // An input without an enable parameter is shown as off, like a muted one.
    const bool on = at != Engine::Mixer::Channel::kNone && Zove::GetBool(view.mixer.GetParameters(), at);
    static constexpr float kOpacity[2] = {0.5f, 1.0f};
    // An enabled input follows view.lit: 0 gives 0.5 and 1 gives full opacity, which makes it
    // pulse during a solo. The OR with isOutput would keep an output at full opacity whatever lit
    // is.
    RAZ::SetOpacity(*this, Strova::Key(), on ? kOpacity[view.lit | u8(channel->isOutput)] : 0.5f);
    // The badge is lit while the channel sounds: a muted one shows off.
    if (on != badge->CheckState(RAZ::Object::kSelected)) badge->Select(on);
}

bool MixerView::Channel::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const u8 click = RAZ::IsClick(message);
    if (!click || &source != badge.Get()) return false;
    // Bit 2 of the click value is passed on as the right button. A click on an output's badge does
    // nothing but still counts as handled.
    if (!channel->isOutput) MixerSolo::ClickBadge(view.mixer, channel->index, (click & 2) != 0);
    return true;
}

const Strova::ArrayViewOfType<const wchar_t> MixerView::kOutputLabels[5] = {
    Strova::MakeView(L"Master"), Strova::MakeView(L"Aux 1"), Strova::MakeView(L"Aux 2"), Strova::MakeView(L"Aux 3"),
    Strova::MakeView(L"Aux 4")};

MixerView::ChannelStrip::ChannelStrip(MixerView& owner, bool isMaster) : view(owner), master(isMaster)
{
    SetAxis(true, false, false, false);
}

namespace
{
struct Source
{
    // The label is owned, while the colour points at an object held elsewhere, either the source
    // module's or the shared white.
    WText label;
    ColourObject* colour;
};

// The label and colour of what feeds an input channel through its pin.
Source SourceOf(const MixerView& view, Zove::Core::Pin* pin, const Engine::Mixer::Channel& engine)
{
    // With no group, no pin or no audio source found, the channel falls back to its own id and
    // white, for example "Channel 3" for id 3.
    Engine::Module* source = view.group && pin ? GetAudioSource(*view.group, *pin) : nullptr;
    if (source) return {Tessaline::GetLabel(*source, Strova::ArrayViewOfType<const wchar_t>()), &GetColour(*source)};
    WText label(Strova::MakeView(L"Channel "));
    label.Push(Strova::ToWString(engine.id).GetView());
    return {std::move(label), &kColourWhite};
}
} // namespace

bool MixerView::ChannelStrip::ShowsItsSources() const
{
    // Output labels and colours are fixed, so the master row cannot go out of date in this
    // respect.
    if (master) return true;
    Zove::Core::Pin* pin = view.mixer.GetInputs().GetFirst();
    // Pins and channels are paired by position, as in OnUpdate. If the pins run out, the remaining
    // channels are compared with the fallback label.
    for (u32 i = 0; i < channels.GetSize(); ++i, pin = pin ? pin->GetNext() : nullptr)
    {
        const Source shown = SourceOf(view, pin, *channels[i]->channel);
        const Strova::Array<wchar_t>& text = RAZ::GetText(*channels[i]->label);
        if (channels[i]->colour.Get() != shown.colour || !(text.GetView() == shown.label.GetView())) return false;
    }
    return true;
}

bool MixerView::ChannelStrip::ShowsItsChannels() const
{
    Engine::Mixer& mixer = view.mixer;
    // A channel object may stay the same while the parameter storage behind it is replaced.
    // Controls bound to the old allocation would then be out of date, so this counts as a mismatch
    // too.
    const Zove::Param::Allocation& set = mixer.GetParameters().GetStorage();
    for (u32 i = 0;; ++i)
    {
        const Engine::Mixer::Channel* engine = master ? mixer.GetOutputChannel(i) : mixer.GetChannel(i);
        // Ends at whichever list runs out first and is true only if both end together. With four
        // channels shown and three in the mixer, i = 3 finds no engine channel but 3 is not 4, so
        // the row must be rebuilt.
        if (!engine || i >= channels.GetSize()) return !engine && i == channels.GetSize();
        const Channel& shown = *channels[i];
        if (shown.channel.Get() != engine) return false;
        if (shown.gain->IsBound() && shown.gain->boundAllocation != &set) return false;
    }
}

void MixerView::ChannelStrip::OnUpdate()
{
    // Comes first because SourceOf looks up the labels through view.group.
    view.FollowGroup();
    while (GetFirstChild())
        static_cast<RAZ::Object&>(*GetFirstChild()).Detach();
    // The row is always rebuilt from nothing, so pointers to its earlier Channel objects must not
    // be kept across an update.
    channels.Clear();
    Engine::Mixer& mixer = view.mixer;
    const bool horizontal = Private::Horizontal(view);
    Zove::Core::Pin* pin = master ? nullptr : mixer.GetInputs().GetFirst();
    for (u32 i = 0;; ++i)
    {
        Engine::Mixer::Channel* engine = master ? mixer.GetOutputChannel(i) : mixer.GetChannel(i);
        if (!engine) break;
        WText badge = master ? WText(Strova::MakeView(L"M")) : Strova::ToWString(i + 1);
        // Outputs past the fifth reuse the last label: i = 5 is clamped to 4 and reads "Aux 4".
        // For an input this text is only a placeholder, replaced below.
        WText label(kOutputLabels[std::min<u32>(i, std::size(kOutputLabels) - 1)]);
        ColourObject* colour = &kColourWhite;
        if (!master)
        {
            Source source = SourceOf(view, pin, *engine);
            label = std::move(source.label);
            colour = source.colour;
            pin = pin ? pin->GetNext() : nullptr;
        }
        auto* made = new (*Strova::Detail::kStandardAllocator) Channel(view, *engine, std::move(badge), std::move(label), *colour);
        Strova::Reference<Channel> held(made);
        // Only input headers take the compact state, and only in the horizontal layout.
        if (!master && horizontal)
            made->header->SetState(Strova::Key("Compact"), kCompactPriority);
        else if (!master)
            made->header->ClearState(Strova::Key("Compact"));
        Private::Place(*made, *this, 3);
        // Copies the current peaks at once, so a rebuilt meter does not sit empty until the next
        // tick.
        Private::WriteLevels(view, *made, i);
        channels.Push(made);
    }
}

MixerView::MixerView(Engine::Mixer& owner)
    : Editor(owner, 0),
      mixer(owner),
      group(nullptr),
      scroller(Private::Make<RAZ::ScrollerType<ChannelStrip>>(*this, false)),
      master(Private::Make<ChannelStrip>(*this, true))
{
    FollowGroup();
    const RAZ::Style& view = ModuleViewStyle(Strova::Key("Mixer"));
    SetStyle(view);
    scroller->SetStyle(Private::Child(view, "Scroller"));
    scroller->EnableBodyAutoFit(true, true);
    EnableAutoFit(true, true, true);
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(scroller.Get()), static_cast<RAZ::Object*>(master.Get())})
        Private::Place(*child, *this, 3);
    EnableOnAttachDetachWindow(true);
    EnableOnClock(true);
    // Both rows are built before countKey is taken, since the output count comes from the finished
    // master row.
    GetInputs().OnUpdate();
    master->OnUpdate();
    // Inputs go in the high byte and outputs in the low one: 3 inputs and 5 outputs give 3 * 256 +
    // 5 = 773. Setting it here spares the first OnUpdate a rebuild on account of the counts.
    countKey = Strova::u16(mixer.GetNumChannels() << 8 | master->channels.GetSize());
    Update();
}

MixerView::~MixerView()
{
    // Covers a view destroyed while still attached; after OnDetachWindow the flag is already
    // clear.
    if (attached) Attach(mixer, *this, false);
}

void MixerView::OnClock(float seconds)
{
    // Nothing tells the view when the mixer reads a state; the next update pass rebuilds.
    if (!GetInputs().ShowsItsChannels() || !master->ShowsItsChannels()) Update();
    bool moved = false;
    for (ChannelStrip* row : {&GetInputs(), master.Get()})
        for (u32 i = 0; i < row->channels.GetSize(); ++i)
        {
            // Controls may have replaced their widgets since the last tick, so dressing precedes
            // the level update.
            row->channels[i]->Dress();
            // WriteLevels stands left of the || on purpose: the other way round, the first moving
            // meter would short-circuit the rest and freeze them.
            moved = Private::WriteLevels(*this, *row->channels[i], i) || moved;
        }
    if (beat)
    {
        auto* transport = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(static_cast<Zove::Network&>(mixer.GetNetwork())));
        const bool playing = transport && transport->playing != 0;
        // Tempo is in beats per second here. Without a transport the free clock runs at 2, which
        // is 120 beats per minute.
        const float tempo = transport ? transport->tempo : 2.0f;
        // OnBeat may reset beat, so the counter must not be used after this call.
        if (auto next = beat->Step(playing, transport ? transport->songPosition : 0, seconds, tempo)) OnBeat(*next);
    }
    // Still meters leave the window at rest.
    if (moved) Redraw();
}

void MixerView::OnAttachWindow()
{
    Editor::OnAttachWindow();
    attached = true;
    // Starts the peak measuring; the update that follows also creates the beat counter if a solo
    // is already running.
    Attach(mixer, *this, true);
    Update();
}

void MixerView::OnDetachWindow()
{
    attached = false;
    Attach(mixer, *this, false);
    // Dropping the counter makes the pulse start afresh at the next attachment, when OnUpdate
    // creates a new one.
    beat.reset();
    Editor::OnDetachWindow();
}

void MixerView::FollowGroup()
{
    // Every edit of a module in the group tells of itself through the group too.
    FollowParentGroup(mixer, group, groupListener, [this](u32) { UpdateFromNotice(); });
}

void MixerView::OnUpdate()
{
    Editor::OnUpdate();
    FollowGroup();
    u32 outputs = 0;
    // The outputs are counted by asking for each index until none is returned.
    while (mixer.GetOutputChannel(outputs))
        ++outputs;
    const Strova::u16 key = Strova::u16(mixer.GetNumChannels() << 8 | outputs);
    // The counts are compared first because that is cheap; equal counts can still hide a renamed
    // source, a recoloured one or replaced channel objects.
    if (key != countKey || !GetInputs().ShowsItsSources() || !GetInputs().ShowsItsChannels() ||
        !master->ShowsItsChannels())
    {
        countKey = key;
        GetInputs().OnUpdate();
        master->OnUpdate();
    }
    // Asking may also remove a stale record. Without a solo, lit returns to 1 so that no enabled
    // input stays dimmed from the last beat.
    if (!MixerSolo::IsSoloing(mixer))
    {
        lit = 1;
        beat.reset();
        return;
    }
    // An existing counter is kept, since updates also arrive in mid-solo and a new one would
    // restart the free clock.
    if (!beat) beat.emplace(mixer.GetNetwork().GetVariable(Zove::kPPQ, DSP::Integral32(MixerSolo::kDefaultPPQ)).AsUnsigned());
}

void MixerView::OnBeat(u32 number)
{
    // The solo can end between updates, so it is checked again on each beat. Even beats dim the
    // enabled inputs and odd beats show them in full; once the solo is over they stay full and the
    // counting stops.
    if (MixerSolo::IsSoloing(mixer))
    {
        lit = u8(number & 1);
        return;
    }
    lit = 1;
    beat.reset();
}

bool MixerView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == Strova::Key(SetViewContext::kMessageKey))
    {
        const Strova::Flags<u8> flags = RAZ::ReadArgument<Strova::Flags<u8>>(message, Strova::Key("flags"), {});
        // Bit 0 sets the row direction and bit 1 is kept as secondFlag; a message without flags
        // clears both.
        stripLayout = flags.Test(0);
        secondFlag = flags.Test(1);
        SetAxis(stripLayout != 0, false, false, false);
        for (ChannelStrip* row : {&GetInputs(), master.Get()})
        {
            row->SetAxis(stripLayout != 0, false, false, false);
            // Rebuilds directly, because OnUpdate of the view compares counts, sources and
            // channels but not the layout.
            row->OnUpdate();
        }
        Accommodate();
        return true;
    }
    if (message.key == Strova::Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Strova::Key("menu"));
        // Only the "Actions" context is served here; other menus fall through to the Editor.
        if (menu && RAZ::ReadArgument<Strova::Key>(message, Strova::Key("context"), Strova::Key(0u)) == Strova::Key("Actions"))
        {
            // The handlers capture the view, so it must still exist when an item is pressed.
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Add Channel"), 1), RAZ::Keys::kMouseDown,
                                     [this] { mixer.AddChannel(); });
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Purge Channels"), 1), RAZ::Keys::kMouseDown,
                                     [this] { PurgeChannels(mixer); });
            return true;
        }
    }
    return Editor::OnMessage(source, message);
}

Strova::Object& CreateMixerView(Engine::Module& module)
{
    // Any module that is not a mixer gets the shared null object instead of a new view.
    auto* mixer = dynamic_cast<Engine::Mixer*>(&module);
    if (!mixer) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) MixerView(*mixer);
}
} // namespace Tessaline
