#include "engine/script/strova_vm.h"

#include "engine/callback.h"
#include "strova/data/arguments.h"
#include "quib/interface_slot.h"
#include "strova/core/debug.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/build_and_run.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/log.h"
#include "zove/transaction.h"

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
bool EndsWithSlash(WView path) { return path.size && path[path.size - 1] == L'/'; }
} // namespace

namespace
{
Strova::IDE::Client*& Client()
{
    static Strova::IDE::Client* client = nullptr;
    return client;
}
} // namespace

void SetDevelopmentClient(Strova::IDE::Client* client) { Client() = client; }
Strova::IDE::Client& GetDevelopmentClient() { return Client() ? *Client() : Strova::IDE::Client::GetNull(); }

BindingSet InstallBindingSet(const BindingSet& set)
{
    BindingSet old = Installed();
    Installed() = set.bindProgram ? set : BindingSet{&BindNothing};
    return old;
}

const BindingSet& GetBindingSet() { return Installed(); }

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

namespace Script
{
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

WText StrovaVM::GetContentPath()
{
    WText path(Script::GetContentPath());
    if (!path.Empty()) return path;
    const Strova::Array<u8> answer = Callback(Strova::Key(0xEA63D285u), Strova::ArrayViewOfType<const u8>());
    if (answer.Empty()) return WText();
    WText text;
    if (!Strova::Data::Detail::Packer<WText, true>::Unpack(answer.GetView(), text)) return WText();
    return text;
}

namespace
{
struct NullHost final : Script::iHost
{
    WText GetDefaultProgram() override { return WText(); }
    void OnSetIO(const PinCounts&) override {}
};
NullHost g_nullHost;

// One per process while any component lives: the library, the prepared environments and the
// compiler.
class Bindings : public Strova::Object
{
public:
    Bindings()
        : library(VM::AquireLibrary()), files(Strova::File::FileSystem::Create(true)),
          pool(Strova::File::ResourcePool::Create("scripts", *files)), compiler(VM::Compiler::Create(*pool)),
          program(VM::TBindings::Create())
    {
        {
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        VM::BindCore(*program);
        InstallHostLink();
    }

    // Held by every component; made again after the last one went.
    static Strova::Reference<Bindings> Aquire()
    {
        Bindings*& shared = Shared();
        if (!shared) shared = new (*Strova::Detail::kStandardAllocator) Bindings();
        return Strova::Reference<Bindings>(shared);
    }
    ~Bindings() override { Shared() = nullptr; }

    Strova::Reference<VM::Library> library;
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<VM::Compiler> compiler;
    Strova::Reference<VM::TBindings> program;

private:
    static Bindings*& Shared()
    {
        static Bindings* shared = nullptr;
        return shared;
    }
};

class StrovaVMImpl final : public StrovaVM
{
public:
    StrovaVMImpl(Zove::Core::Access& access, Strova::Key key)
        : StrovaVM(access, key, kPersistent), m_bindings(Bindings::Aquire()),
          m_context(m_bindings->library->GetNullContext())
    {
        m_class = &kObjectType;
        Script::iHost* host = Quib::FindInterface<Script::iHost>(GetModule());
        m_host = host ? host : &g_nullHost;
    }
    ~StrovaVMImpl() override { DropProgram(); }

    // iProgram
    void SetProgram(WView path, Script::Origin origin) override
    {
        if (path == m_path.GetView() && origin == m_origin) return;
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
    void Reload() override { Build(); }
    void Unload() override
    {
        if (!Built()) return;
        Call(m_onDeinit);
        if (auto* module = dynamic_cast<Module*>(&GetModule())) module->DisableComponent2(kClassKey, GetKey());
    }
    VM::Context& GetContext() const override { return *m_context; }
    const Views& GetViews() const override { return m_views; }
    Strova::Reference<Strova::Object> opInvoke(Strova::Key key, Strova::Object& argument) override
    {
        if (!m_onInvoke) return Strova::Reference<Strova::Object>();
        Strova::Array<u8>& stack = m_context->GetStack();
        PushValue(stack, key.value);
        Strova::Detail::Retain<Strova::Object>(&argument);
        Strova::Object* pointer = &argument;
        PushValue(stack, pointer);
        if (!m_context->DoCall(*m_onInvoke)) return Strova::Reference<Strova::Object>();
        Strova::Object* result = PopPointer(stack);
        // The stack's reference becomes the caller's.
        Strova::Reference<Strova::Object> held(result);
        Strova::Detail::Release<Strova::Object>(result);
        return held;
    }
    const WText& GetContentFolder() const override { return m_contentFolder; }

    // Chunk
    void OnReset() override
    {
        m_enabled = true;
        m_state.Clear();
        m_stateVersion = 0;
        if (!m_path.Empty())
            Reload();
        else
            SetProgram(m_host->GetDefaultProgram().GetView(), Script::Origin::kContent);
    }
    void OnDecode(u16 version, Strova::Data::Decoder& body, bool) override
    {
        Script::StoredProgram stored;
        if (!Script::DecodeStoredProgram(version, body, stored)) return;
        m_enabled = stored.enabled;
        // A path stored in a chunk came with content.
        SetProgram(stored.path.GetView(), Script::Origin::kContent);
        // Kept byte for byte until the program takes its state itself.
        m_state = std::move(stored.state);
        m_stateVersion = stored.stateVersion;
    }
    u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        Script::EncodeStoredProgram(encoder, Script::StoredProgram{m_path, m_enabled, m_stateVersion, m_state});
        return kChunkVersion;
    }

