#include "scanlet/vst_scan_job.h"

#include "engine/class.h"
#include "engine/plugins/formats.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry.h"
#include "engine/plugins/scanner.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/path.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/base/time.h"
#include "strova/system/crash_handler.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/osx_app.h"
#include "zove/core_network.h"
#include "zove/param.h"

#include <cstring>

namespace Tessaline
{
using namespace Strova;
using Engine::PluginProcessor;
using Engine::PluginRecord::Fields;

namespace
{
constexpr VstScanJob::BlockEntry Id4(u32 id)
{
    return {{u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)}, 4, false};
}

void WriteLine(ArrayViewOfType<const wchar_t> text)
{
    Array<char> utf8;
    EncodeUTF8(text, utf8);
    Debug::Print(Zove::Core::GetLog(), ArrayViewOfType<const char>(utf8.GetData(), utf8.GetSize()));
}

void WriteLine(const char* text) { Debug::Print(Zove::Core::GetLog(), MakeView(text)); }

// The renderer of the graphics map in the library's store, for code that draws offscreen.
void RegisterNullRenderer()
{
    if (!Quib::global) return;
    System::Renderer::Configuration configuration;
    configuration.Insert(System::Renderer::kOffKey, 1);
    configuration.Insert(System::Renderer::kRetinaKey, 1);
    Reference<Object> renderer(System::Renderer::Create(configuration));
    Quib::global->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<System::Renderer>::value), Key()),
                                std::move(renderer));
}

void AskQuit() { System::Quit(); }
} // namespace

const VstScanJob::WView VstScanJob::kNull(L"", 0);
const VstScanJob::WView VstScanJob::kTrueW(L"true", 4);
const VstScanJob::BlockEntry VstScanJob::kBlacklist[9] = {
    Id4(Engine::kProductID),
    Id4(Engine::kProductID + 1),
    Id4(714),
    Id4(602),
    Id4(391),
    Id4(0x52656d35u),
    Id4(0x52653130u),
    {{0x01, 0xef, 0xcd, 0xab, 0x82, 0x91, 0xeb, 0xfa, 0x53, 0x4f, 0x57, 0x49, 0x52, 0x65, 0x31, 0x30}, 16, false},
    Id4(0x35357538u),
};

VstScanJob::CommandLine VstScanJob::ParseCommandLine(WView text)
{
    u32 from = 0, to = text.size;
    while (from < to && text.data[from] == L'"')
        ++from;
    while (to > from && text.data[to - 1] == L'"')
        --to;
    CommandLine values;
    u32 start = from;
    for (u32 i = from; i <= to; ++i)
    {
        if (i < to && text.data[i] != L';') continue;
        const WView part(text.data + start, i - start);
        start = i + 1;
        u32 equals = 0;
        while (equals < part.size && part.data[equals] != L'=')
            ++equals;
        if (equals == part.size) continue;
        u32 hash = 5381;
        for (u32 c = 0; c < equals; ++c)
            hash = hash * 33 + u32(part.data[c]);
        values.Insert(Key(hash), Engine::UnescapeScanletValue(WView(part.data + equals + 1, part.size - equals - 1)));
    }
    return values;
}

void VstScanJob::Main()
{
    System::DisableCrashReporter();
    if (!st_quit) st_quit = &AskQuit;
    Engine::RegisterPluginFormats();
    const Array<wchar_t> line = System::GetCommandLine();
    const CommandLine values = ParseCommandLine(line.GetView());
    const s32 path = values.Search(kPathKey);
    if (path >= 0)
    {
        const s32 output = values.Search(kOutputKey);
        const s32 debug = values.Search(kDebugKey);
        const s32 hd = values.Search(kHdKey);
        if (hd >= 0 && values.GetValue(u32(hd)).GetView() == kTrueW) RegisterNullRenderer();
        Start(values.GetValue(u32(path)).GetView(), output >= 0 ? values.GetValue(u32(output)).GetView() : kNull,
              debug >= 0 ? values.GetValue(u32(debug)).GetView() : kNull, false);
        return;
    }
    RegisterNullRenderer();
    Array<Array<wchar_t>> types;
    types.Push(WText(WView(L"so")));
    types.Push(WText(WView(L"vst3")));
    // The platform's panel itself: Scanlet starts no toolkit, whose dialogs would need one.
    const WText chosen = System::GetOpenPath(WView(L"Open VST"), types.GetView(), WView(L"/usr/lib/vst/"), WView());
    WText folder(System::GetPath(System::kPathDesktop));
    folder += WView(L"Scanlet/");
    folder += Get<1>(File::SplitFilename(chosen.GetView()));
    folder.Push(L'/');
    File::CreatePath(folder.GetView());
    WText output(folder), debug(folder);
    output += WView(L"output.txt");
    debug += WView(L"debug.txt");
    System::Delete(output.GetView());
    System::Delete(debug.GetView());
    Start(chosen.GetView(), output.GetView(), debug.GetView(), true);
}

void VstScanJob::Start(WView path, WView output, WView debug, bool keepDebug)
{
    // The job's own reference, which Quit gives back.
    Strova::Detail::Retain<VstScanJob>(new (*Strova::Detail::kStandardAllocator) VstScanJob(path, output, debug, keepDebug));
}

