#include "engine/plugins/tests/fake_plugin_processor.h"

#include "engine/plugins/editor.h"
#include "strova/system/files/file_system.h"

#include <cstring>

namespace Testing
{
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;

FakePluginFormats* FakePluginFormats::current = nullptr;

namespace
{
// Holds no code: it reports itself loaded and has no function to offer under any name.
class FakeLibrary final : public Strova::System::DynamicLibrary
{
public:
    explicit FakeLibrary(std::string p) : path(std::move(p)) {}
    bool Status() const override { return true; }
    Strova::System::BundleRef GetBundleRef() override { return nullptr; }
    void* GetFunction(const char*) override { return nullptr; }
    std::string path;
};

std::string Narrow(PluginRegistry::WView path) { return std::string(path.data, path.data + path.size); }

PluginRegistry::LibraryRef Load(PluginRegistry::WView path)
{
    const std::string narrow = Narrow(path);
    FakePluginFormats* formats = FakePluginFormats::current;
    // Needs both a description and a file on disk, whose content is not read here. Refused loads
    // are not counted.
    if (!formats || !formats->specs.count(narrow) || !Strova::System::Exists(path)) return PluginRegistry::LibraryRef();
    ++formats->loads;
    return PluginRegistry::LibraryRef(new (*Strova::Detail::kStandardAllocator) FakeLibrary(narrow));
}

void Deinit(Strova::System::DynamicLibrary&)
{
    // A library let go after the formats object is gone finds current null and is not counted.
    if (FakePluginFormats::current) ++FakePluginFormats::current->deinits;
}

Strova::Reference<PluginProcessor> Create(Zove::Core::Access& access, Strova::System::DynamicLibrary& library,
                                          PluginProcessor::Bytes)
{
    // A description withdrawn while its library stayed loaded: the plug-in will not open.
    const auto found = FakePluginFormats::current->specs.find(static_cast<FakeLibrary&>(library).path);
    if (found == FakePluginFormats::current->specs.end()) return Strova::Reference<PluginProcessor>();
    // The id passed in is ignored: the path alone picks the description.
    const FakePluginSpec& spec = found->second;
    auto* processor = new (*Strova::Detail::kStandardAllocator) RecordingProcessor(access, spec);
    Strova::Reference<PluginProcessor> held(processor);
    {
        // The inner scope ends the setup before the processor is handed back.
        PluginProcessor::ParameterSetup setup(*processor, spec.parameters);
        for (u32 i = 0; i < spec.parameters; ++i)
        {
            // Parameters beyond the given names are numbered from zero: three parameters with the
            // single name "Gain" become Gain, P1 and P2.
            std::wstring name = i < spec.names.size() ? spec.names[i] : L"P" + std::to_wstring(i);
            setup.AddParameter(PluginProcessor::WText(name.c_str()));
        }
    }
    return held;
}

void Enumerate(Strova::System::DynamicLibrary& library, PluginProcessor::Enumeration& list)
{
    const auto found = FakePluginFormats::current->specs.find(static_cast<FakeLibrary&>(library).path);
    // A withdrawn description leaves the list empty.
    if (found == FakePluginFormats::current->specs.end()) return;
    const FakePluginSpec& spec = found->second;
    list.GetValue().Push(Strova::Tuple<u32, Strova::Array<u8>>(
        spec.format, Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(spec.id.data(), u32(spec.id.size())))));
}

void Process(PluginProcessor::ProcessInfo& info)
{
    auto& processor = *static_cast<RecordingProcessor*>(info.processor);
    // The state is 2 while the block runs and 1 once it is over, with SyncRT called in between.
    processor.ProcessingState() = 2;
    processor.SyncRT();
    // Raised after SyncRT, so a test that sees the new count knows this block's sync has finished.
    processor.blocks.fetch_add(1);
    processor.ProcessingState() = 1;
}

// Detects parameter calls that overlap on two threads, without blocking either. fetch_add returns
// the count before it: the first caller gets 0, and one arriving before it leaves gets 1 and is
// recorded as an overlap.
struct Inside
{
    explicit Inside(RecordingProcessor& p) : processor(p)
    {
        if (processor.inside.fetch_add(1) != 0) processor.overlaps.fetch_add(1);
    }
    ~Inside() { processor.inside.fetch_sub(1); }
    RecordingProcessor& processor;
};
} // namespace

RecordingProcessor::RecordingProcessor(Zove::Core::Access& access, const FakePluginSpec& s)
    : iVST2(access), spec(s), values(s.parameters, 0.25f)
{
    // Up to 64 calls are recorded without moving the list in memory.
    mainCalls.reserve(64);
}

