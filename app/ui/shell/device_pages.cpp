/*
 * Builds the audio and MIDI pages of the preferences dialog and keeps them in step with the
 * device. Each page puts its children together once, on the first attach or update, and after that
 * OnUpdate reads names and switches from the host or instance into the lists. User choices go the
 * other way: OnMessage turns a menu or list event into a call on the instance. The updating flag
 * separates the two directions, because refilling a list raises the same select requests as a
 * click. Pop-up choices are carried as an index and looked up again when one is made.
 */
#include "app/ui/shell/device_pages.h"

#include "app/utilities.h"
#include "app/ui/presses.h"
#include "quib/kit/css.h"
#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/audio_plugin.h"

namespace Tessaline
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;
using Host = System::AudioPlugin;
using Ports = Sequence<Array<wchar_t>, u32>;

Host* HostOf(const Quib::PrefsDialog::Page& page) { return page.dialog.instance.GetAudioPlugin(); }

template <class T> T& Placed(T& child, RAZ::Object& into, u8 x, u8 y)
{
    // The alignment is set before the child joins its parent, so it is in place when the parent
    // first lays the child out.
    child.SetAlignment(RAZ::kPositioningInline, x, y);
    child.SetParent(into);
    return child;
}

bool HasControlPanel(Host& host)
{
    // Starts as false, so a host that does not fill in the property counts as having no control
    // panel.
    bool answer = false;
    host.OnGetProperty2(Host::ControlPanelAddress(Host::kHasControlPanel), &answer);
    return answer;
}

// The list's rows: its count, then the selection rebuilt from the device's switches.
template <class Enabled> void Refill(RAZ::Vector& list, u32 count, Enabled enabled)
{
    list.SetNumItem(count);
    // Clearing first drops selections left from an earlier device; a row whose switch is off is
    // not touched again.
    list.SelectNone();
    for (u32 i = 0; i < count; ++i)
        if (enabled(i)) list.Select(i);
}

RAZ::Object& NewItem(WView text)
{
    // Made on the heap and returned as a bare reference. Nothing here keeps it, so the list that
    // asked for the row has to.
    return *new (*Strova::Detail::kStandardAllocator) Quib::ListItem(Quib::Graphics::Aquire(), text, 0);
}

// What a pop-up row of the audio page offers.
enum class Choice : u8
{
    kNone,
    kDevice,
    kRate,
    kBufferSize,
};

Array<Array<wchar_t>> ChoiceTexts(const Host* host, Choice choice)
{
    Array<Array<wchar_t>> texts;
    // Without a host the menu gets no items.
    if (!host) return texts;
    switch (choice)
    {
    case Choice::kDevice: texts = host->GetAudioDevices(); break;
    case Choice::kRate:
        // No decimals, so a rate of 44100.0 reads "44100". The texts keep the host's order, since
        // Choose uses the item's position as the index into the same list.
        for (float rate : host->GetSampleRates()) texts.Push(ToWString(rate, 0));
        break;
    case Choice::kBufferSize:
        for (u32 frames : host->GetBufferSizes()) texts.Push(ToWString(frames));
        break;
    case Choice::kNone: break;
    }
    return texts;
}

// The choice of item `index`, read again from the host: the list may have changed while the
// menu was open, and an index past its end changes nothing.
void Choose(Quib::Instance& instance, Choice choice, u32 index)
{
    const Host* host = instance.GetAudioPlugin();
    if (!host) return;
    switch (choice)
    {
    case Choice::kDevice:
        // The list is held in the condition, so the element passed on stays alive during the call.
        if (const auto devices = host->GetAudioDevices(); index < devices.GetSize()) instance.SetAudioDevice(devices[index]);
        break;
    case Choice::kRate:
        if (const auto rates = host->GetSampleRates(); index < rates.GetSize()) instance.SetSampleRate(rates[index]);
        break;
    case Choice::kBufferSize:
        if (const auto sizes = host->GetBufferSizes(); index < sizes.GetSize()) instance.SetBufferSize(sizes[index]);
        break;
    case Choice::kNone: break;
    }
}

