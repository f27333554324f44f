/*
 * Runs one instance: it builds the module network around a root patch, wires that root to the
 * host's channels and passes the host's calls on to the network and the parameter assignments. The
 * constructor makes the network and its host-side modules first, because CreateEngine attaches
 * them together with the root. Private::Connect is the one place where pins are wired; changes of
 * channels, recorder or root metadata lead there, and it compares a signature of pin counts to
 * decide whether to rewire. Control calls come in on the main thread or while paused, and
 * OnProcess on the audio thread.
 */
#include "app/instance.h"

#include "app/constants.h"
#include "app/engine_creation.h"
#include "app/globals.h"
#include "app/instance_private.h"
#include "app/services.h"
#include "engine/callback.h"
#include "engine/host_block.h"
#include "engine/instance_services.h"
#include "engine/utilities.h"
#include "quib/analytics.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/system/base/build_kind.h"
#include "zove/event_stream.h"
#include "zove/stream.h"
#include "zove/transaction.h"

#include <cstring>

namespace Tessaline
{
namespace
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Zove::Core::Pin;

using Strova::Detail::Heap;
// Sends the pointer itself as eight raw bytes, not the object behind it, so the receiver must be
// in the same process and pointers must be 64 bits wide.
Strova::Array<u8> AskWithPointer(Strova::Key key, const void* pointer)
{
    u8 argument[8];
    std::memcpy(argument, &pointer, 8);
    return Callback(key, Strova::ArrayViewOfType<const u8>(argument, 8));
}

// Compares the addresses of the class records, so a stream class derived from the given one does
// not match.
bool IsOfClass(const Pin& pin, const Strova::ObjectClass& record) { return pin.GetStreamClass().record == &record; }

u32 CountPins(const Pin::PinList& pins, const Strova::ObjectClass& record)
{
    u32 count = 0;
    for (const Pin& pin : pins)
        if (IsOfClass(pin, record)) ++count;
    return count;
}

// One witness for the whole process, unlike the viewer, which belongs to an instance.
void (*g_noticeWitness)(WView text) = nullptr;
} // namespace

Instance::Instance(Strova::System::AudioPlugin& plugin, const Engine::Class& record, WView maker)
    : Quib::Instance(plugin, record.parent->product, maker, record.name, record.parent->kind, kHasEditor),
      m_global(nullptr), m_plugin(plugin), m_pluginBuild(Strova::System::kApplicationType != 0)
{
    // The globals come first and are released last. m_globalReference holds them, while m_global
    // is a plain pointer for quick access.
    m_globalReference = Global::Aquire();
    m_global = m_globalReference.Get();
    m_network = new (Heap()) Zove::Network(Quib::Library::Get()->GetResources());
    m_access = &m_network->GetRoot().GetOwnAccess();
    // Made in the program build alone; in a plug-in m_load stays null and OnProcess passes a null
    // record on.
    if (!m_pluginBuild) m_load = &Engine::AquireProcessingLoad(*m_network);
    m_extIn = new (Heap()) Engine::Detail::ModuleOfType<Zove::ExtIn>(*m_network);
    m_extOut = new (Heap()) Engine::Detail::ModuleOfType<Zove::ExtOut>(*m_network);
    m_audition = new (Heap()) Engine::Detail::ModuleOfType<Engine::Audition>(*m_network);
    // CreateEngine uses the network, the access and the three modules made above, so it cannot
    // move up.
    m_root = &Private::CreateEngine(*this);
    m_stateListener.emplace(GetState().GetSignal(),
                            [this](u32 notification) { Private::OnPropertySetNotification(*this, notification); });
    const Strova::Array<u8> count = AskWithPointer(Strova::Key(5u), this);
    // The first byte of the answer is the count given to the manager; an empty answer counts as 0.
    m_assignments = Engine::AssignmentManager::Create(*this, m_root->GetOwnAccess(), count.Empty() ? 0 : count[0]);
    m_changeCount = &m_network->changeCounter;
    // One less than the current count, so the first Connect sees a difference and reports the
    // delay. At a count of 0 this wraps to 0xFFFFFFFF, which still differs.
    m_seenChangeCount = *m_changeCount - 1;
    Quib::Analytics::Session::Aquire()->SetProperty(Strova::Key("Version"),
                                                    Quib::GetVersionString(record.classVersion).GetView());
    if (kIsTessaline)
        m_connectionListener.emplace(m_root->GetMetaData().GetSignal(),
                                     [this](u32 notification) { Private::Connect(*this, notification); });
    else
        m_extIn->Play(true);
    m_network->EnableAutoRefresh(true);
    m_network->Refresh();
}

