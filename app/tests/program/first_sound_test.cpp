// The program opens its last session (instrument, audio device, MIDI input) and a note played
// on that input sounds at its pitch and stops after its release.
#include "app/constants.h"
#include "app/program.h"
#include "engine/groups/factory_table.h"
#include "engine/script/strova_vm.h"
#include "quib/settings.h"
#include "sound_rig.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace SoundTest
{
namespace
{
using FirstSound = Rig;

Strova::Array<wchar_t> Wide(const char* text) { return Strova::ToWString(Strova::ArrayViewOfType<const char>(text)); }

Strova::File::PropertySet& Settings() { return Quib::Library::Get()->GetSettings(); }
} // namespace

TEST_F(FirstSound, NotesSoundAtTheirPitchOnTheStoredDeviceAndStopAfterTheirRelease)
{
    const std::string sfz = WriteInstrument();
    for (float rate : {44100.f, 48000.f})
    {
        SCOPED_TRACE(rate);
        {
            Tessaline::Instance& instance = Launch();
            LoadInstrument(instance, sfz);
            ChooseDevices(instance, "Test Out", rate);
            Quit();
        }
        ASSERT_TRUE(std::filesystem::exists(PrefsPath()));

        Tessaline::Instance& instance = Launch();
        // The program is built with its editor; with no toolkit linked here no window opens.
        EXPECT_TRUE(instance.HasEditor());
        EXPECT_EQ(HostDevice(), "Test Out");
        EXPECT_EQ(Tessaline::Program::GetHost()->GetBufferSize(), 512u);
        EXPECT_EQ(Tessaline::Program::GetHost()->GetSampleRate(), rate);
        EXPECT_TRUE(instance.MidiPortEnabled(false, Wide("Test Keys")));
        EXPECT_TRUE(fakes.midi.IsConnected(keys)) << "Test Keys is not open";
        EXPECT_EQ(DescribeZones(instance), "group: trim 0+88200 loop 4400+83800\n");
        for (int note : {57, 69, 76})
        {
            SCOPED_TRACE(note);
            const Held held = Play(rate, note);
            EXPECT_EQ(held.allocations, 0u);
            EXPECT_EQ(held.locks, 0u);
        }
        Quit();
    }
}

TEST_F(FirstSound, EmbeddedSamplesPlayWithTheirFilesDeleted)
{
    const std::string sfz = WriteInstrument();
    {
        Tessaline::Instance& instance = Launch();
        Quib::Detail::StoreFlag(Settings(), Tessaline::kEmbedSamples, true);
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }
    std::filesystem::remove_all(home.Native("samples"));
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(DescribeZones(instance), "group: trim 0+88200 loop 4400+83800\n");
    Play(48000, 69);
}

// Stored while its file was gone, a sample travels empty; once the file is back, the next
// start reads it from the disk and plays it.
TEST_F(FirstSound, ASampleMissingWhenStoredPlaysOnceItsFileIsBack)
{
    const std::string sfz = WriteInstrument();
    {
        Tessaline::Instance& instance = Launch();
        Quib::Detail::StoreFlag(Settings(), Tessaline::kEmbedSamples, true);
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Test Out", 48000);
        std::filesystem::remove_all(home.Native("samples"));
        Quit();
    }
    EXPECT_EQ(WriteInstrument(), sfz);
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(DescribeZones(instance), "group: trim 0+88200 loop 4400+83800\n");
    Play(48000, 69);
}

TEST_F(FirstSound, WithRecallOffTheRootStaysEmptyAndSilent)
{
    const std::string sfz = WriteInstrument();
    {
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Test Out", 48000);
        Quib::Detail::StoreFlag(Settings(), Tessaline::kRecallLastSession, false);
        Quit();
    }
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(HostDevice(), "Test Out") << "the devices are kept either way";
    EXPECT_EQ(CountModules(instance), 0u);
    Send({0x90, 69, 100});
    const Frames frames = Run(40);
    float peak = 0;
    for (float sample : frames)
        peak = std::max(peak, std::abs(sample));
    EXPECT_EQ(peak, 0.f);
}

// Quit before any device was chosen, the next start is on none as the first was: the stored
// name is the host's own for no device, not a device gone since.
TEST_F(FirstSound, ASessionWithoutAChosenDeviceStartsOnNoneAgain)
{
    Launch();
    EXPECT_EQ(HostDevice(), "No Device");
    Quit();
    Launch();
    EXPECT_EQ(HostDevice(), "No Device") << "the next start took a device the user never chose";
}

TEST_F(FirstSound, ASessionWhoseDeviceIsGonePlaysOnTheHostsChoice)
{
    const std::string sfz = WriteInstrument();
    Plug({"Gone Out", "Test Out"});
    {
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Gone Out", 48000);
        Quit();
    }
    Plug({"Spare Out", "Test Out"});
    Launch();
    EXPECT_EQ(HostDevice(), "Spare Out");
    EXPECT_EQ(Tessaline::Program::GetHost()->GetBufferSize(), 512u);
    EXPECT_EQ(Tessaline::Program::GetHost()->GetSampleRate(), 48000.f);
    Play(48000, 69);
}

// A device unplugged for one run is the session's device again once it is back, with its
// block size, rate and channels; a device the user chose during that run is kept instead.
TEST_F(FirstSound, ADeviceGoneForOneRunComesBackWithItsSetup)
{
    const struct
    {
        const char* chosenMeanwhile;
        const char* next;
        float rate;
    } cases[] = {{nullptr, "Gone Out", 48000}, {"Test Out", "Test Out", 44100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.next);
        Plug({"Gone Out", "Test Out"});
        {
            Tessaline::Instance& instance = Launch();
            ChooseDevices(instance, "Gone Out", 48000);
            instance.SetBufferSize(256);
            instance.EnableAudioChannel(true, 0, false);
            Quit();
        }
        Plug({"Spare Out", "Test Out"});
        {
            Tessaline::Instance& instance = Launch();
            EXPECT_EQ(HostDevice(), "Spare Out");
            if (c.chosenMeanwhile)
            {
                ChooseDevices(instance, c.chosenMeanwhile, 44100);
                instance.SetBufferSize(256);
            }
            Quit();
        }
        // Not first: a stand-in for a device missing again would be "Test Out".
        Plug({"Test Out", "Gone Out"});
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(HostDevice(), c.next);
        EXPECT_EQ(Tessaline::Program::GetHost()->GetBufferSize(), 256u);
        EXPECT_EQ(Tessaline::Program::GetHost()->GetSampleRate(), c.rate);
        if (!c.chosenMeanwhile)
        {
            EXPECT_EQ(instance.GetChannelMask(true), 2u) << "the channel switched off is on again";
            EXPECT_FALSE(Tessaline::Program::GetHost()->AudioChannelEnabled(true, 0));
            EXPECT_TRUE(Tessaline::Program::GetHost()->AudioChannelEnabled(true, 1));
        }
        Quit();
    }
}

// A device that for one run offers less (busy elsewhere, its rates then unknown) plays as it
// can, and the next run, with the device itself again, has the session's rate and size back.
TEST_F(FirstSound, ADeviceOfferingLessForOneRunGetsItsRateAndSizeBack)
{
    const std::string sfz = WriteInstrument();
    {
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }
    {
        auto busy = std::make_unique<Platform::Audio::Fake>();
        Platform::Audio::Fake::Description description;
        description.name = "Test Out";
        description.rates = {};
        description.frames = {1024, 1024};
        description.frameSize = 1024;
        busy->AddDevice(description);
        Platform::Audio::SetHardware(busy.get());
        hardware.push_back(std::move(busy));
        devices = {"Test Out"};
    }
    Launch();
    EXPECT_EQ(HostDevice(), "Test Out");
    EXPECT_EQ(Tessaline::Program::GetHost()->GetSampleRate(), 44100.f);
    EXPECT_EQ(Tessaline::Program::GetHost()->GetBufferSize(), 1024u);
    Quit();
    Plug({"Other Out", "Test Out"});
    Launch();
    EXPECT_EQ(HostDevice(), "Test Out");
    EXPECT_EQ(Tessaline::Program::GetHost()->GetSampleRate(), 48000.f);
    EXPECT_EQ(Tessaline::Program::GetHost()->GetBufferSize(), 512u);
    Play(48000, 69);
}
} // namespace SoundTest

