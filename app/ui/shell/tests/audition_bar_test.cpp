/*
 * Runs the audition bar inside a live windowed instance and checks what it stores, plays, displays
 * and requests. The fixture puts a fresh bar under a fake main view, and the tests hand it clicks
 * and clock ticks directly, then look at the instance's player, the stored setting and the main
 * view. Local sounds are generated with sox, while cloud paths go through a program-wide streamer
 * maker that is null by default and that a test replaces with a fake or with the installed one.
 * Cloud tests also need OpenLirrow to bring up a record database before a path can be resolved.
 */
#include "app/ui/shell_hooks.h"
#include "app/ui/shell/audition_bar.h"
#include "app/ui/shell/lirrow_streamer.h"
#include "app/ui/shell/tests/chunk_server.h"
#include "app/ui/shell/tests/windowed_instance_fixture.h"
#include "app/ui/hints.h"
#include "app/ui/value_display.h"
#include "app/services.h"
#include "engine/players/audition.h"
#include "engine/values.h"
#include "nimbrel/database.h"
#include "nimbrel/session.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "platform/http/http.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "testing/fake_main_view.h"
#include "testing/fake_preview_streamer.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
using namespace Strova;
using Tessaline::AuditionBar;
using WText = Array<wchar_t>;

constexpr Key kOpenFile("OpenFile"), kPath("path");

// W and Narrow convert one char at a time without decoding UTF-8, which suits the ASCII paths and
// labels used here.
WText W(const std::string& text) { return WText(ArrayViewOfType<const wchar_t>(std::wstring(text.begin(), text.end()).c_str())); }
std::string Narrow(ArrayViewOfType<const wchar_t> text) { return std::string(text.begin(), text.end()); }

// The main view above the bar: the shell's hooks, and the files it was asked to open.
class MainView final : public Testing::FakeMainView
{
public:
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        // Returning false leaves other messages unhandled, so the fake claims nothing but file
        // openings.
        if (message.key != kOpenFile) return false;
        const WText* path = RAZ::FindArgument<WText>(message, kPath);
        // A message without a path is still recorded, so a test comparing the list fails visibly
        // instead of missing the call.
        opened.push_back(path ? Narrow(path->GetView()) : "<none>");
        return true;
    }
    std::vector<std::string> opened;
};

