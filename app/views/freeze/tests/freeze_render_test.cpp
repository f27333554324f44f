// Freezes rendered through the real offline renderer: a sine instrument becomes 72 WAV files
// and an Orisca engine in one undo step, and the restore brings the instrument back.
#include "app/folders.h"
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "app/views/freeze/freeze_content.h"
#include "app/views/freeze/freeze_dialog.h"
#include "engine/groups/factory_table.h"
#include "orisca/engine.h"
#include "engine/players/audio_deck.h"
#include "engine/players/event_player.h"
#include "engine/groups/snapshots.h"
#include "app/views/freeze/tests/freeze_support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "orisca/words.h"
#include "sampler_v3/component.h"
#include "sampler_v3/group.h"
#include "strova/data/arguments.h"
#include "strova/file/property_set.h"
#include "testing/file_size_cap.h"
#include "testing/temp_folder.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"
#include "testing/user_locale.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ModelTest;
using Tessaline::FreezeDialog;
using Tessaline::FreezeDialogImpl;
using Tessaline::Engine::OfflineRenderer;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using TextPacker = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>;

std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

using FreezeTest::CreateSine;
using FreezeTest::Sine;
using FreezeTest::SineClass;

// Holds a network with one group and a sine instrument labelled "Lead" in it, plus what a freeze
// needs around it: the global settings, a temporary output folder and the place for the folder
// shown at the end.
struct FreezeRender : ::testing::Test
{
    // Members are initialised in the order they are declared, so the rig is ready before the group
    // is made from it, and the group before the edit interface is asked for it.
    FreezeRender() : group(rig.NewGroup(1, 0, 0, 1)), edit(Tessaline::iStructure::Aquire(rig.network)->AquireInterface(group))
    {
        FreezeTest::SampleLibrary();
        // Makes the sine's class known to the network's module factory, so that a sine can be
        // created from its class ID.
        Tessaline::Engine::AquireModuleFactory(rig.network).GetValue().Insert(SineClass().classID.value, &CreateSine);
        // The expected file rate, the "Auto (44.1 kHz)" text and the frame counts in these tests
        // all follow from this rate.
        rig.network.SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        sine = &CreateSine(rig.network);
        // A freeze takes the sine out of its group. This reference keeps the object alive, so the
        // raw pointer stays valid for the rest of the test.
        held = sine;
        group.AddModule(*sine);
        sine->GetStandard().SetLabel(Strova::Array<wchar_t>(L"Lead"));
    }
    void Configure(FreezeDialogImpl::Content& content, const char* name)
    {
        // The merge comes first, so the test's own folder and name win over anything the global
        // settings bring along. A later freeze in the same test also inherits what an earlier one
        // left there.
        Tessaline::Detail::MergeFreezeSettings(content, &global);
        content.ApplySetting(FreezeDialogImpl::kFolder, TextPacker::Pack(folder.Wide()));
        // Widens the name one char at a time, which holds for ASCII names such as the ones used
        // here.
        content.ApplySetting(FreezeDialogImpl::kFilename, TextPacker::Pack(Strova::Array<wchar_t>(std::wstring(name, name + std::strlen(name)).c_str())));
    }
    // Starts, waits for the renderer's completion and completes; between the two, what a
    // test does to the rendered files.
    bool Run(FreezeDialogImpl::Content& content, const std::function<void()>& rendered = {})
    {
        // A negative gain means the callback has not come yet. The wait below ends with the first
        // value of 0 or more.
        float gain = -1.0f;
        Tessaline::Detail::FreezeRender render = Tessaline::Detail::StartFreeze(content, [&gain](float g) { gain = g; });
        Testing::StepUntil(
            [&]
            {
                // The renderer is driven from here, one clock per round, with a short sleep so
                // that the loop does not spin.
                render.renderer->OnClock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&] { return gain >= 0.0f; });
        // Renders are scaled down to fit but not up, so the factor that restores the level is 1 or
        // more.
        EXPECT_GE(gain, 1.0f);
        lastGain = gain;
        // Runs after the files are written and before the freeze looks at them, which is the
        // moment at which tests damage or block the output.
        if (rendered) rendered();
        // True means that the module was replaced. A failed freeze gives false, and so does a
        // successful bounce, so bounce tests have to look at the message and the browsed folder
        // too.
        return Tessaline::Detail::CompleteFreeze(content, render, gain, &global, &browsed);
    }
    template <class T> T* Child()
    {
        // Looks at direct children and returns the first of the type. With two of a kind in the
        // group, a test has to search for the later one itself.
        for (Zove::Core::Module& child : group.GetChildren())
            if (auto* found = dynamic_cast<T*>(&child)) return found;
        return nullptr;
    }

    KitTest::World& world = KitTest::World::Get();
    Rig rig;
    Group& group;
    Tessaline::iGroup& edit;
    Tessaline::Engine::Module* sine = nullptr;
    Strova::Reference<Zove::Module> held;
    // Further modules made by a test, kept for the same reason as the sine: a freeze removes them
    // from the group while the test still looks at them.
    std::vector<Strova::Reference<Zove::Module>> kept;
    Strova::Data::Dynamic global;
    // Receives the folder to show after a successful bounce. It stays empty when nothing is shown,
    // and tests that loop clear it themselves.
    Strova::Array<wchar_t> browsed;
    Testing::TempFolder folder{"freeze"};
    // The factor by which a file's samples must be multiplied to get back the level that was
    // played.
    float lastGain = 0.0f;
};

