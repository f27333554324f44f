#pragma once
#include "engine/groups/processor.h"
#include "engine/groups/script_seam.h"
#include "strova/core/tuple.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/environment.h"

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
    // The content folder the program is confined to ("/" at its end), empty for full bindings.
    virtual const WText& GetContentFolder() const = 0;

    // The folder under which the product's script content lies.
    static WText GetContentPath();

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
};
// Returns the set it replaces. Install before the first component is made.
BindingSet InstallBindingSet(const BindingSet& set);
const BindingSet& GetBindingSet();

// The development environment's client every component reports to; the null client (the
// default) while the environment is off.
void SetDevelopmentClient(Strova::IDE::Client* client);
Strova::IDE::Client& GetDevelopmentClient();

// The content folders the user trusts (a product setting): their programs keep full bindings.
void SetTrustedFolders(Strova::ArrayViewOfType<const WText> folders);
bool IsTrustedFolder(Strova::ArrayViewOfType<const wchar_t> folder);

// The content folder a program of that origin is confined to: empty for the user's own and
// trusted programs; the script content folder for programs below it; else the program's own
// folder.
WText ContentFolderOf(Strova::ArrayViewOfType<const wchar_t> path, Origin origin);

// The content folder of the program a context runs (empty when not confined).
Strova::ArrayViewOfType<const wchar_t> ContentFolderOf(const Strova::VM::Context* context);
} // namespace Script

namespace Detail
{
// Makes the component on the module's access, as a persistent component with the key.
StrovaVM& CreateStrovaVM(Zove::Core::Access& access, Strova::Key key);
// Routes the groups' script seam to this component.
void InstallStrovaVM();
} // namespace Detail
} // namespace Tessaline::Engine
