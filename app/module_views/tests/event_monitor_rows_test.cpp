// The event monitor's rows: what a tick copies out of the ring, the limit on the list, and the
// texts of each kind of event.
#include "app/module_views/event_monitor_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ModuleViewsTest
{
namespace
{
using Strova::u32;
using Strova::u8;
using Tessaline::EventMonitorRows;

std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

struct Ring
{
    Tessaline::Engine::EventMonitorCore core;
    void Add(u8 type, Strova::u16 number, float value = 0.0f)
    {
        core.Record(Zove::ControlEvent(type, 0, 0, number, value));
    }
};

TEST(EventMonitorRows, KeepsNoteAndControlKindsAndCutsToTheNewest)
{
    Ring ring;
    EventMonitorRows rows;
    ring.Add(Zove::kEventNull, 1);
    ring.Add(Zove::kEventClock, 2);
    ring.Add(8, 3);
    EXPECT_FALSE(rows.Catch(ring.core));
    EXPECT_EQ(rows.GetRows().GetSize(), 0u);
    for (u8 type = Zove::kEventNoteOn; type <= Zove::kEventProgramChange; ++type)
        ring.Add(type, type);
    EXPECT_TRUE(rows.Catch(ring.core));
    ASSERT_EQ(rows.GetRows().GetSize(), 6u);
    EXPECT_EQ(rows.GetRows()[0].type, Zove::kEventNoteOn);
    EXPECT_EQ(rows.GetRows()[5].type, Zove::kEventProgramChange);

    // Up to 128 rows stay; the 129th cuts the list to the newest 64.
    u32 number = 100;
    while (rows.GetRows().GetSize() < 128)
    {
        for (int i = 0; i < 16 && rows.GetRows().GetSize() + i < 128; ++i)
            ring.Add(Zove::kEventNoteOn, static_cast<Strova::u16>(number++));
        rows.Catch(ring.core);
    }
    EXPECT_FALSE(rows.WasCut());
    EXPECT_EQ(rows.GetRows().GetSize(), 128u);
    ring.Add(Zove::kEventNoteOn, static_cast<Strova::u16>(number));
    EXPECT_TRUE(rows.Catch(ring.core));
    EXPECT_TRUE(rows.WasCut());
    ASSERT_EQ(rows.GetRows().GetSize(), 64u);
    EXPECT_EQ(rows.GetRows()[63].number, number);
    EXPECT_EQ(rows.GetRows()[0].number, number - 63);
}

TEST(EventMonitorRows, FirstCatchUpReadsOnlyWhatTheRingHolds)
{
    Ring ring;
    for (u32 i = 0; i < 1000; ++i)
        ring.Add(Zove::kEventController, static_cast<Strova::u16>(i));
    EventMonitorRows rows;
    EXPECT_TRUE(rows.Catch(ring.core));
    ASSERT_EQ(rows.GetRows().GetSize(), 32u);
    EXPECT_EQ(rows.GetRows()[0].number, 968);
    EXPECT_EQ(rows.GetRows()[31].number, 999);
    EXPECT_EQ(rows.GetReadCount(), 1000u);
}

TEST(EventMonitorRows, Texts)
{
    const struct
    {
        u8 type;
        Strova::u16 number;
        float value;
        const wchar_t* label;
        const wchar_t* amount;
    } cases[] = {
        {Zove::kEventController, 0, 0.5f, L"PitchBend", L"50%"},
        {Zove::kEventController, 128, 0.25f, L"Aftertouch", L"25%"},
        {Zove::kEventController, 7, 1.0f, L"Controller #7", L"100%"},
        {Zove::kEventProgramChange, 5, 0.0f, L"Program Change", L" #5"},
        {Zove::kEventChoke, 60, 0.0f, L"ChokeC3", L""},
        {Zove::kEventNoteOn, 60, 1.0f, L"Note On C3", L"100%"},
        {Zove::kEventNoteAftertouch, 60, 0.333f, L"Note Aftertouch C3", L"33%"},
        {Zove::kEventNoteOff, 60, 0.9f, L"Note Off C3", L""},
    };
    for (const auto& c : cases)
    {
        const auto texts = Tessaline::DescribeMonitorEvent(Zove::ControlEvent(c.type, 0, 0, c.number, c.value));
        EXPECT_EQ(W(texts.label), c.label);
        EXPECT_EQ(W(texts.amount), c.amount) << W(texts.label);
    }
}
// The audio thread stores events into the module's ring while the view copies them: every row
// shown is one whole event, each later than the row before; entries overwritten during the copy
// are not shown. Each event carries its number three times (noteId and number its halves, value).
TEST(EventMonitorRows, ConcurrentCatchShowsWholeEventsInOrder)
{
    constexpr u32 kPerBlock = 48, kEvents = kPerBlock << 15;
    Tessaline::Engine::EventMonitorCore core;
    auto event = [](u32 n)
    {
        return Zove::ControlEvent(Zove::kEventController, 0, static_cast<Strova::u16>(n & 0xFFFF),
                                  static_cast<Strova::u16>(n >> 16), static_cast<float>(n));
    };
    std::thread audio(
        [&]
        {
            Zove::EventStream in, out;
            for (u32 n = 0; n < kEvents;)
            {
                in.OnClear();
                for (u32 i = 0; i < kPerBlock; ++i)
                    in.Insert(event(n++));
                core.Process(in, out);
            }
        });
    EventMonitorRows rows;
    u32 torn = 0, backwards = 0;
    while (rows.GetReadCount() != kEvents)
    {
        if (!rows.Catch(core)) continue;
        // The list runs on from the rows shown before (or keeps the newest of them).
        const auto& list = rows.GetRows();
        for (u32 i = 0; i < list.GetSize(); ++i)
        {
            const Zove::ControlEvent& e = list[i];
            const u32 n = u32(e.noteId) | u32(e.number) << 16;
            torn += e.type != Zove::kEventController || e.length != 12 || static_cast<float>(n) != e.value;
            backwards += i > 0 && e.value <= list[i - 1].value;
        }
    }
    audio.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_FALSE(rows.GetRows().Empty());
}
} // namespace
} // namespace ModuleViewsTest