class AuditionBarTest : public ShellTest::WindowedInstanceFixture
{
protected:
    void SetUp() override
    {
        WindowedInstanceFixture::SetUp();
        // The tests of the bar alone start without the streamer's maker.
        installedMaker = Tessaline::g_previewstreamermaker;
        Tessaline::g_previewstreamermaker = nullptr;
        main = Reference<MainView>(new (*Strova::Detail::kStandardAllocator) MainView());
        display = Reference<Tessaline::ValueDisplay>(new (*Strova::Detail::kStandardAllocator) Tessaline::ValueDisplay());
        main->valueDisplay = display.Get();
    }
    void TearDown() override
    {
        // The bar leaves the window before its references go. The database is released ahead of
        // the session that supplied it, and the check below then proves that nothing else still
        // holds the session.
        window->SetContent(Null());
        bar = nullptr;
        main = nullptr;
        display = nullptr;
        database = nullptr;
        session = nullptr;
        EXPECT_FALSE(Nimbrel::Session::IsAwake()) << "a test kept the record database";
        // A fake maker is a local of its test and is already destroyed here, so the global must
        // not be left pointing at it.
        Tessaline::g_previewstreamermaker = installedMaker;
        WindowedInstanceFixture::TearDown();
    }
    // A fresh bar in the main view, attached to the window as the browser's footer is.
    AuditionBar& Attach()
    {
        // Empties the window first, so that a bar from an earlier call is taken out before the new
        // one replaces it.
        if (!bar.IsNull()) window->SetContent(Null());
        bar = Reference<AuditionBar>(new (*Strova::Detail::kStandardAllocator) AuditionBar(
            *instance, Tessaline::HintFile::Retrieve(Tessaline::kTessalineHintsTxt)));
        // The bar gets its parent before the main view becomes the window's content, so both enter
        // the window together.
        bar->SetParent(*main);
        window->SetContent(*main);
        UpdateNow(*bar);
        return *bar;
    }
    // Passes the press straight to the bar's handler with the given source, without any hit
    // testing. The result tells whether the bar took the message.
    bool Click(RAZ::Object& source, bool right = false)
    {
        RAZ::Event down(RAZ::Keys::kMouseDown);
        // A press without this flag counts as a left click.
        if (right) Data::Detail::Setter<const bool>::Store(down, RAZ::Keys::kRmb, true);
        return bar->OnMessage(source, down);
    }
    // Writes half a second of a stereo sine at 44100 Hz, which is 22050 frames; the progress test
    // divides by that number. The directory is created first because sox does not create it.
    WText Wav(const std::string& name)
    {
        const std::string path = home.Native(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_EQ(Testing::RunTool(Testing::ToolPath("sox", "sox") + " -n -r 44100 -c 2 -b 16 " + path + " synth 0.5 sine 440"), 0);
        return W(path);
    }
    Tessaline::Engine::Audition& Player() { return instance->GetAudition(); }
    // Gives the raw stored bytes. Empty means that the setting was never written, which differs
    // from a stored 0.
    ArrayViewOfType<const u8> Stored() { return Quib::Detail::GetSetting(Settings(), AuditionBar::kAuditionSetting); }

    // The record database with the online library's namespace, its databases test ones.
    Nimbrel::Database& OpenLirrow(u32 classKey)
    {
        session = Nimbrel::Session::Aquire();
        // The namespace and the schema for the class key are both registered before Retrieve,
        // which needs them to create the test database.
        session->RegisterNamespace("Lirrow", &Nimbrel::EnumNull, &Nimbrel::Create<NimbrelTest::TestDB>);
        NimbrelTest::TestDB::schemas[classKey] = R"(<Properties/>
<Structure>
  <CString id="Name" flags="default"/>
</Structure>)";
        database = Reference<Nimbrel::Database, false>(session->Retrieve(Key("Lirrow"), Key(classKey)).Get());
        return *database;
    }

    Reference<MainView> main;
    Reference<Tessaline::ValueDisplay> display;
    Reference<AuditionBar> bar;
    Reference<Nimbrel::Session> session;
    // Not the session's null database, which ends with the session.
    Reference<Nimbrel::Database, false> database;
    // The maker the streamer's unit installed at start-up.
    Tessaline::PreviewStreamerMaker* installedMaker = nullptr;
};

TEST_F(AuditionBarTest, TheAuditionSettingIsOneByteReadByItsLowestBitAndAbsentMeansOn)
{
    AuditionBar& b = Attach();
    EXPECT_EQ(b.mode, AuditionBar::kModeAudition) << "a fresh installation auditions, cycle off";
    // Showing the bar does not write the default; the setting stays absent until a click.
    EXPECT_TRUE(Stored().Empty());
    EXPECT_TRUE(b.auditionButton.CheckState(RAZ::Object::kSelected));

    EXPECT_TRUE(Click(b.auditionButton));
    ASSERT_EQ(Stored().GetSize(), 1u);
    EXPECT_EQ(Stored()[0], 0);
    // Audition follows the bar's mode, whereas StartAudition, used in other tests, plays whatever
    // the mode is.
    EXPECT_FALSE(b.Audition(Wav("a.wav"))) << "mode 0 does nothing";
    EXPECT_FALSE(Player().Playing());
    EXPECT_TRUE(Click(b.auditionButton));
    ASSERT_EQ(Stored().GetSize(), 1u);
    EXPECT_EQ(Stored()[0], 1);

    struct Case
    {
        u8 stored;
        u8 mode;
    };
    // 0x02 has other bits set but bit 0 clear, so it reads as off; 0xFF has bit 0 set and reads as
    // on, with its other seven bits ignored.
    for (const Case c : {Case{0x02, 0}, Case{0xFF, 1}, Case{0x00, 0}, Case{0x01, 1}})
    {
        SCOPED_TRACE(int(c.stored));
        Quib::Detail::StoreSetting(Settings(), AuditionBar::kAuditionSetting, ArrayViewOfType<const u8>(&c.stored, 1));
        // A new bar is attached for each case, so the mode comes from the stored byte and not from
        // an earlier bar's state.
        EXPECT_EQ(Attach().mode, c.mode);
    }
    b.OnClickCycle();
    Attach();
    EXPECT_FALSE(bar->CycleMode()) << "cycle mode is not stored";
}

