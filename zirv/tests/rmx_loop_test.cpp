/*
 * Parses small XML loop elements and checks the slices, steps, tempo, names and shifts that the
 * RMX functions draw from them. Loop wraps an element in a suite and parses it, and Layout passes
 * the result on to ReadRmxLoopLayout. Both readers fill an RmxLoop and return null on success or
 * an error text on failure.
 */
#include "zirv/rmx_loop.h"

#include "strova/file/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Strova;

// The loop pointer refers into the tree that root owns, so it is valid just as long as the
// Document is kept. Returning a Document by value is fine, because the tree stays where it is on
// the heap.
struct Document
{
    Reference<Data::Dynamic> root{new (*Strova::Detail::kStandardAllocator) Data::Dynamic()};
    const Data::Dynamic* loop = nullptr;
};

// Drops what the parser reports, so malformed XML shows up only through the checks that follow.
struct Ignore : File::ErrorHandler
{
    void OnError(ArrayViewOfType<const u8>) const override {}
};

// The first loop of a suite made of the given loop element.
Document Loop(const std::string& element)
{
    Document document;
    const std::string text = "<LOOPSUITE>" + element + "</LOOPSUITE>";
    File::xmlimpl.OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())),
                           *document.root, Ignore());
    const Data::Dynamic& suite = File::XML::GetChildByTag(*document.root, "LOOPSUITE");
    EXPECT_EQ(Zirv::CountChildElements(suite), 1u);
    document.loop = &Zirv::GetChildElement(suite, 0);
    return document;
}

const char* Layout(const std::string& element, Zirv::RmxLoop& loop)
{
    // The parsed tree is gone once this returns, so neither the error text nor the filled loop may
    // point into it.
    Document document = Loop(element);
    return Zirv::ReadRmxLoopLayout(*document.loop, loop);
}

// TEMPO spells the bits of a float in hex: 42F00000 is 120.0. The steps stand in reverse, so
// SLICEINDEX and not their order must tie them to the slices. END is inclusive, so the two steps
// cover 96 + 96 = 192 ticks, or 2 beats.
const std::string kSteps = R"(<SLICESEQ TEMPO="42F00000" TICKSPERQUARTER="96">
    <SLICESEQSTEP SLICEINDEX="1" BEGIN="96" END="191"/>
    <SLICESEQSTEP SLICEINDEX="0" BEGIN="0" END="95"/></SLICESEQ>)";

TEST(RmxLoop, ReadsSlicesStepsTempoAndBeats)
{
    Zirv::RmxLoop loop;
    // The unknown element between the slices must not take an index, or the second slice would be
    // missed.
    const char* error = Layout("<LOOP NAME=\"a\"><SLICE BEGIN=\"0\"/><IGNORED/><SLICE BEGIN=\"500\"/>" + kSteps + "</LOOP>", loop);
    ASSERT_EQ(error, nullptr) << error;
    ASSERT_EQ(loop.slices.GetSize(), 2u);
    EXPECT_EQ(loop.slices[1].start, 500);
    EXPECT_EQ(loop.slices[1].stepBegin, 96);
    EXPECT_EQ(loop.slices[1].stepEnd, 191);
    EXPECT_TRUE(loop.hasTempo);
    EXPECT_FLOAT_EQ(loop.beatsPerSecond, 2.0f) << "120 beats a minute";
    EXPECT_EQ(loop.ppq, 96);
    EXPECT_EQ(loop.ticks, 192);
    EXPECT_FLOAT_EQ(loop.beats, 2.0f);
}

