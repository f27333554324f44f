/*
 * Tests the screen recorder from its frame names, frame list, encoder arguments, cursor painting
 * and frame fitting up to whole recordings. Those run against a scripted platform window and a
 * fake clock, with either a script in ffmpeg's place or ffmpeg itself. A test sets the clock, the
 * fill and the pointer and ticks once per capture; a worker thread stores and lists the frames,
 * and after Stop further ticks carry the recorder back to status 0. Tests therefore wait for the
 * worker before they count files or entries. The working folder is named by the fake wall clock's
 * second, so a loop that makes several recorders moves that second on.
 */
#include "quib/kit/screen_recorder.h"
#include "quib/kit/tests/exporting_window.h"

#include "quib/kit/graphics.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "platform/panels/panels.h"
#include "strova/core/convert.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "strova/data/checksum.h"
#include "strova/file/log.h"
#include "testing/captured_channel.h"
#include "testing/fake_clock.h"
#include "testing/file_size_cap.h"
#include "testing/patience.h"
#include "testing/system_log_lines.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
using namespace Strova;
using namespace Quib::ScreenRecorderDetail;
namespace fs = std::filesystem;

// The size is passed on explicitly, so the result does not depend on a terminating zero.
std::string Narrow(const Array<wchar_t>& text)
{
    const Array<char> bytes = ToCString(text);
    return std::string(bytes.GetData(), bytes.GetSize());
}
// Takes off one pair of quotes and only when both ends have one; the size test keeps a lone quote
// from counting as both ends.
std::string Unquote(const std::string& s)
{
    return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}
// A file that cannot be opened reads as an empty string. Binary mode keeps the zero bytes that
// EncoderArgs splits on.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The name is 32 hex digits: eight checksum bytes, four for the cursor shape and two for each
// coordinate, lowest byte first. In the first case x = 10 gives 0a00 and y = 20 gives 1400; in the
// second x = -1 gives ffff and y = 300, which is 0x012c, gives 2c01.
TEST(ScreenRecorderNames, NameIsChecksumThenMouseStateLittleEndianInHex)
{
    struct Case
    {
        u64 checksum;
        MouseState mouse;
        const char* name;
    };
    const Case cases[] = {
        {0x0123456789abcdefull, {1, 10, 20}, "efcdab8967452301010000000a001400"},
        {0, {12, -1, 300}, "00000000000000000c000000ffff2c01"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(FrameName(c.checksum, c.mouse)), c.name);
}

TEST(ScreenRecorderNames, ConversionWorkersLeaveTwoProcessorsAndStartSpreadOut)
{
    // Two processors are left free but one worker always remains: 8 gives 6, while 1, 2 and 3 all
    // give 1.
    const std::pair<u32, u32> counts[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}};
    for (auto [processors, workers] : counts) EXPECT_EQ(ConversionWorkers(processors), workers) << processors;
    // Five entries shared by two workers: the first starts at entry 0 and the second at 5 / 2 = 2,
    // rounded down.
    EXPECT_EQ(FirstEntry(5, 2, 0), 0u);
    EXPECT_EQ(FirstEntry(5, 2, 1), 2u);
}

ListedFrame Listed(double time, const char* name)
{
    return ListedFrame{time, ToWString(ArrayViewOfType<const char>(name)), {}};
}

// A duration is the difference between an entry's time and the next one's, so 0.075 - 0.025 gives
// 0.05. The last entry has no next one: it is written as a bare file line, which is why the list
// has to end with a closing entry that repeats the last picture.
TEST(ScreenRecorderNames, FrameListGivesEachFrameItsTimeUntilTheNext)
{
    const float closing = 0.1f;
    EXPECT_EQ(FrameListText({Listed(0, "N"), Listed(closing, "N")}), "file 'N.png'\nduration 0.10000000\nfile 'N.png'\n");
    EXPECT_EQ(FrameListText({Listed(0.025, "A"), Listed(0.075, "B"), Listed(0.075 + closing, "B")}),
              "file 'A.png'\nduration 0.05000000\nfile 'B.png'\nduration 0.10000000\nfile 'B.png'\n");
    const std::string still = FrameListText({Listed(0, "A"), Listed(30, "B"), Listed(30 + closing, "B")});
    // The first 34 characters are the 13 of the file line and the 21 of the duration line,
    // newlines included.
    EXPECT_EQ(still.substr(0, 34), "file 'A.png'\nduration 30.00000000\n");
}

TEST(ScreenRecorderNames, EncoderArgumentsPutTheSoundInputBeforeTheVideoOptions)
{
    const Array<wchar_t> folder = ToWString(ArrayViewOfType<const char>("/d/ScreenCapture/P/T/"));
    auto words = [&](bool audio)
    {
        std::vector<std::string> out;
        // Arguments may come wrapped in quotes, so these are taken off before the comparison.
        for (const Array<wchar_t>& a : EncoderArguments(folder.GetView(), audio)) out.push_back(Unquote(Narrow(a)));
        return out;
    };
    const std::vector<std::string> video = {"-c:v", "libx264", "-r", "30", "-minrate", "4096k", "-maxrate", "4096k",
                                            "-bufsize", "4096k", "-pix_fmt", "yuv420p", "-crf", "20"};
    std::vector<std::string> plain = {"-y", "-f", "concat", "-safe", "0", "-i", "/d/ScreenCapture/P/T/input.txt"};
    plain.insert(plain.end(), video.begin(), video.end());
    plain.push_back("/d/ScreenCapture/P/T.mp4");
    EXPECT_EQ(words(false), plain);

    // ffmpeg applies options to the next file named after them. The second input must therefore
    // stand before the video options, or they would be taken for options of the sound file instead
    // of the output.
    std::vector<std::string> sound = {"-y", "-f", "concat", "-safe", "0", "-i", "/d/ScreenCapture/P/T/input.txt",
                                      "-i", "/d/ScreenCapture/P/T/audio.wav"};
    sound.insert(sound.end(), video.begin(), video.end());
    sound.insert(sound.end(), {"-c:a", "aac", "-b:a", "192k", "/d/ScreenCapture/P/T.mp4"});
    EXPECT_EQ(words(true), sound);
}

