// The Audio and MIDI pages of the preferences dialog in a toolkit window: their widgets and
// first state, and their attach, updates and messages reaching the main view's page handlers
// once each.
#include "app/ui/shell_hooks.h"
#include "app/ui/shell/device_pages.h"
#include "app/ui/shell/tests/page_texts.h"

#include "quib/kit/tests/instance_fixture.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/window.h"
#include "testing/fake_page_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using KitTest::Make;
using PageTexts::TabCaptions;
using PageTexts::TextOf;
using Handlers = Testing::FakePageHandlersOf<Tessaline::PrefsPageHandlers, Tessaline::AudioDialog, Tessaline::MidiDialog>;

class DevicePages : public KitTest::InstanceTest
{
protected:
    DevicePages() : InstanceTest("shelldevices") {}
    void SetUp() override
    {
        InstanceTest::SetUp();
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        handlers = Reference<Handlers, false>(Make<Handlers>().Get());
        window->SetContent(*handlers);
        dialog = Reference<Quib::PrefsDialog, false>(Make<Quib::PrefsDialog>(*handlers, *instance).Get());
        audio = &Tessaline::CreateAudioDialog(*dialog);
        midi = &Tessaline::CreateMidiDialog(*dialog);
    }
    void TearDown() override
    {
        dialog = nullptr;
        handlers = nullptr;
        window = nullptr;
        platform = nullptr;
        InstanceTest::TearDown();
    }
    static void Tick() { RAZ::Core::desktop->clockSignal.Notify(0.0f); }
    // Runs pending updates of every page.
    void Settle()
    {
        for (RAZ::Object* page : {static_cast<RAZ::Object*>(audio), static_cast<RAZ::Object*>(midi)})
            RAZ::Core::Object::BringUpToDate(*page);
    }
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& call : handlers->calls) n += call == line;
        return n;
    }

    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    Reference<Handlers, false> handlers;
    Reference<Quib::PrefsDialog, false> dialog;
    Tessaline::AudioDialog* audio = nullptr;
    Tessaline::MidiDialog* midi = nullptr;
};

TEST_F(DevicePages, PagesCarryTheirNamesRowsButtonAndTabs)
{
    ASSERT_EQ(dialog->GetNumPages(), 2u);
    EXPECT_EQ(&dialog->GetPage(0), audio);
    EXPECT_EQ(&dialog->GetPage(1), midi);
    EXPECT_EQ(TabCaptions(dialog->tabs), (std::vector<std::wstring>{L"Audio", L"MIDI"}));

    EXPECT_EQ(TextOf(*audio->deviceForm.header), L"Device");
    EXPECT_EQ(TextOf(*audio->deviceRow.label), L"Device");
    EXPECT_EQ(TextOf(*audio->rateRow.label), L"SampleRate");
    EXPECT_EQ(TextOf(*audio->latencyRow.label), L"Latency");
    EXPECT_EQ(TextOf(audio->controlPanel), L"Control Panel");
    const std::vector<std::wstring> io{L"Inputs", L"Outputs"};
    EXPECT_EQ(TabCaptions(audio->channelTabs), io);
    EXPECT_EQ(TabCaptions(midi->portTabs), io);
    EXPECT_FALSE(audio->updating);
    EXPECT_FALSE(midi->updating);
    EXPECT_TRUE(audio->inputNames.Empty());
    EXPECT_TRUE(audio->outputNames.Empty());
}

TEST_F(DevicePages, AttachUpdatesAndMessagesReachTheHandlersOnceEach)
{
    Tick();
    Settle();
    EXPECT_EQ(Count("attach Audio"), 1) << "the shown page";
    EXPECT_EQ(Count("attach MIDI"), 0);
    dialog->SetIndex(1);
    Settle();
    EXPECT_EQ(Count("attach MIDI"), 1);
    dialog->SetIndex(0);
    Settle();
    EXPECT_EQ(Count("attach Audio"), 1) << "shown again";
    const int audioUpdates = Count("update Audio"), midiUpdates = Count("update MIDI");

    audio->Update();
    midi->Update();
    Settle();
    EXPECT_EQ(Count("update Audio"), audioUpdates + 1);
    EXPECT_EQ(Count("update MIDI"), midiUpdates + 1);
    EXPECT_EQ(Count("attach Audio"), 1) << "the first attach only";

    // As the handlers lay them out.
    audio->controlPanel.SetParent(*audio->deviceForm.body);
    audio->deviceForm.SetParent(*audio);
    audio->channelTabs.SetParent(*audio);
    midi->portTabs.SetParent(*midi);
    midi->portTabs.pages->SetIndex(0);
    handlers->calls.clear();
    RAZ::MouseDownMsg press;
    audio->controlPanel.Emit(press);
    const std::string pressLine = "message Audio " + std::to_string(press.key.value);
    EXPECT_EQ(handlers->calls, (std::vector<std::string>{pressLine}));
    EXPECT_EQ(handlers->lastSource, &audio->controlPanel);

    handlers->calls.clear();
    handlers->handles = false;
    dialog->SetIndex(1);
    RAZ::MsgType<Key("Probe").value> other;
    midi->inputList.GetContent().Emit(other);
    EXPECT_EQ(Count("message MIDI " + std::to_string(other.key.value)), 1);
    EXPECT_EQ(Count(pressLine), 0);
}
} // namespace
