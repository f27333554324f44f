// Freezing without the dialog: the frozen-source records, restoring, what a module offers, the
// merged settings, safe file names and the jobs each content queues.
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "app/views/freeze/freeze_content.h"
#include "app/views/freeze/freeze_dialog.h"
#include "engine/groups/factory_table.h"
#include "orisca/engine.h"
#include "engine/groups/snapshots.h"
#include "engine/players/event_player.h"
#include "engine/players/audio_deck.h"
#include "app/utilities.h"
#include "app/views/freeze/tests/freeze_support.h"
#include "strova/data/arguments.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "app/folders.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace ModelTest;
using Tessaline::FreezeDialog;
using Tessaline::FreezeDialogImpl;
using Tessaline::iGroup;
using Tessaline::iStructure;
using Tessaline::Engine::OfflineRenderer;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

// Copies by the array's own size and not up to a terminator, so a zero inside a text still shows
// up when two strings are compared.
std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// The creator the fixture puts in the module factory. Restoring a record builds its module through
// it, which is why the restore test looks for the result by the exact type Probe.
Tessaline::Engine::Module& CreateProbe(Zove::Network& network) { return *new (EngineTest::Heap()) EngineTest::Probe(network); }

// Packs a record in the current form. It only builds the bytes: each test stores them under
// kFrozenSource itself, so it can also damage them first.
Bytes Record(Strova::Key classID, const wchar_t* label, const Bytes& state)
{
    return Tessaline::Detail::MakeFrozenSource(classID, WView(label), state.GetView());
}

// Shared by nearly all the tests below: a network with one group to freeze in, and the edit
// interface of that group, through which restoring and the freeze contents act.
struct Freeze : ::testing::Test
{
    // The initialisers rely on the declaration order of the members: group is made by rig, and
    // edit is looked up from both rig's network and group. Moving either reference above rig would
    // use an object not yet built.
    Freeze() : group(rig.NewGroup(1, 0, 0, 1)), edit(iStructure::Aquire(rig.network)->AquireInterface(group))
    {
        // The key is the one the tests write into their records. A record with another key, such
        // as "NoSuchClass", finds no creator and exercises the failure path.
        Tessaline::Engine::AquireModuleFactory(rig.network).GetValue().Insert(EngineTest::TestClass().classID.value, &CreateProbe);
    }
    // The contents are forms of the toolkit's kit.
    KitTest::World& world = KitTest::World::Get();
    Rig rig;
    Group& group;
    iGroup& edit;
};

TEST_F(Freeze, FrozenSourceRecordsNameTheirModuleAndBadCountsGiveNothing)
{
    // One module carries each record in turn: storing under the same key replaces the record
    // before it, so every check sees only the bytes stored last.
    Reporting& frozen = Report(rig, group, "Frozen", 3, "e", "s");
    EXPECT_TRUE(FreezeDialog::CanRestore(frozen).GetSize() == 0) << "no record";

    const Bytes state = Rig::Encode(frozen);
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource,
                          Record(EngineTest::TestClass().classID, L"Piano", state).GetView());
    EXPECT_EQ(W(FreezeDialog::CanRestore(frozen)), L"Piano");
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource,
                          Record(EngineTest::TestClass().classID, L"", state).GetView());
    // An empty label still counts as restorable. CanRestore answers with the stand-by text
    // "Module", because an empty result is how it says that there is nothing to restore.
    EXPECT_EQ(W(FreezeDialog::CanRestore(frozen)), L"Module");

    // Counts past the bytes: the label's, then the state's.
    const u8 longLabel[] = {1, 0, 0, 0, 0xFF, 0x7F, 'a', 0};
    // After the four key bytes, 0xFF 0x7F reads as a label count of 0x7FFF, or 32767 characters,
    // while only one character follows. The reader has to compare the count with the bytes left
    // before it takes the label.
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource, Strova::ArrayViewOfType<const u8>(longLabel, 8));
    EXPECT_EQ(FreezeDialog::CanRestore(frozen).GetSize(), 0u);
    Bytes longState = Record(EngineTest::TestClass().classID, L"Piano", state);
    // The byte just before the state is the last one of the state's count. As the high byte of a
    // little-endian number, 0x7F makes the count far larger than the bytes that follow, while key
    // and label stay readable.
    longState.GetData()[longState.GetSize() - state.GetSize() - 1] = 0x7F;
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource, longState.GetView());
    EXPECT_EQ(FreezeDialog::CanRestore(frozen).GetSize(), 0u);
    FreezeDialog::Restore(edit, frozen);
    EXPECT_EQ(frozen.GetParentModule(), &group) << "an unreadable record restores nothing";
    // With no label to be had from the record, the message names the frozen module itself. Where
    // the record can be read but its class is unknown, the record's label is used, as the restore
    // test shows.
    EXPECT_EQ(W(rig.network.GetNextMessage()), L"Could not restore state [Frozen");

    // The older form: a 64-bit class key, the label and the state to the end, read only.
    frozen.GetMetaData().OnRemoveObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), FreezeDialog::kFrozenSource));
    // The current record has just been removed, so the read below can succeed only through the
    // legacy key.
    Bytes legacy;
    Strova::Data::Encoder encoder(legacy);
    encoder.Append(Zove::Detail::ToLegacyClassKey(EngineTest::TestClass().classID));
    // The label goes in as a 16-bit count and then that many 16-bit units, here 2 for "EP".
    encoder.Append(Strova::u16(2));
    encoder.Append(Strova::u16(L'E'));
    encoder.Append(Strova::u16(L'P'));
    // No count goes in front of the state in this form, so its size follows from where the label
    // ends. The size check below would catch a reader that took a count here.
    encoder.Append(state.GetData(), state.GetSize());
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSourceLegacy, legacy.GetView());
    const Tessaline::Detail::FrozenSource source = Tessaline::Detail::ReadFrozenSource(frozen);
    ASSERT_TRUE(source.ok);
    EXPECT_EQ(W(source.label), L"EP");
    // The 64-bit key has to lead back to the present class key, since that is what the creator
    // table is searched by.
    EXPECT_EQ(source.classID, EngineTest::TestClass().classID);
    EXPECT_EQ(source.state.size, state.GetSize());
}

