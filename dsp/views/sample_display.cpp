/*
 * Shows one or two channels of a sample in a scrolling viewport, as waveforms or spectrograms,
 * with a fading overlay, a context menu and a banner for a missing file. Most changes write the
 * sample, the view mode or a pending view and then call Update; OnUpdate rebuilds the layers,
 * applies the pending view once and settles the banner. Decode and Reset store state without
 * updating, so SetSample or Update has to follow. In the view mode the low two bits pick left,
 * right or both, and 0x80 the spectrogram. Opening a file is announced by message, leaving the
 * sample change to the receiver.
 */
#include "dsp/views/sample_display.h"

#include "dsp/views/sample_markers.h"
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/menu.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

#include <cmath>
#include <memory>
#include <vector>

namespace DSP
{
using namespace Strova;
using RAZ::Core::LayoutFunction;

const ObjectClass SampleDisplay::kObjectType(&RAZ::ViewPort::kObjectType, &RunTimeTypeIndex<SampleDisplay>::value,
                                             "DSP::SampleDisplay", Key("DSP::SampleDisplay"));
const ObjectClass SampleDisplay::CStyle::kObjectType(&Strova::Object::kObjectType,
                                                     &RunTimeTypeIndex<SampleDisplay::CStyle>::value,
                                                     "DSP::SampleDisplay::CStyle", Key("DSP::SampleDisplay::CStyle"));

namespace
{
constexpr Key kSpectrogramChild{"spectrogram"};
constexpr Key kMenu{"menu"};
// The view range that means "the whole sample".
constexpr float kWholeRange = 4294967296.0f;
// Missing samples store a view that shows the whole sample once it is found.
constexpr float kMissingRange = 1e9f;
// The time for a full fade; one that starts part of the way takes a matching share.
constexpr float kFadeSeconds = 0.5f;

// The shared fallback for child lookups, so that a style without a given child still yields
// something to apply.
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

template <class T> Reference<T> Make() { return Reference<T>(new (*Strova::Detail::kStandardAllocator) T()); }

// The first descendant with the id, depth first.
RAZ::Object* FindDescendant(RAZ::Object& root, Key id)
{
    // The root's own id is not tested, and null means that nothing below it matches.
    for (RAZ::Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& child = static_cast<RAZ::Object&>(*c);
        if (child.GetID() == id) return &child;
        if (RAZ::Object* found = FindDescendant(child, id)) return found;
    }
    return nullptr;
}

// The part of the path after its last "/".
Array<wchar_t> FileName(const Array<wchar_t>& path)
{
    return Array<wchar_t>(Get<1>(File::SplitFilename(path.GetView())));
}

bool IsInside(const RAZ::Object& object, const RAZ::Object& ancestor)
{
    // An object counts as inside itself. Parents are references, so the top of the tree shows as
    // the toolkit's null object, not as a null pointer.
    for (const RAZ::Object* o = &object; o && o != Strova::Detail::NullInstance<RAZ::Object>::instance; o = &o->GetParent())
        if (o == &ancestor) return true;
    return false;
}

// The sample list a drag source carries, or null.
const SampleRefList* DraggedSamples(const RAZ::Object* source)
{
    if (!source) return nullptr;
    const RAZ::Detail::DragPayload* payload = RAZ::Detail::FindDragPayload(*source);
    if (!payload) return nullptr;
    const auto& [type, object] = payload->GetValue();
    // The type key must match before the cast below, and a payload holding the shared null object
    // counts as none.
    if (type != Key(SampleRefList::GetTypeIndex()) || object.Get() == &Strova::Detail::gNullObject) return nullptr;
    return static_cast<const SampleRefList*>(object.Get());
}

Array<wchar_t> Wide(const wchar_t* text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)); }
} // namespace

struct SampleDisplay::Private
{
    static void OnZoom() {}

    static void SetView(SampleDisplay& display, u8 mode)
    {
        // The mode replaces the whole byte, channel bits and spectrogram bit together.
        display.viewMode = mode;
        display.Update();
    }

    static void ClearSecondLayer(SampleDisplay& d)
    {
        d.secondLayer->ClearContent();
        d.secondLayer->Detach();
    }

