#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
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
class Instance;
class ValueDisplay;

namespace Engine
{
class Module;
class ParamAddress;
} // namespace Engine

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

// -- file browser --
// The audition bar as the file browser and the preview streamer it made see it: the bar's mode
// and its two ways of playing a file. The bar (app/ui/shell/audition_bar.h) implements it.
// Main thread only.
class AuditionTarget
{
public:
    // 0 off, 1 audition a selected file, 2 and 3 open it (cycle).
    virtual Strova::u32 GetMode() const = 0;
    // Plays the sample file at the path, found through the file system and the resource pool.
    virtual bool StartAudition(const Strova::Array<wchar_t>& path) = 0;
    // Stops any preview and emits the open-file event with the path; whether a handler took it.
    virtual bool Open(const Strova::Array<wchar_t>& path) = 0;

protected:
    ~AuditionTarget() = default;
};

// The footer's audition bar as a widget.
class iAuditionBar : public Strova::RAZ::Object, public AuditionTarget
{
};

// Makes the footer's audition bar for the instance: the real bar unless a test replaces it;
// while null the footer has none.
using CreateAuditionBarFunction = Strova::Reference<iAuditionBar> (*)(Instance& instance, HintFile& hints);
extern CreateAuditionBarFunction g_createauditionbar;
// -- end --

// What the editor's own parts (the preset menu) ask of the editor that holds them. The editor
// base (app/ui/shell/editor.h) implements it; the preset menu's tests use
// testing/fake_editor_hooks.h.
class EditorHooks
{
public:
    virtual ~EditorHooks() = default;

    // The editor's module and the editor as a UI object.
    virtual Engine::Module& GetEditedModule() = 0;
    virtual Strova::RAZ::Object& GetEditorObject() = 0;
    // The editor's header height, making the header first when the editor has none.
    virtual float AquireHeaderHeight() = 0;
    // Open loads a file into the module (false when it could not); SaveAs 0 saves the preset,
    // 1 with its samples embedded.
    virtual bool Open(const Strova::Array<wchar_t>& path) = 0;
    virtual void SaveAs(Strova::u32 mode) = 0;
};
// -- audition bar: the online library's preview streamer --
class AuditionBar;

// Makes the preview streamer of a chunk that is not cached yet: it downloads the request path
// from the server into the chunk path and, once the first audio is there, calls the owner
// back (Open or StartAudition with the chunk path). The bar holds what it answers, one at a
// time. The streamer's unit installs the maker of `Lirrow::Streamer` at start-up; the bar's
// tests install testing/fake_preview_streamer.h.
class PreviewStreamerMaker
{
public:
    virtual ~PreviewStreamerMaker() = default;
    virtual Strova::Reference<Strova::Object> CreateStreamer(AuditionBar& owner, Strova::ArrayViewOfType<const char> server,
                                                             Strova::ArrayViewOfType<const char> requestPath,
                                                             const Strova::Array<wchar_t>& chunkPath) = 0;
};
inline PreviewStreamerMaker* g_previewstreamermaker = nullptr;
// -- end --
} // namespace Tessaline

namespace Tessaline
{
// -- editor base: the header's preset menu --
// What the editor's Option+Up and Option+Down ask of the first preset menu in its header (the
// preset menu, app/ui/shell/preset_menu.h, derives from it).
class PresetStepper
{
public:
    virtual ~PresetStepper() = default;
    virtual void LoadPrevious() = 0;
    virtual void LoadNext() = 0;
};
// -- end --
} // namespace Tessaline

// -- root view --
namespace Tessaline
{
class Editor;
namespace Engine
{
class Root;
}

// Makes the product's root view of the instance's root module, new and held by the caller;
// the main view puts it in its content and then decodes its view state (OnDecode(1)). The
// views' library installs it at start-up; while null there is no root view.
using CreateRootViewFunction = Editor* (*)(Instance& instance, Engine::Root& root);
inline CreateRootViewFunction g_createrootview = nullptr;
} // namespace Tessaline
// -- end --

