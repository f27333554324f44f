#pragma once
// The module a drag in progress would drop, made once when the drag starts and held until it
// ends, so every drop target can test and perform the same edit. One lives in each root view
// and is found through its patch's network. Main thread only.
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "zove/module.h"

namespace Strova::RAZ
{
class Object;
class Window;
} // namespace Strova::RAZ
namespace Zove
{
class Network;
}

namespace Tessaline
{
namespace Engine
{
class Module;
}

class DragCache : public Strova::Object
{
public:
    // Listens to the desktop's drag start and end; the owner stores it in the network.
    explicit DragCache(Zove::Network& network);
    ~DragCache() override;
    DragCache(const DragCache&) = delete;
    DragCache& operator=(const DragCache&) = delete;

    // Files make the module the first path imports, samples the module the first sample
    // becomes, and a dragged module is handed on itself; anything else keeps what is held.
    void OnDragStart(Strova::RAZ::Object& source);
    void OnDragEnd(Strova::RAZ::Object& source);
    void Clear();
    // Null while idle.
    Engine::Module* GetModule() const;

    // Where the cache is kept in its network, and its (un)registration there.
    static Strova::Address GetAddress();
    void Publish();
    void Withdraw();

    Zove::Network& network;

private:
    Strova::Reference<Zove::Module> m_module;
    Strova::SignalListener<Strova::RAZ::Object&> m_start;
    Strova::SignalListener<Strova::RAZ::Object&> m_end;
};

// The module the drag in progress would drop on the network's patch; null with no drag, a drag
// that makes nothing, or no root view open on the network.
Engine::Module* GetDragModule(Zove::Network& network);
// The same for the patch shown in the window's content view.
Engine::Module* GetDragModule(Strova::RAZ::Window& window);
} // namespace Tessaline