    static void ShowLayer(SampleDisplay& d, WaveformDisplay& layer, unsigned channel)
    {
        // The waveform is also given the first frame of the window; the spectrogram is set without
        // it.
        if (d.viewMode & 0x80)
            layer.SetContent(Spectrogram::Aquire(*d.sample, channel));
        else
            layer.SetContent(Waveform::Aquire(*d.sample, channel), Get<0>(d.frameWindow));
    }

    // Puts the channels into the layers and returns the view height they need: 2 per waveform, 1
    // per spectrogram. Both channels of a stereo waveform give 4, both spectrograms 2. OnUpdate
    // passes the result to SetView.
    static float ShowChannels(SampleDisplay& d)
    {
        const float u = (d.viewMode & 0x80) ? 1.0f : 2.0f;
        // With fewer than two channels the channel bits are ignored but kept, so a later stereo
        // sample comes up in the earlier mode.
        if (d.sample->GetChannelCount() < 2)
        {
            ShowLayer(d, *d.firstLayer, 0);
            ClearSecondLayer(d);
            d.channelButton->Detach();
            return u;
        }
        // Held by the display: the channel button may wear one of its padding styles.
        d.compiled = CStyle::Retrieve(d.GetStyle()).Get();
        const CStyle& style = *d.compiled;
        const u8 mode = d.viewMode & 3;
        float h = u;
        if (mode == 2)
        {
            ShowLayer(d, *d.firstLayer, 0);
            ShowLayer(d, *d.secondLayer, 1);
            d.secondLayer->SetParent(*d.content->channelStack);
            d.secondLayer->SendBottom();
            d.channelButton->SetStyle(*style.channel);
            h = 2.0f * u;
        }
        else
        {
            ShowLayer(d, *d.firstLayer, mode);
            ClearSecondLayer(d);
            // The table has two entries. Mode 2 was handled above and Decode turns 3 into 0, so
            // mode is 0 or 1 here; new code that writes viewMode must keep 3 out.
            d.channelButton->SetStyle(*style.channelStates[mode]);
        }
        d.channelButton->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFar);
        d.channelButton->SetParent(*d.overlay);
        return h;
    }

    static void ShowBanner(SampleDisplay& d)
    {
        // The banner is found by its id rather than kept in a member, so repeated updates reuse
        // the one made first.
        RAZ::Object* banner = FindDescendant(d, kMissing);
        if (d.sample->missing)
        {
            if (!banner)
            {
                Reference<RAZ::Object> made = Make<RAZ::Object>();
                made->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
                made->SetParent(d);
                made->SetID(kMissing);
                made->SetMouseCursor(8);
                made->SetStyle(*d.GetStyle().QueryChildByID(kMissing, &NullStyle()));
                // The handler reads the sample shown when it runs, so a later sample's path is reported.
                SampleDisplay* display = &d;
                RAZ::SetEventHandlerVoid(*made, RAZ::Keys::kMouseDown, FnOfType<void()>([display]() {
                                             SampleDisplayResolveMissingMsg::Emit(*display, display->sample->GetName());
                                         }));
                banner = made.Get();
            }
            // The text is rebuilt at each update, as the sample may have changed: "/a/kick.wav"
            // reads 'kick.wav' not found.
            Array<wchar_t> text = Wide(L"'");
            const Array<wchar_t> name = FileName(d.sample->GetName());
            for (wchar_t c : name) text.Push(c);
            for (wchar_t c : ArrayViewOfType<const wchar_t>(L"' not found")) text.Push(c);
            RAZ::SetText(*banner, std::move(text));
            RAZ::Enter(*banner, 0);
        }
        else if (banner)
            RAZ::Exit(*banner, true);
    }

    // Leaves 16 pixels free on both sides, converted to frames at the new zoom. A range of 8000
    // frames from 1000 on a display 400 wide has a margin of 320, so the view starts at 680 and
    // spans 8640.
    static void ZoomToRange(Markers& markers)
    {
        const auto& r = markers.GetRange(false);
        const double w = markers.display->size.width;
        const double margin = 16.0 * Get<1>(r) / w;
        RAZ::Zoom(*markers.display, false, 0.25f, static_cast<float>(Get<0>(r) - margin),
                  static_cast<float>(Get<1>(r) + 2.0 * margin), 0.0f);
    }

    // One undo step for the owner: begin, change and end at once.
    static void ResetMarkers(Markers& markers)
    {
        // The begin message goes out while the old range is still in place and the perform message
        // once the new one is, so a listener can read both states from the markers.
        RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionBegin, 0u);
        markers.trimRange = Markers::Range(0.0, static_cast<double>(markers.display->GetSample().GetFrameCount()));
        RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionPerform, 0u);
        RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionEnd, 0u);
        markers.Realign();
    }
};

