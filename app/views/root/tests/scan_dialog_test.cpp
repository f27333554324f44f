// The scan progress dialog over a registry whose jobs and seconds the test sets, on a toolkit
// window whose clock the fake clock drives: 30 frames make the timer's second.
#include "app/views/root/scan_dialog.h"

#include "quib/kit/tests/clock_window.h"
#include "strova/glx/dialog.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Tessaline::Engine::PluginRegistry;
namespace ScanDialog = Tessaline::ScanDialog;

// Stands in for the plugin registry with a job list the test writes directly. Nothing is scanned:
// refreshing and aborting the whole scan do nothing, so jobs change only through Set, Age and
// AbortScanJob.
class FakeRegistry : public PluginRegistry
{
public:
    void Refresh(bool, bool, bool) override {}
    bool Status() const override { return true; }
    Jobs GetCurrentScanJobs() const override { return jobs; }
    // Records the path before looking it up, so a path with no running job still shows in aborted.
    // Dropping the job lets the next tick see it gone.
    void AbortScanJob(WView path) override
    {
        aborted.emplace_back(path.data, path.size);
        const Strova::s32 at = jobs.Search(Strova::Array<wchar_t>(path));
        // Search gives a negative index for a path not listed; cast to unsigned it would become a
        // huge index, hence the check first.
        if (at >= 0) jobs.Remove(static_cast<Strova::u32>(at));
    }
    void AbortScan() override {}
    const Records& GetPlugins() const override { return records; }
    bool IsScanning() const override { return scanning; }
    const float& GetProgress() const override { return progress; }
    LibraryRef RetrieveDynamicLibrary(WView, CreateLibrary, DeinitLibrary) override { return LibraryRef(); }

    // Assigns through the entry Retrieve returns for the path, so a second Set on the same path
    // overwrites its seconds.
    void Set(const wchar_t* path, Strova::u32 seconds) { jobs.Retrieve(Strova::Array<wchar_t>(path)) = seconds; }
    void Age()
    {
        for (auto& job : jobs)
            ++job.value;
    }

    Jobs jobs;
    Records records;
    std::vector<std::wstring> aborted;
    // No test changes this, so it still reads true after kScanFinished; the end of a scan reaches
    // the dialog through the notification alone.
    bool scanning = true;
    float progress = 0.0f;
};

// Walks the tree depth first, parent before children, and skips empty texts, so a test can look
// for a label without knowing how the dialog nests its rows.
void Collect(const RAZ::Core::Object& object, std::vector<std::wstring>& texts)
{
    const auto& text = RAZ::GetText(static_cast<const RAZ::Object&>(object));
    if (text.GetSize()) texts.emplace_back(text.GetView().data, text.GetView().size);
    for (const RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        Collect(*child, texts);
}

struct ScanDialogTest : KitTest::ClockWindow
{
    void SetUp() override
    {
        KitTest::ClockWindow::SetUp();
        registry = KitTest::Make<FakeRegistry>();
    }
    void TearDown() override
    {
        // Ends the scan while the window and the registry both still exist, since the timer works
        // on them; this has to come before the two are released below.
        ScanDialog::OnNotification(PluginRegistry::kScanFinished, **host, *registry);
        registry = Strova::Reference<FakeRegistry>();
        KitTest::ClockWindow::TearDown();
    }
    // One second of the timer; the registry's jobs age by the same second first.
    void Second()
    {
        // Ageing before the ticks means a job set to 5 is already at 6 when the timer fires, so it
        // counts as late within this same call.
        registry->Age();
        for (int i = 0; i < 30; ++i) Tick();
    }
    RAZ::Object* Dialog() { return ScanDialog::FindDialog(**host); }
    // The last object of the dialog's footer.
    RAZ::Object* Abort()
    {
        RAZ::Object* abort = nullptr;
        // Dereferences the dialog without a check, so callers first assert that Dialog() is not
        // null. An empty footer gives null.
        for (RAZ::Core::Object* c = static_cast<RAZ::Dialog*>(Dialog())->footer.GetFirstChild(); c;
             c = c->GetNextSibling())
            abort = static_cast<RAZ::Object*>(c);
        return abort;
    }
    std::vector<std::wstring> Texts()
    {
        std::vector<std::wstring> texts;
        if (RAZ::Object* dialog = Dialog()) Collect(*dialog, texts);
        return texts;
    }
    // The dialogs on the window's foreground, however many ticks made them.
    int DialogsShown()
    {
        // Counts direct children of the foreground, because FindDialog returns a single object and
        // would not reveal a second dialog stacked on the first.
        int count = 0;
        for (const RAZ::Core::Object* c = (*window)->GetForeground().GetFirstChild(); c; c = c->GetNextSibling())
            count += static_cast<const RAZ::Object*>(c)->Is<RAZ::Dialog>() ? 1 : 0;
        return count;
    }
    Strova::Reference<FakeRegistry> registry;
};

TEST_F(ScanDialogTest, ALateJobIsListedWithItsGrowingSecondsInOneDialog)
{
    // After one second these stand at 6 and 2, one on each side of the limit of five. The row
    // shows the file name without its folder.
    registry->Set(L"/vst/Slow Synth.so", 5);
    registry->Set(L"/vst/Quick.so", 1);
    ScanDialog::OnNotification(PluginRegistry::kScanStarted, **host, *registry);
    Second();
    ASSERT_NE(Dialog(), nullptr) << "a job of 6 s is late";
    const std::vector<std::wstring> expected = {L"VST Scan Progress", L"Waiting for the following VST plugins...",
                                                L"Slow Synth.so", L"6 seconds", L"Abort"};
    std::vector<std::wstring> texts = Texts();
    for (const std::wstring& text : expected)
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << std::string(text.begin(), text.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), L"Quick.so"), texts.end()) << "a job of 2 s is not listed";

    Second();
    texts = Texts();
    // The old text must be gone as well as the new one present; rows appended at each tick would
    // pass the first check and fail the second.
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"7 seconds"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), L"6 seconds"), texts.end()) << "the rows are made again";
    Second();
    EXPECT_EQ(DialogsShown(), 1);
}