// A 4 x 3 frame of grey 77 and a 2 x 2 cursor: opaque channel 1, then alpha 0, 128 and 255.
struct CursorCase : ::testing::Test
{
    void SetUp() override
    {
        pixels.SetSize(4 * 3 * 3);
        for (u8& p : pixels) p = 77;
        // The image is filled in under shape 1 only; the other shapes stay without one, which the
        // clipping test uses.
        Get<0>(cursors[1]) = System::BitmapInfo{2, 2, 2, 1};
        // Four bytes per pixel, row by row: the top row holds the opaque 1 and the transparent
        // 200, the bottom row the half transparent (200, 100, 0) and the opaque white.
        const u8 image[16] = {1, 1, 1, 255, 200, 200, 200, 0, 200, 100, 0, 128, 255, 255, 255, 255};
        Get<1>(cursors[1]) = Array<u8>(ArrayViewOfType<const u8>(image, 16));
    }
    // Channel k of pixel (x, y) in rows of four pixels with three bytes each: At(1, 2, 2) reads
    // byte (2 * 4 + 1) * 3 + 2 = 29.
    u8 At(s32 x, s32 y, s32 k = 0) const { return pixels[u32((y * 4 + x) * 3 + k)]; }
    const System::BitmapInfo info{4, 3, 0, 1};
    Array<u8> pixels;
    CursorImage cursors[System::kMouseCursorCount];
};

TEST_F(CursorCase, BlendTruncatesInFloatAndTransparentPixelsStay)
{
    // With the pointer at (1, 1) the image's four pixels land on (1, 1), (2, 1), (1, 2) and (2,
    // 2).
    PrintCursor(MouseState{1, 1, 1}, info, pixels, cursors);
    EXPECT_EQ(At(1, 1), 0) << "1 over 77 at full alpha truncates to 0 in float";
    EXPECT_EQ(At(2, 1), 77) << "alpha 0 keeps the frame";
    // Half alpha: ((s - t) a + t) 255 in float, each channel.
    const float a = 128 * 0.003921569f, t = 77 * 0.003921569f;
    EXPECT_EQ(At(1, 2, 0), u8(((200 * 0.003921569f - t) * a + t) * 255.0f));
    EXPECT_EQ(At(1, 2, 2), u8(((0 - t) * a + t) * 255.0f));
    EXPECT_EQ(At(2, 2), 255);
    EXPECT_EQ(At(0, 0), 77);
}

// The pointer's own position decides whether anything is painted. At x = -1 the image's opaque
// lower right pixel would still land on (0, 1), yet the whole cursor is left out. A pointer inside
// the frame is painted as far as the frame reaches.
TEST_F(CursorCase, PointerOutsideIsNotPaintedAndNearTheEdgeIsClipped)
{
    const Array<u8> before = pixels;
    for (MouseState outside : {MouseState{1, -1, 0}, MouseState{1, 0, -1}, MouseState{1, 4, 0}, MouseState{1, 0, 3}})
    {
        PrintCursor(outside, info, pixels, cursors);
        EXPECT_TRUE(pixels == before.GetView()) << outside.x << "," << outside.y;
    }
    // From (3, 2), the last pixel of a 4 x 3 frame, only the image's top left pixel falls inside;
    // the other three would lie in column 4 or row 3.
    PrintCursor(MouseState{1, 3, 2}, info, pixels, cursors);
    EXPECT_EQ(At(3, 2), 0) << "the corner pixel is painted, the rest falls outside and is not written";
    PrintCursor(MouseState{2, 0, 0}, info, pixels, cursors);
    EXPECT_EQ(At(0, 0), 77) << "a shape without an image draws nothing";
}

TEST(ScreenRecorderFit, OtherSizesAreCroppedOrPaddedAndOddSizesRepeatTheLastColumnAndRow)
{
    // 3 x 1 source of pixels 10, 20, 30 fitted to 2 x 3: cropped to 2 wide, padded black below.
    const u8 source[9] = {10, 10, 10, 20, 20, 20, 30, 30, 30};
    System::BitmapInfo fitted;
    // The asked height of 3 is odd, so the result has 4 rows: the source row, two black ones and a
    // repeat of the last black one.
    Array<u8> out = FitFrame(System::BitmapInfo{3, 1, 0, 1}, ArrayViewOfType<const u8>(source, 9), 2, 3, fitted);
    ASSERT_EQ(fitted.width, 2);
    ASSERT_EQ(fitted.height, 4);
    const u8 cropped[] = {10, 20, 0, 0, 0, 0, 0, 0};
    // Only the first channel of each pixel is compared, since the three channels of a source pixel
    // are equal.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(out[i * 3], cropped[i]) << i;
    // 3 x 1 to 3 x 1: padded to 4 x 2, the last column and row repeated.
    out = FitFrame(System::BitmapInfo{3, 1, 0, 1}, ArrayViewOfType<const u8>(source, 9), 3, 1, fitted);
    ASSERT_EQ(fitted.width, 4);
    ASSERT_EQ(fitted.height, 2);
    const u8 even[] = {10, 20, 30, 30, 10, 20, 30, 30};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(out[i * 3], even[i]) << i;
    // Too few bytes for the description: black, nothing read past them.
    out = FitFrame(System::BitmapInfo{3, 3, 0, 1}, ArrayViewOfType<const u8>(source, 9), 2, 2, fitted);
    for (u8 b : out) EXPECT_EQ(b, 0);
}

// A platform window that shows a fill the test sets, at a size the test sets.
class ScriptedWindow : public KitTest::ExportingWindow
{
public:
    void ExportBitmap(System::BitmapBuffer& buffer) const override
    {
        // A window that is gone is shown by an empty description; the recorder is expected to take
        // no frame from it.
        if (gone)
        {
            Get<0>(buffer.GetValue()) = System::BitmapInfo();
            return;
        }
        Get<0>(buffer.GetValue()) = System::BitmapInfo{width, height, 0, 1};
        Array<u8>& pixels = Get<1>(buffer.GetValue());
        pixels.SetSize(u32(width * height * 3));
        // Since i % 3 is the channel, fill 10 gives every pixel the bytes 10, 11, 12. Unequal
        // channels make a swapped or shifted byte visible, and the cast wraps values above 255.
        for (u32 i = 0; i < pixels.GetSize(); ++i) pixels[i] = static_cast<u8>(fill + i % 3);
    }
    System::MouseCursor GetMouseCursor() const override { return cursor; }

    s32 width = 8;
    s32 height = 6;
    u8 fill = 10;
    bool gone = false;
    System::MouseCursor cursor = System::kCursorArrow;
};