// Content --------------------------------------------------------------------------------

SampleDisplay::Content::Content() : channelStack(Make<RAZ::Object>())
{
    channelStack->SetAxis(true, false, false, false);
    channelStack->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    channelStack->SetParent(*this);
}

SampleDisplay::Content::~Content() { channelStack->Detach(); }

// Takes the standard layout but slips its own align function in front. The standard one is kept
// with each call, so OnAlign forwards to the partner of the accommodate function chosen here.
void SampleDisplay::Content::OnSetLayout(Strova::Object&, LayoutFunction& accommodateFunction,
                                         LayoutFunction& alignFunction)
{
    const RAZ::Detail::LayoutPair pair = RAZ::Detail::GetStandardLayout(ApplyStyle());
    accommodateFunction = pair.accommodate;
    keptAlign = pair.align;
    alignFunction = &Content::OnAlign;
}

void SampleDisplay::Content::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    // A zoom or scroll moves nothing's size, yet every layer and the markers draw anew.
    RAZ::Core::RealignBranch(object);
    // This function is installed by Content's own OnSetLayout, which is why the cast holds.
    auto& self = static_cast<Content&>(object);
    if (self.keptAlign) self.keptAlign(object, layoutData);
}

// Overlay --------------------------------------------------------------------------------

Detail::Overlay::Overlay() { RAZ::SetOpacity(*this, Key(), 0.0f, RAZ::Detail::CStyle::kRenderFalse); }

Detail::Overlay::~Overlay() = default;

// Fades from the present opacity, so a reversal does not jump. Shown again at opacity 0.4 it takes
// 0.6 * 0.5 = 0.3 seconds; hidden from there, 0.2. The clock runs only while the overlay is shown.
void Detail::Overlay::Show(bool show)
{
    // Without this test a repeated call would start the fade anew.
    if (show == shown) return;
    shown = show;
    const float o = RAZ::GetOpacity(*this, Key());
    const float to = show ? 1.0f : 0.0f;
    const float duration = (show ? 1.0f - o : o) * kFadeSeconds;
    RAZ::Play(*this, Key(), RAZ::CreateFade(*this, Key(), o, to, duration, RAZ::kLinear));
    EnableOnClock(show);
}

RAZ::Core::Return Detail::Overlay::OnMouseOver(RAZ::Core::MouseOver, u8)
{
    if (!shown) Show(true);
    return 0;
}

// Finds out by polling that the mouse has left: it climbs from the object under the mouse, and
// hides the overlay if the display is not among its parents.
void Detail::Overlay::OnClock(float)
{
    const RAZ::Object& display = GetParent();
    for (const RAZ::Object* o = &RAZ::Core::desktop->GetMouseOver(); o; o = &o->GetParent())
    {
        if (o == &display) return;
        if (o == Strova::Detail::NullInstance<RAZ::Object>::instance) break;
    }
    Show(false);
}

// CStyle ---------------------------------------------------------------------------------

SampleDisplay::CStyle::CStyle(const RAZ::Style& style)
    : content(style.QueryChildByID(kContentKey, &NullStyle())),
      waveform(content->QueryChildByID(WaveformDisplay::kID, &NullStyle())),
      markers(content->QueryChildByID(kMarkersID, &NullStyle())), info(style.QueryChildByID(kInfo, &NullStyle())),
      channel(style.QueryChildByID(kChannel, &NullStyle()))
{
    // waveform and markers are looked up through content in the initialiser list, so content has
    // to be declared before them in the class.
    m_class = &kObjectType;
    // Padding goes into styles of our own: the shared null style must keep no children.
    const RAZ::Style* child = channel->GetFirstChild();
    // The first two children of the channel style are the button's looks for left and right. With
    // one child, state 0 is that child and state 1 a padding style, so neither entry is left null.
    for (u32 i = 0; i < 2; ++i)
    {
        if (child)
        {
            channelStates[i] = child;
            child = child->GetNextSibling();
        }
        else
        {
            padding[i] = Reference<RAZ::Style>(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key()));
            channelStates[i] = padding[i].Get();
        }
    }
}

