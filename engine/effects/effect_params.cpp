/*
 * Builds the parameter descriptions that the effects hand over in their constructors, with the
 * shared flag byte applied to each, and collects them into one storage per processor. The order of
 * the entries becomes the order in which an effect later reads its values.
 */
#include "engine/effects/effect_params.h"

namespace Tessaline::Engine::Effects
{
namespace
{
using Strova::Detail::Heap;
WText Text(const wchar_t* name) { return WText(Strova::MakeView(name)); }
} // namespace

// The range is fixed at 0 to 1: an effect maps the value to its own units, and the converter deals
// with the text.
PropertiesRef Real(const wchar_t* name, float def, Zove::Param::Converter& converter)
{
    return new (Heap()) Zove::Param::Properties(Text(name), 0.0f, 1.0f, 0.0f, def, converter, kFlags);
}

PropertiesRef Enumeration(const wchar_t* name, std::initializer_list<const wchar_t*> labels, Strova::u32 def)
{
    Strova::Array<WText> texts;
    for (const wchar_t* label : labels)
        texts.Push(Text(label));
    return new (Heap()) Zove::Param::Properties(Text(name), std::move(texts), def, kFlags);
}

PropertiesRef Integer(const wchar_t* name, Strova::s32 min, Strova::s32 max, Strova::s32 def)
{
    return new (Heap()) Zove::Param::Properties(Text(name), min, max, def, kFlags);
}

PropertiesRef Boolean(const wchar_t* name, bool def)
{
    return new (Heap()) Zove::Param::Properties(Text(name), def, kFlags);
}

Zove::Param::Converter& MakeConverter(Zove::Param::ToText to, Zove::Param::FromText from)
{
    auto* pair = new (Heap()) Zove::Param::Converter(std::move(to), std::move(from));
    // This extra reference is not given back, so the converter outlives the parameters using it.
    // Each call makes another one; keep the result in a static, as Filter does.
    pair->RetainAtomic();
    return *pair;
}

Zove::Param::Allocation& AddParameters(AbstractProcessor& processor, std::initializer_list<Entry> entries)
{
    Zove::Param::Component& component = processor.AquireParameters();
    // The local reference goes away on return, so the reference handed back relies on the
    // component holding the storage after Populate.
    Strova::Reference<Zove::Param::Allocation, false> storage(new (Heap()) Zove::Param::Allocation(0));
    for (const Entry& entry : entries)
        storage->AddParam(component.GetAccess(), kChangeMask, entry.key, entry.properties);
    component.Populate(component.GetAccess(), *storage);
    return *storage;
}
} // namespace Tessaline::Engine::Effects