// Holds one recorder with its window, library, clocks and temporary folders, and the helpers that
// drive it. Captures are made with Shot, the worker is awaited with Stored or Drained, and a
// recording is ended with Finish or StopAndReadTheList, which keep ticking until status 0.
class RecorderTest : public RazTest::RazFixture
{
protected:
    void SetUp() override
    {
        // The clock is in place before the base fixture starts and is removed after it has ended,
        // so toolkit code in between sees only fake time.
        clock = std::make_unique<Testing::FakeClock>(1700000000, 1000.0);
        RazTest::RazFixture::SetUp();
        // Both paths point into the temporary folder, so neither settings nor recordings touch the
        // user's own folders.
        System::Detail::SetPath(System::kPathUserSupport, home.Wide("support/").GetView());
        System::Detail::SetPath(System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) ScriptedWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        // The encoder runs as a child process and inherits these variables: where to write its
        // arguments and which status to exit with. Tests that need a failing encoder set the
        // second one to 1.
        setenv("FAKE_ENCODER_ARGS", home.Native("args").c_str(), 1);
        setenv("FAKE_ENCODER_EXIT", "0", 1);
        // A fixed count keeps the number of conversion workers the same on every machine;
        // ConversionWorkers gives 2 for 4 processors.
        Probe::SetProcessorCount(4);
    }
    void TearDown() override
    {
        // The recorder goes first, while its window and the library it was made with still exist;
        // the toolkit window goes before the platform window it was built on.
        recorder = nullptr;
        content = nullptr;
        window = nullptr;
        platform = nullptr;
        library = nullptr;
        // The count is set on Probe and not on a recorder, so it would otherwise carry over into
        // the next test.
        Probe::SetProcessorCount(0);
        // The kit's sheet the recorder read was compiled for this test's toolkit library.
        Quib::Graphics::Release();
        RazTest::RazFixture::TearDown();
        clock.reset();
    }
    ScriptedWindow& Screen() { return static_cast<ScriptedWindow&>(*platform); }
    // The new recorder is created before the old reference is dropped, so for a moment both exist.
    // The callback appends every status to one list, which a test running several recorders has to
    // clear itself if it compares them. The folder is read at once because the recorder already
    // has it before Start.
    void Make(const std::string& encoder)
    {
        const Array<wchar_t> path = ToWString(ArrayViewOfType<const char>(encoder.c_str()));
        recorder = Quib::ScreenRecorder::Create(
            path.GetView(), [](File::InStream&) {}, [this](Quib::ScreenRecorder& r) { statuses.push_back(r.GetStatus()); });
        folder = Narrow(Probe::GetFolder(*recorder));
    }
    // Only signals the clock; the time of a capture comes from the fake clock, so repeated ticks
    // do not move recording time.
    static void Tick() { RAZ::Core::desktop->clockSignal.Notify(0.025f); }
    // Ticks on the test's thread until the condition holds. The deadline uses the real steady
    // clock, as the fake one stays where the test put it and would never run out. The condition is
    // asked once more at the end, so a success just at the deadline still counts.
    template <class P> bool TickUntil(P done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Stops and waits for the recorder to go idle; the frame list as the encoder stage saw it
    // (the folder goes at the end).
    std::string StopAndReadTheList()
    {
        recorder->Stop(false);
        std::string list;
        EXPECT_TRUE(TickUntil([&] {
            // A successful recording removes its folder, so the list is copied on each round while
            // it exists and the last copy is returned.
            if (fs::exists(folder + "input.txt")) list = Read(folder + "input.txt");
            return recorder->GetStatus() == 0;
        }));
        return list;
    }
    // Starts recording and waits for the capture to begin.
    void Record(Flags<u8> flags = Flags<u8>())
    {
        recorder->Start(*window, flags);
        // ASSERT_TRUE returns from this helper only; a test that calls it runs on after a failure.
        ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 2; }));
    }
    // One capture at the time given in seconds since the start of recording.
    void Shot(double seconds, u8 fill, float x = 0, float y = 0)
    {
        // The high resolution clock counts milliseconds from the start value: a shot at 0.025 s
        // sets it to 1025. Clock, fill and pointer must all be set before the tick, because the
        // capture happens during it.
        clock->SetHighRes(start + seconds * 1000.0);
        Screen().fill = fill;
        window->mousePosition = RAZ::Point{x, y};
        Tick();
    }
    size_t Files(const std::string& extension) const
    {
        size_t n = 0;
        // Iterating over a folder that does not exist would throw, so a removed folder counts as
        // holding no files.
        if (!fs::exists(folder)) return 0;
        for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().extension() == extension;
        return n;
    }
    // Waits for the workers.
    template <class P> static bool Await(P done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    }
    // Waits until the recording worker has stored and listed n frames.
    bool Stored(u32 n)
    {
        // Waits for at least n but then asks for exactly n, so a frame too many fails as well as
        // one too few. An entry counts as listed even when its file could not be written.
        Await([&] { return Probe::Listed(*recorder) >= n; });
        return Probe::Listed(*recorder) == n;
    }
    // Waits only until no capture is left unread in the ring. It suits shots that repeat a
    // picture, as these add nothing to the list that Stored could count.
    bool Drained()
    {
        return Await([&] { return Probe::Unread(*recorder) == 0; });
    }
    void Finish(bool discard)
    {
        // Ticking is needed after Stop: conversion, encoding and clean-up only reach status 0 as
        // the clock goes on.
        recorder->Stop(discard);
        ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 0; }));
    }
    // Replaces the slash at the end of the folder by the extension, which puts the video beside
    // the folder and not in it.
    std::string Video() const { return folder.substr(0, folder.size() - 1) + ".mp4"; }
    // The lines the window's notification panel shows.
    std::vector<std::string> Told() const
    {
        std::vector<std::string> lines;
        for (RAZ::Core::Object* c = content->GetFirstChild(); c; c = c->GetNextSibling())
            if (c->Is<Quib::Notifications>())
                for (RAZ::Core::Object* row = static_cast<Quib::Notifications*>(c)->list.GetFirstChild(); row;
                     row = row->GetNextSibling())
                    if (RAZ::Core::Object* label = row->GetFirstChild())
                        lines.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*label))));
        return lines;
    }
    std::vector<std::string> EncoderArgs() const
    {
        std::vector<std::string> out;
        std::stringstream all(Read(home.Native("args")));
        // The arguments are separated by zero bytes, so one that contains spaces stays whole. If
        // the encoder never ran, the file does not exist and the result is empty.
        for (std::string word; std::getline(all, word, '\0');) out.push_back(word);
        return out;
    }

    std::unique_ptr<Testing::FakeClock> clock;
    Testing::TempFolder home;
    Reference<Quib::Library> library;
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    Reference<Quib::ScreenRecorder> recorder;
    Reference<RAZ::Object, false> content;
    // Every status the callback reported, in order; a status can be in it several times in a row.
    std::vector<u32> statuses;
    // The recorder's working folder with a slash at its end, on which Video and the file names
    // built from it rely.
    std::string folder;
    // In milliseconds and equal to the high resolution time the fake clock starts with, so that
    // seconds given to Shot count from the start of recording.
    const double start = 1000.0;
    const std::string fakeEncoder = std::string(QUIB_KIT_TEST_HELPERS) + "fake_encoder.py";
};