// A label longer than the count can say is cut before a surrogate pair that would straddle the cut,
// so the label read back ends in whole characters and the state still follows it.
TEST_F(Freeze, ALongLabelIsCutBeforeASurrogatePair)
{
    Reporting& frozen = Report(rig, group, "Frozen", 3, "e", "s");
    const Bytes state = Rig::Encode(frozen);
    // This character takes two 16-bit units in a record, even where wchar_t is wide enough to hold
    // it in one element.
    const std::wstring pair = L"\U0001F600";
    // The count holds at most 0xFFFF units. 0xFFFE letters and a pair make 0x10000, so the pair
    // would be split and goes entirely. 0xFFFD letters and a pair make exactly 0xFFFF, so the pair
    // stays and only the "b" is lost. With 0xFFFF letters the cut falls between plain characters.
    struct Case
    {
        std::wstring label;
        std::wstring back;
    } cases[] = {
        {std::wstring(0xFFFE, L'a') + pair, std::wstring(0xFFFE, L'a')},
        {std::wstring(0xFFFD, L'a') + pair + L"b", std::wstring(0xFFFD, L'a') + pair},
        {std::wstring(0xFFFF, L'a') + L"b", std::wstring(0xFFFF, L'a')},
    };
    for (const Case& c : cases)
    {
        Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource,
                              Record(EngineTest::TestClass().classID, c.label.c_str(), state).GetView());
        const Tessaline::Detail::FrozenSource source = Tessaline::Detail::ReadFrozenSource(frozen);
        ASSERT_TRUE(source.ok) << c.label.size();
        // Compared inside EXPECT_TRUE so that a failure prints two lengths and not two texts of
        // some 65,000 characters.
        EXPECT_TRUE(W(source.label) == c.back) << c.label.size() << " read back as " << source.label.GetSize();
        // If the count written and the characters written disagreed after a cut, the state would
        // be read from the wrong offset and its size would differ.
        EXPECT_EQ(source.state.size, state.GetSize()) << c.label.size();
    }
}