SampleDisplay::CStyle::~CStyle() = default;

Reference<SampleDisplay::CStyle> SampleDisplay::CStyle::Retrieve(const RAZ::Style& style)
{
    // The address pairs the type with the key, so this entry does not clash with the markers'
    // compiled style, which uses the same key.
    const Address address(Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (found && found->Is<CStyle>()) return Reference<CStyle>(static_cast<CStyle*>(found));
    // A style that keeps nothing (the null style) leaves the caller the only holder.
    Reference<CStyle> fresh(new (*Strova::Detail::kStandardAllocator) CStyle(style));
    // A second reference goes to the style; fresh stays with the caller whether or not the style
    // keeps its own.
    Reference<Strova::Object> keep(fresh.Get());
    const_cast<RAZ::Style&>(style).OnStoreObject(address, std::move(keep));
    return fresh;
}

// The display ----------------------------------------------------------------------------

SampleDisplay::SampleDisplay() : RAZ::ViewPort(true, false, true)
{
    m_class = &kObjectType;
    overlay = Make<Detail::Overlay>();
    content = Make<Content>();
    firstLayer = Reference<WaveformDisplay>(new (*Strova::Detail::kStandardAllocator) WaveformDisplay(WaveformDisplay::kID));
    secondLayer = Reference<WaveformDisplay>(new (*Strova::Detail::kStandardAllocator) WaveformDisplay(WaveformDisplay::kID));
    channelButton = Make<RAZ::Button>();
    // The grid is a member of this display, yet the content refers to it as a stored object. The
    // destructor has to take it out again before the member goes.
    Reference<Strova::Object> held(&grid);
    content->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Grid>(), Key()), std::move(held));
    EnableViewBars(true, false);
    // Zooming in stops at 256 frames across.
    GetView().SetMinRange(RAZ::Size(256.0f, 1.0f));
    firstLayer->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    secondLayer->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    // The second layer joins the stack later, when ShowChannels finds that both channels are
    // wanted.
    firstLayer->SetParent(*content->channelStack);
    SetContent(*content);
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*this);
    }
    overlay->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    overlay->SetParent(*this);
    // Starts with the null sample, so that sample can be dereferenced from here on without a null
    // check.
    SetSample(*Strova::Detail::NullInstance<Sample>::instance, FrameWindow(0u, 0xFFFFFFFFu));
}

SampleDisplay::~SampleDisplay()
{
    // Scenes and stored objects go before the parts they point at.
    Data::Dynamic::Clear();
    if (RAZ::Object* banner = FindDescendant(*this, kMissing)) banner->Detach();
    channelButton->Detach();
    // The button may wear a padding style owned by the compiled style, so it is moved to the
    // shared null style before the members are destroyed.
    channelButton->SetStyle(NullStyle());
    secondLayer->Detach();
    firstLayer->Detach();
    content->OnRemoveObject(Address(Data::Detail::TypeIndexOf<RAZ::Grid>(), Key()));
    // A "Grid" layer's state on the content holds the grid, which goes with this object, while
    // the viewport base still holds the content: its renderer and states go now.
    content->SetRenderer(*Strova::Detail::NullInstance<RAZ::Core::Renderer>::instance, s8(content->GetZIndex()));
    overlay->Detach();
}

