/*
 * Records a 100 x 100 toolkit window through red, green and blue fills with the real ffmpeg, then
 * reads the finished video back with ffprobe and ffmpeg. Each fill is held until the platform
 * window exports it, so the captures have a known picture to find. Calls to the desktop clock also
 * carry the recorder from one status to the next, so the waits for a status make them on every
 * try.
 */
#include "quib/kit/screen_recorder.h"

#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <filesystem>

namespace
{
using namespace Strova;
using namespace Strova::RAZ;

class RecorderMesaTest : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpBlackWindow();
        // A fatal failure inside SetUpBlackWindow returns only from that function, so it has to be
        // tested here before the set-up goes on.
        if (HasFatalFailure()) return;
        System::Detail::SetPath(System::kPathUserSupport, home.Wide("support/").GetView());
        System::Detail::SetPath(System::kPathDesktop, home.Wide("desktop/").GetView());
        library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
    }
    void TearDown() override
    {
        library = nullptr;
        MesaFixture::TearDown();
    }
    // The platform window's picture once it shows the fill everywhere.
    bool Shows(const u8 (&rgb)[3])
    {
        return Wait([&] {
            // Each try drives the clock and pumps before it exports, so a fill still on its way
            // gets another chance to be drawn.
            Core::desktop->OnClock(nullptr);
            Pump();
            Reference<System::BitmapBuffer> buffer(platform->CreateExportBitmapBuffer(0));
            platform->ExportBitmap(*buffer);
            const System::BitmapInfo& info = Get<0>(buffer->GetValue());
            const Array<u8>& bytes = Get<1>(buffer->GetValue());
            if (info.format != 0 || info.width != 100 || info.height != 100 || info.density != 1) return false;
            if (bytes.GetSize() != 100u * 100u * 3u) return false;
            for (u32 i = 0; i < bytes.GetSize(); ++i)
                if (bytes[i] != rgb[i % 3]) return false;
            return true;
        });
    }

    Testing::TempFolder home;
    Reference<Quib::Library> library;
};

TEST_F(RecorderMesaTest, AToolkitWindowIsRecordedToAnH264VideoOfItsSize)
{
    for (const char* tool : {"ffmpeg", "ffprobe"}) ASSERT_TRUE(Testing::ExpectTool(tool, "ffmpeg"));
    std::vector<u32> statuses;
    Reference<Quib::ScreenRecorder> recorder = Quib::ScreenRecorder::Create(
        ArrayViewOfType<const wchar_t>(L"/usr/bin/ffmpeg", 15), [](File::InStream&) {},
        [&](Quib::ScreenRecorder& r) { statuses.push_back(r.GetStatus()); });
    const Array<char> folder = ToCString(Quib::ScreenRecorderDetail::Probe::GetFolder(*recorder));
    // The folder ends in a slash; dropping it and adding the extension gives the video's path
    // beside the folder.
    const std::string video = std::string(folder.GetData(), folder.GetSize() - 1) + ".mp4";
    recorder->Start(*window, Flags<u8>());
    ASSERT_TRUE(Wait([&] {
        Core::desktop->OnClock(nullptr);
        return recorder->GetStatus() == 2;
    }));
    const u8 fills[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const auto& fill : fills)
    {
        window->SetBackgroundColour(Colour(fill[0] / 255.0f, fill[1] / 255.0f, fill[2] / 255.0f, 1));
        ASSERT_TRUE(Shows(fill)) << "ExportBitmap gives the window's size, density 1 and the fill's bytes";
        // The fill is known to be on the window by now, so these clock calls can only meet this
        // picture.
        for (int i = 0; i < 4; ++i) Core::desktop->OnClock(nullptr);
    }
    recorder->Stop(false);
    ASSERT_TRUE(Wait([&] {
        Core::desktop->OnClock(nullptr);
        return recorder->GetStatus() == 0;
    }));
    EXPECT_EQ(statuses, (std::vector<u32>{1, 2, 3, 3, 3, 0}));
    ASSERT_TRUE(std::filesystem::exists(video));
    const Testing::ToolRun probe = Testing::RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,width,height,r_frame_rate", "-of", "compact", video});
    EXPECT_EQ(probe.out, "stream|codec_name=h264|width=100|height=100|pix_fmt=yuv420p|r_frame_rate=30/1\n") << probe.err;
    // The fills in their order, read from each frame's centre (black before the first fill).
    const Testing::ToolRun frames =
        Testing::RunProgram({"ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    std::string order;
    // One rgb24 frame is 100 * 100 * 3 = 30000 bytes, and its centre pixel starts at byte (50 *
    // 100 + 50) * 3 = 15150.
    for (size_t at = 0; at + 30000 <= frames.out.size(); at += 30000)
    {
        const u8* centre = reinterpret_cast<const u8*>(frames.out.data() + at + (50 * 100 + 50) * 3);
        const u8 top = std::max({centre[0], centre[1], centre[2]});
        // The video is lossy, so the strongest channel decides instead of exact bytes, and
        // anything below 64 counts as black.
        const char name = top < 64 ? 'K' : top == centre[0] ? 'R' : top == centre[1] ? 'G' : 'B';
        // Only a change of colour is added: frames K K R R G B give KRGB.
        if (order.empty() || order.back() != name) order += name;
    }
    EXPECT_TRUE(order == "RGB" || order == "KRGB") << order;
}
} // namespace
