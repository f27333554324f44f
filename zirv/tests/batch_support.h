#pragma once
// The batch import's tests: a library, our stand-in REX library, input and output folders, and
// the job run on the calling thread.
#include "engine/players/offline_renderer.h"
#include "engine/registrations.h"
#include "platform/rex/test_library/rex_test_library.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "engine/legacy_services.h"
#include "testing/tool_runner.h"
#include "zirv/batch_import.h"
#include "zirv/engine_impl.h"
#include "zirv/rmx_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZirvTest
{
using Strova::Detail::Heap;
namespace fs = std::filesystem;
using Strova::s32;
using Strova::u32;
using WText = Strova::Array<wchar_t>;

inline WText Wide(const std::string& text)
{
    WText out;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(text.data(), u32(text.size())), out);
    return out;
}

inline std::string Narrow(const WText& text)
{
    Strova::Array<char> out;
    Strova::EncodeUTF8(text.GetView(), out);
    return std::string(out.GetData(), out.GetSize());
}

// A loop of the stand-in library's format: 120 beats a minute, 4 beats, slices in ticks of
// 1/15360 beat.
inline std::string RexLoop(std::vector<s32> slices = {0, 15360, 30720, 46080}, s32 channels = 2)
{
    std::string b = "TREX";
    auto word = [&b](s32 v)
    {
        // Low byte first, whatever the host's order: 15360 is 0x3C00 and goes out as 00 3C 00 00.
        for (int i = 0; i < 4; ++i)
            b.push_back(char(u32(v) >> (8 * i)));
    };
    // Six words stand before the slice positions: channels, tempo times 1000, length in ticks (4 x
    // 15360 = 61440), slice count and two fixed values. The count comes from the list itself, so
    // the two can't disagree.
    for (s32 v : {channels, 120000, 61440, s32(slices.size()), s32(RexTest::kNone), 1})
        word(v);
    for (s32 s : slices)
        word(s);
    return b;
}

inline void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anything reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The slices of a patch as the slicer reads it back.
struct Opened
{
    std::vector<s32> starts;
    std::wstring samplePath;
    u32 frames = 0;
};

// What the WAV metadata writer was handed, per call: the product's writer lies above this
// library, so the tests record the frame count and beats instead of writing the chunks.
struct WavMetaDataCall
{
    u32 frames = 0;
    double beats = -1.0; // -1 when absent
};

inline std::mutex g_wavCallsLock;
inline std::vector<WavMetaDataCall> g_wavCalls;

inline void RecordWavMetaData(Strova::File::Detail::RIFF_Writer&, float, u32 frames, const Strova::Data::Dynamic& metadata)
{
    WavMetaDataCall call;
    call.frames = frames;
    Strova::Object* found = nullptr;
    // found stays null when the metadata holds no beats, and the call then keeps its -1.
    metadata.OnQueryObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats), found);
    if (found) call.beats = static_cast<DSP::Sample::Beats*>(found)->GetValue();
    std::lock_guard<std::mutex> guard(g_wavCallsLock);
    g_wavCalls.push_back(call);
}

inline std::vector<WavMetaDataCall> WavMetaDataCalls()
{
    std::lock_guard<std::mutex> guard(g_wavCallsLock);
    return g_wavCalls;
}

