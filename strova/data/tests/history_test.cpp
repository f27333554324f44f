/*
 * Tests an undo history of byte records through Log, which notes the first byte of each record it
 * is asked to undo or redo and counts change notifications. Append adds a record and drops those
 * waiting for redo, Undo and Redo move the current place, and the offset counts the records
 * undone. Further tests cover the capacity limit, a handler that throws, and saving and loading,
 * including damaged data.
 */
#include "strova/data/history.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Strova;

namespace
{
// Keeps a log of the records it is asked to undo and redo (their first byte).
class Log : public Data::History
{
public:
    Log() : m_listener(GetChanged(), [this] { ++notified; }) {}
    void OnUndo(Data::Decoder& record) override
    {
        // Throws before anything is logged, so the test can check that the history itself did not
        // move either.
        if (throwing) throw std::runtime_error("undo");
        undone.push_back(record.Read<u8>());
    }
    void OnRedo(Data::Decoder& record) override { redone.push_back(record.Read<u8>()); }

    std::vector<u8> undone, redone;
    int notified = 0;
    bool throwing = false;

private:
    // Declared last and therefore destroyed first, while the counter and the signal in the base
    // class still exist.
    SignalListener<> m_listener;
};

// The size must be at least 1, because the tag is written to the first byte.
Array<u8> Record(u8 tag, u32 size = 1)
{
    Array<u8> bytes(size);
    bytes[0] = tag;
    return bytes;
}
} // namespace

TEST(History, AppendUndoRedoAndDroppedRedo)
{
    Log log;
    // An empty record is ignored: nothing is stored and nobody is notified.
    log.Append(Array<u8>());
    EXPECT_EQ(log.notified, 0);
    EXPECT_EQ(log.GetNumItem(), 0);
    log.Append(Record(1));
    u32 afterFirst = log.GetPosition();
    log.Append(Record(2));
    log.Undo();
    EXPECT_EQ(log.undone, (std::vector<u8>{2}));
    EXPECT_TRUE(log.CanRedo());
    EXPECT_TRUE(log.CanUndo());
    EXPECT_EQ(log.GetOffset(), 1u);
    EXPECT_EQ(log.GetPosition(), afterFirst);
    log.Redo();
    log.Undo();
    EXPECT_EQ(log.redone, (std::vector<u8>{2}));
    // Record 2 was undone at this point, so the new record replaces it and the count stays at 2.
    log.Append(Record(3));
    EXPECT_EQ(log.GetNumItem(), 2);
    EXPECT_FALSE(log.CanRedo());
    EXPECT_EQ(log.GetByteSize(), 2u);
    log.Undo();
    log.Undo();
    log.Undo(); // nothing left: no call, no notification
    EXPECT_EQ(log.undone, (std::vector<u8>{2, 2, 3, 1}));
    // Three appends, four undos and one redo that had an effect.
    EXPECT_EQ(log.notified, 8);
    EXPECT_FALSE(log.CanUndo());
    // GetNext leads towards older records. With all of them undone, the current place lies just
    // past the oldest.
    EXPECT_EQ(log.GetCurrent(), log.GetOldest()->GetNext());
}

TEST(History, HandlerThatThrowsLeavesTheHistoryAsItWas)
{
    Log log;
    log.Append(Record(1));
    log.throwing = true;
    EXPECT_THROW(log.Undo(), std::runtime_error);
    EXPECT_EQ(log.GetOffset(), 0u);
    EXPECT_EQ(log.GetCurrent(), log.GetNewest());
}