TEST_F(Freeze, RestoreRebuildsTheSourceInOneUndoStepWithTheFreezeSettings)
{
    Reporting& source = Report(rig, group, "Keys", 3, "e", "s");
    source.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Keys"));
    // Encoded while the source is still in the group. Once it is removed below, nothing here holds
    // a reference to it, so it must not be used again.
    const Bytes state = Rig::Encode(source);
    Reporting& frozen = Report(rig, group, "Frozen", 3, "e", "s");
    // The caller holds the module, as the menu's owner does while the step runs.
    Strova::Reference<Zove::Module> held(&frozen);
    group.RemoveModule(source);
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource,
                          Record(EngineTest::TestClass().classID, L"Keys", state).GetView());
    // Stored on the frozen module and not in the source's state, so finding these bytes on the
    // rebuilt module shows that Restore carried them over.
    const u8 settings[] = {1, 2, 3};
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFreezeSettings, Strova::ArrayViewOfType<const u8>(settings, 3));

    // A class the creator table lacks: nothing changes, and the network says why.
    const Bytes good = *Tessaline::QueryBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource);
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource,
                          Record(Strova::Key("NoSuchClass"), L"Gone", state).GetView());
    FreezeDialog::Restore(edit, frozen);
    EXPECT_EQ(frozen.GetParentModule(), &group);
    // The record itself is readable here, so the message takes its label, "Gone", and not the
    // frozen module's name.
    EXPECT_EQ(W(rig.network.GetNextMessage()), L"Could not restore state [Gone");
    // The readable record goes back in place, so the same module can now be restored properly.
    Tessaline::StoreBytes(frozen.GetMetaData(), FreezeDialog::kFrozenSource, good.GetView());

    FreezeDialog::Restore(edit, frozen);
    EXPECT_NE(frozen.GetParentModule(), &group);
    EXPECT_EQ(LastStep(rig.network), L"Unfreeze Keys");
    // The source was taken out earlier and the frozen module has just left the group, so a Probe
    // found among the children is the module that Restore created.
    Tessaline::Engine::Module* rebuilt = nullptr;
    for (Zove::Core::Module& child : group.GetChildren())
        if (typeid(child) == typeid(EngineTest::Probe)) rebuilt = static_cast<Tessaline::Engine::Module*>(&child);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(W(Tessaline::GetLabel(static_cast<Zove::Module&>(*rebuilt), WView())), L"Keys");
    const Bytes* copied = Tessaline::QueryBytes(rebuilt->GetMetaData(), FreezeDialog::kFreezeSettings);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::vector<u8>(copied->GetData(), copied->GetData() + copied->GetSize()), (std::vector<u8>{1, 2, 3}));
    // Apart from the settings record it was given, the whole state comes back.
    rebuilt->GetMetaData().OnRemoveObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), FreezeDialog::kFreezeSettings));
    // Compares whole encodings, so a pin, label or setting lost on the way through the record
    // shows up without being named here.
    EXPECT_EQ(Rig::Encode(*rebuilt).GetView(), state.GetView());

    rig.network.Undo();
    // After the undo the two kinds are told apart by their metadata: the frozen module carries a
    // kFrozenSource record and the rebuilt one does not. Removal and creation must belong to the
    // same step, or one Undo would leave both or neither.
    int frozenBack = 0, rebuiltLeft = 0;
    for (Zove::Core::Module& child : group.GetChildren())
    {
        auto& m = static_cast<Tessaline::Engine::Module&>(child);
        if (!child.IsKindOf(Zove::Module::kObjectType) || typeid(child) != typeid(EngineTest::Probe)) continue;
        (Tessaline::QueryBytes(m.GetMetaData(), FreezeDialog::kFrozenSource) ? frozenBack : rebuiltLeft) += 1;
    }
    EXPECT_EQ(frozenBack, 1) << "one undo brings the frozen module back";
    EXPECT_EQ(rebuiltLeft, 0);
}

TEST_F(Freeze, OnlyInstrumentsOutsideTheSamplerOfferAnInstrumentFreeze)
{
    // Only category 3 gets an offer. The others must give an empty list, not an offer that is
    // switched off.
    struct Case
    {
        Tessaline::ModuleCategory category;
        size_t offers;
    } cases[] = {{3, 1}, {0, 0}, {1, 0}, {4, 0}};
    for (const Case& c : cases)
    {
        Reporting& module = Report(rig, group, "M", c.category, "e", "s");
        const FreezeDialog::Offer offer = FreezeDialog::CanFreeze(module);
        // Stops the test on a mismatch, because the first offer is read below without a further
        // check.
        ASSERT_EQ(offer.GetSize(), c.offers) << int(c.category);
        if (c.offers)
        {
            // An offer is a pair: the kind of freeze, then whether it can be chosen.
            EXPECT_EQ(Strova::Get<0>(offer.GetData()[0]), FreezeDialog::kInstrumentFreeze);
            EXPECT_TRUE(Strova::Get<1>(offer.GetData()[0]));
        }
    }
    Strova::Reference<OriscaX::Engine> orisca(OriscaX::Engine::Create(rig.network));
    EXPECT_EQ(FreezeDialog::CanFreeze(*orisca).GetSize(), 0u);
    EXPECT_EQ(Tessaline::GetTrackLength(group), 0u) << "no pattern player";
}

TEST_F(Freeze, NamesFromThePatchStayInsideTheFolder)
{
    // Strokes become underscores one for one, so "../x" turns into ".._x". Dots alone are harmless
    // within a longer name, and "..a" is kept, but "." and ".." mean folders and each become a
    // single "_".
    struct Case
    {
        const wchar_t* name;
        const wchar_t* safe;
    } cases[] = {{L"../x", L".._x"}, {L"a/b", L"a_b"}, {L".", L"_"}, {L"..", L"_"}, {L"Intro", L"Intro"}, {L"..a", L"..a"}};
    for (const Case& c : cases) EXPECT_EQ(W(Tessaline::Detail::SafeFileName(WView(c.name))), c.safe) << c.name;
    // The view is given its length of 3, since a plain wide string would end at the zero. A zero
    // in a name is replaced like a stroke.
    const wchar_t nul[] = {L'a', 0, L'b'};
    EXPECT_EQ(W(Tessaline::Detail::SafeFileName(WView(nul, 3))), L"a_b");
}