Instance::~Instance()
{
    // Modules leave in the reverse of the order in which CreateEngine attached them. This needs
    // m_access, which belongs to the network's root, so it has to happen while the network is
    // held.
    m_root->Detach(*m_access);
    m_audition->Detach(*m_access);
    m_extOut->Detach(*m_access);
    m_extIn->Detach(*m_access);
    m_network->Refresh();
    m_resources = Resources();
    // Both listeners capture this and the callbacks reach the root, so they end before m_root is
    // let go. The assignments, made on the root's access, also go before it.
    m_connectionListener.reset();
    m_assignments = Strova::Reference<Engine::AssignmentManager, false>();
    m_stateListener.reset();
    m_root = Strova::Reference<Engine::Root, false>();
    m_audition = Strova::Reference<Engine::Detail::ModuleOfType<Engine::Audition>, false>();
    m_recorder = Strova::Reference<Zove::Module, false>();
    m_extOut = Strova::Reference<Engine::Detail::ModuleOfType<Zove::ExtOut>, false>();
    m_extIn = Strova::Reference<Engine::Detail::ModuleOfType<Zove::ExtIn>, false>();
    m_load = Strova::Reference<Engine::ProcessingLoad, false>();
    // The network goes after its modules. The globals follow, because dropping the last reference
    // to them releases the libraries that networks are built on.
    m_network = Strova::Reference<Zove::Network, false>();
    m_globalReference = Strova::Reference<Global, false>();
}

void Instance::OnSetIO(u32 inputs, u32 outputs)
{
    // Held across both pin changes and the rewiring, as Connect counts the pins that SetIO has
    // just set.
    Zove::Core::Network::Lock lock(*m_network);
    m_extIn->SetIO(*m_access, inputs);
    m_extOut->SetIO(*m_access, outputs);
    Private::Connect(*this, 0);
}

void Instance::OnSetBufferSize(u32 frames) { m_network->SetVariable(Zove::kBufferSize, DSP::Integral32(frames)); }

void Instance::OnSetSampleRate(float rate) { m_network->SetVariable(Zove::kSampleRate, DSP::Integral32(rate)); }

void Instance::OnGetParameterInfo(u32 index, Strova::Array<char>& name) const
{
    // The cast keeps the low eight bits, so index 258 asks for parameter 2.
    m_assignments->GetParameterInfo(static_cast<u8>(index), name);
}

float Instance::OnGetParameterValue(u32 index) const { return m_assignments->GetParameterValue(static_cast<u8>(index)); }

void Instance::OnSetParameterValue(u32 index, float value)
{
    m_assignments->SetParameterFromHost(static_cast<u8>(index), value);
}

void Instance::OnProcess(u32 frames, const Strova::System::AudioPlugin::EventBuffer& input,
                         Strova::System::AudioPlugin::EventBuffer& output, const float** inputs, float** outputs)
{
    Engine::ProcessingLoad* load = m_load.IsNull() ? nullptr : m_load.Get();
    Engine::ProcessHostBlock({*m_network, *m_extIn, *m_extOut, *m_assignments, load}, frames, input, output, inputs, outputs);
}