TEST_F(RecorderTest, WorkingFolderLiesInTheProductsCaptureFolderAndTheVideoBesideIt)
{
    Make(fakeEncoder);
    EXPECT_EQ(folder, home.Native("desktop/ScreenCapture/Tessaline/1700000000/"));
    // The folder is there as soon as the recorder is made, before any Start.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Narrow(VideoPath(Probe::GetFolder(*recorder).GetView())), home.Native("desktop/ScreenCapture/Tessaline/1700000000.mp4"));
}

TEST_F(RecorderTest, PicturesABAGiveThreeEntriesTwoFilesAndTheRawFilesHoldLZ4OfThePixels)
{
    Make(fakeEncoder);
    Record();
    Shot(0.025, 10);
    Shot(0.050, 40);
    Shot(0.075, 10);
    // Three entries but two files: a file is named by its content and mouse state, so the third
    // shot finds the name of the first.
    ASSERT_TRUE(Stored(3));
    ASSERT_EQ(Files(".raw"), 2u);
    // The python lz4 package is the oracle: a u32 size, then one block.
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const std::string script =
            "import sys, lz4.block\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "pixels = lz4.block.decompress(data)\n"
            "print(len(pixels), pixels[0], pixels[1], pixels[2])\n";
        const Testing::PythonRun run = Testing::RunPython(script, {}, {entry.path().string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // A folder is read in no fixed order, so either picture may come first. The length is 8 *
        // 6 * 3 = 144 bytes.
        EXPECT_TRUE(run.out == "144 10 11 12\n" || run.out == "144 40 41 42\n") << run.out;
    }
    Finish(false);
    const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
    ASSERT_EQ(frames.size(), 4u) << "three recorded and the closing entry";
    EXPECT_TRUE(frames[0].name == frames[2].name.GetView());
    EXPECT_FALSE(frames[0].name == frames[1].name.GetView());
    // After Stop status 3 is reported three times on the way to a video; a discarded recording
    // reports it once.
    EXPECT_EQ(statuses, (std::vector<u32>{1, 2, 3, 3, 3, 0}));
}

TEST_F(RecorderTest, StillSecondsGiveOneFrameAndMovingTheMouseGivesNewOnes)
{
    Make(fakeEncoder);
    Record();
    for (int i = 1; i <= 400; ++i)
    {
        Shot(i * 0.025, 10);
        // 400 captures would not fit a ring of 256 if the worker fell behind, so it is allowed to
        // catch up every 100.
        if (i % 100 == 0) { ASSERT_TRUE(Drained()); }
    }
    // Coordinates are truncated, so this point is (3, 2). The picture is the same as before, but
    // the mouse state belongs to the name and makes it a new frame.
    Shot(10.025, 10, 3.7f, 2.2f);
    Shot(10.050, 10, 3.7f, 2.9f) /* the same point once truncated */;
    ASSERT_TRUE(Stored(2));
    ASSERT_EQ(Files(".raw"), 2u);
    recorder->Stop(false);
    // Read right after Stop and before any tick, so the closing entry is not in the list yet.
    const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
    ASSERT_EQ(frames.size(), 2u);
    // The 16 digits of the checksum are skipped; the rest is shape 1, x = 3 and y = 2.
    EXPECT_EQ(Narrow(frames[1].name).substr(16), "0100000003000200");
    ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 0; }));
}

TEST_F(RecorderTest, FrameListAndArgumentsReachTheEncoderAndSuccessRemovesTheFolder)
{
    Make(fakeEncoder);
    Record();
    Shot(0.025, 10);
    Shot(0.075, 40);
    ASSERT_TRUE(Stored(2));
    ASSERT_EQ(Files(".raw"), 2u);
    const std::string list = StopAndReadTheList();
    ASSERT_EQ(recorder->GetStatus(), 0);
    const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
    // Two shots and the closing entry, which lies 0.1 s after the second and repeats its name.
    ASSERT_EQ(frames.size(), 3u);
    const std::string a = Narrow(frames[0].name), b = Narrow(frames[1].name);
    EXPECT_EQ(list, "file '" + a + ".png'\nduration 0.05000000\nfile '" + b + ".png'\nduration 0.10000000\nfile '" + b + ".png'\n");
    const std::vector<std::string> args = EncoderArgs();
    // Seven words up to the frame list, fourteen for the video options and the output path; the
    // program's own name is not among them.
    ASSERT_EQ(args.size(), 22u);
    EXPECT_EQ(args[6], folder + "input.txt");
    EXPECT_EQ(args[7], "-c:v");
    EXPECT_EQ(args.back(), Video());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(Video())) << "the encoder's video stays";
}

// A picture that stands still until Stop is one stored frame: the video still lasts until
// Stop, not 0.1 s past that frame. A Stop right after the last frame keeps the 0.1 s.
TEST_F(RecorderTest, TheLastPictureLastsUntilStop)
{
    // Stopped at 5.0 s the last picture lasts 5.0 - 0.075 = 4.925 s. Stopped at 0.080 s it would
    // last only 0.005 s, so the least length of 0.1 s is used.
    for (const double stopAt : {5.0, 0.080})
    {
        clock->SetTime(1700000000 + (stopAt > 1 ? 0 : 1));
        // The high resolution clock goes back to the start, since the round before left it at its
        // stop time.
        clock->SetHighRes(start);
        Make(fakeEncoder);
        Record();
        Shot(0.025, 10);
        Shot(0.075, 40);
        ASSERT_TRUE(Stored(2));
        clock->SetHighRes(start + stopAt * 1000.0);
        // This tick sees the picture unchanged at the stop time, so it adds no entry and the list
        // still has only the two shots.
        Tick();
        const std::string list = StopAndReadTheList();
        ASSERT_EQ(recorder->GetStatus(), 0);
        const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
        ASSERT_EQ(frames.size(), 3u);
        const std::string a = Narrow(frames[0].name), b = Narrow(frames[1].name);
        const std::string last = stopAt > 1 ? "4.92500000" : "0.10000000";
        EXPECT_EQ(list, "file '" + a + ".png'\nduration 0.05000000\nfile '" + b + ".png'\nduration " + last + "\nfile '" + b +
                            ".png'\n")
            << stopAt;
    }
}