std::string Soxi(const char* flag, const std::string& path)
{
    std::string out;
    // A tool that fails is reported with the path here, and the empty or partial output then fails
    // the caller's comparison as well.
    EXPECT_EQ(Testing::RunTool(std::string("soxi ") + flag + " " + path, &out), 0) << path;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(FreezeRender, AnInstrumentBecomesSeventyTwoFilesAndAnOriscaEngineInOneUndoStep)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    // Taken before the freeze, to be compared with the restored instrument at the end.
    const Bytes sourceState = Rig::Encode(*sine);
    FreezeDialogImpl::InstrumentFreeze content(edit, *sine);
    Configure(content, "Lead");
    ASSERT_TRUE(Run(content));

    // 18 notes from 24 in steps of 4, at velocities 31, 63, 95 and 127.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Native("Lead")))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files.size(), 72u);
    EXPECT_TRUE(std::filesystem::exists(folder.Native("Lead/C0_31.wav")));
    EXPECT_TRUE(std::filesystem::exists(folder.Native("Lead.oz"))) << "the preset beside the folder";
    for (const char* name : {"Lead/C0_31.wav", "Lead/C0_127.wav"})
    {
        EXPECT_EQ(Soxi("-r", folder.Native(name)), "44100");
        EXPECT_EQ(Soxi("-b", folder.Native(name)), "24");
    }

    auto* orisca = Child<OriscaX::Engine>();
    ASSERT_NE(orisca, nullptr);
    // The sine itself still exists through the fixture's reference; what is checked is that it has
    // left the group.
    EXPECT_EQ(Child<Sine>(), nullptr);
    EXPECT_EQ(LastStep(rig.network), L"Instrument Freeze");
    EXPECT_EQ(W(Tessaline::GetLabel(static_cast<Zove::Module&>(*orisca), WView())), L"Lead");
    std::map<Strova::u32, Strova::u32> regions; // by the first velocity, of note 24
    Strova::u32 zones = 0;
    for (SamplerV3::Zone& zone : orisca->GetComponent().groups.GetFirst()->zones)
    {
        ++zones;
        // The low byte of a region is its first key and the third byte its first velocity. The
        // four zones of note 24 are thus filed under 0, 32, 64 and 96.
        const Strova::u32 region = OriscaX::GetKeyVelRange(zone);
        if ((region & 0xFF) != 24) continue;
        regions[(region >> 16) & 0xFF] = region;
        EXPECT_EQ(OriscaX::GetRootKey(zone), 24);
    }
    EXPECT_EQ(zones, 72u);
    // From the low byte: 0x18 is key 24, 0x04 four keys, 0x00 the first velocity, 0x20 a span of
    // 32 velocities. The next region differs in its first velocity, 0x20.
    EXPECT_EQ(regions[0], 0x20000418u);
    EXPECT_EQ(regions[32], 0x20200418u);

    // The global record keeps the settings without folder and file name.
    const Bytes* record = Tessaline::QueryBytes(global, FreezeDialog::kFreezeSettings);
    ASSERT_NE(record, nullptr);
    Strova::Data::Dynamic unpacked;
    Strova::File::ibinary->OnUnpack(record->GetView(), unpacked, Strova::File::ErrorHandler());
    // Folder and file name belong to one freeze. Kept in the global record, they would come back
    // in the next module's dialog.
    EXPECT_EQ(Tessaline::QueryBytes(unpacked, FreezeDialogImpl::kFolder), nullptr);
    EXPECT_EQ(Tessaline::QueryBytes(unpacked, FreezeDialogImpl::kFilename), nullptr);
    const Bytes* quality = Tessaline::QueryBytes(unpacked, FreezeDialogImpl::kQuality);
    ASSERT_NE(quality, nullptr);
    // Two 32-bit values, low byte first: a rate of 0, which the dialog shows as Auto, and a depth
    // of 24 bits.
    EXPECT_EQ(std::vector<u8>(quality->GetData(), quality->GetData() + quality->GetSize()),
              (std::vector<u8>{0, 0, 0, 0, 24, 0, 0, 0}));
    EXPECT_NE(Tessaline::QueryBytes(unpacked, FreezeDialogImpl::kDozadere), nullptr);
    EXPECT_NE(Tessaline::QueryBytes(unpacked, FreezeDialogImpl::InstrumentFreeze::kZones), nullptr);

    // "Unfreeze Lead" rebuilds the instrument with its whole state.
    EXPECT_EQ(W(FreezeDialog::CanRestore(*orisca)), L"Lead");
    // Holds the engine while Restore takes it out of the group, so that it does not go away in the
    // middle of the call.
    Strova::Reference<Zove::Module> frozen(orisca);
    FreezeDialog::Restore(edit, *orisca);
    EXPECT_EQ(LastStep(rig.network), L"Unfreeze Lead");
    Sine* back = Child<Sine>();
    ASSERT_NE(back, nullptr);
    // The restored sine carries the freeze settings in its metadata, which the state taken at the
    // start did not have. They are removed so that the two states can be equal byte for byte.
    back->GetMetaData().OnRemoveObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), FreezeDialog::kFreezeSettings));
    EXPECT_EQ(Rig::Encode(*back).GetView(), sourceState.GetView());
}

