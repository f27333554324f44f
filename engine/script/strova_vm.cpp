#include "engine/script/strova_vm.h"

#include "engine/registrations.h"

#include "engine/callback.h"
#include "strova/data/arguments.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "strova/system/osx/osx_app.h"
#include "strova/core/debug.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/build_and_run.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/library.h"
#include "strova/core/convert.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/string.h"
#include "engine/groups/pins.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/log.h"
#include "zove/script_events.h"
#include "zove/transaction.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;
namespace VM = Strova::VM;

namespace Script
{
namespace
{
void BindNothing(VM::TBindings&, WView) {}
BindingSet& Installed()
{
    static BindingSet set{&BindNothing};
    return set;
}
std::vector<WText>& Trusted()
{
    static std::vector<WText> folders;
    return folders;
}
// Programs the user opened as their own this run (main thread). A chunk keeps no origin, and
// one that came with content must not claim the user's bindings; what the history or a copy
// decodes again is known here.
std::vector<WText>& ChosenByUser()
{
    static std::vector<WText> paths;
    return paths;
}
bool WasChosenByUser(WView path)
{
    for (const WText& chosen : ChosenByUser())
        if (chosen.GetView() == path) return true;
    return false;
}
bool EndsWithSlash(WView path) { return path.size && path[path.size - 1] == L'/'; }
} // namespace

DevelopmentEnvironment& Environment();

DevelopmentEnvironment& Environment()
{
    static DevelopmentEnvironment environment;
    return environment;
}

DevelopmentEnvironment InstallDevelopmentEnvironment(const DevelopmentEnvironment& environment)
{
    DevelopmentEnvironment old = Environment();
    Environment() = environment;
    return old;
}

BindingSet InstallBindingSet(const BindingSet& set)
{
    BindingSet old = Installed();
    Installed() = set.bindProgram ? set : BindingSet{&BindNothing};
    return old;
}

const BindingSet& GetBindingSet() { return Installed(); }

namespace
{
NetworkBindings& InstalledNetwork()
{
    static NetworkBindings bindings;
    return bindings;
}
} // namespace

NetworkBindings InstallNetworkBindings(const NetworkBindings& bindings)
{
    NetworkBindings old = InstalledNetwork();
    InstalledNetwork() = bindings;
    return old;
}

const NetworkBindings& GetNetworkBindings() { return InstalledNetwork(); }

void SetTrustedFolders(Strova::ArrayViewOfType<const WText> folders)
{
    Trusted().assign(folders.begin(), folders.end());
}

bool IsTrustedFolder(WView folder)
{
    for (const WText& trusted : Trusted())
    {
        if (trusted.Empty()) continue;
        // The folder itself or one below it.
        if (VM::Detail::LiesInside(trusted.GetView(), folder) || trusted.GetView() == folder) return true;
        WText slashed(trusted);
        if (!EndsWithSlash(slashed.GetView())) slashed.Push(L'/');
        if (slashed.GetView() == folder) return true;
    }
    return false;
}

WText ContentFolderOf(WView path, Origin origin)
{
    if (origin == Origin::kUser) return WText();
    WText folder;
    const WText content = StrovaVM::GetContentPath();
    if (!content.Empty() && VM::Detail::LiesInside(content.GetView(), path))
        folder = content;
    else
        folder = WText(Strova::Get<0>(Strova::File::SplitFilename(path)));
    // A bare file name lies in the current folder.
    if (folder.Empty()) folder = WText(L"./");
    if (!EndsWithSlash(folder.GetView())) folder.Push(L'/');
    if (IsTrustedFolder(folder.GetView())) return WText();
    return folder;
}
} // namespace Script

namespace
{
// The content folder of every running program context, for the file bindings and Dump.
struct Confinement
{
    std::mutex lock;
    std::map<const VM::Context*, WText> folders;
    // The records that end a context's entry with the context (ConfineView): views' and programs'.
    std::map<const VM::Context*, Strova::Reference<Strova::Object>> views;
};
Confinement& Confined()
{
    static Confinement c;
    return c;
}

VM::Detail::HostLink& PreviousLink()
{
    static VM::Detail::HostLink link{};
    return link;
}

Strova::ArrayViewOfType<const Strova::Array<wchar_t>> Sources(const VM::Context* context)
{
    if (!context) return PreviousLink().sources(context);
    const Strova::Array<Strova::Array<wchar_t>>& files = context->GetExecutable().files;
    return files.GetView();
}
const VM::Detail::Bindings* BindingsOf(const VM::Context* context)
{
    return context ? &context->GetExecutable().GetBindings() : PreviousLink().bindings(context);
}

void InstallHostLink()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VM::Detail::HostLink link = VM::Detail::GetHostLink();
        PreviousLink() = link;
        link.sources = &Sources;
        link.bindings = &BindingsOf;
        link.contentFolder = [](const VM::Context* context) { return Script::ContentFolderOf(context); };
        VM::Detail::SetHostLink(link);
    });
}

void Confine(const VM::Context& context, const WText& folder)
{
    std::lock_guard<std::mutex> guard(Confined().lock);
    if (folder.Empty())
        Confined().folders.erase(&context);
    else
        Confined().folders[&context] = folder;
}
void Release(const VM::Context& context)
{
    std::lock_guard<std::mutex> guard(Confined().lock);
    Confined().folders.erase(&context);
}
} // namespace

namespace
{
// Ends a view's confinement when its context is torn down, so a later context at the same
// address does not inherit it.
class ViewConfinement final : public Strova::Object
{
public:
    explicit ViewConfinement(const VM::Context& context) : m_context(&context) {}
    ~ViewConfinement() override { VM::Detail::GetContextLink().untrack(tracking); }

    bool OnReleaseData(void*) override
    {
        Strova::Reference<Strova::Object> self(this);
        Strova::Reference<Strova::Object> dropped;
        {
            std::lock_guard<std::mutex> guard(Confined().lock);
            auto found = Confined().views.find(m_context);
            if (found != Confined().views.end() && found->second.Get() == this)
            {
                dropped = std::move(found->second);
                Confined().views.erase(found);
                Confined().folders.erase(m_context);
            }
        }
        return true;
    }

    void* tracking = nullptr;

private:
    const VM::Context* m_context;
};
} // namespace

