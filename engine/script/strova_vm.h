#pragma once
#include "engine/groups/processor.h"
#include "engine/groups/script_seam.h"
#include "strova/core/scope.h"
#include "strova/core/tuple.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/environment.h"
#include "zove/event_stream.h"

#include <functional>

namespace Strova::File
{
class ResourcePool;
}

namespace Tessaline::Engine
{
// The script-module component: compiles and runs one program file in a context of its own,
// calls its entry points and keeps its path, enabled flag and state in the module's chunk.
// A program that came with content runs with the content bindings only (nothing outside its
// content folder) unless the user trusts that folder. Main thread.
class StrovaVM : public DynamicComponentOf<Zove::Component>, public Script::iProgram
{
public:
    using iHost = Script::iHost;
    // (view key, view file path as the program gave it, builder function name)
    using View = Strova::Tuple<Strova::Key, Strova::Array<wchar_t>, Strova::Array<char>>;
    using Views = Strova::Array<View>;

    using KeyboardState = Zove::KeyboardState<Strova::u16>;

    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kClassKey{"Tessaline::StrovaVM"};
    static constexpr Strova::Key kMacrosKey{"Tessaline::Macros"};
    static constexpr Strova::u16 kChunkVersion = Script::kChunkVersion;

    // Builds the program again, handing the old program's state to the new one.
    virtual void Reload() = 0;
    // Ends the program and removes the component from its module; nothing when it never built.
    virtual void Unload() = 0;
    // The program's context; the library's null context without a program.
    virtual Strova::VM::Context& GetContext() const = 0;
    virtual const Views& GetViews() const = 0;
    // The program's OnInvoke; the null object when it has none.
    virtual Strova::Reference<Strova::Object> opInvoke(Strova::Key key, Strova::Object& argument) = 0;
    // A view script calling its program: the argument is copied into the program's context and
    // the answer back into the view's; what cannot be copied goes as the null object.
    virtual Strova::Reference<Strova::Object> opInvokeFromUI(Strova::VM::Context& view, Strova::Key key,
                                                             Strova::Object& argument) = 0;
    // What the program's natives do: keep one view record a key, name the processor script
    // and its two functions, and have OnUpdate's result handed to the processor again.
    virtual void SetView(Strova::Key key, Strova::ArrayViewOfType<const wchar_t> path,
                         Strova::ArrayViewOfType<const wchar_t> function) = 0;
    virtual void SetProcessor(Strova::ArrayViewOfType<const wchar_t> path, Strova::ArrayViewOfType<const wchar_t> refresh,
                              Strova::ArrayViewOfType<const wchar_t> block) = 0;
    virtual void Update() = 0;
    // The processor script's context; the library's null context without one.
    virtual Strova::VM::Context& GetProcessorContext() const = 0;
    // The content folder the program is confined to ("/" at its end), empty for full bindings.
    virtual const WText& GetContentFolder() const = 0;
    // The objects the program and its views keep under (type index of Object, key): emptied
    // when a new program is set. Main thread.
    virtual Strova::Data::Dynamic& GetPropertyStore() const = 0;

    // The folder under which the product's script content lies.
    static WText GetContentPath();

