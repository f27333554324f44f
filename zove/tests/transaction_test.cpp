/*
 * Checks which edits become undo steps and what bytes a step holds. The tests edit values inside
 * transactions, then either decode the latest step with Newest or run Undo and Redo and look at
 * values, edit counts and the order of decodes. Newest follows the layout that the transaction
 * destructors write: a label, then one sized body per module with its path, two property snapshots
 * and the records. It needs a stored step to read.
 */
#include "module_support.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace ZoveTest;

namespace
{
struct Archive
{
    std::vector<Strova::u16> path;
    std::vector<Strova::u8> before, after;
    std::vector<std::vector<Strova::u8>> records;
};

struct Item
{
    std::wstring label;
    std::vector<Archive> archives;
};

Item Newest(Zove::Network& network)
{
    Item item;
    const auto& record = network.GetNewest()->GetPrev()->GetRecord();
    Strova::Data::Decoder decoder(record.GetView());
    // The label is a count of 16-bit units and then the units. Each unit becomes one wchar_t, so a
    // surrogate pair stays two elements here even where wchar_t is wider.
    const Strova::u16 n = decoder.Read<Strova::u16>();
    for (Strova::u16 i = 0; i < n; ++i)
        item.label.push_back(static_cast<wchar_t>(decoder.Read<Strova::u16>()));
    for (Strova::Data::Decoder& body : Zove::Network::Split(decoder))
    {
        Archive archive;
        const Strova::u32 count = body.Read<Strova::u32>();
        for (Strova::u32 i = 0; i < count; ++i)
            archive.path.push_back(body.Read<Strova::u16>());
        auto take = [&](std::vector<Strova::u8>& out)
        {
            const Strova::u32 size = body.Read<Strova::u32>();
            const Strova::u8* bytes = body.Take(size);
            out.assign(bytes, bytes + size);
        };
        take(archive.before);
        take(archive.after);
        // What is left of the body is a run of sized records. They are copied without their size,
        // so records[0][0] is the kind byte: 1 for a whole module state, 2 for a component edit.
        for (Strova::Data::Decoder& record : Zove::Network::Split(body))
            archive.records.emplace_back(record.GetCursor(), record.GetEnd());
        item.archives.push_back(archive);
    }
    return item;
}

// Two devices under the root, one value each.
struct Pair
{
    // Declared first because the references below are initialised from it, in order; first gets
    // position 0 and second position 1.
    Patch patch;
    Device& first = patch.AddDevice();
    Device& second = patch.AddDevice();
    Value& a = first.Add("a");
    Value& b = second.Add("b");
};
} // namespace

TEST(Undo, OneComponentEditIsOneLabelledStepThatUndoesAndRedoes)
{
    Patch patch;
    Zove::Network& network = *patch.network;
    // An untouched device takes position 0, so the edited one has the path {1} expected below.
    patch.AddDevice();
    Device& device = patch.AddDevice();
    Value& value = device.Add("v");
    value.value = 4;
    value.Set(9, L"Turn");
    EXPECT_EQ(network.GetNumItem(), 1);
    EXPECT_EQ(device.GetEditCount(), 1u);
    const Item item = Newest(network);
    EXPECT_EQ(item.label, L"Turn");
    ASSERT_EQ(item.archives.size(), 1u);
    EXPECT_EQ(item.archives[0].path, (std::vector<Strova::u16>{1}));
    // These are the module's property snapshots, which a value edit leaves alone; the edit itself
    // is in the record.
    EXPECT_EQ(item.archives[0].before, item.archives[0].after);
    ASSERT_EQ(item.archives[0].records.size(), 1u);
    EXPECT_EQ(item.archives[0].records[0][0], 2);
    EXPECT_EQ(network.GetHistoryDescription(*network.GetOldest()), Strova::Array<wchar_t>(L"Init"));
    EXPECT_EQ(network.GetHistoryDescription(*network.GetNewest()->GetPrev()), Strova::Array<wchar_t>(L"Turn"));

    network.Undo();
    EXPECT_EQ(value.value, 4u);
    EXPECT_EQ(device.GetEditCount(), 0u);
    network.Redo();
    EXPECT_EQ(value.value, 9u);
    EXPECT_EQ(device.GetEditCount(), 1u);
    EXPECT_EQ(network.GetNumItem(), 1);
}

TEST(Undo, EditsThatChangeNothingLeaveNoStep)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Value& value = device.Add("v");
    // The value is already 0, so undo and redo bytes come out equal. The record cancels itself,
    // the module archive is dropped for having no records, and the network has nothing to append.
    value.Set(0);
    EXPECT_EQ(patch.network->GetNumItem(), 0);
    EXPECT_EQ(device.GetEditCount(), 0u);
}

TEST(Undo, TwoModulesInOneTransactionUndoLastFirst)
{
    Pair pair;
    Patch& patch = pair.patch;
    Value& a = pair.a;
    Value& b = pair.b;
    {
        Zove::Transaction transaction(*patch.network, Strova::ArrayViewOfType<const wchar_t>(L"Both"));
        {
            // The inner scope joins the open transaction: its label is not used and its end does
            // not close the step.
            Zove::Transaction inner(*patch.network, Strova::ArrayViewOfType<const wchar_t>(L"Ignored"));
            a.Set(1);
        }
        b.Set(2);
    }
    EXPECT_EQ(patch.network->GetNumItem(), 1);
    const Item item = Newest(*patch.network);
    EXPECT_EQ(item.label, L"Both");
    EXPECT_EQ(item.archives.size(), 2u);
    g_decodes.clear();
    patch.network->Undo();
    // The edits ran a then b, so undo decodes b first; both go back to 0.
    EXPECT_EQ(g_decodes, (std::vector<std::string>{std::to_string(Strova::Key("b").value) + "=0",
                                                   std::to_string(Strova::Key("a").value) + "=0"}));
}

