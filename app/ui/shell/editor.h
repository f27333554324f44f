#pragma once
// The base of every module editor: it keeps its view state inside its module's property set
// (so the state travels with presets, projects, undo and snapshots), restores it once when
// first shown, follows the set through reset, decode and encode, carries an optional header
// bar and a "Downloading" overlay, and offers the file commands, the recent files, the file
// menu, the file shortcuts and file drops. Main thread only.
#include "app/ui/shell_hooks.h"
#include "strova/core/function.h"
#include "strova/core/object_of.h"
#include "strova/core/signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"

namespace Zove
{
class Module;
}

namespace Tessaline
{
namespace Engine
{
class Module;
}

// Where an editor is shown; the host views define the values above 0 and the editor passes
// them on unchanged.
enum ViewContext : Strova::u32
{
    kViewContextNone = 0,
};

// Its own parts (the header's preset menu) reach it as EditorHooks.
class Editor : public Strova::RAZ::Object, public EditorHooks
{
public:
    static const Strova::ObjectClass kObjectType;
    class Header;
    struct Private;
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using WText = Strova::Array<wchar_t>;
    using FileTypes = Strova::Array<WText>;

    enum SaveMode : Strova::u32
    {
        kSaveAlone = 0,
        // The module and its sample files in one monolith container.
        kSaveEmbed = 1,
        // The sample files copied beside the new file, their paths rewritten, then saved.
        kSaveCollate = 2,
    };

    // Sent by the editor to itself at first initialisation, and by a host view that moves an
    // existing editor to a new place.
    using SetViewContext = Strova::RAZ::MsgType<Strova::Key("SetViewContext").value, ViewContext,
                                                Strova::Key("context").value, Strova::Flags<Strova::u8>,
                                                Strova::Key("flags").value>;
    // The application's file menu opening at the root editor (context: the key of "File"), and
    // the slot menu's "Actions". Its own key: the record-database view's "PopulateMenu" carries
    // the same two arguments, and neither view may take the other's.
    using PopulateMenu = Strova::RAZ::MsgType<Strova::Key("EditorPopulateMenu").value, Strova::Key,
                                              Strova::Key("context").value, Strova::RAZ::Menu&, Strova::Key("menu").value>;
    static constexpr Strova::Key kEditorOpened{"EditorOpened"};
    // The editor's object property naming what it saves, a WView ("Preset" when unanswered).
    static constexpr Strova::Key kDocumentKind{"DocumentKind"};
    static constexpr Strova::Key kFileContext{"File"};
    // The library settings' sub-store of recent files, one list per module class.
    static constexpr Strova::Key kRecentKey{"Editor/Recent"};
    static constexpr Strova::u32 kMaximumRecent = 16;
    // A module's own default folder (ending in "/"), kept in its object store under the empty
    // key; without one the folder is the module's user presets folder.
    using DefaultFolderFn = Strova::ObjectOf<Strova::FnOfType<Strova::Array<wchar_t>(Engine::Module&)>>;

    Editor(Engine::Module& module, Strova::u32 flags);
    ~Editor() override;

    // First-time initialisation by the view that places the editor.
    void Initalise(ViewContext context, Strova::u8 flags);
    Header& EnableHeader();
    bool HasHeader() const;
    // Resets the module inside a "Reset" transaction; the reset notification resets the view.
    void Reset();

    // File commands.
    FileTypes GetSupportedFileTypes() const;
    bool Open(WView path);
    // The open dialog, then Open with the chosen path.
    void Open();
    void Save();
    void Save(WView path);
    void SaveAs(SaveMode mode);
    void SavePreset();
    void PopulateFileMenu(Strova::RAZ::Menu& menu);

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // The view returns to its default state.
    virtual void OnReset() {}
    // Writes the view state into the module's property set.
    virtual void OnEncode() const {}
    // Reads the view state back; true when a state was found and applied.
    virtual bool OnDecode(Strova::u32 /*changeContext*/) { return false; }
    // Appends the module's own extension; derived editors add their import formats.
    virtual void OnGetSupportedFileTypes(FileTypes& types) const;
    // True when the derived editor opened the file itself.
    virtual bool OnOpen(WView /*path*/) { return false; }

    // What the header's preset menu asks of its editor.
    Engine::Module& GetEditedModule() override { return module; }
    Strova::RAZ::Object& GetEditorObject() override { return *this; }
    float AquireHeaderHeight() override;
    bool Open(const WText& path) override { return Open(path.GetView()); }
    void SaveAs(Strova::u32 mode) override { SaveAs(static_cast<SaveMode>(mode)); }

    Engine::Module& GetModule() const { return module; }
    Strova::u32 GetFlags() const { return flags; }

    Engine::Module& module;
    const Strova::u32 flags;
    Header* header;
    bool initialised = false;
    // Set by the frame that shows the editor too small to take input (a structure node, a
    // reduced rack slot). Its view state then holds nothing its user chose, and it writes none:
    // another editor of the module (the edit panel's) keeps what it stored.
    bool reduced = false;
    Strova::SignalListener<Strova::u32> registryListener;
};

// The bar at the editor's top: the editor's tools on the left (taking the remaining width),
// the transport when the module has one, and a container at the right end.
class Editor::Header : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    explicit Header(Editor& editor);
    ~Header() override;
    bool OnMessage(Strova::RAZ::Object&, Strova::RAZ::Msg&) override { return false; }

    Strova::RAZ::Object left;
    Strova::RAZ::Object right;
    Editor& editor;
};

// Proposes a name (the module's file, or its default folder and label), shows the save
// dialog and calls the saver with the chosen path; the path saved, or empty.
// A save the user asked for that failed: a notification from the source, naming the path.
void SayNotSaved(Strova::RAZ::Object& source, Editor::WView path);

Strova::Array<wchar_t> ExportAs(const Engine::Module& module, Editor::WView title, Editor::WView extension,
                                const Strova::FnOfType<bool(Editor::WView)>& saver);
} // namespace Tessaline
