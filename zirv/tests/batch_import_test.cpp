// Stylus RMX suites converted, and one job through the pool's clock.
#include "engine/sample_info.h"
#include "lirrow/sample_metadata.h"
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "quib/settings.h"
#include "zirv/slicing.h"
#include "testing/tool_runner.h"
#include "zirv/tests/batch_support.h"

namespace ZirvTest
{
namespace
{
// Converts three loops in one job, then opens each patch in a real engine to read back its shifts,
// tempo and beat count.
TEST_F(BatchImport, AnRmxSuiteBecomesOnePatchPerLoopWithShiftsFromTheTrimStart)
{
    RmxSuite suite(in.Native("Suite/"));
    suite.Audio("Even", 4000);
    suite.Audio("Late", 4000);
    // Offset has 6000 frames and starts at 2000, which leaves the same 4000 frames as the other
    // loops. Its steps are those of Late, so any difference in shifts could come only from the
    // trim start.
    suite.Audio("Offset", 6000);
    // "Late": the third slice's step begins 24 ticks late, a quarter of a slice.
    suite.Catalogue(Loop("Even") + Loop("Late", 0, {0, 96, 216, 288}) + Loop("Offset", 2000, {0, 96, 216, 288}));
    ASSERT_TRUE(Run(Zirv::kStylus, suite.Folder())) << Message();
    EXPECT_EQ(Message(), "");
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    for (const char* name : {"Even", "Late", "Offset"})
        EXPECT_TRUE(fs::exists(out.Native(std::string("Suite/") + name + ".zi"))) << name;

    // The shifts of the slices inside the trim, in start order.
    auto shifts = [&](const char* name, s32 trimStart = 0)
    {
        Strova::Reference<Zove::Network, false> network(new (Heap()) Zove::Network(library->GetResources()));
        Zirv::Engine& engine = Zirv::Engine::Create(*network);
        // Locals are destroyed in reverse order, so this reference lets go of the engine before
        // the network goes.
        Strova::Reference<Zirv::Engine, false> hold(&engine);
        engine.Attach(network->GetRoot().GetOwnAccess());
        EXPECT_TRUE(engine.Open(Wide(out.Native(std::string("Suite/") + name + ".zi")).GetView()));
        std::vector<s32> values;
        // A trimmed loop can have slices ahead of its trim start; they are left out so that the
        // values line up with those of an untrimmed loop.
        for (const auto& item : engine.GetSlices().slices)
            if (item.value.start >= trimStart) values.push_back(item.value.shift);
        float bps = 0.0f;
        Strova::Object* found = nullptr;
        engine.GetMetaData().OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("bps")), found);
        // The tempo is stored as the raw bytes of a float, in beats per second: 120 / 60 = 2. If
        // the entry is not found, bps stays 0 and the check below fails.
        if (found) std::memcpy(&bps, static_cast<Strova::File::ByteArray*>(found)->GetValue().GetData(), 4);
        EXPECT_FLOAT_EQ(bps, 2.0f) << name << ": 120 beats a minute";
        EXPECT_DOUBLE_EQ(engine.GetNumBeats(), 4.0) << name;
        engine.Detach(network->GetRoot().GetOwnAccess());
        return values;
    };
    EXPECT_EQ(shifts("Even"), (std::vector<s32>{0, 0, 0, 0}));
    // Steps are due every 96 ticks, so the third is due at 192 but begins at 216. 24 / 96 is a
    // quarter of a slice, read back as 250.
    EXPECT_EQ(shifts("Late"), (std::vector<s32>{0, 0, 250, 0}));
    EXPECT_EQ(shifts("Offset", 2000), shifts("Late")) << "START 2000 shifts as START 0 does";
}

