// The project root of the product's instance: its transport, its MIDI port records over the
// instance's external input, and the plug-in registry it holds.
#include "app_support.h"
#include "engine/class.h"
#include "engine/groups/module_type.h"
#include "engine/groups/root.h"
#include "engine/groups/transport.h"
#include "engine/plugins/registry.h"
#include "engine/utilities.h"
#include "quib/settings.h"
#include "strova/core/function.h"
#include "testing/tool_runner.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

using namespace AppTest;
using namespace Tessaline::Engine;

namespace
{
// True when the application type is nonzero. The transport tests use it to pick the expected
// defaults, the store that holds the playing byte and the template argument of
// OnRegistryNotification.
constexpr bool kPlugin = Strova::System::kApplicationType != 0;

// An instance made by the plug-in hook for a host of its own.
class Project : public Fixture
{
protected:
    // Only the host is made here. Each test calls MakeRoot itself, and until then there is no
    // instance to work on.
    void SetUp() override
    {
        Fixture::SetUp();
        host = &AddHost();
    }
    // Keeps plain pointers to the instance's root and external input, so the tests can change the
    // one and watch the other. It has to run before SaveMetaData or LoadMetaData, which go through
    // root without checking it.
    Tessaline::Instance& Make()
    {
        instance = &Create(*host);
        root = &instance->GetRoot();
        extIn = &instance->GetExtIn();
        return *instance;
    }
    Root& MakeRoot()
    {
        Make();
        return *root;
    }
    // Encodes the root's metadata into an array of its own, so a test can change the root
    // afterwards and still load the earlier state from the bytes.
    Strova::Array<u8> SaveMetaData()
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        root->GetMetaData().Encode(encoder);
        return bytes;
    }
    // Decodes into the metadata of the root already running, not into a fresh one. A test
    // therefore changes the values between saving and loading; otherwise a load that did nothing
    // would pass too.
    void LoadMetaData(const Strova::Array<u8>& bytes)
    {
        Strova::Data::Decoder decoder(bytes.GetView());
        root->GetMetaData().Decode(decoder);
    }

    // Set by SetUp; the three pointers below stay null until Make fills them. The fixture deletes
    // none of them.
    Host* host = nullptr;
    Tessaline::Instance* instance = nullptr;
    Root* root = nullptr;
    Zove::ExtIn* extIn = nullptr;
};
using ProjectTransport = Project;
using ProjectRoot = Project;

Strova::ArrayViewOfType<const u8> Stored(Strova::Data::Dynamic& store, Strova::Key key)
{
    return Quib::Detail::GetSetting(store, key);
}
} // namespace

TEST_F(ProjectTransport, ANewProjectStartsWithTheBuildsDefaults)
{
    MakeRoot();
    EXPECT_EQ(extIn->ExternalSyncEnabled(), kPlugin);
    EXPECT_EQ(extIn->playing != 0, !kPlugin);
    // The tempo counts beats per second: 2.0 is 120 beats per minute.
    EXPECT_EQ(extIn->tempo, 2.0f);
    if (kPlugin)
    {
        // The host's transport holds until sync is switched off.
        root->GetTransport().Play(true);
        EXPECT_EQ(extIn->playing, 0u);
        root->GetTransport().EnableExternalSync(false);
        root->GetTransport().Play(true);
        EXPECT_EQ(extIn->playing, 1u);
    }
}