Tessaline::Engine::Module& CreateOrisca(Zove::Network& network) { return *OriscaX::Engine::Create(network); }

double Peak(const std::string& path)
{
    // The stat effect of sox reports on the error stream, so the text is searched there. The label
    // is 18 characters long, and stod skips the blanks before the number. Without the label the
    // peak counts as 0, which fails the comparisons against a level.
    const Testing::ToolRun run = Testing::RunProgram({"sox", path, "-n", "stat"});
    EXPECT_EQ(run.status, 0) << path << run.err;
    const std::string::size_type at = run.err.find("Maximum amplitude:");
    return at == std::string::npos ? 0.0 : std::stod(run.err.substr(at + 18));
}

TEST_F(FreezeRender, AFrozenInstrumentPlaysEachVelocityZoneAtTheLevelItWasRenderedAt)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    // C3 alone, at velocities 31, 63, 95 and 127.
    const u8 zones[4] = {60, 61, 12, 32};
    const auto ratio = [&](const char* name)
    { return Peak(folder.Native(std::string(name) + "/C3_31.wav")) / Peak(folder.Native(std::string(name) + "/C3_127.wav")); };

    FreezeDialogImpl::InstrumentFreeze first(edit, *sine);
    Configure(first, "Once");
    first.ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    ASSERT_TRUE(Run(first));
    auto* orisca = Child<OriscaX::Engine>();
    ASSERT_NE(orisca, nullptr);
    const double once = ratio("Once");
    // 31 / 127 is about 0.244, the level of the softest file against the loudest.
    EXPECT_NEAR(once, 31.0 / 127.0, 0.01) << "the sine follows its velocity";

    // Freezing the frozen instrument again renders each zone as it plays it.
    Tessaline::Engine::AquireModuleFactory(rig.network).GetValue().Insert(OriscaX::Engine::kClass.classID.value, &CreateOrisca);
    FreezeDialogImpl::InstrumentFreeze second(edit, *orisca);
    Configure(second, "Twice");
    second.ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    ASSERT_TRUE(Run(second));
    // If the sampler applied velocity on top of renders that already carry it, the second ratio
    // would be about 0.244 squared, or 0.06, and this quotient about 0.24 instead of 1.
    EXPECT_NEAR(ratio("Twice") / once, 1.0, 0.02);
}

// A sine too loud for the files: the renders are scaled down by the gain, and the frozen
// instrument's level puts it back, so freezing that instrument renders what the sine played.
TEST_F(FreezeRender, AFrozenInstrumentTooLoudForItsFilesPlaysAsLoudAsTheLiveOne)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    // Puts the global level back in its destructor, so a failed ASSERT, which returns from the
    // test early, does not leave later tests with a loud sine.
    struct Level
    {
        ~Level() { FreezeTest::g_sineLevel = 1.0f; }
    } restore;
    FreezeTest::g_sineLevel = 6.0f;
    // A step of 128 gives one velocity zone, rendered at 127, so velocity has no part in the
    // comparison.
    const u8 zones[4] = {60, 61, 12, 128};
    FreezeDialogImpl::InstrumentFreeze live(edit, *sine);
    Configure(live, "Live");
    live.ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    ASSERT_TRUE(Run(live));
    // The sine peaks at 0.5 at level 1, so at level 6 it plays at 3.0. The file holds that divided
    // by the gain, and the product gives it back.
    const double livePeak = Peak(folder.Native("Live/C3_127.wav")) * lastGain;
    EXPECT_NEAR(livePeak, 3.0, 0.05) << "the sine's own peak, restored from the file and its gain";
    EXPECT_GT(lastGain, 2.5f) << "the render was scaled down to fit";
    auto* orisca = Child<OriscaX::Engine>();
    ASSERT_NE(orisca, nullptr);

    Tessaline::Engine::AquireModuleFactory(rig.network).GetValue().Insert(OriscaX::Engine::kClass.classID.value, &CreateOrisca);
    FreezeDialogImpl::InstrumentFreeze frozen(edit, *orisca);
    Configure(frozen, "Frozen");
    frozen.ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    ASSERT_TRUE(Run(frozen));
    // Run has replaced lastGain with the second freeze's factor, so the new file is multiplied by
    // its own gain. The live peak had to be worked out before that.
    EXPECT_NEAR(Peak(folder.Native("Frozen/C3_127.wav")) * lastGain / livePeak, 1.0, 0.02);
}

