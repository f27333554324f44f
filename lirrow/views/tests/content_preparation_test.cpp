// The preparation's pieces on real files: the preview's length and its WAV file as sox reads
// it, item names, and the private folder of a run.
#include "lirrow/views/content_preparation.h"
#include "engine/callback.h"
#include "lirrow/views/content_tool.h"
#include "lirrow/views/tests/test_view.h"
#include "strova/system/files/system_info.h"
#include "testing/file_size_cap.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Preparation = Tessaline::Lirrow::Preparation;

// The pieces of the preparation are tested alone first, then together through PrepareContentBG,
// which turns source files into items ready to publish. Whole runs use ToneModule in place of a
// real module; it writes what it was asked to do into Recorded structures that belong to the
// fixture and so outlive it. Sound files are judged by outside programs (soxi, sox and ffprobe),
// not by the code that wrote them. Paths pass through Wide, which turns each byte into one
// character.
Array<wchar_t> Wide(const std::string& text)
{
    Array<wchar_t> wide;
    for (char c : text)
        wide.Push(wchar_t(static_cast<unsigned char>(c)));
    return wide;
}

TEST(PreviewLength, FramesOfAPatternAtItsTempo)
{
    // The model: ticks / 384 beats, at tempo beats a second, of 44,100 frames a second.
    for (const auto& [ticks, tempo] : std::vector<std::pair<u32, float>>{{384, 2.0f}, {768, 2.0f}, {384, 1.0f}, {1000, 1.5f}, {1, 2.0f}})
        EXPECT_EQ(Preparation::PreviewFrames(ticks, tempo), u32(std::floor(ticks / 384.0 / tempo * 44100.0)))
            << ticks << " at " << tempo;
    // One beat at two beats a second lasts half a second. The literal checks the model as well as
    // the code.
    EXPECT_EQ(Preparation::PreviewFrames(384, 2.0f), 22050u);
    // A tempo of zero has to be caught before the division; zero frames then stand for no preview.
    EXPECT_EQ(Preparation::PreviewFrames(384, 0.0f), 0u) << "no tempo, no preview";
}

TEST(ItemNames, TheLastExtensionIsTheType)
{
    // Only the last dot after the last slash separates the type, so the dot in "dir.v2" does not
    // count and "Pad" has an empty type. The wide character 0xE9 comes back as the two UTF-8 bytes
    // C3 A9.
    const struct
    {
        std::string path, name, type;
    } cases[] = {
        {"/src/Lead.tsfx", "Lead", "tsfx"},
        {"/src/Lead.x.tsfx", "Lead.x", "tsfx"},
        {"/src/dir.v2/Pad", "Pad", ""},
        {"/src/Caf\xE9.wav", "Caf\xC3\xA9", "wav"},
    };
    for (const auto& c : cases)
    {
        Array<char> name, type;
        Preparation::SplitItemName(Wide(c.path).GetView(), name, type);
        EXPECT_EQ(std::string(name.GetData(), name.GetSize()), c.name) << c.path;
        EXPECT_EQ(std::string(type.GetData(), type.GetSize()), c.type) << c.path;
    }
}

class Preview : public LirrowViewsTest::ToolkitFixture
{
};