// Returns false, with nothing touched, when both sample and window are the ones already shown. A
// new window on the same sample counts as a change.
bool SampleDisplay::SetSample(const Sample& s, const FrameWindow& window)
{
    if (Get<0>(window) != Get<0>(frameWindow) || Get<1>(window) != Get<1>(frameWindow))
        frameWindow = window;
    else if (&s == sample.Get())
        return false;
    sample = Reference<const Sample>(&s);
    // The largest width is the window's second value. The default 0xFFFFFFFF rounds to 2^32 as a
    // float, the same as kWholeRange.
    RAZ::SetBounds(*content->channelStack, Key(), RAZ::Size(0.0f, 0.0f),
                   RAZ::Size(static_cast<float>(Get<1>(window)), RAZ::kLarge.height));
    // Animations still running were started for the earlier sample and would go on moving the new
    // one's view.
    RemoveAll(Data::Detail::TypeIndexOf<RAZ::Animation>());
    // 999.99994, the largest float below 1000: the labels round as they always have.
    const float perFrame = 999.99994f / s.GetSampleRate();
    // The label function captures the milliseconds per frame by value, so it must be set again for
    // each sample. At 50000 frames a second, frame 25000 is labelled as about 500 ms.
    grid.SetUnit(1.0f, RAZ::Grid::LabelFunction([perFrame](float x) {
                     Array<wchar_t> text = ToWString(x * perFrame, 1);
                     for (wchar_t c : ArrayViewOfType<const wchar_t>(L" ms")) text.Push(c);
                     return text;
                 }));
    if (RAZ::Object* info = FindDescendant(*this, kInfo)) info->Update();
    // A range above 1 is a decoded view still waiting to be applied, and it survives the change of
    // sample. Otherwise the whole sample is shown; the negated test sends NaN that way too.
    if (!(pendingRange > 1.0f))
    {
        pendingOffset = 0.0f;
        pendingRange = kWholeRange;
    }
    Update();
    return true;
}

void SampleDisplay::ClearSample()
{
    SetSample(*Strova::Detail::NullInstance<Sample>::instance, FrameWindow(0u, 0xFFFFFFFFu));
    // Set after SetSample, which would keep a decoded view that is still pending, so the next
    // sample starts with its whole length.
    pendingOffset = 0.0f;
    pendingRange = kWholeRange;
}

void SampleDisplay::Reset()
{
    // This takes effect at the next update, since nothing here asks for one.
    pendingOffset = 0.0f;
    pendingRange = kWholeRange;
    viewMode = 0;
}

void SampleDisplay::OpenSample()
{
    const Array<Array<wchar_t>> extensions = Sample::GetFormats();
    const Array<wchar_t>& path = sample->GetName();
    const Array<wchar_t> folder(Get<0>(File::SplitFilename(path.GetView())));
    const Array<wchar_t> chosen = RAZ::ShowFileDialog(false, Wide(L"Load Sample"), extensions.GetView(), folder);
    // An empty path means nothing was chosen, and the present sample stays.
    if (chosen.Empty()) return;
    // The reference keeps the loaded sample alive while the message is handled. The display does
    // not switch to it by itself.
    Reference<const Sample> loaded(&Sample::Retrieve(chosen));
    // A rate of exactly 1 is the silent stand-in of a failed load.
    if (loaded->GetSampleRate() != 1.0f) SampleDisplayOpenMsg::Emit(*this, *loaded);
}

// Writes two floats and a byte, nine bytes in the order Decode reads them. The two must change
// together, along with the length check there.
void SampleDisplay::Encode(Data::Encoder& encoder) const
{
    const bool missing = sample->missing != 0;
    encoder.Append(missing ? 0.0f : GetView().GetOffset().x);
    encoder.Append(missing ? kMissingRange : GetView().GetViewRange().width);
    encoder.Append(viewMode);
}

void SampleDisplay::Decode(Data::Decoder& decoder)
{
    // Short state changes nothing.
    if (decoder.GetRemaining() < 9) return;
    const float offset = decoder.Read<float>();
    const float range = decoder.Read<float>();
    u8 mode = decoder.Read<u8>();
    // Channel bits 3 name no mode: read them as the left channel.
    if ((mode & 3) == 3) mode = static_cast<u8>(mode & ~3);
    // The mode is taken over even when the floats that came before it are rejected below; 0x83
    // arrives here as 0x80.
    viewMode = mode;
    // A finite range of 1 or less is stored too, but does not count as pending: OnUpdate leaves
    // the view where it is, and SetSample replaces it with the whole range.
    if (std::isfinite(offset) && std::isfinite(range))
    {
        pendingOffset = offset;
        pendingRange = range;
    }
    else
    {
        pendingOffset = 0.0f;
        pendingRange = kWholeRange;
    }
}