// The cases also pin the order of the checks. "../x" has no audio either, yet the error is about
// its name, so names are checked before audio is looked up. "Missing" has no sequence, yet its
// audio is reported first.
TEST_F(BatchImport, RmxFailuresEndTheJobWithTheirTexts)
{
    const struct
    {
        const char* loops;
        // The expected message; an empty one means that the job must succeed, as it does for a
        // catalogue without loops.
        const char* text;
    } cases[] = {
        {"", ""},
        {"<LOOP NAME=\"Missing\"><SLICE/></LOOP>", "Parse Error ('!sampleref->missing')"},
        {"<LOOP NAME=\"Good\" START=\"0\" STOP=\"3999\"><SLICESEQ TICKSPERQUARTER=\"4\"/></LOOP>", "Parse Error ('positions')"},
        {"<LOOP NAME=\"Good\"><SLICE/></LOOP>", "Parse Error ('psequence')"},
        {"<LOOP NAME=\"Good\"><SLICE/><SLICESEQ/></LOOP>", "Parse Error ('ppq')"},
        {"<LOOP NAME=\"Good\"><SLICE/><SLICESEQ TICKSPERQUARTER=\"4\"><SLICESEQSTEP SLICEINDEX=\"1\"/></SLICESEQ></LOOP>",
         "Parse Error ('nstep == positions.GetSize()')"},
        {"<LOOP NAME=\"Good\"><SLICE/><SLICESEQ TICKSPERQUARTER=\"4\"><SLICESEQSTEP SLICEINDEX=\"0\" BEGIN=\"1\" END=\"0\"/></SLICESEQ></LOOP>",
         "Parse Error ('nbeats')"},
        {"<LOOP NAME=\"../x\"><SLICE/></LOOP>", "Parse Error ('name')"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.loops);
        // Both trees are cleared for each case; otherwise an output folder left by the previous
        // case would satisfy the check that this one made it.
        fs::remove_all(in.Native("S"));
        fs::remove_all(out.Native("S"));
        RmxSuite suite(in.Native("S/"));
        suite.Audio("Good", 4000);
        suite.Catalogue(c.loops);
        const bool ok = Run(Zirv::kStylus, suite.Folder());
        EXPECT_EQ(ok, *c.text == 0);
        EXPECT_EQ(Message(), c.text);
        EXPECT_TRUE(fs::exists(out.Native("S"))) << "the output folder is made first";
    }
    // From inside S, "../x" would land beside S, so both the input and the output side are checked
    // there.
    EXPECT_FALSE(fs::exists(in.Native("x.zi")));
    EXPECT_FALSE(fs::exists(out.Native("x.zi"))) << "\"../x\" writes nothing outside";

    fs::remove_all(in.Native("S"));
    fs::create_directories(in.Native("S"));
    Write(in.Native("S/data.xml"), "<SUITE><OTHER/></SUITE>");
    EXPECT_FALSE(Run(Zirv::kStylus, in.Native("S/")));
    EXPECT_EQ(Message(), "Missing LOOPSUITE tag");
    fs::remove_all(in.Native("S"));
    // Cleared so that the last check means something: without a LOOPSUITE the job stops before it
    // makes the output folder.
    fs::remove_all(out.Native("S"));
    fs::create_directories(in.Native("S"));
    EXPECT_FALSE(Run(Zirv::kStylus, in.Native("S/")));
    EXPECT_EQ(Message(), "Missing LOOPSUITE tag") << "no catalogue at all";
    EXPECT_FALSE(fs::exists(out.Native("S")));
}

// Unlike an empty Stylus catalogue, which still gets its output folder, a tree without loops
// creates nothing. Progress is not moved to (0 + 1) / (0 + 1) either; it stays at 0.
TEST_F(BatchImport, ARexTreeWithoutLoopsWritesNothing)
{
    fs::create_directories(in.Native("Empty/sub"));
    Write(in.Native("Empty/sub/read me.txt"), "no loop");
    ASSERT_TRUE(Run(Zirv::kRex, in.Native("Empty/")));
    EXPECT_EQ(Message(), "");
    EXPECT_FLOAT_EQ(progress.back(), 0.0f) << "no file was handled";
    EXPECT_FALSE(fs::exists(out.Native("Empty")));
    EXPECT_TRUE(WavMetaDataCalls().empty());
}