TEST_F(ProjectTransport, SavingWritesThePlayingByteAndTheTempo)
{
    Root& root = MakeRoot();
    Tessaline::Engine::Transport& transport = root.GetTransport();
    // Sync goes off first because the plug-in build starts with it on, and Play(true) would then
    // leave playing at 0.
    transport.EnableExternalSync(false);
    transport.Play(true);
    transport.SetTempo(1.5);
    SaveMetaData();
    // The playing byte lies in the root's metadata in the plug-in build and in the library's
    // settings otherwise. The tempo is read from the metadata in both.
    Strova::Data::Dynamic& state = kPlugin ? static_cast<Strova::Data::Dynamic&>(root.GetMetaData()) : Quib::Library::Get()->GetSettings();
    ASSERT_EQ(Stored(state, Tessaline::Engine::Transport::kStateKey).GetSize(), 1u);
    EXPECT_EQ(Stored(state, Tessaline::Engine::Transport::kStateKey)[0], 1);
    // 1.5 as a 32-bit float is 0x3FC00000, stored lowest byte first.
    const u8 tempo[4] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(Stored(root.GetMetaData(), Tessaline::Engine::Transport::kTempoKey), Strova::ArrayViewOfType<const u8>(tempo, 4));

    // Loading brings the saved state back; a reset sets the tempo to 2.0.
    const Strova::Array<u8> saved = SaveMetaData();
    // Both values move away from the saved ones. 3.0 also differs from the reset tempo of 2.0, so
    // each later check can tell a load from a reset and from no change.
    transport.Play(false);
    transport.SetTempo(3.0);
    LoadMetaData(saved);
    // The standalone program keeps playing and sync as a program setting, not with the patch.
    EXPECT_EQ(extIn->playing, kPlugin ? 1u : 0u);
    EXPECT_EQ(extIn->tempo, 1.5f);
    Tessaline::Engine::Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kReset, transport);
    EXPECT_EQ(extIn->tempo, 2.0f);
}

TEST_F(ProjectTransport, SnapshotContextLeavesTheTransportAndBadTemposReadAsTwo)
{
    Root& root = MakeRoot();
    Tessaline::Engine::Transport& transport = root.GetTransport();
    transport.EnableExternalSync(false);
    transport.SetTempo(1.25);
    const float stored = 3.0f;
    // Written straight into the store, past SetTempo, so the stored 3.0 and the running 1.25
    // differ. If the restore below read the store, the tempo would no longer be 1.25.
    Quib::Detail::StoreSetting(root.GetMetaData(), Tessaline::Engine::Transport::kTempoKey,
                               Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&stored), 4));
    {
        // The scope is in force only inside this block. It must end before the loops below, whose
        // restores are expected to read the store.
        unsigned int context = 3;
        Strova::Detail::ScopeOf<unsigned int> scope(context);
        Tessaline::Engine::Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kRestored, transport);
        EXPECT_EQ(extIn->tempo, 1.25f);
    }
    // Beyond what the tempo field sets (1 to 999.9 beats per minute) a stored tempo is damage:
    // a huge one would tick many times a frame.
    const float perMinute = 1.0f / 60.0f;
    // Two values lie just outside the range: 1000 beats per minute is about 16.667 a second
    // against a top of 16.665, and 0.5 is about 0.0083 against a bottom of 0.0167. NaN compares
    // false with everything, so a test that only asks "below or above" would let it through.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      1e30f, std::numeric_limits<float>::max(), 1000.0f * perMinute, 0.5f * perMinute,
                      std::numeric_limits<float>::denorm_min()})
    {
        // Put back on each pass, so that a 2.0 left over from the pass before can't satisfy the
        // check.
        transport.SetTempo(1.25);
        Quib::Detail::StoreSetting(root.GetMetaData(), Tessaline::Engine::Transport::kTempoKey,
                                   Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&bad), 4));
        Tessaline::Engine::Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kRestored, transport);
        EXPECT_EQ(extIn->tempo, 2.0f) << bad;
    }
    // The ends of the field's range are kept as the field sends them.
    for (float bpm : {1.0f, 999.9f})
    {
        // Uses the transport's own conversion, so the stored value has the same rounding as a real
        // one. A limit worked out another way could differ in the last bit and turn the end of the
        // range away; the restored tempo must equal it exactly.
        const float good = Transport::ToBeatsPerSecond(bpm);
        EXPECT_NEAR(good * 60.0f, bpm, 1e-3f);
        Quib::Detail::StoreSetting(root.GetMetaData(), Tessaline::Engine::Transport::kTempoKey,
                                   Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&good), 4));
        Tessaline::Engine::Transport::OnRegistryNotification<kPlugin>(Strova::File::PropertySet::kRestored, transport);
        EXPECT_EQ(extIn->tempo, good) << bpm;
    }
}

