/*
 * Takes the place of the global transport view maker while it lives, answers a request with a bare
 * object and keeps the arguments and result in call order.
 */
#pragma once
// Records the transport views an editor's header asks for, and makes plain objects for them.
#include "app/ui/shell_hooks.h"

#include <vector>

namespace Testing
{
class FakeTransportViewMaker final : public Tessaline::TransportViewMaker
{
public:
    // Plain pointers that keep nothing alive: view is good while the returned reference or another
    // owner holds the object.
    struct Made
    {
        Tessaline::Engine::Module* module;
        Tessaline::Engine::Transport* transport;
        Strova::RAZ::Object* view;
    };
    // Makers may nest if the last one made is the first destroyed, since the destructor puts
    // previous back.
    FakeTransportViewMaker() : previous(Tessaline::g_transportviewmaker) { Tessaline::g_transportviewmaker = this; }
    ~FakeTransportViewMaker() override { Tessaline::g_transportviewmaker = previous; }
    // A copy would not be the installed maker, yet its destructor would restore previous too
    // early.
    FakeTransportViewMaker(const FakeTransportViewMaker&) = delete;
    FakeTransportViewMaker& operator=(const FakeTransportViewMaker&) = delete;

    Strova::Reference<Strova::RAZ::Object> CreateTransportView(Tessaline::Engine::Module& module,
                                                               Tessaline::Engine::Transport& transport) override
    {
        Strova::Reference<Strova::RAZ::Object> view(new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Object());
        made.push_back({&module, &transport, view.Get()});
        return view;
    }

    std::vector<Made> made;

private:
    Tessaline::TransportViewMaker* previous;
};
} // namespace Testing
