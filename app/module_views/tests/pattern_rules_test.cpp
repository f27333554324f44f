// The event player editor's arithmetic and records, checked against values worked out by hand
// from the rules (beats, grids, edits) and against byte images written out in full.
#include "app/module_views/event_player/pattern_rules.h"
#include "engine/players/tests/event_player_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Tessaline::EventPlayerRules;
using Strova::u32;
using Strova::u64;
using Strova::u8;

// The text is copied by its size, so nothing here relies on a terminator, and the result compares
// and prints as a standard string.
std::wstring Text(const WText& text) { return std::wstring(text.GetData(), text.GetSize()); }
Signature Sig(u8 numerator, u8 denominator) { return Signature(numerator, denominator); }
std::vector<u8> Vec(const Bytes& bytes) { return std::vector<u8>(bytes.begin(), bytes.end()); }
// Every event of these cases: kind 0, a note, a time, a length and a velocity.
Event MakeEvent(u8 note, u32 time, u32 length, float value) { return PlayerTest::Note(note, time, length, value); }

TEST(EventPlayerRules, BeatsAndBarsByDenominatorWithoutDivisionByZero)
{
    // A beat is 4 * ppq / denominator and a bar is the numerator times that: 6/8 gives 1536 / 8 =
    // 192 and 6 * 192 = 1152. The 1/3 row pins the order of the arithmetic: 1536 / 3 is 512, while
    // dividing 4 by 3 in integers first would give 384.
    const struct
    {
        u8 numerator, denominator;
        u32 beat, bar;
    } cases[] = {
        {4, 4, 384, 1536}, {6, 8, 192, 1152}, {3, 4, 384, 1152},
        // Denominators 1 to 3 give whole quarters, a numerator of 0 counts as 1.
        {1, 1, 1536, 1536}, {2, 2, 768, 1536}, {1, 3, 512, 512}, {0, 4, 384, 384}, {0, 2, 768, 768},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.numerator) << "/" << int(c.denominator));
        EXPECT_EQ(TicksPerBeat(384, Sig(c.numerator, c.denominator)), c.beat);
        EXPECT_EQ(TicksPerBar(384, Sig(c.numerator, c.denominator)), c.bar);
    }
    // A quarter of the bar, not a quarter note: the two agree in 4/4, but 6/8 has 1152 / 4 = 288.
    EXPECT_EQ(QuarterBar(384, Sig(4, 4)), 384u);
    EXPECT_EQ(QuarterBar(384, Sig(6, 8)), 288u);
}

TEST(EventPlayerRules, TextsAtPpq384)
{
    // A straight grid is the whole note of 1536 ticks over its denominator, and a triplet is two
    // thirds of that: 192 * 2 / 3 = 128 is 1/8 T. The flag does not depend on finding a name. In
    // these rows it is set exactly where the grid does not divide by 3, so 100 is a triplet and 72
    // is not, though both read [User].
    const struct
    {
        u32 grid;
        const wchar_t* text;
        bool triplet;
    } grids[] = {{96, L"1/16", false}, {384, L"1/4", false}, {128, L"1/8 T", true}, {1536, L"1/1", false},
                 {32, L"1/32 T", true}, {72, L"[User]", false}, {100, L"[User]", true}};
    for (const auto& g : grids)
    {
        const GridDescription d = GetGridDescription(384, g.grid);
        EXPECT_EQ(Text(d.text), g.text) << g.grid;
        EXPECT_EQ(d.triplet, g.triplet) << g.grid;
    }
    // With a ppq of 0 there is no whole note to measure against, so the grid falls back to the
    // user text.
    EXPECT_EQ(Text(GetGridDescription(0, 96).text), L"[User]");

    // Bars and beats both count from 1. In 4/4, tick 1920 is one bar of 1536 plus one beat of 384,
    // hence 2:2. In 6/8 the bar ends at 1152, so 1151 is still beat 6 of bar 1. With 0/2 the beat
    // and the bar are both 768 ticks, which puts 800 in bar 2.
    EXPECT_EQ(Text(MakeBeatDisplay(0.0f, 384, Sig(4, 4))), L"1:1");
    EXPECT_EQ(Text(MakeBeatDisplay(1920.0f, 384, Sig(4, 4))), L"2:2");
    EXPECT_EQ(Text(MakeBeatDisplay(1151.0f, 384, Sig(6, 8))), L"1:6");
    EXPECT_EQ(Text(MakeBeatDisplay(1152.0f, 384, Sig(6, 8))), L"2:1");
    EXPECT_EQ(Text(MakeBeatDisplay(800.0f, 384, Sig(0, 2))), L"2:1");

    // The length is divided by the bar as a fraction, 2304 / 1536 = 1.5, and whole results show no
    // decimals.
    EXPECT_EQ(Text(MakeLengthText(1536, 1536)), L"1 bars");
    EXPECT_EQ(Text(MakeLengthText(2304, 1536)), L"1.5 bars");
    EXPECT_EQ(Text(MakeLengthText(4608, 1536)), L"3 bars");
}