TEST_F(ProjectRoot, PinsLabelAndFileExtension)
{
    Root& root = MakeRoot();
    // The two expected values differ only in the top byte: 1 with kVSTfx, 8 without.
    EXPECT_EQ(PackPinCounts(GetIO(root)), kVSTfx ? 0x01010101u : 0x08010101u);
    EXPECT_EQ(root.GetClass().classID.value, 0x0D4436D2u);
    WText label;
    root.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<WText>::value, Tessaline::kDefaultLabel), &label);
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"New Project");
    Strova::ArrayViewOfType<const char> type;
    root.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                        Tessaline::Lirrow::kModuleType),
                        &type);
    // Without kVSTfx the property is still queried, but its value is not checked.
    if (kVSTfx)
    {
        EXPECT_EQ(type, Tessaline::Lirrow::kTypeFX);
    }
    EXPECT_EQ(std::wstring(root.OnGetFileExtension().GetData(), root.OnGetFileExtension().GetSize()), L"tsprj");
    using Flag = Strova::ObjectOf<bool>;
    // Storing a true flag under this key is what switches the extension from tsprj to tsgrp.
    root.OnStoreObject(Strova::Address(Flag::GetTypeIndex(), Root::kImportExportGroup),
                       Strova::Reference<Strova::Object>(new (Heap()) Flag(true)));
    EXPECT_EQ(std::wstring(root.OnGetFileExtension().GetData(), root.OnGetFileExtension().GetSize()), L"tsgrp");

    // The store holds the transport, the flag and the rescan.
    Strova::Object* found = nullptr;
    root.OnQueryObject(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Transport>::value),
                                       Strova::Key("")),
                       found);
    EXPECT_EQ(found, &root.GetTransport());
    // Cleared before the next query, so one that finds nothing can't pass on the pointer left by
    // the last.
    found = nullptr;
    root.OnQueryObject(Strova::Address(Flag::GetTypeIndex(), Root::kRootFlag), found);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(static_cast<Flag*>(found)->GetValue());
    using Rescan = Strova::ObjectOf<Strova::FnOfType<void()>>;
    found = nullptr;
    root.OnQueryObject(Strova::Address(Rescan::GetTypeIndex(), Root::kRescan), found);
    ASSERT_NE(found, nullptr);
    // The root holds the process's registry; its rescan is a full one (the scan log restarts).
    ASSERT_TRUE(PluginRegistry::IsAwake());
    // The registry was awake before the test asked for it, so something else already holds it; the
    // query below shows that the root hands out the same one.
    PluginRegistry& registry = PluginRegistry::Aquire(false);
    // A separate variable, because found still points to the rescan function that is called
    // further down.
    Strova::Object* held = nullptr;
    root.OnQueryObject(Strova::Address(Strova::RunTimeTypeIndex<PluginRegistry>::value, Strova::Key("")), held);
    EXPECT_EQ(held, &registry);
    EXPECT_FALSE(registry.IsScanning());
    const std::string folder = home.Native("documents/Morvaine/Tessaline/");
    const std::string log = folder + "vstlog.xls";
    std::filesystem::create_directories(folder);
    // Seven bytes of old content, so that a size of 0 at the end shows the log was emptied.
    Testing::WriteWholeFile(log, "old log", 7);
    std::vector<u32> heard;
    // Listening starts before the rescan, or the start signal would be missed. The listener is
    // declared after heard, which its lambda refers to, and so is destroyed before it.
    Strova::SignalListener<u32> listener(registry.GetSignal(), [&](u32 n) { heard.push_back(n); });
    // The first call fetches the stored function, the second runs it.
    static_cast<Rescan*>(found)->GetValue()();
    EXPECT_TRUE(registry.IsScanning());
    EXPECT_EQ(heard, std::vector<u32>({PluginRegistry::kScanStarted}));
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