// Six pixels expressed in frames: 60 at 10 frames a pixel, but 0 at 0.1, where the cast drops 0.6.
// The range edits take 0 as no snapping, and modifier bit 1 forces that.
int SampleDisplay::GetSnapSensitivity() const
{
    if (System::GetModifierKeys() & 1) return 0;
    return static_cast<int>(GetView().GetPixelSize().width * 6.0f);
}

void SampleDisplay::ZoomOut()
{
    RAZ::Zoom(*this, false, 0.25f, 0.0f, static_cast<float>(sample->GetFrameCount()), 0.0f);
}

void SampleDisplay::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    // A sample stored under the content key is shown as well as stored. This comes before the call
    // to the base because the object is moved away there; the null sample is passed over.
    if (address == Address(Data::Detail::TypeIndexOf<Sample>(), kContentKey) && object->Is<Sample>() &&
        object.Get() != Strova::Detail::NullInstance<Sample>::instance)
        SetSample(static_cast<const Sample&>(*object), FrameWindow(0u, 0xFFFFFFFFu));
    RAZ::ViewPort::OnStoreObject(address, std::move(object));
}

void SampleDisplay::OnUpdate()
{
    // The channels come first, as their number and kind decide the height used for the view below.
    const float h = Private::ShowChannels(*this);
    if (RAZ::Object* info = FindDescendant(*this, kInfo)) info->Update();
    // An animation running under this key is stopped first, or it could overwrite the view set
    // next.
    RAZ::Stop(*this, Key(RAZ::kXY[0]));
    RAZ::ViewCoordinates& v = GetView();
    // The pending view is used once and then cleared to 0, so later updates change the height but
    // keep the place and zoom the user has reached.
    if (pendingRange > 1.0f)
    {
        v.SetView(RAZ::Point(pendingOffset, 0.0f), RAZ::Size(pendingRange, h));
        pendingRange = 0.0f;
    }
    else
        v.SetView(RAZ::Point(v.GetOffset().x, 0.0f), RAZ::Size(v.GetViewRange().width, h));
    Private::ShowBanner(*this);
}

bool SampleDisplay::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            ShowContextMenu(nullptr);
            return true;
        }
        // Tested ahead of click bit 4, so that rapid clicks on the button go on changing the
        // channel and do not open the file dialog.
        if (&source == channelButton.Get())
        {
            if (sample->GetChannelCount() >= 2)
            {
                // Steps left, right, both and back to left while keeping the spectrogram bit: 0x82
                // becomes (2 + 1) % 3 = 0, so 0x80.
                viewMode = static_cast<u8>((viewMode & 0x80) | (((viewMode & 3) + 1) % 3));
                Update();
            }
            return true;
        }
        if (click & 4)
        {
            OpenSample();
            return true;
        }
        if (IsInside(source, *content))
        {
            // Left of the layer the position is negative, which has no defined conversion to an
            // unsigned number, so it is raised to 0 first.
            const u32 position = static_cast<u32>(std::max(0.0f, RAZ::GetMousePosition(*firstLayer).x));
            SampleDisplayClickMsg::Emit(*this, false, false, position);
            return true;
        }
        return RAZ::ViewPort::OnMessage(source, message);
    }
    // The shortcut needs modifier bit 1 and a spectrogram child in the waveform style, the same
    // condition under which the menu offers the option.
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == static_cast<System::KeyCode>(System::kKeyA + 5) &&
        (System::GetModifierKeys() & 1) && firstLayer->GetStyle().QueryChildByID(kSpectrogramChild, nullptr))
    {
        viewMode ^= 0x80;
        Update();
        return true;
    }
    if (RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver))
    {
        // Returning true takes the drag; one without a sample list falls through to the viewport.
        if (DraggedSamples(dragged)) return true;
    }
    else if (RAZ::Object* dropped = RAZ::IsDragDrop(message, RAZ::Keys::kDragDrop))
    {
        const SampleRefList* list = DraggedSamples(dropped);
        // Of several dropped samples the first is announced. An empty list is left to the
        // viewport.
        if (list && !list->GetValue().Empty())
        {
            SampleDisplayOpenMsg::Emit(*this, *list->GetValue()[0].sample);
            return true;
        }
    }
    else if (message.Is<SampleDisplayClickMsg>())
    {
        // A click on the display is offered once more as a background click, and reaches the
        // viewport if nobody takes that.
        const auto& click = static_cast<const SampleDisplayClickMsg&>(message);
        if (SampleDisplayClickBackgroundMsg::Emit(*this, click.Arg3())) return true;
    }
    return RAZ::ViewPort::OnMessage(source, message);
}