// Once per page: attach notices off, both lists switching items on and off one by one.
template <class P> bool FirstAttach(P& page)
{
    if (page.attached) return false;
    // Set before the rest of the set-up. OnUpdate calls OnAttachWindow as well, and the flag makes
    // that second call return at once.
    page.attached = true;
    // The children are put in place a single time, so later moves between windows need no notice.
    page.EnableOnAttachDetachWindow(false);
    page.inputList.GetContent().SetSelectionMode(RAZ::AbstractList::kModeToggle);
    page.outputList.GetContent().SetSelectionMode(RAZ::AbstractList::kModeToggle);
    return true;
}

// The list answers its own select requests through the page: the list of the tab not shown
// is out of the page's tree, and its requests would otherwise go unanswered (refused), so its
// selection could not follow the device.
void AnswerSelectsThrough(RAZ::Object& page, RAZ::Vector& list)
{
    // The handler holds the page by reference. The list is a member of that page, so it does not
    // outlive it.
    RAZ::SetEventHandler(list, RAZ::Keys::kListSelect,
                         [&page](RAZ::Object& sender, RAZ::Msg& message) { return page.OnMessage(sender, message); });
}

// The direction of a list's select request: 0 inputs, 1 outputs, -1 neither list.
int ListOf(const RAZ::Object& source, const Quib::VectorScroller& inputs, const Quib::VectorScroller& outputs)
{
    // A request may name the scroller or the list inside it as its source, so both count as the
    // same side.
    if (&source == &inputs || &source == &inputs.GetContent()) return 0;
    if (&source == &outputs || &source == &outputs.GetContent()) return 1;
    return -1;
}
} // namespace

const ObjectClass AudioDialog::kObjectType(&Quib::PrefsDialog::Page::kObjectType,
                                           &RunTimeTypeIndex<AudioDialog>::value, "Tessaline::AudioDialog",
                                           Key("Tessaline::AudioDialog"));
const ObjectClass MidiDialog::kObjectType(&Quib::PrefsDialog::Page::kObjectType,
                                          &RunTimeTypeIndex<MidiDialog>::value, "Tessaline::MidiDialog",
                                          Key("Tessaline::MidiDialog"));

AudioDialog::AudioDialog(Quib::PrefsDialog& owner)
    : Page(owner, WView(L"Audio")), deviceForm(Quib::Graphics::Aquire(), WView(L"Device")),
      deviceRow(Quib::Graphics::Aquire(), WView(L"Device")), rateRow(Quib::Graphics::Aquire(), WView(L"SampleRate")),
      latencyRow(Quib::Graphics::Aquire(), WView(L"Latency")),
      controlPanel(Quib::Graphics::Aquire(), Array<wchar_t>(WView(L"Control Panel"))),
      channelTabs(Quib::Graphics::Aquire()), inputList(Quib::Graphics::Aquire()), outputList(Quib::Graphics::Aquire())
{
    m_class = &kObjectType;
    EnableOnAttachDetachWindow(true);
    channelTabs.AddItem(WView(L"Inputs"), inputList);
    channelTabs.AddItem(WView(L"Outputs"), outputList);
    // The callback reads the name array when a row is made, so OnUpdate can replace the names
    // without binding the list again.
    inputList.GetContent().SetCreateCallback(
        RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index, inputNames); }));
    outputList.GetContent().SetCreateCallback(
        RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index, outputNames); }));
    AnswerSelectsThrough(*this, inputList.GetContent());
    AnswerSelectsThrough(*this, outputList.GetContent());
}

AudioDialog::~AudioDialog() = default;

RAZ::Object& AudioDialog::OnCreateItem(u32 index, const Array<Array<wchar_t>>& names)
{
    // An index past the names gives a row with empty text and no read outside the array.
    return NewItem(index < names.GetSize() ? names[index].GetView() : WView());
}

