// The Audio and MIDI pages of the preferences dialog in a toolkit window over the fake audio
// host and its MIDI ports: the layout of the first attach, the values and selections of an
// update, the pop-up menus and their choices, channel and port switching, the control panel.
#include "app/ui/shell/device_pages.h"
#include "app/ui/shell/tests/page_texts.h"

#include "platform/midi/fake.h"
#include "quib/kit/tests/instance_fixture.h"
#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using KitTest::Make;
using PageTexts::MenuOptions;
using PageTexts::TabCaptions;
using PageTexts::TextOf;
using Names = Array<Array<wchar_t>>;

// Keeps the order of the texts, so tests can refer to an entry by its position, as SetUp does with
// host.devices[0].
Names NamesOf(std::initializer_list<const wchar_t*> texts)
{
    Names names;
    for (const wchar_t* t : texts) names.Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(t)));
    return names;
}

Array<wchar_t> Wide(const wchar_t* text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)); }

// Lists direct children only, in sibling order. Comparing the result with addresses therefore
// checks the layout's order as well as its content. The cast needs every child to be a
// RAZ::Object.
std::vector<RAZ::Object*> Children(const RAZ::Object& parent)
{
    std::vector<RAZ::Object*> out;
    for (RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(static_cast<RAZ::Object*>(c));
    return out;
}

// Returns the keys of the selected rows, which in these lists are row indexes counted from 0.
std::vector<u32> Selection(const RAZ::Vector& list)
{
    RAZ::Vector::Selection selection;
    list.OnGetSelection(selection);
    std::vector<u32> out;
    for (u32 i = 0; i < selection.GetSize(); ++i) out.push_back(selection.GetKey(i));
    return out;
}

// Runs both pages against a fake host whose fields the tests write directly. Values that the first
// layout or update must see are set before Open; later changes need Refresh, or a change notice to
// the instance followed by Settle.
class DevicePages : public KitTest::InstanceTest
{
protected:
    DevicePages() : InstanceTest("shelldevices") {}
    void SetUp() override
    {
        InstanceTest::SetUp();
        host.devices = NamesOf({L"Built-in", L"USB"});
        host.device = host.devices[0];
        host.sampleRates = {44100.0f, 48000.0f};
        host.bufferSizes = {256u, 512u, 1024u};
        host.bufferSize = 256;
        // Index 0 is the input side and index 1 the output side, here and in the enabled masks and
        // MIDI lists.
        host.channels[0] = 2;
        host.channels[1] = 4;
        // Bit i of a mask stands for channel i. The output mask 0b0110 therefore enables channels
        // 1 and 2 of the four, and the input mask 0b01 enables channel 0 of the two.
        host.enabled[0] = 0b01;
        host.enabled[1] = 0b0110;
        host.midi[0] = NamesOf({L"Keys", L"Drums", L"Pads"});
        host.midi[1] = NamesOf({L"Synth"});
        // The instance keeps its own table of MIDI ports, so it has to be told once the host's
        // lists have been written.
        Quib::Instance::OnChangeDevices(instance.Get());
        // A null platform window lets the toolkit window and its content exist without a real one
        // on the screen.
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        owner = Reference<RAZ::Object, false>(Make<RAZ::Object>().Get());
        window->SetContent(*owner);
    }
    void TearDown() override
    {
        // Released from the inside out: the dialog before the owner it sits in, then the window
        // and its platform window. The base fixture goes last because the pages work on its
        // instance.
        dialog = nullptr;
        owner = nullptr;
        window = nullptr;
        platform = nullptr;
        InstanceTest::TearDown();
    }
    // The dialog with both pages, shown by its first tick, each page shown once.
    void Open()
    {
        dialog = Reference<Quib::PrefsDialog, false>(Make<Quib::PrefsDialog>(*owner, *instance).Get());
        audio = &Tessaline::CreateAudioDialog(*dialog);
        midi = &Tessaline::CreateMidiDialog(*dialog);
        RAZ::Core::desktop->clockSignal.Notify(0.0f);
        // Visits the MIDI page and then returns to the Audio page, so both have been attached and
        // the Audio page is the one left showing.
        dialog->SetIndex(1);
        Settle();
        dialog->SetIndex(0);
        Settle();
    }
    // Runs the pending updates: the dialog's (which marks every page) and the pages'.
    void Settle()
    {
        // The dialog has to come first. Its update marks the pages, so a page brought up to date
        // before it would be left pending again.
        for (RAZ::Object* page : {static_cast<RAZ::Object*>(dialog.Get()), static_cast<RAZ::Object*>(audio),
                                  static_cast<RAZ::Object*>(midi)})
            RAZ::Core::Object::BringUpToDate(*page);
    }
    void Refresh()
    {
        // Writing the fake host's fields notifies nobody, so the pages are marked by hand before
        // the pending updates run.
        audio->Update();
        midi->Update();
        Settle();
    }
    // The menu that a row's pop-up request is answered with.
    static Reference<RAZ::Menu> RequestMenu(RAZ::Object& row)
    {
        // The requester creates the menu and passes it along under kMenu; whoever answers the
        // event fills that same object. The returned reference keeps it alive for a later Choose,
        // even after the page has gone.
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Data::Dynamic arguments;
        arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                                Reference<Strova::Object>(menu.Get()));
        // Expects an answer from every row it is used on, including a sender for which the page
        // has no items to offer.
        EXPECT_TRUE(RAZ::Event::Emit(row, RAZ::Keys::kMenuOpen, std::move(arguments)));
        return menu;
    }
    // Sends the choice from the menu itself without checking the index against its items, so a
    // test can also choose an entry that is no longer valid.
    static void Choose(RAZ::Menu& menu, u32 index)
    {
        using Select = RAZ::MsgType<RAZ::Keys::kMenuSelect.value, u32, RAZ::Keys::kIndex.value>;
        Select::Emit(menu, index);
    }
    // A list's select request as a click sends it, or without its "state".
    static bool SendSelect(RAZ::Object& list, u32 index, const bool* state)
    {
        // A null state builds a message that carries the index alone, which is not the same as one
        // carrying false. Either way the list's own selection is not touched here, only the
        // request is sent.
        if (state) return RAZ::ListSelectMsg::Emit(list, index, *state);
        using IndexOnly = RAZ::MsgType<RAZ::Keys::kListSelect.value, u32, RAZ::Keys::kIndex.value>;
        return IndexOnly::Emit(list, index);
    }
    // Usable only between Open and the release of the dialog, because it reads through the page
    // pointer.
    RAZ::Vector& Inputs() const { return audio->inputList.GetContent(); }
    RAZ::Vector& Outputs() const { return audio->outputList.GetContent(); }

    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    Reference<RAZ::Object, false> owner;
    // Holding this reference keeps the pages alive; the two plain pointers below dangle as soon as
    // it is released.
    Reference<Quib::PrefsDialog, false> dialog;
    Tessaline::AudioDialog* audio = nullptr;
    Tessaline::MidiDialog* midi = nullptr;
};

