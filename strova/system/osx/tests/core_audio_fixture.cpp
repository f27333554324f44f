/*
 * Builds the host and recording client the audio tests share, and the sample patterns they compare
 * against. MakeHost attaches a client that copies what each block hands it and answers with
 * outputs that tell channel and frame apart; TearDown takes the pair down again and copes with
 * tests that swapped the client or made no host.
 */
#include "strova/system/osx/tests/core_audio_fixture.h"

#include "strova/core/convert.h"

namespace CoreAudioTest
{
void RecordingClient::OnProcess(u32 frames, const AudioPlugin::EventBuffer& input,
                                AudioPlugin::EventBuffer& output, const float** inputs, float** outputs)
{
    const u32 block = blocks.load();
    // Runs before anything is recorded and gets a zero-based number, since the count goes up only
    // at the end of the block.
    if (duringBlock) duringBlock(block);
    lastFrames = frames;
    lastInputBuffer = input;
    lastEvents.assign(input.events, input.events + input.count);
    allEvents.insert(allEvents.end(), input.events, input.events + input.count);
    eventsSeen.fetch_add(input.count);
    outputBufferWasEmpty = output.events == nullptr && output.count == 0;
    lastInputs.resize(m_inputs);
    for (u32 k = 0; k < m_inputs; ++k)
        lastInputs[k].assign(inputs[k], inputs[k] + frames);
    for (u32 k = 0; k < m_outputs; ++k)
        for (u32 i = 0; i < frames; ++i)
            outputs[k][i] = 1000.0f * static_cast<float>(k + 1) + static_cast<float>(i);
    // Stored last, so a thread that sees the new count also sees what this block recorded.
    blocks.store(block + 1);
}

void CoreAudioFixture::SetUp()
{
    AppTest::AppFixture::SetUp();
    m_log = std::make_unique<Testing::SystemLogLines>();
}

void CoreAudioFixture::TearDown()
{
    if (host)
    {
        host->OnStop();
        if (AudioPlugin::Client* attached = host->GetClient())
        {
            // Detached before the release, so the host never holds a client that this reference
            // alone kept alive.
            host->SetClient(nullptr);
            Strova::Detail::Release<AudioPlugin::Client>(attached);
        }
        // The list holds the last reference.
        hosts.Detach(*host);
        host = nullptr;
    }
    m_log.reset();
    AppTest::AppFixture::TearDown();
}

CoreAudio& CoreAudioFixture::MakeHost()
{
    host = new (*Strova::Detail::kStandardAllocator) CoreAudio(GetApp(), hosts);
    client = new (*Strova::Detail::kStandardAllocator) RecordingClient();
    // The test's own reference, which keeps the client pointer usable until TearDown or the test
    // releases it.
    Strova::Detail::Retain<AudioPlugin::Client>(client);
    host->SetClient(client);
    return *host;
}

std::vector<float> Interleaved(u32 channels, u32 frames, float base)
{
    std::vector<float> samples(static_cast<std::size_t>(channels) * frames);
    // With two channels and base 0, frame 2 of channel 1 lands at index 5 with the value 102.
    for (u32 i = 0; i < frames; ++i)
        for (u32 c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i) * channels + c] =
                base + 100.0f * static_cast<float>(c) + static_cast<float>(i);
    return samples;
}

Platform::Audio::Fake::Description
Described(const char* name, const std::function<void(Platform::Audio::Fake::Description&)>& change)
{
    Platform::Audio::Fake::Description description;
    description.name = name;
    if (change) change(description);
    return description;
}

Array<wchar_t> Wide(const char* text) { return ToWString(MakeView(text)); }
} // namespace CoreAudioTest