TEST_F(BatchImport, AJobLeavesThePatchLibrarysSampleFactoryInPlace)
{
    // The program's pool makes samples with the patch library's factory, which reads the
    // tempo of a user's sample from its folder's side file.
    dsp = DSP::AquireLibrary(library->GetResources(), &Tessaline::Lirrow::Detail::CreateSample);
    RmxSuite suite(in.Native("Suite/"));
    suite.Audio("Even", 4000);
    suite.Catalogue(Loop("Even"));
    const std::string own = in.Native("Own/");
    // This sample lies beside the suite and is not in its catalogue, so it stands for a user's own
    // sample that the job has no part in.
    suite.Audio("../Own", 44100);
    Strova::Data::Dynamic metadata;
    Nimbrel::SetMetaData(metadata, Nimbrel::Float32, Strova::Key("bpm"), 97.0f, false);
    const Strova::Array<Strova::u8> packed = Nimbrel::EncodeMetaData(metadata);
    std::string side;
    // The side file starts with five 32-bit words, low byte first, the last being the length of
    // the packed metadata that follows. The entry is keyed by the sample's file name, "Audio".
    for (u32 word : {Tessaline::Lirrow::kSideFileMagic, 0u, 1u, Tessaline::Lirrow::GetSideFileKey(Strova::MakeView(L"Audio")),
                     packed.GetSize()})
        for (int i = 0; i < 4; ++i)
            side.push_back(char(word >> (8 * i)));
    side.append(packed.begin(), packed.end());
    Write(own + ".metadata", side);

    ASSERT_TRUE(Run(Zirv::kStylus, suite.Folder())) << Message();
    // The sample is first retrieved after the job, so it is made by whichever factory is in place
    // by then. A tempo of 97 can come only from the side file.
    const DSP::Sample& sample = DSP::Sample::Retrieve(Wide(own + "Audio"));
    ASSERT_EQ(sample.GetFrameCount(), 44100u);
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).tempo, 97.0f) << "the job left plain samples behind";
}

TEST_F(BatchImport, ACappedPatchWriteFailsTheJobAndLeavesNoPartialFile)
{
    RmxSuite suite(in.Native("Cap/"));
    suite.Audio("One", 4000);
    suite.Catalogue(Loop("One"));
    ASSERT_TRUE(Run(Zirv::kStylus, suite.Folder()));
    // An uncapped run gives the patch's exact size. The caps then fail the write at its first
    // byte, halfway through and one byte before the end, where an error is easiest to miss.
    const rlim_t size = fs::file_size(out.Native("Cap/One.zi"));
    for (rlim_t limit : {rlim_t(0), size / 2, size - 1})
        ExpectCappedFailure(Zirv::kStylus, suite.Folder(), limit, "Write Error ('One.zi')");
}

// Stylus progress is loops done over loops in total, without the extra one that REX jobs count: 1
// / 2 here, where a REX job would show 2 / 3.
TEST_F(BatchImport, ASecondLoopWithoutAudioFailsAfterTheFirstIsWritten)
{
    RmxSuite suite(in.Native("Two/"));
    suite.Audio("One", 4000);
    suite.Catalogue(Loop("One") + Loop("Gone"));
    EXPECT_FALSE(Run(Zirv::kStylus, suite.Folder()));
    EXPECT_EQ(Message(), "Parse Error ('!sampleref->missing')");
    EXPECT_FLOAT_EQ(progress.back(), 0.5f) << "one of two loops done";
    EXPECT_TRUE(fs::exists(out.Native("Two/One.zi")));
    EXPECT_FALSE(fs::exists(out.Native("Two/Gone.zi")));
}

