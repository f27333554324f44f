/*
 * Runs the project's root module against fake settings, a fake plugin registry and a fake
 * instance, and checks transport, metadata, ports and object queries together. Project wires these
 * up: an external input goes onto the network's root first, and MakeRoot then adds the Root under
 * test. What is set on the root or its transport shows up in extIn as tempo, playing state and
 * port or channel masks, and the tests read it back there. Saving and loading pass through the
 * root's metadata as plain bytes. Several expected values depend on whether the build is a plugin.
 */
#include "group_support.h"

#include "engine/groups/module_type.h"
#include "engine/groups/root.h"
#include "engine/groups/transport.h"
#include "engine/utilities.h"
#include "quib/settings.h"
#include "strova/core/function.h"
#include "strova/system/base/build_kind.h"
#include "testing/fake_engine_services.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace GroupTest;
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;

namespace
{
// Zero means the standalone program. This is a plain constant and not a preprocessor switch, so
// both arms of each test compile in either build and just the expected values change.
constexpr bool kPlugin = Strova::System::kApplicationType != 0;

// The external input is attached here, before MakeRoot can run, so a Root finds it in the network
// when it is attached in turn.
struct Project
{
    Project() : extIn(*new (EngineTest::Heap()) Zove::ExtIn(p.network)), instance(p.network)
    {
        extIn.Attach(p.network.GetRoot().GetOwnAccess());
    }
    Root& MakeRoot()
    {
        root = new (EngineTest::Heap()) Root(instance);
        root->Attach(p.network.GetRoot().GetOwnAccess());
        return *root;
    }
    // Encodes the root's whole metadata store. Together with LoadMetaData it stands in for saving
    // a project and opening it again. Both need MakeRoot to have run, because they dereference
    // root.
    Strova::Array<u8> SaveMetaData()
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        root->GetMetaData().Encode(encoder);
        return bytes;
    }
    void LoadMetaData(const Strova::Array<u8>& bytes)
    {
        Strova::Data::Decoder decoder(bytes.GetView());
        root->GetMetaData().Decode(decoder);
    }

    Testing::FakeSettings settings;
    Testing::FakePluginRegistry registry;
    // Must stay above extIn and instance: members are initialised in declaration order, and both
    // of those are built from p.network.
    GroupPatch p;
    Zove::ExtIn& extIn;
    Testing::FakeInstance instance;
    // Null until MakeRoot is called.
    Root* root = nullptr;
};

// Gives the raw bytes under a key, so a test can check the stored form itself and not just the
// value that comes back from it.
Strova::ArrayViewOfType<const u8> Stored(Strova::Data::Dynamic& store, Strova::Key key)
{
    return Quib::Detail::GetSetting(store, key);
}
} // namespace

TEST(Transport, ANewProjectStartsWithTheBuildsDefaults)
{
    Project project;
    project.MakeRoot();
    EXPECT_EQ(project.extIn.ExternalSyncEnabled(), kPlugin);
    // Both sides are bool: the standalone program starts out playing, while a plugin starts
    // stopped and waits for its host.
    EXPECT_EQ(project.extIn.playing != 0, !kPlugin);
    EXPECT_EQ(project.extIn.tempo, 2.0f);
    if (kPlugin)
    {
        // The host's transport holds until sync is switched off.
        project.root->GetTransport().Play(true);
        EXPECT_EQ(project.extIn.playing, 0u);
        project.root->GetTransport().EnableExternalSync(false);
        project.root->GetTransport().Play(true);
        EXPECT_EQ(project.extIn.playing, 1u);
    }
}

TEST(Transport, SavingWritesThePlayingByteAndTheTempo)
{
    Project project;
    Root& root = project.MakeRoot();
    Transport& transport = root.GetTransport();
    // Sync has to be off first, or a plugin build would ignore the Play(true) that follows and
    // have no playing byte of 1 to save.
    transport.EnableExternalSync(false);
    transport.Play(true);
    transport.SetTempo(1.5);
    // The returned bytes are dropped; the checks below look into the stores themselves.
    project.SaveMetaData();
    // The playing state lives in a different store per build: the metadata for a plugin, the
    // program settings otherwise. The cast gives both arms of the conditional the same type.
    Strova::Data::Dynamic& state = kPlugin ? static_cast<Strova::Data::Dynamic&>(root.GetMetaData()) : *project.settings.store;
    ASSERT_EQ(Stored(state, Transport::kStateKey).GetSize(), 1u);
    EXPECT_EQ(Stored(state, Transport::kStateKey)[0], 1);
    // SetTempo takes a double but four float bytes are stored, low byte first: 1.5f is 0x3FC00000,
    // hence 00 00 C0 3F.
    const u8 tempo[4] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(Stored(root.GetMetaData(), Transport::kTempoKey), Strova::ArrayViewOfType<const u8>(tempo, 4));

    // Loading brings the saved state back; a reset sets the tempo to 2.0.
    const Strova::Array<u8> saved = project.SaveMetaData();
    // Both values are moved away from the saved ones, so the load has something to bring back. In
    // the standalone build this stop is also the last word on playing, which is why 0 is expected
    // there.
    transport.Play(false);
    transport.SetTempo(3.0);
    project.LoadMetaData(saved);
    // The standalone program keeps playing and sync as a program setting, not with the patch.
    EXPECT_EQ(project.extIn.playing, kPlugin ? 1u : 0u);
    EXPECT_EQ(project.extIn.tempo, 1.5f);
    Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kReset, transport);
    EXPECT_EQ(project.extIn.tempo, 2.0f);
}