namespace Script
{
void PublishAbort(Strova::File::ResourcePool& pool, const VM::Context& context, const VM::Error& error)
{
    if (error.stage != VM::kErrorStageRuntime) return;
    const Strova::Array<Strova::Array<wchar_t>>& files = context.GetExecutable().files;
    if (error.source.file >= files.GetSize()) return;
    VM::Detail::PublishError(pool, files[error.source.file].GetView(), error.source.line,
                             Strova::Array<char>(VM::kErrorStageRuntime), Strova::Array<char>(error.message.GetView()));
}

void ConfineView(VM::Context& context, WView folder)
{
    Strova::Reference<Strova::Object> previous;
    if (folder.size == 0)
    {
        std::lock_guard<std::mutex> guard(Confined().lock);
        auto found = Confined().views.find(&context);
        if (found == Confined().views.end()) return;
        previous = std::move(found->second);
        Confined().views.erase(found);
        Confined().folders.erase(&context);
        return;
    }
    WText slashed(folder);
    if (!EndsWithSlash(slashed.GetView())) slashed.Push(L'/');
    auto* record = new (*Strova::Detail::kStandardAllocator) ViewConfinement(context);
    Strova::Reference<Strova::Object> held(record);
    record->tracking = VM::Detail::GetContextLink().track(&context, *record);
    std::lock_guard<std::mutex> guard(Confined().lock);
    Strova::Reference<Strova::Object>& slot = Confined().views[&context];
    previous = std::move(slot);
    slot = std::move(held);
    Confined().folders[&context] = slashed;
}

WView ContentFolderOf(const VM::Context* context)
{
    std::lock_guard<std::mutex> guard(Confined().lock);
    auto found = Confined().folders.find(context);
    // The map's texts stay put until the context is released, which is after its last call.
    return found == Confined().folders.end() ? WView() : found->second.GetView();
}
} // namespace Script

const Strova::ObjectClass StrovaVM::kObjectType(&Zove::Component::kObjectType, &Strova::RunTimeTypeIndex<StrovaVM>::value,
                                                 "Tessaline::StrovaVM", StrovaVM::kClassKey);

WText StrovaVM::GetContentPath() { return Script::FindContentFolder(); }

void StrovaVM::AllNoteOff(Zove::EventStream& stream, const KeyboardState& keyboard)
{
    for (u32 note = 0; note < 128; ++note)
        if (keyboard.IsHeld(note))
            stream.Insert(Zove::ControlEvent(Zove::kEventChoke, 0, keyboard.values[note], static_cast<u16>(note), 0.0f));
}

namespace
{
struct NullHost final : Script::iHost
{
    WText GetDefaultProgram() override { return WText(); }
    void OnSetIO(const PinCounts&) override {}
};
NullHost g_nullHost;

using ByteArray = VM::Detail::GenericDynamicArray<VM::Detail::IntegralOfSize<1>>;
using ScriptFunction = VM::Detail::ScriptFunction;

// The record of the processor's process data as scripts name it.
const Strova::ObjectClass kScriptProcessDataClass(&Strova::Object::kObjectType,
                                                  &Strova::RunTimeTypeIndex<ZoveVM::ProcessData>::value,
                                                  "Zove::ProcessData", Strova::Key("Zove::ProcessData"));
ZoveVM::ProcessData g_nullProcessData;

// An empty one (no streams), which is what a script's own variable of the type starts as.
Strova::Object* CreateProcessData(VM::Context*, const VM::Detail::Type&)
{
    return new (*Strova::Detail::kStandardAllocator) ZoveVM::ProcessData();
}

u32 IndexOf(u32& index) { return Strova::Detail::TakeTypeIndex(index); }

// The least a processor script needs to name what it is handed, unless the network's own
// names are installed: "Zove::Access" (the access record) and "Zove::ProcessData".
void BindProcessorTypes(VM::TBindings& environment)
{
    VM::Detail::Bindings& b = environment;
    const u32 zove = environment.RegisterNamespace(Strova::Array<char>("Zove"));
    Strova::Array<VM::Detail::Member> none;
    if (!b.GetTypeByRTTID(IndexOf(Strova::RunTimeTypeIndex<ZoveVM::AccessData>::value)))
    {
        static constexpr u8 kZero[8] = {};
        b.RegisterValueType(IndexOf(Strova::RunTimeTypeIndex<ZoveVM::AccessData>::value), zove, "Access",
                            Strova::ArrayViewOfType<const u8>(kZero, 8), none);
    }
    if (!b.GetTypeByRTTID(kScriptProcessDataClass.GetTypeIndex()))
    {
        // Shared: the processor keeps it while the main thread owns it (and lets it go), so
        // scripts count it atomically.
        if (VM::Detail::Type* type =
                b.RegisterObjectType(kScriptProcessDataClass, zove, "ProcessData", true, true, &CreateProcessData, {}, none))
            b.SetNullObject(*type, g_nullProcessData);
    }
}

// The application's files ask the development environment first (what the developer edited,
// or saved to a file of their own), then the disk. Without the application: the disk alone.
Strova::Reference<Strova::File::FileSystem> ProgramFiles()
{
    if (Quib::Library* library = Quib::Library::Get())
        return Strova::Reference<Strova::File::FileSystem>(&library->GetFileSystem());
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    Strova::File::FileSystem::Lock lock(*files);
    Strova::File::CreateStandardLocator()->Attach(lock, false);
    return files;
}

class StrovaVMImpl;

// One per process while any component lives: the library, the prepared environments, the
// compiler and the script type of the programs' state buffer.
class Bindings : public Strova::Object
{
public:
    Bindings()
        : library(VM::AquireLibrary()), files(ProgramFiles()),
          pool(Strova::File::ResourcePool::Create("scripts", *files)), compiler(VM::Compiler::Create(*pool)),
          program(VM::TBindings::Create())
    {
        VM::BindCore(*program);
        VM::Detail::Type* element = (*program)->uint8Type;
        byteArray = program->InstantiateTemplateType(VM::MakeKey(VM::kGlobal, "Array"),
                                                     Strova::ArrayViewOfType<VM::Detail::Type* const>(&element, 1));
        // The processor's names hold the core library, never the file and data bindings.
        processor = program->Clone();
        const Script::NetworkBindings& network = Script::GetNetworkBindings();
        if (network.aquire) networkLibrary = network.aquire();
        if (network.bind)
            network.bind(4, *processor);
        else
            BindProcessorTypes(*processor);
        if (Script::GetBindingSet().bindProcessor) Script::GetBindingSet().bindProcessor(*processor);
        InstallHostLink();
    }

    // Held by every component; made again after the last one went.
    static Strova::Reference<Bindings> Aquire()
    {
        Bindings*& shared = Shared();
        if (!shared) shared = new (*Strova::Detail::kStandardAllocator) Bindings();
        return Strova::Reference<Bindings>(shared);
    }
    ~Bindings() override
    {
        m_clock = Strova::Reference<Strova::System::Common::Callback>();
        m_changed.Leave();
        Shared() = nullptr;
    }