Strova::Object& Instance::OnCreateEditor()
{
    const EditorServices& editor = GetEditorServices();
    Strova::Object* view = editor.createMainView ? editor.createMainView(*this, *m_root) : nullptr;
    return view ? *view : Strova::Detail::gNullObject;
}

void Instance::TakeNotices()
{
    // An empty text marks the end of the queue. The next message is fetched after the current one
    // was told, so notices added meanwhile are taken in the same call.
    for (WText text = m_network->GetNextMessage(); !text.Empty(); text = m_network->GetNextMessage())
        TellNotice(text.GetView());
}

void Instance::TellNotice(WView text)
{
    if (g_noticeWitness) g_noticeWitness(text);
    if (m_showNotice) m_showNotice(m_noticeViewer, text);
}

void Instance::SetNoticeViewer(void (*show)(void* context, WView text), void* context)
{
    m_showNotice = show;
    m_noticeViewer = context;
}

void Instance::RemoveNoticeViewer(void* context)
{
    if (m_noticeViewer != context) return;
    m_showNotice = nullptr;
    m_noticeViewer = nullptr;
}

void Instance::SetNoticeWitness(void (*witness)(WView text)) { g_noticeWitness = witness; }

void Instance::SetRecorder(Zove::Module* recorder)
{
    if (recorder)
    {
        // The reference is stored before the module is attached, and in the other branch it is
        // dropped after Detach, so the instance holds the recorder for as long as it is in the
        // network.
        m_recorder = recorder;
        recorder->Attach(*m_access);
    }
    else if (!m_recorder.IsNull())
    {
        m_recorder->Detach(*m_access);
        m_recorder = Strova::Reference<Zove::Module, false>();
    }
    // The recorder is not part of the signature, so the pin counts alone would show no change.
    // Zero never equals a computed signature, because bit 32 is set in each, and this forces
    // Connect to rewire.
    m_signature = 0;
    Private::Connect(*this, 0);
}

namespace
{
// Undo and redo differ in one call; the rest is shared. The same message is sent before and after
// the step: bytes 0 to 7 hold the network pointer, byte 8 is 1 before and 0 after, and the
// remaining bytes stay zero.
template <bool kRedo> void StepHistory(Instance& instance)
{
    Zove::Network& network = instance.GetNetwork();
    u8 argument[16] = {};
    Zove::Network* pointer = &network;
    std::memcpy(argument, &pointer, 8);
    argument[8] = 1;
    Callback(Strova::Key(10u), Strova::ArrayViewOfType<const u8>(argument, 16));
    {
        Strova::Reference<Strova::File::FileSystem::Locator> locator(new (Heap())
                                                                         Instance::Private::Resources(instance, 0));
        // Declaration order matters: on leaving the block the scoped locator goes first, then the
        // lock, then the reference to the locator, so it is taken out under the lock and while it
        // still exists.
        Strova::File::FileSystem::Lock lock(GetFileSystem());
        Strova::File::FileSystem::ScopedLocator scoped(lock, *locator, true);
        if constexpr (kRedo)
            network.Redo();
        else
            network.Undo();
        // Sent inside the block, so the receiver still finds files through the temporary locator.
        argument[8] = 0;
        Callback(Strova::Key(10u), Strova::ArrayViewOfType<const u8>(argument, 16));
    }
}
} // namespace

void Instance::Undo() { StepHistory<false>(*this); }
void Instance::Redo() { StepHistory<true>(*this); }

