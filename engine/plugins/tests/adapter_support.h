/*
 * Drives real plug-in modules in tests one audio block at a time, without the audio engine. A test
 * makes a module, opens a plug-in file in it and only then builds a Block, because the Block sizes
 * its streams from the pins the module has at that moment. Samples and notes are put in before
 * Run, and sound and sent events are read after it. A processor's state travels out to plain bytes
 * and back in, so two instances can be compared.
 */
#pragma once
#include "engine/tests/support.h"
#include "engine/plugins/plugin.h"
#include "plugin_support.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace PluginTest
{
using Tessaline::Engine::Plugin;
using Tessaline::Engine::PluginProcessor;

// One module's pins as the compiled network hands them to the process function: an event
// stream each way when the module has the pin, stereo streams over buffers of the block.
struct Block
{
    // Every channel buffer holds this many floats, so Run must not be asked for more frames.
    static constexpr u32 kFrames = 128;

    explicit Block(Plugin& module) : module(module)
    {
        // The low two bytes count event inputs and outputs, the upper two audio input and output
        // channels. 0x02020000 means no event pins and one stereo stream each way, hence four
        // buffers.
        const u32 io = module.GetIO();
        if (io & 0xFF) inputs.push_back(&eventsIn);
        if ((io >> 8) & 0xFF) outputs.push_back(&eventsOut);
        stereoIn.resize(((io >> 16) & 0xFF) / 2);
        stereoOut.resize((io >> 24) / 2);
        // Sized once, before any pointer is taken: the streams keep raw pointers into these
        // vectors, which a later resize would leave dangling.
        audio.resize(2 * (stereoIn.size() + stereoOut.size()), std::vector<float>(kFrames, 0.0f));
        u32 channel = 0;
        for (auto& s : stereoIn)
        {
            s.left = audio[channel++].data();
            s.right = audio[channel++].data();
            inputs.push_back(&s);
        }
        for (auto& s : stereoOut)
        {
            s.left = audio[channel++].data();
            s.right = audio[channel++].data();
            outputs.push_back(&s);
        }
    }
    float* In(u32 channel) { return audio[channel].data(); }
    // Output buffers lie behind the input ones: with one stereo input, Out(0) is audio[2].
    float* Out(u32 channel) { return audio[2 * stereoIn.size() + channel].data(); }
    // One block through the module's process function.
    void Run(u32 frames = kFrames)
    {
        Tessaline::Engine::iComponent::ProcessInfo info{&module,         inputs.data(), u32(inputs.size()),
                                                        outputs.data(), u32(outputs.size()), frames,
                                                        nullptr,        process,       &module.GetProcessor()};
        (process ? process : &PluginProcessor::OnPrepareRT)(info);
        // The first block enters through OnPrepareRT; whatever function the call leaves in info
        // runs the next block.
        process = info.process;
    }
    // The event stays in eventsIn after Run, so a caller that wants it heard once must clear the
    // stream.
    void Note(Strova::u8 kind, Strova::u16 time, Strova::u16 id, Strova::u16 number, float value)
    {
        eventsIn.Insert(Zove::ControlEvent(kind, time, id, number, value));
    }
    std::vector<Zove::ControlEvent> Sent() const
    {
        std::vector<Zove::ControlEvent> out;
        for (u32 i = 0; i < eventsOut.GetCount(); ++i)
            if (eventsOut.Get(i).length == 12) out.push_back(eventsOut.GetAs<Zove::ControlEvent>(i));
        return out;
    }

    Plugin& module;
    Zove::EventStream eventsIn, eventsOut;
    std::vector<Zove::StereoStream> stereoIn, stereoOut;
    std::vector<std::vector<float>> audio;
    std::vector<Zove::Core::Stream*> inputs, outputs;
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
};

// A patch whose plug-in modules open real plug-in files through the adapters.
class AdapterTest : public Testing::AppFixture
{
protected:
    Plugin& Make()
    {
        Plugin* module = Plugin::Create(*patch.network);
        module->Attach(patch.network->GetRoot().GetOwnAccess());
        return *module;
    }
    static u8 Open(Plugin& module, const std::string& path, Strova::Key format, std::vector<u8> id)
    {
        return module.Open(Wide(path).GetView(), format, Strova::ArrayViewOfType<const u8>(id.data(), u32(id.size())));
    }
    static std::vector<u8> Encoded(const PluginProcessor& processor)
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        processor.OnEncode(encoder);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    static bool Decode(PluginProcessor& processor, const std::vector<u8>& bytes)
    {
        Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
        processor.OnDecode(decoder);
        return !decoder.HasFailed();
    }

    // Declared first, so its services are installed before the patch and the registry are built
    // and stay until both are gone.
    Testing::FakePluginHost host;
    EngineTest::Patch patch;
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
};
} // namespace PluginTest