TEST_F(ScanDialogTest, JobsOfFiveSecondsOrLessShowNothing)
{
    registry->Set(L"/vst/A.so", 0);
    ScanDialog::OnNotification(PluginRegistry::kScanStarted, **host, *registry);
    // The job starts at 0, so the passes see it at 1 to 5 seconds with no dialog. The sixth
    // second, after the loop, takes it past the limit.
    for (int i = 0; i < 5; ++i)
    {
        Second();
        EXPECT_EQ(Dialog(), nullptr) << "at " << i + 1 << " s";
    }
    Second();
    EXPECT_NE(Dialog(), nullptr) << "at 6 s";
}

TEST_F(ScanDialogTest, AbortAbandonsTheListedJobsAndTheNextTickCloses)
{
    // One second later these are at 9, 6 and 3, so Abort covers the first two. Fresh.so keeps
    // running but is only at 4 on the next tick, which leaves nothing late and closes the dialog.
    registry->Set(L"/vst/Hung.so", 8);
    registry->Set(L"/vst/Late.so", 5);
    registry->Set(L"/vst/Fresh.so", 2);
    ScanDialog::OnNotification(PluginRegistry::kScanStarted, **host, *registry);
    Second();
    ASSERT_NE(Dialog(), nullptr);
    RAZ::Object* abort = Abort();
    ASSERT_NE(abort, nullptr);
    EXPECT_TRUE(Click(*abort));
    EXPECT_EQ(registry->aborted, (std::vector<std::wstring>{L"/vst/Hung.so", L"/vst/Late.so"}));
    EXPECT_NE(Dialog(), nullptr) << "the dialog stays to the next tick";
    Second();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(DialogsShown(), 0);
}

// A right press on Abort is no click: every job goes on.
TEST_F(ScanDialogTest, ARightPressOnAbortAbandonsNothing)
{
    registry->Set(L"/vst/Hung.so", 8);
    ScanDialog::OnNotification(PluginRegistry::kScanStarted, **host, *registry);
    Second();
    ASSERT_NE(Dialog(), nullptr);
    RAZ::Object* abort = Abort();
    ASSERT_NE(abort, nullptr);
    // The first argument marks the right button. The job stays in the registry and is at 10
    // seconds after the next tick, so the dialog has reason to remain.
    RAZ::MouseDownMsg right(true, false);
    abort->Emit(right);
    EXPECT_TRUE(registry->aborted.empty());
    Second();
    EXPECT_NE(Dialog(), nullptr) << "the dialog stays while the job runs";
}

TEST_F(ScanDialogTest, TheScansEndStopsTheTimerAndClosesAtOnce)
{
    registry->Set(L"/vst/Hung.so", 9);
    ScanDialog::OnNotification(PluginRegistry::kScanStarted, **host, *registry);
    Second();
    ASSERT_NE(Dialog(), nullptr);
    ScanDialog::OnNotification(PluginRegistry::kScanFinished, **host, *registry);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(DialogsShown(), 0);
    // Hung.so is still in the registry and now at 11 seconds, so a timer left running would bring
    // the dialog back here.
    Second();
    EXPECT_EQ(Dialog(), nullptr) << "no tick runs after the end";
    ScanDialog::OnNotification(PluginRegistry::kListChanged, **host, *registry);
    Second();
    EXPECT_EQ(Dialog(), nullptr) << "other codes start nothing";
}

TEST_F(ScanDialogTest, AViewOutsideAWindowShowsNothing)
{
    registry->Set(L"/vst/Hung.so", 9);
    Strova::Reference<RAZ::Object> loose = KitTest::Make<RAZ::Object>();
    // Calls the tick's work directly, without a timer. The job is at 9 seconds and late enough to
    // be listed, so only the lack of a window can keep the dialog away.
    ScanDialog::OnDuringScan(*loose, *registry);
    EXPECT_EQ(ScanDialog::FindDialog(*loose), nullptr);
}
} // namespace