    // While the development environment is on, the program files are checked on its clock (every
    // 32nd tick, as its own pool is) and a changed one is told to the pool it watches, whose
    // reload pass then reloads the components holding that file.
    void Watch()
    {
        if (m_watching) return;
        m_watching = true;
        m_changed = Strova::File::ResourcePool::Listener::template FnOfType<void(u32, const WText&, const WText&)>(
            [](u32 kind, const WText& path, const WText& second)
            {
                if (kind != 1) return;
                if (Strova::File::ResourcePool* watched = WatchedPool()) watched->GetListeners().Notify(kind, path, second);
            });
        m_changed.Connect(pool->GetListeners());
        StartTicking();
    }

    // The components are visited on every UI clock tick from the first call on: they hand on
    // what their processors met on the audio thread, and join the environment once it is on.
    void StartTicking()
    {
        if (m_clock.IsNull()) m_clock = Strova::System::CreateListener(Strova::System::kNotificationClock, this, &OnClock);
    }

    // Main thread; a component is a member from its construction to its destruction.
    void Join(StrovaVMImpl& component) { m_members.push_back(&component); }
    void Leave(StrovaVMImpl& component) { std::erase(m_members, &component); }

    // The pool keeps each text it read: a build must read the files that changed on disk (and
    // try the missing ones again), or a reload builds the old text. The pool's own reload drops
    // the changed files that others still hold; what only the pool holds goes with the flush.
    void ForgetChangedFiles()
    {
        pool->Reload();
        Strova::File::FileSystem::Lock lock(*files);
        pool->Flush(lock);
    }

    Strova::Reference<VM::Library> library;
    Strova::Reference<Strova::Object> networkLibrary;
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<VM::Compiler> compiler;
    Strova::Reference<VM::TBindings> program;
    Strova::Reference<VM::TBindings> processor;
    VM::Detail::Type* byteArray = nullptr;

private:
    static Strova::File::ResourcePool* WatchedPool()
    {
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (ide.watchedPool) return ide.watchedPool();
        Quib::Library* library = Quib::Library::Get();
        return library ? &library->GetResources() : nullptr;
    }
    static void OnClock(void* self);

    Strova::File::ResourcePool::Listener m_changed;
    Strova::Reference<Strova::System::Common::Callback> m_clock;
    bool m_watching = false;
    u32 m_tick = 0;
    std::vector<StrovaVMImpl*> m_members;

    static Bindings*& Shared()
    {
        static Bindings* shared = nullptr;
        return shared;
    }
};

// What the component shares with the processors it hands out, which may outlive it until the
// network lets them go: the module access, the held notes and the hash of the input streams.
struct Live final : Strova::Object
{
    Zove::Core::Access access;
    StrovaVM::KeyboardState keyboard;
    // Reset by the main thread when the program changes; compared and written by the audio thread.
    std::atomic<Strova::u64> hash{0};

    void ClearHeld()
    {
        keyboard.held[0] = keyboard.held[1] = 0;
        ++keyboard.changes;
    }
};

// The processor object of one refresh. Made and released on the main thread; only the audio
// thread uses it in between.
struct ProcessData final : Strova::Object
{
    Strova::Reference<Live> live;
    Strova::Reference<VM::Context> context;
    const ScriptFunction* refresh = nullptr;
    const ScriptFunction* block = nullptr;
    // What runs once the script aborted: the bypass the host binds, as when disabled.
    iComponent::ProcessFunction bypass = nullptr;
    Strova::Array<Zove::EventStream*> eventOutputs;
    Strova::Reference<ZoveVM::Streams> inputs{new (*Strova::Detail::kStandardAllocator) ZoveVM::Streams()};
    Strova::Reference<ZoveVM::Streams> outputs{new (*Strova::Detail::kStandardAllocator) ZoveVM::Streams()};
    Strova::Reference<ZoveVM::ProcessData> script{new (*Strova::Detail::kStandardAllocator) ZoveVM::ProcessData()};
    ZoveVM::AccessData access;
    // OnUpdate's result, copied on the main thread into a context of the processor's that
    // only the main thread uses; the first block copies it into the processor's own context.
    // Copying straight into the processor's context would race the audio thread, which may
    // still run the previous processor on it.
    Strova::Reference<VM::Context> staging;
    Strova::Reference<Strova::Object> staged;
    const VM::Detail::Type* stagedType = nullptr;
    // The error the processor stopped with, retained by the audio thread for the main thread,
    // which shows it.
    std::atomic<const VM::Error*> abort{nullptr};

