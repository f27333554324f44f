#include "app/ui/shell/device_pages.h"

#include "app/ui/shell_hooks.h"

namespace Tessaline
{
namespace
{
using WView = Strova::ArrayViewOfType<const wchar_t>;

PrefsPageHandlers* HandlersOf(Quib::PrefsDialog::Page& page) { return FindPrefsPageHandlers(page.dialog.parent); }

template <class P> void Attach(P& page)
{
    if (page.attached) return;
    page.attached = true;
    if (PrefsPageHandlers* handlers = HandlersOf(page)) handlers->OnAttachWindow(page);
}

template <class P> void UpdatePage(P& page)
{
    if (PrefsPageHandlers* handlers = HandlersOf(page)) handlers->OnUpdate(page);
}

template <class P> bool Forward(P& page, Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
{
    PrefsPageHandlers* handlers = HandlersOf(page);
    return handlers && handlers->OnMessage(page, source, message);
}
} // namespace

const Strova::ObjectClass AudioDialog::kObjectType(&Quib::PrefsDialog::Page::kObjectType,
                                                   &Strova::RunTimeTypeIndex<AudioDialog>::value,
                                                   "Tessaline::AudioDialog", Strova::Key("Tessaline::AudioDialog"));
const Strova::ObjectClass MidiDialog::kObjectType(&Quib::PrefsDialog::Page::kObjectType,
                                                  &Strova::RunTimeTypeIndex<MidiDialog>::value,
                                                  "Tessaline::MidiDialog", Strova::Key("Tessaline::MidiDialog"));

AudioDialog::AudioDialog(Quib::PrefsDialog& owner)
    : Page(owner, WView(L"Audio")), deviceForm(Quib::Graphics::Aquire(), WView(L"Device")),
      deviceRow(Quib::Graphics::Aquire(), WView(L"Device")), rateRow(Quib::Graphics::Aquire(), WView(L"SampleRate")),
      latencyRow(Quib::Graphics::Aquire(), WView(L"Latency")),
      controlPanel(Quib::Graphics::Aquire(), Strova::Array<wchar_t>(WView(L"Control Panel"))),
      channelTabs(Quib::Graphics::Aquire()), inputList(Quib::Graphics::Aquire()), outputList(Quib::Graphics::Aquire())
{
    m_class = &kObjectType;
    EnableOnAttachDetachWindow(true);
    channelTabs.AddItem(WView(L"Inputs"), inputList);
    channelTabs.AddItem(WView(L"Outputs"), outputList);
}

AudioDialog::~AudioDialog() = default;

void AudioDialog::OnAttachWindow() { Attach(*this); }

void AudioDialog::OnUpdate()
{
    Attach(*this);
    UpdatePage(*this);
}

bool AudioDialog::OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
{
    return Forward(*this, source, message);
}

MidiDialog::MidiDialog(Quib::PrefsDialog& owner)
    : Page(owner, WView(L"MIDI")), portTabs(Quib::Graphics::Aquire()), inputList(Quib::Graphics::Aquire()),
      outputList(Quib::Graphics::Aquire())
{
    m_class = &kObjectType;
    EnableOnAttachDetachWindow(true);
    portTabs.AddItem(WView(L"Inputs"), inputList);
    portTabs.AddItem(WView(L"Outputs"), outputList);
}

MidiDialog::~MidiDialog() = default;

void MidiDialog::OnAttachWindow() { Attach(*this); }

void MidiDialog::OnUpdate()
{
    Attach(*this);
    UpdatePage(*this);
}

bool MidiDialog::OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
{
    return Forward(*this, source, message);
}

AudioDialog& CreateAudioDialog(Quib::PrefsDialog& dialog)
{
    return *new (*Strova::Detail::kStandardAllocator) AudioDialog(dialog);
}

MidiDialog& CreateMidiDialog(Quib::PrefsDialog& dialog)
{
    return *new (*Strova::Detail::kStandardAllocator) MidiDialog(dialog);
}
} // namespace Tessaline
