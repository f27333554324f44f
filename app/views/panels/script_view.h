#pragma once
// The views a script component declares: view scripts compiled with the view-side bindings,
// run, and asked for the object they build. One state per panel keeps the view's context and
// asks the panel for "Reload" when the component's program changes. Main thread.
#include "strova/core/function.h"
#include "strova/core/reference.h"
#include "strova/file/property_set.h"
#include "strova/glx/object.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/environment.h"
#include "strova/vm/library.h"

namespace Zove
{
class Component;
}

namespace Tessaline
{
// The view the component declared under the key, built for the panel; the null object when
// none can be built (no program, no such declaration, a failed build, a missing function).
Strova::Reference<Strova::RAZ::Object> CreateScriptView(Zove::Component& component, Strova::RAZ::Object& panel,
                                                        Strova::Key viewKey);

class ScriptViewState : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // The view-side names every view starts from, one per process while a state holds them:
    // core, data, files (on the resources' pool), the toolkit and the product's view domain.
    class Bindings : public Strova::Object
    {
    public:
        explicit Bindings(Strova::File::ResourcePool& resources);
        ~Bindings() override;
        static Strova::Reference<Bindings> Aquire();

        Strova::Reference<Strova::VM::Library> library;
        // The network names' null objects: the set holds them, so it must outlive them.
        Strova::Reference<Strova::Object> zove;
        Strova::Reference<Strova::File::ResourcePool> resources;
        Strova::Reference<Strova::VM::TBindings> environment;
        Strova::Reference<Strova::VM::Compiler> compiler;
    };

    ScriptViewState(Strova::RAZ::Object& panel, Strova::Key viewKey);
    ~ScriptViewState() override;
    // The panel's state, or null.
    static ScriptViewState* Find(Strova::RAZ::Object& panel);

    // The listener: asks for "Reload" when a change of the component brings a new program.
    void OnChange();

    Strova::RAZ::Object& panel;
    const Strova::Key viewKey;
    Strova::Reference<Bindings> bindings;
    Strova::Reference<Strova::IDE::Client> client;
    Strova::Reference<Zove::Component, false> component;
    Strova::File::PropertySet::Listener listener;
    Strova::u32 changeSeen = 0;
    // The id of the program's context, -1 without a program component: a new context may take
    // the freed address of the old one.
    int contextSeen = -1;
    Strova::Reference<Strova::VM::Context> view;
};

// The development environment's client of a new state, given its reload callback; the null
// client (the program's, while the environment is off) unless something is installed.
using CreateViewClient = Strova::Reference<Strova::IDE::Client> (*)(Strova::FnOfType<void()> reload);
extern CreateViewClient g_createviewclient;
} // namespace Tessaline