// A packed settings record holding one byte array per (key, bytes).
Bytes PackedRecord(std::vector<std::pair<const char*, std::vector<u8>>> entries)
{
    Strova::Data::Dynamic table;
    for (auto& [key, bytes] : entries) Tessaline::StoreBytes(table, Strova::Key(std::string_view(key)),
                                                             Strova::ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size())));
    // A float under a key that may also hold a byte array. Entries are addressed by type as well
    // as key, so neither replaces the other, and the merged settings must still give the bytes for
    // "Zones".
    Strova::Data::Detail::Setter<float>::Store(table, Strova::Key("Zones"), 1.0f);
    return Tessaline::Detail::PackSettings(table);
}

TEST_F(Freeze, SettingsComeFromTheModuleThenTheGlobalRecordThenTheDefaults)
{
    Reporting& module = Report(rig, group, "Bells", 3, "e", "s");
    FreezeDialogImpl::InstrumentFreeze content(edit, module);
    Strova::Data::Dynamic global;
    Tessaline::StoreBytes(global, FreezeDialog::kFreezeSettings,
                          PackedRecord({{"Zones", {10, 20, 2, 64}}, {"Dozadere", {1}}}).GetView());
    Tessaline::StoreBytes(module.GetMetaData(), FreezeDialog::kFreezeSettings,
                          PackedRecord({{"Zones", {30, 40, 5, 16}}}).GetView());
    // Merging goes key by key, not record by record: the module's record wins for "Zones", yet
    // "Dozadere" still comes from the global one although the module has a record of its own.
    Tessaline::Detail::MergeFreezeSettings(content, &global);
    struct Case
    {
        const char* key;
        std::vector<u8> bytes;
    } cases[] = {
        {"Zones", {30, 40, 5, 16}},       // the module's record
        {"Dozadere", {1}},                // the global record
        {"Quality", {0, 0, 0, 0, 24, 0, 0, 0}}, // the default
    };
    for (const Case& c : cases)
    {
        const Bytes* bytes = content.GetSetting(Strova::Key(std::string_view(c.key)));
        ASSERT_NE(bytes, nullptr) << c.key;
        EXPECT_EQ(std::vector<u8>(bytes->GetData(), bytes->GetData() + bytes->GetSize()), c.bytes) << c.key;
    }
    // No filename was stored in either record, so it falls back to the module's label.
    EXPECT_EQ(W(FreezeDialogImpl::GetFilename(content.settings)), L"Bells");
    EXPECT_EQ(W(FreezeDialogImpl::GetFolder(content.settings)).back(), L'/');
    EXPECT_NE(W(FreezeDialogImpl::GetFolder(content.settings)).find(L"Instrument Freeze/"), std::wstring::npos);

    content.Toggle(FreezeDialogImpl::kDozadere, false);
    // The default passed in is true, so a false can only come from the value that Toggle stored.
    EXPECT_FALSE(content.GetFlag(FreezeDialogImpl::kDozadere, true));
    content.Toggle(Strova::Key("Absent"), true);
    EXPECT_FALSE(content.GetFlag(Strova::Key("Absent"), true)) << "an absent setting toggles from its default";
}

// One queued render in a form that is easy to compare. Note and velocity are -1 when the job has
// no such property, which keeps them apart from note 0.
struct Job
{
    OfflineRenderer::JobType type;
    std::wstring name;
    int note, velocity;
};
// Lists the jobs in the order the renderer enumerates them; the tests rely on it to pair each
// render with the silent job before it.
std::vector<Job> Jobs(const OfflineRenderer& renderer)
{
    std::vector<Job> jobs;
    renderer.EnumerateJobs(
        [&jobs](OfflineRenderer::JobType type, const Strova::Array<wchar_t>& path, const Strova::Data::Dynamic& p)
        {
            const u8* note = Tessaline::Detail::QueryValue<u8>(p, Strova::Key("Note"));
            const u8* velocity = Tessaline::Detail::QueryValue<u8>(p, Strova::Key("Velocity"));
            jobs.push_back({type, W(path), note ? *note : -1, velocity ? *velocity : -1});
        });
    return jobs;
}