TEST_F(RecorderTest, AFailedOrMissingEncoderKeepsTheFramesAndLeavesNoVideo)
{
    // An encoder that exits with 1 after writing part of the video, and no encoder at all.
    for (const bool missing : {false, true})
    {
        setenv("FAKE_ENCODER_EXIT", "1", 1);
        statuses.clear();
        clock->SetTime(1700000000 + (missing ? 1 : 0));
        Testing::CapturedChannel log(File::log);
        // A new content object for each round, so that a notification from the round before is not
        // counted again.
        content = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        window->SetContent(*content);
        Make(missing ? "" : fakeEncoder);
        Record();
        Shot(0.025, 10);
        ASSERT_TRUE(Stored(1));
        ASSERT_EQ(Files(".raw"), 1u);
        Finish(false);
        EXPECT_EQ(statuses, (std::vector<u32>{1, 2, 3, 3, 3, 0})) << missing;
        EXPECT_FALSE(fs::exists(Video())) << missing;
        // The frame is converted before the encoder is started, so the PNG is there even when
        // there is no encoder to run.
        EXPECT_EQ(Files(".png"), 1u) << missing;
        EXPECT_TRUE(fs::exists(folder + "input.txt")) << missing;
        EXPECT_EQ(log.Count("ScreenCapture: encoding failed"), 1) << missing;
        EXPECT_EQ(Told(), std::vector<std::string>{"ScreenCapture: ffmpeg made no video; the frames are kept in " + folder})
            << "the view passes callbacks that do nothing: the window tells the user";
    }
}

TEST_F(RecorderTest, AFolderThatTakesNoFramesIsToldAndAGoodVideoIsNot)
{
    for (const bool writable : {true, false})
    {
        clock->SetTime(1700000000 + (writable ? 0 : 1));
        content = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        window->SetContent(*content);
        Make(fakeEncoder);
        // A file where the recording's folder should be: nothing can be written there.
        if (!writable)
        {
            // The file takes the folder's own name without the slash, so no path below it can be
            // opened.
            fs::remove_all(folder);
            std::ofstream(folder.substr(0, folder.size() - 1)) << "x";
        }
        Record();
        Shot(0.025, 10);
        // The frame is listed although its file could not be written, so the failure shows only in
        // what the user is told.
        ASSERT_TRUE(Stored(1));
        Finish(false);
        EXPECT_EQ(Told(), writable ? std::vector<std::string>{}
                                   : std::vector<std::string>{"ScreenCapture: could not write the frames to " + folder});
    }
}

// A full disk while the video is assembled, as a cap on the size of each file written from Stop
// on: the frames that did not reach ffmpeg whole stay, and the user is told.
TEST_F(RecorderTest, AFullDiskAfterStopKeepsTheFramesAndIsTold)
{
    struct Case
    {
        const char* what;
        rlim_t cap;
        bool pngs;
        const char* told;
    } cases[] = {
        // Even a PNG's signature does not fit: no frame converts, each raw file stays.
        {"no PNG fits", 16, false, "ScreenCapture: could not write the frames to "},
        // The PNGs of 8 by 6 pixels fit, the list of forty frames (63 bytes each) does not.
        {"the list does not fit", 1500, true, "ScreenCapture: could not write the frame list; the frames are kept in "},
    };
    u32 second = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The argument file of an earlier recording would look like a started encoder, so it is
        // removed before each case.
        fs::remove(home.Native("args"));
        clock->SetTime(1700000000 + second++);
        content = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        window->SetContent(*content);
        Make(fakeEncoder);
        Record();
        // The fills run from 10 to 127 in steps of 3, so all forty pictures differ and each gets a
        // file of its own.
        for (u32 k = 0; k < 40; ++k) Shot(0.025 * (k + 1), static_cast<u8>(10 + 3 * k));
        ASSERT_TRUE(Stored(40));
        // The cap is set only after all forty raw files are stored, so it can hit nothing but the
        // PNGs and the list.
        Testing::FileSizeCap cap(c.cap);
        ASSERT_TRUE(cap.IsCapped());
        Finish(false);
        // Lifted as soon as the recorder is idle, so that the checks and the next round's
        // recording are not held to it.
        cap.Lift();
        EXPECT_EQ(Told(), std::vector<std::string>{c.told + folder});
        EXPECT_FALSE(fs::exists(home.Native("args"))) << "ffmpeg is not started";
        EXPECT_FALSE(fs::exists(Video()));
        size_t empty = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            empty += entry.path().extension() == ".png" && fs::file_size(entry.path()) == 0;
        // In both cases forty PNG files exist; only their sizes and the raw files left over tell a
        // converted frame from a failed one.
        EXPECT_EQ(Files(".png"), 40u);
        EXPECT_EQ(empty, c.pngs ? 0u : 40u) << "a PNG cut short is left empty";
        EXPECT_EQ(Files(".raw"), c.pngs ? 0u : 40u) << "a frame is removed only once its PNG is whole";
    }
}

TEST_F(RecorderTest, DiscardingSkipsTheEncoderAndRemovesTheFolder)
{
    Make(fakeEncoder);
    Record();
    Shot(0.025, 10);
    Finish(true);
    // With nothing to convert or encode, status 3 is reported once and followed directly by 0.
    EXPECT_EQ(statuses, (std::vector<u32>{1, 2, 3, 0}));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(home.Native("args")));
    EXPECT_FALSE(fs::exists(Video()));
}

TEST_F(RecorderTest, StartAndStopOutsideTheirStagesChangeNothing)
{
    Make(fakeEncoder);
    recorder->Stop(false);
    EXPECT_TRUE(statuses.empty());
    recorder->Start(*window, Flags<u8>());
    recorder->Start(*window, Flags<u8>());
    EXPECT_EQ(statuses, std::vector<u32>{1});
    // A Stop while still preparing is ignored: the recorder goes on to status 2 and the list shows
    // no 3.
    recorder->Stop(true) /* preparing */;
    ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 2; }));
    recorder->Start(*window, Flags<u8>());
    EXPECT_EQ(statuses, (std::vector<u32>{1, 2}));
    Finish(true);
    recorder->Start(*window, Flags<u8>());
    EXPECT_EQ(recorder->GetStatus(), 0u) << "a finished recorder refuses another recording";
}