TEST_F(DevicePages, TheFirstAttachLaysOutThePagesWithOutputsAndInputsShown)
{
    Open();
    EXPECT_EQ(TabCaptions(dialog->tabs), (std::vector<std::wstring>{L"Audio", L"MIDI"}));
    // The addresses are compared in order: the device form comes above the channel tabs.
    EXPECT_EQ(Children(*audio), (std::vector<RAZ::Object*>{&audio->deviceForm, &audio->channelTabs}));
    EXPECT_EQ(Children(*audio->deviceForm.body),
              (std::vector<RAZ::Object*>{&audio->deviceRow, &audio->rateRow, &audio->latencyRow}))
        << "no control panel on a host without one";
    EXPECT_EQ(TextOf(*audio->deviceForm.header), L"Device");
    EXPECT_EQ(TabCaptions(audio->channelTabs), (std::vector<std::wstring>{L"Inputs", L"Outputs"}));
    EXPECT_EQ(audio->channelTabs.pages->GetIndex(), 1u) << "Outputs first";
    EXPECT_TRUE(audio->channelTabs.tabs[1]->CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(Children(*midi), (std::vector<RAZ::Object*>{&midi->portTabs}));
    EXPECT_EQ(TabCaptions(midi->portTabs), (std::vector<std::wstring>{L"Inputs", L"Outputs"}));
    EXPECT_EQ(midi->portTabs.pages->GetIndex(), 0u) << "Inputs first";
    for (RAZ::Vector* list : {&Inputs(), &Outputs(), &midi->inputList.GetContent(), &midi->outputList.GetContent()})
        EXPECT_EQ(list->mode, RAZ::AbstractList::kModeToggle);

    // Shown again, a page lays out nothing more.
    dialog->SetIndex(1);
    Settle();
    dialog->SetIndex(0);
    Settle();
    // Calls the attach handler once more directly, without a page switch. The counts must stay at
    // three rows and two children, as after the first layout.
    audio->OnAttachWindow();
    EXPECT_EQ(Children(*audio->deviceForm.body).size(), 3u);
    EXPECT_EQ(Children(*audio).size(), 2u);
}

TEST_F(DevicePages, AnUpdateShowsTheHostsValuesAndSelectsItsEnabledChannels)
{
    // Set before Open so that the very first update already has a rate to show.
    host.sampleRate = 44100.0f;
    Open();
    EXPECT_EQ(TextOf(*audio->deviceRow.label), L"Device");
    EXPECT_EQ(TextOf(*audio->deviceRow.editor), L"Built-in");
    EXPECT_EQ(TextOf(*audio->rateRow.label), L"SampleRate");
    EXPECT_EQ(TextOf(*audio->rateRow.editor), L"44100");
    EXPECT_EQ(TextOf(*audio->latencyRow.label), L"Latency");
    EXPECT_EQ(TextOf(*audio->latencyRow.editor), L"256");
    EXPECT_EQ(Inputs().itemCount, 2u);
    // The enabled masks turned into rows: 0b01 gives row 0 for the inputs, and below, 0b0110 gives
    // rows 1 and 2 for the outputs.
    EXPECT_EQ(Selection(Inputs()), (std::vector<u32>{0}));
    EXPECT_EQ(Outputs().itemCount, 4u);
    EXPECT_EQ(Selection(Outputs()), (std::vector<u32>{1, 2}));
    // Selecting rows is also how a click reaches the host, so a refresh could switch channels by
    // itself. The count of zero and the cleared updating flag show that it does not, and that
    // clicks count again afterwards.
    EXPECT_EQ(host.channelCalls, 0u) << "the update's own selections are not sent back";
    EXPECT_FALSE(audio->updating);

    // Another device without inputs: both lists follow at the next update.
    host.device = host.devices[1];
    // With no input channels the input mask still has bit 0 set from SetUp, yet the list must come
    // out with no rows and no selection.
    host.channels[0] = 0;
    host.channels[1] = 2;
    host.enabled[1] = 0b10;
    // The fraction tells rounding from truncation: 48000.75 must read 48001, not 48000.
    host.sampleRate = 48000.75f;
    host.bufferSize = 1024;
    Refresh();
    EXPECT_EQ(TextOf(*audio->deviceRow.editor), L"USB");
    EXPECT_EQ(TextOf(*audio->rateRow.editor), L"48001");
    EXPECT_EQ(TextOf(*audio->latencyRow.editor), L"1024");
    EXPECT_EQ(Inputs().itemCount, 0u);
    EXPECT_TRUE(Selection(Inputs()).empty());
    EXPECT_EQ(Selection(Outputs()), (std::vector<u32>{1}));
    EXPECT_EQ(host.channelCalls, 0u);
    EXPECT_EQ(audio->outputNames.GetSize(), 2u);
    EXPECT_TRUE(audio->inputNames.Empty());
}

TEST_F(DevicePages, ChannelClicksSwitchThatChannelOnce)
{
    Open();
    // Adds bit 3 to the mask 0b0110, which makes 0b1110; the bits of the other channels must
    // survive the call.
    EXPECT_TRUE(Outputs().Select(3));
    EXPECT_EQ(host.channelCalls, 1u);
    EXPECT_EQ(host.enabled[1], 0b1110u);
    EXPECT_EQ(Selection(Outputs()), (std::vector<u32>{1, 2, 3})) << "selecting one keeps the others";
    // Clears bit 0 of 0b01 and leaves the input mask at 0, so a side may end up with no channel
    // enabled.
    Inputs().Deselect(0);
    EXPECT_EQ(host.channelCalls, 2u);
    EXPECT_EQ(host.enabled[0], 0u);
    // The instance has its own copy of the mask, which must follow the host's.
    EXPECT_EQ(instance->GetChannelMask(false), 0u) << "kept by the instance";

    // A request without "state" switches off; one from elsewhere is not the page's.
    EXPECT_TRUE(SendSelect(Outputs(), 2, nullptr));
    // Bit 2 leaves 0b1110 and gives 0b1010. This is the third call to the host.
    EXPECT_EQ(host.enabled[1], 0b1010u);
    RAZ::ListSelectMsg select(0u, true);
    // The same kind of message from a row is refused, and the call count below stays at 3 to show
    // that nothing reached the host.
    EXPECT_FALSE(audio->OnMessage(audio->deviceRow, select));
    EXPECT_EQ(host.channelCalls, 3u);

    // A row shows the channel's name.
    Reference<RAZ::Object> item(&Tessaline::AudioDialog::OnCreateItem(1, audio->outputNames));
    EXPECT_TRUE(item->Is<Quib::ListItem>());
    EXPECT_EQ(TextOf(*item), L"1");
    // Index 9 lies past the four output names. The result is still an item, with an empty text.
    Reference<RAZ::Object> past(&Tessaline::AudioDialog::OnCreateItem(9, audio->outputNames));
    EXPECT_EQ(TextOf(*past), L"");
}

TEST_F(DevicePages, RowMenusOfferTheHostsListsAndAChoiceReadsThemAgain)
{
    Open();
    struct Case
    {
        // Kept as the base type so that one table can hold all three rows; the cast further down
        // relies on each of them being a Quib::PopupRow.
        RAZ::Object* row;
        std::vector<std::wstring> options;
        // Read from the host when called, not when the table is built, so it shows what a choice
        // has done to the host.
        std::function<std::wstring()> value;
    };
    const Case cases[] = {
        {&audio->deviceRow, {L"Built-in", L"USB"}, [&] { return std::wstring(host.device.GetData(), host.device.GetSize()); }},
        {&audio->rateRow, {L"44100", L"48000"}, [&] { return std::to_wstring(int(host.sampleRate)); }},
        {&audio->latencyRow, {L"256", L"512", L"1024"}, [&] { return std::to_wstring(host.bufferSize); }},
    };
    for (const Case& c : cases)
    {
        Reference<RAZ::Menu> menu = RequestMenu(*c.row);
        EXPECT_EQ(MenuOptions(*menu), c.options);
        // Index 1 is never the current device or buffer size set up above, so for those rows the
        // choice has to cause a real change.
        Choose(*menu, 1);
        EXPECT_EQ(c.value(), c.options[1]);
        Settle();
        EXPECT_EQ(TextOf(*static_cast<Quib::PopupRow*>(c.row)->editor), c.options[1]) << "the instance's change shows";
        // The same menu is used a second time: it stays valid after a choice and can set the first
        // value again.
        Choose(*menu, 0);
        EXPECT_EQ(c.value(), c.options[0]);
    }

    // The devices went while the menu was open: a choice past the new list changes nothing.
    Reference<RAZ::Menu> menu = RequestMenu(audio->deviceRow);
    // The open menu still offers two devices while the host now has one, so index 1 has to be
    // checked against the list as it is at the time of the choice.
    host.devices = NamesOf({L"Built-in"});
    // A name found in neither list makes an unwanted write visible, whichever device it would
    // pick.
    host.device = Wide(L"Other");
    Choose(*menu, 1);
    EXPECT_EQ(host.device, Wide(L"Other"));

    // Another sender's request is answered, with no items and a choice that does nothing.
    Reference<RAZ::Menu> other = RequestMenu(audio->deviceForm);
    EXPECT_TRUE(MenuOptions(*other).empty());
    Choose(*other, 0);
    EXPECT_EQ(host.device, Wide(L"Other"));
}

TEST_F(DevicePages, AMenuThatOutlivesItsPageChoosesNothing)
{
    Open();
    // Watches the page without keeping it alive, and must be taken while the page still exists.
    Strova::Detail::WeakReference<RAZ::Object> page(*audio);
    Reference<RAZ::Menu> menu = RequestMenu(audio->latencyRow);
    // Detaching takes the dialog out of its owner; dropping the reference then releases the last
    // hold on it, and the pages go with it.
    dialog->Detach();
    dialog = nullptr;
    // Stops the test here if the page is still alive, since the choice below would then prove
    // nothing about a page that has gone.
    ASSERT_FALSE(page.IsAlive()) << "the pages go with their dialog";
    // Index 2 is a valid entry, 1024, so an unchanged 256 means that the choice went nowhere
    // rather than out of range.
    Choose(*menu, 2);
    EXPECT_EQ(host.bufferSize, 256u);
}

TEST_F(DevicePages, TheControlPanelButtonShowsOnlyWhenTheHostHasOne)
{
    for (const bool has : {false, true})
    {
        SCOPED_TRACE(has);
        // Set before Open because the rows are laid out at the first attach and not added to
        // later.
        host.hasControlPanel = has;
        Open();
        const std::vector<RAZ::Object*> rows = Children(*audio->deviceForm.body);
        EXPECT_EQ(rows.size(), has ? 4u : 3u);
        if (has)
        {
            EXPECT_EQ(rows.back(), &audio->controlPanel) << "after the rows";
        }
        // The button is a member of the page and carries its caption whether or not it was put
        // into the form.
        EXPECT_EQ(TextOf(audio->controlPanel), L"Control Panel");
        RAZ::MouseDownMsg right(true, false);
        EXPECT_FALSE(audio->OnMessage(audio->controlPanel, right)) << "a right press is no click";
        // Holds in both rounds, because the first round, on a host without a panel, leaves the
        // counter at 0.
        EXPECT_EQ(host.controlPanelShown, 0u);
        RAZ::MouseDownMsg press;
        EXPECT_TRUE(audio->OnMessage(audio->controlPanel, press));
        // The page handles the press in both rounds, but without a panel the host is not made to
        // show one.
        EXPECT_EQ(host.controlPanelShown, has ? 1u : 0u);
        EXPECT_FALSE(audio->OnMessage(audio->deviceRow, press));
        // Each round needs a dialog of its own, so this one leaves the shared owner before the
        // next Open.
        dialog->Detach();
        dialog = nullptr;
    }
}

TEST_F(DevicePages, MidiListsShowTheInstancesPortsAndClicksSwitchThem)
{
    const Array<wchar_t> drums = Wide(L"Drums"), keys = Wide(L"Keys"), pads = Wide(L"Pads");
    // Enabled by name before Open, so the first update has a port to select.
    instance->EnableMidiPort(false, keys, true);
    Open();
    RAZ::Vector& inputs = midi->inputList.GetContent();
    RAZ::Vector& outputs = midi->outputList.GetContent();
    EXPECT_EQ(inputs.itemCount, 3u);
    EXPECT_EQ(outputs.itemCount, 1u);
    // The instance's table is sorted by name: Drums, Keys, Pads.
    EXPECT_EQ(Selection(inputs), (std::vector<u32>{1}));
    EXPECT_TRUE(Selection(outputs).empty());
    const std::wstring sorted[] = {L"Drums", L"Keys", L"Pads"};
    for (u32 i = 0; i < 3; ++i)
    {
        Reference<RAZ::Object> item(&Tessaline::MidiDialog::OnCreateItem(i, instance->GetMidiPorts(false)));
        EXPECT_TRUE(item->Is<Quib::ListItem>());
        EXPECT_EQ(TextOf(*item), sorted[i]);
    }

    EXPECT_TRUE(inputs.Select(2));
    // The first argument picks the side, false for inputs and true for outputs; the instance looks
    // the port up by name.
    EXPECT_TRUE(instance->MidiPortEnabled(false, pads));
    EXPECT_TRUE(host.MidiPortEnabled(false, 2)) << "the host's own index of Pads";
    inputs.Deselect(1);
    EXPECT_FALSE(instance->MidiPortEnabled(false, keys));
    const bool on = true;
    // The table has rows 0 to 2, so 3 is the first index past its end.
    EXPECT_TRUE(SendSelect(inputs, 3, &on)) << "past the table: handled, nothing switched";
    EXPECT_FALSE(instance->MidiPortEnabled(false, drums));
    // These requests go around the list's own selection, so the port's state is read from the
    // instance.
    EXPECT_TRUE(SendSelect(outputs, 0, &on));
    EXPECT_TRUE(instance->MidiPortEnabled(true, Wide(L"Synth")));
    EXPECT_TRUE(SendSelect(outputs, 0, nullptr));
    EXPECT_FALSE(instance->MidiPortEnabled(true, Wide(L"Synth"))) << "no state: off";

    // An update reselects the enabled ports without switching anything.
    Refresh();
    // Only Pads is still enabled, since Keys was switched off and Synth was switched on and off
    // again. The rows come from the instance's state, not from what the lists had selected.
    EXPECT_EQ(Selection(inputs), (std::vector<u32>{2}));
    EXPECT_TRUE(Selection(outputs).empty());
    EXPECT_TRUE(instance->MidiPortEnabled(false, pads));

    RAZ::MouseDownMsg press;
    // The page answers select requests from its two lists. A press from a list and a select from
    // the tabs are both left to others.
    EXPECT_FALSE(midi->OnMessage(inputs, press));
    RAZ::ListSelectMsg select(0u, on);
    EXPECT_FALSE(midi->OnMessage(midi->portTabs, select));
}
} // namespace

