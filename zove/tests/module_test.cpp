/*
 * Checks how components are ordered, written and read back, and how modules are initialised,
 * notified and taken apart. Most tests build a Patch, act on its devices, and then compare the
 * fields those devices filled in or the messages the network queued. The later tests keep a
 * component or module reference past the point where its parent lets go, so the order in which
 * references are dropped is part of what they check.
 */
#include "module_support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace ZoveTest;

namespace
{
// Returns the numbers stored in the chunks, in the order written, not the components' keys. It
// walks records of size, version and body, and expects each body to hold at least the 4-byte
// number.
std::vector<Strova::u32> ChunkKeys(const Device& device)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    device.OnEncodeChunk(encoder);
    std::vector<Strova::u32> values;
    Strova::Data::Decoder decoder(bytes.GetView());
    while (!decoder.IsAtEnd())
    {
        const Strova::u32 size = decoder.Read<Strova::u32>();
        decoder.Skip(2);
        values.push_back(decoder.Read<Strova::u32>());
        // The number has been read already, so only the rest of the body is skipped. A value with
        // 10 bytes of padding has size 14, which leaves 10 to pass over.
        decoder.Skip(size - 4);
    }
    return values;
}
} // namespace

TEST(Component, ChunksFollowTheComponentOrder)
{
    Patch patch;
    Device& device = patch.AddDevice();
    Value& a = device.Add("a");
    Value& b = device.Add("b");
    Value& c = device.Add("c");
    a.value = 1, b.value = 2, c.value = 3;
    EXPECT_EQ(ChunkKeys(device), (std::vector<Strova::u32>{1, 2, 3}));
    c.InsertBefore(device.GetOwnAccess(), b);
    EXPECT_EQ(ChunkKeys(device), (std::vector<Strova::u32>{1, 3, 2}));
    // Puts c back behind b, giving a, b, c, before a is moved to the end. Were this step to do
    // nothing, the next check would see 3, 2, 1 instead of 2, 3, 1.
    c.InsertAfter(device.GetOwnAccess(), b);
    a.SendTop(device.GetOwnAccess());
    EXPECT_EQ(ChunkKeys(device), (std::vector<Strova::u32>{2, 3, 1}));
    // Sending the last component to the end again must leave the order alone.
    a.SendTop(device.GetOwnAccess());
    EXPECT_EQ(ChunkKeys(device), (std::vector<Strova::u32>{2, 3, 1}));
}

TEST(Component, TransientComponentsWriteAndReadNothing)
{
    Patch patch;
    Device& device = patch.AddDevice();
    device.Add("t", Zove::Component::kTransient);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    device.OnEncodeChunk(encoder);
    EXPECT_EQ(bytes.GetSize(), 0u);
    Value& kept = device.Add("k");
    kept.value = 9;
    device.OnEncodeChunk(encoder);
    // The same encoder is used twice, so this is the total of both passes: nothing for the first,
    // then 4 bytes of size, 2 of version and 4 of value for the kept component.
    EXPECT_EQ(bytes.GetSize(), 10u);
}

TEST(Component, EachChunkIsReadWithinItsOwnRecord)
{
    Patch patch;
    Device& source = patch.AddDevice();
    Value& longer = source.Add("a");
    source.Add("b").value = 22;
    longer.value = 11;
    // The padding makes the first body 14 bytes, of which OnDecode reads 4. The second value comes
    // out as 22 only if decoding moves on by the recorded size and not by what the component read.
    longer.padding = 10;
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    source.OnEncodeChunk(encoder);

    Device& target = patch.AddDevice();
    Value& a = target.Add("a");
    Value& b = target.Add("b");
    Strova::Data::Decoder decoder(bytes.GetView());
    EXPECT_TRUE(Zove::Detail::DecodeComponents(target, decoder, false));
    EXPECT_EQ(a.value, 11u);
    EXPECT_EQ(b.value, 22u);
    EXPECT_EQ(a.version, 3u);

    // A body size reaching past the data, and a body shorter than its component reads.
    struct Case
    {
        std::vector<Strova::u8> bytes;
    };
    // The first case claims 255 body bytes where 4 follow. The second gives a body of 2 bytes to a
    // component that reads 4, followed by a well-formed record, so reading on into the neighbour
    // must not pass as success.
    const Case cases[] = {
        {{0xFF, 0, 0, 0, 3, 0, 1, 2, 3, 4}},
        {{2, 0, 0, 0, 3, 0, 1, 2, 9, 0, 0, 0, 3, 0, 5, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Strova::Data::Decoder broken(c.bytes.data(), static_cast<Strova::u32>(c.bytes.size()));
        EXPECT_FALSE(Zove::Detail::DecodeComponents(target, broken, false));
    }
}

TEST(Module, InitaliseOnlyOnceAndOnlyBeforeAttaching)
{
    Patch patch;
    auto hold = patch.LooseDevice();
    Device* loose = hold.Get();
    Value& value = loose->Add("v");
    value.value = 5;
    // An empty path resets the components, taking the 5 to 0, and adds nothing to the undo
    // history. The second call below finds the module initialised and keeps the new 5.
    loose->Initalise({});
    EXPECT_TRUE(loose->IsInitialised());
    EXPECT_EQ(value.value, 0u);
    EXPECT_EQ(patch.network->GetNumItem(), 0);
    value.value = 5;
    loose->Initalise({});
    EXPECT_EQ(value.value, 5u);

    Device& attached = patch.AddDevice();
    // The value is set after attaching, so a reset by the late Initalise call would show as 0.
    attached.Add("w").value = 3;
    attached.Initalise({});
    EXPECT_EQ(static_cast<Value&>(*attached.GetComponents().GetFirst()).value, 3u);
}

TEST(Module, AFailedInitaliseNamesTheFileAndResetsOnAttach)
{
    Patch patch;
    auto hold = patch.LooseDevice();
    Device* device = hold.Get();
    Value& value = device->Add("v");
    value.value = 8;
    const Testing::TempFolder held("zove");
    const std::wstring path = Wide(held("missing.dev"));
    device->Initalise(Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size())));
    EXPECT_FALSE(device->IsInitialised());
    EXPECT_EQ(Messages(*patch.network), (std::vector<std::wstring>{L"Could not open missing.dev [File not found]"}));
    // Called again on the way into a group (the module database, then the group's add): said once.
    device->Initalise(Strova::ArrayViewOfType<const wchar_t>(path.data(), static_cast<Strova::u32>(path.size())));
    EXPECT_FALSE(device->IsInitialised());
    EXPECT_TRUE(Messages(*patch.network).empty());
    // Attaching completes what the failed load left undone: the value 8 is reset to 0 and the
    // module counts as initialised, again without an undo step.
    device->Attach(patch.network->GetRoot().GetOwnAccess());
    EXPECT_TRUE(device->IsInitialised());
    EXPECT_EQ(value.value, 0u);
    EXPECT_EQ(patch.network->GetNumItem(), 0);
}