TEST_F(AuditionBarTest, ALocalWavPlaysThroughTheInstancesPlayerUntilEscapeStopsIt)
{
    AuditionBar& b = Attach();
    const WText wav = Wav("a.wav");
    ASSERT_TRUE(b.Audition(wav));
    EXPECT_TRUE(Player().Playing());
    EXPECT_EQ(&b.progress.GetParent(), &b.auditionButton) << "the progress shows over the audition button";
    for (int i = 0; i < 40; ++i)
        Process();
    // The progress is brought up to date by the bar's clock, not by the audio processing, hence
    // this call before reading it.
    b.OnClock(0.025f);
    const float progress = b.progress.GetValue();
    EXPECT_GT(progress, 0.0f);
    // 40 blocks of 64 frames are 2560 frames, and 2560 / 22050 is about 0.116.
    EXPECT_NEAR(progress, 40.0f * 64.0f / 22050.0f, 0.01f) << "frames played of the half second";

    // Escape anywhere in the window.
    ASSERT_NE(window->container->SearchDelegate(Key("AuditionBar")), nullptr);
    // The modifiers are application-wide state; clearing them makes sure the key arrives as a
    // plain Escape.
    System::OSX::App::Acquire().m_modifiers = 0;
    window->OnKeyPress(System::kKeyEscape, false);
    window->OnKeyRelease(System::kKeyEscape);
    // The progress display goes at once, while the sound itself still needs further blocks to
    // fade.
    EXPECT_NE(&b.progress.GetParent(), &b.auditionButton);
    // The count bounds the wait, so a player that never stops fails the test instead of hanging
    // it.
    for (int i = 0; i < 400 && Player().Playing(); ++i)
        Process();
    EXPECT_FALSE(Player().Playing()) << "the preview faded out";
    EXPECT_EQ(b.mode, AuditionBar::kModeAudition);
}

TEST_F(AuditionBarTest, ClicksWhilePlayingStopTheAuditionButtonKeepsTheModeCycleTogglesIt)
{
    AuditionBar& b = Attach();
    const WText wav = Wav("a.wav");
    ASSERT_TRUE(b.StartAudition(wav));
    // While a preview plays, a click on this button is spent on stopping it; the same click in
    // silence would toggle the mode.
    EXPECT_TRUE(Click(b.auditionButton));
    EXPECT_FALSE(Player().Playing());
    EXPECT_EQ(b.mode, AuditionBar::kModeAudition) << "only the preview stopped";
    EXPECT_TRUE(Stored().Empty()) << "nothing was toggled, so nothing stored";

    ASSERT_TRUE(b.StartAudition(wav));
    // Unlike the audition button, this one both stops the preview and toggles its own mode with a
    // single click.
    EXPECT_TRUE(Click(b.cycleButton));
    EXPECT_FALSE(Player().Playing());
    EXPECT_TRUE(b.CycleMode());
    UpdateNow(b);
    // The ticks give the exit transitions time to finish; HasExited would not hold right after the
    // click.
    for (int i = 0; i < 40; ++i)
        Tick();
    EXPECT_TRUE(RAZ::HasExited(b.auditionButton));
    EXPECT_TRUE(RAZ::HasExited(b.volume));
    EXPECT_TRUE(b.cycleButton.CheckState(RAZ::Object::kSelected));

    // Cycling opens the file in the edited module.
    EXPECT_TRUE(b.Audition(wav));
    // In cycle mode Audition still returns true, but the path goes up to the main view as an
    // OpenFile message and the player stays silent.
    EXPECT_EQ(main->opened, std::vector<std::string>{Narrow(wav.GetView())});
    EXPECT_FALSE(Player().Playing());
    EXPECT_FALSE(Click(b.cycleButton, true)) << "a right click is not the bar's";
}

