// The preferences dialog with the product's four pages in a real window under a private X
// server, its tabs clicked with xdotool: the pages' names, the audio page's rows, button and
// tabs, the MIDI page's tabs, and the device pages' attach, updates and messages reaching the
// main view's page handlers once each.
#include "app/ui/shell_hooks.h"
#include "app/ui/shell/device_pages.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/info_dialog.h"

#include "engine/tests/support.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "app/ui/shell/tests/page_texts.h"
#include "testing/fake_page_handlers.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using PageTexts::TabCaptions;
using PageTexts::TextOf;
using Handlers = Testing::FakePageHandlersOf<Tessaline::PrefsPageHandlers, Tessaline::AudioDialog, Tessaline::MidiDialog>;

template <class T, class... A> T& Make(A&&... arguments)
{
    return *new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...);
}

class PrefsDialogMesa : public MesaFixture
{
protected:
    static constexpr int kWidth = 640, kHeight = 600;

    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        instance = Reference<QuibTest::TestInstance>(&Make<QuibTest::TestInstance>(host));
        patch = std::make_unique<EngineTest::Patch>();
    }
    void TearDown() override
    {
        if (Core::desktop) Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (dialog.Get()) dialog->Detach();
        dialog = Reference<Quib::PrefsDialog, false>();
        if (handlers.Get()) handlers->Detach();
        handlers = Reference<Handlers, false>();
        patch.reset();
        instance = Reference<QuibTest::TestInstance>();
        CloseShown();
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // The shown window with the fake main view filling it.
    void Open()
    {
        OpenShown(kWidth, kHeight);
        handlers = Reference<Handlers, false>(&Make<Handlers>());
        RAZ::SetBounds(*handlers, Strova::Key("test"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
        window->SetContent(*handlers);
        Frame();
    }
    // Laid out, in the window and not sliding.
    bool Settled(const RAZ::Object& object)
    {
        if (!object.HasWindow() || object.size.width <= 0 || RAZ::library->player.listener.IsConnected()) return false;
        const RAZ::Rect at = RAZ::GetAbsRect(object);
        return at.origin.x >= 0 && at.origin.y >= 0 && at.origin.x + at.size.width <= kWidth &&
               at.origin.y + at.size.height <= kHeight;
    }
    int Count(const std::string& line) const { return int(std::count(handlers->calls.begin(), handlers->calls.end(), line)); }

    Testing::TempFolder home{"shellprefsmesa"};
    QuibTest::FakeHost host;
    Reference<QuibTest::TestInstance> instance;
    std::unique_ptr<EngineTest::Patch> patch;
    Reference<Handlers, false> handlers;
    Reference<Quib::PrefsDialog, false> dialog;
};

TEST_F(PrefsDialogMesa, TheFourPagesShowAndTheirTabClicksReachTheHandlersOnceEach)
{
    Open();
    if (HasFatalFailure()) return;
    dialog = Reference<Quib::PrefsDialog, false>(&Make<Quib::PrefsDialog>(*handlers, *instance));
    Tessaline::AudioDialog& audio = Tessaline::CreateAudioDialog(*dialog);
    Tessaline::MidiDialog& midi = Tessaline::CreateMidiDialog(*dialog);
    Tessaline::FolderDialog& folder = Make<Tessaline::FolderDialog>(*dialog, patch->Add());
    Tessaline::InfoDialog& info = Tessaline::CreateInfoDialog(*dialog);
    ASSERT_TRUE(Until([&] { return dialog->IsVisible() && Settled(audio); })) << "the standalone kind opens it at the first tick";

    ASSERT_EQ(dialog->GetNumPages(), 4u);
    RAZ::Object* pages[4] = {&audio, &midi, &folder, &info};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(&dialog->GetPage(i), pages[i]) << i;
    EXPECT_EQ(TabCaptions(dialog->tabs), (std::vector<std::wstring>{L"Audio", L"MIDI", L"File", L"Info"}));
    EXPECT_EQ(TextOf(*audio.deviceForm.header), L"Device");
    EXPECT_EQ(TextOf(*audio.deviceRow.label), L"Device");
    EXPECT_EQ(TextOf(*audio.rateRow.label), L"SampleRate");
    EXPECT_EQ(TextOf(*audio.latencyRow.label), L"Latency");
    EXPECT_EQ(TextOf(audio.controlPanel), L"Control Panel");
    const std::vector<std::wstring> io{L"Inputs", L"Outputs"};
    EXPECT_EQ(TabCaptions(audio.channelTabs), io);
    EXPECT_EQ(TabCaptions(midi.portTabs), io);
    EXPECT_FALSE(audio.updating);
    EXPECT_FALSE(midi.updating);
    EXPECT_EQ(Count("attach Audio"), 1) << "the shown page";
    // In a real window the dialog's pages may all enter it with the dialog.
    EXPECT_LE(Count("attach MIDI"), 1);

    // Each tab clicked shows its page; the device pages attach once, however often shown.
    for (u32 index : {1u, 2u, 3u, 0u, 1u, 0u})
    {
        RAZ::Object* tab = dialog->tabs.tabs[index].Get();
        ASSERT_NE(tab, nullptr) << index;
        ASSERT_TRUE(Until([&] { return Settled(*tab); })) << "tab " << index;
        ClickOn(*tab);
        EXPECT_TRUE(Until([&] { return dialog->page == index && Settled(*pages[index]); }))
            << "tab " << index << " shows page " << u32(dialog->page);
    }
    EXPECT_EQ(Count("attach Audio"), 1);
    EXPECT_EQ(Count("attach MIDI"), 1);

    // An update of each device page reaches its handler once.
    const int audioUpdates = Count("update Audio"), midiUpdates = Count("update MIDI");
    audio.Update();
    midi.Update();
    for (RAZ::Object* page : {static_cast<RAZ::Object*>(&audio), static_cast<RAZ::Object*>(&midi)})
        RAZ::Core::Object::BringUpToDate(*page);
    EXPECT_EQ(Count("update Audio"), audioUpdates + 1);
    EXPECT_EQ(Count("update MIDI"), midiUpdates + 1);

    // A real click on the button, laid out as the handlers would: its press reaches the
    // handler once, with the button as the source.
    audio.controlPanel.SetParent(*audio.deviceForm.body);
    audio.deviceForm.SetParent(audio);
    ASSERT_TRUE(Until([&] { return Settled(audio.controlPanel); }));
    handlers->calls.clear();
    ClickOn(audio.controlPanel);
    const std::string press = "message Audio " + std::to_string(RAZ::MouseDownMsg().key.value);
    EXPECT_TRUE(Until([&] { return Count(press) > 0; })) << "the press reaches the handler";
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Count(press), 1);
    EXPECT_EQ(handlers->lastSource, &audio.controlPanel);
    for (const std::string& call : handlers->calls) EXPECT_EQ(call.rfind("message Audio ", 0), 0u) << call;
}
} // namespace