void AudioDialog::OnAttachWindow()
{
    if (!FirstAttach(*this)) return;
    for (RAZ::Object* row : {static_cast<RAZ::Object*>(&deviceRow), static_cast<RAZ::Object*>(&rateRow),
                             static_cast<RAZ::Object*>(&latencyRow)})
        Placed(*row, *deviceForm.body, RAZ::kOrientationNear, RAZ::kOrientationFit);
    // The button joins the form just when the host reports a panel. This is asked once, on the
    // first attach, and not on later updates.
    if (Host* host = HostOf(*this); host && HasControlPanel(*host))
        Placed(controlPanel, *deviceForm.body, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Placed(deviceForm, *this, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Placed(channelTabs, *this, RAZ::kOrientationFit, RAZ::kOrientationFit);
    // Opens on Outputs, the second tab added. The MIDI page opens on its first, Inputs.
    channelTabs.pages->SetIndex(1);
    Update();
}

void AudioDialog::OnUpdate()
{
    // An update can come before the page is in a window; this makes sure that the rows have been
    // placed. After the first time it returns at once.
    OnAttachWindow();
    Host* host = HostOf(*this);
    // With no audio host the fields and lists keep what they show.
    if (!host) return;
    Quib::Detail::SetEditorText(*deviceRow.editor, host->GetAudioDevice().GetView());
    Quib::Detail::SetEditorText(*rateRow.editor, ToWString(host->GetSampleRate(), 0).GetView());
    Quib::Detail::SetEditorText(*latencyRow.editor, ToWString(host->GetBufferSize()).GetView());
    // Refilling deselects and selects rows, and those requests come back to OnMessage. Without the
    // flag, clearing the list would switch off the device's own channels while they are being
    // read.
    updating = true;
    // The names are replaced before the row count changes, because the create callback may ask for
    // them as soon as the list grows.
    inputNames = host->GetAudioChannels(false);
    Refill(inputList.GetContent(), inputNames.GetSize(), [host](u32 i) { return host->AudioChannelEnabled(false, i); });
    outputNames = host->GetAudioChannels(true);
    Refill(outputList.GetContent(), outputNames.GetSize(), [host](u32 i) { return host->AudioChannelEnabled(true, i); });
    updating = false;
}

bool AudioDialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        // The row that raised the menu decides what it offers. Any other source maps to kNone,
        // which adds no items and changes nothing when selected.
        const Choice choice = &source == &deviceRow    ? Choice::kDevice
                              : &source == &rateRow    ? Choice::kRate
                              : &source == &latencyRow ? Choice::kBufferSize
                                                       : Choice::kNone;
        for (const Array<wchar_t>& text : ChoiceTexts(HostOf(*this), choice)) RAZ::AddMenuOption(*menu, text.GetView(), false);
        // The menu can outlive the page, so its handler holds a weak reference and not this.
        Strova::Detail::WeakReference<RAZ::Object> weak(*this);
        RAZ::SetOnMenuSelect(*menu, FnOfType<void(RAZ::Object&, u32)>([weak, choice](RAZ::Object&, u32 index) {
                                 RAZ::Object* alive = weak.Get();
                                 // A page that is gone comes back as the shared null object and
                                 // not as a null pointer, so it is compared with that before the
                                 // cast.
                                 if (alive == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
                                 Choose(static_cast<AudioDialog*>(alive)->dialog.instance, choice, index);
                             }));
        return true;
    }
    if (message.key == RAZ::Keys::kListSelect)
    {
        // True lets the list take the selection that OnUpdate is setting, without passing it on to
        // the device.
        if (updating) return true;
        const int list = ListOf(source, inputList, outputList);
        if (list < 0) return false;
        // List 1 is the outputs. A message without a state argument is read as switching the
        // channel off.
        dialog.instance.EnableAudioChannel(list == 1, RAZ::GetEventIndex(message, RAZ::Keys::kListSelect),
                                           RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false));
        return true;
    }
    // A right press on the button is no click.
    if (IsLeftPress(message) && &source == &controlPanel)
    {
        if (Host* host = HostOf(*this))
        {
            const bool show = true;
            // The property is passed by address, so the local value has to live until the call
            // returns.
            host->OnSetProperty2(Host::ControlPanelAddress(Host::kShowControlPanel), &show);
        }
        return true;
    }
    return false;
}

