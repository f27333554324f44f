/*
 * Opens a source file as an engine module, so that a caller can play its pattern, list or move its
 * samples and save it as a preset. A static object hands OpenEngineModule to InstallModuleSource.
 * That function builds an EngineModule and keeps it only if Accepts finds an importer for the
 * extension; Open then uses this importer to make the module. GetPreviewTicks loads the module's
 * pattern into the event player, and the first Render links player, module and output. Apart from
 * GetBeatsPerSecond, the SourceModule calls after Open use the module it made without testing for
 * it.
 */
#include "lirrow/views/engine_source.h"
#include "app/editor_init.h"
#include "app/engine_creation.h"
#include "app/services.h"
#include "dsp/sample.h"
#include "engine/missing_module.h"
#include "engine/players/event_player.h"
#include "engine/players/midi_file.h"
#include "quib/library.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"
#include "zove/ext_out.h"
#include "zove/network.h"
#include "zove/stream.h"

namespace Tessaline::Lirrow::Preparation
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;
using Zove::Core::Pin;
template <class T> using Plain = Engine::Detail::ModuleComponent<T>;

// Compares the address of the stream class record, so only a pin of exactly that class matches.
// The first match wins, and null means the module has no such pin; callers test for it before
// linking.
Pin* FindPin(Pin::PinList& pins, const ObjectClass& stream)
{
    for (Pin& pin : pins)
        if (pin.GetStreamClass().record == &stream) return &pin;
    return nullptr;
}

// One source file's module in a network of its own: the external input (playing, on its own
// clock), the external output (two channels) and an event player beside it.
class EngineModule final : public SourceModule
{
public:
    explicit EngineModule(File::ResourcePool& pool)
        : m_network(new (*Strova::Detail::kStandardAllocator) Zove::Network(pool))
    {
        Zove::Network& network = *m_network;
        // These variables are set before any module is made in the network, so each one is created
        // with them in place.
        network.SetVariable(Zove::kBufferSize, DSP::Integral32(kBlockFrames));
        network.SetVariable(Zove::kSampleRate, DSP::Integral32(float(kPreviewRate)));
        network.SetVariable(Zove::kPPQ, DSP::Integral32(384u));
        Zove::Core::Access& root = Root();
        m_in = new (*Strova::Detail::kStandardAllocator) Plain<Zove::ExtIn>(network);
        m_in->Attach(root);
        m_in->EnableExternalSync(false);
        m_in->Play(true);
        m_out = new (*Strova::Detail::kStandardAllocator) Plain<Zove::ExtOut>(network);
        m_out->Attach(root);
        m_out->SetIO(root, 2);
        m_player = new (*Strova::Detail::kStandardAllocator) Plain<Engine::EventPlayer>(network);
        // The player has UID 2 and the opened module gets UID 0 in Open, which keeps the two
        // apart.
        m_player->SetUID(2);
        m_player->Attach(root);
        Tessaline::FillModuleFactory(network);
        Tessaline::RegisterImporters(AquireImporters(network));
        network.Refresh();
    }

    // The module is detached only if Open got as far as attaching it: it may never have been made,
    // or been refused for its extension. The closing Refresh comes after every Detach.
    ~EngineModule() override
    {
        Zove::Core::Access& root = Root();
        if (m_attached) m_module->Detach(root);
        m_player->Detach(root);
        m_in->Detach(root);
        m_out->Detach(root);
        m_network->Refresh();
    }

    // Keeps a copy of the importer for Open, which fails while none is stored.
    bool Accepts(WView extension)
    {
        const Importer* importer = AquireImporters(*m_network).GetValue().SearchValue(Array<wchar_t>(extension));
        if (!importer || importer->IsEmpty()) return false;
        m_importer = *importer;
        return true;
    }

    // Works once per object. m_module is set before the extension check, so a second call returns
    // false even after a refusal.
    bool Open(WView path) override
    {
        if (m_importer.IsEmpty() || !m_module.IsNull()) return false;
        Engine::Module& made = m_importer(*m_network, path);
        m_module = &made;
        // An imported format (a sample, a MIDI file, another sampler's instrument) is no preset:
        // saved, it would be the module's preset under a name that says otherwise.
        if (!File::CheckExtension(path, made.OnGetFileExtension().GetView())) return false;
        made.SetUID(0);
        made.Attach(Root());
        // Set before the file is read, so a module whose Open fails is still detached by the
        // destructor.
        m_attached = true;
        const bool opened = made.Open(path);
        m_network->Refresh();
        return opened;
    }