    ~ProcessData() override
    {
        if (const VM::Error* error = abort.exchange(nullptr)) error->ReleaseAtomic();
    }
};

template <class T> void PushValue(Strova::Array<u8>& stack, const T& value)
{
    const u32 at = stack.GetSize();
    stack.SetSizeForOverwrite(at + sizeof(T));
    std::memcpy(stack.GetData() + at, &value, sizeof(T));
}
template <class T> T PopValue(Strova::Array<u8>& stack)
{
    T value;
    const u32 at = stack.GetSize() - sizeof(T);
    std::memcpy(&value, stack.GetData() + at, sizeof(T));
    stack.SetSizeForOverwrite(at);
    return value;
}
// Object arguments go with a reference of their own, which the call releases.
void PushObject(Strova::Array<u8>& stack, Strova::Object& object)
{
    object.RetainAtomic();
    PushValue(stack, &object);
}

bool IsEventStream(const Zove::Core::Stream* stream)
{
    return stream && stream->IsKindOf(Zove::EventStream::kObjectType);
}

// The object as the other context's bindings copy it; null when they cannot.
Strova::Object* CopyInto(VM::Context& target, const VM::Detail::Bindings& bindings, Strova::Object& object)
{
    const VM::Detail::Type* type = bindings.GetTypeByRTTID(object.GetClass().GetTypeIndex());
    return type ? type->threadSafeCopy(&target, object, *type) : nullptr;
}
void CopyFailed() { Strova::Debug::Detail::Print(VM::log, Strova::Debug::kLogWarning, "cross-context copy failed"); }

void ProcessLater(iComponent::ProcessInfo& info);
void BypassFirst(iComponent::ProcessInfo& info);

// A processor that aborted is not called again until the next refresh: it would abort, and
// allocate and log its error, on every block. The block goes on as the bypass.
void Aborted(iComponent::ProcessInfo& info, ProcessData& data)
{
    // A processor stops once a refresh: the slot is empty.
    if (const VM::Error* error = data.context->GetError())
    {
        error->RetainAtomic();
        if (const VM::Error* old = data.abort.exchange(error, std::memory_order_acq_rel)) old->ReleaseAtomic();
    }
    info.process = data.bypass;
    if (info.process) info.process(info);
}

// Audio thread, first block after a refresh.
void ProcessFirst(iComponent::ProcessInfo& info)
{
    ProcessData& data = *static_cast<ProcessData*>(info.processor);
    Live& live = *data.live;
    data.access.frames = info.frames;
    for (Zove::EventStream* stream : data.eventOutputs)
        stream->OnClear();
    data.inputs->streams = info.inputs;
    data.inputs->count = info.numInputs;
    data.outputs->streams = info.outputs;
    data.outputs->count = info.numOutputs;
    Strova::u64 hash = 0;
    for (u32 i = 0; i < info.numInputs; ++i)
        hash = hash * 33 + info.inputs[i]->GetUID();
    if (live.hash.exchange(hash) != hash)
    {
        for (Zove::EventStream* stream : data.eventOutputs)
            StrovaVM::AllNoteOff(*stream, live.keyboard);
        live.ClearHeld();
    }
    info.process = &ProcessLater;

    VM::Context& context = *data.context;
    Strova::Object* object = nullptr;
    if (data.stagedType && !data.staged.IsNull())
    {
        object = data.stagedType->threadSafeCopy(&context, *data.staged, *data.stagedType);
        if (!object) CopyFailed();
    }
    Strova::Reference<Strova::Object> held(object);
    Strova::Array<u8>& stack = context.GetStack();
    PushValue(stack, &data.access);
    PushObject(stack, *data.script);
    PushObject(stack, *held);
    bool ran = context.DoCall(*data.refresh);
    if (ran)
    {
        PushValue(stack, &data.access);
        PushValue(stack, static_cast<Strova::s32>(info.frames));
        ran = context.DoCall(*data.block);
    }
    if (!ran) Aborted(info, data);
}

void ProcessLater(iComponent::ProcessInfo& info)
{
    ProcessData& data = *static_cast<ProcessData*>(info.processor);
    data.access.frames = info.frames;
    for (Zove::EventStream* stream : data.eventOutputs)
        stream->OnClear();
    Strova::Array<u8>& stack = data.context->GetStack();
    PushValue(stack, &data.access);
    PushValue(stack, static_cast<Strova::s32>(info.frames));
    if (!data.context->DoCall(*data.block)) Aborted(info, data);
}

Live& LiveOf(const iComponent::ProcessInfo& info);

// The first event input's events into the first event output, in time order.
void PassThrough(const iComponent::ProcessInfo& info, Zove::EventStream* out)
{
    if (!out) return;
    for (u32 i = 0; i < info.numInputs; ++i)
        if (IsEventStream(info.inputs[i]))
        {
            const auto& in = *static_cast<const Zove::EventStream*>(info.inputs[i]);
            for (u32 e = 0; e < in.GetCount(); ++e)
                out->Insert(in.Get(e));
            return;
        }
}

void BypassLater(iComponent::ProcessInfo& info)
{
    Zove::EventStream* out = nullptr;
    for (u32 i = 0; i < info.numOutputs; ++i)
        if (IsEventStream(info.outputs[i]))
        {
            auto* stream = static_cast<Zove::EventStream*>(info.outputs[i]);
            stream->OnClear();
            if (!out) out = stream;
        }
    PassThrough(info, out);
}

void BypassFirst(iComponent::ProcessInfo& info)
{
    Live& live = LiveOf(info);
    Zove::EventStream* out = nullptr;
    for (u32 i = 0; i < info.numOutputs; ++i)
        if (IsEventStream(info.outputs[i]))
        {
            auto* stream = static_cast<Zove::EventStream*>(info.outputs[i]);
            stream->OnClear();
            StrovaVM::AllNoteOff(*stream, live.keyboard);
            if (!out) out = stream;
        }
    live.ClearHeld();
    info.process = &BypassLater;
    PassThrough(info, out);
}

// The natives the program gets.
void NativeSetView(const VM::Detail::ExternalFunction&, VM::Context&, StrovaVM& self, Strova::Key key,
                   VM::String& path, VM::String& function)
{
    self.SetView(key, path.GetText().GetView(), function.GetText().GetView());
}
void NativeSetProcessor(const VM::Detail::ExternalFunction&, VM::Context&, StrovaVM& self, VM::String& path,
                        VM::String& refresh, VM::String& block)
{
    self.SetProcessor(path.GetText().GetView(), refresh.GetText().GetView(), block.GetText().GetView());
}

Strova::Key KeyOf(const Strova::Array<char>& name)
{
    return Strova::Key(std::string_view(name.GetData(), name.GetSize()));
}

Strova::Array<char> Concat(std::initializer_list<Strova::ArrayViewOfType<const char>> parts)
{
    Strova::Array<char> text;
    for (const auto& part : parts)
        text.Push(part);
    return text;
}

// The component bound as a type's every value, kept in the type's default value.
Strova::Object* CreateSelf(VM::Context*, const VM::Detail::Type& type)
{
    StrovaVM* self;
    std::memcpy(&self, type.defaultValue.GetData(), sizeof self);
    return self;
}

class StrovaVMImpl final : public StrovaVM
{
public:
    StrovaVMImpl(Zove::Core::Access& access, Strova::Key key)
        : StrovaVM(access, key, kPersistent), m_bindings(Bindings::Aquire()),
          m_live(new (*Strova::Detail::kStandardAllocator) Live()),
          m_properties(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic()),
          m_programClient(Strova::IDE::Client::GetNull()), m_processorClient(Strova::IDE::Client::GetNull()),
          m_context(NullContext()), m_processorContext(NullContext())
    {
        m_class = &kObjectType;
        Script::iHost* host = Quib::FindInterface<Script::iHost>(GetModule());
        m_host = host ? host : &g_nullHost;
        m_live->access.module = &GetModule();
        m_state = Strova::Reference<Strova::Object>(ByteArray::Create(nullptr, *m_bindings->byteArray));
        m_bindings->Join(*this);
        TakeClients();
    }
    ~StrovaVMImpl() override
    {
        m_bindings->Leave(*this);
        // The program goes first: it may hold references to this component.
        DropProgram();
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (ide.create && ide.setOnReload)
        {
            ide.setOnReload(*m_programClient, {});
            ide.setOnReload(*m_processorClient, {});
        }
    }

    Live& GetLive() const { return *m_live; }
    Strova::Data::Dynamic& GetProperties() const { return *m_properties; }

    // iProgram
    void SetProgram(WView path, Script::Origin origin) override
    {
        if (origin == Script::Origin::kUser && !Script::WasChosenByUser(path)) Script::ChosenByUser().emplace_back(path);
        if (path == m_path.GetView() && origin == m_origin) return;
        // Opened on the program being replaced, so that undoing the choice brings it back.
        Zove::Component::Record record(*this, OpenLabel(path).GetView());
        m_path = WText(path);
        m_origin = origin;
        Build();
    }
    const WText& GetProgram() const override { return m_path; }
    Script::Origin GetOrigin() const override { return m_origin; }
    void Enable(bool enable) override
    {
        {
            Zove::Component::Record record(*this, WView(L"Enable"));
            m_enabled = enable;
        }
        GetModule().MarkRecompile();
    }
    bool Enabled() const override { return m_enabled; }