TEST_F(FreezeRender, AMissingRenderOrAFailedSaveReplacesNothing)
{
    FreezeDialogImpl::InstrumentFreeze content(edit, *sine);
    Configure(content, "Lead");
    // The preset cannot be written where a folder of its name stands, made once the render
    // has its name (one there before would make it take another).
    EXPECT_FALSE(Run(content, [&] { std::filesystem::create_directories(folder.Native("Lead.oz")); }));
    // The engine could be built but its preset not saved, and the sine must still be in the group.
    EXPECT_NE(Child<Sine>(), nullptr);
    EXPECT_EQ(Child<OriscaX::Engine>(), nullptr);
    // rfind with position 0 can match at the very start alone, so this tests how the message
    // begins without fixing the name after it.
    EXPECT_EQ(W(rig.network.GetNextMessage()).rfind(L"Could not save ", 0), 0u);
    // The settings are recorded even though the freeze failed, so the user's choices are there for
    // the next attempt.
    EXPECT_NE(Tessaline::QueryBytes(global, FreezeDialog::kFreezeSettings), nullptr) << "the settings are still kept";

    // A file where the output folder would go: no render is written.
    FreezeDialogImpl::InstrumentFreeze blocked(edit, *sine);
    Configure(blocked, "Blocked");
    folder.Write("Blocked", "not a folder");
    // Has to follow Configure, which sets the folder as well. The path now runs through a plain
    // file, so no directory can be made there.
    blocked.ApplySetting(FreezeDialogImpl::kFolder, TextPacker::Pack(folder.Wide("Blocked/")));
    EXPECT_FALSE(Run(blocked));
    EXPECT_NE(Child<Sine>(), nullptr);
    EXPECT_EQ(Child<OriscaX::Engine>(), nullptr);
    EXPECT_EQ(W(rig.network.GetNextMessage()).rfind(L"Could not render ", 0), 0u);
}

// The same texts in a host that took a German locale: the rate menu's items say "88.2 kHz",
// and so does the field.
TEST(FreezeDialogTexts, RatesDepthsAndProgressReadAsTheDialogShowsThem)
{
    for (const char* locale : {"C", "de_DE.UTF-8"})
    {
        // The locale lasts for one round of the loop and is taken back when this object goes.
        const Testing::UserLocale host(locale);
        // A rate of 0 stands for Auto and shows the second argument, the current rate, in
        // brackets; any other rate shows itself. The expected texts have a decimal point under
        // both locales, so formatting must not follow the host's.
        struct Case
        {
            std::wstring shown, expected;
        } cases[] = {
            {W(FreezeDialogImpl::RateText(0.0f, 44100.0f)), L"Auto (44.1 kHz)"},
            {W(FreezeDialogImpl::RateText(0.0f, 48000.0f)), L"Auto (48.0 kHz)"},
            {W(FreezeDialogImpl::RateText(96000.0f, 44100.0f)), L"96.0 kHz"},
            {W(FreezeDialogImpl::RateText(88200.0f, 44100.0f)), L"88.2 kHz"},
            {W(FreezeDialogImpl::DepthText(24)), L"24 bit"},
            {W(FreezeDialogImpl::ProgressText(0.42f)), L"Rendering 42%"},
            {W(FreezeDialogImpl::ProgressText(1.0f)), L"Rendering 100%"},
            {W(FreezeDialogImpl::InstrumentFreeze::LengthText(1.5f)), L"1.5 beats"},
        };
        for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << locale;
    }
}

TEST_F(FreezeRender, TheDialogEnablesOkWithANameAndStartsOneRenderForOkAndReturn)
{
    Strova::Reference<Strova::RAZ::Object> owner = KitTest::Make<Strova::RAZ::Object>();
    auto* content = new (EngineTest::Heap()) FreezeDialogImpl::InstrumentFreeze(edit, *sine);
    Strova::Reference<FreezeDialogImpl> dialog = KitTest::Make<FreezeDialogImpl>(*owner, *content);
    content->ApplySetting(FreezeDialogImpl::kFolder, TextPacker::Pack(folder.Wide()));
    // One key at a step of 1 and one velocity zone: a single render, C3_127, keeps the test short.
    content->ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>((const u8[]){60, 61, 1, 128}, 4)));
    // Carries out the pending update at once, so the fields show the settings before they are
    // read.
    Strova::RAZ::Detail::UpdateNow(*dialog);
    EXPECT_EQ(W(Strova::RAZ::GetText(*dialog->sampleRate.editor)), L"Auto (44.1 kHz)");
    EXPECT_EQ(W(Strova::RAZ::GetText(*dialog->bitDepth.editor)), L"24 bit");
    // No name has been set here: the field falls back on the module's label.
    EXPECT_EQ(W(Strova::RAZ::GetText(dialog->filename.editor->GetContent())), L"Lead");
    EXPECT_FALSE(dialog->ok.CheckState(Strova::RAZ::Object::kDisabled));

    // An empty record counts as no name. It does not bring the label back, or OK would stay
    // enabled.
    content->ApplySetting(FreezeDialogImpl::kFilename, Bytes());
    Strova::RAZ::Detail::UpdateNow(*dialog);
    EXPECT_TRUE(dialog->ok.CheckState(Strova::RAZ::Object::kDisabled)) << "no file name";
    Strova::RAZ::SetText(dialog->filename.editor->GetContent(), Strova::Array<wchar_t>(L"Bell"));
    // Stands in for the user's typing: the text is already in the field, and this message tells
    // the dialog to take it over.
    Strova::RAZ::TransactionMsg::Send(*dialog->filename.editor, *dialog, Strova::RAZ::kTransactionPerform, 0u);
    Strova::RAZ::Detail::UpdateNow(*dialog);
    EXPECT_FALSE(dialog->ok.CheckState(Strova::RAZ::Object::kDisabled)) << "typed";
    EXPECT_EQ(W(FreezeDialogImpl::GetFilename(content->settings)), L"Bell");

    Strova::RAZ::KeyDownMsg ret(Strova::System::KeyCode(Strova::System::kKeyReturn), false, Strova::Flags<u8>(0));
    EXPECT_TRUE(dialog->OnMessage(*dialog, ret));
    ASSERT_TRUE(dialog->IsRendering());
    OfflineRenderer* renderer = dialog->GetRenderer();
    EXPECT_TRUE(Strova::RAZ::MouseDownMsg::Send(dialog->ok, *dialog, false, false));
    // The same renderer object after the second press shows that the running render was neither
    // restarted nor replaced.
    EXPECT_EQ(dialog->GetRenderer(), renderer) << "a second OK starts nothing";
    Testing::StepUntil(
        [&]
        {
            // The dialog's clock drives the render and the completion after it. The wait ends when
            // the dialog stops rendering or the sine has left the group, and it sleeps while
            // neither has happened.
            dialog->OnClock(0.001f);
            if (dialog->IsRendering() && Child<Sine>() != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { return !dialog->IsRendering() || Child<Sine>() == nullptr; });
    EXPECT_NE(Child<OriscaX::Engine>(), nullptr);
    EXPECT_EQ(LastStep(rig.network), L"Instrument Freeze");
    EXPECT_TRUE(std::filesystem::exists(folder.Native("Bell/C3_127.wav")));
}

// With the player's function below, this lets the factory create the parts of a loop group by
// class ID; tests that freeze such a group register both.
Tessaline::Engine::Module& CreateGroup(Zove::Network& network)
{
    return *new (EngineTest::Heap()) Group(network, 0, 0, 0, 0, Tessaline::Engine::kVeskClass);
}
Tessaline::Engine::Module& CreatePlayer(Zove::Network& network)
{
    return *new (EngineTest::Heap()) Tessaline::Engine::EventPlayer(network);
}

// The chunks of a RIFF file by identifier, each body as written.
std::map<std::string, std::string> ReadChunks(const std::string& path)
{
    const std::vector<unsigned char> file = Testing::ReadWholeFile(path);
    const std::string bytes(file.begin(), file.end());
    std::map<std::string, std::string> chunks;
    // The first chunk follows the 12 bytes of "RIFF", the file size and "WAVE". A chunk has an
    // 8-byte head and is padded to an even length, so a body of 5 bytes moves on by 14.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        Strova::u32 size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // A size that runs past the end of the file stops the walk, leaving the chunks read so
        // far.
        if (size > bytes.size() - at - 8) break;
        chunks.emplace(bytes.substr(at, 4), bytes.substr(at + 8, size));
        at += 8 + size + (size & 1);
    }
    return chunks;
}
Strova::u32 Word(const std::string& body, size_t offset)
{
    Strova::u32 value = 0;
    // Copied rather than cast, since the body need not be aligned for a 32-bit read. An offset
    // past the end gives 0.
    if (offset + 4 <= body.size()) std::memcpy(&value, body.data() + offset, 4);
    return value;
}