TEST_F(RecorderTest, AWindowWithoutRGBIsNeverRecorded)
{
    Make(fakeEncoder);
    Reference<System::Window> plain(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> other(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*plain, Strova::Detail::gNullObject));
    recorder->Start(*other, Flags<u8>());
    // An accepted Start reports status 1 at once, so an untouched status and an empty list mean
    // this window was turned down in Start itself.
    EXPECT_EQ(recorder->GetStatus(), 0u);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(RecorderTest, ReleasedWhileRecordingItDiscardsAndLeavesNothing)
{
    Make(fakeEncoder);
    Record();
    Shot(0.025, 10);
    // There is no tick after this line, so the release itself has to end the worker and remove the
    // folder. The statuses end in 3: no 0 is reported for a recorder that is going away.
    recorder = nullptr;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(Video()));
    EXPECT_EQ(statuses, (std::vector<u32>{1, 2, 3}));
}

// Stopped for its video and released before the video is made (the program quits, or a new
// recording takes its place): the video is still made and no frames stay on the desktop.
TEST_F(RecorderTest, ReleasedAfterStopItStillMakesItsVideoAndRemovesTheFolder)
{
    // A failed encoder keeps the frames and says so, as it does without the release.
    for (const bool fails : {false, true})
    {
        setenv("FAKE_ENCODER_EXIT", fails ? "1" : "0", 1);
        clock->SetTime(1700000000 + (fails ? 1 : 0));
        content = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        window->SetContent(*content);
        Make(fakeEncoder);
        Record();
        Shot(0.025, 10);
        Shot(0.075, 40);
        ASSERT_TRUE(Stored(2));
        recorder->Stop(false);
        // Stop has only moved the recorder to status 3; without a tick the video is still to be
        // made when the reference is dropped.
        ASSERT_EQ(recorder->GetStatus(), 3u);
        recorder = nullptr;
        EXPECT_EQ(fs::exists(Video()), !fails);
        EXPECT_EQ(fs::exists(folder), fails);
        const std::vector<std::string> args = EncoderArgs();
        ASSERT_FALSE(args.empty());
        // The path holds this round's second, so an argument file left by the round before would
        // not pass.
        EXPECT_EQ(args.back(), Video());
        EXPECT_EQ(Told().size(), fails ? 1u : 0u);
    }
}

// A recording started again within the same second (Control+R twice) takes the first one's
// place: the first one's clean-up must not take the new one's frames with its folder.
TEST_F(RecorderTest, ARecorderMadeInTheSecondOfAnotherKeepsAFolderOfItsOwn)
{
    Make(fakeEncoder);
    Record();
    Shot(0.025, 10);
    // The second reference keeps the first recorder alive when Make replaces the other one, so
    // both hold a folder of the same second at once.
    Reference<Quib::ScreenRecorder> first = recorder;
    const std::string firstFolder = folder;
    Make(fakeEncoder);
    EXPECT_EQ(folder, firstFolder.substr(0, firstFolder.size() - 1) + "-1/");
    // The first recorder is still recording, so its release discards and removes its folder. Only
    // the suffix keeps the new recorder's folder out of that clean-up.
    first = nullptr;
    EXPECT_FALSE(fs::exists(firstFolder));
    ASSERT_TRUE(fs::exists(folder));
    Record();
    Shot(0.025, 20);
    ASSERT_TRUE(Stored(1));
    Finish(false);
    EXPECT_TRUE(fs::exists(Video()));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RecorderTest, AFullRingDropsTheNewFrameAndLogsIt)
{
    Make(fakeEncoder);
    Record();
    Testing::CapturedChannel log(File::log);
    Probe::HoldWorker(true);
    // The held worker reads nothing, so the first 256 captures fill the ring and the 257th finds
    // no slot. Neighbouring fills differ, also where the cast wraps from 255 to 0, so no capture
    // is dropped as a repeat.
    for (int i = 1; i <= 257; ++i) Shot(i * 0.025, static_cast<u8>(i));
    EXPECT_EQ(Probe::Unread(*recorder), 256u);
    // Read before Stop: the clean-up worker logs too, and the captured log is not for threads.
    EXPECT_EQ(log.Count("ScreenCapture buffer overflow"), 1);
    // The worker has to run again for the 256 waiting captures to reach the list read below.
    Probe::HoldWorker(false);
    recorder->Stop(true);
    const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
    ASSERT_EQ(frames.size(), 256u) << "the frame that found the ring full is dropped";
    // The last frame kept is number 256, at 256 * 0.025 = 6.4 s; frame 257 would have been at
    // 6.425 s.
    EXPECT_NEAR(frames.back().time, 6.4, 1e-9) << "the unread slots were not overwritten";
    ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 0; }));
}

// Captures on this thread race the storing worker over the ring: every frame reaches the list
// in order, named by its own pixels (a slot shared or torn would name another picture).
TEST_F(RecorderTest, ConcurrentCapturesWhileTheWorkerStoresKeepEveryFrameWhole)
{
    Make(fakeEncoder);
    Record();
    // Fewer than the ring holds: none is dropped however slow the worker is.
    constexpr int kShots = 200;
    std::vector<Array<wchar_t>> expected;
    for (int i = 1; i <= kShots; ++i)
    {
        Shot(i * 0.025, static_cast<u8>(i));
        Array<u8> pixels;
        pixels.SetSize(8 * 6 * 3);
        // The same bytes that ScriptedWindow exports for fill i, so the checksum gives the name
        // the recorder should have used.
        for (u32 k = 0; k < pixels.GetSize(); ++k) pixels[k] = static_cast<u8>(i + k % 3);
        expected.push_back(FrameName(Data::CalculateChecksum64(pixels.GetView()),
                                     MouseState{static_cast<u32>(System::kCursorArrow), 0, 0}));
    }
    // Stopped with no wait for the worker, so captures may still be unread here; they have to be
    // in the list all the same.
    recorder->Stop(true);
    const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
    ASSERT_EQ(frames.size(), size_t(kShots));
    for (int i = 0; i < kShots; ++i) EXPECT_TRUE(frames[i].name == expected[i].GetView()) << "frame " << i;
    ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 0; }));
}