MidiDialog::MidiDialog(Quib::PrefsDialog& owner)
    : Page(owner, WView(L"MIDI")), portTabs(Quib::Graphics::Aquire()), inputList(Quib::Graphics::Aquire()),
      outputList(Quib::Graphics::Aquire())
{
    m_class = &kObjectType;
    EnableOnAttachDetachWindow(true);
    portTabs.AddItem(WView(L"Inputs"), inputList);
    portTabs.AddItem(WView(L"Outputs"), outputList);
    // Bound to the instance's own tables, which follow the devices.
    for (bool output : {false, true})
    {
        // The callback keeps this pointer, so the instance's table has to stay at the same address
        // for as long as the list can create rows.
        const Ports* ports = &owner.instance.GetMidiPorts(output);
        RAZ::Vector& list = (output ? outputList : inputList).GetContent();
        list.SetCreateCallback(
            RAZ::Vector::CreateFunction([ports](u32 index) -> RAZ::Object& { return OnCreateItem(index, *ports); }));
        AnswerSelectsThrough(*this, list);
        RAZ::Object& note = emptyNotes[output ? 1 : 0];
        note.SetStyle(*Quib::graphics.root->QueryChildByID(Key("Paragraph"), Strova::Detail::NullInstance<RAZ::Style>::instance));
        // The note lies over an empty list and takes no mouse input, so it does not catch presses
        // meant for the list.
        note.EnableMouse(false, false);
        note.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationNear);
    }
}

MidiDialog::~MidiDialog() = default;

RAZ::Object& MidiDialog::OnCreateItem(u32 index, const Ports& ports)
{
    // A row past the end of the table, as after a port has gone, gets empty text.
    return NewItem(index < ports.GetSize() ? ports.GetKey(index).GetView() : WView());
}

void MidiDialog::OnAttachWindow()
{
    if (!FirstAttach(*this)) return;
    // Inputs is the tab shown first.
    portTabs.pages->SetIndex(0);
    Placed(portTabs, *this, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Update();
}

void MidiDialog::OnUpdate()
{
    OnAttachWindow();
    Quib::Instance& instance = dialog.instance;
    // As on the audio page, the select requests raised by the refill must not reach the ports.
    updating = true;
    for (bool output : {false, true})
    {
        const Ports& ports = instance.GetMidiPorts(output);
        Quib::VectorScroller& list = output ? outputList : inputList;
        // A port's switch is looked up by its name, not its row, so it stays with the port when
        // the table's order changes.
        Refill(list.GetContent(), ports.GetSize(), [&](u32 i) { return instance.MidiPortEnabled(output, ports.GetKey(i)); });
        RAZ::Object& note = emptyNotes[output ? 1 : 0];
        if (ports.GetSize() != 0)
        {
            // The note is detached once ports appear. The link test keeps repeated updates from
            // detaching it twice.
            if (note.IsLinked()) note.Detach();
            continue;
        }
        // Set again on each update with no ports, because the sequencer may have come or gone
        // since the last one. The text tells an empty system from a missing service.
        RAZ::SetText(note, Array<wchar_t>(IsMidiServiceRunning() ? WView(L"No MIDI ports")
                                                  : WView(L"No MIDI: the ALSA sequencer is not available")));
        if (!note.IsLinked()) note.SetParent(list);
    }
    updating = false;
}

bool MidiDialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kListSelect) return false;
    if (updating) return true;
    const int list = ListOf(source, inputList, outputList);
    if (list < 0) return false;
    const Ports& ports = dialog.instance.GetMidiPorts(list == 1);
    const u32 index = RAZ::GetEventIndex(message, RAZ::Keys::kListSelect);
    // The table may have shrunk since the row was drawn. An index past its end changes no port,
    // yet the request still counts as handled.
    if (index < ports.GetSize())
        dialog.instance.EnableMidiPort(list == 1, ports.GetKey(index),
                                       RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false));
    return true;
}

AudioDialog& CreateAudioDialog(Quib::PrefsDialog& dialog)
{
    // Allocated here and returned by reference, so whoever receives the page takes over its
    // lifetime.
    return *new (*Strova::Detail::kStandardAllocator) AudioDialog(dialog);
}

MidiDialog& CreateMidiDialog(Quib::PrefsDialog& dialog)
{
    return *new (*Strova::Detail::kStandardAllocator) MidiDialog(dialog);
}
} // namespace Tessaline