TEST(EventPlayerRules, GridStepsMenusAndLengths)
{
    // Each list halves from its longest grid, and each triplet value is two thirds of the straight
    // one at the same place. The current grid picks the list: 96 the straight one, 64 the triplet
    // one.
    const std::vector<u32> straight = {1536, 768, 384, 192, 96, 48}, triplet = {1024, 512, 256, 128, 64, 32};
    const auto values = [](u32 grid)
    {
        const auto v = GridMenuValues(384, grid);
        return std::vector<u32>(v.begin(), v.end());
    };
    EXPECT_EQ(values(96), straight);
    EXPECT_EQ(values(64), triplet);

    // A step halves or doubles the grid within its own family and stops at the ends, 48 and 1536
    // for straight grids, 32 and 1024 for triplets.
    const struct
    {
        u32 grid;
        bool coarser;
        u32 result;
    } steps[] = {{48, false, 48}, {96, false, 48}, {1536, true, 1536}, {768, true, 1536},
                 {64, false, 32}, {32, false, 32}, {1024, true, 1024}, {128, true, 256}};
    for (const auto& s : steps)
        EXPECT_EQ(StepGrid(384, s.grid, s.coarser), s.result) << s.grid << (s.coarser ? " [" : " ]");
    EXPECT_EQ(ToggleTriplet(96), 64u);
    EXPECT_EQ(ToggleTriplet(64), 96u);
    // A triplet grid whose straight value passes 16 bits has nowhere to go in the player: it stays.
    EXPECT_EQ(ToggleTriplet(43690), 65535u);
    // The straight value would be 64000 * 3 / 2 = 96000, past 65535, while 43690 above lands
    // exactly on the limit.
    EXPECT_EQ(ToggleTriplet(64000), 64000u);

    // Items 0 and 2 give one bar and four bars, so the index does not count bars: 4 * 1152 = 4608
    // in 6/8.
    EXPECT_EQ(LengthOfItem(2, 384, Sig(6, 8)), 4608u);
    EXPECT_EQ(LengthOfItem(0, 384, Sig(4, 4)), 1536u);
    // The result keeps its phase with the second argument instead of falling on multiples of 384:
    // 1000 - 2 * 384 = 232.
    EXPECT_EQ(RulerSongPosition(1000, 1000, 384), 1000u);
    EXPECT_EQ(RulerSongPosition(100, 1000, 384), 232u);

    // Levels double from the ppq and end on the pattern's own length. For 12 and 40 the next
    // doubling, 48, would pass the end, so 40 takes its place; an exact hit such as 3072 is listed
    // once.
    const auto levels = ZoomLevels(384, 3072.0f);
    EXPECT_EQ(std::vector<u32>(levels.begin(), levels.end()), (std::vector<u32>{384, 768, 1536, 3072}));
    const auto uneven = ZoomLevels(12, 40.0f);
    EXPECT_EQ(std::vector<u32>(uneven.begin(), uneven.end()), (std::vector<u32>{12, 24, 40}));
}