    WText GetClassName() const override { return WText(L"StrovaVM"); }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override
    {
        // No processor script yet: the bypass passes events through.
        StrovaVM::OnRefresh(process, processor);
        m_host->BindBypass(process);
    }

private:
    bool Built() const { return m_context->GetExecutable() && m_context.Get() != &m_bindings->library->GetNullContext(); }

    template <class T> static void PushValue(Strova::Array<u8>& stack, const T& value)
    {
        const u32 at = stack.GetSize();
        stack.SetSizeForOverwrite(at + sizeof(T));
        std::memcpy(stack.GetData() + at, &value, sizeof(T));
    }
    static Strova::Object* PopPointer(Strova::Array<u8>& stack)
    {
        Strova::Object* pointer;
        const u32 at = stack.GetSize() - sizeof(pointer);
        std::memcpy(&pointer, stack.GetData() + at, sizeof(pointer));
        stack.SetSizeForOverwrite(at);
        return pointer;
    }

    void Call(const VM::Detail::ScriptFunction* function)
    {
        if (function) m_context->DoCall(*function);
    }

    void DropProgram()
    {
        if (m_context.Get() != &m_bindings->library->GetNullContext()) Release(*m_context);
        m_context = Strova::Reference<VM::Context>(m_bindings->library->GetNullContext());
        m_onDeinit = m_onUpdate = m_onInvoke = nullptr;
        m_views.Clear();
    }

    void Build()
    {
        const Strova::Tuple<WView, WView> split = Strova::File::SplitFilename(m_path.GetView());
        Strova::Array<wchar_t> description(L"Open ");
        description.Push(Strova::Get<1>(split));
        Zove::Component::Record record(*this, description.GetView());
        if (Built()) Call(m_onDeinit);
        DropProgram();
        m_contentFolder = Script::ContentFolderOf(m_path.GetView(), m_origin);
        if (!m_path.Empty())
        {
            // Each compile on its own copy: a compile registers its classes in the environment.
            Strova::Reference<VM::TBindings> environment = m_bindings->program->Clone();
            Script::GetBindingSet().bindProgram(*environment, m_contentFolder.GetView());
            VM::Compiler& compiler = *m_bindings->compiler;
            compiler.SetContentFolder(m_contentFolder.GetView());
            m_context = BuildAndRun(compiler, *environment);
            compiler.SetContentFolder(WView());
            Bind();
        }
        GetModule().MarkRecompile();
        Notify();
    }

    Strova::Reference<VM::Context> BuildAndRun(VM::Compiler& compiler, VM::TBindings& environment)
    {
        // The content folder must be known while the global code runs.
        Strova::Reference<VM::Executable> executable =
            compiler.Compile(m_path.GetView(), environment, Script::GetDevelopmentClient());
        if (!*executable)
            return Strova::Reference<VM::Context>(m_bindings->library->GetNullContext());
        Strova::Reference<VM::Context> context = executable->CreateContext();
        Confine(*context, m_contentFolder);
        context->Run();
        return context;
    }

    void Bind()
    {
        if (!Built()) return;
        const VM::Executable& executable = m_context->GetExecutable();
        const VM::Detail::ScriptFunction* onInitalise =
            VM::QueryFunction<void>(executable, Strova::Key("OnInitalise").value, VM::kGlobal);
        if (!onInitalise)
        {
            Strova::Reference<Strova::Object> error = Script::GetDevelopmentClient().GetError(m_path.GetView());
            if (error.IsNull())
                VM::Detail::PublishError(*m_bindings->pool, m_path.GetView(), 0, Strova::Array<char>("bind"),
                                         Strova::Array<char>("void OnInitalise() not found"));
            return;
        }
        m_context->DoCall(*onInitalise);
        m_onDeinit = VM::QueryFunction<void>(executable, Strova::Key("OnDeinit").value, VM::kGlobal);
        m_onUpdate = VM::QueryFunction<Strova::Object*>(executable, Strova::Key("OnUpdate").value, VM::kGlobal);
        m_onInvoke = VM::QueryFunction<Strova::Object*, Strova::Key, Strova::Object*>(
            executable, Strova::Key("OnInvoke").value, VM::kGlobal);
    }

    Script::iHost* m_host;
    Strova::Reference<Bindings> m_bindings;
    WText m_path;
    Script::Origin m_origin = Script::Origin::kUser;
    WText m_contentFolder;
    bool m_enabled = true;
    s32 m_stateVersion = 0;
    Strova::Array<u8> m_state;
    Strova::Reference<VM::Context> m_context;
    const VM::Detail::ScriptFunction* m_onDeinit = nullptr;
    const VM::Detail::ScriptFunction* m_onUpdate = nullptr;
    const VM::Detail::ScriptFunction* m_onInvoke = nullptr;
    Views m_views;
};

Zove::Component& MakeForSeam(Zove::Core::Access& access, Strova::Key key, Script::iProgram*& program)
{
    StrovaVM& component = Detail::CreateStrovaVM(access, key);
    program = &component;
    return component;
}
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
