#pragma once
// What the editing operations share: names of the pin and module types, a retaining module
// reference, step names from a verb and a label, and the Shift test.
#include "app/interface/graph_queries.h"
#include "app/interface/structure.h"
#include "strova/system/osx/keys.h"

namespace Tessaline::EditPrivate
{
using Strova::u32;
using Pin = Zove::Core::Pin;
using CoreModule = Zove::Core::Module;
using Held = Strova::Reference<Zove::Module, false>;

inline Zove::Module& AsZove(CoreModule& module) { return static_cast<Zove::Module&>(module); }

inline bool IsChild(const Engine::Group& group, const CoreModule& module)
{
    return module.GetParent() == static_cast<const CoreModule*>(&group);
}

// Shift at the moment of an edit turns the wiring and the tidy-up off.
inline bool ShiftHeld() { return (Strova::System::GetModifierKeys() & Strova::System::kModifierShift) != 0; }

// The verb and the module's label (empty when it has none).
inline Strova::Array<wchar_t> StepName(const wchar_t* verb, Zove::Module& module)
{
    Strova::Array<wchar_t> name(verb);
    name.Push(Engine::GetLabel(module, Strova::ArrayViewOfType<const wchar_t>()).GetView());
    return name;
}
// The views bring a module carrying the marker into view once.
inline void MarkNew(Zove::Module& module)
{
    Strova::Reference<Strova::Object> marker(new (*Strova::Detail::kStandardAllocator) NewMarker(false));
    module.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<NewMarker>(), kNew), std::move(marker));
}
} // namespace Tessaline::EditPrivate