TEST(EventPlayerRules, EditFunctions)
{
    enum Kind
    {
        kQuantise,
        kQuantiseHalf,
        kQuantiseStart,
        kNudge,
        kMove,
        kResizeStart,
        kResizeEnd,
    };
    // Quantise rounds 50 / 96 up to 96 and lifts the length of 10 from 0 to one grid step; at half
    // strength these become (50 + 96) / 2 = 73 and (10 + 96) / 2 = 53. Nudge wraps time, 4 - 10 +
    // 1536 = 1530, whereas Move stops at 0. Both hold the note within 0 to 127.
    const struct
    {
        Kind kind;
        u8 note;
        u32 time, length;
        // For Nudge and Move, a shifts the time and b the note. For the two resizes, a shifts the
        // edge and b is the minimum length.
        int a, b; // the grid for quantise, else the value's two numbers
        u8 wantNote;
        u32 wantTime, wantLength;
    } cases[] = {
        {kQuantise, 60, 50, 10, 96, 0, 60, 96, 96},
        {kQuantiseHalf, 60, 50, 10, 96, 0, 60, 73, 53},
        {kQuantiseStart, 60, 150, 10, 96, 0, 60, 192, 10}, // lengths stay
        {kQuantiseStart, 60, 144, 10, 96, 0, 60, 192, 10}, // a tie goes to the even step
        {kNudge, 60, 4, 10, -10, 0, 60, 1530, 10},         // wraps at the pattern's end
        {kNudge, 60, 1530, 10, 10, 100, 127, 4, 10},
        {kMove, 5, 100, 96, -300, -10, 0, 0, 96},
        {kMove, 5, 100, 96, 96, 200, 127, 196, 96},
        {kResizeStart, 60, 384, 96, 500, 96, 60, 384, 96}, // past the end: one minimum, end kept
        {kResizeStart, 60, 384, 192, -96, 96, 60, 288, 288},
        {kResizeStart, 60, 0, 10, 0, 96, 60, 0, 10}, // below the minimum at 0: no wrap
        {kResizeEnd, 60, 0, 200, -500, 96, 60, 0, 96},
        {kResizeEnd, 60, 0, 200, 100, 96, 60, 0, 300},
    };
    for (const auto& c : cases)
    {
        Event e = MakeEvent(c.note, c.time, c.length, 0.5f);
        switch (c.kind)
        {
        // The first flag limits the edit to the start, the second moves it halfway to the grid.
        case kQuantise: Quantise(e, float(c.a), false, false); break;
        case kQuantiseHalf: Quantise(e, float(c.a), false, true); break;
        case kQuantiseStart: Quantise(e, float(c.a), true, false); break;
        case kNudge: Nudge(e, c.a, c.b, 1536); break;
        case kMove: Move(e, c.a, c.b); break;
        case kResizeStart: ResizeStart(e, c.a, c.b); break;
        case kResizeEnd: ResizeEnd(e, c.a, c.b); break;
        }
        // The index comes from the element's address, which works because the loop binds c by
        // reference.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(e.note, c.wantNote);
        EXPECT_EQ(e.time, c.wantTime);
        EXPECT_EQ(e.length, c.wantLength);
    }
}

