/*
 * Builds the widget tree a script declares for a view: finds the view's source relative to the
 * script's program, compiles and runs it, calls the declared function and hands over the
 * RAZ::Object it returns. Each panel stores one ScriptViewState, found again at the next build,
 * which listens to the component's module and sends "Reload" to the panel when the script has
 * another context. Compiler, libraries and the common binding set live in a Bindings object that
 * the states share. A step that fails gives NullView(), and where an error is at hand it is
 * published.
 */
#include "app/views/panels/script_view.h"

#include "engine/script/strova_vm.h"
#include "engine/vm/library.h"
#include "engine/vm/product.h"
#include "quib/library.h"
#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/log.h"
#include "strova/glx/message.h"
#include "strova/vm/compiler/build_and_run.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/file_bindings.h"
#include "strova/vm/framework/raz_namespace.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/core.h"
#include "zove/module.h"

#include <cstring>
#include <mutex>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
namespace VM = Strova::VM;
using Strova::Address;
using Strova::Key;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

// The default drops the reload callback and returns the null client, so the client side never asks
// for a rebuild.
CreateViewClient g_createviewclient = [](Strova::FnOfType<void()>) {
    return Strova::Reference<Strova::IDE::Client>(&Strova::IDE::Client::GetNull());
};

const Strova::ObjectClass ScriptViewState::kObjectType(&Strova::Object::kObjectType,
                                                       &Strova::RunTimeTypeIndex<ScriptViewState>::value,
                                                       "Tessaline::ScriptViewState", Key("Tessaline::ScriptViewState"));

namespace
{
constexpr ZoveVM::Domain kViewDomain = 2;

Address StateAddress() { return Address(Strova::Data::Detail::TypeIndexOf<ScriptViewState>(), Key("")); }

// Holds a plain pointer, not a counted one: the references handed out by Aquire() decide the life
// of the object, and its destructor clears this slot so that the next Aquire() makes a new one.
ScriptViewState::Bindings*& Shared()
{
    static ScriptViewState::Bindings* shared = nullptr;
    return shared;
}

// A view set in the shared order; a content folder confines its file names.
void FillViewSet(VM::TBindings& environment, Strova::File::ResourcePool& resources, WView content)
{
    VM::BindCore(environment);
    const VM::Detail::Type* dynamic = Strova::DataVM::Bind(environment);
    Strova::FileVM::Bind(resources, environment, dynamic, content);
    Strova::GLXVM::Bind(environment);
    TessalineVM::Bind(kViewDomain, environment);
}

Strova::Reference<Strova::File::ResourcePool> ViewResources()
{
    if (Quib::Library* library = Quib::Library::Get()) return Strova::Reference<Strova::File::ResourcePool>(&library->GetResources());
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    {
        Strova::File::FileSystem::Lock lock(*files);
        Strova::File::CreateStandardLocator()->Attach(lock, false);
    }
    return Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("views"), *files);
}

Strova::Reference<RAZ::Object> NullView() { return Strova::Reference<RAZ::Object>(); }

// A widget callback that stops a view shows why on its file and line, as its builder does:
// no call of the view's returns to tell it otherwise.
void InstallStopReport()
{
    // Bindings may be made more than once, but the report must be installed once: a second time,
    // previous would be this very callback and it would call itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        VM::Detail::HostLink link = VM::Detail::GetHostLink();
        static void (*previous)(VM::Context&, const VM::Error&) = nullptr;
        previous = link.stopped;
        link.stopped = [](VM::Context& context, const VM::Error& error) {
            if (ScriptViewState::Bindings* shared = Shared())
                Engine::Script::PublishAbort(*shared->resources, context, error);
            if (previous) previous(context, error);
        };
        VM::Detail::SetHostLink(link);
    });
}

int ContextId(Zove::Component& component)
{
    auto* script = dynamic_cast<Engine::StrovaVM*>(&component);
    return script ? script->GetContext().GetId() : -1;
}
} // namespace

ScriptViewState::Bindings::Bindings(Strova::File::ResourcePool& pool)
    : library(VM::AquireLibrary()), zove(ZoveVM::AquireLibrary()), resources(&pool), environment(VM::TBindings::Create()),
      compiler(VM::Compiler::Create(pool))
{
    FillViewSet(*environment, pool, WView());
    InstallStopReport();
}

ScriptViewState::Bindings::~Bindings() { Shared() = nullptr; }

Strova::Reference<ScriptViewState::Bindings> ScriptViewState::Bindings::Aquire()
{
    Bindings*& shared = Shared();
    if (!shared) shared = new (*Strova::Detail::kStandardAllocator) Bindings(*ViewResources());
    return Strova::Reference<Bindings>(shared);
}

ScriptViewState::ScriptViewState(RAZ::Object& panel_, Key viewKey_)
    : panel(panel_), viewKey(viewKey_), bindings(Bindings::Aquire()),
      view(&bindings->library->GetNullContext())
{
    m_class = &kObjectType;
    RAZ::Object* target = &panel_;
    client = g_createviewclient([target] {
        RAZ::Event::Send(*target, *target, Key("Reload"), Strova::Data::Dynamic());
        target->Update();
    });
    listener = [this](Strova::u32) { OnChange(); };
}

ScriptViewState::~ScriptViewState()
{
    // The context goes first, while the bindings that hold its library and compiler are still
    // there.
    view = Strova::Reference<VM::Context>();
}

ScriptViewState* ScriptViewState::Find(RAZ::Object& panel)
{
    Strova::Object* found = nullptr;
    panel.OnQueryObject(StateAddress(), found);
    return found && found->Is<ScriptViewState>() ? static_cast<ScriptViewState*>(found) : nullptr;
}