    // StrovaVM
    void Reload() override
    {
        Strova::s32 version = 0;
        Strova::Array<u8> bytes;
        // A program that did not build still holds the state it was given, for the next one.
        const bool built = Built();
        const bool stored = built ? Store(version, bytes) : true;
        if (!built)
        {
            version = m_keptVersion;
            bytes = m_keptState;
        }
        {
            // The same program with the state handed on: as a rule no change for the history.
            Zove::Component::Record record(*this, OpenLabel(m_path).GetView());
            if (!m_path.Empty()) Build();
            if (!Built())
            {
                // Nothing took it (a typo, a missing file): kept for saving and the next reload.
                if (stored)
                {
                    m_keptState = std::move(bytes);
                    m_keptVersion = version;
                }
            }
            else if (stored && !bytes.Empty())
                Restore(version, bytes.GetView());
        }
        Notify();
    }
    void Unload() override
    {
        if (!Built()) return;
        Call(m_onDeinit);
        if (auto* module = dynamic_cast<Module*>(&GetModule())) module->DisableComponent2(kClassKey, GetKey());
    }
    VM::Context& GetContext() const override { return *m_context; }
    VM::Context& GetProcessorContext() const override { return *m_processorContext; }
    const Views& GetViews() const override { return m_views; }
    Strova::Reference<Strova::Object> opInvoke(Strova::Key key, Strova::Object& argument) override
    {
        if (!m_onInvoke) return Strova::Reference<Strova::Object>();
        return Invoke(key, argument);
    }
    Strova::Reference<Strova::Object> opInvokeFromUI(VM::Context& view, Strova::Key key, Strova::Object& argument) override
    {
        if (!m_onInvoke) return Strova::Reference<Strova::Object>();
        Strova::Reference<Strova::Object> copy(CopyInto(*m_context, m_context->GetExecutable().GetBindings(), argument));
        if (copy.IsNull() && &argument != &Strova::Detail::gNullObject) CopyFailed();
        Strova::Reference<Strova::Object> result = Invoke(key, *copy);
        Strova::Reference<Strova::Object> back(CopyInto(view, view.GetExecutable().GetBindings(), *result));
        if (back.IsNull() && !result.IsNull()) CopyFailed();
        return back;
    }
    const WText& GetContentFolder() const override { return m_contentFolder; }
    Strova::Data::Dynamic& GetPropertyStore() const override { return *m_properties; }

    void SetView(Strova::Key key, WView path, WView function) override
    {
        for (u32 i = m_views.GetSize(); i-- > 0;)
            if (Strova::Get<0>(m_views[i]) == key) m_views.Remove(i);
        m_views.Push(View(key, WText(path), Strova::ToCString(function)));
        Notify();
    }

    void SetProcessor(WView path, WView refresh, WView block) override
    {
        m_processorPath = WText(path);
        m_refreshName = Strova::ToCString(refresh);
        m_blockName = Strova::ToCString(block);
        const Strova::Tuple<WView, WView> split = Strova::File::SplitFilename(m_path.GetView());
        const WText resolved = Strova::File::ResolveRelativePath(Strova::Get<0>(split), path);
        WText group(Strova::Get<1>(split));
        group.Push(WView(L" (processor)"));
        SetGroup(*m_processorClient, group.GetView());
        m_block = nullptr;
        DropProcessor();
        Strova::Reference<VM::TBindings> environment = m_bindings->processor->Clone();
        BindInstance(*environment, false);
        m_processorContext = BuildAndRun(resolved.GetView(), *environment, *m_processorClient);
        if (m_processorContext.Get() != &NullContext())
        {
            m_staging = m_processorContext->GetExecutable().CreateContext();
            Confine(*m_staging, m_contentFolder);
            const VM::Executable& executable = m_processorContext->GetExecutable();
            m_refresh = VM::QueryFunction<void, ZoveVM::AccessData, ZoveVM::ProcessData*, Strova::Object*>(
                executable, KeyOf(m_refreshName).value, VM::kGlobal);
            if (m_refresh)
            {
                m_block = VM::QueryFunction<void, ZoveVM::AccessData, Strova::s32>(executable, KeyOf(m_blockName).value,
                                                                                   VM::kGlobal);
                if (!m_block)
                    PublishBindError(resolved.GetView(),
                                     Concat({"void ", m_blockName.GetView(), "(Zove::Access,Int32) not found"}));
            }
            else
                PublishBindError(resolved.GetView(),
                                 Concat({"void ", m_refreshName.GetView(),
                                         "(Zove::Access,Zove::ProcessData,Object) not found"}));
        }
        GetModule().MarkRecompile();
    }

    void Update() override
    {
        GetModule().MarkRecompile();
        Notify();
    }

    // Chunk
    void OnReset() override
    {
        if (!m_path.Empty())
            Reload();
        else
            SetProgram(m_host->GetDefaultProgram().GetView(), Script::Origin::kContent);
        m_enabled = true;
    }
    void OnDecode(u16 version, Strova::Data::Decoder& body, bool) override
    {
        Script::StoredProgram stored;
        if (!Script::DecodeStoredProgram(version, body, stored)) return;
        m_enabled = stored.enabled;
        // A path stored in a chunk came with content, unless the user opened it as their own.
        const WView path = stored.path.GetView();
        SetProgram(path, Script::WasChosenByUser(path) ? Script::Origin::kUser : Script::Origin::kContent);
        if (!Built())
        {
            // Nothing runs to take the state: it is kept as it came, so saving loses nothing.
            m_keptState = std::move(stored.state);
            m_keptVersion = stored.stateVersion;
            return;
        }
        m_readState = stored.state;
        m_readVersion = stored.stateVersion;
        m_read = true;
        if (!stored.state.Empty()) Restore(stored.stateVersion, stored.state.GetView());
    }
    u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        Script::StoredProgram stored{m_path, m_enabled, 0, {}};
        if (!Built())
        {
            stored.stateVersion = m_keptVersion;
            stored.state = m_keptState;
        }
        else if (m_read && StateAsRead::GetCurrent())
        {
            stored.stateVersion = m_readVersion;
            stored.state = m_readState;
        }
        else
            const_cast<StrovaVMImpl*>(this)->Store(stored.stateVersion, stored.state);
        Script::EncodeStoredProgram(encoder, stored);
        return kChunkVersion;
    }
    bool OnReleaseData(void*) override
    {
        m_path.Clear();
        DropProgram();
        return true;
    }

    WText GetClassName() const override { return WText(L"StrovaVM"); }

