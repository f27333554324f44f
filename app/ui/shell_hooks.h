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
} // namespace Tessaline

// -- preference pages --
namespace Tessaline
{
class AudioDialog;
class MidiDialog;

// The handlers of the device pages of the preferences dialog: they fill the pages' values and
// lists and apply the user's choices. The main view implements them; the pages find them on
// their dialog's parent or its nearest ancestor that does (FindPrefsPageHandlers).
class PrefsPageHandlers
{
public:
    virtual ~PrefsPageHandlers() = default;

    // The page's first attach to a window: lays out its widgets.
    virtual void OnAttachWindow(AudioDialog& page) = 0;
    virtual void OnAttachWindow(MidiDialog& page) = 0;
    // Every update of the page: its values, lists and selections.
    virtual void OnUpdate(AudioDialog& page) = 0;
    virtual void OnUpdate(MidiDialog& page) = 0;
    // Every message that reaches the page; true when handled.
    virtual bool OnMessage(AudioDialog& page, Strova::RAZ::Object& source, Strova::RAZ::Msg& message) = 0;
    virtual bool OnMessage(MidiDialog& page, Strova::RAZ::Object& source, Strova::RAZ::Msg& message) = 0;
};

inline PrefsPageHandlers* FindPrefsPageHandlers(Strova::RAZ::Object& object)
{
    const Strova::RAZ::Object* none = Strova::Detail::NullInstance<Strova::RAZ::Object>::instance;
    for (Strova::RAZ::Object* o = &object; o && o != none; o = &o->GetParent())
        if (auto* handlers = dynamic_cast<PrefsPageHandlers*>(o)) return handlers;
    return nullptr;
}
} // namespace Tessaline
// -- end --