TEST_F(BatchImport, AnAudioFileThatDoesNotLoadFailsTheJobAndWritesNoPatch)
{
    // A WAV whose data chunk is empty: a fmt chunk of 16-bit mono at 44100 Hz and nothing to play.
    const std::string emptyData("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 44);
    const struct
    {
        const char* name;
        // A std::string rather than a character pointer, because the WAV bytes contain zeros and a
        // C string would end at the first one.
        std::string bytes;
    } cases[] = {{"Empty", ""}, {"NoFrames", emptyData}, {"Text", "not a sound"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(in.Native("U"));
        fs::remove_all(out.Native("U"));
        RmxSuite suite(in.Native("U/"));
        suite.Audio("One", 4000);
        Write(in.Native(std::string("U/") + c.name + "/Audio"), c.bytes);
        // The good loop comes first, so each case also shows that a patch already written survives
        // the failure of a later loop.
        suite.Catalogue(Loop("One") + Loop(c.name));
        EXPECT_FALSE(Run(Zirv::kStylus, suite.Folder()));
        // Every loop's audio file is called Audio, so the message includes the loop's folder to
        // tell them apart.
        EXPECT_EQ(Message(), std::string("Read Error ('") + c.name + "/Audio')");
        EXPECT_TRUE(fs::exists(out.Native("U/One.zi")));
        EXPECT_FALSE(fs::exists(out.Native(std::string("U/") + c.name + ".zi")));
    }
    // A folder where the audio file belongs is not found at all.
    fs::remove_all(in.Native("U"));
    RmxSuite suite(in.Native("U/"));
    fs::create_directories(in.Native("U/Dir/Audio"));
    suite.Catalogue(Loop("Dir"));
    EXPECT_FALSE(Run(Zirv::kStylus, suite.Folder()));
    EXPECT_NE(Message(), "");
    EXPECT_FALSE(fs::exists(out.Native("U/Dir.zi")));
}

using BatchImportConcurrent = BatchImport;

// The callback is delivered by ticking the main thread. It writes to locals by reference, so the
// test must not return before it has run.
TEST_F(BatchImportConcurrent, TheJobCompletesOnceOnTheMainThread)
{
    Write(in.Native("J/a.rex"), RexLoop());
    bool called = false, result = false;
    // A value the job would not report, so that the empty text checked later must have come from
    // the callback.
    std::string text = "unset";
    Strova::Reference<Quib::ThreadPool::Job> job =
        Zirv::StartBatchImport(Zirv::kRex, Wide(in.Native("J/")), Wide(out.Path()), false,
                               [&](bool ok, const WText& t)
                               {
                                   EXPECT_FALSE(called) << "once";
                                   called = true, result = ok, text = Narrow(t);
                               });
    EXPECT_TRUE(TickUntil([&] { return called; }));
    EXPECT_TRUE(result);
    EXPECT_EQ(text, "");
    EXPECT_FLOAT_EQ(job->GetProgress(), 1.0f);
    // Further ticks after completion give a second call the chance to happen and trip the check
    // inside the callback.
    Tick(2);
}

// Re-slicing a loop over the one before reads the "Preserve Settings" preference; the main
// thread goes on writing the settings store while the job runs.
TEST_F(BatchImportConcurrent, SettingsWrittenMeanwhileAreNotReadFromTheWorker)
{
    RmxSuite suite(in.Native("P/"));
    std::string loops;
    // Twelve loops in one job mean that eleven are sliced over a predecessor, which is when the
    // preference matters.
    for (int i = 0; i < 12; ++i)
    {
        suite.Audio("L" + std::to_string(i), 4000);
        loops += Loop("L" + std::to_string(i));
    }
    suite.Catalogue(loops);
    // The preference is read from this library's store, as the program's is.
    static Strova::Data::Dynamic* store;
    // Assigned separately from its declaration, so it points at this test's library on each run.
    // It is static so that the source below, a plain function pointer, can use it without a
    // capture.
    store = &library->GetSettings();
    const Zirv::Detail::SettingsSource previous =
        Zirv::Detail::InstallSettingsSource([]() -> Strova::Data::Dynamic* { return store; });
    bool called = false, result = false;
    Strova::Reference<Quib::ThreadPool::Job> job = Zirv::StartBatchImport(
        Zirv::kStylus, Wide(suite.Folder()), Wide(out.Path()), false, [&](bool ok, const WText&) { called = true, result = ok; });
    // New keys grow the store, as other settings saved meanwhile do; no tick between, which
    // would order the two threads' steps.
    const Strova::u8 byte = 1;
    // The keys repeat after 2048 writes: the store grows at first and is then overwritten, so its
    // size stays bounded however long the job runs.
    for (u32 n = 0; job->IsBusy(); ++n)
        Quib::Detail::StoreSetting(library->GetSettings(), Strova::Key(0x51000000u + n % 2048),
                                   Strova::ArrayViewOfType<const Strova::u8>(&byte, 1));
    // The loop above ends when the job is no longer busy, but the callback still needs a tick to
    // be delivered.
    EXPECT_TRUE(TickUntil([&] { return called; }));
    // The earlier source goes back once the job is over, so that later tests do not read through a
    // pointer to this test's library.
    Zirv::Detail::InstallSettingsSource(previous);
    EXPECT_TRUE(result);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(fs::exists(out.Native("P/L" + std::to_string(i) + ".zi"))) << i;
}
} // namespace
} // namespace ZirvTest
