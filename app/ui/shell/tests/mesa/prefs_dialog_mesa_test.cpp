// The preferences dialog with the product's four pages in a real window under a private X
// server, its tabs clicked with xdotool: the pages' names, the audio page's rows, button and
// tabs, the MIDI page's tabs, the device pages laid out once however often shown, and a real
// click on the control panel button reaching the fake audio host.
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
        if (content.Get()) content->Detach();
        content = Reference<RAZ::Object, false>();
        patch.reset();
        instance = Reference<QuibTest::TestInstance>();
        CloseShown();
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    // The shown window with a plain main view filling it.
    void Open()
    {
        OpenShown(kWidth, kHeight);
        content = Reference<RAZ::Object, false>(&Make<RAZ::Object>());
        RAZ::SetBounds(*content, Strova::Key("test"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
        window->SetContent(*content);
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
    static int Count(const RAZ::Object& parent)
    {
        int n = 0;
        for (const RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) ++n;
        return n;
    }

    Testing::TempFolder home{"shellprefsmesa"};
    QuibTest::FakeHost host;
    Reference<QuibTest::TestInstance> instance;
    std::unique_ptr<EngineTest::Patch> patch;
    Reference<RAZ::Object, false> content;
    Reference<Quib::PrefsDialog, false> dialog;
};

TEST_F(PrefsDialogMesa, TheFourPagesShowAndTheDevicePagesAreLaidOutOnce)
{
    host.hasControlPanel = true;
    Open();
    if (HasFatalFailure()) return;
    dialog = Reference<Quib::PrefsDialog, false>(&Make<Quib::PrefsDialog>(*content, *instance));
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
    EXPECT_EQ(Count(*audio.deviceForm.body), 4) << "three rows and the control panel";

    // Each tab clicked shows its page; the device pages are laid out once, however often shown.
    for (u32 index : {1u, 2u, 3u, 0u, 1u, 0u})
    {
        RAZ::Object* tab = dialog->tabs.tabs[index].Get();
        ASSERT_NE(tab, nullptr) << index;
        ASSERT_TRUE(Until([&] { return Settled(*tab); })) << "tab " << index;
        ClickOn(*tab);
        EXPECT_TRUE(Until([&] { return dialog->page == index && Settled(*pages[index]); }))
            << "tab " << index << " shows page " << u32(dialog->page);
    }
    EXPECT_EQ(Count(audio), 2);
    EXPECT_EQ(Count(*audio.deviceForm.body), 4);
    EXPECT_EQ(Count(midi), 1);
    EXPECT_EQ(midi.portTabs.pages->GetIndex(), 0u) << "Inputs first";
    EXPECT_EQ(audio.channelTabs.pages->GetIndex(), 1u) << "Outputs first";

    // A real click on the button asks the host to open its control panel, once.
    ASSERT_TRUE(Until([&] { return Settled(audio.controlPanel); }));
    ClickOn(audio.controlPanel);
    EXPECT_TRUE(Until([&] { return host.controlPanelShown > 0; })) << "the press reaches the host";
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(host.controlPanelShown, 1u);
}
} // namespace