Engine::Root& Instance::Private::CreateEngine(Instance& instance)
{
    // Spans the whole construction, from attaching the input module to attaching the finished
    // root.
    Zove::Transaction transaction(*instance.m_network);
    instance.m_extIn->Attach(*instance.m_access);
    const Strova::Array<u8> answer = AskWithPointer(Strova::Key(7u), &instance);
    Engine::Root* root = nullptr;
    // The answer carries a pointer in its first eight bytes; a shorter one leaves root null and
    // leads to the plain root below.
    if (answer.GetSize() >= 8) std::memcpy(&root, answer.GetData(), 8);
    // The product's dispatcher always answers; a stand-in that does not still gets a root.
    if (!root) root = new (Heap()) Engine::Root(instance);
    Strova::Reference<Engine::Root, false> held(root);
    Engine::Module::Init(*instance.m_network);
    instance.m_extOut->Attach(*instance.m_access);
    instance.m_audition->Attach(*instance.m_access);
    const Strova::ArrayViewOfType<const u8> stored =
        Quib::Detail::GetSetting(Quib::Library::Get()->GetSettings(), kPluginInitPatch);
    // A stored initial patch counts in plug-in builds alone. The program, or a plug-in without
    // such a setting, starts from the root's init preset.
    if (!stored.Empty() && instance.m_pluginBuild)
    {
        Strova::Data::Decoder decoder(stored);
        root->Decode(decoder);
    }
    else
        root->Initalise(Engine::GetInitPreset(*root));
    // Comes after Decode or Initalise, so the root has UID 0 whichever patch was loaded.
    root->SetUID(0);
    // Attached after its patch has been loaded, so the root enters the network already filled.
    root->Attach(*instance.m_access);
    instance.m_extIn->EnableExternalSync(instance.m_pluginBuild);
    return *held.Get();
}

void Instance::Private::OnPropertySetNotification(Instance& instance, u32 notification)
{
    // Storing happens on the encoding signal, so that the session is in the state that gets
    // written.
    if (notification == Strova::File::PropertySet::kEncoding)
        OnStoreSession(instance);
    else if (notification == Strova::File::PropertySet::kRestored)
    {
        // The setting defaults to true and matters in the program alone. With it off the program
        // skips the restore, while a plug-in restores whatever its host hands back.
        const bool recall = Quib::Detail::GetFlag(Quib::Library::Get()->GetSettings(), kRecallLastSession, true);
        if (recall || instance.m_pluginBuild) OnRestoreSession(instance);
    }
}