TEST_F(Freeze, InstrumentFreezeQueuesOneNoteJobPerKeyAndVelocityZone)
{
    Reporting& module = Report(rig, group, "Keys", 3, "e", "s");
    // Zones are low note, high note, key step and velocity step. 24 to 95 by 4 gives 18 keys, and
    // 128 / 32 gives 4 velocities, so 72 jobs; by 12 and 128 it is 6 keys and one velocity.
    // Velocities run inside keys, hence four jobs on note 24 before note 28. A range of 60 to 60
    // is empty.
    struct Case
    {
        std::vector<u8> zones;
        size_t notes;
        std::vector<int> firstNotes;
    } cases[] = {
        {{24, 95, 4, 32}, 72, {24, 24, 24, 24, 28}},
        {{24, 95, 12, 128}, 6, {24, 36, 48, 60, 72}},
        {{120, 255, 12, 128}, 1, {120}}, // stops at note 127, never wraps
        {{24, 95, 0, 32}, 0, {}},        // a step of 0 renders nothing
        {{24, 95, 4, 0}, 0, {}},
        {{60, 60, 4, 32}, 0, {}},
    };
    for (const Case& c : cases)
    {
        FreezeDialogImpl::InstrumentFreeze content(edit, module);
        content.ApplySetting(FreezeDialogImpl::kFilename,
                             Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(L"Keys")));
        content.ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones,
                             Bytes(Strova::ArrayViewOfType<const u8>(c.zones.data(), 4)));
        // The content is ready exactly when its zones give at least one note.
        EXPECT_EQ(content.IsReady(), c.notes != 0);
        auto renderer = OfflineRenderer::Create(Strova::Array<wchar_t>(), rig.network.GetResourcePool());
        content.Start(*renderer, 2.0, module);
        const std::vector<Job> jobs = Jobs(*renderer);
        // The extra job is a silent one queued ahead of the notes. It is there even when the zones
        // give no notes.
        ASSERT_EQ(jobs.size(), c.notes + 1) << int(c.zones[2]);
        EXPECT_EQ(jobs[0].type, OfflineRenderer::kJobSilent);
        for (size_t i = 0; i < c.firstNotes.size() && i + 1 < jobs.size(); ++i) EXPECT_EQ(jobs[i + 1].note, c.firstNotes[i]);
        ASSERT_NE(content.GetBuilder(), nullptr);
        if (c.notes == 72)
        {
            // A zone is played at its top velocity: with a step of 32 these are 31, 63, 95 and
            // 127.
            EXPECT_EQ(jobs[1].velocity, 31);
            EXPECT_EQ(jobs[4].velocity, 127);
            const std::wstring& first = jobs[1].name;
            // The folder was left at its default, which depends on the machine, so only the last
            // 15 characters are compared. Note 24 is written as C0.
            EXPECT_EQ(first.substr(first.size() - 15), L"/Keys/C0_31.wav");
        }
    }
}

// A group holding an event player whose current pattern lasts the ticks given.
Tessaline::Engine::EventPlayer& AddPlayer(Group& group, u32 ticks)
{
    auto* player = new (EngineTest::Heap()) Tessaline::Engine::EventPlayer(group.GetNetwork());
    group.AddModule(*player);
    // The new length reaches the player through SetPattern below. Index 0 is the current pattern
    // of a new player, and the current pattern is what track lengths are taken from.
    Tessaline::Engine::EventPlayer::Pattern pattern(player->GetPattern(0));
    pattern.SetLength(ticks);
    player->SetPattern(0, std::move(pattern));
    return *player;
}

TEST_F(Freeze, TrackLengthsAreTheLongestCurrentPatternOutsideSongMode)
{
    Group& outer = rig.NewGroup(1, 0, 0, 1);
    Group& inner = rig.NewGroup(1, 0, 0, 1, &outer);
    AddPlayer(outer, 768);
    Tessaline::Engine::EventPlayer& deep = AddPlayer(inner, 1536);
    Report(rig, outer, "Other", 3, "e", "s");
    // The longer of 768 and 1536 wins, wherever in the tree its player sits. The plain module
    // added beside them contributes nothing.
    EXPECT_EQ(Tessaline::GetTrackLength(outer), 1536u) << "sub-groups are searched";
    deep.EnableSongMode(true);
    // With the deep player in song mode, only the outer pattern of 768 ticks is left to count.
    EXPECT_EQ(Tessaline::GetTrackLength(outer), 768u);
    EXPECT_EQ(Tessaline::GetTrackLength(inner), 0u) << "a player in song mode gives nothing";
    EXPECT_EQ(Tessaline::GetTrackLength(deep), 0u) << "not a group";
}

