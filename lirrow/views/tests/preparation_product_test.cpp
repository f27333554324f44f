// Publishing in the product: a slicer preset made over a sox-made loop is prepared through the
// product's own module source with the real LAME, and the published preset, opened in a fresh
// instance with its source files gone, plays its MP3 sample from inside the file.
#include "app/editor_init.h"
#include "app/services.h"
#include "dsp/sample.h"
#include "engine/instance_services.h"
#include "lirrow/views/content_preparation.h"
#include "lirrow/views/content_tool.h"
#include "lirrow/views/tests/product_start.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/file/resource_pool.h"
#include "strova/system/tasks/task.h"
#include "testing/tool_runner.h"
#include "zirv/engine.h"
#include "zove/legacy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Preparation = Tessaline::Lirrow::Preparation;
using Panel = Tessaline::Lirrow::Admin::ContentPanel;

Array<wchar_t> Wide(const std::string& text) { return ToWString(View(text)); }

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Write(const std::string& path, ArrayViewOfType<const u8> bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data), std::streamsize(bytes.size));
}

class ProductPreparation : public NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        Open();
        start.Install(Home(""));
        // The first instance brings the product's global set-up (the sample factory among it).
        start.Create();
        std::filesystem::create_directories(Home("source"));
        const Testing::ToolRun made = Testing::RunProgram({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", Home("source/loop.wav"),
                                                           "synth", "1.0", "sine", "440", "vol", "0.5"});
        ASSERT_EQ(made.status, 0) << made.err << " (sox, scripts/setup)";
    }
    void TearDown() override
    {
        start.Release();
        NimbrelFixture::TearDown();
    }

    // The loop as one slice of a slicer, saved beside it as a plain preset referring to it.
    void MakePreset(const std::string& path)
    {
        Zove::Network& network = start.Create().GetNetwork();
        Reference<Zirv::Engine, false> engine(&Zirv::Engine::Create(network));
        engine->Attach(network.GetRoot().GetOwnAccess());
        engine->SetSample(DSP::Sample::Retrieve(Wide(Home("source/loop.wav"))), false);
        engine->SetNumBeats(2.0);
        ASSERT_TRUE(engine->Save(Wide(path).GetView(), false));
        engine->Detach(network.GetRoot().GetOwnAccess());
    }

    void FlushSamples()
    {
        Strova::File::ResourcePool& pool = library->GetResources();
        Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
        pool.Flush(lock);
    }

    std::string Probe(const std::string& file, const char* entry)
    {
        const Testing::ToolRun run = Testing::RunProgram(
            {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of", "default=nw=1:nk=1", file});
        EXPECT_EQ(run.status, 0) << run.err << " (ffprobe comes with ffmpeg, scripts/setup)";
        return run.out.substr(0, run.out.find('\n'));
    }

    LirrowViewsTest::ProductStart start;
};

TEST_F(ProductPreparation, APublishedPresetOpensInAFreshInstanceWithItsMP3SamplesSounding)
{
    const std::string source = Home("source/Loop.zi");
    MakePreset(source);
    std::atomic<float> progress{0.0f};
    Panel::PublishData data;
    std::ofstream(Home("source/notes.txt")) << "not a preset";
    Array<Array<wchar_t>> files;
    files.Push(Wide(source));
    files.Push(Wide(Home("source/notes.txt")));
    // On a worker, as the panel runs it; no module source is given: the product's own is used.
    bool prepared = false;
    Reference<Strova::System::Task> worker = Strova::System::Task::Create(
        [&](const Strova::System::Task::RunFlagStruct& run) {
            prepared = Panel::PrepareContentBG(run, progress, 7, Wide("/usr/bin/lame"), files.GetView(), data);
        },
        Strova::System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
    worker->Wait();
    ASSERT_TRUE(prepared);
    ASSERT_EQ(data.items.GetSize(), 1u) << "the slicer preset is prepared, the text file is no preset";
    const Panel::PublishData::Item& item = data.items[0];
    EXPECT_EQ(std::string(item.name.GetData(), item.name.GetSize()), "Loop");
    EXPECT_EQ(std::string(item.fileType.GetData(), item.fileType.GetSize()), "zi");
    EXPECT_FLOAT_EQ(progress.load(), 2.0f / 3.0f);

    // The preview: the slice pattern, one bar of 4/4 holding the two-beat loop, at 120 bpm, as
    // MP3 at 128 kbit/s.
    ASSERT_FALSE(item.preview.Empty()) << "the slicer's slices are its demonstration pattern";
    Write(Home("preview.mp3"), item.preview.GetView());
    EXPECT_EQ(Probe(Home("preview.mp3"), "stream=codec_name"), "mp3");
    EXPECT_NEAR(std::stod(Probe(Home("preview.mp3"), "stream=bit_rate")), 128000.0, 8000.0);
    EXPECT_NEAR(std::stod(Probe(Home("preview.mp3"), "stream=duration")), 2.0, 0.1);

    // The sources go: what the published file plays must be inside it.
    ASSERT_FALSE(item.content.Empty());
    std::filesystem::remove_all(Home("source"));
    std::filesystem::create_directories(Home("published"));
    const std::string published = Home("published/Loop.zi");
    Write(published, item.content.GetView());
    FlushSamples();

    // A monolith holding one partition, the sample's MP3 copy.
    std::vector<std::string> partitions;
    {
        Strova::File::FileSystem::Lock lock(Tessaline::GetFileSystem());
        Reference<Zove::Detail::LegacyMonolith, false> archive =
            Zove::Detail::GetLegacyServices().openMonolith(Wide(published).GetView(), false);
        ASSERT_TRUE(archive->Status()) << "saved whole, with its samples";
        archive->Attach(lock, true);
        for (u32 i = 0; i < archive->GetNumPartition(); ++i)
        {
            const std::string id = Narrow(archive->GetPartitionID(i).GetView());
            if (!EndsWith(id, ".mp3")) continue;
            partitions.push_back(id);
            Write(Home("embedded.mp3"), archive->OpenPartition(archive->GetPartitionID(i).GetView()).ReadAll().GetView());
        }
        archive->Detach(lock);
    }
    ASSERT_EQ(partitions.size(), 1u);
    EXPECT_EQ(Probe(Home("embedded.mp3"), "stream=codec_name"), "mp3");
    EXPECT_EQ(Probe(Home("embedded.mp3"), "stream=sample_rate"), "44100");
    EXPECT_NEAR(std::stod(Probe(Home("embedded.mp3"), "stream=bit_rate")), 128000.0, 16000.0);

    // A fresh instance opens it as the product opens a preset: the importer of its extension.
    {
        Zove::Network& network = start.Create().GetNetwork();
        Tessaline::ImporterTable& importers = Tessaline::AquireImporters(network);
        Tessaline::RegisterImporters(importers);
        const Tessaline::Importer* importer = importers.GetValue().SearchValue(Wide("zi"));
        ASSERT_NE(importer, nullptr);
        Reference<Tessaline::Engine::Module, false> module(&(*importer)(network, Wide(published).GetView()));
        module->Attach(network.GetRoot().GetOwnAccess());
        ASSERT_TRUE(module->Open(Wide(published).GetView()));
        auto* slicer = dynamic_cast<Zirv::Engine*>(module.Get());
        ASSERT_NE(slicer, nullptr);
        const DSP::Sample& sample = slicer->GetSample();
        EXPECT_EQ(Narrow(sample.GetName().GetView()), partitions[0]) << "the MP3 copy, found inside the file";
        EXPECT_EQ(sample.missing, 0);
        EXPECT_NEAR(double(sample.GetFrameCount()), 44100.0, 4000.0) << "the decoded second of the loop";
        module->Detach(network.GetRoot().GetOwnAccess());
    }

    // Played by the product's source in a network of its own: the slice sounds at 440 Hz.
    FlushSamples();
    std::unique_ptr<Preparation::SourceModule> reopened = Preparation::OpenThroughDispatcher(Wide("zi").GetView());
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(reopened->Open(Wide(published).GetView()));
    const Array<Array<wchar_t>> samples = reopened->GetSamples();
    ASSERT_EQ(samples.GetSize(), 1u);
    EXPECT_EQ(Narrow(samples[0].GetView()), partitions[0]);
    const u32 frames = Preparation::PreviewFrames(reopened->GetPreviewTicks(), reopened->GetBeatsPerSecond());
    ASSERT_EQ(frames, 88200u) << "a bar at two beats a second";
    std::vector<float> left(frames), right(frames);
    for (u32 done = 0; done < frames; done += Preparation::kBlockFrames)
    {
        const u32 count = std::min(frames - done, Preparation::kBlockFrames);
        reopened->Render(left.data() + done, right.data() + done, count);
    }
    // Over the middle of the note (past the encoder's delay and the attack, before its end).
    double energy = 0.0;
    u32 crossings = 0;
    const u32 from = 4410, to = 39690;
    for (u32 i = from; i < to; ++i)
    {
        energy += double(left[i]) * left[i];
        crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f);
    }
    const double rms = std::sqrt(energy / double(to - from));
    EXPECT_GT(rms, 0.1) << "a sine of amplitude 0.5 has an RMS of 0.35 at unity gain";
    const double hertz = crossings / 2.0 / (double(to - from) / 44100.0);
    EXPECT_NEAR(hertz, 440.0, 440.0 * 0.02) << "the loop's pitch";
}

TEST_F(ProductPreparation, ImportedFormatsAreNoPresetsAndGiveNoItem)
{
    // The sampler opens SFZ files, but what it would save is its own preset, not an SFZ file;
    // the loop itself is a sample, not a preset.
    std::ofstream(Home("source/Pad.sfz")) << "<region> sample=loop.wav lokey=0 hikey=127 pitch_keycenter=69\n";
    Strova::System::Task::RunFlagStruct run;
    std::atomic<float> progress{0.0f};
    Panel::PublishData data;
    Array<Array<wchar_t>> files;
    files.Push(Wide(Home("source/Pad.sfz")));
    files.Push(Wide(Home("source/loop.wav")));
    ASSERT_TRUE(Panel::PrepareContentBG(run, progress, 7, Wide("/usr/bin/lame"), files.GetView(), data));
    EXPECT_TRUE(data.items.Empty()) << "an item of type "
                                    << (data.items.Empty() ? std::string()
                                                           : std::string(data.items[0].fileType.GetData(), data.items[0].fileType.GetSize()));
    EXPECT_FLOAT_EQ(progress.load(), 2.0f / 3.0f);
    EXPECT_TRUE(std::filesystem::exists(Home("source/Pad.sfz")));
}
} // namespace