namespace
{
// A system without the MIDI service: no client can be made, no endpoint exists.
class NoMidiService final : public Platform::Midi::Services
{
public:
    using Status = Platform::Midi::Status;
    // With both counts at zero, a loop over the endpoints never asks for one.
    std::uint32_t GetNumberOfSources() override { return 0; }
    Platform::Midi::EndpointRef GetSource(std::uint32_t) override { return 0; }
    std::uint32_t GetNumberOfDestinations() override { return 0; }
    Platform::Midi::EndpointRef GetDestination(std::uint32_t) override { return 0; }
    Status GetStringProperty(Platform::Midi::EndpointRef, Platform::Midi::Property, std::string&) override { return -1; }
    // Reports failure through the status alone and leaves the client argument as it was, so a
    // caller must go by the status.
    Status ClientCreate(std::string_view, Platform::Midi::NotifyProc, void*, Platform::Midi::ClientRef&) override { return -1; }
    Status ClientDispose(Platform::Midi::ClientRef) override { return -1; }
    Status InputPortCreate(Platform::Midi::ClientRef, std::string_view, Platform::Midi::ReadProc, void*,
                           Platform::Midi::PortRef&) override
    {
        return -1;
    }
    Status OutputPortCreate(Platform::Midi::ClientRef, std::string_view, Platform::Midi::PortRef&) override { return -1; }
    Status PortDispose(Platform::Midi::PortRef) override { return -1; }
    Status PortConnectSource(Platform::Midi::PortRef, Platform::Midi::EndpointRef, void*) override { return -1; }
    Status PortDisconnectSource(Platform::Midi::PortRef, Platform::Midi::EndpointRef) override { return -1; }
};

// An empty port list shows one line over it, no row: no ports, or no MIDI service at all; the
// line goes once a port is there.
TEST_F(DevicePages, AnEmptyPortListShowsOneLineSayingWhy)
{
    struct Restore
    {
        // Runs however the test body ends, so no later test finds these local services still
        // installed. The body's locals go before TearDown, which therefore runs with the services
        // already reset.
        ~Restore() { Platform::Midi::SetServices(nullptr); }
    } restore;
    Platform::Midi::Fake running;
    NoMidiService missing;
    host.midi[0] = Names();
    host.midi[1] = Names();
    // The instance must take over the emptied lists before Open, or the pages would show the ports
    // from SetUp.
    Quib::Instance::OnChangeDevices(instance.Get());
    Platform::Midi::SetServices(&running);
    Open();
    RAZ::Object* lists[2] = {&midi->inputList, &midi->outputList};
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ((i ? midi->outputList : midi->inputList).GetContent().itemCount, 0u);
        // The line hangs in the list's container and not among the rows, which is why the item
        // count stays 0.
        EXPECT_EQ(&midi->emptyNotes[i].GetParent(), lists[i]);
        EXPECT_EQ(TextOf(midi->emptyNotes[i]), L"No MIDI ports");
    }
    EXPECT_EQ(running.GetClientCount(), 0u) << "the question leaves no client behind";

    // Only the service changes here and the lists stay empty, so the new text shows that the
    // reason is worked out again at each update.
    Platform::Midi::SetServices(&missing);
    Refresh();
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(TextOf(midi->emptyNotes[i]), L"No MIDI: the ALSA sequencer is not available") << i;

    host.midi[0] = NamesOf({L"Keys"});
    Quib::Instance::OnChangeDevices(instance.Get());
    Refresh();
    // The row comes from the instance's table, so it appears although the installed service still
    // fails every call.
    EXPECT_EQ(midi->inputList.GetContent().itemCount, 1u);
    EXPECT_FALSE(midi->emptyNotes[0].IsLinked()) << "a port listed: the line goes";
    // Each side is judged separately: the outputs are still empty and keep their line.
    EXPECT_TRUE(midi->emptyNotes[1].IsLinked());
}
} // namespace
