#pragma once
#include "engine/assignment_manager.h"
#include "engine/class.h"
#include "engine/groups/root.h"
#include "engine/missing_module.h"
#include "engine/processing_load.h"
#include "engine/players/audition.h"
#include "quib/instance.h"
#include "strova/core/sequence.h"
#include "zove/ext_in.h"
#include "zove/ext_out.h"
#include "zove/network.h"

#include <optional>

namespace Tessaline
{
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

// One running copy of the product, made by the plug-in hook for each host plug-in object: its
// module network with the host's input, output and audition modules around the root patch, the
// host-parameter and controller assignments, the wiring of the root to the host's channels and
// the state the host keeps for it (the patch and, when asked for, the files it uses).
class Instance : public Quib::Instance, public Engine::Root::iInstance
{
public:
    class Global;
    class Private;
    // Path to file bytes, sorted by path: files carried in the host's state.
    using Resources = Strova::Sequence<WText, Strova::Reference<Strova::File::ByteArray>>;

    static constexpr Strova::Key kChunk{"Chunk"};
    static constexpr Strova::Key kResources{"Resources"};

    // Thread: main thread.
    Instance(Strova::System::AudioPlugin& plugin, const Engine::Class& record, WView maker);
    ~Instance() override;

    // Thread: only while paused. Each takes the network's lock (directly, or through the
    // variable it sets).
    void OnSetIO(Strova::u32 inputs, Strova::u32 outputs) override;
    void OnSetBufferSize(Strova::u32 frames) override;
    void OnSetSampleRate(float rate) override;

    // Only the low 8 bits of the index count. Thread: main thread.
    void OnGetParameterInfo(Strova::u32 index, Strova::Array<char>& name) const override;
    float OnGetParameterValue(Strova::u32 index) const override;
    void OnSetParameterValue(Strova::u32 index, float value) override;

    // The host's block into the network: no allocation, no lock. Thread: audio thread.
    void OnProcess(Strova::u32 frames, const Strova::System::AudioPlugin::EventBuffer& input,
                   Strova::System::AudioPlugin::EventBuffer& output, const float** inputs, float** outputs) override;

    // The editor's main view; the null object while no editor library is installed.
    // Thread: main thread.
    Strova::Object& OnCreateEditor() override;

    // Posts the library's notice of a damaged stored session to the network, once, for the
    // user to read. Thread: main thread.
    void PostDamageNotice();

    // Takes every notice the network holds, oldest first, and gives each to the process's
    // witness, then to the viewer: whichever reader takes a notice off the queue, the user
    // meets it once on screen and the program's report has it once. Thread: main thread.
    void TakeNotices();
    // A notice that reaches the user without the queue (a view's "Notification" message) goes
    // where the queue's go. Thread: main thread.
    void TellNotice(WView text);
    // The editor's main view shows the notices while it lives. `context` names the viewer, so
    // that a view going leaves a newer one in place. Thread: main thread.
    void SetNoticeViewer(void (*show)(void* context, WView text), void* context);
    void RemoveNoticeViewer(void* context);
    // What every notice taken also goes to, in the whole process (the standalone program's
    // standard error); none by default. Thread: main thread.
    static void SetNoticeWitness(void (*witness)(WView text));

    // Thread: main thread.
    // A module after the audition module on the first output pair, or none (null).
    void SetRecorder(Zove::Module* recorder);
    void Undo();
    void Redo();

    Zove::Network& GetNetwork() override { return *m_network; }
    const Strova::Sequence<WText, Strova::u32>& GetMidiPorts(bool output) const override
    {
        return Quib::Instance::GetMidiPorts(output);
    }
    Global& GetGlobal() const { return *m_global; }
    Strova::System::AudioPlugin& GetPlugin() const { return m_plugin; }
    Engine::Root& GetRoot() const { return *m_root; }
    Zove::ExtIn& GetExtIn() const { return *m_extIn; }
    Zove::ExtOut& GetExtOut() const { return *m_extOut; }
    Engine::Audition& GetAudition() const { return *m_audition; }
    Zove::Module& GetRecorder() const { return *m_recorder; }
    Engine::AssignmentManager& GetAssignments() const { return *m_assignments; }
    const Resources& GetResources() const { return m_resources; }
    Strova::u64 GetConnectionSignature() const { return m_signature; }
    bool IsPlugin() const { return m_pluginBuild; }

protected:
    // A plug-in inserted anew starts from the default patch, and a host hands back its own
    // session as a chunk: the stored session is the program's, and a plug-in leaves it alone.
    bool RestoresStoredSession() const override { return !m_pluginBuild; }

private:
    friend class Private;

    Global* m_global;
    Strova::System::AudioPlugin& m_plugin;
    bool m_pluginBuild;
    Strova::Reference<Global, false> m_globalReference;
    Strova::Reference<Zove::Network, false> m_network;
    Zove::Core::Access* m_access;
    Strova::Reference<Engine::Detail::ModuleOfType<Zove::ExtIn>, false> m_extIn;
    Strova::Reference<Engine::Detail::ModuleOfType<Zove::ExtOut>, false> m_extOut;
    Strova::Reference<Zove::Module, false> m_recorder;
    Strova::Reference<Engine::Detail::ModuleOfType<Engine::Audition>, false> m_audition;
    Strova::Reference<Engine::Root, false> m_root;
    std::optional<Strova::SignalListener<Strova::u32>> m_stateListener;
    Strova::Reference<Engine::AssignmentManager, false> m_assignments;
    // The CPU meter's record, also kept by the network's store; the plug-ins show no meter and
    // measure nothing (null).
    Strova::Reference<Engine::ProcessingLoad, false> m_load;
    Strova::u32 m_seenChangeCount = 0;
    const Strova::u32* m_changeCount = nullptr;
    std::optional<Strova::SignalListener<Strova::u32>> m_connectionListener;
    Resources m_resources;
    Strova::u64 m_signature = 0;
    void (*m_showNotice)(void* context, WView text) = nullptr;
    void* m_noticeViewer = nullptr;
};
} // namespace Tessaline
