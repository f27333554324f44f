/*
 * Writes short SFZ texts into a temporary instrument folder and compares what the reader makes of
 * them with expected numbers. The larger tests are tables run through one rig, whose samples are
 * put in place before the first text is read because trims and loops depend on the sample's
 * length. Tests that need only the parsed groups and zones use Read; those that also look at the
 * engine's groups use Import. Where the log matters, a captured channel is opened anew for each
 * case, so its line count belongs to that case alone.
 */
#include "orisca/tests/sfz_support.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"

#include <functional>
#include <sys/stat.h>

namespace OriscaTest
{
namespace
{
// Zone 0 of the last group, not of the file: in "<group> <group> <region>" it is the second
// group's zone. The text must have left at least one zone in that last group.
const SFZ::Zone& FirstZone(const SFZ& sfz) { return sfz.GetGroup(sfz.GetNumGroup() - 1).zones[0]; }
// Sums over the groups, so the result does not change when the reader parts one header's regions
// into several groups. Groups without regions add 0.
u32 ZoneCount(const SFZ& sfz)
{
    u32 n = 0;
    for (const SFZ::Group& g : sfz.groups)
        n += g.zones.GetSize();
    return n;
}

// One value read from a small file over a 1000-frame sample a.wav.
struct Case
{
    const char* text;
    // Returns double whatever the field's type, so flags, integers and floats fit one table; a
    // flag reads as 0 or 1.
    std::function<double(const SFZ&)> value;
    double expected;
    // Zero asks for an exact match, which suits keys, counts and flags. Values that come from a
    // power or a float division give their own tolerance.
    double tolerance = 0.0;
};

TEST(SfzReader, ReadsOpcodesAsRealFilesWriteThem)
{
    auto low = [](const SFZ& s) { return FirstZone(s).lowKey; };
    auto count = [](const SFZ& s) { return FirstZone(s).keyCount; };
    auto root = [](const SFZ& s) { return FirstZone(s).rootKey; };
    auto zones = [](const SFZ& s) { return ZoneCount(s); };
    auto groups = [](const SFZ& s) { return s.GetNumGroup(); };
    auto polyphony = [](const SFZ& s) { return s.polyphony; };
    // Reads the first group, while the zone helper below goes through FirstZone to the last one.
    // The two agree only for texts that make a single group.
    auto group = [](float SFZ::Group::*field) { return [field](const SFZ& s) { return s.GetGroup(0).*field; }; };
    // The generic member pointer accepts fields of any arithmetic type, so one helper serves
    // gains, frame numbers and flags.
    auto zone = [](auto SFZ::Zone::*field) { return [field](const SFZ& s) { return double(FirstZone(s).*field); }; };
    // Ranges count both ends: lokey=10 with an unreadable hikey falls back to 127 and gives 127 -
    // 10 + 1 = 118 keys. Note names are (octave + 1) * 12 plus the step, so g9 is 127 and db-1 is
    // 1. A loop end past the sample is held to its last frame: 999 - 10 + 1 = 990. An attack of
    // 0.1 s is 0.01 of the 10 s range, whose fourth root is 0.3162, and 20 s is held to 1. An
    // empty group keeps a sustain of 0.
    const Case cases[] = {
        // Note names: SFZ's middle C is c4; a lone key is the root too.
        {"<region> sample=a.wav key=c4", low, 60},
        {"<region> sample=a.wav key=c4", count, 1},
        {"<region> sample=a.wav key=c4", root, 60},
        {"<region> sample=a.wav key=36", root, 36},
        {"<region> sample=a.wav key=36 pitch_keycenter=40", root, 40},
        {"<region> sample=a.wav pitch_keycenter=c#4", root, 61},
        {"<region> sample=a.wav pitch_keycenter=g9", root, 127},
        // Flats are the natural below, whatever the octave's sign; b alone is the note B.
        {"<region> sample=a.wav pitch_keycenter=eb4", root, 63},
        {"<region> sample=a.wav pitch_keycenter=cb4", root, 59},
        {"<region> sample=a.wav key=Bb3", low, 58},
        {"<region> sample=a.wav key=b3", low, 59},
        {"<region> sample=a.wav lokey=db-1 hikey=c0", low, 1},
        {"<region> sample=a.wav", root, 60},
        // A word that names no key is the default: the lone key, else 60.
        {"<region> sample=a.wav pitch_keycenter=sample", root, 60},
        {"<region> sample=a.wav key=36 pitch_keycenter=sample", root, 36},
        {"<region> sample=a.wav lokey=10 hikey=top", count, 118},
        // A value runs up to the space before the next key: "hikey= 5" loses its value.
        {"<region> sample=a.wav lokey=1 hikey= 5", low, 1},
        {"<region> sample=a.wav lokey=1 hikey= 5", count, 127},
        {"<region> sample=a.wav LOKEY=3 lokey=7", low, 7},
        // Comments and tabs.
        {"<region> sample=a.wav hikey=60 // Piano C4\n", count, 61},
        {"<region> sample=a.wav\tlokey=10\thikey=20", count, 11},
        {"<region> sample=a.wav /* lokey=90 */ lokey=10", low, 10},
        {"<region> sample=a.wav\r\nlokey=10\r\nhikey=12\r\n", count, 3},
        // Headers are case-sensitive; unknown ones are ignored.
        {"<Region> sample=a.wav", zones, 0},
        {"<curve> <region> sample=a.wav <master> <region> sample=a.wav", zones, 2},
        {"<global> polyphony=8 <group> volume=-6 <region> sample=a.wav polyphony=4", polyphony, 4},
        {"<global> polyphony= <region> sample=a.wav", polyphony, 64},
        {"<region> sample=a.wav", polyphony, 64},
        // Groups: regions before the first group form one of their own.
        {"<region> sample=a.wav <group> <region> sample=a.wav", groups, 2},
        {"<group> <group> <region> sample=a.wav", groups, 2},
        {"<group> <group> <region> sample=a.wav", [](const SFZ& s) { return s.GetGroup(0).sustain; }, 0},
        {"", groups, 1},
        // Velocities, gain, trim and loop.
        {"<region> sample=a.wav lovel=10 hivel=20", zone(&SFZ::Zone::velocityCount), 11},
        {"<region> sample=a.wav", zone(&SFZ::Zone::velocityCount), 128},
        {"<region> sample=a.wav volume=-6", zone(&SFZ::Zone::gain), 0.501, 0.001},
        {"<region> sample=a.wav volume=-6dB", zone(&SFZ::Zone::gain), 0.501, 0.001},
        {"<region> sample=a.wav offset=100", zone(&SFZ::Zone::length), 900},
        {"<region> sample=a.wav offset=100 end=199", zone(&SFZ::Zone::length), 100},
        {"<region> sample=a.wav end=999 loop_start=10 loop_end=5000", zone(&SFZ::Zone::loopLength), 990},
        {"<region> sample=a.wav loopstart=10 loopend=19", zone(&SFZ::Zone::loopLength), 10},
        // Loop modes: no_loop is off whatever points are given; a loop without points is flagged.
        {"<region> sample=a.wav loop_mode=no_loop loop_start=100 loop_end=200", zone(&SFZ::Zone::loop), 0},
        {"<region> sample=a.wav loop_mode=loop_continuous", zone(&SFZ::Zone::loop), 1},
        {"<region> sample=a.wav loop_mode=loop_continuous", zone(&SFZ::Zone::loopRelease), 0},
        {"<region> sample=a.wav loop_mode=loop_continuous", zone(&SFZ::Zone::loopPoints), 0},
        {"<region> sample=a.wav loopmode=LOOP_SUSTAIN loop_end=50", zone(&SFZ::Zone::loopRelease), 1},
        {"<region> sample=a.wav loopmode=LOOP_SUSTAIN loop_end=50", zone(&SFZ::Zone::loopPoints), 1},
        {"<region> sample=a.wav loop_mode=one_shot", zone(&SFZ::Zone::loop), 0},
        {"<region> sample=a.wav loop_mode=one_shot", zone(&SFZ::Zone::loopRelease), 1},
        // The group header: times as the fourth root of the share of 10 s.
        {"<group> <region> sample=a.wav", group(&SFZ::Group::release), 0.3162, 0.0001},
        {"<group> <region> sample=a.wav", group(&SFZ::Group::decay), 0.3162, 0.0001},
        {"<group> ampeg_release=0 <region> sample=a.wav", group(&SFZ::Group::release), 0},
        {"<group> ampeg_attack=20 <region> sample=a.wav", group(&SFZ::Group::attack), 1},
        {"<group> ampeg_attack=0.1 <region> sample=a.wav", group(&SFZ::Group::attack), 0.3162, 0.0001},
        {"<group> pan=150 <region> sample=a.wav", group(&SFZ::Group::pan), 1},
        {"<group> pan=-50 <region> sample=a.wav", group(&SFZ::Group::pan), -0.5, 1e-6},
        {"<group> transpose=2 tune=50 <region> sample=a.wav", group(&SFZ::Group::pitch), 2.5, 1e-6},
        {"<group> ampeg_sustain=50 ampeg_veltrack=250 <region> sample=a.wav", group(&SFZ::Group::sustain), 0.5,
         1e-6},
        {"<group> ampeg_veltrack=250 <region> sample=a.wav", group(&SFZ::Group::velocityTracking), 1},
        {"<group> volume=-6 <region> sample=a.wav", group(&SFZ::Group::volume), -6},
    };
    SfzRig rig;
    rig.PutWav("a.wav");
    for (const Case& c : cases)
    {
        const std::unique_ptr<SFZ> sfz = rig.Read("t.sfz", c.text);
        EXPECT_NEAR(c.value(*sfz), c.expected, c.tolerance) << c.text;
    }
}

// Integer opcodes at the ends of 32 bits are held to their ranges before any sum is taken,
// and the zone still imports and plays (under the sanitizers an overflow ends the test).
TEST(SfzReader, IntegerOpcodesAreHeldToTheirRangesBeforeAnyArithmetic)
{
    // A double holds any 32-bit integer exactly, so even the limits can be compared with zero
    // tolerance.
    auto zone = [](auto SFZ::Zone::*field) { return [field](const SFZ& s) { return double(FirstZone(s).*field); }; };
    auto pitch = [](const SFZ& s) { return double(s.GetGroup(0).pitch); };
    auto polyphony = [](const SFZ& s) { return double(s.polyphony); };
    // Each value is held first and combined afterwards: lovel at the top becomes 127 and hivel at
    // the bottom 0, so the count is 0 - 127 + 1 = -126. Such negative results are what the reader
    // reports; the engine's zones are checked further down. A length one past the 32-bit limit
    // stays at 2147483647. Transpose stops at 127 semitones and tune at 96 semitones' worth of
    // cents, 223 together.
    const Case cases[] = {
        {"<region> sample=a.wav hivel=2147483647", zone(&SFZ::Zone::velocityCount), 128},
        {"<region> sample=a.wav lovel=0 hivel=2147483647", zone(&SFZ::Zone::velocityCount), 128},
        {"<region> sample=a.wav lovel=2147483647", zone(&SFZ::Zone::lowVelocity), 127},
        {"<region> sample=a.wav lovel=2147483647", zone(&SFZ::Zone::velocityCount), 1},
        {"<region> sample=a.wav lovel=-2147483648 hivel=-2147483648", zone(&SFZ::Zone::lowVelocity), 0},
        {"<region> sample=a.wav lovel=-2147483648 hivel=-2147483648", zone(&SFZ::Zone::velocityCount), 1},
        {"<region> sample=a.wav lovel=2147483647 hivel=-2147483648", zone(&SFZ::Zone::velocityCount), -126},
        {"<region> sample=a.wav lovel=99999999999 hivel=99999999999", zone(&SFZ::Zone::velocityCount), 1},
        {"<region> sample=a.wav offset=-2147483648", zone(&SFZ::Zone::start), 0},
        {"<region> sample=a.wav offset=-2147483648", zone(&SFZ::Zone::length), 1000},
        {"<region> sample=a.wav offset=2147483647", zone(&SFZ::Zone::length), 1000.0 - 2147483647},
        {"<region> sample=a.wav offset=2147483647 end=-2147483648", zone(&SFZ::Zone::length), INT32_MIN},
        {"<region> sample=a.wav end=2147483647", zone(&SFZ::Zone::length), 2147483647},
        {"<region> sample=a.wav loop_start=-2147483648 loop_end=10", zone(&SFZ::Zone::loopStart), 0},
        {"<region> sample=a.wav loop_start=-2147483648 loop_end=10", zone(&SFZ::Zone::loopLength), 11},
        {"<region> sample=a.wav loop_start=2147483647 loop_end=2147483647", zone(&SFZ::Zone::loopPoints), 0},
        {"<region> sample=a.wav end=-2147483648 loop_end=-2147483648", zone(&SFZ::Zone::loopPoints), 0},
        {"<region> sample=a.wav key=2147483647 pitch_keycenter=-2147483648", zone(&SFZ::Zone::lowKey), 127},
        {"<region> sample=a.wav key=2147483647 pitch_keycenter=-2147483648", zone(&SFZ::Zone::rootKey), 0},
        {"<region> sample=a.wav lokey=c-2147483648 hikey=c2147483647", zone(&SFZ::Zone::keyCount), 128},
        {"<group> transpose=2147483647 tune=2147483647 <region> sample=a.wav", pitch, 127 + 96},
        {"<group> transpose=-2147483648 tune=-2147483648 <region> sample=a.wav", pitch, -127 - 96},
        {"<region> sample=a.wav transpose=-2147483648", [](const SFZ& s) { return double(FirstZone(s).pitch); }, -127},
        {"<global> polyphony=2147483647 <region> sample=a.wav", polyphony, 65535},
        {"<global> polyphony=-2147483648 <region> sample=a.wav", polyphony, 0},
    };
    SfzRig rig;
    rig.PutWav("a.wav");
    for (const Case& c : cases)
    {
        // Import rather than Read, since the checks after it need the zones the engine built from
        // these values.
        const std::unique_ptr<SFZ> sfz = rig.Import("t.sfz", c.text);
        EXPECT_NEAR(c.value(*sfz), c.expected, c.tolerance) << c.text;
        rig.Run();
        // The engine holds what it was given to the sample and to MIDI's ranges.
        for (Group* g : rig.Groups())
            for (Zone* z : SfzRig::Zones(*g))
            {
                // The sample has 1000 frames. An offset of 2147483647 gives the reader a negative
                // length, and the engine's trim must still lie within the sample.
                const SamplerV3::FrameRange trim = z->GetTrim();
                EXPECT_GE(trim.start, 0) << c.text;
                // The sum is taken in 64 bits so that a wrong start or length shows as a failure
                // instead of overflowing in the test itself.
                EXPECT_LE(Strova::s64(trim.start) + trim.length, 1000) << c.text;
                const u32 range = OriscaX::GetKeyVelRange(*z);
                // Lowest velocity sits in bits 16 to 23 and the velocity count above it. The two
                // may add up to 128 at most: lowest velocity 127 leaves room for a count of 1.
                EXPECT_LE(((range >> 16) & 0xFF) + (range >> 24), 128u) << c.text;
            }
    }
}

TEST(SfzReader, SamplePathsKeepSpacesAndUtf8AndAreFoundBesideTheFileAndInItsDefaultPath)
{
    SfzRig rig;
    rig.PutWav("inst/Piano C4.wav", 100);
    rig.PutWav("inst/sub/b.wav", 200);
    rig.PutWav("samples/c.wav", 300);
    // A hex escape in a C++ literal runs on through any hex digits after it. Here a "t" and a dot
    // end the escapes; a name with a letter from a to f in that place would need the literal
    // split.
    rig.PutWav("inst/\xC3\xA9t\xC3\xA9.wav", 400);
    // The default path is relative to the SFZ file's folder, so "..\\samples\\" leads from inst to
    // samples. The regions cover a name with a space followed by another opcode, a subfolder, the
    // default path, UTF-8, an absent file and a cut UTF-8 letter.
    const std::unique_ptr<SFZ> sfz = rig.Read("inst/t.sfz",
                                              "<control> default_path=..\\samples\\\n"
                                              "<region> sample=Piano C4.wav lokey=60\n"
                                              "<region> sample=.\\sub\\b.wav\n"
                                              "<region> sample=c.wav\n"
                                              "<region> sample=\xC3\xA9t\xC3\xA9.wav\n"
                                              "<region> sample=gone.wav\n"
                                              "<region> sample=x\xC3\n");
    ASSERT_EQ(sfz->GetNumGroup(), 1u);
    const Strova::Array<SFZ::Zone>& zones = sfz->GetGroup(0).zones;
    ASSERT_EQ(zones.GetSize(), 6u);
    // The four files differ in length, so the frame count tells which one a region was given.
    const u32 frames[4] = {100, 200, 300, 400};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(zones[i].sample->missing) << i;
        EXPECT_EQ(zones[i].sample->GetFrameCount(), frames[i]) << i;
    }
    // The path ended before "lokey", though it contains a space itself.
    EXPECT_EQ(zones[0].lowKey, 60);
    EXPECT_EQ(W(zones[0].sample->GetName()), W(rig.folder.Wide("inst/Piano C4.wav")));
    // Compares only the last eight characters, from the slash on, because the folder before them
    // differs from run to run.
    const std::wstring utf8 = W(zones[3].sample->GetName());
    EXPECT_EQ(utf8.substr(utf8.size() - 8), L"/\u00E9t\u00E9.wav");
    // Not found: a missing sample under the path as written, so it can be located later.
    EXPECT_TRUE(zones[4].sample->missing);
    EXPECT_EQ(W(zones[4].sample->GetName()), L"gone.wav");
    // A byte left over from a cut UTF-8 letter stands for itself.
    EXPECT_EQ(W(zones[5].sample->GetName()), L"x\u00C3");
}

// A region's sample that names no regular file (a FIFO with no writer, a folder, a device)
// is a missing sample, offered for locating like one that does not exist; nothing waits on it.
TEST(SfzReader, SamplesThatAreNoRegularFilesAreMissing)
{
    SfzRig rig;
    rig.PutWav("inst/a.wav", 100);
    // Opening a FIFO for reading normally blocks until something writes to it, so a reader that
    // tried would hang the test. The WAV is put first because the folder has to exist by now.
    ASSERT_EQ(mkfifo(rig.folder.Native("inst/pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directories(rig.folder.Native("inst/folder.wav"));
    // The link itself looks like an ordinary name; only its target shows that it is a device, and
    // one whose data has no end.
    std::filesystem::create_symlink("/dev/zero", rig.folder.Native("inst/zero.wav"));
    // The last region reaches the same FIFO by way of the parent folder, so the check must hold
    // for the resolved file and not just for plain names.
    const std::unique_ptr<SFZ> sfz = rig.Read("inst/t.sfz",
                                              "<region> sample=a.wav\n"
                                              "<region> sample=pipe.wav\n"
                                              "<region> sample=folder.wav\n"
                                              "<region> sample=zero.wav\n"
                                              "<region> sample=../inst/pipe.wav\n");
    const Strova::Array<SFZ::Zone>& zones = sfz->GetGroup(0).zones;
    ASSERT_EQ(zones.GetSize(), 5u);
    EXPECT_FALSE(zones[0].sample->missing);
    // Zone 0 is the control: a regular file in the same folder still loads.
    for (u32 i = 1; i < 5; ++i)
        EXPECT_TRUE(zones[i].sample->missing) << i;
    EXPECT_TRUE(rig.pool->HasMissingItems());
}

TEST(SfzReader, SameRelativeNameInTwoFoldersLoadsTwoSamples)
{
    // Both files are read through one rig and its samples stay alive, so a sample looked up by the
    // name as written would give the second file 100 frames instead of 200.
    SfzRig rig;
    rig.PutWav("one/a.wav", 100);
    rig.PutWav("two/a.wav", 200);
    const std::unique_ptr<SFZ> first = rig.Read("one/t.sfz", "<region> sample=a.wav");
    const std::unique_ptr<SFZ> second = rig.Read("two/t.sfz", "<region> sample=a.wav");
    EXPECT_EQ(FirstZone(*first).sample->GetFrameCount(), 100u);
    EXPECT_EQ(FirstZone(*second).sample->GetFrameCount(), 200u);
}

TEST(SfzReader, LeavesTheStreamAndTheLocatorsAsTheyWere)
{
    SfzRig rig;
    // The sample is not put in the folder, yet the region still gives a zone with a missing
    // sample. The four bytes in front make the SFZ text start away from position 0.
    const std::string text = "junk<region> sample=a.wav";
    rig.Put("t.sfz", text);
    Strova::File::InStream stream = Strova::File::ReadMemory(
        Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
    u8 skipped[4];
    // Starting at position 4 tells a reader that returns to where it began from one that rewinds
    // to the beginning.
    stream.Read(skipped, 4);
    // The list is counted by walking it; the cast to void only keeps the unused loop variable from
    // causing a warning.
    u32 locators = 0;
    for (const auto& l : rig.files->GetList())
        (void)l, ++locators;
    const SFZ sfz(rig.folder.Wide("t.sfz").GetView(), stream, *rig.files);
    EXPECT_EQ(ZoneCount(sfz), 1u);
    // Position and remaining count are separate state, and both must be back: position 4, with the
    // text's length less 4 still to read.
    EXPECT_EQ(stream.remaining, text.size() - 4);
    EXPECT_EQ(stream.file->GetPosition(), 4u);
    u32 after = 0;
    for (const auto& l : rig.files->GetList())
        (void)l, ++after;
    // A locator left behind by the reader would go on taking part in later file lookups.
    EXPECT_EQ(after, locators);
}
// "volume" is held to the SFZ range, -144 to +6 dB, in group headers, +6 dB being the top of
// the group's Gain; a region's may reach +12 dB, the top of a zone's gain in the map editor.
TEST(SfzReader, VolumeIsHeldToTheFormatsRange)
{
    // Decibels to a linear factor, nearly 10^(db / 20): 6 dB gives about 1.995 and 12 dB about
    // 3.98.
    const auto gain = [](double db) { return std::pow(2.0, db * 0.16609839); };
    // Replaces the file's wider Case within this test. The gain is the zone's linear factor and
    // the volume is the group's value in decibels, so volume=9 gives gain(9) for the region but 6
    // for the group. The longest number is beyond a float's range and 1e400 beyond a double's;
    // both must end at the upper limit.
    struct Case
    {
        const char* text;
        double gain, volume;
    } cases[] = {
        {"<group> volume=100 <region> sample=a.wav volume=100", gain(12), 6},
        {"<group> volume=800 <region> sample=a.wav volume=800", gain(12), 6},
        {"<group> volume=99999999999999999999999999999999999999999 <region> sample=a.wav volume=1e400", gain(12), 6},
        {"<group> volume=-200 <region> sample=a.wav volume=-1000", gain(-144), -144},
        {"<group> volume=6 <region> sample=a.wav volume=6", gain(6), 6},
        {"<group> volume=9 <region> sample=a.wav volume=9", gain(9), 6},
        {"<group> volume=12 <region> sample=a.wav volume=12", gain(12), 6},
        {"<group> volume=-144 <region> sample=a.wav volume=-144", gain(-144), -144},
        {"<group> volume=-3 <region> sample=a.wav volume=3", gain(3), -3},
    };
    SfzRig rig;
    rig.PutWav("a.wav");
    for (const Case& c : cases)
    {
        const std::unique_ptr<SFZ> sfz = rig.Import("t.sfz", c.text);
        // The tolerance is relative because gain(-144) is about 6e-8: a fixed 0.001 would accept
        // zero or a gain many times too large.
        EXPECT_NEAR(FirstZone(*sfz).gain, c.gain, c.gain * 1e-3) << c.text;
        EXPECT_EQ(sfz->GetGroup(0).volume, c.volume) << c.text;
        // At the upper limit the engine's normalized parameter should sit at its top, 1; other
        // volumes are compared only in decibels.
        if (c.volume == 6)
        {
            // The table exponent leaves +6 dB a hair below the top.
            EXPECT_NEAR(rig.Groups()[0]->parameters->GetStorage().GetValue(2).AsFloat(), 1.0f, 1e-3f) << c.text;
        }
    }
}

// A loop that starts on or past the sample's last frame, or after its own end, would become
// one frame holding one value: the zone has no loop, and one line says why.
TEST(SfzReader, ALoopOutsideTheSampleGivesNoLoop)
{
    // When the loop is refused, start and length are expected to be the zone's trim: offset=100
    // end=300 leaves 100 and 300 - 100 + 1 = 201. The limit is the last frame: 998 to 999 is a
    // loop of two frames, while a start at 999 is none. A one-frame loop inside the sample, 500 to
    // 500, is kept.
    struct Case
    {
        const char* points;
        bool loop;
        Strova::s32 start, length;
    } cases[] = {
        {"loop_start=999", false, 0, 1000},
        {"loop_start=999 loop_end=999", false, 0, 1000},
        {"loop_start=5000 loop_end=6000", false, 0, 1000},
        {"loop_start=500 loop_end=400", false, 0, 1000},
        {"offset=100 end=300 loop_start=400", false, 100, 201},
        {"loop_start=998 loop_end=999", true, 998, 2},
        {"loop_start=10 loop_end=5000", true, 10, 990},
        {"loop_start=500 loop_end=500", true, 500, 1},
    };
    SfzRig rig;
    rig.PutWav("a.wav");
    for (const Case& c : cases)
    {
        // Opened before the import and closed at the end of each case, so lines from one case
        // cannot be counted in the next.
        Testing::CapturedChannel log(Zove::Core::GetLog());
        // Looping is asked for in each case, so a zone without a loop can only come from its
        // points.
        const std::string text = std::string("<region> sample=a.wav loop_mode=loop_continuous ") + c.points;
        const std::unique_ptr<SFZ> sfz = rig.Import("t.sfz", text);
        const SFZ::Zone& zone = FirstZone(*sfz);
        EXPECT_EQ(zone.loop, c.loop) << c.points;
        EXPECT_EQ(zone.loopStart, c.start) << c.points;
        EXPECT_EQ(zone.loopLength, c.length) << c.points;
        EXPECT_EQ(log.Get().size(), c.loop ? 0u : 1u) << c.points;
        // The count check above does not stop the test when it fails, so the log is tested for
        // being empty before its first line is used.
        if (!c.loop && !log.Get().empty())
        {
            EXPECT_EQ(log.Count("a.wav loop from"), 1) << log.Get()[0];
        }
        // The engine's zone is checked as well as the parsed one, since the flag and the length
        // have to survive the import.
        const SamplerV3::FrameRange loop = rig.Zones(*rig.Groups()[0])[0]->GetLoop();
        EXPECT_EQ(rig.Zones(*rig.Groups()[0])[0]->LoopEnabled(), c.loop) << c.points;
        if (c.loop)
        {
            EXPECT_EQ(loop.length, c.length) << c.points;
        }
    }
}

// Many headers stop at a bound: what was read before it is kept, and one line says so.
// A region's own envelope and pan override its group's. The engine keeps them per group, so
// the regions that ask for another are parted into groups made like theirs; the group's volume
// and pitch stay, the regions' own being their zones'.
TEST(SfzReader, ARegionsEnvelopeAndPanOverrideItsGroups)
{
    SfzRig rig;
    rig.PutWav("a.wav", 1000);
    // The engine's time scale: milliseconds held to 10 s, as a share of 10 s, then the fourth
    // root. 500 ms gives 0.05^0.25, about 0.473, and 2000 ms about 0.669.
    const auto time = [](double ms) { return float(std::pow(std::min(ms, 10000.0) * 0.0001, 0.25)); };
    // Keys 61 and 64 ask for the same release and meet in one group although 63 lies between them;
    // 63 has a pan of its own and stands apart. The volume on key 61 parts nothing, as gain
    // belongs to the zone. Both regions under the second header ask for the same envelope, so that
    // header gives one group and no empty one beside it.
    const std::unique_ptr<SFZ> sfz = rig.Read("t.sfz", "<group> volume=-3 transpose=2 ampeg_release=0.5 pan=10\n"
                                                       "<region> sample=a.wav key=60\n"
                                                       "<region> sample=a.wav key=61 ampeg_release=2 volume=-6\n"
                                                       "<region> sample=a.wav key=62\n"
                                                       "<region> sample=a.wav key=63 ampeg_release=2 pan=-50\n"
                                                       "<region> sample=a.wav key=64 ampeg_release=2\n"
                                                       "<group> <region> sample=a.wav key=70 ampeg_attack=1 "
                                                       "ampeg_sustain=50\n<region> sample=a.wav key=71 "
                                                       "ampeg_attack=1 ampeg_sustain=50");
    // The order matters too: the regions that keep their header's values come first, then the
    // parted groups by first appearance, then the next header's.
    struct Expected
    {
        std::vector<Strova::s32> keys;
        float pan, attack, sustain, release, volume, pitch;
    } const expected[] = {
        {{60, 62}, 0.1f, 0.0f, 1.0f, time(500), -3.0f, 2.0f},
        {{61, 64}, 0.1f, 0.0f, 1.0f, time(2000), -3.0f, 2.0f},
        {{63}, -0.5f, 0.0f, 1.0f, time(2000), -3.0f, 2.0f},
        {{70, 71}, 0.0f, time(1000), 0.5f, time(100), 0.0f, 0.0f},
    };
    // Stops here on a mismatch, since the loop indexes the expected values by group number.
    ASSERT_EQ(sfz->GetNumGroup(), std::size(expected));
    for (u32 g = 0; g < sfz->GetNumGroup(); ++g)
    {
        const SFZ::Group& group = sfz->GetGroup(g);
        const Expected& e = expected[g];
        std::vector<Strova::s32> keys;
        for (const SFZ::Zone& zone : group.zones)
            keys.push_back(zone.lowKey);
        EXPECT_EQ(keys, e.keys) << g;
        EXPECT_FLOAT_EQ(group.pan, e.pan) << g;
        EXPECT_FLOAT_EQ(group.attack, e.attack) << g;
        EXPECT_FLOAT_EQ(group.sustain, e.sustain) << g;
        EXPECT_FLOAT_EQ(group.release, e.release) << g;
        EXPECT_FLOAT_EQ(group.volume, e.volume) << g;
        EXPECT_FLOAT_EQ(group.pitch, e.pitch) << g;
        // No text here sets a decay, so it must stay at the default 100 ms, about 0.316, also in
        // the groups made by parting.
        EXPECT_NEAR(group.decay, time(100), 1e-6) << g;
    }
    // Group 1 starts with key 61. Its -6 dB gives about 0.501 by itself; the group's -3 dB stays
    // with the group and is not multiplied in.
    EXPECT_NEAR(sfz->GetGroup(1).zones[0].gain, std::pow(2.0, -6.0 / 6.0206), 1e-3) << "the region's own volume";
}

TEST(SfzReader, GlobalSettingsAreTheBaseOfEveryGroup)
{
    SfzRig rig;
    rig.PutWav("a.wav", 1000);
    const auto time = [](double ms) { return float(std::pow(std::min(ms, 10000.0) * 0.0001, 0.25)); };
    // Pitch is in semitones with the tune's cents included: transpose=1 tune=50 reads as 1.5.
    struct Expected
    {
        float release, volume, pitch, pan;
    };
    // One expected entry per group, in file order. A group's own opcode replaces the global one
    // instead of adding to it: volume=-3 under a global -6 gives -3, while the next group, with no
    // volume of its own, keeps -6.
    struct File
    {
        const char* text;
        std::vector<Expected> groups;
    } const files[] = {
        // The same global release with and without a group header sounds the same.
        {"<global> ampeg_release=1 <region> sample=a.wav", {{time(1000), 0.0f, 0.0f, 0.0f}}},
        {"<global> ampeg_release=1 <group> <region> sample=a.wav", {{time(1000), 0.0f, 0.0f, 0.0f}}},
        // Every group takes the global values; its own override them, one by one.
        {"<global> ampeg_release=2 volume=-6 transpose=1 tune=50 pan=20 polyphony=9\n"
         "<group> volume=-3 <region> sample=a.wav\n<group> ampeg_release=0 pan=-40 <region> sample=a.wav",
         {{time(2000), -3.0f, 1.5f, 0.2f}, {0.0f, -6.0f, 1.5f, -0.4f}}},
        // A later global is the base of the groups after it; regions keep overriding theirs.
        {"<global> ampeg_release=1 <group> <region> sample=a.wav\n"
         "<global> volume=-12 <group> <region> sample=a.wav ampeg_release=3",
         {{time(1000), 0.0f, 0.0f, 0.0f}, {time(3000), -12.0f, 0.0f, 0.0f}}},
        // Regions before the first group see the global header as their own group's text.
        {"<global> ampeg_release=1 <region> sample=a.wav <group> pan=50 <region> sample=a.wav",
         {{time(1000), 0.0f, 0.0f, 0.0f}, {time(1000), 0.0f, 0.0f, 0.5f}}},
        // Opcodes after the first region are the region's, not every group's.
        {"<global> <group> <region> sample=a.wav ampeg_release=4 <group> <region> sample=a.wav",
         {{time(4000), 0.0f, 0.0f, 0.0f}, {time(100), 0.0f, 0.0f, 0.0f}}},
    };
    for (const File& file : files)
    {
        const std::unique_ptr<SFZ> sfz = rig.Read("t.sfz", file.text);
        ASSERT_EQ(sfz->GetNumGroup(), file.groups.size()) << file.text;
        for (u32 g = 0; g < sfz->GetNumGroup(); ++g)
        {
            const SFZ::Group& group = sfz->GetGroup(g);
            const Expected& e = file.groups[g];
            // Each text gives its groups one region apiece, so a region put in the wrong group
            // shows here even when the values happen to agree.
            EXPECT_EQ(group.zones.GetSize(), 1u) << file.text << " group " << g;
            EXPECT_NEAR(group.release, e.release, 1e-6) << file.text << " group " << g;
            EXPECT_FLOAT_EQ(group.volume, e.volume) << file.text << " group " << g;
            EXPECT_FLOAT_EQ(group.pitch, e.pitch) << file.text << " group " << g;
            EXPECT_FLOAT_EQ(group.pan, e.pan) << file.text << " group " << g;
            // Decay appears in none of the texts, so a global header that sets other envelope
            // times must leave it at its default.
            EXPECT_NEAR(group.decay, time(100), 1e-6) << file.text << " group " << g;
        }
    }
}

TEST(SfzReader, GroupsAndRegionsStopAtABound)
{
    SfzRig rig;
    rig.PutWav("a.wav", 10);
    std::string groups;
    // Well past the group limit, with an opcode and a region in each group, so the groups kept can
    // be checked for being complete.
    for (u32 i = 0; i < 20000; ++i)
        groups += "<group> volume=-1 <region> sample=a.wav\n";
    // Headers with no region, space or line break between them still count towards the limit, and
    // give groups without zones.
    std::string oneLine;
    for (u32 i = 0; i < 100000; ++i)
        oneLine += "<group>";
    std::string regions = "<group> volume=-2 ";
    // Ten regions too many in one group, then another group. Reading has to end at the region
    // limit, so the group after it must not appear and the group count stays 1.
    for (u32 i = 0; i < SFZ::kMaxRegions + 10; ++i)
        regions += "<region> sample=a.wav ";
    regions += "<group> <region> sample=a.wav";
    std::string exact;
    // Exactly as many groups as allowed: all are kept and nothing is logged, which puts the limit
    // at the first header beyond it.
    for (u32 i = 0; i < SFZ::kMaxGroups; ++i)
        exact += "<group> <region> sample=a.wav ";
    // The text is held by reference to avoid copying these long strings, so they must outlive the
    // table. A null line means that no message is expected.
    struct Case
    {
        const std::string& text;
        u32 groups, zones;
        float volume;
        const char* line;
    } cases[] = {
        {groups, SFZ::kMaxGroups, SFZ::kMaxGroups, -1, "holds more than 4096 groups - the rest is not read"},
        {oneLine, SFZ::kMaxGroups, 0, 0, "holds more than 4096 groups - the rest is not read"},
        {regions, 1, SFZ::kMaxRegions, -2, "holds more than 65535 regions - the rest is not read"},
        {exact, SFZ::kMaxGroups, SFZ::kMaxGroups, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        Testing::CapturedChannel log(Zove::Core::GetLog());
        const std::unique_ptr<SFZ> sfz = rig.Read("many.sfz", c.text);
        ASSERT_EQ(sfz->GetNumGroup(), c.groups);
        EXPECT_EQ(ZoneCount(*sfz), c.zones);
        // The first group's volume shows that what was read before the limit is kept and not
        // thrown away with the rest.
        EXPECT_EQ(sfz->GetGroup(0).volume, c.volume);
        if (c.line)
        {
            ASSERT_EQ(log.Get().size(), 1u);
            // The whole line is compared, path included. The expected texts spell out 4096 and
            // 65535, so a change to either limit has to be made there as well.
            EXPECT_EQ(log.Get()[0], "SFZ " + rig.folder.Native("many.sfz") + " " + c.line);
        }
        else
        {
            EXPECT_TRUE(log.Get().empty());
        }
    }
}
} // namespace
} // namespace OriscaTest
