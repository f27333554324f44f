/*
 * Keeps the chain of layer kind records and turns a kind's key into a layer. FillLayerRegistry
 * copies the factories of enabled records into a registry, and Layer::Create looks a kind up
 * through g_layerfactory, falling back to the one shared null layer when the registry is unset or
 * lacks the kind.
 */
#include "strova/glx/layer.h"

namespace Strova::RAZ::Detail
{
NullLayer g_nulllayer;
LayerRegistry* g_layerfactory = nullptr;

Layer::Class::Class(ArrayViewOfType<const char> kindName, Factory factory, bool isEnabled)
    : name(kindName), create(factory), enabled(isEnabled)
{
    // Both list pointers are constant-initialised, so records in different units can chain
    // themselves whatever order their constructors run in.
    if (st_previous)
        st_previous->next = this;
    else
        st_first = this;
    st_previous = this;
}

void FillLayerRegistry(LayerRegistry& registry)
{
    for (Layer::Class* c = Layer::Class::st_first; c; c = c->next)
        if (c->enabled) registry.Retrieve(Key(std::string_view(c->name.GetData(), c->name.GetSize()))) = c->create;
}
} // namespace Strova::RAZ::Detail

namespace Strova::RAZ::Detail
{
Layer& NullLayer::Create(const Style&, const Arguments&) { return g_nulllayer; }

Layer& Layer::Create(Key kind, const Style& style, const Arguments& arguments)
{
    const Factory* factory = g_layerfactory ? g_layerfactory->SearchValue(kind) : nullptr;
    return factory ? (*factory)(style, arguments) : NullLayer::Create(style, arguments);
}
} // namespace Strova::RAZ::Detail