void SampleDisplay::OnSetStyle(const RAZ::Style& style)
{
    RAZ::ViewPort::OnSetStyle(style);
    // The display holds the compiled style, because a style that stores nothing would leave it
    // without an owner while its children are in use.
    compiled = CStyle::Retrieve(style).Get();
    const CStyle& s = *compiled;
    content->SetStyle(*s.content);
    firstLayer->SetStyle(*s.waveform);
    secondLayer->SetStyle(*s.waveform);
    // Markers and name label are not members but are added from outside, so they are looked up by
    // id and may be absent.
    if (RAZ::Object* markers = FindDescendant(*this, kMarkersID)) markers->SetStyle(*s.markers);
    if (RAZ::Object* info = FindDescendant(*this, kInfo)) info->SetStyle(*s.info);
    // The plain channel style is a starting point; for a stereo sample the update below replaces
    // it according to the mode.
    channelButton->SetStyle(*s.channel);
    Update();
}

// Builds the entries as data, without opening anything. The markers may be null, and then the trim
// entries are left out. The actions capture plain pointers, so they must not run after the display
// is gone; ShowContextMenu checks for that.
Array<SampleDisplay::MenuEntry> SampleDisplay::GetContextMenuEntries(Markers* markers)
{
    Array<MenuEntry> entries;
    auto item = [&entries](const wchar_t* text, FnOfType<void()> action, bool enabled = true) {
        MenuEntry e;
        e.text = Wide(text);
        e.enabled = enabled;
        e.action = std::move(action);
        entries.Push(std::move(e));
    };
    auto option = [&entries](const wchar_t* text, bool checked, FnOfType<void()> action) {
        MenuEntry e;
        e.text = Wide(text);
        e.option = true;
        e.checked = checked;
        e.action = std::move(action);
        entries.Push(std::move(e));
    };
    auto separator = [&entries]() {
        MenuEntry e;
        e.separator = true;
        entries.Push(std::move(e));
    };
    SampleDisplay* self = this;
    item(L"Open Sample", FnOfType<void()>([self]() { self->OpenSample(); }));
    const u32 frames = sample->GetFrameCount();
    if (markers && frames >= 2)
    {
        // Resetting or applying makes sense just for a trim shorter than the sample: 29000 of
        // 30000 frames enables both entries, the full 30000 greys them out.
        const bool trimmed = Get<1>(markers->GetRange(false)) < static_cast<double>(frames);
        separator();
        item(L"Zoom To Trim", FnOfType<void()>([markers]() { Private::ZoomToRange(*markers); }));
        item(L"Zoom Out", FnOfType<void()>([self]() { self->ZoomOut(); }));
        separator();
        item(L"Reset Trim", FnOfType<void()>([markers]() { Private::ResetMarkers(*markers); }), trimmed);
        item(L"Apply Trim", FnOfType<void()>([markers]() { markers->ApplyTrim(); }), trimmed);
    }
    const u8 mode = viewMode & 3;
    if (sample->GetChannelCount() >= 2)
    {
        separator();
        option(L"Left", mode == 0, FnOfType<void()>([self]() { Private::SetView(*self, 0); }));
        option(L"Right", mode == 1, FnOfType<void()>([self]() { Private::SetView(*self, 1); }));
        option(L"Both", mode == 2, FnOfType<void()>([self]() { Private::SetView(*self, 2); }));
    }
    if (firstLayer->GetStyle().QueryChildByID(kSpectrogramChild, nullptr))
    {
        // Worked out when the menu is built, and keeps the channel bits: mode 2 turns into 0x82.
        const u8 toggled = static_cast<u8>(viewMode ^ 0x80);
        separator();
        option(L"Spectrogram", (viewMode & 0x80) != 0,
               FnOfType<void()>([self, toggled]() { Private::SetView(*self, toggled); }));
    }
    return entries;
}

