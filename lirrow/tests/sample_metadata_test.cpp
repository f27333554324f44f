// Samples loaded through the resource pool with the patch library's factory answer for their
// tempo and loop from the folder's side file, else from their own metadata.
#include "dsp/sample.h"
#include "engine/sample_info.h"
#include "engine/registrations.h"
#include "engine/utilities.h"
#include "lirrow/file_metadata.h"
#include "lirrow/sample_metadata.h"
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Strova::u32;
using Strova::u8;
using Tessaline::Lirrow::GetSampleInfo;

Strova::Array<wchar_t> Wide(const std::string& text)
{
    Strova::Array<wchar_t> out;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(text.data(), u32(text.size())), out);
    return out;
}

// Appends the low `size` bytes of the value, lowest byte first, whatever the host's byte order:
// Word(b, 1, 2) adds 01 00.
void Word(std::string& bytes, u32 value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(char(value >> (8 * i)));
}

// A mono 16-bit WAV of `frames` frames of a ramp.
void WriteWav(const std::string& path, u32 frames, u32 rate)
{
    std::string b = "RIFF";
    // The RIFF size counts what follows this field: 36 more header bytes plus two per frame, so
    // 48000 frames give 96036.
    Word(b, 36 + frames * 2);
    b += "WAVEfmt ";
    Word(b, 16);
    Word(b, 1, 2);
    Word(b, 1, 2);
    Word(b, rate);
    Word(b, rate * 2);
    Word(b, 2, 2);
    Word(b, 16, 2);
    b += "data";
    Word(b, frames * 2);
    // The mask keeps each value within 0 to 32767, so no sample is negative. The ramp wraps: frame
    // 4681 holds 32767 and frame 4682 holds 6.
    for (u32 i = 0; i < frames; ++i)
        Word(b, u32(i * 7) & 0x7FFF, 2);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test loads it.
    std::ofstream(path, std::ios::binary) << b;
}

struct Entry
{
    u32 key;
    std::vector<u8> bytes;
};

// A side file as the patch library writes it: magic, version, then the entries.
void WriteSideFile(const std::string& folder, const std::vector<Entry>& entries, u32 version = 0, u32 count = ~0u)
{
    std::string b;
    Word(b, Tessaline::Lirrow::kSideFileMagic);
    Word(b, version);
    // A count of ~0u stands for the real number of entries. Another value is written as given,
    // which lets a test make a header that promises more entries than follow.
    Word(b, count == ~0u ? u32(entries.size()) : count);
    for (const Entry& e : entries)
    {
        Word(b, e.key);
        Word(b, u32(e.bytes.size()));
        b.append(e.bytes.begin(), e.bytes.end());
    }
    // The folder is expected to end in a slash, so the file is named ".metadata" inside it.
    std::ofstream(folder + ".metadata", std::ios::binary) << b;
}

// Builds the bytes of one entry. A tempo of zero or a loop length of zero leaves that key out
// altogether, so Packed(90, 0, 0) holds a tempo and no loop.
std::vector<u8> Packed(float bpm, u32 loopStart, u32 loopLength)
{
    Strova::Data::Dynamic metadata;
    if (bpm > 0) Nimbrel::SetMetaData(metadata, Nimbrel::Float32, Strova::Key("bpm"), bpm, false);
    if (loopLength)
    {
        // The loop is eight bytes, start then length, each lowest byte first: 1200 begins it as B0
        // 04 00 00.
        std::vector<u8> loop;
        for (u32 v : {loopStart, loopLength})
            for (int i = 0; i < 4; ++i)
                loop.push_back(u8(v >> (8 * i)));
        Nimbrel::SetMetaData(metadata, Nimbrel::Binary, Strova::Key("loop"),
                             Strova::ArrayViewOfType<const u8>(loop.data(), u32(loop.size())), false);
    }
    const Strova::Array<u8> bytes = Nimbrel::EncodeMetaData(metadata);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

class SampleMetaData : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
        // Needs the open library for its resources, and must come before the first Load, since it
        // hands over the factory that makes the samples.
        dsp = DSP::AquireLibrary(library->GetResources(), &Tessaline::Lirrow::Detail::CreateSample);
        Tessaline::Engine::RegisterSampleFormats();
        folder = home.Native("loops") + "/";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp: the sample library goes before the library whose
        // resources it was given, and both before the base fixture is torn down.
        dsp = Strova::Reference<Strova::Object>();
        library = Strova::Reference<Quib::Library>();
        LibraryFixture::TearDown();
    }
    const DSP::Sample& Load(const std::string& name) { return DSP::Sample::Retrieve(Wide(folder + name)); }

    Strova::Reference<Quib::Library> library;
    Strova::Reference<Strova::Object> dsp;
    std::string folder;
};
} // namespace

