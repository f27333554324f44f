#pragma once
// Stands in for the view and editor libraries the editor initialisation registers (module
// views, the engines' editors, the module a dropped sample becomes) until they exist: each
// call is recorded with what it was given and answered with a fresh view, or for a sample
// with an audio deck from the network's factory; the generic view's handlers record and
// leave its messages unhandled. Installed while it lives. Header only; users
// link app.
#include "app/editor_init.h"
#include "dsp/sample.h"
#include "engine/groups/factory_table.h"

#include <string>
#include <vector>

namespace Testing
{
class FakeModuleViews
{
public:
    struct View : Strova::Object
    {
        explicit View(std::string n) : name(std::move(n)) {}
        std::string name;
    };
    // One call: the view made, the module it is for (the network, for a sample), and what
    // else it was given (the root view, the audition module, the instance or the sample).
    struct Call
    {
        std::string name;
        const void* module = nullptr;
        const void* with = nullptr;
    };

    FakeModuleViews()
    {
        Current() = this;
        using Module = Tessaline::Engine::Module;
        Tessaline::ModuleViewServices views;
        views.createModuleFromSample = [](Zove::Network& network, const DSP::Sample& sample) -> Module&
        {
            Current()->calls.push_back({"module from sample", &network, &sample});
            return *Tessaline::Engine::CreateModule(network, Strova::Key("AudioDeck"));
        };
        views.createGroupView = [](Strova::Object& root, Module& module) -> Strova::Object&
        { return Make("group view", module, &root); };
        views.createAudioDeckView = [](Module& module) -> Strova::Object&
        { return Make("audio deck view", module); };
        views.createEventPlayerView = [](Module& module) -> Strova::Object&
        { return Make("event player view", module); };
        views.createKeySplitView = [](Module& module) -> Strova::Object&
        { return Make("key split view", module); };
        views.createPluginView = [](Module& module) -> Strova::Object&
        { return Make("plugin view", module); };
        views.createMixerView = [](Module& module) -> Strova::Object& { return Make("mixer view", module); };
        views.createXfadeView = [](Module& module) -> Strova::Object& { return Make("xfade view", module); };
        views.createBandSplitView = [](Module& module) -> Strova::Object&
        { return Make("band split view", module); };
        views.createScopeView = [](Module& module) -> Strova::Object& { return Make("scope view", module); };
        views.createEventMonitorView = [](Module& module) -> Strova::Object&
        { return Make("event monitor view", module); };
        views.createEventProcessorView = [](Module& module) -> Strova::Object&
        { return Make("event processor view", module); };
        views.createFerriskEditor = [](Module& module,
                                       Tessaline::Engine::Audition& audition) -> Strova::Object&
        { return Make("ferrisk editor", module, &audition); };
        views.createOriscaEditor = [](OriscaX::Engine& engine) -> Strova::Object&
        { return Make("orisca editor", static_cast<const void*>(&engine), nullptr); };
        views.createZirvEditor = [](Zirv::Engine& engine, Tessaline::Instance& instance) -> Strova::Object&
        { return Make("zirv editor", static_cast<const void*>(&engine), &instance); };
        views.updateGenericView = [](Strova::Object& view)
        { Current()->calls.push_back({"generic view update", &view, nullptr}); };
        views.genericViewMessage = [](Strova::Object& view, Strova::RAZ::Object& source, Strova::RAZ::Msg&)
        {
            Current()->calls.push_back({"generic view message", &view, &source});
            return false;
        };
        m_previous = Tessaline::InstallModuleViewServices(views);
    }
    ~FakeModuleViews()
    {
        Tessaline::InstallModuleViewServices(m_previous);
        Current() = nullptr;
    }
    FakeModuleViews(const FakeModuleViews&) = delete;
    FakeModuleViews& operator=(const FakeModuleViews&) = delete;

    std::vector<Call> calls;
    std::vector<Strova::Reference<View>> views;

private:
    static FakeModuleViews*& Current()
    {
        static FakeModuleViews* current = nullptr;
        return current;
    }
    static Strova::Object& Make(std::string name, Tessaline::Engine::Module& module,
                                const void* with = nullptr)
    {
        return Make(std::move(name), static_cast<const void*>(&module), with);
    }
    static Strova::Object& Make(std::string name, const void* module, const void* with)
    {
        Current()->calls.push_back({name, module, with});
        auto* view = new (*Strova::Detail::kStandardAllocator) View(std::move(name));
        Current()->views.emplace_back(view);
        return *view;
    }

    Tessaline::ModuleViewServices m_previous;
};
} // namespace Testing