TEST_F(AuditionBarTest, AnUnreadableFileStartsNothingAndItsProgressGoesAtTheNextTick)
{
    AuditionBar& b = Attach();
    const std::string path = home.Native("x.wav");
    home.Write("x.wav", "not a sound");
    EXPECT_FALSE(b.StartAudition(W(path)));
    EXPECT_FALSE(Player().Playing());
    // The failed start leaves the progress display for the clock to remove, so its absence is
    // checked after a tick.
    b.OnClock(0.025f);
    EXPECT_NE(&b.progress.GetParent(), &b.auditionButton);
    // A file that does not exist is refused in the same way as one that is not a sound.
    EXPECT_FALSE(b.StartAudition(W(home.Native("missing.wav"))));
}

TEST_F(AuditionBarTest, TheVolumeKnobSetsThePlayerAndShowsVolumeInTheMainViewsDisplay)
{
    AuditionBar& b = Attach();
    EXPECT_FLOAT_EQ(b.volume.GetDefault(), 0.70805f);
    // A new bar takes its knob position from the player, so the two agree before anything is
    // moved.
    EXPECT_FLOAT_EQ(b.volume.GetValue(), Player().GetVolume());
    b.volume.SetValue(0.4f);
    RAZ::Event transaction(RAZ::Keys::kTransaction);
    // The transaction message is sent by hand after SetValue, and handling it is what carries the
    // knob's value to the player and the display.
    EXPECT_TRUE(b.OnMessage(b.volume, transaction));
    EXPECT_FLOAT_EQ(Player().GetVolume(), 0.4f);
    Tessaline::Engine::WText decibels;
    // The expected text comes from the engine's own formatter for the same 0.4, so the test does
    // not fix the decibel format itself.
    Tessaline::Engine::VolumeToString(DSP::Integral32(0.4f), decibels);
    EXPECT_EQ(Narrow(RAZ::GetText(*display->name).GetView()), "Volume");
    EXPECT_EQ(Narrow(RAZ::GetText(*display->value).GetView()), Narrow(decibels.GetView()));
}

TEST_F(AuditionBarTest, TheBarOffersItsControlsByModeAndEnablingAndDropsItsHotKeyWhenItLeaves)
{
    AuditionBar& b = Attach();
    struct
    {
        RAZ::Object* control;
        Key hint;
    } hinted[] = {{&b.cycleButton, Key("Cycle")}, {&b.auditionButton, Key("Audition")}, {&b.volume, Key("AuditionVolume")}};
    for (const auto& h : hinted)
    {
        const Tessaline::HintEntry* entry = Tessaline::GetHint(*h.control);
        ASSERT_NE(entry, nullptr);
        // Each control must carry its own hint, looked up by key, so a mix-up between two controls
        // is caught as well as a missing hint.
        EXPECT_EQ(Tessaline::HintKey(*entry), h.hint);
    }
    // Applies pending layout and then runs enough ticks for enter and exit transitions to end, so
    // the checks see the final state.
    auto settle = [&] {
        UpdateNow(b);
        for (int i = 0; i < 40; ++i)
            Tick();
    };
    EXPECT_FALSE(b.volume.CheckState(RAZ::Object::kDisabled));
    // Switching audition off leaves the knob in place but disabled, whereas EnableAudition(false)
    // below takes both the button and the knob out of the bar.
    b.OnClickAudition();
    settle();
    EXPECT_TRUE(b.volume.CheckState(RAZ::Object::kDisabled)) << "the knob waits while audition is off";
    EXPECT_FALSE(RAZ::HasExited(b.volume));

    b.EnableAudition(false);
    settle();
    EXPECT_TRUE(RAZ::HasExited(b.auditionButton));
    EXPECT_TRUE(RAZ::HasExited(b.volume));
    b.EnableAudition(true);
    settle();
    EXPECT_TRUE(RAZ::HasEntered(b.auditionButton));

    b.EnableAdd(true);
    // The add button goes in front of the cycle button. The child order changes immediately, so no
    // settling is needed here.
    EXPECT_EQ(b.GetFirstChild(), static_cast<RAZ::Core::Object*>(&b.addButton));
    EXPECT_EQ(b.addButton.GetNextSibling(), static_cast<RAZ::Core::Object*>(&b.cycleButton));
    b.EnableAdd(false);
    EXPECT_EQ(b.GetFirstChild(), static_cast<RAZ::Core::Object*>(&b.cycleButton));

    ASSERT_NE(window->container->SearchDelegate(Key("AuditionBar")), nullptr);
    window->SetContent(Null());
    // The key delegate must go with the bar, otherwise the window would keep sending Escape to a
    // bar that is no longer in it.
    EXPECT_EQ(window->container->SearchDelegate(Key("AuditionBar")), nullptr);
}

