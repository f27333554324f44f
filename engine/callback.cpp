#include "engine/callback.h"

namespace Tessaline
{
namespace
{
Dispatcher g_dispatcher = nullptr;
}

Strova::Array<Strova::u8> Callback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments)
{
    return g_dispatcher ? g_dispatcher(key, arguments) : Strova::Array<Strova::u8>();
}

Dispatcher InstallDispatcher(Dispatcher dispatcher)
{
    Dispatcher old = g_dispatcher;
    g_dispatcher = dispatcher;
    return old;
}
} // namespace Tessaline