// Many workers over pictures big enough to take a while, each picture shown twice: each is
// converted by one of them, and none runs into a file another one is converting (every
// refused lock is a log line).
TEST_F(RecorderTest, ConcurrentConversionWorkersNeverContendForAFrame)
{
    // A failing encoder leaves the folder in place, so the PNGs can be counted after the
    // recording.
    setenv("FAKE_ENCODER_EXIT", "1", 1);
    // Ten processors give eight conversion workers.
    Probe::SetProcessorCount(10);
    Make(fakeEncoder);
    Screen().width = 320;
    Screen().height = 240;
    Record();
    constexpr int kShots = 96, kPictures = 48;
    for (int i = 1; i <= kShots; ++i)
    {
        // Shots 1 and 49 both have fill 2, so entries 0 and 48 name the same file. With the 96
        // shots split evenly among eight workers, the fifth starts at entry 48 and meets the file
        // the first one starts with.
        Shot(i * 0.025, static_cast<u8>(1 + i % kPictures));
        // Waiting for each shot keeps the ring from filling while the worker compresses these
        // larger pictures.
        ASSERT_TRUE(Stored(u32(i)));
    }
    // Listening starts before Finish, because the conversion that could log a refused lock runs
    // inside it.
    Testing::SystemLogLines log;
    Finish(false);
    size_t refused = 0;
    // Searching backwards from position 0 can only match at the start of the line, so this counts
    // lines with that prefix.
    for (const std::string& line : log.Get()) refused += line.rfind("could not write ", 0) == 0;
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(Files(".raw"), 0u);
    ASSERT_EQ(Files(".png"), size_t(kPictures));
    for (const auto& entry : fs::directory_iterator(folder))
    {
        if (entry.path().extension() == ".png")
        {
            EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
        }
    }
}

TEST_F(RecorderTest, PointerPaintingWithFlagTwoAndFramesAfterAResizeOrAGoneWindow)
{
    Make(fakeEncoder);
    Record(Flags<u8>(Quib::ScreenRecorder::kPaintPointer));
    Shot(0.025, 77, 1, 1);
    Screen().width = 5;
    Screen().height = 3;
    Shot(0.050, 40);
    Screen().gone = true;
    Shot(0.075, 50);
    // The shot of the window that is gone must not be listed, so three shots give two entries.
    ASSERT_TRUE(Stored(2));
    ASSERT_EQ(Files(".raw"), 2u);
    // The arrow's top left (its white outline, opaque) lands on pixel (1, 1) of the 8 x 6
    // frame; pixel (0, 0) stays the window's. The resized frame keeps its own 5 x 3 bytes,
    // with the arrow at (0, 0).
    const std::string script =
        "import sys, os, lz4.block\n"
        "for name in sorted(os.listdir(sys.argv[1])):\n"
        "    p = lz4.block.decompress(open(os.path.join(sys.argv[1], name), 'rb').read())\n"
        "    print(len(p), p[0], p[(1 * 8 + 1) * 3] if len(p) == 144 else -1)\n";
    const Testing::PythonRun run = Testing::RunPython(script, {}, {folder});
    ASSERT_EQ(run.status, 0) << run.err;
    // The files are sorted by name, which begins with a checksum, so either may come first. 144 is
    // 8 * 6 * 3 and 45 is 5 * 3 * 3.
    EXPECT_TRUE(run.out == "144 77 255\n45 255 -1\n" || run.out == "45 255 -1\n144 77 255\n") << run.out;
    recorder->Stop(false);
    ASSERT_EQ(Probe::GetFrames(*recorder).size(), 2u) << "the gone window gave no frame";
    ASSERT_TRUE(TickUntil([&] { return recorder->GetStatus() == 0; }));
}

// The frame's bytes as ffmpeg reads them back from a PNG.
std::string PngPixels(const std::string& path)
{
    const Testing::ToolRun run = Testing::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The first frame's size holds for the whole video, and later frames are cropped or padded to it.
// A frame whose raw file cannot be used is left out of the encoder's list, while the recorder's
// own list still has it.
TEST_F(RecorderTest, ConversionKeepsTheFirstSizeAndLeavesOutAFrameWhoseFileIsEmpty)
{
    ASSERT_TRUE(Testing::ExpectTool("ffmpeg", "ffmpeg"));
    // The folder is kept after a failed encoder, so the list and the PNGs can be read at the end.
    setenv("FAKE_ENCODER_EXIT", "1", 1);
    Make(fakeEncoder);
    Record();
    Screen().width = 3;
    Screen().height = 2;
    Shot(0.025, 10);
    Shot(0.050, 20);
    Screen().width = 2;
    Screen().height = 3;
    Shot(0.100, 30);
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(Stored(3));
    ASSERT_EQ(Files(".raw"), 3u);
    // The second picture's name, made as the recorder makes it: 3 x 2 of (20, 21, 22), the
    // arrow at (0, 0).
    std::string picture;
    // Built to match ScriptedWindow for fill 20: six pixels of three bytes, 18 in all.
    for (int i = 0; i < 6; ++i) picture += std::string{20, 21, 22};
    const std::string second = Narrow(FrameName(
        Data::CalculateChecksum64(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(picture.data()), 18)), MouseState{1, 0, 0}));
    ASSERT_TRUE(fs::exists(folder + second + ".raw"));
    // Opening with trunc cuts the stored file to zero bytes, after the worker has finished with it
    // and before Stop starts the conversion.
    std::ofstream(folder + second + ".raw", std::ios::trunc).flush();
    Finish(false);
    const std::vector<ListedFrame> frames = Probe::GetFrames(*recorder);
    ASSERT_EQ(frames.size(), 4u);
    const std::string first = Narrow(frames[0].name), third = Narrow(frames[2].name);
    // The second frame at 0.050 s is left out, so the first lasts until the third: 0.100 - 0.025 =
    // 0.075 s.
    EXPECT_EQ(Read(folder + "input.txt"), "file '" + first + ".png'\nduration 0.07500000\nfile '" + third +
                                               ".png'\nduration 0.10000000\nfile '" + third + ".png'\n")
        << "the frame whose file is empty is left out and the one before lasts its time too";
    // 3 x 2 of (10, 11, 12), padded to 4 x 2 by its last column.
    std::string expected;
    for (int i = 0; i < 8; ++i) expected += std::string{10, 11, 12};
    EXPECT_EQ(PngPixels(folder + first + ".png"), expected);
    // 2 x 3 of (30, 31, 32) at the first frame's 3 x 2: cropped below, padded black at the right,
    // then the black column repeated.
    expected.clear();
    // Two of the picture's three rows are kept. Each has its two pixels and then two black ones,
    // six zero bytes: one from the padding to width 3 and one from making the width even.
    for (int y = 0; y < 2; ++y) expected += std::string{30, 31, 32, 30, 31, 32} + std::string(6, '\0');
    EXPECT_EQ(PngPixels(folder + third + ".png"), expected);
}