TEST_F(AuditionBarTest, CloudPathsStreamThroughTheMakerWithTheDatabaseIdInMemoryOrder)
{
    Testing::FakePreviewStreamer streamer;
    Tessaline::g_previewstreamermaker = &streamer;
    AuditionBar& b = Attach();
    // A maker alone is not enough: without a running record database the path cannot be resolved
    // to a chunk, and the start is refused.
    EXPECT_FALSE(b.StartAudition(W(":cld/78563412/0A000000/a6191f88"))) << "no record database is running";

    Nimbrel::Database& db = OpenLirrow(0x12345678u);
    ASSERT_EQ(db.GetClassKey().value, 0x12345678u);
    // The fields of the path are hex bytes in little-endian memory order: 78563412 is class key
    // 0x12345678, 0A000000 is 10, and a6191f88 is key 0x881F19A6.
    ASSERT_TRUE(b.StartAudition(W(":cld/78563412/0A000000/a6191f88")));
    ASSERT_EQ(streamer.requests.size(), 1u);
    const auto& r = streamer.requests[0];
    EXPECT_EQ(r.owner, &b);
    // The request swaps the ":cld" prefix for "lirrow" and keeps the three fields as written, with
    // their byte order unchanged.
    EXPECT_EQ(r.path, "lirrow/78563412/0A000000/a6191f88");
    const WText chunk = db.GetChunkPath(10, Key(0x881F19A6u));
    EXPECT_EQ(r.chunkPath, std::wstring(chunk.GetData(), chunk.GetSize()));
    const Array<char> server = velmo::Detail::GetServer();
    EXPECT_EQ(r.server, std::string(server.GetData(), server.GetSize()));
    EXPECT_EQ(b.streamer.Get(), streamer.streamers[0]);

    // Fields that are not 8 hexadecimal digits never reach the request.
    for (const char* path : {":cld/785634/0A000000/a6191f88", ":cld/78563412/0A000000", ":cld/78563412/0A000000/a6191f8g",
                             ":cld/78563412/0A000000/../../x", ":cld/78563412/0A000000/a6191f88a", ":cld/78563412//a6191f88"})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(b.StartAudition(W(path)));
    }
    EXPECT_EQ(streamer.requests.size(), 1u);

    // One trailing slash is accepted, and the different second field, 0B000000 or 11, makes this a
    // new chunk.
    ASSERT_TRUE(b.StartAudition(W(":cld/78563412/0B000000/a6191f88/")));
    ASSERT_EQ(streamer.requests.size(), 2u);
    EXPECT_EQ(b.streamer.Get(), streamer.streamers[1]) << "one streamer at a time";
}