// A group whose event player holds one 4-beat note for the sine, kept alive past its freeze.
Group& LoopGroup(FreezeRender& fixture)
{
    Rig& rig = fixture.rig;
    // The clock comes in through the group's event input, as the root's does in the program.
    Group& loop = rig.NewGroup(1, 0, 0, 1, &fixture.group);
    auto* player = new (EngineTest::Heap()) Tessaline::Engine::EventPlayer(rig.network);
    loop.AddModule(*player);
    // The signal path is group input, event player, sine, group output. Without this first link
    // the player gets no clock and the loop stays silent.
    loop.AddDestination(Rig::In(loop), Rig::In(*player));
    Tessaline::Engine::EventPlayer::Pattern pattern(player->GetPattern(0));
    Tessaline::Engine::EventPlayer::Event note;
    note.note = 60;
    // In ticks of 384 to the beat, 1536 is 4 beats. The note fills the whole pattern, so the
    // render has sound from start to end.
    note.length = 1536;
    note.value = 1.0f;
    pattern.AddEvent(note);
    pattern.SetLength(1536);
    player->SetPattern(0, std::move(pattern));
    Sine& voice = static_cast<Sine&>(CreateSine(rig.network));
    loop.AddModule(voice);
    loop.AddDestination(Rig::Out(*player), Rig::In(voice));
    loop.AddDestination(Rig::Out(voice), Rig::Out(loop));
    fixture.kept.emplace_back(&loop);
    return loop;
}