void SampleDisplay::ShowContextMenu(Markers* markers)
{
    Array<MenuEntry> entries = GetContextMenuEntries(markers);
    Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(*GetStyle().QueryChildByID(kMenu, &NullStyle()));
    // The choice's index counts every entry, separators included, as the list does.
    auto actions = std::make_shared<std::vector<FnOfType<void()>>>();
    for (MenuEntry& e : entries)
    {
        // A view into the entry's own text, which lives until the loop is done.
        const ArrayViewOfType<const wchar_t> text(e.text.GetData(), e.text.GetSize());
        RAZ::Object& entry = e.separator ? menu->AddSeparator()
                             : e.option  ? RAZ::AddMenuOption(*menu, text, e.checked)
                                         : menu->AddItem(text, 0);
        if (!e.enabled) RAZ::Enable(entry, false);
        // Separators add an empty action to keep the numbering: in Open Sample, separator, Left,
        // the last is index 2. The handler tests for an empty action before calling it.
        actions->push_back(std::move(e.action));
    }
    // The menu can outlive the display; a choice made after it went does nothing.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::SetOnMenuSelect(*menu, [self, actions](RAZ::Object&, u32 index) {
        if (self.IsAlive() && index < actions->size() && (*actions)[index]) (*actions)[index]();
    });
}

// The name label ---------------------------------------------------------------------------

SampleDisplay::NameDisplay::NameDisplay(SampleDisplay& owner)
    : display(&owner), text(Make<RAZ::Text>()), locateButton(Make<RAZ::Button>()), label(Make<RAZ::Object>())
{
    // The display finds this label by the id when it refreshes the name or hands out styles.
    SetID(kInfo);
    Reference<Strova::Object> held(text.Get());
    // The label holds the text as a stored object, while the member keeps a second reference
    // through which OnUpdate changes it.
    label->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()), std::move(held));
    // Neither the label nor its container takes the mouse, which leaves the locate button as the
    // part that reacts.
    label->EnableMouse(false, false);
    EnableMouse(false, false);
    locateButton->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    label->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    locateButton->SetParent(*this);
    label->SetParent(*this);
    SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationNear);
    // As a child of the overlay the name fades in and out with it.
    SetParent(*owner.overlay);
    Update();
}

SampleDisplay::NameDisplay::~NameDisplay()
{
    label->Detach();
    locateButton->Detach();
}

void SampleDisplay::NameDisplay::OnUpdate()
{
    const Array<wchar_t>& path = display->GetSample().GetName();
    const bool named = !path.Empty();
    text->SetValue(named ? FileName(path) : Wide(L"No Sample"));
    // Without a path there is nothing to locate, so the button is switched off along with the "No
    // Sample" text.
    locateButton->EnableMouse(named, false);
    locateButton->Activate(named);
    // The new text may have another width, so the label is measured again.
    label->Accommodate();
}

bool SampleDisplay::NameDisplay::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // Other messages return false and stay unhandled here.
    if (message.key != RAZ::Keys::kMouseDown || &source != locateButton.Get()) return false;
    Data::Dynamic arguments;
    // Sends the full path rather than the shortened name on the label, since the receiver has to
    // find the file.
    Data::Detail::Setter<const Array<wchar_t>>::Store(arguments, Key("path"), display->GetSample().GetName());
    RAZ::Event::Emit(*this, kBrowseTo, std::move(arguments));
    return true;
}

void SampleDisplay::NameDisplay::OnSetStyle(const RAZ::Style& style)
{
    // A style without these children gives the null style, so a missing entry needs no special
    // case.
    locateButton->SetStyle(*style.QueryChildByID(kLocate, &NullStyle()));
    label->SetStyle(*style.QueryChildByID(kText, &NullStyle()));
}
} // namespace DSP
