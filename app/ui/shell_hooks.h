#pragma once
#include "strova/glx/object.h"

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
};

// The hooks of the nearest ancestor (the object itself included) that has them, or null.
inline ShellHooks* FindShellHooks(Strova::RAZ::Object& object)
{
    const Strova::RAZ::Object* none = Strova::Detail::NullInstance<Strova::RAZ::Object>::instance;
    for (Strova::RAZ::Object* o = &object; o && o != none; o = &o->GetParent())
        if (auto* hooks = dynamic_cast<ShellHooks*>(o)) return hooks;
    return nullptr;
}
// -- editor base: the header's transport view and the header's preset menu --
namespace Engine
{
class Module;
class Transport;
} // namespace Engine

// Makes the transport view an editor's header shows for its module's transport. Installed by
// the transport view's unit at start-up; while none is, the header has no transport view.
class TransportViewMaker
{
public:
    virtual ~TransportViewMaker() = default;
    virtual Strova::Reference<Strova::RAZ::Object> CreateTransportView(Engine::Module& module,
                                                                       Engine::Transport& transport) = 0;
};
inline TransportViewMaker* g_transportviewmaker = nullptr;

// What the editor's Option+Up and Option+Down ask of the first preset menu in its header.
class PresetStepper
{
public:
    virtual ~PresetStepper() = default;
    virtual void LoadPrevious() = 0;
    virtual void LoadNext() = 0;
};
// -- end --
} // namespace Tessaline