TEST_F(RecorderTest, FfmpegMakesAnEvenSizedH264VideoAt30FramesWithTheSoundTrack)
{
    for (const char* tool : {"ffmpeg", "ffprobe"}) ASSERT_TRUE(Testing::ExpectTool(tool, "ffmpeg"));
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Make("/usr/bin/ffmpeg");
    // Both sides are odd, so the video must come out one larger each way, 66 x 48; yuv420p needs
    // even sides.
    Screen().width = 65;
    Screen().height = 47;
    Record();
    Shot(0.025, 10);
    Shot(0.500, 90);
    Shot(1.000, 170);
    ASSERT_TRUE(Stored(3));
    ASSERT_EQ(Files(".raw"), 3u);
    // The test puts the sound track where the encoder arguments look for it. It has to be there
    // before Finish, since the arguments are made after Stop.
    ASSERT_EQ(Testing::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", folder + "audio.wav", "synth", "1", "sine", "440"}).status, 0);
    Finish(false);
    ASSERT_TRUE(fs::exists(Video()));
    EXPECT_FALSE(fs::exists(folder));
    const Testing::ToolRun probe = Testing::RunProgram(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames:format=duration", "-of", "compact", Video()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=h264|width=66|height=48|pix_fmt=yuv420p|r_frame_rate=30/1"), std::string::npos)
        << probe.out;
    // The list lasts from the first frame to the last frame plus 0.1 s. Debian's ffmpeg 5.1
    // holds the closing frame of a concat list longer than one frame (about the mean spacing
    // of the others), so the video lasts at least the list and at most one spacing more.
    const double total = 1.0 + 0.1 - 0.025;
    const size_t frameAt = probe.out.find("nb_read_frames="), durationAt = probe.out.find("duration=");
    ASSERT_NE(frameAt, std::string::npos);
    ASSERT_NE(durationAt, std::string::npos);
    // The offsets 15 and 9 are the lengths of the two searched labels, and stod stops at the first
    // character that is not part of the number.
    const double frames = std::stod(probe.out.substr(frameAt + 15)), seconds = std::stod(probe.out.substr(durationAt + 9));
    // With a total of 1.075 s the bounds are 31.25 and 48.25 frames: one frame of slack on each
    // side, and above that 0.5 s for the longest spacing.
    EXPECT_GE(frames, 30 * total - 1) << probe.out;
    EXPECT_LE(frames, 30 * (total + 0.5) + 1) << probe.out;
    EXPECT_NEAR(seconds, frames / 30, 1.0 / 30 + 1e-6) << probe.out;
    const Testing::ToolRun sound = Testing::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                        "stream=codec_name,bit_rate", "-of", "compact", Video()});
    EXPECT_NE(sound.out.find("codec_name=aac"), std::string::npos) << sound.out;
}

TEST_F(RecorderTest, WhereIsFfmpegAsksUntilAnAnswerNamesAFileAndStoresItAsUTF16)
{
    // The recorder returned is dropped at once; only the question for the encoder's path and the
    // stored setting matter here.
    auto create = [] { return Quib::CreateScreenRecorder([](File::InStream&) {}, [](Quib::ScreenRecorder&) {}); };
    auto stored = [&] {
        const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(library->GetSettings(), kEncoderSetting);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    };
    Platform::Panels::Fake& panels = fakes.panels;
    // No answer is queued, so the panel counts as cancelled.
    create();
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Where is ffmpeg?");
    EXPECT_EQ(panels.requests[0].kind, Platform::Panels::Kind::kOpen);
    EXPECT_EQ(Quib::Detail::FindSetting(library->GetSettings(), kEncoderSetting) != nullptr, true) << "cancelled: stored empty";
    EXPECT_EQ(stored(), "");
    create();
    ASSERT_EQ(panels.requests.size(), 2u) << "an empty path asks again";

    home.Write("bin/ff\xc3\xa9", "x");
    panels.answers.push_back({true, home.Native("bin/ff\xc3\xa9")});
    create();
    std::string expected;
    // Every character of this part is taken as ASCII, which in UTF-16 is its byte followed by a
    // zero; the accented letter U+00E9 then follows as E9 00.
    for (char c : home.Native("bin/ff")) expected += std::string{c, '\0'};
    expected += std::string("\xe9\0", 2);
    EXPECT_EQ(stored(), expected);
    create();
    // The count stays at the three requests made so far, so the fourth call took the stored path.
    EXPECT_EQ(panels.requests.size(), 3u) << "a stored path that exists is not asked for";
}

TEST_F(RecorderTest, AnFfmpegPathBeyondTheBasicPlaneIsStoredAsAPairAndFoundAgain)
{
    auto create = [] { return Quib::CreateScreenRecorder([](File::InStream&) {}, [](Quib::ScreenRecorder&) {}); };
    Platform::Panels::Fake& panels = fakes.panels;
    home.Write("bin/\xF0\x9F\xA5\x81", "x");
    panels.answers.push_back({true, home.Native("bin/\xF0\x9F\xA5\x81")});
    create();
    ASSERT_EQ(panels.requests.size(), 1u);
    const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(library->GetSettings(), kEncoderSetting);
    const std::string stored(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    ASSERT_GE(stored.size(), 6u);
    // U+1F941 lies above U+FFFF: less 0x10000 it is 0xF941, whose upper ten bits give D83E and
    // lower ten DD41. Stored low byte first, these follow the slash as 3E D8 41 DD.
    EXPECT_EQ(stored.substr(stored.size() - 6), std::string("/\0\x3E\xD8\x41\xDD", 6));
    // Finding the file again needs the pair turned back into the four UTF-8 bytes of its name;
    // otherwise the panel would be asked a second time.
    create();
    EXPECT_EQ(panels.requests.size(), 1u) << "the stored path names the file";
}
} // namespace