TEST_F(FreezeRender, ALoopFreezeWritesTheLoopWithItsMetadataAndPlaysItFromAnAudioDeck)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(rig.network).GetValue();
    table.Insert(Tessaline::Engine::kVeskClass.classID.value, &CreateGroup);
    table.Insert(Tessaline::Engine::EventPlayer::kClass.classID.value, &CreatePlayer);
    // Four beats at the default 120 BPM are 2 seconds, or 88200 frames. The end of a loop is its
    // last frame, hence 88199. Optimised, three passes take 6 seconds and 12 beats, and the loop
    // is the middle one, 88200 to 176399.
    struct Case
    {
        bool optimise;
        const char* name;
        std::string seconds;
        Strova::u32 loopStart, loopEnd, beats;
    } cases[] = {{false, "once", "00:00:02.00", 0, 88199, 4}, {true, "thrice", "00:00:06.00", 88200, 176399, 12}};
    for (const Case& c : cases)
    {
        Group& loop = LoopGroup(*this);
        ASSERT_EQ(Tessaline::GetTrackLength(loop), 1536u);
        Strova::Reference<FreezeDialogImpl::LoopFreeze> content(new (EngineTest::Heap()) FreezeDialogImpl::LoopFreeze(edit, loop));
        Configure(*content, c.name);
        // The option is off by default and the first round leaves it so; this flip therefore turns
        // it on for the second round.
        if (c.optimise) content->Toggle(FreezeDialogImpl::LoopFreeze::kLoopOptimise, false);
        const bool replaced = Run(*content);
        const std::string path = folder.Native(std::string(c.name) + ".wav");
        EXPECT_NEAR(Peak(path), 0.5, 0.01) << c.name << ": the sine's note, heard";
        EXPECT_EQ(Soxi("-d", path), c.seconds) << c.name;
        const auto chunks = ReadChunks(path);
        // Collected for the failure message, to show which chunks the file does have.
        std::string names;
        for (const auto& [id, body] : chunks) names += id + " ";
        ASSERT_EQ(chunks.count("smpl"), 1u) << c.name << ": " << names;
        // In a smpl chunk 36 bytes come before the first loop, whose start and end lie 8 and 12
        // bytes into it, at 44 and 48.
        EXPECT_EQ(Word(chunks.at("smpl"), 44), c.loopStart);
        EXPECT_EQ(Word(chunks.at("smpl"), 48), c.loopEnd);
        ASSERT_EQ(chunks.count("acid"), 1u);
        EXPECT_EQ(Word(chunks.at("acid"), 12), c.beats);
        EXPECT_TRUE(replaced);
        // The loop has left the group and is alive through the fixture's list, so it can still be
        // asked for its parent.
        EXPECT_EQ(loop.GetParentModule(), nullptr);
        EXPECT_NE(Child<Tessaline::Engine::AudioDeck>(), nullptr);
        EXPECT_EQ(LastStep(rig.network), L"Loop Freeze");
        // Also leaves the group without a deck for the next round, where Child would otherwise
        // find the old one.
        rig.network.Undo();
        EXPECT_EQ(Child<Tessaline::Engine::AudioDeck>(), nullptr) << "one undo step takes the deck out again";
    }
}

// The project's tempo, set in its transport, is the tempo of the renders: at 90 BPM a one-beat
// note lasts two thirds of a second and a loop of four beats 2.67 s, not the lengths of the
// default 120 BPM.
TEST_F(FreezeRender, FreezesRenderAtTheTempoOfTheProject)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(rig.network).GetValue();
    table.Insert(Tessaline::Engine::kVeskClass.classID.value, &CreateGroup);
    table.Insert(Tessaline::Engine::EventPlayer::kClass.classID.value, &CreatePlayer);
    auto* in = new (EngineTest::Heap()) Zove::ExtIn(rig.network);
    Strova::Reference<Zove::Module> keep(in);
    {
        // The braces end the transaction, and with it the attaching, before the tempo is set.
        Zove::Transaction attach(rig.network);
        in->Attach(rig.network.GetRoot().GetOwnAccess());
    }
    // Tempo is in beats per second, so 1.5 is 90 BPM and a beat takes 44100 / 1.5 = 29400 frames.
    in->SetBPS(1.5);
    const double framesPerBeat = 44100.0 / 1.5;

    const u8 zones[4] = {60, 61, 12, 128};
    FreezeDialogImpl::InstrumentFreeze note(edit, *sine);
    Configure(note, "Note");
    note.ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
    ASSERT_TRUE(Run(note));
    // The sine sounds from tick 0 to its release at tick 383 of the beat's 384, taken at the
    // start of the block of 256 frames that holds it; the silence after it is cut.
    EXPECT_NEAR(std::stod(Soxi("-s", folder.Native("Note/C3_127.wav"))), framesPerBeat * 383.0 / 384.0, 256.0);

    // The loop's note ends with it: the file is the four beats.
    Strova::Reference<FreezeDialogImpl::LoopFreeze> loop(new (EngineTest::Heap()) FreezeDialogImpl::LoopFreeze(edit, LoopGroup(*this)));
    Configure(*loop, "Loop");
    ASSERT_TRUE(Run(*loop));
    // 4 * 29400 = 117600 frames; at 120 BPM the file would have 88200.
    EXPECT_NEAR(std::stod(Soxi("-s", folder.Native("Loop.wav"))), 4.0 * framesPerBeat, 1.0);
}