TEST(Transport, SnapshotContextLeavesTheTransportAndBadTemposReadAsTwo)
{
    Project project;
    Root& root = project.MakeRoot();
    Transport& transport = root.GetTransport();
    transport.EnableExternalSync(false);
    transport.SetTempo(1.25);
    const float stored = 3.0f;
    // Written straight into the store, past the transport: the store now says 3.0 while the
    // running tempo is 1.25, so it shows whether a notification reads the store.
    Quib::Detail::StoreSetting(root.GetMetaData(), Transport::kTempoKey,
                               Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&stored), 4));
    {
        // While the scope holds 3, the restore notification leaves the tempo at 1.25. The braces
        // end the scope before the loop below, where the same notification has to take effect.
        unsigned int context = 3;
        Strova::Detail::ScopeOf<unsigned int> scope(context);
        Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kRestored, transport);
        EXPECT_EQ(project.extIn.tempo, 1.25f);
    }
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        // Set back to 1.25 in each round, so the 2.0 expected below cannot be left over from the
        // round before.
        transport.SetTempo(1.25);
        Quib::Detail::StoreSetting(root.GetMetaData(), Transport::kTempoKey,
                                   Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&bad), 4));
        Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kRestored, transport);
        EXPECT_EQ(project.extIn.tempo, 2.0f) << bad;
    }
}

TEST(Transport, TheEmulatedClockFollowsPlayingAndTempo)
{
    GroupPatch p;
    EngineTest::Probe& clock = p.patch.Add();
    p.network.Refresh();
    double samplesPerTick = 0;
    u8 running = 0;
    // Read after Refresh, so changes from building the patch are not counted.
    const u32 before = p.network.changeCounter;
    Detail::FollowTransport(clock, true, 2.0f, samplesPerTick, running);
    EXPECT_EQ(samplesPerTick, 57.421875);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(p.network.changeCounter, before + 1);
    EXPECT_NE(clock.changeFlags & 2, 0);
    // Only the tempo differs from the first call. Halving it doubles the samples per tick, from
    // 57.421875 to 114.84375, but the change counter stays put: it moved when running went from 0
    // to 1.
    Detail::FollowTransport(clock, true, 1.0f, samplesPerTick, running);
    EXPECT_EQ(samplesPerTick, 2 * 57.421875);
    EXPECT_EQ(p.network.changeCounter, before + 1);
}

TEST(Root, PinsLabelAndFileExtension)
{
    Project project;
    Root& root = project.MakeRoot();
    // The builds differ in the top byte alone: 1 pin in the effect build, 8 otherwise.
    EXPECT_EQ(PackPinCounts(GetIO(root)), kVSTfx ? 0x01010101u : 0x08010101u);
    // The same number that scripts see as kGroupTypeID in the script bindings test.
    EXPECT_EQ(root.GetClass().classID.value, 0x0D4436D2u);
    WText label;
    root.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<WText>::value, Tessaline::kDefaultLabel), &label);
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"New Project");
    Strova::ArrayViewOfType<const char> type;
    root.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                        Tessaline::Lirrow::kModuleType),
                        &type);
    if (kVSTfx)
    {
        EXPECT_EQ(type, Tessaline::Lirrow::kTypeFX);
    }
    EXPECT_EQ(std::wstring(root.OnGetFileExtension().GetData(), root.OnGetFileExtension().GetSize()), L"tsprj");
    using Flag = Strova::ObjectOf<bool>;
    // Storing true under this key switches the file extension from that of a project to that of a
    // group.
    root.OnStoreObject(Strova::Address(Flag::GetTypeIndex(), Root::kImportExportGroup),
                       Strova::Reference<Strova::Object>(new (EngineTest::Heap()) Flag(true)));
    EXPECT_EQ(std::wstring(root.OnGetFileExtension().GetData(), root.OnGetFileExtension().GetSize()), L"tsgrp");

    // The store holds the transport, the flag and the rescan.
    Strova::Object* found = nullptr;
    root.OnQueryObject(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Transport>::value),
                                       Strova::Key("")),
                       found);
    EXPECT_EQ(found, &root.GetTransport());
    // Cleared before the next query, so a pointer left from the last one cannot pass the null
    // check.
    found = nullptr;
    root.OnQueryObject(Strova::Address(Flag::GetTypeIndex(), Root::kRootFlag), found);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(static_cast<Flag*>(found)->GetValue());
    using Rescan = Strova::ObjectOf<Strova::FnOfType<void()>>;
    found = nullptr;
    root.OnQueryObject(Strova::Address(Rescan::GetTypeIndex(), Root::kRescan), found);
    ASSERT_NE(found, nullptr);
    // The stored value is itself a function: GetValue fetches it and the second pair of
    // parentheses runs it. The registry's call list is compared as a whole, so building the root
    // must not have recorded a call before this.
    static_cast<Rescan*>(found)->GetValue()();
    EXPECT_EQ(project.registry.calls, (std::vector<std::string>{"refresh 1 1 1"}));
    EXPECT_EQ(project.registry.aquired, 1);
}