// -- plug-in browser --
namespace Quib
{
class PrefsDialog;
}
namespace Tessaline
{
// The picture of a module version: its thumbnail (hasImage set) or a placeholder; download
// allows fetching a missing thumbnail. The thumbnail unit binds it; while null the plug-in
// browser shows no pictures.
using CreatePluginImageFunction = Strova::Reference<Strova::RAZ::Object> (*)(Strova::u64 pluginID, bool download,
                                                                             bool& hasImage);
inline CreatePluginImageFunction g_createpluginimage = nullptr;
// The "Edit VST Properties" dialog over the versions of one plug-in, owned by the pane. Its unit
// binds it; while null the browser's "Edit Properties" does nothing.
using ShowPluginPropertyEditorFunction = void (*)(Strova::RAZ::Object& pane, const Strova::Array<Strova::u64>& ids);
inline ShowPluginPropertyEditorFunction g_showpluginpropertyeditor = nullptr;
// The main view's preferences dialog as panes below it reach it (the browser's "Manage VST
// Folders"); the main view implements it.
class PrefsDialogOwner
{
public:
    virtual Quib::PrefsDialog* GetPrefsDialog() = 0;
    virtual void ShowPrefsDialog() = 0;

protected:
    ~PrefsDialogOwner() = default;
};
} // namespace Tessaline
// -- end --

// -- main view: the panes other units make --
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

namespace Tessaline
{
// The online patch library's browser pane as the main view holds it. Without a maker the
// main view holds the null pane: empty, named "Lirrow", writing and reading no state.
class iLirrowPane : public Strova::RAZ::Object
{
public:
    // The large form fills the window in the player view.
    virtual void EnableBigView(bool big) = 0;
    // A container of the pane's own where the main view puts the player button (area 1).
    virtual Strova::RAZ::Object& GetClientArea(Strova::u32 area) = 0;
    // The quick search of the pane's database view.
    virtual void StartQuickSearch() = 0;
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    virtual void Decode(Strova::Data::Decoder& decoder) = 0;
};
using CreateLirrowPaneFunction = Strova::Reference<iLirrowPane> (*)(Strova::Key domain, Strova::Key recordClass,
                                                                     const Strova::RAZ::Style& style);
inline CreateLirrowPaneFunction g_createlirrowpane = nullptr;
// The local-folders library's registration with the file types the root editor opens; the
// main view calls it once as it is made. The library's views install it; while null the
// user's folders are not indexed.
using RegisterLocalFunction = void (*)(const Strova::Array<Strova::Array<wchar_t>>& fileTypes);
inline RegisterLocalFunction g_registerlocal = nullptr;

// The assignment editor pane as the main view and the control menus' Assign use it.
class iAssignmentEditor : public Strova::RAZ::Object
{
public:
    // Shows the list of the kind (ShellHooks::kMidiAssignment, kAutomationAssignment).
    virtual void SetView(Strova::u32 kind) = 0;
    virtual void Select(const Engine::ParamAddress& address) = 0;
    virtual void StartMidiLearn(bool continuous) = 0;
    virtual void AssignAutomationID(bool continuous) = 0;
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    virtual void Decode(Strova::Data::Decoder& decoder) = 0;
};
// Null: the main view has no assignment editor pane and Assign does nothing.
using CreateAssignmentEditorFunction = Strova::Reference<iAssignmentEditor> (*)(Instance& instance, HintFile& hints);
inline CreateAssignmentEditorFunction g_createassignmenteditor = nullptr;
} // namespace Tessaline
// -- end --

// -- module views: the views' shared control filler --
namespace Tessaline
{
// Makes the parent hold one bound control per parameter of the set (the views' own limit
// applies), each in the style. The product's views install it; the module views' tests
// install testing/fake_populate_controls.h. While null the generic view shows no controls.
using PopulateControlsFunction = void (*)(Zove::Param::Component& set, Strova::RAZ::Object& parent,
                                          const Strova::RAZ::Style& style);
inline PopulateControlsFunction g_populatecontrols = nullptr;
} // namespace Tessaline
// -- end --