// The signal is the whole module's, so two tests narrow it down: the component's change count must
// have moved, and its context id must differ. A changed value that takes the count from 7 to 8 in
// the same context stops at the second test.
void ScriptViewState::OnChange()
{
    if (component.IsNull()) return;
    if (component->GetChangeCount() == changeSeen) return;
    changeSeen = component->GetChangeCount();
    const int context = ContextId(*component);
    if (context == contextSeen) return;
    contextSeen = context;
    RAZ::Event::Send(panel, panel, Key("Reload"), Strova::Data::Dynamic());
    panel.Update();
}

Strova::Reference<RAZ::Object> CreateScriptView(Zove::Component& component, RAZ::Object& panel, Key viewKey)
{
    ScriptViewState* state = ScriptViewState::Find(panel);
    if (!state)
    {
        state = new (*Strova::Detail::kStandardAllocator) ScriptViewState(panel, viewKey);
        // Stored under the address Find() queries, so the next build in this panel reuses the
        // state, and its viewKey stays that of the first call.
        panel.OnStoreObject(StateAddress(), Strova::Reference<Strova::Object>(state));
    }
    Strova::Debug::Print(RAZ::log, "create view");

    auto* script = dynamic_cast<Engine::StrovaVM*>(&component);
    state->component = &component;
    state->listener.Connect(component.GetModule().GetMetaData().GetSignal());
    // One less than the count, so the first notice gets past the count test and the context ids
    // are compared even if nothing has been counted since: with 5 it stores 4.
    state->changeSeen = component.GetChangeCount() - 1;
    state->contextSeen = ContextId(component);
    VM::Context& nullContext = state->bindings->library->GetNullContext();
    // Drops the former context now, so the returns before the build do not leave the state holding
    // an old view.
    state->view = &nullContext;
    if (!script || &script->GetContext() == &nullContext) return NullView();

    const Engine::StrovaVM::View* declared = nullptr;
    for (const Engine::StrovaVM::View& entry : script->GetViews())
        if (!declared && Strova::Get<0>(entry) == state->viewKey) declared = &entry;
    if (!declared) return NullView();

    const WText& program = script->GetProgram();

    // Content is held to its folder: a set of its own with confined file names, never the
    // shared one, whose file names reach everywhere.
    const WText& folder = script->GetContentFolder();
    Strova::Reference<VM::TBindings> environment;
    // A clone, because the script's own bindings are added below and must not reach the shared
    // set.
    if (folder.Empty())
        environment = state->bindings->environment->Clone();
    else
    {
        environment = VM::TBindings::Create();
        FillViewSet(*environment, *state->bindings->resources, folder.GetView());
    }
    TessalineVM::BindContextSpecific(kViewDomain, *environment, *script);

    const WText path = Strova::File::ResolveRelativePath(Strova::Get<0>(Strova::File::SplitFilename(program.GetView())),
                                                         Strova::Get<1>(*declared).GetView());
    VM::Compiler& compiler = *state->bindings->compiler;
    // The compiler is shared by all views, so the folder is set for this one build and cleared
    // right after it; left in place it would apply to the next view too.
    compiler.SetContentFolder(folder.GetView());
    state->view = VM::Detail::BuildAndRunImpl(path.GetView(), compiler, *environment, *state->client);
    compiler.SetContentFolder(WView());
    if (!folder.Empty()) Engine::Script::ConfineView(*state->view, folder.GetView());
    if (state->view.Get() == &nullContext) return NullView();
    // Global code that stopped leaves a program that is not asked to build: it shows why.
    if (const VM::Error* error = state->view->GetError())
    {
        Engine::Script::PublishAbort(*state->bindings->resources, *state->view, *error);
        return NullView();
    }

    const Strova::Array<char>& function = Strova::Get<2>(*declared);
    // Looked up by name and by return type, so a function of that name returning something else
    // counts as not found.
    const VM::Detail::ScriptFunction* builder = VM::QueryFunction<RAZ::Object*>(
        state->view->GetExecutable(), Key(std::string_view(function.GetData(), function.GetSize())).value, VM::kGlobal);
    if (!builder)
    {
        Strova::Array<char> message(Strova::ArrayViewOfType<const char>("RAZ::Object "));
        message += function.GetView();
        message += Strova::ArrayViewOfType<const char>("() not found");
        VM::Detail::PublishError(*state->bindings->resources, path.GetView(), 0,
                                 Strova::Array<char>(Strova::ArrayViewOfType<const char>("bind")), std::move(message));
        return NullView();
    }
    RAZ::AnimationScope still(false);
    Strova::Array<Strova::u8>& stack = state->view->GetStack();
    if (!state->view->DoCall(*builder))
    {
        if (const VM::Error* error = state->view->GetError())
            Engine::Script::PublishAbort(*state->bindings->resources, *state->view, *error);
        return NullView();
    }
    RAZ::Object* built = nullptr;
    // The returned pointer is the last thing on the stack, read as bytes and then popped: with a
    // stack of 24 bytes and 8-byte pointers it is read from offset 16, and the size falls to 16.
    std::memcpy(&built, stack.GetData() + stack.GetSize() - sizeof(built), sizeof(built));
    stack.SetSizeForOverwrite(stack.GetSize() - sizeof(built));
    // The stack held one reference, which the caller's reference takes over.
    Strova::Reference<RAZ::Object> result(built);
    // Only after result has taken its own reference: a count of 1 goes to 2 and back to 1, where
    // releasing first could destroy the object. A null result has nothing to release.
    if (built) Strova::Detail::Release<RAZ::Object>(built);
    return result;
}
} // namespace Tessaline