TEST(Module, NotificationsMarkTheNetworkAndSendUpdateUnlessAskedNotTo)
{
    Patch patch;
    Device& device = patch.AddDevice();
    std::vector<Strova::u32> codes;
    Strova::SignalListener<Strova::u32> listener(device.GetMetaData().GetSignal(),
                                                 [&](Strova::u32 code) { codes.push_back(code); });
    // Cleared after the set-up so that the checks count only what Notify causes. The counter is
    // not cleared but compared with its value from before.
    device.updates = 0;
    patch.network->GetRoot().changeFlags = 0;
    const Strova::u32 counter = patch.network->changeCounter;
    Zove::Module::Notify(device, 3);
    EXPECT_EQ(codes, (std::vector<Strova::u32>{3}));
    EXPECT_EQ(device.updates, 0);
    EXPECT_EQ(device.changeFlags & 2, 2);
    EXPECT_EQ(patch.network->changeCounter, counter + 2);
    // Code 0 sends the Update message as well, whereas code 3 above reached the signal and the
    // flags without it.
    Zove::Module::Notify(device, 0);
    EXPECT_EQ(device.updates, 1);
}

TEST(Module, MessagesClimbToTheRootAndStopWhenTheTargetGoes)
{
    Patch patch;
    Device& group = patch.AddDevice();
    Device& inner = patch.AddDevice(&group);
    group.updates = inner.updates = 0;
    Zove::Detail::EmitMessage(inner, "Update");
    EXPECT_EQ(inner.updates, 1);
    EXPECT_EQ(group.updates, 1);

    // This reference is what OnSetProperty2 sets to null through owner in the middle of the
    // message. After the second EmitMessage, inner must not be used, so only the group is checked:
    // its count stays at 1 because the climb ended.
    Strova::Reference<Strova::Object, false> held(&inner);
    inner.owner = &held;
    inner.destroyOnUpdate = true;
    Zove::Detail::EmitMessage(inner, "Update");
    EXPECT_EQ(group.updates, 1);
    EXPECT_EQ(group.GetChildren().GetCount(), 0u);
}

// Two networks on two threads (a plug-in's and a batch import's) each let go of components that
// outlived their modules: the shared sink of detached counts must not be a place both write.
TEST(Module, ConcurrentComponentsOutlivingTheirModulesOnTwoNetworksShareNothing)
{
    // The patches are made here: their fixture installs process-wide fakes.
    Patch first, second;
    auto work = [](Patch& patch)
    {
        for (int i = 0; i < 200; ++i)
        {
            auto module = patch.LooseDevice();
            Strova::Reference<Value, false> value(&module->Add("v"));
            // Drops the module while value still holds the component, so the Notify that follows
            // runs on a component without a module.
            module = nullptr;
            value->Notify();
            value = nullptr;
        }
    };
    std::thread other(work, std::ref(second));
    // Runs the same work on this thread while the other one is busy with its own patch. The join
    // must come before the check, which reads a static.
    work(first);
    other.join();
    EXPECT_EQ(Zove::Component::st_null, 0u);
}

TEST(Module, ComponentsOutlivingTheirModuleNotifyNothing)
{
    Patch patch;
    auto module = patch.LooseDevice();
    Device* device = module.Get();
    Strova::Reference<Value, false> value(&device->Add("v"));
    module = nullptr;
    // Taken after the module is gone and compared afterwards, so the test does not depend on the
    // count starting at zero.
    const Strova::u32 before = Zove::Component::st_null;
    value->Notify();
    value->Reset();
    EXPECT_FALSE(value->IsAttached());
    EXPECT_EQ(Zove::Component::st_null, before);
}