// Far into a long pattern the grid is the same grid: the nearest step (a tie to the even step),
// never one past the 32-bit tick range, and for 50% the tick halfway there, rounded down.
TEST(EventPlayerRules, QuantiseFarIntoALongPatternStaysOnTheGrid)
{
    // The expected value is worked out in 64-bit integers, so neither float rounding nor overflow
    // can creep into the reference itself.
    const auto nearest = [](u64 t, u64 g, u64 least)
    {
        u64 q = t / g;
        const u64 r = t % g;
        // Doubling the remainder avoids halving an odd grid. For 144 on a grid of 96, r is 48 and
        // q is 1, so the tie goes up to step 2.
        if (2 * r > g || (2 * r == g && q % 2)) ++q;
        u64 v = std::max(q * g, least);
        // Tick 0xFFFFFFFF on a grid of 96 rounds up to 4294967328, which does not fit, so the
        // result is one step lower, 4294967232.
        if (v > 0xFFFFFFFFu) v -= g;
        return v;
    };
    // A float holds every integer only up to 2^24, so the first tick is the smallest one that
    // single precision would already lose.
    const u32 ticks[] = {(1u << 24) + 1, (1u << 24) + 100, 1000000007u, 3000000007u, 0xFFFFFFF0u, 0xFFFFFFFFu};
    for (const u32 grid : {96u, 7u, 1536u})
        for (const u32 t : ticks)
            for (const bool half : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "grid " << grid << " tick " << t << " half " << half);
                const u64 time = nearest(t, grid, 0), length = nearest(t, grid, grid);
                Event e = MakeEvent(60, t, t, 0.5f);
                Quantise(e, float(grid), false, half);
                // The sum is taken in 64 bits, because two ticks near the top of the range would
                // overflow 32.
                EXPECT_EQ(e.time, half ? (time + t) / 2 : time);
                EXPECT_EQ(e.length, half ? (length + t) / 2 : length);
                Event start = MakeEvent(60, t, 5, 0.5f);
                Quantise(start, float(grid), true, half);
                EXPECT_EQ(start.time, half ? (time + t) / 2 : time);
                EXPECT_EQ(start.length, 5u);
            }
}

TEST(EventPlayerRules, SelectionKeysAndTheirStoredForm)
{
    const Event e = MakeEvent(60, 384, 96, 0.75f);
    // The time, 384 or 0x180, fills the upper 32 bits, the low 16 bits of the length, 0x60, come
    // next, then the note, 0x3C. Keys therefore sort by time first.
    EXPECT_EQ(SelectionKey(e), 0x0000018000603C00ull);
    EXPECT_EQ(Vec(EncodeSelection({SelectionKey(e)})),
              (std::vector<u8>{0x01, 0, 0, 0, 0x00, 0x3C, 0x60, 0x00, 0x80, 0x01, 0x00, 0x00}));
    // Lengths that differ by 65536 share a key.
    EXPECT_EQ(SelectionKey(MakeEvent(60, 384, 96 + 65536, 0.1f)), SelectionKey(e));

    const SelectionSet keys = {1, 0x0000018000603C00ull, 0xFFFFFFFFFFFFFF00ull};
    const Bytes stored = EncodeSelection(keys);
    EXPECT_EQ(DecodeSelection(stored.GetView()), keys);

    // A count far past the bytes reads what the bytes hold.
    u8 hostile[12] = {0xE8, 0x03, 0, 0, 0x00, 0x3C, 0x60, 0x00, 0x80, 0x01, 0x00, 0x00};
    // Eight bytes follow the four-byte count, room for one key, whatever the count says.
    EXPECT_EQ(DecodeSelection(Strova::ArrayViewOfType<const u8>(hostile, 12)), SelectionSet{0x0000018000603C00ull});
    // Three bytes cannot even hold the count, so the set is empty.
    EXPECT_TRUE(DecodeSelection(Strova::ArrayViewOfType<const u8>(hostile, 3)).empty());
}