PluginProcessor::Product RecordingProcessor::GetProduct() const
{
    return Product(Strova::Array<char>(Strova::ArrayViewOfType<const char>(spec.vendor.data(), u32(spec.vendor.size()))),
                   Strova::Array<char>(Strova::ArrayViewOfType<const char>(spec.name.data(), u32(spec.name.size()))));
}

PluginProcessor::Editor* RecordingProcessor::CreateEditor(Zove::Core::Access&, Strova::System::Window& window)
{
    class SizedEditor final : public Editor
    {
    public:
        // The size is copied when the editor is made, so a later change to the description does
        // not reach it.
        SizedEditor(RecordingProcessor& p, Strova::System::Window& w) : Editor(p, w), size(p.spec.editorSize) {}
        Strova::System::Size<int> GetClientSize() override { return size; }
        Strova::System::Size<int> size;
    };
    return new (*Strova::Detail::kStandardAllocator) SizedEditor(*this, window);
}

void RecordingProcessor::OnEncode(Strova::Data::Encoder& encoder) const
{
    // Written without a length in front, which is why OnDecode takes everything that remains.
    encoder.Append(spec.state.data(), u32(spec.state.size()));
}

void RecordingProcessor::OnDecode(Strova::Data::Decoder& decoder)
{
    const u32 n = decoder.GetRemaining();
    const u8* bytes = decoder.Take(n);
    // Kept apart from the description's state, so encoding after a decode still writes the
    // original bytes.
    decoded.assign(bytes, bytes + n);
}

void RecordingProcessor::OnPrepareBuffers(float, u32) { ++prepares; }

void RecordingProcessor::OnBindRT(u8 flags, ProcessFunction& process)
{
    boundFlags = flags;
    // Takes over as the process function. Process casts its processor to this class, so it must be
    // bound only here.
    process = &Process;
}

void RecordingProcessor::SetParameter(u32 index, float value)
{
    Inside guard(*this);
    // Recorded even when the index is out of range; only the stored value is then left alone.
    mainCalls.emplace_back(index, value);
    if (index < values.size()) values[index] = value;
}

void RecordingProcessor::SetParameterRT(u32 index, float value)
{
    Inside guard(*this);
    // Each call claims its own slot in a fixed array, so nothing is allocated. Calls past the last
    // slot are counted but not stored, and none of them changes what GetParameter returns.
    const u32 slot = realTimeCount.fetch_add(1);
    if (slot < kRealTimeSlots) realTimeCalls[slot] = {index, value};
}

float RecordingProcessor::GetParameter(u32 index) const { return index < values.size() ? values[index] : 0.0f; }

void RecordingProcessor::ParameterValueToString(u32, DSP::Integral32 value, WText& text)
{
    // Shows whole hundredths and cuts off the rest: 0.25 reads "25" and 0.999 reads "99".
    text = WText(std::to_wstring(int(value.AsFloat() * 100)).c_str());
}

intptr_t RecordingProcessor::Dispatch(Strova::s32 opcode, Strova::s32 index, intptr_t value, void* pointer, float)
{
    Call call{opcode, index, value, {}, {}};
    // Text and bytes are copied, since the caller's memory need not outlast the call. For opcode
    // 24, value is the number of bytes.
    if (opcode == 4 && pointer) call.text = static_cast<const char*>(pointer);
    if (opcode == 24 && pointer) call.bytes.assign(static_cast<const u8*>(pointer), static_cast<const u8*>(pointer) + value);
    dispatched.push_back(call);
    return 0;
}

FakePluginFormats::FakePluginFormats()
{
    current = this;
    PluginProcessor::Format vst2;
    vst2.key = Strova::Key("VST2");
    vst2.extensions.Push(iVST2::kFileExtensions[0]);
    vst2.load = &Load;
    vst2.deinit = &Deinit;
    vst2.create = &Create;
    vst2.enumerate = &Enumerate;
    // Shares all four functions with VST2; only the key and the extensions differ.
    PluginProcessor::Format vst3 = vst2;
    vst3.key = Strova::Key("VST3");
    // Starts a fresh list, because the copy brought the VST2 extension along.
    vst3.extensions = Strova::Array<PluginProcessor::WView>();
    vst3.extensions.Push(iVST3::kFileExtensions[0]);
    PluginProcessor::RegisterFormat(vst2);
    PluginProcessor::RegisterFormat(vst3);
}

FakePluginFormats::~FakePluginFormats()
{
    // Both formats go before current is cleared, because Create and Enumerate read it without a
    // check.
    PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
    PluginProcessor::UnregisterFormat(Strova::Key("VST3"));
    current = nullptr;
}
} // namespace Testing