class BatchImport : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
        const std::string support = root.Native("shared/");
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, Wide(support).GetView());
        const std::string file = support + "Morvaine/REX/REX Shared Library.framework/Versions/Current/REX Shared Library";
        fs::create_directories(fs::path(file).parent_path());
        // Climbs from the file's folder up to the shared support folder and sets each mode
        // explicitly, as create_directories leaves it to the umask. The support path ends in a
        // slash, hence the size minus one: the folder without its slash still passes, while its
        // parent is shorter and ends the loop.
        for (fs::path p = fs::path(file).parent_path(); p.string().size() >= support.size() - 1; p = p.parent_path())
            ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
        fs::copy_file(TESSALINE_REX_TEST_LIBRARY, file);
        ASSERT_EQ(chmod(file.c_str(), 0755), 0);
        // The product's container for embedded audio is above this library.
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(library->GetResources());
        dsp = DSP::AquireLibrary(library->GetResources(), &DSP::Sample::Create);
        Tessaline::Engine::RegisterSampleFormats();
        Tessaline::SetWavMetaDataWriter(&RecordWavMetaData);
        std::lock_guard<std::mutex> guard(g_wavCallsLock);
        g_wavCalls.clear();
    }
    void TearDown() override
    {
        // Taken down in reverse order of setup: the global writer, the dsp object, the library
        // whose resources it was acquired with, and the base fixture last.
        Tessaline::SetWavMetaDataWriter(nullptr);
        dsp = Strova::Reference<Strova::Object>();
        library = Strova::Reference<Quib::Library>();
        LibraryFixture::TearDown();
    }

    bool Run(Zirv::BatchImport kind, const std::string& source, bool embed = false,
             const Strova::System::Task::RunFlagStruct& run = {})
    {
        progress.clear();
        message = WText();
        float value = 0.0f;
        const bool ok = Zirv::Detail::RunBatchImport(kind, Wide(source), Wide(out.Path()), embed, run, value, message);
        // value holds what the job last wrote to it, so progress gets one entry per run and not a
        // history.
        progress.push_back(value);
        return ok;
    }
    std::string Message() const { return Narrow(message); }

    // Runs the job in a child whose files may not grow past the limit: whether it failed with
    // the text, and how many files the output folder then holds.
    void ExpectCappedFailure(Zirv::BatchImport kind, const std::string& source, rlim_t limit, const std::string& text)
    {
        SCOPED_TRACE(limit);
        fs::remove_all(out.Path());
        fs::create_directories(out.Path());
        // A lowered hard limit can't be raised again by an ordinary process, so a child takes it
        // and the test process keeps its own.
        const pid_t child = ::fork();
        if (child == 0)
        {
            // Passing the limit raises SIGXFSZ, which ends the process by default. When it is
            // ignored, the write fails instead and the job has to report it.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit cap{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            WText said;
            float value = 0.0f;
            const bool ok =
                Zirv::Detail::RunBatchImport(kind, Wide(source), Wide(out.Path()), false, {}, value, said);
            ::_exit(!ok && Narrow(said) == text ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal has no exit code to read, so the check stops here in that
        // case.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a capped write reported success or another text than " << text;
        u32 files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out.Path()))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 0u) << "no partial file";
    }

    Opened Open(const std::string& patch)
    {
        Strova::Reference<Zove::Network, false> network(new (Heap()) Zove::Network(library->GetResources()));
        Zirv::Engine& engine = Zirv::Engine::Create(*network);
        Strova::Reference<Zirv::Engine, false> hold(&engine);
        engine.Attach(network->GetRoot().GetOwnAccess());
        Opened opened;
        EXPECT_TRUE(engine.Open(Wide(patch).GetView())) << patch;
        for (const auto& item : engine.GetSlices().slices)
            opened.starts.push_back(item.value.start);
        opened.samplePath = std::wstring(engine.GetSample().GetName().GetData(), engine.GetSample().GetName().GetSize());
        opened.frames = engine.GetSample().GetFrameCount();
        engine.Detach(network->GetRoot().GetOwnAccess());
        return opened;
    }

    Strova::Reference<Quib::Library> library;
    Strova::Reference<Strova::Object> dsp;
    QuibTest::TempFolder root, in, out;
    WText message;
    std::vector<float> progress;
};

// A suite of loops; each audio file is a mono 44100 Hz WAV of the frames given.
class RmxSuite
{
public:
    // Names are appended to the folder as they are, so it has to end in a slash.
    explicit RmxSuite(std::string folder) : m_folder(std::move(folder)) { fs::create_directories(m_folder); }
    void Audio(const std::string& name, u32 frames) const
    {
        fs::create_directories(m_folder + name);
        // The output name has no extension, so -t wav gives the format. The s after the number
        // makes it a count of samples: 4000s is 4000 frames, not seconds.
        const std::string sox = Testing::ToolPath("sox", "sox");
        ASSERT_EQ(Testing::RunProgram({sox, "-r", "44100", "-n", "-r", "44100", "-b", "16", "-c", "1", "-t", "wav",
                                       m_folder + name + "/Audio", "synth", std::to_string(frames) + "s", "sine", "300"})
                      .status,
                  0);
    }
    void Catalogue(const std::string& loops) const { Write(m_folder + "data.xml", "<?xml version=\"1.0\"?>\n<LOOPSUITE>" + loops + "</LOOPSUITE>"); }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// Four slices of 1000 frames, their steps 96 ticks each except where given.
inline std::string Loop(const std::string& name, s32 start = 0, std::vector<s32> steps = {0, 96, 192, 288},
                 const std::string& tempo = "42F00000")
{
    // STOP is the last frame, not the one after it: a loop from 1000 runs to 4999, which is 4000
    // frames.
    std::string xml = "<LOOP NAME=\"" + name + "\" START=\"" + std::to_string(start) + "\" STOP=\"" +
                      std::to_string(start + 3999) + "\">";
    for (s32 i = 0; i < 4; ++i)
        xml += "<SLICE BEGIN=\"" + std::to_string(start + 1000 * i) + "\"/>";
    xml += "<SLICESEQ TEMPO=\"" + tempo + "\" TICKSPERQUARTER=\"96\">";
    // A step ends one tick before the next begins, and the last at 383, one tick short of four
    // quarters of 96: the default steps end at 95, 191, 287 and 383. steps needs at least four
    // values.
    for (s32 i = 0; i < 4; ++i)
        xml += "<SLICESEQSTEP SLICEINDEX=\"" + std::to_string(i) + "\" BEGIN=\"" + std::to_string(steps[i]) +
               "\" END=\"" + std::to_string(i == 3 ? 383 : steps[i + 1] - 1) + "\"/>";
    return xml + "</SLICESEQ></LOOP>";
}

} // namespace ZirvTest