    // Main thread, on every UI clock tick once the shared bindings tick.
    void OnClockTick()
    {
        CollectAborts();
        if (m_programClient.Get() != &Strova::IDE::Client::GetNull() || !EnvironmentIsOn()) return;
        TakeClients();
        // The build registers the files with the new clients and tells them its errors.
        if (m_programClient.Get() != &Strova::IDE::Client::GetNull() && !m_path.Empty()) Reload();
    }

    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override
    {
        CollectAborts();
        if (!m_enabled || !m_onUpdate || !m_block)
        {
            process = &BypassFirst;
            m_host->BindBypass(process);
            processor = Strova::Reference<Strova::Object>();
            return;
        }
        Strova::Reference<ProcessData> data(new (*Strova::Detail::kStandardAllocator) ProcessData());
        data->live = m_live;
        data->context = m_processorContext;
        data->refresh = m_refresh;
        data->block = m_block;
        data->bypass = &BypassFirst;
        m_host->BindBypass(data->bypass);
        data->script->inputs = data->inputs.Get();
        data->script->outputs = data->outputs.Get();
        data->access.access = &m_live->access;
        data->access.keyboard = &m_live->keyboard;
        for (Zove::Core::Pin& pin : GetModule().GetOutputs())
            if (IsEventStream(&pin.GetStream())) data->eventOutputs.Push(static_cast<Zove::EventStream*>(&pin.GetStream()));

        ProgramCall call(*this);
        Strova::Array<u8>& stack = call.Context().GetStack();
        const bool ran = call.Run(*m_onUpdate);
        if (ran && call.Replaced())
        {
            // OnUpdate opened another program, whose build asked for a refresh of its own.
            Strova::Reference<Strova::Object> dropped(PopValue<Strova::Object*>(stack));
            Strova::Detail::Release<Strova::Object>(dropped.Get());
            process = &BypassFirst;
            m_host->BindBypass(process);
            processor = Strova::Reference<Strova::Object>();
            return;
        }
        if (ran)
        {
            Strova::Reference<Strova::Object> result(PopValue<Strova::Object*>(stack));
            Strova::Detail::Release<Strova::Object>(result.Get());
            const VM::Detail::Bindings& bindings = m_processorContext->GetExecutable().GetBindings();
            data->stagedType = bindings.GetTypeByRTTID(result->GetClass().GetTypeIndex());
            Strova::Object* staged =
                data->stagedType ? data->stagedType->threadSafeCopy(m_staging.Get(), *result, *data->stagedType) : nullptr;
            if (!staged)
            {
                CopyFailed();
                data->stagedType = nullptr;
            }
            data->staged = Strova::Reference<Strova::Object>(staged);
            data->staging = m_staging;
        }
        process = &ProcessFirst;
        processor = Strova::Reference<Strova::Object>(data.Get());
        m_handedOut.push_back(data);
    }

private:
    static bool EnvironmentIsOn()
    {
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (!ide.create) return false;
        if (ide.isOn) return ide.isOn();
        const Quib::Library* library = Quib::Library::Get();
        return library && library->IsIDEEnabled();
    }

    // The environment's two clients while it is on; while it is off the null ones stay, and
    // the shared bindings' clock asks again.
    void TakeClients()
    {
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (!ide.create) return;
        Strova::Reference<Strova::IDE::Client> program = ide.create(WView());
        if (program.Get() == &Strova::IDE::Client::GetNull())
        {
            m_bindings->StartTicking();
            return;
        }
        m_programClient = program;
        m_processorClient = ide.create(WView());
        m_bindings->Watch();
        if (ide.setOnReload)
        {
            ide.setOnReload(*m_programClient, [this] { Reload(); });
            ide.setOnReload(*m_processorClient, [this] { Reload(); });
        }
    }