// A step's label names what the user typed: a character beyond U+FFFF is its surrogate pair in the
// record and one character in the history's description; the module records after it still undo.
TEST(Undo, ALabelBeyondTheBasicPlaneIsDescribedWhole)
{
    Pair pair;
    Patch& patch = pair.patch;
    {
        Zove::Transaction transaction(*patch.network, Strova::ArrayViewOfType<const wchar_t>(L"Set \U0001F941"));
        pair.a.Set(1);
    }
    const Item item = Newest(*patch.network);
    // U+1F941 less 0x10000 is 0xF941. Its upper ten bits, 0x3E, give 0xD83E and its lower ten,
    // 0x141, give 0xDD41.
    EXPECT_EQ(item.label, (std::wstring{L'S', L'e', L't', L' ', wchar_t(0xD83E), wchar_t(0xDD41)}));
    EXPECT_EQ(item.archives.size(), 1u);
    const Strova::Array<wchar_t> description = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(description.GetData(), description.GetSize()), L"Set \U0001F941");
    g_decodes.clear();
    patch.network->Undo();
    EXPECT_EQ(g_decodes, (std::vector<std::string>{std::to_string(Strova::Key("a").value) + "=0"}));
}

TEST(Undo, AResetInsideATransactionIsOneModuleRecord)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Value& value = device.Add("v");
    value.Set(6);
    {
        Zove::Module::Transaction transaction(device, Strova::ArrayViewOfType<const wchar_t>(L"Clear"));
        device.Reset();
        EXPECT_EQ(value.value, 6u) << "a reset inside the module's own transaction belongs to it";
    }
    {
        // With just the network transaction open the reset takes effect, and it is stored as a
        // single record of kind 1.
        Zove::Transaction transaction(*patch.network, Strova::ArrayViewOfType<const wchar_t>(L"Clear"));
        device.Reset();
    }
    EXPECT_EQ(value.value, 0u);
    const Item item = Newest(*patch.network);
    ASSERT_EQ(item.archives.size(), 1u);
    ASSERT_EQ(item.archives[0].records.size(), 1u);
    EXPECT_EQ(item.archives[0].records[0][0], 1);
    patch.network->Undo();
    EXPECT_EQ(value.value, 6u);
    // The restored state is the one after Set(6), which had counted one edit.
    EXPECT_EQ(device.GetEditCount(), 1u);
}

TEST(Undo, CancelKeepsOnlyLaterEdits)
{
    Pair pair;
    Patch& patch = pair.patch;
    Value& a = pair.a;
    Value& b = pair.b;
    {
        Zove::Transaction transaction(*patch.network, Strova::ArrayViewOfType<const wchar_t>(L"Edit"));
        a.Set(1);
        // Cancel removes the archives gathered so far but leaves the transaction open, so the edit
        // of b still makes a step. The path {1} below is the second device's.
        transaction.Get().Cancel();
        b.Set(2);
    }
    const Item item = Newest(*patch.network);
    ASSERT_EQ(item.archives.size(), 1u);
    EXPECT_EQ(item.archives[0].path, (std::vector<Strova::u16>{1}));
}

TEST(Undo, AMissingComponentIsReportedAndTheCountStillMoves)
{
    Patch patch;
    Device& device = patch.AddDevice();
    // The reference holds the value while it is detached from its device.
    Strova::Reference<Value, false> value(&device.Add("v"));
    value->Set(3);
    value->Detach(device.GetOwnAccess());
    // Starts after the edit and the detach, so it holds just the lines from Undo and Redo.
    LogCapture log;
    patch.network->Undo();
    EXPECT_EQ(device.GetEditCount(), 0u);
    patch.network->Redo();
    EXPECT_EQ(device.GetEditCount(), 1u);
    // The number at the end tells the direction: 0 from Undo, 1 from Redo.
    std::vector<std::pair<int, std::string>> expected{{1, "* UNDO / REDO MISSING COMPONENT * 0"},
                                                      {1, "* UNDO / REDO MISSING COMPONENT * 1"}};
    EXPECT_EQ(log.lines, expected);
}

TEST(Undo, UndoRecordsNothingAndLoneModulesAreNeverRecorded)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Value& value = device.Add("v");
    value.Set(3);
    patch.network->Undo();
    EXPECT_EQ(patch.network->GetNumItem(), 1);
    // The redo step is the witness for the rest of the test: the edits below, on a loose device
    // and on the root, must neither add a step nor take this one away.
    EXPECT_TRUE(patch.network->CanRedo());

    auto hold = patch.LooseDevice();
    Device* loose = hold.Get();
    loose->Add("w").Set(5);
    Zove::Module& root = patch.network->GetRoot();
    (new (*Strova::Detail::kStandardAllocator) Value(root.GetOwnAccess(), "r"))->Set(6);
    EXPECT_EQ(patch.network->GetNumItem(), 1);
    EXPECT_TRUE(patch.network->CanRedo());
}