TEST_F(FreezeRender, ABounceWritesTheProjectAndItsNamedScenesInsideTheFolderAndChangesNothing)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(rig.network).GetValue();
    table.Insert(Tessaline::Engine::kVeskClass.classID.value, &CreateGroup);
    table.Insert(Tessaline::Engine::EventPlayer::kClass.classID.value, &CreatePlayer);
    Group& project = LoopGroup(*this);
    auto* snapshots = static_cast<Tessaline::Engine::Snapshots*>(
        project.EnableComponent2(Tessaline::Engine::Snapshots::kClassID, Strova::Key("")));
    ASSERT_NE(snapshots, nullptr);
    // The second label would lead out of the scenes folder if it were used as a path. It is
    // expected as the plain file name ".._x".
    for (const wchar_t* name : {L"Intro", L"../x", L"Drop"})
    {
        Tessaline::Engine::Snapshots::Snapshot snapshot = Tessaline::Engine::Snapshots::MakeSnapshot(project);
        snapshot.label = Strova::Array<wchar_t>(name);
        snapshots->Add(std::move(snapshot));
    }
    Strova::Reference<FreezeDialogImpl::Bounce> content(new (EngineTest::Heap()) FreezeDialogImpl::Bounce(edit, project));
    // The separator in the name must not create a folder: the file is expected as a_b.wav.
    Configure(*content, "a/b");
    const Bytes before = Rig::Encode(project);
    // A bounce removes its builder, so completing it replaces nothing and gives false even on
    // success. The browsed folder is what shows that it went through.
    EXPECT_FALSE(Run(*content));
    EXPECT_EQ(W(browsed), W(FreezeDialogImpl::GetFolder(content->settings)));
    // Three scenes were recalled during the render. Equal bytes show that this happened in the
    // copy and not in the project.
    EXPECT_EQ(Rig::Encode(project).GetView(), before.GetView()) << "the project is left as it was";
    EXPECT_EQ(project.GetParentModule(), &group);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native()))
        if (entry.is_regular_file()) written.push_back(std::filesystem::relative(entry.path(), folder.Native()).string());
    // Directory iteration has no fixed order. Sorted, the dot comes before the letters and
    // capitals before small letters, which is the order expected below.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Scenes/.._x.wav", "Scenes/Drop.wav", "Scenes/Intro.wav", "a_b.wav"}));
    for (const std::string& name : written) EXPECT_EQ(Soxi("-d", folder.Native(name)), "00:00:02.00") << name;
}