TEST(EventPlayerRules, ClipboardEntry)
{
    const Event e = MakeEvent(60, 384, 96, 0.75f);
    const Bytes bytes = EncodeClipboard(1, Strova::ArrayViewOfType<const Event>(&e, 1));
    EXPECT_EQ(Vec(bytes), (std::vector<u8>{0x01, 0x00, 0x3C, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x60, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x40, 0x3F}));
    auto entry = DecodeClipboard(bytes.GetView());
    // This must stop the test on failure, since the lines below dereference the entry.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, 1);
    ASSERT_EQ(entry->events.GetSize(), 1u);
    // The whole record is compared, so the velocity has to come back bit for bit.
    EXPECT_EQ(std::memcmp(&entry->events[0], &e, sizeof(Event)), 0);

    // A torn last record is not read; an empty entry is none.
    entry = DecodeClipboard(bytes.GetView().Sub(0, 16));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->events.GetSize(), 0u);
    EXPECT_FALSE(DecodeClipboard(Strova::ArrayViewOfType<const u8>()));
}

TEST(EventPlayerRules, ViewStateLayout)
{
    // The seven floats all differ, so two swapped fields would show up in the offsets below.
    const ViewState state{1, 128.0f, 3072.0f, 255.0f, 96.0f, 36.0f, 1536.0f, 24.0f, 192, false};
    const Bytes bytes = EncodeViewState(state);
    // The floats run from offset 4 to 32, the four-byte note length follows, and the snap flag is
    // the last byte, at 36.
    ASSERT_EQ(bytes.GetSize(), 37u);
    const auto at = [&](u32 offset)
    {
        float f;
        std::memcpy(&f, bytes.GetData() + offset, 4);
        return f;
    };
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(at(4), 128.0f);
    EXPECT_EQ(at(8), 3072.0f);
    EXPECT_EQ(at(12), 255.0f);
    EXPECT_EQ(at(16), 96.0f);
    EXPECT_EQ(at(20), 36.0f);
    EXPECT_EQ(at(24), 1536.0f);
    EXPECT_EQ(at(28), 24.0f);
    EXPECT_EQ(bytes[32], 192);
    EXPECT_EQ(bytes[36], 0);

    const auto back = DecodeViewState(bytes.GetView());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->offsetY, 36.0f);
    EXPECT_EQ(back->newEventLength, 192u);
    EXPECT_FALSE(back->snap);
    // One missing byte rejects the whole state, unlike the selection and the clipboard, which keep
    // their complete records.
    EXPECT_FALSE(DecodeViewState(bytes.GetView().Sub(0, 36)));
}

TEST(EventPlayerRules, SignatureDialogValues)
{
    const auto fresh = []
    {
        SignatureValues v;
        v.ppq = 384;
        v.signature = Signature(u8(4), u8(4));
        v.grid = 96;
        v.steps = 1536 / 96;
        return v;
    };
    SignatureValues v = fresh();
    EXPECT_EQ(Text(v.MeterText()), L"4 / 4");
    EXPECT_EQ(Text(v.UnitText()), L"1/16");
    EXPECT_EQ(Text(v.StepsText()), L"16");

    // A new meter keeps the grid and scales the steps with the bar: 16 * 1152 / 1536 = 12.
    v.CommitMeter(L"3/4");
    EXPECT_EQ(v.steps, 12u);
    EXPECT_EQ(Text(v.MeterText()), L"3 / 4");
    v = fresh();
    // A refused meter leaves the steps alone too, not just the text.
    v.CommitMeter(L"9/8");
    EXPECT_EQ(Text(v.MeterText()), L"4 / 4");
    EXPECT_EQ(v.steps, 16u);
    v.CommitMeter(L"2/2");
    EXPECT_EQ(Text(v.MeterText()), L"2 / 2");
    EXPECT_EQ(v.steps, 16u); // 2/2 is 1536 ticks a bar too

    v = fresh();
    // A new unit keeps the pattern's length in ticks, so 16 * 96 / 192 = 8 steps remain. Spaces
    // around the text are ignored.
    v.CommitUnit(L" 1/8 ");
    EXPECT_EQ(v.grid, 192u);
    EXPECT_EQ(v.steps, 8u);
    v = fresh();
    v.CommitUnit(L"1/8T");
    EXPECT_EQ(v.grid, 128u);
    EXPECT_EQ(v.steps, 12u);
    EXPECT_EQ(Text(v.UnitText()), L"1/8 T");
    for (const wchar_t* bad : {L"", L"  ", L"1/0", L"0/8", L"1/2/3", L"16", L"-1/8"})
    {
        v = fresh();
        v.CommitUnit(std::wstring_view(bad));
        EXPECT_EQ(v.grid, 96u) << bad;
        EXPECT_EQ(v.steps, 16u) << bad;
    }

    // Low numbers are raised to one step rather than refused, in contrast to a bad unit, which
    // changes nothing.
    for (const wchar_t* low : {L"0", L"-5"})
    {
        v = fresh();
        v.CommitSteps(std::wstring_view(low));
        EXPECT_EQ(v.steps, 1u) << low;
    }
    v.CommitSteps(L"24");
    EXPECT_EQ(v.steps, 24u);
}

