#pragma once
// A stand-in plug-in format for tests of the plug-in host: "so" files are VST2 plug-ins and
// "vst3" files VST3 plug-ins, described by the test rather than loaded. A file loads when it
// exists and the test described it; the processor records what the host asks of it. Its
// users link engine.
#include "engine/plugins/plugin_processor.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace Testing
{
struct FakePluginSpec
{
    Strova::u32 format = Strova::Key("VST2").value;
    std::vector<Strova::u8> id = {1, 0, 0, 0};
    Strova::u32 io = 0x02020000u;
    bool synth = false;
    Strova::u8 status = 1;
    std::string vendor = "Maker";
    std::string name = "Plug";
    Strova::u32 delay = 0;
    Strova::u32 parameters = 4;
    // The first parameters' names; the others are "P" and their index.
    std::vector<std::wstring> names;
    // The state the plug-in writes; what it read back is recorded.
    std::vector<Strova::u8> state = {9, 8, 7};
    Strova::System::Size<int> editorSize{256, 256};
};

class RecordingProcessor final : public Tessaline::Engine::iVST2
{
public:
    RecordingProcessor(Zove::Core::Access& access, const FakePluginSpec& spec);

    Strova::u8 GetStatus() const override { return spec.status; }
    Strova::Key GetFormat() const override { return Strova::Key(spec.format); }
    Bytes GetPluginID() const override { return Bytes(spec.id.data(), Strova::u32(spec.id.size())); }
    Product GetProduct() const override;
    bool IsSynth() const override { return spec.synth; }
    Strova::u32 GetIO() const override { return spec.io; }
    Strova::u32 GetProcessingDelay() const override { return spec.delay; }
    WText GetCurrentPresetName() const override { return WText(); }
    bool HasEditor() const override { return true; }
    Editor* CreateEditor(Zove::Core::Access& access, Strova::System::Window& window) override;
    void OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnDecode(Strova::Data::Decoder& decoder) override;
    void OnPrepareBuffers(float sampleRate, Strova::u32 blockSize) override;
    void OnBindRT(Strova::u8 flags, ProcessFunction& process) override;
    void SetParameter(Strova::u32 index, float value) override;
    void SetParameterRT(Strova::u32 index, float value) override;
    float GetParameter(Strova::u32 index) const override;
    void ParameterValueToString(Strova::u32 index, DSP::Integral32 value, WText& text) override;
    intptr_t Dispatch(Strova::s32 opcode, Strova::s32 index, intptr_t value, void* pointer, float option) override;

    struct Call
    {
        Strova::s32 opcode;
        Strova::s32 index;
        intptr_t value;
        std::string text;
        std::vector<Strova::u8> bytes;
    };
    static constexpr Strova::u32 kRealTimeSlots = 4096;

    FakePluginSpec spec;
    std::vector<float> values;
    std::vector<std::pair<Strova::u32, float>> mainCalls;
    std::pair<Strova::u32, float> realTimeCalls[kRealTimeSlots];
    std::atomic<Strova::u32> realTimeCount{0};
    std::vector<Call> dispatched;
    std::vector<Strova::u8> decoded;
    Strova::u32 prepares = 0;
    Strova::s32 boundFlags = -1;
    std::atomic<Strova::u32> blocks{0};
    // Set while a parameter call is inside the plug-in, from either thread.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

// The descriptions of the files tests may open, by path.
class FakePluginFormats
{
public:
    // Registers the two formats; the destructor removes them.
    FakePluginFormats();
    ~FakePluginFormats();
    FakePluginFormats(const FakePluginFormats&) = delete;
    FakePluginFormats& operator=(const FakePluginFormats&) = delete;

    void Describe(const std::string& path, const FakePluginSpec& spec) { specs[path] = spec; }
    static RecordingProcessor* Recording(Tessaline::Engine::PluginProcessor& processor)
    {
        return dynamic_cast<RecordingProcessor*>(&processor);
    }

    std::map<std::string, FakePluginSpec> specs;
    int loads = 0;
    int deinits = 0;
    static FakePluginFormats* current;
};
} // namespace Testing