TEST_F(AuditionBarTest, ACachedCloudChunkPlaysFromItsLocalFileWithoutADownload)
{
    Testing::FakePreviewStreamer streamer;
    Tessaline::g_previewstreamermaker = &streamer;
    AuditionBar& b = Attach();
    Nimbrel::Database& db = OpenLirrow(0x12345678u);
    // The same chunk as the path below names: 03000000 is 3, and the bytes 11 22 33 44 read as
    // 0x44332211.
    const WText chunk = db.GetChunkPath(3, Key(0x44332211u));
    const std::string native = Narrow(chunk.GetView());
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    // The explicit "-t wav" sets the format, so sox does not have to infer it from the chunk's
    // file name.
    ASSERT_EQ(Testing::RunTool(Testing::ToolPath("sox", "sox") + " -n -r 44100 -c 2 -b 16 -t wav " + native + " synth 0.5 sine 440"), 0);
    ASSERT_TRUE(b.StartAudition(W(":cld/78563412/03000000/11223344")));
    // With the file already at the chunk path, the bar plays it directly and the maker is not
    // asked for a streamer.
    EXPECT_TRUE(streamer.requests.empty());
    EXPECT_TRUE(Player().Playing());
}
// Without a test's maker the bar streams an uncached chunk through the real preview streamer,
// which downloads into the chunk path and calls the bar back.
TEST_F(AuditionBarTest, AnUncachedCloudChunkStreamsThroughTheInstalledLirrowStreamer)
{
    ASSERT_NE(installedMaker, nullptr) << "the streamer's unit installs its maker at start-up";
    Tessaline::g_previewstreamermaker = installedMaker;
    // This is a precondition, not a result: with a server set, the real streamer below would try
    // to reach it.
    ASSERT_TRUE(velmo::Detail::GetServer().Empty()) << "nothing may be fetched from a test";
    AuditionBar& b = Attach();
    Nimbrel::Database& db = OpenLirrow(0x12345678u);
    const WText chunk = db.GetChunkPath(10, Key(0x881F19A6u));
    // True here means that streaming was begun, not that sound is available yet; the player is
    // still silent at the end of the test.
    ASSERT_TRUE(b.StartAudition(W(":cld/78563412/0A000000/a6191f88")));
    const auto* streamer = dynamic_cast<const Tessaline::Lirrow::Streamer*>(b.streamer.Get());
    // The cast tells the real streamer from a fake one, so the test fails if the wrong maker was
    // in place.
    ASSERT_NE(streamer, nullptr);
    EXPECT_EQ(Narrow(streamer->GetLocalPath().GetView()), Narrow(chunk.GetView()));
    // Releasing the streamer ends the attempt before the disk is checked, so nothing can still be
    // writing to the chunk path.
    b.streamer = nullptr;
    EXPECT_FALSE(std::filesystem::exists(Narrow(chunk.GetView()))) << "no server, no file";
    EXPECT_FALSE(Player().Playing());
}
// The installed maker's streamer calls the real bar back once the first audio is there: the
// bar auditions the chunk's path, which plays the streamed sample.
TEST_F(AuditionBarTest, TheInstalledStreamerAuditionsItsChunkThroughTheBar)
{
    ASSERT_NE(installedMaker, nullptr);
    const ShellTest::Chunk chunk = ShellTest::MakeChunk(home, false);
    ShellTest::ChunkServer server(chunk.mp3);
    // The real client on the loopback, not the platform fake.
    Platform::Http::SetBackend(nullptr);
    AuditionBar& b = Attach();
    // The bar must be in audition mode, because the call back goes by that mode and would
    // otherwise start no preview.
    ASSERT_EQ(b.GetMode(), AuditionBar::kModeAudition);
    const std::string host = server.Host(), local = home.Native("chunks/c.mp3");
    // The streamer is made directly, not through StartAudition, so the test can choose the
    // loopback host and a local path of its own. The local reference therefore keeps it alive, not
    // the bar.
    Reference<Strova::Object> made =
        installedMaker->CreateStreamer(b, ArrayViewOfType<const char>(host.c_str()),
                                       ArrayViewOfType<const char>("lirrow/2a000000/7/good"), W(local));
    auto* streamer = dynamic_cast<Tessaline::Lirrow::Streamer*>(made.Get());
    ASSERT_NE(streamer, nullptr);
    // The application loop's tick, which runs the streamer's clock (not the toolkit's frame tick).
    const auto step = [&]
    {
        // The qualified name picks the application's tick over the window fixture's own Tick. The
        // short wait after it gives the loopback transfer time to advance.
        Testing::AppFixture::Tick();
        WaitBriefly();
    };
    // Both conditions are needed: the transfer must be over and the streamer's clock must have
    // stopped before the results are stable.
    EXPECT_TRUE(ShellTest::TickUntilStreamed(step, [&] { return !streamer->IsBusy() && !streamer->IsClockRunning(); }));
    EXPECT_NE(streamer->GetSample(), nullptr);
    EXPECT_TRUE(Player().Playing()) << "the bar was called back and started the preview";
    // The file must match the served chunk byte for byte, so a truncated download fails here even
    // though the preview has started.
    EXPECT_EQ(Testing::ReadWholeFile(local), chunk.bytes);
    // Stops the preview while the streamer and its sample still exist; both are locals that end
    // with this test.
    b.StopAudition();
    // Gives HTTP back to the fixture's fake, which the real client had displaced.
    Platform::Http::SetBackend(&fakes.http);
}
} // namespace
