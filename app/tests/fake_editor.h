#pragma once
// Stands in for the editor libraries above the product instance (main view, product views,
// the structure model's bulk action) until they exist: each call is recorded as a line and
// answered with a fresh object. Installed while it lives. Header only; users link app.
#include "app/services.h"

#include <string>
#include <vector>

namespace Testing
{
class FakeEditor
{
public:
    // A view the fake made, named after the call that made it.
    struct View : Strova::Object
    {
        explicit View(std::string n) : name(std::move(n)) {}
        std::string name;
    };

    // With false, createBulkAction answers null, as for a network without a structure model.
    explicit FakeEditor(bool structure = true) : m_structure(structure)
    {
        Current() = this;
        Tessaline::EditorServices services;
        services.createMainView = [](Tessaline::Instance&, Tessaline::Engine::Root&) { return Make("main view"); };
        services.createPlayerView = [](Tessaline::Instance&, Tessaline::Engine::Root&) { return Make("player view"); };
        services.createRootView = [](Tessaline::Instance&, Tessaline::Engine::Root&) { return Make("root view"); };
        services.setMainStyle = [](Strova::Object& view) { Record("main style " + Name(view)); };
        services.registerNimbrelExtensions = []() { Record("nimbrel extensions"); };
        services.createPluginBrowser = [](Strova::Object& view, bool effects)
        { return Strova::Reference<Strova::Object>(Make(std::string("plugin browser ") + Name(view) + (effects ? " effects" : ""))); };
        services.addSidePane = [](Strova::Object& view, Strova::Object& pane, Strova::ArrayViewOfType<const char> name)
        { Record("side pane " + Name(view) + " " + Name(pane) + " " + std::string(name.data, name.size)); };
        services.createBulkAction = [](Zove::Network&) -> Strova::Reference<Strova::Object>
        {
            Record("bulk action");
            if (!Current()->m_structure) return {};
            return Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) BulkAction());
        };
        m_previous = Tessaline::InstallEditorServices(services);
    }
    ~FakeEditor()
    {
        Tessaline::InstallEditorServices(m_previous);
        Current() = nullptr;
    }
    FakeEditor(const FakeEditor&) = delete;
    FakeEditor& operator=(const FakeEditor&) = delete;

    // Records "bulk action released" when the store lets it go.
    struct BulkAction : Strova::Object
    {
        ~BulkAction() override { Record("bulk action released"); }
    };

    std::vector<std::string> calls;
    std::vector<Strova::Reference<View>> views;

private:
    static FakeEditor*& Current()
    {
        static FakeEditor* current = nullptr;
        return current;
    }
    static void Record(std::string line)
    {
        if (Current()) Current()->calls.push_back(std::move(line));
    }
    static std::string Name(Strova::Object& object)
    {
        auto* view = dynamic_cast<View*>(&object);
        return view ? view->name : "?";
    }
    static Strova::Object* Make(std::string name)
    {
        Record(name);
        auto* view = new (*Strova::Detail::kStandardAllocator) View(std::move(name));
        Current()->views.emplace_back(view);
        return view;
    }

    bool m_structure;
    Tessaline::EditorServices m_previous;
};
} // namespace Testing