TEST(History, CapacityDropsTheOldestRecords)
{
    Log log;
    log.SetCapacity(100);
    log.Append(Record(1, 60));
    // 60 + 50 exceeds 100, so the first record is dropped.
    log.Append(Record(2, 50));
    EXPECT_EQ(log.GetNumItem(), 1);
    EXPECT_EQ(log.GetByteSize(), 50u);
    int before = log.notified;
    u32 position = log.GetPosition();
    // Larger than the capacity by itself, so it pushes out everything including itself. The
    // position still advances by one, with a single notification.
    log.Append(Record(3, 101));
    EXPECT_EQ(log.GetNumItem(), 0);
    EXPECT_EQ(log.GetByteSize(), 0u);
    EXPECT_EQ(log.GetPosition(), position + 1);
    EXPECT_EQ(log.notified, before + 1);

    log.Append(Record(4, 40));
    log.Append(Record(5, 40));
    log.SetCapacity(50); // applies at the next append only
    EXPECT_EQ(log.GetNumItem(), 2);
    // 40 + 40 + 10 is 90, over the new limit of 50. Dropping record 4 leaves exactly 50, which is
    // allowed.
    log.Append(Record(6, 10));
    EXPECT_EQ(log.GetNumItem(), 2);
    EXPECT_EQ(log.GetByteSize(), 50u);
}

TEST(History, ResetAndDiscardRedo)
{
    Log log;
    log.Append(Record(1));
    log.Append(Record(2));
    log.Undo();
    int before = log.notified;
    log.DiscardRedo();
    // Dropping redo records does not notify, whereas Reset() does.
    EXPECT_EQ(log.notified, before);
    EXPECT_EQ(log.GetNumItem(), 1);
    EXPECT_EQ(log.GetPosition(), 1u);
    log.Reset();
    EXPECT_EQ(log.notified, before + 1);
    EXPECT_EQ(log.GetNumItem(), 0);
    EXPECT_EQ(log.GetPosition(), 0u);
    EXPECT_EQ(log.GetOldest()->GetNext(), log.GetNewest());
}

TEST(History, EncodeAndDecode)
{
    Log empty;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    empty.SetCapacity(4);
    empty.Append(Record(1, 5)); // trimmed at once: no records, position 1
    empty.Encode(encoder);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), (std::vector<u8>{0, 0, 1, 0, 0, 0}));
    Log restored;
    Data::Decoder six(bytes);
    restored.Decode(six);
    EXPECT_EQ(restored.GetPosition(), 1u);
    EXPECT_EQ(restored.GetNumItem(), 0);

    Log log;
    log.Append(Record(7, 2));
    log.Append(Record(8, 3));
    log.Append(Record(9, 1));
    log.Undo();
    log.Undo();
    bytes.Clear();
    log.Encode(encoder);
    // Two bytes each for the count 3, the position 3 as it was before the undos, and the offset 2.
    // The oldest record follows, with a four-byte size of 2 and its bytes 7 and 0.
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 12),
              (std::vector<u8>{3, 0, 3, 0, 2, 0, 2, 0, 0, 0, 7, 0}));

    Log back;
    Data::Decoder decoder(bytes);
    back.Decode(decoder);
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_EQ(back.GetNumItem(), 3);
    EXPECT_EQ(back.GetOffset(), 2u);
    EXPECT_EQ(back.GetPosition(), log.GetPosition());
    EXPECT_EQ(back.GetByteSize(), 6u);
    EXPECT_EQ(back.notified, 1);
    // With two of three records undone, the next redo is the older of them, 8.
    back.Redo();
    EXPECT_EQ(back.redone, (std::vector<u8>{8}));
}

TEST(History, DamagedInputStaysInsideTheRecords)
{
    // Offset 9 of 2 records, and a third record that runs past the end.
    const u8 bytes[] = {3, 0, 5, 0, 9, 0, 1, 0, 0, 0, 0xA, 1, 0, 0, 0, 0xB, 200, 0, 0, 0, 1};
    Log log;
    Data::Decoder decoder(bytes);
    log.Decode(decoder);
    EXPECT_TRUE(decoder.HasFailed());
    EXPECT_EQ(log.GetNumItem(), 2);
    // The offset 9 is cut down to the two records that could be read.
    EXPECT_EQ(log.GetOffset(), 2u);
    EXPECT_EQ(log.GetCurrent(), log.GetOldest()->GetNext());
    log.Undo(); // nothing further back: no walk past the oldest
    EXPECT_TRUE(log.undone.empty());
    log.Redo();
    log.Redo();
    EXPECT_EQ(log.redone, (std::vector<u8>{0xA, 0xB}));
    EXPECT_FALSE(log.CanRedo());
}