TEST(Root, RecordsFollowTheEventInputsAndFilterTheExternalInput)
{
    Project project;
    project.instance.AddPort(L"Keys", 2);
    Root& root = project.MakeRoot();
    ASSERT_EQ(root.GetNumInputPort(), 1u);
    EXPECT_TRUE(root.GetInputPort(0).Empty());
    EXPECT_EQ(root.GetInputChannel(0), 0);
    ASSERT_EQ(project.extIn.GetNumEventPin(), 1u);
    EXPECT_EQ(project.extIn.eventPins[0].GetFilter(), 0xFFFFFFFFu);

    // Channels count from 1 and become one mask bit: channel 3 gives 1 << 2 = 0x0004. Channel 0
    // means any channel and gives 0xFFFF.
    root.SetInputChannel(0, 3);
    EXPECT_EQ(project.extIn.eventPins[0].channelMask, 0x0004);
    root.SetInputChannel(0, 0);
    EXPECT_EQ(project.extIn.eventPins[0].channelMask, 0xFFFF);
    // The port is found by name and its number 2, given to AddPort above, picks the bit: 1 << 2. A
    // name that matches no port opens the whole mask instead of closing it.
    root.SetInputPort(0, WText(L"Keys"));
    EXPECT_EQ(project.extIn.eventPins[0].portMask, 1u << 2);
    root.SetInputPort(0, WText(L"Gone"));
    EXPECT_EQ(project.extIn.eventPins[0].portMask, 0xFFFF);

    // A second event input inserts a record at its place; removing the first drops its record.
    root.SetInputChannel(0, 5);
    root.AddInput(&Zove::EventStream::kObjectType);
    ASSERT_EQ(root.GetNumInputPort(), 2u);
    EXPECT_EQ(root.GetInputChannel(1), 0);
    root.SetInputChannel(1, 7);
    // Drops the record with channel 5; the one with channel 7 moves from index 1 to 0.
    root.RemoveInput(0);
    ASSERT_EQ(root.GetNumInputPort(), 1u);
    EXPECT_EQ(root.GetInputChannel(0), 7);
    Zove::Module::Notify(root, 0);
    EXPECT_EQ(project.extIn.GetNumEventPin(), 1u);
    root.SetInputChannel(0, 7);
    EXPECT_EQ(project.extIn.eventPins[0].channelMask, 1u << 6);
}

TEST(Root, PortNamesAndChannelsSurviveSaveAndLoad)
{
    Project project;
    Root& root = project.MakeRoot();
    root.AddInput(&Zove::EventStream::kObjectType);
    // No port of this name was added, yet the name must be kept and saved as it is, so a setup
    // with a missing device survives.
    root.SetInputPort(0, WText(L"Not Here"));
    root.SetInputChannel(1, 16);
    const Strova::Array<u8> saved = project.SaveMetaData();
    root.SetInputPort(0, WText(L""));
    root.SetInputChannel(1, 0);
    project.LoadMetaData(saved);
    ASSERT_EQ(root.GetNumInputPort(), 2u);
    EXPECT_EQ(std::wstring(root.GetInputPort(0).GetData(), root.GetInputPort(0).GetSize()), L"Not Here");
    EXPECT_EQ(root.GetInputChannel(1), 16);

    // Channels above 16 read as any; a count beyond the bytes takes what is there.
    Strova::Array<u8> bytes;
    // One hand-made record of nine bytes: a 32-bit count, a 16-bit name length of 1, the letter in
    // 16 bits, and channel 40 in one byte.
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(u32(0xFFFFFFFF));
    encoder.Append(Strova::u16(1));
    encoder.Append(Strova::u16(L'A'));
    encoder.Append(u8(40));
    EXPECT_EQ(Root::DecodePorts(bytes.GetView()).GetSize(), 1u);
    // Rewrites the count alone, low byte first, to 2. There is still one record behind it, so one
    // port comes out.
    std::memset(bytes.GetData(), 0, 4);
    bytes[0] = 2;
    const Strova::Array<Root::InputPort> ports = Root::DecodePorts(bytes.GetView());
    ASSERT_EQ(ports.GetSize(), 1u);
    EXPECT_EQ(ports[0].channel, 0);
    EXPECT_EQ(ports[0].port[0], L'A');
}
