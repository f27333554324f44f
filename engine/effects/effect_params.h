#pragma once
#include "engine/groups/processor.h"
#include "zove/param.h"

#include <initializer_list>

// What the effect modules share about their parameter sets: each effect fills one storage in
// its constructor (change mask 0xFF, flag byte 3) and binds it to its processor's parameter
// component.
namespace Tessaline::Engine::Effects
{
using WText = Zove::Param::WText;
using PropertiesRef = Strova::Reference<Zove::Param::Properties, false>;

constexpr Strova::u8 kFlags = 3;
constexpr Strova::u8 kChangeMask = 0xFF;

PropertiesRef Real(const wchar_t* name, float def, Zove::Param::Converter& converter);
PropertiesRef Enumeration(const wchar_t* name, std::initializer_list<const wchar_t*> labels, Strova::u32 def);
PropertiesRef Integer(const wchar_t* name, Strova::s32 min, Strova::s32 max, Strova::s32 def);
PropertiesRef Boolean(const wchar_t* name, bool def);
// A converter shared by every parameter made with it, for the life of the program.
Zove::Param::Converter& MakeConverter(Zove::Param::ToText to, Zove::Param::FromText from);

struct Entry
{
    Strova::Key key;
    PropertiesRef properties;
};

// A new storage with the entries in order, bound to the processor's parameter component.
Zove::Param::Allocation& AddParameters(AbstractProcessor& processor, std::initializer_list<Entry> entries);

// The process data of a processor routine: the parameter view SetProcessCallback made.
inline const Zove::Param::Component::View& GetView(const iComponent::ProcessInfo& info)
{
    return *static_cast<const Zove::Param::Component::View*>(info.processor);
}
} // namespace Tessaline::Engine::Effects
