#pragma once
// The main window view: the whole content of an editor window. The product view (root or
// player view) sits beside a side bar of panes (Lirrow, Files, the assignment editor, History
// and whatever the dispatcher adds), with the header's undo, redo, value read-out and info
// buttons, the hint pane, the main menu, the preferences and missing-samples dialogs. Its
// state travels with the instance; the last pane and folder are kept in the library settings.
// Main thread only.
#include "app/ui/shell_hooks.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/split.h"

namespace Quib
{
class PrefsDialog;
}

namespace Tessaline
{
class FileBrowser;
class Control;

class MainView : public Strova::RAZ::Split, public ShellHooks, public PrefsDialogOwner
{
public:
    static const Strova::ObjectClass kObjectType;
    // The key of both stored records: the view state in the instance's state and the last
    // pane and folder in the library settings.
    static constexpr Strova::Key kStateKey{Strova::u32(884438700u)};

    // The main view of the instance's engine module; its product view comes from the
    // dispatcher (key 9).
    static Strova::Reference<MainView> Create(Instance& instance, Engine::Module& module);

    MainView(Instance& instance, Engine::Module& module);
    ~MainView() override;

    // Registers a pane with a tab of the style; its tab hint is the name's key in the file.
    virtual void AddSidePane(const Strova::RAZ::Style& style, Strova::RAZ::Object& pane, HintFile& hints,
                             Strova::ArrayViewOfType<const char> name) = 0;
    virtual iLirrowPane& GetDatabaseView() = 0;
    virtual FileBrowser& GetFileBrowser() = 0;
    // Null while no assignment editor is installed.
    virtual iAssignmentEditor* GetAssignmentEditor() = 0;
    // Null before the first attachment to a window.
    Quib::PrefsDialog* GetPrefsDialog() override = 0;
    // Shows the pane in the side bar; an object that is not a pane changes nothing.
    virtual void ShowSidePane(Strova::RAZ::Object& pane) = 0;

    Instance& instance;
    Engine::Module& module;
};

// From a control's context menu: the assignment editor on the kind (ShellHooks), the control's
// parameter selected, then MIDI learn (kind 0) or automation-ID assignment (any other).
void Assign(MainView& view, Control& control, Strova::u32 kind);

// -- the stored records --
// What the view state is made of besides the main view's own bytes; each part reads and
// writes its own field.
class ViewStateParts
{
public:
    virtual ~ViewStateParts() = default;
    // Field 1: the preferences dialog (16 bits).
    virtual void EncodePrefs(Strova::Data::Encoder& encoder) const = 0;
    virtual void DecodePrefs(Strova::Data::Decoder& decoder) = 0;
    // Field 2: the Lirrow pane.
    virtual void EncodeLirrow(Strova::Data::Encoder& encoder) const = 0;
    virtual void DecodeLirrow(Strova::Data::Decoder& decoder) = 0;
    // Fields 3 to 5: the file browser's folder states (count, then path and value each) and
    // its level.
    virtual void EncodeFolders(Strova::Data::Encoder& encoder) const = 0;
    virtual void DecodeFolders(Strova::Data::Decoder& decoder) = 0;
    // Field 6: the assignment editor.
    virtual void EncodeAssignments(Strova::Data::Encoder& encoder) const = 0;
    virtual void DecodeAssignments(Strova::Data::Decoder& decoder) = 0;
};

// The main view's own fields (7 to 10); a field a record did not hold whole keeps its value.
struct ViewStateFields
{
    Strova::u8 mode = 1;
    Strova::u8 pane = 0;
    float split = 0.0f;
    // Whether the split size (the last field) was read.
    bool splitRead = false;
};

Strova::Array<Strova::u8> EncodeViewState(const ViewStateParts& parts, const ViewStateFields& fields);
// Reads the fields in order and stops at the first that does not read whole; true when the
// whole record was read.
bool DecodeViewState(Strova::Data::Decoder& decoder, ViewStateParts& parts, ViewStateFields& fields);

// The library record: the pane as one byte, then the folder as wide text.
Strova::Array<Strova::u8> EncodeLastPane(Strova::u8 pane, Strova::ArrayViewOfType<const wchar_t> folder);
// A record without its byte changes nothing; one without a whole folder sets only the pane.
void DecodeLastPane(Strova::ArrayViewOfType<const Strova::u8> bytes, Strova::u8& pane, Strova::Array<wchar_t>& folder);
// -- end --
} // namespace Tessaline