TEST(SideFileKey, IsTheDjb2OfTheNameAndTheLowerCaseExtension)
{
    using Tessaline::Lirrow::GetSideFileKey;
    EXPECT_EQ(GetSideFileKey(Strova::MakeView(L"Kick 01.WAV")), Strova::Key("Kick 01.wav").value);
    EXPECT_EQ(GetSideFileKey(Strova::MakeView(L"Kick 01.wav")), Strova::Key("Kick 01.wav").value);
    EXPECT_NE(GetSideFileKey(Strova::MakeView(L"kick 01.wav")), Strova::Key("Kick 01.wav").value) << "the name keeps its case";
    // A name without an extension still gets the dot in its key.
    EXPECT_EQ(GetSideFileKey(Strova::MakeView(L"Kick")), Strova::Key("Kick.").value);
}

TEST_F(SampleMetaData, TheSideFileGivesTempoAndLoop)
{
    WriteWav(folder + "Beat.wav", 48000, 48000);
    // The key is taken from the bare file name, without the folder.
    WriteSideFile(folder, {{Strova::Key("Beat.wav").value, Packed(97.5f, 1200, 24000)}});
    const Tessaline::Lirrow::SampleInfo& info = GetSampleInfo(Load("Beat.wav"));
    EXPECT_FLOAT_EQ(info.tempo, 97.5f);
    EXPECT_EQ(info.loopStart, 1200);
    EXPECT_EQ(info.loopLength, 24000);
    EXPECT_EQ(&GetSampleInfo(Load("Beat.wav")), &info) << "built once, then kept on the sample";
}

TEST_F(SampleMetaData, WithoutAnEntryTheTempoIsEstimatedFromTheLength)
{
    const struct
    {
        const char* name;
        u32 version;
        u32 count;
    } cases[] = {{"no side file", 0, ~0u}, {"another version", 1, ~0u}, {"a count past the entries", 0, 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, such as "Loop 05.wav" for the last, so a sample kept
        // from an earlier case can't answer for it.
        const std::string name = std::string("Loop ") + std::to_string(c.version) + std::to_string(c.count) + ".wav";
        WriteWav(folder + name, 88200, 44100);
        // Skipped for the first case alone. The last case replaces the file left by the second,
        // and the single entry belongs to another name.
        if (c.count != ~0u || c.version) WriteSideFile(folder, {{Strova::Key("Other.wav").value, Packed(90, 0, 0)}}, c.version, c.count);
        const DSP::Sample& sample = Load(name);
        ASSERT_EQ(sample.GetFrameCount(), 88200u);
        const double expected =
            Tessaline::Engine::BeatsToBpm(44100, 88200, Tessaline::Engine::EstimateNumBeats(44100, 88200));
        // Guards the comparison below: a tempo left at zero could otherwise match an estimate of
        // zero.
        ASSERT_GT(expected, 0.0);
        EXPECT_FLOAT_EQ(GetSampleInfo(sample).tempo, float(expected));
        EXPECT_EQ(GetSampleInfo(sample).loopLength, 0);
    }
}

// A sample known only by a relative name (an instrument's sample that was not found) has no
// folder: no side file is read or written for it in the working folder.
TEST_F(SampleMetaData, ASampleKnownByARelativeNameHasNoSideFile)
{
    WriteSideFile(folder, {{Strova::Key("Beat.wav").value, Packed(97.5f, 1200, 24000)}});
    const std::vector<unsigned char> before = Testing::ReadWholeFile(folder + ".metadata");
    const std::filesystem::path was = std::filesystem::current_path();
    // With the working folder set here, a bare "Beat.wav" would find the entry above if relative
    // names were looked up.
    std::filesystem::current_path(folder);
    // Restores the working folder on leaving the test by any path, as it is shared by the whole
    // process and later tests would inherit it.
    struct Back
    {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{was};
    EXPECT_EQ(Tessaline::Lirrow::GetSampleMetaData(Strova::MakeView(L"Beat.wav"))->GetEntries().GetSize(), 0u);
    EXPECT_FALSE(Tessaline::Lirrow::WriteSideFileEntry(Strova::MakeView(L"Beat.wav"), Strova::ArrayViewOfType<const u8>()));
    // Comparing the bytes also catches a write that changed the file and still returned false.
    EXPECT_EQ(Testing::ReadWholeFile(folder + ".metadata"), before);
    // Beside its sample the same entry is read.
    EXPECT_GT(Tessaline::Lirrow::GetSampleMetaData(Wide(folder + "Beat.wav").GetView())->GetEntries().GetSize(), 0u);
}