    // Returns 0, leaving the player as it was, when the module has no events to play. Otherwise
    // the player takes over the sequence and the length is that of its pattern 0.
    u32 GetPreviewTicks() override
    {
        MidiSequence sequence;
        m_module->OnGetProperty2(Address(Data::Detail::TypeIndexOf<MidiSequence>(), Key("")), &sequence);
        bool events = false;
        // A sequence may hold items that are all empty; one item with content is enough to count.
        for (const auto& item : sequence)
            events = events || !item.value.Empty();
        if (!events) return 0;
        m_player->ImportMidiSequence(sequence);
        return m_player->GetPattern(0).GetLength();
    }

    float GetBeatsPerSecond() override { return m_in->tempo; }

    // Host events are cleared for every block, so the notes come from the player alone. The output
    // channels are set again each time because the caller may pass other buffers.
    void Render(float* left, float* right, u32 count) override
    {
        if (!m_connected) Connect();
        m_in->hostEventCount = 0;
        m_hostEvents.count = 0;
        m_out->SetHostEvents(m_hostEvents);
        m_out->SetOutputChannel(0, left);
        m_out->SetOutputChannel(1, right);
        m_network->Process(count);
    }

    // The collected resources map a key to its type; entries of types other than DSP::Sample are
    // left out.
    Array<Array<wchar_t>> GetSamples() override
    {
        Zove::Module::Resources resources;
        m_module->CollectResources(resources);
        Array<Array<wchar_t>> samples;
        for (const auto& item : resources)
            if (item.value == RunTimeTypeIndex<DSP::Sample>::value) samples.Push(item.key);
        return samples;
    }

    void Relocate(const std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>>& moves) override
    {
        Zove::Module::Relocation map;
        for (const auto& [from, to] : moves)
            map.Retrieve(from) = to;
        m_module->RelocateResources(map);
    }

    bool Save(WView path, u32 productID) override
    {
        // A monolith: the published preset carries its samples.
        return m_module->SaveWithProductID(path, true, productID);
    }

    // The result stays 0 if the module does not answer the property.
    u64 GetChunkHash() override
    {
        u64 hash = 0;
        m_module->OnGetProperty2(Address(RunTimeTypeIndex<u64>::value, Key("ChunkHash")), &hash);
        return hash;
    }

private:
    Zove::Core::Access& Root() { return m_network->GetRoot().GetOwnAccess(); }

    // The player's events into the module, the module's audio out; the samples it opened are
    // loaded before the first block.
    void Connect()
    {
        // Render tests this flag, so the links are made once and not doubled by later blocks.
        m_connected = true;
        Zove::Core::Access& root = Root();
        if (Pin* input = FindPin(m_player->GetInputs(), Zove::EventStream::kObjectType))
            m_in->GetEventPin(0).AddDestination(root, *input);
        Pin* events = FindPin(m_player->GetOutputs(), Zove::EventStream::kObjectType);
        // Both ends must exist. A module without an event input is still rendered, but gets no
        // notes.
        if (Pin* input = FindPin(m_module->GetInputs(), Zove::EventStream::kObjectType); events && input)
            events->AddDestination(root, *input);
        if (Pin* audio = FindPin(m_module->GetOutputs(), Zove::StereoStream::kObjectType))
            audio->AddDestination(root, m_out->GetAudioPin(0));
        m_network->Refresh();
        File::ResourcePool& pool = m_network->GetResourcePool();
        File::FileSystem::Lock lock(pool.GetFileSystem());
        pool.Flush(lock);
    }

    // Declared first, so destroyed last: the references to the modules made in it go before the
    // network's own.
    Reference<Zove::Network, false> m_network;
    Reference<Plain<Zove::ExtIn>, false> m_in;
    Reference<Plain<Zove::ExtOut>, false> m_out;
    Reference<Plain<Engine::EventPlayer>, false> m_player;
    Reference<Engine::Module, false> m_module;
    Importer m_importer;
    System::AudioPlugin::EventBuffer m_hostEvents;
    bool m_attached = false;
    bool m_connected = false;
};

struct Install
{
    Install() { InstallModuleSource(&OpenEngineModule); }
} g_install;
} // namespace

// The module has to be built before the extension can be judged, because the importers are looked
// up through its network. On refusal the unique_ptr takes the network down again.
std::unique_ptr<SourceModule> OpenEngineModule(WView extension)
{
    Quib::Library* library = Quib::Library::Get();
    if (!library || extension.size == 0) return nullptr;
    auto module = std::make_unique<EngineModule>(library->GetResources());
    if (!module->Accepts(extension)) return nullptr;
    return module;
}
} // namespace Tessaline::Lirrow::Preparation
