#include "strova/system/osx/tests/core_audio_fixture.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace CoreAudioTest
{
namespace
{
// Plays a 1 kHz sine on its outputs. ALSA's file device takes samples as fast as they
// come, so each block waits its own length to keep the file near real time.
class SineClient final : public Strova::System::Detail::PassiveClient
{
public:
    void OnSetIO(u32, u32 outputs) override { m_outputs = outputs; }
    void OnSetSampleRate(float rate) override { m_rate = rate; }
    void OnProcess(u32 frames, const AudioPlugin::EventBuffer&, AudioPlugin::EventBuffer&, const float**,
                   float** outputs) override
    {
        for (u32 i = 0; i < frames; ++i)
        {
            const float sample = 0.5f * static_cast<float>(std::sin(m_phase));
            m_phase += 2 * M_PI * 1000.0 / m_rate;
            for (u32 k = 0; k < m_outputs; ++k)
                outputs[k][i] = sample;
        }
        m_phase = std::fmod(m_phase, 2 * M_PI);
        blocks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(frames * 1e6 / m_rate)));
    }

    std::atomic<u32> blocks{0};

private:
    u32 m_outputs = 0;
    float m_rate = 44100;
    double m_phase = 0;
};

double Field(const std::string& text, const std::string& name)
{
    std::size_t at = text.find(name);
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + text.find(':', at) + 1);
}

class CoreAudioAlsaConcurrent : public CoreAudioFixture
{
};

TEST_F(CoreAudioAlsaConcurrent, PlaysA1kHzSineIntoAWavFileThroughAlsa)
{
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessaline-alsa-sine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::path wav = folder / "sine.wav";
    // ALSA's file plug-in writes a WAV header that says integer samples, so a plug turns
    // our floats into 16-bit ones first. It would write what a capture stream reads into
    // the same file, so the device has no capture side.
    std::ofstream(folder / "asoundrc")
        << "pcm.tessaline_sine {\n"
           "  type asym\n"
           "  playback.pcm { type plug slave { pcm { type file slave.pcm null file \""
        << wav.string()
        << "\" format \"wav\" } format S16_LE } }\n"
           "  capture.pcm { type hw card 97 }\n"
           "  hint { show on description \"sine test\" }\n"
           "}\n";
    // ALSA reads its configuration again whenever the path changes, so it stays set
    // until the device is closed.
    std::string path = "/usr/share/alsa/alsa.conf:" + (folder / "asoundrc").string();
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    std::unique_ptr<Platform::Audio::Hardware> alsa =
        Platform::Audio::CreateHardware(Platform::Audio::Backend::kAlsa);
    Platform::Audio::SetHardware(alsa.get());

    auto* audio = new (*Strova::Detail::kStandardAllocator) CoreAudio(GetApp(), hosts);
    auto* sine = new (*Strova::Detail::kStandardAllocator) SineClient();
    Strova::Detail::Retain<AudioPlugin::Client>(sine);
    audio->SetClient(sine);
    struct Cleanup
    {
        ~Cleanup()
        {
            audio->OnStop();
            audio->SetClient(nullptr);
            hosts.Detach(*audio);
            Strova::Detail::Release<AudioPlugin::Client>(sine);
            Platform::Audio::SetHardware(&hardware);
            unsetenv("ALSA_CONFIG_PATH");
        }
        CoreAudio* audio;
        SineClient* sine;
        Instance::InstanceList& hosts;
        Platform::Audio::Fake& hardware;
    } cleanup{audio, sine, hosts, hardware};

    audio->SetAudioDevice(Wide("tessaline_sine"));
    ASSERT_EQ(audio->GetAudioDevice(), Wide("tessaline_sine"));
    ASSERT_EQ(audio->GetAudioChannels(true).GetSize(), 2u);
    ASSERT_EQ(audio->GetAudioChannels(false).GetSize(), 0u);
    audio->SetSampleRate(44100);
    audio->SetBufferSize(512);
    audio->EnableAudioChannel(true, 0, true);
    audio->EnableAudioChannel(true, 1, true);
    audio->OnStart();
    EXPECT_EQ(SystemLog().back(), "CoreAudio Start");

    // About a second and a half of sound.
    Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
                       [&] { return sine->blocks.load() >= 130; });
    // Stopping closes the device, which completes the file.
    audio->OnStop();
    const u32 blocks = sine->blocks.load();
    ASSERT_GE(blocks, 130u);

    // sox's frequency guess is for one channel.
    // stat reports on standard error.
    Testing::ToolRun sox = Testing::RunProgram({"sox", wav.string(), "-n", "remix", "1", "stat"});
    const std::string stat = sox.out + sox.err;
    ASSERT_NE(stat.find("Rough   frequency"), std::string::npos)
        << "sox could not read the file (install sox: "
           "scripts/setup): "
        << stat;
    EXPECT_NEAR(Field(stat, "Rough   frequency"), 1000, 30) << stat;
    EXPECT_NEAR(Field(stat, "Maximum amplitude"), 0.5, 0.01) << stat;
    EXPECT_GE(Field(stat, "Length (seconds)"), blocks * 512 / 44100.0 - 0.1) << stat;
    std::filesystem::remove_all(folder);
}
} // namespace
} // namespace CoreAudioTest