    // What the processors stopped with on the audio thread is shown where compile errors show.
    void CollectAborts()
    {
        for (std::size_t i = 0; i < m_handedOut.size();)
        {
            ProcessData& data = *m_handedOut[i];
            if (const VM::Error* error = data.abort.exchange(nullptr, std::memory_order_acq_rel))
            {
                PublishAbort(*data.context, *error);
                error->ReleaseAtomic();
            }
            // Held here alone: the network let it go, so it runs no more.
            if (data.GetRetainCount() == 1)
                m_handedOut.erase(m_handedOut.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }

    VM::Context& NullContext() const { return m_bindings->library->GetNullContext(); }
    bool Built() const { return m_context.Get() != &NullContext() && m_context->GetExecutable(); }

    // One call into the program. Its context stays alive until the call returns, also when
    // the call replaces the program (a preset opened into its own module).
    class ProgramCall
    {
    public:
        explicit ProgramCall(StrovaVMImpl& owner) : m_owner(owner), m_held(owner.m_context) {}
        ProgramCall(const ProgramCall&) = delete;
        ProgramCall& operator=(const ProgramCall&) = delete;

        VM::Context& Context() const { return *m_held; }
        bool Run(const ScriptFunction& function)
        {
            const bool ran = m_held->DoCall(function);
            if (!ran) m_owner.PublishAbort(*m_held);
            return ran;
        }
        // The program was replaced while the call ran: what it answers belongs to no program.
        bool Replaced() const { return m_held.Get() != m_owner.m_context.Get(); }

    private:
        StrovaVMImpl& m_owner;
        Strova::Reference<VM::Context> m_held;
    };
    void Call(const ScriptFunction* function)
    {
        if (function) ProgramCall(*this).Run(*function);
    }

    // A program that stopped shows why where its compile errors show: the message on the file
    // and line the run stopped at. The log has only the file's name.
    void PublishAbort(VM::Context& context)
    {
        if (const VM::Error* error = context.GetError()) PublishAbort(context, *error);
    }
    void PublishAbort(const VM::Context& context, const VM::Error& error)
    {
        if (error.stage != VM::kErrorStageRuntime) return;
        Script::PublishAbort(*m_bindings->pool, context, error);
        // No file changed, so nothing else tells the environment to show it.
        AskForRefresh(*m_programClient);
        AskForRefresh(*m_processorClient);
    }
    // The group a client has, told again: the environment refreshes what it shows.
    static void AskForRefresh(Strova::IDE::Client& client)
    {
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (!ide.create || !ide.setGroup || &client == &Strova::IDE::Client::GetNull()) return;
        const WText group(client.GetGroup());
        ide.setGroup(client, group.GetView());
    }

    Strova::Reference<Strova::Object> Invoke(Strova::Key key, Strova::Object& argument)
    {
        ProgramCall call(*this);
        Strova::Array<u8>& stack = call.Context().GetStack();
        PushValue(stack, key.value);
        PushObject(stack, argument);
        if (!call.Run(*m_onInvoke)) return Strova::Reference<Strova::Object>();
        Strova::Reference<Strova::Object> held(PopValue<Strova::Object*>(stack));
        // The stack's reference becomes the caller's.
        Strova::Detail::Release<Strova::Object>(held.Get());
        return held;
    }

    ByteArray& State() const { return static_cast<ByteArray&>(*m_state); }

    // The program's OnStore into the state buffer; false without one. An OnStore that stops
    // gives the state the program last took or gave, so a save or a reload loses nothing.
    bool Store(Strova::s32& version, Strova::Array<u8>& bytes)
    {
        version = 0;
        bytes.Clear();
        if (!m_onStore) return false;
        ByteArray& state = State();
        state.size = 0;
        state.wrap = 1;
        ProgramCall call(*this);
        Strova::Array<u8>& stack = call.Context().GetStack();
        PushObject(stack, state);
        if (!call.Run(*m_onStore))
        {
            version = m_lastVersion;
            bytes = m_lastState;
            return true;
        }
        version = PopValue<Strova::s32>(stack);
        for (u32 i = 0; i < state.size; ++i)
            bytes.Push(state.At(i).bytes[0]);
        m_lastVersion = version;
        m_lastState = bytes;
        return true;
    }

    void Restore(Strova::s32 version, Strova::ArrayViewOfType<const u8> bytes)
    {
        if (!m_onRestore) return;
        m_lastVersion = version;
        m_lastState = Strova::Array<u8>(bytes);
        ByteArray& state = State();
        state.size = 0;
        state.wrap = 1;
        state.Expand(nullptr, bytes.size);
        for (u32 i = 0; i < bytes.size; ++i)
            state.At(i).bytes[0] = bytes[i];
        ProgramCall call(*this);
        Strova::Array<u8>& stack = call.Context().GetStack();
        PushValue(stack, version);
        PushObject(stack, state);
        call.Run(*m_onRestore);
    }

    // The client's group, and its files forgotten.
    static void SetGroup(Strova::IDE::Client& client, WView group)
    {
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (ide.create && ide.setGroup) ide.setGroup(client, group);
        ClearFiles(client);
    }
    static void ClearFiles(Strova::IDE::Client& client)
    {
        const Script::DevelopmentEnvironment& ide = Script::Environment();
        if (ide.create && ide.clearFiles) ide.clearFiles(client);
    }

    void PublishBindError(WView path, Strova::Array<char>&& message)
    {
        VM::Detail::PublishError(*m_bindings->pool, path, 0, Strova::Array<char>("bind"), std::move(message));
    }

    void DropProcessor()
    {
        if (m_processorContext.Get() != &NullContext()) Release(*m_processorContext);
        if (!m_staging.IsNull()) Release(*m_staging);
        m_processorContext = Strova::Reference<VM::Context>(NullContext());
        m_staging = Strova::Reference<VM::Context>();
        m_refresh = m_block = nullptr;
    }

    void DropProgram()
    {
        // Its confinement ends with the context itself, which a running call may still hold.
        m_context = Strova::Reference<VM::Context>(NullContext());
        DropProcessor();
        m_processorPath.Clear();
        m_onDeinit = m_onUpdate = m_onInvoke = m_onStore = m_onRestore = nullptr;
        m_views.Clear();
        m_properties->Clear();
    }

    // The instance names: the script type "StrovaVM" with "self", and in the program the
    // natives that reach this component.
    void BindInstance(VM::TBindings& environment, bool program)
    {
        VM::Detail::Bindings& b = environment;
        Strova::Array<VM::Detail::Member> none;
        VM::Detail::Type* type = b.GetTypeByRTTID(kObjectType.GetTypeIndex());
        // The network's per-component names have made the type and `self` already.
        const bool own = !type;
        // Counted atomically: the module owns the component, and a processor script holding
        // `self` runs on the audio thread.
        if (!type) type = b.RegisterObjectType(kObjectType, VM::kGlobal, "StrovaVM", true, true, nullptr, {}, none);
        if (!type) return;
        if (own)
        {
            // A processor's context needs a null value of every type it names: an unset
            // variable of this type is the component, as the network's names make it.
            StrovaVM* self = this;
            type->defaultValue.SetSizeForOverwrite(sizeof self);
            std::memcpy(type->defaultValue.GetData(), &self, sizeof self);
            type->create = &CreateSelf;
            type->flags &= static_cast<Strova::u8>(~VM::Detail::kTypeDefaultCtr);
        }
        // Not retained: the component outlives its contexts.
        if (own) b.RegisterExternalObject(*type, VM::kGlobal, "self", *this, false);
        if (!program) return;
        VM::Detail::BindGeneral<&NativeSetView>(b, "SetView");
        VM::Detail::BindGeneral<&NativeSetProcessor>(b, "SetProcessor");
        VM::Detail::BindMethod<&StrovaVM::Update>(b, "Update", Strova::Key("StrovaVM").value);
    }

    static WText OpenLabel(WView path)
    {
        WText label(L"Open ");
        label.Push(Strova::Get<1>(Strova::File::SplitFilename(path)));
        return label;
    }

    // The caller holds the edit's record open.
    void Build()
    {
        const Strova::Tuple<WView, WView> split = Strova::File::SplitFilename(m_path.GetView());
        if (Built()) Call(m_onDeinit);
        SetGroup(*m_programClient, Strova::Get<1>(split));
        ClearFiles(*m_processorClient);
        DropProgram();
        m_keptState.Clear();
        m_keptVersion = 0;
        m_lastState.Clear();
        m_lastVersion = 0;
        m_read = false;
        m_contentFolder = Script::ContentFolderOf(m_path.GetView(), m_origin);
        if (!m_path.Empty())
        {
            m_bindings->ForgetChangedFiles();
            // Each compile on its own copy: a compile registers its classes in the environment.
            Strova::Reference<VM::TBindings> environment = m_bindings->program->Clone();
            Script::GetBindingSet().bindProgram(*environment, m_contentFolder.GetView());
            const Script::NetworkBindings& network = Script::GetNetworkBindings();
            if (network.bind) network.bind(1, *environment);
            if (network.bindContextSpecific) network.bindContextSpecific(1, *environment, *this);
            BindInstance(*environment, true);
            m_context = BuildAndRun(m_path.GetView(), *environment, *m_programClient, true);
            Bind();
        }
        m_live->hash.store(0);
        GetModule().MarkRecompile();
        Notify();
    }

    // A program's confinement lasts as long as its context: a call may run on after the
    // program was replaced, and a listener may call into it; a processor's ends at its release.
    Strova::Reference<VM::Context> BuildAndRun(WView path, VM::TBindings& environment, Strova::IDE::Client& client,
                                               bool program = false)
    {
        VM::Compiler& compiler = *m_bindings->compiler;
        compiler.SetContentFolder(m_contentFolder.GetView());
        Strova::Reference<VM::Executable> executable = compiler.Compile(path, environment, client);
        compiler.SetContentFolder(WView());
        if (!*executable) return Strova::Reference<VM::Context>(NullContext());
        Strova::Reference<VM::Context> context = executable->CreateContext();
        // The content folder must be known while the global code runs.
        if (program)
            Script::ConfineView(*context, m_contentFolder.GetView());
        else
            Confine(*context, m_contentFolder);
        context->Run();
        PublishAbort(*context);
        return context;
    }

    void Bind()
    {
        if (!Built()) return;
        const VM::Executable& executable = m_context->GetExecutable();
        const ScriptFunction* onInitalise = VM::QueryFunction<void>(executable, Strova::Key("OnInitalise").value, VM::kGlobal);
        if (!onInitalise)
        {
            if (!m_programClient->GetError(m_path.GetView()))
                PublishBindError(m_path.GetView(), Strova::Array<char>("void OnInitalise() not found"));
            return;
        }
        {
            ProgramCall call(*this);
            call.Run(*onInitalise);
            // OnInitalise opened a preset with another program: that one is bound already.
            if (call.Replaced()) return;
        }
        ApplyIO();
        m_onDeinit = VM::QueryFunction<void>(executable, Strova::Key("OnDeinit").value, VM::kGlobal);
        m_onUpdate = VM::QueryFunction<Strova::Object*>(executable, Strova::Key("OnUpdate").value, VM::kGlobal);
        m_onInvoke = VM::QueryFunction<Strova::Object*, Strova::Key, Strova::Object*>(
            executable, Strova::Key("OnInvoke").value, VM::kGlobal);
        const VM::Detail::Bindings& b = executable.GetBindings();
        m_onStore = FindFunction(executable, "OnStore", b.int32Type, {m_bindings->byteArray});
        m_onRestore = FindFunction(executable, "OnRestore", b.voidType, {b.int32Type, m_bindings->byteArray});
    }

    // A global function by name and exact script types (for types no native type stands for).
    static const ScriptFunction* FindFunction(const VM::Executable& executable, std::string_view name,
                                              const VM::Detail::Type* result,
                                              std::initializer_list<const VM::Detail::Type*> arguments)
    {
        const Strova::Tuple<u32, u32> key(VM::kGlobal, Strova::Key(name).value);
        for (const ScriptFunction& function : executable.GetScriptFunctions(key))
        {
            if (function.result.type.Get() != result || function.arguments.GetSize() != arguments.size()) continue;
            bool same = true;
            u32 i = 0;
            for (const VM::Detail::Type* type : arguments)
                same = same && function.arguments[i++].type.Get() == type;
            if (same) return &function;
        }
        return nullptr;
    }

    // The pin counts the program left in the module's store, as four bytes.
    void ApplyIO()
    {
        Strova::Object* found = nullptr;
        GetModule().OnQueryObject(Strova::Address(m_bindings->byteArray->rttid, kIO), found);
        if (!found || !found->IsKindOf(*m_bindings->byteArray->objectClass)) return;
        ByteArray& io = static_cast<ByteArray&>(*found);
        if (io.size < 4)
        {
            const u32 from = io.size;
            io.Expand(nullptr, 4 - from);
            for (u32 i = from; i < 4; ++i)
                io.At(i).bytes[0] = 0;
        }
        io.size = 4;
        io.wrap = 4;
        m_host->OnSetIO(PinCounts(io.At(0).bytes[0], io.At(1).bytes[0], io.At(2).bytes[0], io.At(3).bytes[0]));
    }

    Script::iHost* m_host;
    Strova::Reference<Bindings> m_bindings;
    Strova::Reference<Live> m_live;
    Strova::Reference<Strova::Data::Dynamic> m_properties;
    Strova::Reference<Strova::Object> m_state;
    Strova::Reference<Strova::IDE::Client> m_programClient;
    Strova::Reference<Strova::IDE::Client> m_processorClient;
    WText m_path;
    Script::Origin m_origin = Script::Origin::kUser;
    WText m_contentFolder;
    bool m_enabled = true;
    WText m_processorPath;
    Strova::Array<char> m_refreshName;
    Strova::Array<char> m_blockName;
    Strova::Reference<VM::Context> m_context;
    Strova::Reference<VM::Context> m_processorContext;
    Strova::Reference<VM::Context> m_staging;
    const ScriptFunction* m_onDeinit = nullptr;
    const ScriptFunction* m_onUpdate = nullptr;
    const ScriptFunction* m_onInvoke = nullptr;
    const ScriptFunction* m_onStore = nullptr;
    const ScriptFunction* m_onRestore = nullptr;
    const ScriptFunction* m_refresh = nullptr;
    const ScriptFunction* m_block = nullptr;
    Views m_views;
    // The stored state of a program that did not build.
    Strova::s32 m_keptVersion = 0;
    Strova::Array<u8> m_keptState;
    // The state the chunk was last read with, while the program it was handed to runs.
    Strova::s32 m_readVersion = 0;
    Strova::Array<u8> m_readState;
    bool m_read = false;
    // The state the running program last took from OnRestore or gave from OnStore.
    Strova::s32 m_lastVersion = 0;
    Strova::Array<u8> m_lastState;
    // The processors handed out that the network may still run.
    std::vector<Strova::Reference<ProcessData>> m_handedOut;
};

void Bindings::OnClock(void* self)
{
    // A reload in a component's tick may let the last component go.
    Strova::Reference<Bindings> bindings(static_cast<Bindings*>(self));
    if ((++bindings->m_tick & 31u) == 0 && bindings->m_watching) bindings->pool->Reload();
    const std::vector<StrovaVMImpl*> members = bindings->m_members;
    for (StrovaVMImpl* member : members)
        if (std::find(bindings->m_members.begin(), bindings->m_members.end(), member) != bindings->m_members.end())
        {
            // Its processors hold it as their null value: the last one collected here may
            // let it go, after its tick.
            Strova::Reference<Strova::Object> keep(member);
            member->OnClockTick();
        }
}

Live& LiveOf(const iComponent::ProcessInfo& info) { return static_cast<StrovaVMImpl*>(info.component)->GetLive(); }

Zove::Component& MakeForSeam(Zove::Core::Access& access, Strova::Key key, Script::iProgram*& program)
{
    StrovaVM& component = Detail::CreateStrovaVM(access, key);
    program = &component;
    return component;
}

Zove::Component* CreateScriptComponent(Zove::Core::Access& access, Strova::Key component, Strova::Key instance)
{
    if (component != StrovaVM::kClassKey && component != StrovaVM::kMacrosKey) return nullptr;
    return &Detail::CreateStrovaVM(access, instance);
}

// The product's component answer reaches the script component through the engine core.
const bool g_componentInstalled = (InstallComponentCreator(&CreateScriptComponent), true);
} // namespace

namespace Detail
{
StrovaVM& CreateStrovaVM(Zove::Core::Access& access, Strova::Key key)
{
    return *new (*Strova::Detail::kStandardAllocator) StrovaVMImpl(access, key);
}

void InstallStrovaVM() { Script::InstallScriptComponent(&MakeForSeam); }
} // namespace Detail
} // namespace Tessaline::Engine