TEST_F(ProjectRoot, RecordsFollowTheEventInputsAndFilterTheExternalInput)
{
    Root& root = MakeRoot();
    // The host offers the port, and the instance learns of it as of any change of devices.
    for (const wchar_t* name : {L"Other", L"Another", L"Keys"})
        host->midiPorts[0].Push(WText(name));
    Quib::Instance::OnChangeDevices(instance);
    ASSERT_EQ(root.GetNumInputPort(), 1u);
    EXPECT_TRUE(root.GetInputPort(0).Empty());
    EXPECT_EQ(root.GetInputChannel(0), 0);
    ASSERT_EQ(extIn->GetNumEventPin(), 1u);
    // With no port named and channel 0, the filter lets everything through.
    EXPECT_EQ(extIn->eventPins[0].GetFilter(), 0xFFFFFFFFu);

    root.SetInputChannel(0, 3);
    // Channels count from 1 and bits from 0: channel 3 is bit 2, which is 0x0004. Channel 0 means
    // any and sets all sixteen bits.
    EXPECT_EQ(extIn->eventPins[0].channelMask, 0x0004);
    root.SetInputChannel(0, 0);
    EXPECT_EQ(extIn->eventPins[0].channelMask, 0xFFFF);
    root.SetInputPort(0, WText(L"Keys"));
    // Keys was pushed third, so it has index 2 and its bit is 1 << 2.
    EXPECT_EQ(extIn->eventPins[0].portMask, 1u << 2);
    root.SetInputPort(0, WText(L"Gone"));
    // A name the host doesn't offer opens all ports instead of closing the input.
    EXPECT_EQ(extIn->eventPins[0].portMask, 0xFFFF);

    // A second event input inserts a record at its place; removing the first drops its record.
    root.SetInputChannel(0, 5);
    root.AddInput(&Zove::EventStream::kObjectType);
    ASSERT_EQ(root.GetNumInputPort(), 2u);
    // The new record starts at any channel and takes nothing from its neighbour, which holds 5.
    EXPECT_EQ(root.GetInputChannel(1), 0);
    root.SetInputChannel(1, 7);
    root.RemoveInput(0);
    ASSERT_EQ(root.GetNumInputPort(), 1u);
    // The 7 has moved down from place 1. Had the wrong record been dropped, this would read 5.
    EXPECT_EQ(root.GetInputChannel(0), 7);
    Zove::Module::Notify(root, 0);
    EXPECT_EQ(extIn->GetNumEventPin(), 1u);
    root.SetInputChannel(0, 7);
    // The remaining record must drive the remaining pin: channel 7 is bit 6.
    EXPECT_EQ(extIn->eventPins[0].channelMask, 1u << 6);
}

TEST_F(ProjectRoot, PortNamesAndChannelsSurviveSaveAndLoad)
{
    Root& root = MakeRoot();
    root.AddInput(&Zove::EventStream::kObjectType);
    // No port of this name was offered, so the check after loading shows that the name itself is
    // kept, whether or not it matches a port.
    root.SetInputPort(0, WText(L"Not Here"));
    root.SetInputChannel(1, 16);
    const Strova::Array<u8> saved = SaveMetaData();
    root.SetInputPort(0, WText(L""));
    root.SetInputChannel(1, 0);
    LoadMetaData(saved);
    ASSERT_EQ(root.GetNumInputPort(), 2u);
    EXPECT_EQ(std::wstring(root.GetInputPort(0).GetData(), root.GetInputPort(0).GetSize()), L"Not Here");
    EXPECT_EQ(root.GetInputChannel(1), 16);

    // Channels above 16 read as any; a count beyond the bytes takes what is there.
    Strova::Array<u8> bytes;
    // Nine bytes by hand: a four-byte count, then one record made of a two-byte length, one
    // two-byte character and a one-byte channel. The count claims far more records than follow, so
    // decoding has to stop where the bytes end.
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(u32(0xFFFFFFFF));
    encoder.Append(Strova::u16(1));
    encoder.Append(Strova::u16(L'A'));
    encoder.Append(u8(40));
    EXPECT_EQ(Root::DecodePorts(bytes.GetView()).GetSize(), 1u);
    // Rewrites the count in place as 2, lowest byte first, and leaves the record alone. One record
    // is still all there is, and its channel 40 comes back as 0.
    std::memset(bytes.GetData(), 0, 4);
    bytes[0] = 2;
    const Strova::Array<Root::InputPort> ports = Root::DecodePorts(bytes.GetView());
    ASSERT_EQ(ports.GetSize(), 1u);
    EXPECT_EQ(ports[0].channel, 0);
    EXPECT_EQ(ports[0].port[0], L'A');
}