TEST(RmxLoop, ATempoOfOtherThanFourBytesIsNoTempoAndTheLastSequenceCounts)
{
    Zirv::RmxLoop loop;
    // Six hex digits make three bytes, too few for a float, so the tempo is passed over without an
    // error.
    ASSERT_EQ(Layout(R"(<L><SLICE BEGIN="0"/><SLICESEQ TEMPO="42F000" TICKSPERQUARTER="1">
        <SLICESEQSTEP SLICEINDEX="0" BEGIN="0" END="3"/></SLICESEQ></L>)", loop), nullptr);
    EXPECT_FALSE(loop.hasTempo);
    // The first sequence has a tempo but no steps. The second replaces its 5 ticks a quarter with
    // 2, and its 4 ticks then make 2 beats.
    ASSERT_EQ(Layout(R"(<L><SLICE BEGIN="0"/><SLICESEQ TEMPO="42F00000" TICKSPERQUARTER="5"/>
        <SLICESEQ TICKSPERQUARTER="2"><SLICESEQSTEP SLICEINDEX="0" BEGIN="0" END="3"/></SLICESEQ></L>)", loop), nullptr);
    EXPECT_TRUE(loop.hasTempo) << "an earlier sequence's tempo stays";
    EXPECT_EQ(loop.ppq, 2);
    EXPECT_FLOAT_EQ(loop.beats, 2.0f);
}

TEST(RmxLoop, FailuresNameWhatIsWrong)
{
    // The cases follow the layout's demands: slices, a sequence, ticks a quarter, one step for
    // each slice, and a length above zero. In the last two the step spans 4 - 5 + 1 = 0 and 0 - 9
    // + 1 = -8 ticks.
    const struct
    {
        const char* element;
        const char* text;
    } cases[] = {
        {"<L><SLICESEQ TICKSPERQUARTER=\"4\"/></L>", "Parse Error ('positions')"},
        {"<L><SLICE BEGIN=\"0\"/></L>", "Parse Error ('psequence')"},
        {"<L><SLICE BEGIN=\"0\"/><SLICESEQ/></L>", "Parse Error ('ppq')"},
        {"<L><SLICE BEGIN=\"0\"/><SLICESEQ TICKSPERQUARTER=\"0\"/></L>", "Parse Error ('ppq')"},
        // An index past the slices is ignored, so the count no longer matches.
        {"<L><SLICE/><SLICESEQ TICKSPERQUARTER=\"4\"><SLICESEQSTEP SLICEINDEX=\"1\"/></SLICESEQ></L>",
         "Parse Error ('nstep == positions.GetSize()')"},
        {"<L><SLICE/><SLICESEQ TICKSPERQUARTER=\"4\"><SLICESEQSTEP SLICEINDEX=\"-1\"/></SLICESEQ></L>",
         "Parse Error ('nstep == positions.GetSize()')"},
        {"<L><SLICE/><SLICESEQ TICKSPERQUARTER=\"4\"><SLICESEQSTEP SLICEINDEX=\"0\" BEGIN=\"5\" END=\"4\"/></SLICESEQ></L>",
         "Parse Error ('nbeats')"},
        {"<L><SLICE/><SLICESEQ TICKSPERQUARTER=\"4\"><SLICESEQSTEP SLICEINDEX=\"0\" BEGIN=\"9\" END=\"0\"/></SLICESEQ></L>",
         "Parse Error ('nbeats')"},
    };
    for (const auto& c : cases)
    {
        Zirv::RmxLoop loop;
        const char* error = Layout(c.element, loop);
        EXPECT_STREQ(error ? error : "(none)", c.text) << c.element;
    }
}

TEST(RmxLoop, NamesThatLeaveTheOutputFolderFail)
{
    const struct
    {
        // A std::string with an explicit length, since the last case holds a zero byte at which a
        // plain C string would end. The 10 counts that byte too.
        std::string attributes;
        bool ok;
    } cases[] = {
        {R"(NAME="Funk 01" START="10" STOP="99")", true},
        {R"(NAME="...")", true},
        {R"(NAME="")", false},
        {"", false},
        {R"(NAME=".")", false},
        {R"(NAME="..")", false},
        {R"(NAME="../x")", false},
        {R"(NAME="a/b")", false},
        {R"(NAME="a\b")", false},
        {std::string("NAME=\"a\0b\"", 10), false},
    };
    for (const auto& c : cases)
    {
        Document document = Loop("<L " + c.attributes + "/>");
        Zirv::RmxLoop loop;
        const char* error = Zirv::ReadRmxLoopName(*document.loop, loop);
        if (c.ok)
            EXPECT_EQ(error, nullptr) << c.attributes;
        else
            EXPECT_STREQ(error ? error : "(none)", "Parse Error ('name')") << c.attributes;
    }
    // The character references come out of the parser as UTF-8, so the name has to be decoded
    // rather than widened byte by byte.
    Document document = Loop(R"(<L NAME="Caf&#233; &#x1F600;" START="10" STOP="99"/>)");
    Zirv::RmxLoop loop;
    EXPECT_EQ(Zirv::ReadRmxLoopName(*document.loop, loop), nullptr);
    EXPECT_EQ(loop.start, 10);
    EXPECT_EQ(loop.stop, 99);
    EXPECT_EQ(std::wstring(loop.name.GetData(), loop.name.GetSize()), L"Caf\u00E9 \U0001F600") << "UTF-8 read as such";
}

TEST(RmxLoop, ShiftsAreMeasuredFromTheTrimStart)
{
    // Steps of a 4-tick loop over a 1000-frame trim: the second slice starts 250 frames in
    // but its step begins half-way, so it plays 250 frames late.
    const Zirv::RmxSlice early{250, 2, 3};
    // The step begins at 2 / 4 x 1000 = 500 frames and the audio at 250, so the shift is 500 - 250
    // = 250.
    EXPECT_EQ(Zirv::RmxShift(early, 4, 0, 1000), 250);
    // The slice's start is taken relative to the trim, 1250 - 1000 = 250. The last argument is the
    // trim's length, not its end.
    EXPECT_EQ(Zirv::RmxShift(Zirv::RmxSlice{1250, 2, 3}, 4, 1000, 1000), 250) << "a START of 1000 changes nothing";
    EXPECT_EQ(Zirv::RmxShift(Zirv::RmxSlice{500, 2, 3}, 4, 0, 1000), 0) << "steps that follow the audio";
    // 1 / 8 x 4 = 0.5 and, below, 3 / 8 x 4 = 1.5. The pair tells rounding to even from rounding
    // halves up, which would give 1 here, and from truncation, which would give 1 there.
    EXPECT_EQ(Zirv::RmxShift(Zirv::RmxSlice{0, 1, 1}, 8, 0, 4), 0) << "0.5 rounds to even";
    EXPECT_EQ(Zirv::RmxShift(Zirv::RmxSlice{0, 3, 3}, 8, 0, 4), 2) << "1.5 rounds to even";
    // The product of the two largest 32-bit values is about 4.6e18, so the result has to be
    // limited before it is narrowed, or it would wrap.
    EXPECT_EQ(Zirv::RmxShift(Zirv::RmxSlice{0, 2147483647, 0}, 1, 0, 2147483647), 2147483647) << "held inside 32 bits";
}
} // namespace
