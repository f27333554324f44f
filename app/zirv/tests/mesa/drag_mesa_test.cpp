// The slice export dragged out of the window under a private X server: xdotool holds the
// slice button, moves out onto another program's XDND window (platform/windowing's target
// helper) and lets go there; the target receives a text/uri-list naming the slices' files and
// reads them at once: the UI clock renders them while the drag is held, so what it read are
// whole WAVs (soxi).
#include "app/folders.h"
#include "app/zirv/editor.h"
#include "app/zirv/tests/mesa/editor_mesa_fixture.h"
#include "app/zirv/tests/slicer_rig.h"
#include "quib/library.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/patience.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using namespace RazTest;
using ZirvEditorTest::UnusedInstance;

class ZirvDragMesa : public ZirvMesaTest::EditorWindow
{
protected:
    void SetUp() override
    {
        EditorWindow::SetUp();
        if (HasFatalFailure()) return;
        base = home.Wide("exports/");
        Tessaline::SetAudioExportFolder(Quib::Library::Get()->GetProduct(), base.GetView());
    }
    void TearDown() override
    {
        if (target > 0)
        {
            kill(target, SIGTERM);
            waitpid(target, nullptr, 0);
        }
        EditorWindow::TearDown();
    }
    static pid_t Spawn(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
    }
    // Starts the drop target at the screen position; true once its window is up.
    bool StartTarget(int x, int y, const std::string& out)
    {
        target = Spawn({TESSALINE_XDND_TARGET, s_server->GetDisplay(), std::to_string(x), std::to_string(y), "160", "160", out});
        return target > 0 && Until([&] { return std::filesystem::exists(out + ".ready"); });
    }
    int TargetStatus()
    {
        int status = -1;
        // Each pass takes at least 25 ms: as long as a loaded machine may take in all.
        for (int i = 0; i < Testing::kPatience * 40 && target > 0; ++i)
        {
            Frame();
            if (waitpid(target, &status, WNOHANG) == target)
            {
                target = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }
    static std::string Minute()
    {
        const std::time_t now = std::time(nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M", std::gmtime(&now));
        return text;
    }
    std::string Narrow(const Array<wchar_t>& text) const
    {
        std::string out;
        for (wchar_t c : text)
            out += char(c);
        return out;
    }

    static constexpr int kWidth = 1000, kHeight = 900;
    Array<wchar_t> base;
    pid_t target = 0;
};

TEST_F(ZirvDragMesa, TheSliceButtonDropsTheSlicesFilesOnAnotherProgram)
{
    // Break.wav of 12 slices of 4410 frames, a square wave; slices 1, 3 and 12 selected.
    Reference<DSP::Sample, false> sample(new (*Strova::Detail::kStandardAllocator)
                                             DSP::Sample(Array<wchar_t>(MakeView(L"/loops/Break.wav")), 44100.0f, 1, 12 * 4410));
    for (u32 i = 0; i < 12 * 4410; ++i)
        sample->GetChannelPointers()[0][i] = (i % 100) < 50 ? 0.5f : -0.5f;
    loop = sample;
    engine->SetSample(*sample, false);
    for (u32 i = 1; i < 12; ++i)
        Sampler::Group::Create(*engine);
    for (u32 i = 0; i < 12; ++i)
        GroupAt(i).properties->SetIntegral<s32>(Zirv::Property::kPosition, s32(i * 4410));
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    editor.emplace(*engine, UnusedInstance());
    window->Core::Window::SetContent(*editor);
    editor->Focus();
    for (u32 i : {0u, 2u, 11u})
        editor->selection.Select(GroupAt(i));
    auto& button = editor->exportButton->sliceButton;
    ASSERT_TRUE(Until([&] { return GetAbsRect(button).size.width > 0.0f && editor->GetRect().size.width == kWidth; }));

    const std::string list = home.Native("dropped.txt");
    ASSERT_TRUE(StartTarget(1300, 300, list)) << "the drop target's window is up";
    const Rect at = GetAbsRect(button);
    const std::string before = Minute();
    const std::string x = std::to_string(int(at.origin.x + at.size.width / 2)),
                      y = std::to_string(int(at.origin.y + std::abs(at.size.height) / 2));
    const std::string y2 = std::to_string(int(at.origin.y + std::abs(at.size.height) / 2) + 6);
    Do({"mousemove", "--window", WindowId(), x, y});
    for (int i = 0; i < 10; ++i)
        Frame();
    // The drag runs its own loop inside the window's handling of the press: the gesture goes
    // on from a tool of its own while the frames run. It lets go over the target once the
    // render is done (three written WAVs and no raw file left), or after a long while without.
    const std::string display = s_server->GetDisplay();
    const std::string rendered = "i=0; while [ $i -lt 400 ] && { [ $(find \"$0\" -name '*.wav' -size +0 | wc -l) -lt 3 ] ||"
                                 " [ -n \"$(find \"$0\" -name '*.raw')\" ]; }; do sleep 0.05; i=$((i+1)); done";
    const pid_t gesture =
        Spawn({"env", "DISPLAY=" + display, "sh", "-c",
               "xdotool mousedown 1 sleep 0.3 mousemove --window " + WindowId() + " " + x + " " + y2 +
                   " sleep 0.3 mousemove 1360 360 sleep 0.3 mousemove 1380 380; " + rendered + "; xdotool sleep 0.5 mouseup 1",
               Narrow(base)});
    ASSERT_GT(gesture, 0) << "xdotool starts";
    int status = -1;
    EXPECT_TRUE(Until([&] { return waitpid(gesture, &status, WNOHANG) == gesture; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool status " << status;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(TargetStatus(), 0) << "the target took the drop; renders started: " << editor->exportButton->running.GetSize() << " at " << x << "," << y;

    // The list names the three files of the minute's folder, one file URI a line.
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(list);
    const std::string dropped(bytes.begin(), bytes.end());
    std::vector<std::string> uris;
    for (size_t from = 0; from < dropped.size();)
    {
        size_t end = dropped.find("\r\n", from);
        if (end == std::string::npos) end = dropped.size();
        if (end > from && dropped[from] != '#') uris.push_back(dropped.substr(from, end - from));
        from = end + 2;
    }
    ASSERT_EQ(uris.size(), 3u) << dropped;
    const std::filesystem::path exports(Narrow(base));
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < 3; ++i)
    {
        const char* names[3] = {"Break%20Slice%2001.wav", "Break%20Slice%2003.wav", "Break%20Slice%2012.wav"};
        ASSERT_EQ(uris[i].rfind("file://" + exports.string(), 0), 0u) << uris[i];
        ASSERT_GE(uris[i].size(), std::string(names[i]).size());
        EXPECT_EQ(uris[i].substr(uris[i].size() - std::string(names[i]).size()), names[i]) << uris[i];
        std::string path = uris[i].substr(7);
        for (size_t k; (k = path.find("%20")) != std::string::npos;)
            path.replace(k, 3, " ");
        files.push_back(path);
        // The folder under the base is the export's UTC minute, "YYYY-MM-DD-HH-MM".
        EXPECT_EQ(files.back().parent_path().parent_path(), exports.parent_path()) << path;
        const std::string folder = files.back().parent_path().filename().string();
        EXPECT_TRUE(folder == before || folder == Minute()) << folder << " not " << before;
    }

    // What the target read at the drop is each slice as a whole 44.1 kHz 24-bit WAV of at least
    // its slice's frames.
    for (size_t i = 0; i < files.size(); ++i)
    {
        const std::filesystem::path file = list + "." + std::to_string(i + 1);
        const Testing::ToolRun rate = Testing::RunProgram({"soxi", "-r", file.string()});
        const Testing::ToolRun bits = Testing::RunProgram({"soxi", "-b", file.string()});
        const Testing::ToolRun frames = Testing::RunProgram({"soxi", "-s", file.string()});
        EXPECT_EQ(rate.status, 0) << file << rate.err;
        EXPECT_EQ(rate.out, "44100\n") << file;
        EXPECT_EQ(bits.out, "24\n") << file;
        EXPECT_GE(std::atol(frames.out.c_str()), 4410) << file;
        // Whole: the data the header counts is all there, 3 bytes a frame after a 44-byte header at least.
        EXPECT_GE(std::filesystem::file_size(file), 44u + 3u * std::uintmax_t(std::atol(frames.out.c_str()))) << file;
    }
}
} // namespace