VstScanJob::VstScanJob(WView path, WView output, WView debug, bool keepDebug)
    : m_path(path), m_output(output), m_debug(debug), m_keepDebug(keepDebug),
      m_result(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<u8>>()),
      m_classes(new (*Strova::Detail::kStandardAllocator) PluginProcessor::Enumeration())
{
    try
    {
        File::ResourcePool& pool = Quib::global->GetResources();
        m_zove = Reference<Object>(&Zove::AquireLibrary(pool));
        m_network = Reference<Zove::Network, false>(new (*Strova::Detail::kStandardAllocator) Zove::Network(pool));
        Engine::PluginRegistry& registry = Engine::PluginRegistry::Aquire(false);
        m_registry = Reference<Object>(&registry);
        m_module = Engine::Plugin::Create(*m_network);
        m_module->Attach(m_network->GetRoot().GetOwnAccess());
        m_module->ForceActive(true);
        WriteLine(m_path.GetView());
        const double start = System::GetHighResTime();
        PluginProcessor::Enumurate(registry, m_path.GetView(), *m_classes);
        m_enumerationTime = u32(System::GetHighResTime() - start);
        OpenNext();
    }
    catch (...)
    {
        QueueNext(&Quit);
    }
}

VstScanJob::~VstScanJob()
{
    m_clock.Stop();
    if (!m_result->GetValue().Empty()) File::Save(m_output.GetView(), m_result->GetValue().GetView());
    if (m_module && !m_network.IsNull())
    {
        m_module->Detach(m_network->GetRoot().GetOwnAccess());
        m_network->Refresh();
    }
}

bool VstScanJob::Whitelisted(Key, Bytes id)
{
    for (const BlockEntry& entry : kBlacklist)
        if (entry.length == id.size && std::memcmp(entry.bytes, id.data, id.size) == 0) return entry.result;
    return true;
}

void VstScanJob::OpenNext()
{
    auto& classes = m_classes->GetValue();
    while (!classes.Empty())
    {
        const Key key(Get<0>(classes.GetLast()));
        const Array<u8> id = Get<1>(classes.GetLast());
        classes.Remove(classes.GetSize() - 1);
        if (!Whitelisted(key, id.GetView())) continue;
        // Opened straight through the opener: a scan keeps no undo step and sets no change flags.
        {
            Engine::Plugin::Opener opener(*m_module, WText(m_path), key, id.GetView());
        }
        if (m_module->GetProcessor().GetStatus() == 0) continue;
        const u32 io = m_module->GetProcessor().GetIO();
        const u8 channels = u8(io >> 16) | u8(io >> 24);
        if (channels & 1) continue;
        if (!m_debug.Empty())
        {
            const PluginProcessor& processor = m_module->GetProcessor();
            WriteLine(processor.GetFormat() == Engine::kFormatVST3 ? "VST3" : "VST2");
            Array<char> hex;
            const char* digits = "0123456789abcdef";
            for (u8 byte : processor.GetPluginID())
            {
                hex.Push(digits[byte >> 4]);
                hex.Push(digits[byte & 15]);
            }
            Debug::Print(Zove::Core::GetLog(), hex.GetView());
            const PluginProcessor::Product product = processor.GetProduct();
            Debug::Print(Zove::Core::GetLog(), Get<0>(product).GetView());
            Debug::Print(Zove::Core::GetLog(), Get<1>(product).GetView());
            WriteLine(processor.IsSynth() ? "synth" : "fx");
            Array<char> numbers;
            for (u32 i = 0; i < 4; ++i)
            {
                const Array<wchar_t> number = ToWString(u32(u8(io >> (8 * i))));
                for (wchar_t c : number)
                    numbers.Push(char(c));
                numbers.Push(' ');
            }
            Debug::Print(Zove::Core::GetLog(), numbers.GetView());
            WriteLine("");
        }
        m_network->Refresh();
        QueueNext(&Complete);
        return;
    }
    QueueNext(&Quit);
}

void VstScanJob::QueueNext(Step step)
{
    m_step = step;
    m_countdown = 1;
    m_clock.Start_(this, &OnTick);
}

void VstScanJob::OnTick(void* context)
{
    VstScanJob& job = *static_cast<VstScanJob*>(context);
    if (job.m_countdown-- != 0 || !job.m_step) return;
    const Step step = job.m_step;
    job.m_step = nullptr;
    job.m_clock.Stop();
    job.Run(step);
}

void VstScanJob::Run(Step step)
{
    if (step == &Quit)
    {
        Quit(*this);
        return;
    }
    try
    {
        step(*this);
    }
    catch (...)
    {
        Quit(*this);
    }
}

void VstScanJob::Complete(VstScanJob& job)
{
    const PluginProcessor& processor = job.m_module->GetProcessor();
    const Bytes id = processor.GetPluginID();
    if (id.size != 0)
    {
        const PluginProcessor::Product product = processor.GetProduct();
        Fields fields;
        fields.format = processor.GetFormat().value;
        fields.id = id;
        fields.path = processor.GetPath().GetView();
        fields.io = processor.GetIO();
        fields.flags = processor.IsSynth() ? 1 : 0;
        fields.vendor = Get<0>(product).GetView();
        fields.name = Get<1>(product).GetView();
        fields.loadTime = s32(job.m_enumerationTime);
        Data::Dynamic record;
        Engine::PluginRecord::Fill(record, fields);
        // Packed beside the records so far: a record that cannot be packed whole leaves none.
        Array<u8> packed;
        Data::Encoder encoder(packed);
        if (Engine::PluginRecord::Encode(encoder, record)) job.m_result->GetValue().Push(packed.GetView());
    }
    job.OpenNext();
}

void VstScanJob::Quit(VstScanJob& job)
{
    Reference<Object> registry(job.m_registry);
    const WText debug = job.m_debug;
    const bool keepDebug = job.m_keepDebug;
    Strova::Detail::Release<VstScanJob>(&job);
    if (!keepDebug && !debug.Empty()) System::Delete(debug.GetView());
    registry = Reference<Object>();
    if (st_quit) st_quit();
}
} // namespace Tessaline
