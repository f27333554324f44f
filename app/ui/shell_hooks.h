#pragma once
#include "strova/glx/object.h"

namespace Zove
{
class Module;
namespace Param
{
class Component;
}
} // namespace Zove

namespace Tessaline
{
class HintFile;
class ValueDisplay;

namespace Engine
{
class ParamAddress;
}

// What the product's widgets ask of the main view they live in. The main view implements it;
// widgets find it on their nearest ancestor that does (FindShellHooks).
class ShellHooks
{
public:
    // Assignment kinds of the assignment editor.
    static constexpr Strova::u32 kMidiAssignment = 0, kAutomationAssignment = 1;

    virtual ~ShellHooks() = default;

    // The main view's value read-out, or null.
    virtual ValueDisplay* GetValueDisplay() = 0;
    // The main view's hint sheet ("tessaline-hints.txt"), or null.
    virtual HintFile* GetHints() = 0;
    // From a control's context menu: shows the assignment editor on the kind, selects the
    // control's parameter and starts MIDI learn (kind 0) or assigns an automation ID (kind 1).
    virtual void AssignFromContextMenu(Strova::RAZ::Object& control, Strova::u32 kind) = 0;

    // The assignment editor.
    virtual void Select(const Engine::ParamAddress& address) = 0;
    virtual void SetView(Strova::u32 kind) = 0;
    virtual void StartMidiLearn(bool flag) = 0;
    virtual void AssignAutomationID(bool flag) = 0;

    // -- parameter-bound controls --
    // The main view's module: controls offer assignments only for its own parameters. Null: none.
    virtual const Zove::Module* GetMainModule() { return nullptr; }
    // The controller (kind 0) or automation number (kind 1) the assignment manager holds for
    // the parameter, or -1 when none.
    virtual Strova::s32 GetAssignment(const Zove::Param::Component&, Strova::u32 /*index*/, Strova::u32 /*kind*/) { return -1; }
    // Removes that assignment.
    virtual void Unassign(const Zove::Param::Component&, Strova::u32 /*index*/, Strova::u32 /*kind*/) {}
    // -- end --
};

// The hooks of the nearest ancestor (the object itself included) that has them, or null.
inline ShellHooks* FindShellHooks(Strova::RAZ::Object& object)
{
    const Strova::RAZ::Object* none = Strova::Detail::NullInstance<Strova::RAZ::Object>::instance;
    for (Strova::RAZ::Object* o = &object; o && o != none; o = &o->GetParent())
        if (auto* hooks = dynamic_cast<ShellHooks*>(o)) return hooks;
    return nullptr;
}
} // namespace Tessaline