namespace SoundTest
{
TEST_F(FirstSound, TheNetworksMessagesReachStandardError)
{
    // With no editor to show them, a session that does not restore is reported there.
    Tessaline::Instance& instance = Launch();
    const Strova::u8 damaged[] = {1, 2, 3};
    Strova::Data::Decoder decoder(Strova::ArrayViewOfType<const Strova::u8>(damaged, 3));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(instance.GetRoot().Decode(decoder));
    Tick(1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.rfind("tessaline: Could not restore state [", 0), 0u) << errors;
    EXPECT_EQ(errors.back(), '\n');
}
} // namespace SoundTest

namespace SoundTest
{
TEST_F(FirstSound, ScriptsRunOnTheCoreLibraryAndOnesCallingFilesFailToBind)
{
    Tessaline::Instance& instance = Launch();
    home.Write("core.c", "void OnInitalise() {}\n");
    home.Write("files.c", "void OnInitalise() { WriteText(\"" + home.Native("out.txt") + "\", \"x\"); }\n");
    const struct
    {
        const char* file;
        bool builds;
    } cases[] = {{"core.c", true}, {"files.c", false}};
    for (const auto& c : cases)
    {
        Strova::Reference<Tessaline::Engine::Module, false> module(
            Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("ScriptProcessor")));
        ASSERT_FALSE(module.IsNull());
        instance.GetRoot().AddModule(*module);
        Tessaline::Engine::StrovaVM* vm = nullptr;
        for (Zove::Component& component : module->GetComponents())
            if (auto* found = dynamic_cast<Tessaline::Engine::StrovaVM*>(&component)) vm = found;
        ASSERT_NE(vm, nullptr) << "the script module has the script component";
        vm->SetProgram(Wide(home.Native(c.file).c_str()).GetView(), Tessaline::Engine::Script::Origin::kUser);
        EXPECT_EQ(static_cast<bool>(vm->GetContext().GetExecutable()), c.builds) << c.file;
    }
    EXPECT_FALSE(std::filesystem::exists(home.Native("out.txt")));
}
} // namespace SoundTest