TEST_F(Freeze, LoopFreezeRendersTheLoopOnceOrThreeTimesMarkingTheMiddle)
{
    Group& loop = rig.NewGroup(1, 0, 0, 1);
    // 1536 ticks are 4 beats, at 384 ticks a beat, and the expected values below follow from that.
    AddPlayer(loop, 1536);
    FreezeDialogImpl::LoopFreeze content(edit, loop);
    content.ApplySetting(FreezeDialogImpl::kFolder,
                         Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(L"/out")));
    content.ApplySetting(FreezeDialogImpl::kFilename,
                         Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(L"a/b")));
    // Optimised, the 4-beat loop is rendered three times in a row, 12 beats in all, and beats 4 to
    // 8 are marked as the loop.
    struct Case
    {
        bool optimise;
        double beats, loopStart;
    } cases[] = {{false, 4.0, 0.0}, {true, 12.0, 4.0}};
    for (const Case& c : cases)
    {
        // The content is shared by the cases and keeps its flag, so it is toggled only when it
        // differs from what the case wants.
        if (content.GetFlag(FreezeDialogImpl::LoopFreeze::kLoopOptimise, false) != c.optimise)
            content.Toggle(FreezeDialogImpl::LoopFreeze::kLoopOptimise, false);
        auto p = content.MakeSequenceProperties(2.0);
        EXPECT_EQ(*Tessaline::Detail::QueryValue<double>(*p, Strova::Key("Beats")), c.beats);
        EXPECT_EQ(*Tessaline::Detail::QueryValue<double>(*p, Strova::Key("BPS")), 2.0);
        const auto& range = *Tessaline::Detail::QueryValue<Strova::Tuple<double, double>>(*p, Strova::Key("Loop"));
        EXPECT_EQ(Strova::Get<0>(range), c.loopStart);
        EXPECT_EQ(Strova::Get<1>(range), c.loopStart + 4.0) << "the renderer's end beat";
    }
    auto renderer = OfflineRenderer::Create(Strova::Array<wchar_t>(), rig.network.GetResourcePool());
    content.Start(*renderer, 2.0, loop);
    const std::vector<Job> jobs = Jobs(*renderer);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].type, OfflineRenderer::kJobSilent);
    EXPECT_EQ(jobs[1].type, OfflineRenderer::kJobClock);
    // The folder was set as "/out" without a closing stroke, and one is put in when the path is
    // built. The bounce test sets "/out/" and must not get two.
    EXPECT_EQ(jobs[1].name, L"/out/a_b.wav") << "the name cannot leave the folder";
    EXPECT_NE(content.GetBuilder(), nullptr);
}

TEST_F(Freeze, ABounceRendersTheProjectAndEachNamedSceneAndReplacesNothing)
{
    Group& project = rig.NewGroup(1, 0, 0, 1);
    AddPlayer(project, 1536);
    // Handed to Start as the module to render. It has no snapshots of its own, so the scene names
    // in the jobs must come from project, which the content was made for.
    Group& copy = rig.NewGroup(1, 0, 0, 1);
    {
        FreezeDialogImpl::Bounce bare(edit, project);
        EXPECT_FALSE(bare.HasScenes()) << "no snapshots component: \"Scenes\" is disabled";
    }
    auto* snapshots = static_cast<Tessaline::Engine::Snapshots*>(
        project.EnableComponent2(Tessaline::Engine::Snapshots::kClassID, Strova::Key("")));
    ASSERT_NE(snapshots, nullptr);
    // The unnamed scene gets no job, and the name "../x" must become a plain file name inside the
    // Scenes folder.
    for (const wchar_t* name : {L"Intro", L"", L"../x", L"Drop"})
    {
        Tessaline::Engine::Snapshots::Snapshot snapshot = Tessaline::Engine::Snapshots::MakeSnapshot(project);
        snapshot.label = Strova::Array<wchar_t>(name);
        snapshots->Add(std::move(snapshot));
    }
    struct Case
    {
        bool currentState;
        std::vector<std::wstring> clocks;
    } cases[] = {
        {true, {L"/out/name.wav", L"/out/Scenes/Intro.wav", L"/out/Scenes/.._x.wav", L"/out/Scenes/Drop.wav"}},
        {false, {L"/out/Scenes/Intro.wav", L"/out/Scenes/.._x.wav", L"/out/Scenes/Drop.wav"}},
    };
    for (const Case& c : cases)
    {
        FreezeDialogImpl::Bounce content(edit, project);
        EXPECT_TRUE(content.HasScenes());
        content.ApplySetting(FreezeDialogImpl::kFolder,
                             Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(L"/out/")));
        content.ApplySetting(FreezeDialogImpl::kFilename,
                             Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(L"name")));
        // The current state is rendered by default, so one toggle from a default of true switches
        // it off.
        if (!c.currentState) content.Toggle(FreezeDialogImpl::Bounce::kCurrentState, true);
        auto renderer = OfflineRenderer::Create(Strova::Array<wchar_t>(), rig.network.GetResourcePool());
        content.Start(*renderer, 2.0, copy);
        std::vector<std::wstring> clocks;
        // Starts as a clock job so that a render at the very head of the queue, with no state job
        // before it, fails the check.
        OfflineRenderer::JobType previous = OfflineRenderer::kJobClock;
        for (const Job& job : Jobs(*renderer))
        {
            if (job.type == OfflineRenderer::kJobClock)
            {
                clocks.push_back(job.name);
                EXPECT_EQ(previous, OfflineRenderer::kJobSilent) << "each render follows its state job";
            }
            previous = job.type;
        }
        EXPECT_EQ(clocks, c.clocks);
        EXPECT_EQ(content.GetBuilder(), nullptr) << "a bounce browses to the folder instead";
    }
}

