// REX trees converted over our stand-in REX library.
#include "testing/tool_runner.h"
#include "zirv/tests/batch_support.h"

namespace ZirvTest
{
namespace
{
// Two levels of folders, a lower-case .rex and an upper-case .RX2 go in, and the output has to
// mirror the folders with the extension replaced. The text file beside them must yield no patch.
TEST_F(BatchImport, ARexTreeBecomesPatchesAndWavesInTheSameFolders)
{
    Write(in.Native("Drums/a.rex"), RexLoop());
    Write(in.Native("Drums/Deep/b.RX2"), RexLoop({0, 30720}));
    Write(in.Native("Drums/notes.txt"), "not a loop");
    ASSERT_TRUE(Run(Zirv::kRex, in.Native("Drums/")));
    EXPECT_EQ(Message(), "");
    EXPECT_FLOAT_EQ(progress.back(), 1.0f) << "(2 + 1) / (2 + 1)";
    const std::string folder = out.Native("Drums/");
    ASSERT_TRUE(fs::exists(folder + "a.zi"));
    ASSERT_TRUE(fs::exists(folder + "Deep/b.zi"));
    EXPECT_FALSE(fs::exists(folder + "notes.zi"));
    // The whole output tree is searched, since a temporary file could be left in Drums as well as
    // in Deep.
    for (const auto& entry : fs::recursive_directory_iterator(out.Path()))
        EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();

    // 4 beats at 120 a minute are 88200 frames; the file holds the half-tempo decode.
    const std::string soxi = Testing::ToolPath("soxi", "sox");
    // soxi prints one value and a newline per option, so the three answers run together into one
    // string: 24 bits, 44100 Hz, 176400 frames. The frame count is twice 88200, because at half
    // the tempo the same 4 beats last 4 seconds instead of 2.
    for (const char* name : {"a.wav", "Deep/b.wav"})
    {
        std::string text;
        for (const char* option : {"-b", "-r", "-s"})
        {
            std::string line;
            ASSERT_EQ(Testing::RunTool(soxi + " " + option + " " + folder + name, &line), 0) << name;
            text += line;
        }
        EXPECT_EQ(text, "24\n44100\n176400\n") << name;
    }
    ASSERT_EQ(WavMetaDataCalls().size(), 2u);
    EXPECT_EQ(WavMetaDataCalls()[0].frames, 176400u) << "the tempo is measured on the written frames";
    EXPECT_DOUBLE_EQ(WavMetaDataCalls()[0].beats, 4.0);

    const Opened a = Open(folder + "a.zi");
    EXPECT_EQ(a.samplePath, Wide(folder + "a.wav").GetData() ? std::wstring(Wide(folder + "a.wav").GetData(), Wide(folder + "a.wav").GetSize()) : L"");
    // Four even slices of an 88200-frame loop start 22050 frames apart; in the half-tempo wave
    // that distance doubles to 44100.
    EXPECT_EQ(a.starts, (std::vector<s32>{0, 44100, 88200, 132300})) << "twice the loop's own slice frames";
}

// Progress after n of N loops is (n + 1) / (N + 1). With three loops the writer therefore sees 0
// during the first, 2/4 during the second and 3/4 during the third, and the job ends on 4/4.
TEST_F(BatchImport, ProgressCountsEveryLoop)
{
    for (const char* name : {"L/1.rex", "L/2.rex", "L/3.rex"})
        Write(in.Native(name), RexLoop());
    float value = 0.0f;
    std::vector<float> seen;
    // The metadata writer runs once per file, before that file's progress is written.
    static std::vector<float>* record = &seen;
    static float* live = &value;
    Tessaline::SetWavMetaDataWriter([](Strova::File::Detail::RIFF_Writer&, float, u32, const Strova::Data::Dynamic&)
                                    { record->push_back(*live); });
    WText text;
    // The job is called directly so that the float it updates is the test's own and the writer can
    // read it while the job is still running.
    ASSERT_TRUE(Zirv::Detail::RunBatchImport(Zirv::kRex, Wide(in.Native("L/")), Wide(out.Path()), false, {}, value, text));
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 2.0f / 4.0f, 3.0f / 4.0f}));
    EXPECT_FLOAT_EQ(value, 1.0f);
}

// A REX file that cannot be read does not end the job or leave a message. It still moves progress
// on, so two files, one of them bad, finish at (2 + 1) / (2 + 1).
TEST_F(BatchImport, AFileThatDoesNotLoadIsSkippedAndStillCounts)
{
    Write(in.Native("S/a.rex"), RexLoop());
    Write(in.Native("S/b.rex"), "not a loop at all");
    ASSERT_TRUE(Run(Zirv::kRex, in.Native("S/")));
    EXPECT_EQ(Message(), "");
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(fs::exists(out.Native("S/a.zi")));
    EXPECT_FALSE(fs::exists(out.Native("S/b.zi"))) << "not the loop before it under its name";
    EXPECT_FALSE(fs::exists(out.Native("S/b.wav")));
}

TEST_F(BatchImport, EmbeddedAudioLeavesNoWave)
{
    Write(in.Native("E/a.rex"), RexLoop());
    ASSERT_TRUE(Run(Zirv::kRex, in.Native("E/"), true)) << Message();
    EXPECT_TRUE(fs::exists(out.Native("E/a.zi")));
    EXPECT_FALSE(fs::exists(out.Native("E/a.wav")));
    // Embedding changes where the audio goes, not the slicing: the starts equal those of a patch
    // with its wave beside it.
    EXPECT_EQ(Open(out.Native("E/a.zi")).starts, (std::vector<s32>{0, 44100, 88200, 132300}));
}

TEST_F(BatchImport, AnAbortStopsBeforeTheNextFileWithoutText)
{
    for (const char* name : {"A/1.rex", "A/2.rex", "A/3.rex"})
        Write(in.Native(name), RexLoop());
    // The writer lambda captures nothing, so it reaches the run flag through a static pointer, set
    // anew before the job starts.
    static Strova::System::Task::RunFlagStruct* flag = nullptr;
    Strova::System::Task::RunFlagStruct run;
    flag = &run;
    Tessaline::SetWavMetaDataWriter([](Strova::File::Detail::RIFF_Writer&, float, u32, const Strova::Data::Dynamic&)
                                    { flag->run = 0; });
    // The flag drops while the first loop is being written. That loop is still finished, and the
    // job stops before the second. False with an empty message is what tells an abort from a
    // failure.
    EXPECT_FALSE(Run(Zirv::kRex, in.Native("A/"), false, run));
    EXPECT_EQ(Message(), "");
    EXPECT_TRUE(fs::exists(out.Native("A/1.zi"))) << "what was converted stays";
    EXPECT_FALSE(fs::exists(out.Native("A/2.zi")));
}

// Even with a cap of 0, where no file could take a byte, the error names a.wav: the wave is
// written ahead of the patch.
TEST_F(BatchImport, ACappedFileSizeFailsTheJobAndLeavesNoPartialFile)
{
    Write(in.Native("C/a.rex"), RexLoop());
    // The WAV file holds about a megabyte: caps at its start, early in its data and inside it.
    for (rlim_t limit : {rlim_t(0), rlim_t(5000), rlim_t(400000)})
        ExpectCappedFailure(Zirv::kRex, in.Native("C/"), limit, "Write Error ('a.wav')");
}

} // namespace
} // namespace ZirvTest
