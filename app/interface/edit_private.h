#pragma once
// What the editing operations share: names of the pin and module types, a retaining module
// reference, step names from a verb and a label, and the Shift test.
#include "app/interface/graph_queries.h"
#include "app/interface/structure.h"
#include "engine/groups/group.h"
#include "strova/data/encoder.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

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
// Changes the pins of a group's child (a key-split layer or merger channel taken away, a state pasted
// in place). The child's own record gives its pins back from the end and knows nothing of
// their wires, so the wires of the pins that go or move would be lost or one pin off after
// undo or redo: the group's connections are recorded on both sides of the change, which puts
// them back on the right pins.
template <class F> void ChangePinsKeepingWires(Zove::Module& child, F&& change)
{
    CoreModule* parent = child.GetParent();
    if (!parent || !parent->IsKindOf(Engine::Group::kObjectType))
    {
        change();
        return;
    }
    Engine::Group& group = static_cast<Engine::Group&>(AsZove(*parent));
    const auto record = [&group]
    {
        Strova::Array<Strova::u8> arguments;
        Strova::Data::Encoder(arguments).Append(Engine::Group::kConnect.value);
        Zove::Component::Record connections(group.GetComponent(), Strova::ArrayViewOfType<const wchar_t>(L"Connect"),
                                            arguments.GetView());
    };
    record();
    change();
    record();
}
// The views bring a module carrying the marker into view once.
inline void MarkNew(Zove::Module& module)
{
    Strova::Reference<Strova::Object> marker(new (*Strova::Detail::kStandardAllocator) NewMarker(false));
    module.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<NewMarker>(), kNew), std::move(marker));
}
} // namespace Tessaline::EditPrivate