// The player holds a 16-bit grid and a 32-bit length: typed values beyond them must not wrap.
TEST(EventPlayerRules, SignatureDialogKeepsWhatThePlayerCanHold)
{
    const auto at = [](u32 grid, u32 steps)
    {
        SignatureValues v;
        v.ppq = 384;
        v.grid = grid;
        v.steps = steps;
        return v;
    };
    const u32 kMaxLength = 0xFFFFFFFFu;
    struct UnitCase
    {
        const wchar_t* text;
        u32 grid;
    };
    // 42 whole notes are 64512 ticks, 43 are past 16 bits; 2796203 whole notes wrap 32 bits to 512.
    for (const UnitCase c : {UnitCase{L"42/1", 64512}, {L"43/1", 96}, {L"64/1", 96}, {L"2796203/1", 96}})
    {
        SignatureValues v = at(96, 16);
        v.CommitUnit(std::wstring_view(c.text));
        EXPECT_EQ(v.grid, c.grid) << c.text;
        // Widening before the multiplication matters: a 32-bit product would wrap and could never
        // exceed the limit.
        EXPECT_LE(Strova::u64(v.grid) * v.steps, kMaxLength) << c.text;
    }

    // 44739242 * 96 is 4294967232, only 63 below the limit, so one more step would pass it.
    const u32 most = kMaxLength / 96; // 44739242 steps of 96 ticks
    struct StepsCase
    {
        const wchar_t* text;
        u32 steps;
    };
    for (const StepsCase c : {StepsCase{L"44739241", most - 1}, {L"44739242", most}, {L"44739243", most}, {L"2147483647", most}})
    {
        SignatureValues v = at(96, 16);
        v.CommitSteps(std::wstring_view(c.text));
        EXPECT_EQ(v.steps, c.steps) << c.text;
    }

    // Longer bars and finer grids multiply the steps: the pattern stays within 32 bits.
    SignatureValues v = at(96, most);
    v.CommitMeter(L"8/4");
    // At 96 ticks a step there is no room for even one more, so the scaled count is cut back to
    // the same value.
    EXPECT_EQ(v.steps, most);
    v = at(96, most);
    v.CommitUnit(L"1/64");
    EXPECT_EQ(v.grid, 24u);
    // The finer grid of 24 ticks leaves room for more steps, so the old maximum for 96 must not be
    // used as the bound here.
    EXPECT_GT(v.steps, most);
    EXPECT_LE(Strova::u64(v.grid) * v.steps, kMaxLength);
    // Well inside the bounds the arithmetic is the plain one.
    v = at(96, 1000);
    v.CommitUnit(L"1/64");
    // 1000 * 96 / 24 = 4000, with no limit involved.
    EXPECT_EQ(v.steps, 4000u);
}
} // namespace
} // namespace ModuleViewsTest