TEST(FreezeRowTexts, ZoneSizesAndLengthsReadAsTheirMenus)
{
    using IF = FreezeDialogImpl::InstrumentFreeze;
    // A velocity step is shown as the number of zones it makes, 128 / 32 = 4. Lengths are in
    // beats, where one beat is a quarter note: 0.25 reads as 1/16 and 16 as 4/1. Lengths without a
    // note name are written in beats with one decimal.
    struct Case
    {
        std::wstring shown, expected;
    } cases[] = {
        {W(IF::KeyZoneText(12)), L"1 octave"},     {W(IF::KeyZoneText(4)), L"4 semitones"},
        {W(IF::KeyZoneText(1)), L"1 semitones"},   {W(IF::VelocityZoneText(32)), L"4"},
        {W(IF::VelocityZoneText(128)), L"1"},      {W(IF::LengthText(0.25f)), L"1/16"},
        {W(IF::LengthText(1.0f)), L"1/4"},         {W(IF::LengthText(16.0f)), L"4/1"},
        {W(IF::LengthText(3.0f)), L"3.0 beats"},   {W(IF::LengthText(0.1f)), L"0.1 beats"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

std::wstring TextOf(Strova::RAZ::Object& object) { return W(Strova::RAZ::GetText(object)); }

TEST_F(Freeze, InstrumentRowsShowNoteNamesAndAFinishedEditStoresTheNote)
{
    Reporting& module = Report(rig, group, "Keys", 3, "e", "s");
    Strova::Reference<FreezeDialogImpl::InstrumentFreeze> content(new (EngineTest::Heap()) FreezeDialogImpl::InstrumentFreeze(edit, module));
    // Brings the rows up to date at once, so that their texts can be read without a running
    // message loop.
    Strova::RAZ::Detail::UpdateNow(*content);
    // The default zones are 24, 95, 4 and 32. Note names count octaves from -2, so 24 is C0 and 95
    // is B5.
    EXPECT_EQ(TextOf(content->keyLo.editor->GetContent()), L"C0");
    EXPECT_EQ(TextOf(content->keyHi.editor->GetContent()), L"B5");
    EXPECT_EQ(TextOf(*content->keyZones.editor), L"4 semitones");
    EXPECT_EQ(TextOf(*content->velocityZones.editor), L"4");
    EXPECT_EQ(TextOf(*content->noteLength.editor), L"1/4");

    Strova::RAZ::SetText(content->keyHi.editor->GetContent(), Strova::Array<wchar_t>(L"C4"));
    // Both messages report that they were handled, but a perform comes while the edit is still
    // going on and must leave the stored note at 95.
    EXPECT_TRUE(Strova::RAZ::TransactionMsg::Send(*content->keyHi.editor, *content, Strova::RAZ::kTransactionPerform, 0u));
    EXPECT_EQ(content->GetZones().hi, 95) << "only the end of an edit stores";
    EXPECT_TRUE(Strova::RAZ::TransactionMsg::Send(*content->keyHi.editor, *content, Strova::RAZ::kTransactionEnd, 0u));
    // C4 is (4 + 2) * 12 = 72. The low note must come through the change untouched, as both live
    // in the same setting.
    EXPECT_EQ(content->GetZones().hi, 72);
    EXPECT_EQ(content->GetZones().lo, 24);
}

// The loop freeze and the bounce write into a folder named after the project: a name with a
// stroke, or one that names the parent folder, stays one folder inside the export folder.
TEST_F(Freeze, TheLoopFolderNamedAfterTheProjectStaysInsideTheExportFolder)
{
    Group& loop = rig.NewGroup(1, 0, 0, 1);
    // The project is relabelled before each content is made, and a new content is made every time,
    // so the default folder is worked out from the current label.
    auto folderFor = [&](const wchar_t* label)
    {
        rig.root->GetStandard().SetLabel(Strova::Array<wchar_t>(label));
        FreezeDialogImpl::LoopFreeze content(edit, loop);
        return W(FreezeDialogImpl::GetFolder(content.settings));
    };
    const std::wstring plain = folderFor(L"x");
    ASSERT_GE(plain.size(), 2u);
    // Drops the "x/" at the end to leave the export folder, wherever that is on this machine. The
    // size check before it keeps the subtraction from wrapping.
    const std::wstring exports = plain.substr(0, plain.size() - 2);
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Live 1/2", L"Live 1_2/"}, {L"..", L"_/"}, {L".", L"_/"}, {L"Set \x00e9t\x00e9", L"Set \x00e9t\x00e9/"}};
    for (const auto& [label, folder] : cases)
        EXPECT_EQ(folderFor(label), exports + folder) << label;
}

TEST_F(Freeze, LeftPressesToggleTheLoopAndBounceRowsAndRightPressesDoNot)
{
    Group& project = rig.NewGroup(1, 0, 0, 1);
    Strova::Reference<FreezeDialogImpl::Bounce> content(new (EngineTest::Heap()) FreezeDialogImpl::Bounce(edit, project));
    // Reads the rows in child order, which is the order they are shown in.
    std::vector<std::wstring> rows;
    for (Strova::RAZ::Core::Object* row = content->body->GetFirstChild(); row; row = row->GetNextSibling())
        rows.push_back(TextOf(static_cast<Strova::RAZ::Object&>(*row)));
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Current State", L"Scenes", L"Loop Optimise"}));
    EXPECT_TRUE(content->scenes.CheckState(Strova::RAZ::Object::kDisabled)) << "no snapshots";

    // The first flag tells a right press from a left one.
    Strova::RAZ::MouseDownMsg::Send(content->loopOptimise, *content, true, false);
    EXPECT_FALSE(content->GetFlag(FreezeDialogImpl::LoopFreeze::kLoopOptimise, false)) << "a right press";
    Strova::RAZ::MouseDownMsg::Send(content->loopOptimise, *content, false, false);
    EXPECT_TRUE(content->GetFlag(FreezeDialogImpl::LoopFreeze::kLoopOptimise, false));
    Strova::RAZ::MouseDownMsg::Send(content->currentState, *content, false, false);
    EXPECT_FALSE(content->GetFlag(FreezeDialogImpl::Bounce::kCurrentState, true)) << "on by default, so off";
    // The selected marks follow the settings only when the form is updated, so this has to come
    // before they are checked.
    Strova::RAZ::Detail::UpdateNow(*content);
    EXPECT_TRUE(content->loopOptimise.CheckState(Strova::RAZ::Object::kSelected));
    EXPECT_FALSE(content->currentState.CheckState(Strova::RAZ::Object::kSelected));
    EXPECT_TRUE(content->scenes.CheckState(Strova::RAZ::Object::kSelected)) << "absent reads as on";
}

// Sets one optional feature while it lives.
struct Feature
{
    // The saved list is taken before the body overwrites it. The new list holds this one entry, so
    // every other feature is unset while the object lives.
    Feature(const char* name, bool on) : saved(Tessaline::GetFeatures().entries)
    {
        Tessaline::GetFeatures().entries = {{Strova::Key(std::string_view(name)).value, on}};
    }
    // Runs on an early return from a failed assertion as well, so one test's features do not leak
    // into the next.
    ~Feature() { Tessaline::GetFeatures().entries = saved; }
    std::vector<std::pair<u32, bool>> saved;
};

// Turns the offers into plain pairs of numbers and flags, which gtest can compare and print. Here
// 0 is the loop freeze and 1 the instrument freeze.
std::vector<std::pair<int, bool>> Offered(const Tessaline::Engine::Module& module)
{
    std::vector<std::pair<int, bool>> offers;
    for (const auto& offer : FreezeDialog::CanFreeze(module))
        offers.emplace_back(int(Strova::Get<0>(offer)), Strova::Get<1>(offer));
    return offers;
}

TEST_F(Freeze, GroupsWithPatternsOfferALoopFreezeOnlyWithTheAudioPlayer)
{
    using Offers = std::vector<std::pair<int, bool>>;
    Group& one = rig.NewGroup(1, 0, 0, 1);   // an instrument by its pins
    Group& two = rig.NewGroup(1, 0, 0, 2);
    Group& silent = rig.NewGroup(1, 0, 0, 1); // no patterns
    AddPlayer(one, 1536);
    AddPlayer(two, 1536);
    FreezeTest::SampleLibrary();
    Strova::Reference<Tessaline::Engine::AudioDeck> deck(Tessaline::Engine::AudioDeck::Create(rig.network));
    {
        // Lives in its own block so that the old feature list is back before the second Feature
        // saves it.
        Feature on("AudioPlayer", true);
        EXPECT_EQ(Offered(one), (Offers{{0, true}}));
        // The loop freeze is still listed for this group but cannot be chosen, unlike the empty
        // list the deck gives.
        EXPECT_EQ(Offered(two), (Offers{{0, false}})) << "two stereo outputs";
        EXPECT_EQ(Offered(silent), (Offers{{1, true}}));
        EXPECT_EQ(Offered(*deck), Offers{});
    }
    Feature off("AudioPlayer", false);
    // Without the audio player the same group falls back to the instrument freeze, although it has
    // patterns.
    EXPECT_EQ(Offered(one), (Offers{{1, true}})) << "category 3";
    EXPECT_EQ(Offered(*deck), Offers{});
}
} // namespace