// What a full disk leaves of a render: nothing, or a header whose sound the disk did not take.
// Neither may pass for a render: no deck is swapped in, no bounce is shown as done, and the
// broken file does not stay.
TEST_F(FreezeRender, ARenderCutShortByAFailedWriteIsReportedAndRemoved)
{
    Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(rig.network).GetValue();
    table.Insert(Tessaline::Engine::kVeskClass.classID.value, &CreateGroup);
    table.Insert(Tessaline::Engine::EventPlayer::kClass.classID.value, &CreatePlayer);
    struct Case
    {
        // The number of bytes left of the file: none at all, or 1000, enough for a header and a
        // little sound.
        bool bounce;
        std::uintmax_t kept;
    } cases[] = {{true, 0}, {true, 1000}, {false, 0}, {false, 1000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE((c.bounce ? "bounce, " : "loop freeze, ") + std::to_string(c.kept) + " bytes");
        Group& loop = LoopGroup(*this);
        Strova::Reference<FreezeDialogImpl::Content> content;
        if (c.bounce)
            content = new (EngineTest::Heap()) FreezeDialogImpl::Bounce(edit, loop);
        else
            content = new (EngineTest::Heap()) FreezeDialogImpl::LoopFreeze(edit, loop);
        // The name can be used again in each round because the broken file is removed at the end
        // of the one before; a leftover would make the render take another name.
        Configure(*content, "cut");
        const std::string path = folder.Native("cut.wav");
        browsed = Strova::Array<wchar_t>();
        // The render itself succeeds and the file is cut afterwards, so the completion has to
        // notice the damage from the file.
        const bool replaced = Run(*content, [&] { std::filesystem::resize_file(path, c.kept); });
        // For a bounce this value would be false on success as well, so the empty browsed folder
        // and the message below are what prove the failure there.
        EXPECT_FALSE(replaced);
        EXPECT_EQ(loop.GetParentModule(), &group) << "the module stays";
        EXPECT_EQ(browsed.GetSize(), 0u) << "nothing is shown as done";
        EXPECT_EQ(W(rig.network.GetNextMessage()).rfind(L"Could not render ", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// The disk fills during the render itself (a cap on every file's size), cutting the raw frames
// short: the renderer leaves no file, and the freeze or bounce says so and keeps the module.
TEST_F(FreezeRender, ARenderAFullDiskCutShortIsReported)
{
    Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(rig.network).GetValue();
    table.Insert(Tessaline::Engine::kVeskClass.classID.value, &CreateGroup);
    table.Insert(Tessaline::Engine::EventPlayer::kClass.classID.value, &CreatePlayer);
    for (const bool bounce : {true, false})
    {
        SCOPED_TRACE(bounce ? "bounce" : "loop freeze");
        Group& loop = LoopGroup(*this);
        Strova::Reference<FreezeDialogImpl::Content> content;
        if (bounce)
            content = new (EngineTest::Heap()) FreezeDialogImpl::Bounce(edit, loop);
        else
            content = new (EngineTest::Heap()) FreezeDialogImpl::LoopFreeze(edit, loop);
        Configure(*content, "full");
        // At 16 bits a WAV of the whole length, the frames the raw file lost read as silence,
        // fits under the cap.
        const u8 quality[8] = {0, 0, 0, 0, 16, 0, 0, 0};
        // Set after Configure, because the merge there can bring in the quality that an earlier
        // round left in the global settings.
        content->ApplySetting(FreezeDialogImpl::kQuality, Bytes(Strova::ArrayViewOfType<const u8>(quality, 8)));
        browsed = Strova::Array<wchar_t>();
        // Two seconds: 705600 bytes of raw frames, a WAV of 352800 bytes of sound.
        Testing::FileSizeCap cap(400000);
        // If the limit did not take hold, the render would succeed and the checks below would fail
        // for the wrong reason.
        ASSERT_TRUE(cap.IsCapped());
        // The cap of 400000 bytes lies between the 705600 of the raw frames and the 352800 of the
        // WAV's sound, so the raw file is what gets cut. It is lifted before completion, so
        // nothing written after that is affected.
        const bool replaced = Run(*content, [&] { cap.Lift(); });
        EXPECT_FALSE(replaced);
        EXPECT_EQ(loop.GetParentModule(), &group) << "the module stays";
        EXPECT_EQ(browsed.GetSize(), 0u) << "nothing is shown as done";
        EXPECT_EQ(W(rig.network.GetNextMessage()).rfind(L"Could not render ", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder.Native("full.wav")));
    }
}
// Two modules of one name frozen into one folder: the second's files take a numbered name, so
// the first keeps playing its own renders from its own preset.
TEST_F(FreezeRender, TwoModulesOfOneNameFrozenIntoOneFolderKeepTheirOwnFiles)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    struct Level
    {
        ~Level() { FreezeTest::g_sineLevel = 1.0f; }
    } restore;
    Tessaline::Engine::ModuleFactoryTable& table = Tessaline::Engine::AquireModuleFactory(rig.network).GetValue();
    table.Insert(Tessaline::Engine::kVeskClass.classID.value, &CreateGroup);
    table.Insert(Tessaline::Engine::EventPlayer::kClass.classID.value, &CreatePlayer);
    const u8 zones[4] = {60, 61, 12, 128};
    // Gives the path of the sample behind the first zone, which tells what file an engine really
    // plays, or an empty string if it has no zones.
    const auto zoneFile = [](OriscaX::Engine& engine)
    {
        for (SamplerV3::Zone& zone : engine.GetComponent().groups.GetFirst()->zones)
        {
            const Strova::Array<wchar_t>& name = zone.sample->GetName();
            return std::filesystem::path(std::wstring(name.GetData(), name.GetSize())).string();
        }
        return std::string();
    };
    for (const bool instrument : {true, false})
    {
        SCOPED_TRACE(instrument ? "instrument freeze" : "loop freeze");
        const std::string first = instrument ? "Lead.oz" : "Lead.wav", second = instrument ? "Lead_2.oz" : "Lead_2.wav";
        // Declared outside the inner loop because the second round checks the file that the first
        // round's module plays.
        std::string firstFile = folder.Native(first);
        // The level marks whose render a file is: the first module's peak at 0.5 and the second's
        // at 0.25, so a file that was written over would show.
        for (const float level : {1.0f, 0.5f})
        {
            FreezeTest::g_sineLevel = level;
            Strova::Reference<FreezeDialogImpl::Content> content;
            if (instrument)
            {
                Tessaline::Engine::Module& voice = CreateSine(rig.network);
                // Each round freezes a module of its own. The reference keeps it alive once the
                // freeze has taken it out of the group.
                kept.emplace_back(&voice);
                group.AddModule(voice);
                content = new (EngineTest::Heap()) FreezeDialogImpl::InstrumentFreeze(edit, voice);
                content->ApplySetting(FreezeDialogImpl::InstrumentFreeze::kZones, Bytes(Strova::ArrayViewOfType<const u8>(zones, 4)));
            }
            else
                content = new (EngineTest::Heap()) FreezeDialogImpl::LoopFreeze(edit, LoopGroup(*this));
            Configure(*content, "Lead");
            // Of use in the second round, where the first file exists and must be the same after
            // the run. The first round leaves the loop before comparing it.
            const std::vector<unsigned char> before = Testing::ReadWholeFile(folder.Native(first));
            ASSERT_TRUE(Run(*content));
            if (level == 1.0f)
            {
                ASSERT_TRUE(std::filesystem::exists(folder.Native(first)));
                if (instrument)
                {
                    auto* engine = Child<OriscaX::Engine>();
                    ASSERT_NE(engine, nullptr);
                    firstFile = zoneFile(*engine);
                    EXPECT_EQ(firstFile, folder.Native("Lead/C3_127.wav"));
                }
                EXPECT_NEAR(Peak(firstFile), 0.5, 0.01);
                continue;
            }
            // For an instrument this is the preset, for a loop the WAV itself. The peak below
            // covers the samples the preset refers to.
            EXPECT_EQ(Testing::ReadWholeFile(folder.Native(first)), before) << "the first freeze's file is left as it was";
            EXPECT_NEAR(Peak(firstFile), 0.5, 0.01) << "the first still plays its own render";
            ASSERT_TRUE(std::filesystem::exists(folder.Native(second)));
            if (instrument)
            {
                EXPECT_NEAR(Peak(folder.Native("Lead_2/C3_127.wav")), 0.25, 0.01);
                // Both engines are in the group by now and Child would return the first. The
                // search goes on to the last match, the one added later.
                OriscaX::Engine* newest = nullptr;
                for (Zove::Core::Module& child : group.GetChildren())
                    if (auto* found = dynamic_cast<OriscaX::Engine*>(&child)) newest = found;
                ASSERT_NE(newest, nullptr);
                EXPECT_EQ(zoneFile(*newest), folder.Native("Lead_2/C3_127.wav"));
                // The number is added to the files' name alone; the module in the patch does not
                // show it.
                EXPECT_EQ(W(Tessaline::GetLabel(static_cast<Zove::Module&>(*newest), WView())), L"Lead") << "the label is the name typed";
            }
            else
                EXPECT_NEAR(Peak(folder.Native(second)), 0.25, 0.01);
        }
    }
}
} // namespace
