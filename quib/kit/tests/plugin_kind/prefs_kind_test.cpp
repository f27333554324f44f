// The "Setup" dialog built as a plug-in (VST) kind: without a stored state it stays hidden at
// the first tick, and a stored open state still opens it.
#include "quib/kit/tests/kit_world.h"
#include "quib/kit/prefs_dialog.h"

#include "platform/runloop/application.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace KitTest
{
namespace
{
// The expectations below hold for this build kind alone: with no stored state the dialog must stay
// hidden here, while a standalone build opens it at the first tick. Checking at compile time turns
// a wrong build setting into a build error instead of a puzzling test failure.
static_assert(System::kApplicationType == 1, "this program builds the dialog as the VST kind");

// Runs the same steps twice, first without and then with a stored state, on a new dialog each
// time.
TEST(PluginKindPrefs, WithoutAStateTheDialogStaysHiddenAndAStoredOpenStateOpensIt)
{
    World::Get();
    Testing::TempFolder home("kitvstprefs");
    const std::string support = home.Native("support/");
    // The path is redirected before the host and instance are made, so that whatever looks it up
    // from here on gets the temporary folder.
    System::Detail::SetPath(System::kPathUserSupport, ToWString(ArrayViewOfType<const char>(support.c_str())).GetView());
    QuibTest::FakeHost host;
    Reference<QuibTest::TestInstance> instance = Make<QuibTest::TestInstance>(host);
    Reference<RAZ::Object> owner = Make<RAZ::Object>();
    for (const bool stored : {false, true})
    {
        Reference<Quib::PrefsDialog> dialog = Make<Quib::PrefsDialog>(*owner, *instance);
        Make<Quib::PrefsDialog::Page>(*dialog, ArrayViewOfType<const wchar_t>(L"One", 3));
        Make<Quib::PrefsDialog::Page>(*dialog, ArrayViewOfType<const wchar_t>(L"Two", 3));
        if (stored)
        {
            // The first byte is the open flag and the second the page, so {1, 1} means open on
            // "Two".
            const u8 state[2] = {1, 1};
            Data::Decoder decoder(ArrayViewOfType<const u8>(state, 2));
            dialog->Decode(decoder);
        }
        // Decoding comes before this because the first tick is what applies the state.
        RAZ::Core::desktop->clockSignal.Notify(0.0f);
        EXPECT_EQ(dialog->IsVisible(), stored) << (stored ? "stored open" : "no state");
        EXPECT_EQ(dialog->tabs.pages->GetIndex(), stored ? 1u : 0u);
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        dialog->Encode(encoder);
        // The encoded form mirrors the decoded one: {0, 0} for the untouched dialog, {1, 1} for
        // the restored one.
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), (std::vector<u8>{u8(stored), u8(stored)}));
        if (dialog->IsVisible()) dialog->Hide();
    }
    // The owner and the instance go before the application is reset, and the host, a local
    // declared earlier, outlives the instance.
    owner = Reference<RAZ::Object>();
    instance = Reference<QuibTest::TestInstance>();
    Platform::Runloop::Application::Shared().Reset();
}
} // namespace
} // namespace KitTest