TEST_F(Preview, HalfASecondInBlocksAsSoxReadsIt)
{
    const std::string path = Home("preview.wav");
    std::vector<u32> blocks;
    u32 rendered = 0;
    // The callback is handed the two channel buffers and a count that may differ from call to
    // call, so it keeps its own position in the tone.
    ASSERT_TRUE(Preparation::WritePreview(Wide(path).GetView(), Preparation::PreviewFrames(384, 2.0f),
                                          [&](float* left, float* right, u32 count) {
                                              blocks.push_back(count);
                                              // The frame counter runs on across blocks, which
                                              // keeps the tone continuous and lets a frame of the
                                              // finished file be computed from its index.
                                              for (u32 i = 0; i < count; ++i, ++rendered)
                                              {
                                                  left[i] = 0.5f * std::sin(0.01f * float(rendered));
                                                  // The right channel is the left one negated, so
                                                  // swapped or mixed channels would show in the sample
                                                  // read back below.
                                                  right[i] = -left[i];
                                              }
                                          }));
    // 43 full blocks make 22,016 frames and the last call asks for the remaining 34, so nothing is
    // rendered past the preview's end.
    ASSERT_EQ(blocks.size(), 44u);
    EXPECT_EQ(blocks.back(), 34u) << "22,050 - 43 x 512";
    EXPECT_EQ(std::vector<u32>(blocks.begin(), blocks.end() - 1), std::vector<u32>(43, 512u));
    // Asks soxi for one property and trims the line end, so the answer can be compared as a bare
    // word.
    const auto soxi = [&](const char* option) {
        const Testing::ToolRun run = Testing::RunProgram({"soxi", option, path});
        EXPECT_EQ(run.status, 0) << run.err << " (soxi comes with sox, scripts/setup)";
        std::string out = run.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    };
    EXPECT_EQ(soxi("-c"), "2");
    EXPECT_EQ(soxi("-r"), "44100");
    EXPECT_EQ(soxi("-s"), "22050");
    EXPECT_EQ(soxi("-e"), "Floating Point PCM");
    EXPECT_EQ(soxi("-b"), "32");
    // The samples as written: sox's own reading of frame 100, right channel.
    const Testing::ToolRun stats = Testing::RunProgram({"sox", path, "-t", "f32", "-"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    // A frame is two 4-byte floats, 8 bytes, so a lost or added frame changes the size.
    ASSERT_EQ(stats.out.size(), 22050u * 8u);
    float right100 = 0;
    // Frame 100 starts at byte 800 and its right sample at 804. The bytes are copied because text
    // data need not be aligned for a float.
    std::memcpy(&right100, stats.out.data() + 100 * 8 + 4, 4);
    // Frame 100 was rendered at a phase of 0.01 x 100 = 1 radian.
    EXPECT_FLOAT_EQ(right100, -0.5f * std::sin(1.0f));
}

// Half a second of floats is 176 kB: a disk full after 64 kB, or a folder that is not there,
// writes no preview.
TEST_F(Preview, AFileThatIsNotWrittenWholeIsNoPreview)
{
    const auto render = [](float* left, float* right, u32 count) {
        for (u32 i = 0; i < count; ++i) left[i] = right[i] = 0.25f;
    };
    const u32 frames = Preparation::PreviewFrames(384, 2.0f);
    EXPECT_FALSE(Preparation::WritePreview(Wide(Home("missing/preview.wav")).GetView(), frames, render));
    Testing::FileSizeCap cap(65536);
    // Without this check a cap that did not take hold would let the write succeed and be blamed on
    // WritePreview.
    ASSERT_TRUE(cap.IsCapped());
    EXPECT_FALSE(Preparation::WritePreview(Wide(Home("full.wav")).GetView(), frames, render));
    cap.Lift();
    EXPECT_FALSE(std::filesystem::exists(Home("full.wav"))) << "no cut-short file left";
    // The same frames and renderer succeed once the cap is lifted, so the two failures came from
    // the missing folder and the cap.
    EXPECT_TRUE(Preparation::WritePreview(Wide(Home("whole.wav")).GetView(), frames, render));
}

TEST_F(Preview, EachRunWorksInAFolderOfItsOwnAndLeavesTheDesktopAlone)
{
    const std::string desktop = Narrow(Strova::System::GetPath(Strova::System::kPathDesktop).GetView());
    std::filesystem::create_directories(desktop + "work");
    // Has the same file name as the work copy made below, so a run that worked in this folder
    // would overwrite it.
    std::ofstream(desktop + "work/Lead.tsfx") << "the user's own";
    std::string first, second;
    {
        // Both folders exist at the same time, as two runs at once would have them, and both go at
        // the end of this block.
        Preparation::WorkFolder run;
        Preparation::WorkFolder other;
        first = Narrow(run.GetPath().GetView());
        second = Narrow(other.GetPath().GetView());
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first, second);
        EXPECT_EQ(first.back(), '/');
        // rfind from position 0 tests for a prefix: it returns 0 exactly when the folder's path
        // begins with the desktop's.
        EXPECT_NE(first.rfind(desktop, 0), 0u) << "not on the desktop: " << first;
        // The folder is given contents because removing it must also work when it is not empty.
        std::ofstream(first + "Lead.tsfx") << "work copy";
        std::ofstream(first + "preview.wav") << "wave";
        EXPECT_TRUE(std::filesystem::is_directory(second));
    }
    EXPECT_FALSE(std::filesystem::exists(first)) << "gone with what it held";
    EXPECT_FALSE(std::filesystem::exists(second));
    std::ifstream kept(desktop + "work/Lead.tsfx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
}

// A module class of the test: opens ".tsfx", renders a tone for its pattern, refers to the
// samples it is given and saves the paths it points at.
struct Recorded
{
    std::vector<std::string> savedSamples; // the files it pointed at, as they were at the save
    std::vector<std::string> sampleInfo;   // "channels rate" of each, read by soxi then
    // Taken from the path given to Save, with its closing slash. The tests use it after the run to
    // see whether the folder is gone.
    std::string workFolder;
    // Counts the frames of all blocks and also serves as the tone's phase.
    u32 rendered = 0;
};

class ToneModule : public Preparation::SourceModule
{
public:
    // The record is held by reference and must outlive the module. clearOnOpen may be null; when
    // given, opening the file clears that run flag, as a user's stop in the middle of a file
    // would.
    ToneModule(Recorded& recorded, std::vector<std::string> samples, u32 ticks,
               Strova::System::Task::RunFlagStruct* clearOnOpen = nullptr)
        : m_recorded(recorded), m_samples(std::move(samples)), m_ticks(ticks), m_flag(clearOnOpen)
    {
    }
    bool Open(ArrayViewOfType<const wchar_t>) override
    {
        // Open still reports success, so a run that ends here ends because of the flag and not
        // because of a file that failed to open.
        if (m_flag) m_flag->run = 0;
        return true;
    }
    u32 GetPreviewTicks() override { return m_ticks; }
    void Render(float* left, float* right, u32 count) override
    {
        for (u32 i = 0; i < count; ++i, ++m_recorded.rendered)
            left[i] = right[i] = 0.4f * std::sin(0.0627f * float(m_recorded.rendered));
    }
    Array<Array<wchar_t>> GetSamples() override
    {
        Array<Array<wchar_t>> paths;
        for (const std::string& sample : m_samples)
            paths.Push(Wide(sample));
        return paths;
    }
    void Relocate(const std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>>& moves) override
    {
        // Replaces paths that match exactly and leaves the others alone, so Save afterwards writes
        // the new places. Without any moves the module keeps pointing at the original samples.
        for (const auto& [from, to] : moves)
            for (std::string& sample : m_samples)
                if (sample == Narrow(from.GetView())) sample = Narrow(to.GetView());
    }
    bool Save(ArrayViewOfType<const wchar_t> path, u32 product) override
    {
        const std::string target = Narrow(path);
        m_recorded.workFolder = target.substr(0, target.rfind('/') + 1);
        // The stream closes when Save returns, so the file is complete by the time the caller
        // reads it back as the item's content.
        std::ofstream out(target);
        out << "product " << product;
        for (const std::string& sample : m_samples)
        {
            out << "\n" << sample;
            m_recorded.savedSamples.push_back(sample);
            // The samples are examined during the save because the copies vanish with the run's
            // folder. A readable stereo file gives "2 44100"; if either call fails the entry is
            // "missing".
            const Testing::ToolRun c = Testing::RunProgram({"soxi", "-c", sample});
            const Testing::ToolRun r = Testing::RunProgram({"soxi", "-r", sample});
            m_recorded.sampleInfo.push_back(c.status == 0 && r.status == 0 ? c.out.substr(0, c.out.find('\n')) + " " +
                                                                                 r.out.substr(0, r.out.find('\n'))
                                                                           : "missing");
        }
        return true;
    }
    // A fixed value that the test can recognise in the finished item.
    u64 GetChunkHash() override { return 0x1234; }

private:
    Recorded& m_recorded;
    std::vector<std::string> m_samples;
    u32 m_ticks;
    Strova::System::Task::RunFlagStruct* m_flag;
};

class Preparing : public LirrowViewsTest::ToolkitFixture
{
protected:
    using Panel = Tessaline::Lirrow::Admin::ContentPanel;

    void SetUp() override
    {
        ToolkitFixture::SetUp();
        std::filesystem::create_directories(Home("a"));
        std::filesystem::create_directories(Home("b"));
        // Two different tones under one file name in separate folders: copies named after the file
        // alone would overwrite each other.
        for (const char* sample : {"a/hit.wav", "b/hit.wav"})
        {
            const Testing::ToolRun made = Testing::RunProgram(
                {"sox", "-n", "-r", "44100", "-c", "2", Home(sample), "synth", "0.3", "sine", sample[0] == 'a' ? "440" : "660"});
            // A fatal failure in SetUp keeps the test body from running, so a missing sox is
            // reported here and not as odd results later.
            ASSERT_EQ(made.status, 0) << made.err << " (sox, scripts/setup)";
        }
        for (const char* source : {"Lead.x.tsfx", "Pad.tsfx", "notes.txt"})
            std::ofstream(Home(source)) << "source";
    }

    Array<Array<wchar_t>> Sources() const
    {
        Array<Array<wchar_t>> files;
        for (const char* source : {"Lead.x.tsfx", "Pad.tsfx", "notes.txt"})
            files.Push(Wide(Home(source)));
        return files;
    }

    // ".tsfx" opens: "Lead" with a one-beat pattern and two samples named alike, "Pad" with neither.
    Preparation::OpenModuleFn Modules(Strova::System::Task::RunFlagStruct* flag = nullptr)
    {
        // Modules are told apart by the order of opening: the first "tsfx" is Lead and the next is
        // Pad. This depends on the order of Sources() and on the counter being 0 when a run
        // starts. A refused extension returns before the counter moves.
        return [this, flag](ArrayViewOfType<const wchar_t> extension) -> std::unique_ptr<Preparation::SourceModule> {
            if (Narrow(extension) != "tsfx") return nullptr;
            ++opened;
            if (opened == 1)
                return std::make_unique<ToneModule>(lead, std::vector<std::string>{Home("a/hit.wav"), Home("b/hit.wav")}, 384, flag);
            // No ticks and no samples, which makes an item with content but without a preview.
            return std::make_unique<ToneModule>(pad, std::vector<std::string>{}, 0);
        };
    }

    // The output options make ffprobe print the bare value, and only its first line is kept.
    std::string Probe(const std::string& file, const char* entry)
    {
        const Testing::ToolRun run = Testing::RunProgram(
            {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of", "default=nw=1:nk=1", file});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out.substr(0, run.out.find('\n'));
    }

    // A fresh run over the three sources; false when it was stopped.
    bool Prepare(const std::string& encoder, std::atomic<float>& progress, Panel::PublishData& data)
    {
        // Tests call this repeatedly on one fixture, so the records and the opening counter start
        // afresh; otherwise a second run would get Pad's module for Lead.
        lead = pad = Recorded();
        opened = 0;
        Strova::System::Task::RunFlagStruct run;
        return Panel::PrepareContentBG(run, progress, 7, Wide(encoder), Sources().GetView(), data, Modules());
    }

    Recorded lead, pad;
    int opened = 0;
};

TEST_F(Preparing, RealLameMakesPreviewsAndSampleCopiesInAPrivateFolder)
{
    const std::string desktop = Narrow(Strova::System::GetPath(Strova::System::kPathDesktop).GetView());
    std::filesystem::create_directories(desktop + "work");
    // Shares its name with the samples, so copying them to a work folder on the desktop would
    // destroy it.
    std::ofstream(desktop + "work/hit.wav") << "the user's own";
    // The encoder's path holds spaces, quotes and ";": it must reach the system as one word.
    const std::string odd = Home("tools/la me 'q\" ;x/");
    std::filesystem::create_directories(odd);
    // The copy keeps the program's permissions, so it can be run from the awkward path.
    std::filesystem::copy_file("/usr/bin/lame", odd + "lame");
    for (const std::string& encoder : {std::string("/usr/bin/lame"), odd + "lame"})
    {
        SCOPED_TRACE(encoder);
        std::atomic<float> progress{0.0f};
        Panel::PublishData data;
        ASSERT_TRUE(Prepare(encoder, progress, data));
        EXPECT_EQ(data.productID, 7u);
        // The file that no module opens counts as done too; the last quarter is not reached by the
        // preparation itself.
        EXPECT_FLOAT_EQ(progress.load(), 0.75f) << "three files, a quarter each";
        ASSERT_EQ(data.items.GetSize(), 2u) << "no class opens notes.txt";
        const auto& item = data.items[0];
        EXPECT_EQ(std::string(item.name.GetData(), item.name.GetSize()), "Lead.x");
        EXPECT_EQ(std::string(item.fileType.GetData(), item.fileType.GetSize()), "tsfx");
        EXPECT_EQ(item.hash, 0x1234u);
        EXPECT_EQ(lead.rendered, 22050u) << "one beat at 120 bpm";
        ASSERT_FALSE(item.preview.Empty());
        const std::string mp3 = Home("preview.mp3");
        // The temporary stream closes at the end of this statement, so ffprobe sees the whole
        // file.
        std::ofstream(mp3, std::ios::binary).write(reinterpret_cast<const char*>(item.preview.GetData()), item.preview.GetSize());
        EXPECT_EQ(Probe(mp3, "stream=codec_name"), "mp3");
        EXPECT_EQ(Probe(mp3, "stream=sample_rate"), "44100");
        EXPECT_EQ(Probe(mp3, "stream=channels"), "2");
        EXPECT_NEAR(std::stod(Probe(mp3, "stream=bit_rate")), 128000.0, 8000.0);
        // MP3 holds whole frames of 1,152 samples plus padding, so the length comes out close to
        // half a second and not exact.
        EXPECT_NEAR(std::stod(Probe(mp3, "stream=duration")), 0.5, 0.1);
        // The saved preset points at MP3 copies, kept apart though the samples share a name.
        ASSERT_EQ(lead.savedSamples.size(), 2u);
        EXPECT_NE(lead.savedSamples[0], lead.savedSamples[1]);
        for (u32 i = 0; i < 2; ++i)
        {
            // The originals are stereo at 44,100 as well, so it is the extension and the folder
            // that tell a copy from its source.
            EXPECT_EQ(lead.savedSamples[i].substr(lead.savedSamples[i].size() - 4), ".mp3");
            EXPECT_EQ(lead.savedSamples[i].rfind(lead.workFolder, 0), 0u);
            EXPECT_EQ(lead.sampleInfo[i], "2 44100") << lead.savedSamples[i];
        }
        const std::string content(reinterpret_cast<const char*>(item.content.GetData()), item.content.GetSize());
        EXPECT_EQ(content.rfind("product 7\n", 0), 0u) << content;
        EXPECT_NE(content.find(lead.savedSamples[1]), std::string::npos);
        EXPECT_TRUE(data.items[1].preview.Empty()) << "Pad has no pattern";
        // A missing preview does not cost the item its content.
        EXPECT_FALSE(data.items[1].content.Empty());
        EXPECT_FALSE(lead.workFolder.empty());
        EXPECT_NE(lead.workFolder.rfind(desktop, 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(lead.workFolder)) << "the run's folder goes with the run";
    }
    std::ifstream kept(desktop + "work/hit.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
    EXPECT_TRUE(std::filesystem::exists(Home("a/hit.wav"))) << "the sources stay";
}

TEST_F(Preparing, AFailingEncoderGivesNoPreviewAndKeepsTheSamples)
{
    // Three ways to fail: no encoder set, a path with no file and a program that runs but reports
    // an error. In each case the run still succeeds with both items, and the presets keep pointing
    // at the original samples.
    for (const std::string& encoder : {std::string(), Home("missing/lame"), std::string("/bin/false")})
    {
        SCOPED_TRACE(encoder);
        std::atomic<float> progress{0.0f};
        Panel::PublishData data;
        ASSERT_TRUE(Prepare(encoder, progress, data));
        ASSERT_EQ(data.items.GetSize(), 2u);
        EXPECT_TRUE(data.items[0].preview.Empty());
        EXPECT_EQ(lead.savedSamples, (std::vector<std::string>{Home("a/hit.wav"), Home("b/hit.wav")}));
        EXPECT_FALSE(std::filesystem::exists(lead.workFolder));
    }
}

TEST_F(Preparing, AClearedRunFlagDropsEverything)
{
    Strova::System::Task::RunFlagStruct run;
    std::atomic<float> progress{0.0f};
    Panel::PublishData data;
    // Called directly and not through Prepare, because the module has to clear the very flag that
    // the run watches.
    EXPECT_FALSE(Panel::PrepareContentBG(run, progress, 7, Wide("/usr/bin/lame"), Sources().GetView(), data, Modules(&run)));
    // Lead was already being worked on when the flag fell, yet not even that item is handed over.
    EXPECT_TRUE(data.items.Empty());
    EXPECT_EQ(opened, 1) << "stops after the file it was on";
    EXPECT_FLOAT_EQ(progress.load(), 0.25f);
    EXPECT_FALSE(std::filesystem::exists(lead.workFolder));
}

// The dispatcher is installed as a plain function and cannot carry state, so what it was asked is
// kept here.
std::vector<u8> g_asked;
Strova::Array<u8> RecordingDispatcher(Strova::Key key, ArrayViewOfType<const u8> arguments)
{
    // Keeps the latest "OpenPreset" arguments, replacing earlier ones, and answers every key with
    // an empty array.
    if (key == Strova::Key("OpenPreset")) g_asked.assign(arguments.begin(), arguments.end());
    return Strova::Array<u8>();
}

TEST(PreparationDispatcher, AsksForTheExtensionsModulesThenTheInstalledSource)
{
    g_asked.clear();
    // The dispatcher and the module source are shared by the whole process; the earlier ones are
    // kept and put back so that other tests do not meet these.
    const Tessaline::Dispatcher previous = Tessaline::InstallDispatcher(&RecordingDispatcher);
    // Without a module source behind it nothing opens; with one, the source is asked.
    std::vector<std::string> sourced;
    // Installing an empty function removes the source and returns the one it replaces.
    Preparation::OpenModuleFn installed = Preparation::InstallModuleSource({});
    const auto module = Preparation::OpenThroughDispatcher(ArrayViewOfType<const wchar_t>(L"tsfx", 4));
    Preparation::InstallModuleSource([&](ArrayViewOfType<const wchar_t> extension) {
        sourced.push_back(Narrow(extension));
        return std::unique_ptr<Preparation::SourceModule>();
    });
    Preparation::OpenThroughDispatcher(ArrayViewOfType<const wchar_t>(L"zi", 2));
    Preparation::InstallModuleSource(std::move(installed));
    Tessaline::InstallDispatcher(previous);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(sourced, std::vector<std::string>{"zi"});
    // Fourteen bytes for "zi": eight for the address, zero here, two for the count and two for
    // each character. The earlier request for "tsfx" has been overwritten.
    EXPECT_EQ(g_asked, (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'z', 0, 'i', 0}))
        << "the network's address, then the extension's count and UTF-16 units";
}
} // namespace