void Instance::Private::Connect(Instance& instance, u32 notification)
{
    if (notification == Strova::File::PropertySet::kEncoding) return;
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    Zove::ExtIn& in = *instance.m_extIn;
    Zove::ExtOut& out = *instance.m_extOut;
    Engine::Root& root = *instance.m_root;
    Zove::Core::Access& access = *instance.m_access;

    // Counts are held as u64 because they are shifted by up to 56 bits below, which a 32-bit value
    // could not take.
    const u64 inEvents = in.GetNumEventPin(), inAudio = in.GetNumAudioPin();
    const u64 rootEventIns = CountPins(root.GetInputs(), events), rootStereoIns = CountPins(root.GetInputs(), stereo);
    const u64 outAudio = out.GetNumAudioPin();
    const u64 rootEventOuts = CountPins(root.GetOutputs(), events), rootStereoOuts = CountPins(root.GetOutputs(), stereo);
    // One byte per count, lowest first, with a constant 1 in the fifth byte so the result is never
    // the initial 0. One event input, no audio input, a root with one event input and one stereo
    // output, and one host audio output give 0x0100010100010001. Just the low eight bits of a
    // count take part.
    const u64 signature = (inEvents & 0xFF) | (inAudio & 0xFF) << 8 | (rootEventIns & 0xFF) << 16 |
                          (rootStereoIns & 0xFF) << 24 | u64(1) << 32 | (outAudio & 0xFF) << 40 |
                          (rootEventOuts & 0xFF) << 48 | (rootStereoOuts & 0xFF) << 56;
    if (signature != instance.m_signature)
    {
        instance.m_signature = signature;
        Strova::Debug::Print(Zove::Core::GetLog(), "Tessaline::Instance::Private::Connect");
        // Old links go first: they would otherwise stay beside the new ones, and the search for a
        // free stereo input below relies on GetSource being null for unused pins.
        for (Pin& pin : root.GetInputs())
            pin.RemoveSource(access);
        for (Pin& pin : root.GetOutputs())
            pin.RemoveDestinations(access);

        // A single host event pin is offered to all root inputs. With several, they are paired by
        // position: three host pins and two root event inputs give pairs 0-0 and 1-1, and the
        // third stays unlinked to the root.
        if (inEvents == 1)
        {
            Pin& source = in.GetEventPin(0);
            source.Disconnect(access);
            for (Pin& pin : root.GetInputs())
                source.AddDestination(access, pin);
        }
        else if (inEvents > 1)
        {
            const Strova::Array<Pin*> targets = Engine::CollectPins(root, true, events);
            for (u32 j = 0; j < targets.GetSize() && j < inEvents; ++j)
            {
                in.GetEventPin(j).Disconnect(access);
                in.GetEventPin(j).AddDestination(access, *targets[j]);
            }
        }

        if (rootEventOuts != 0)
        {
            Pin& destination = out.GetEventPin();
            // Cleared once before the loop, as all the root's event outputs then share this one
            // pin.
            destination.Disconnect(access);
            for (Pin& pin : root.GetOutputs())
                pin.AddDestination(access, destination);
        }

        for (u32 j = 0; j < inAudio && j < rootStereoIns; ++j)
        {
            Pin& source = in.GetAudioPin(j);
            // Each host pin takes the first root input that has no source and accepts the link,
            // then stops. With two host pins and two stereo inputs, pin 0 takes the first; pin 1
            // finds it occupied and takes the second.
            for (Pin& pin : root.GetInputs())
                if (!pin.GetSource() && source.AddDestination(access, pin)) break;
        }

        const Strova::Array<Pin*> outputs = Engine::CollectPins(root, false, stereo);
        // The smaller count wins: three root outputs and two host outputs link the first two and
        // leave the third unheard.
        const u32 n = outAudio < outputs.GetSize() ? static_cast<u32>(outAudio) : outputs.GetSize();
        for (u32 j = 0; j < n; ++j)
            outputs[j]->AddDestination(access, out.GetAudioPin(j));
        if (n >= 1)
        {
            Engine::Audition& audition = *instance.m_audition;
            // The first root output feeds the audition module in addition to its direct link to
            // host pin 0. The audition output arrives at that same pin, either straight or by way
            // of the recorder.
            outputs[0]->AddDestination(access, *audition.GetInputs().GetFirst());
            Pin& auditionOut = *audition.GetOutputs().GetFirst();
            if (instance.m_recorder.IsNull())
                auditionOut.AddDestination(access, out.GetAudioPin(0));
            else
            {
                auditionOut.AddDestination(access, *instance.m_recorder->GetInputs().GetFirst());
                instance.m_recorder->GetOutputs().GetFirst()->AddDestination(access, out.GetAudioPin(0));
            }
        }
    }

    // Checked apart from the signature, because a change in the patch can alter the delay while
    // the pin counts stay the same. An unchanged counter skips the walk over the modules.
    if (*instance.m_changeCount == instance.m_seenChangeCount) return;
    instance.m_seenChangeCount = *instance.m_changeCount;
    // The host hears the output, so it is told each module's total output delay (the high
    // word), not its own delay alone: two latent modules in series add up.
    u32 delay = static_cast<u32>(root.GetProcessingDelay() >> 32);
    // The walk takes the maximum and not a sum, since the high words are already totals. With 64
    // at the root and 192 in a nested module the host is told 192. The IsKindOf test must precede
    // the cast, as the branch can hold modules of other kinds.
    for (Strova::NodeBranchIterator<Zove::Core::Module> module(root); module; ++module)
        if (module->IsKindOf(Engine::Module::kObjectType))
        {
            const u32 nested = static_cast<u32>(static_cast<Engine::Module&>(*module).GetProcessingDelay() >> 32);
            if (nested > delay) delay = nested;
        }
    instance.m_plugin.ReportProcessingDelay(delay);
}
} // namespace Tessaline