    // While one is open on a thread, a component encoded there writes the state its chunk was
    // last read with instead of asking the program: a restored patch read back to be
    // compared with its stored bytes then differs only where the reading did, not where the
    // program changed its own state.
    struct StateAsReadTag;
    using StateAsRead = Strova::Detail::ScopeOf<const bool, true, StateAsReadTag>;
    // One choke a held note, lowest note first, at time 0 with the note's trigger id; the
    // state is left as it is. Audio thread.
    static void AllNoteOff(Zove::EventStream& stream, const KeyboardState& keyboard);
    // Where a program puts the pin counts it asks for: a byte array in the module's store.
    static constexpr Strova::Key kIO{"io"};

protected:
    using DynamicComponentOf<Zove::Component>::DynamicComponentOf;
};

namespace Script
{
// What programs get beyond the core library. The product installs its file, system and
// network bindings here; `content` is the folder a content program is confined to (empty for
// the user's own programs and trusted content, which get everything).
struct BindingSet
{
    void (*bindProgram)(Strova::VM::TBindings& environment, Strova::ArrayViewOfType<const wchar_t> content);
    // The network's names for processor scripts (the audio thread's domain); optional.
    void (*bindProcessor)(Strova::VM::TBindings& environment) = nullptr;
};
// Returns the set it replaces. Install before the first component is made.
BindingSet InstallBindingSet(const BindingSet& set);
const BindingSet& GetBindingSet();

// The network's script names, which a library above this one installs at start-up: `aquire`
// holds what the names need while the shared environments live, `bind` gives a set the names
// of its domain (1 program, 2 view, 4 processor), `bindContextSpecific` those of one
// component. Without them programs get the core library, `self` and the component's natives,
// processors the least of "Zove::Access" and "Zove::ProcessData".
struct NetworkBindings
{
    Strova::Reference<Strova::Object> (*aquire)() = nullptr;
    void (*bind)(Strova::u32 domain, Strova::VM::TBindings& environment) = nullptr;
    void (*bindContextSpecific)(Strova::u32 domain, Strova::VM::TBindings& environment, StrovaVM& component) = nullptr;
};
// Returns the bindings it replaces. Install before the first component is made.
NetworkBindings InstallNetworkBindings(const NetworkBindings& bindings);
const NetworkBindings& GetNetworkBindings();

// The development environment as the components use it: each component gets a client for its
// program and one for its processor, named by a group, told to forget its files, and calling
// back when one of its files changed. Off (no create function, the default): every component
// reports to the null client.
struct DevelopmentEnvironment
{
    Strova::Reference<Strova::IDE::Client> (*create)(Strova::ArrayViewOfType<const wchar_t> group) = nullptr;
    void (*setGroup)(Strova::IDE::Client& client, Strova::ArrayViewOfType<const wchar_t> group) = nullptr;
    void (*clearFiles)(Strova::IDE::Client& client) = nullptr;
    void (*setOnReload)(Strova::IDE::Client& client, std::function<void()> reload) = nullptr;
    // The pool the environment watches: the components' own pool is checked on the UI clock
    // and each program file that changed on disk is told to this pool's listeners, which mark
    // the clients holding it. Null: the Quib library's pool.
    Strova::File::ResourcePool* (*watchedPool)() = nullptr;
    // Whether the environment is on now. Null: the Quib library's IDE client is not the null
    // client.
    bool (*isOn)() = nullptr;
};
// Returns the environment it replaces. Components take their clients when they are made; one
// made while the environment was off takes them on the UI clock once it is on, and builds its
// program again so that its files and errors reach the environment.
DevelopmentEnvironment InstallDevelopmentEnvironment(const DevelopmentEnvironment& environment);

// The content folders the user trusts (a product setting): their programs keep full bindings.
void SetTrustedFolders(Strova::ArrayViewOfType<const WText> folders);
bool IsTrustedFolder(Strova::ArrayViewOfType<const wchar_t> folder);

// The content folder a program of that origin is confined to: empty for the user's own and
// trusted programs; the script content folder for programs below it; else the program's own
// folder.
WText ContentFolderOf(Strova::ArrayViewOfType<const wchar_t> path, Origin origin);

// The content folder of the program a context runs (empty when not confined).
Strova::ArrayViewOfType<const wchar_t> ContentFolderOf(const Strova::VM::Context* context);
// Holds a script view's context to its component's content folder (`GetContentFolder`), as
// the program is: the file names that ask `ContentFolderOf` read and write only below it.
// An empty folder ends the confinement; the context's teardown ends it too.
void ConfineView(Strova::VM::Context& context, Strova::ArrayViewOfType<const wchar_t> folder);

// A run's runtime error, shown where compile errors show: the message on the file and line
// the run stopped at, published on the pool. Errors of other stages are left alone.
void PublishAbort(Strova::File::ResourcePool& pool, const Strova::VM::Context& context, const Strova::VM::Error& error);
} // namespace Script

namespace Detail
{
// Makes the component on the module's access, as a persistent component with the key.
StrovaVM& CreateStrovaVM(Zove::Core::Access& access, Strova::Key key);
// Routes the groups' script seam to this component.
void InstallStrovaVM();
} // namespace Detail
} // namespace Tessaline::Engine
