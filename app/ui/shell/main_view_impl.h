#pragma once
// The main view's implementation, for the view and its tests.
#include "app/ui/hints.h"
#include "app/ui/shell/editor.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/history_view.h"
#include "app/ui/shell/main_view.h"
#include "app/ui/shell/missing_samples_dialog.h"
#include "app/ui/styles.h"
#include "app/ui/value_display.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/kit/screen_recorder.h"
#include "strova/glx/menu.h"
#include "strova/glx/selector.h"

#include <optional>

namespace Tessaline
{
class MainViewImpl final : public MainView, public ViewStateParts
{
public:
    static constexpr Strova::u8 kSidePaneShown = 1, kPlayerViewShown = 2;
    // Keys the main view answers that their senders define.
    static constexpr Strova::Key kResolveSample{Strova::u32(2190801943u)}, kFitRequest{Strova::u32(2232346634u)};

    MainViewImpl(Instance& instance, Engine::Module& module);
    ~MainViewImpl() override;

    // The object.
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnDropExternal(const Strova::Object& data) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // The main view.
    void AddSidePane(const Strova::RAZ::Style& style, Strova::RAZ::Object& pane, HintFile& hints,
                     Strova::ArrayViewOfType<const char> name) override;
    iLirrowPane& GetDatabaseView() override { return *lirrow; }
    FileBrowser& GetFileBrowser() override { return fileBrowser; }
    iAssignmentEditor* GetAssignmentEditor() override { return assignments.IsNull() ? nullptr : assignments.Get(); }
    Quib::PrefsDialog* GetPrefsDialog() override { return prefs ? &*prefs : nullptr; }
    void ShowPrefsDialog() override;
    void ShowSidePane(Strova::RAZ::Object& pane) override;

    // What the controls ask.
    ValueDisplay* GetValueDisplay() override { return &valueDisplay; }
    HintFile* GetHints() override { return hints.Get(); }
    void AssignFromContextMenu(Strova::RAZ::Object& control, Strova::u32 kind) override;
    void Select(const Engine::ParamAddress& address) override;
    void SetView(Strova::u32 kind) override;
    void StartMidiLearn(bool flag) override;
    void AssignAutomationID(bool flag) override;
    const Zove::Module* GetMainModule() override;
    Strova::s32 GetAssignment(const Zove::Param::Component& component, Strova::u32 index, Strova::u32 kind) override;
    void Unassign(const Zove::Param::Component& component, Strova::u32 index, Strova::u32 kind) override;

    // The stored view state's parts.
    void EncodePrefs(Strova::Data::Encoder& encoder) const override;
    void DecodePrefs(Strova::Data::Decoder& decoder) override;
    void EncodeLirrow(Strova::Data::Encoder& encoder) const override { lirrow->Encode(encoder); }
    void DecodeLirrow(Strova::Data::Decoder& decoder) override { lirrow->Decode(decoder); }
    void EncodeFolders(Strova::Data::Encoder& encoder) const override { fileBrowser.Encode(encoder); }
    void DecodeFolders(Strova::Data::Decoder& decoder) override { fileBrowser.Decode(decoder); }
    void EncodeAssignments(Strova::Data::Encoder& encoder) const override;
    void DecodeAssignments(Strova::Data::Decoder& decoder) override;

    static void OnSessionNotification(Strova::u32 type, MainViewImpl& view);
    // The instance's notice viewer: the notice in the log and on the product view.
    static void ShowNotice(void* context, WView text);
    void WriteViewState();
    // False when the instance holds no view state.
    bool ReadViewState();
    void WriteLastPane();
    void ReadLastPane();

    // Commands.
    void OnClickBrowserButton();
    void OnClickInfo();
    void TogglePlayerView();
    void StartScreenRecorder();
    static void SetWindowSize(MainViewImpl& view, Strova::u32 width);
    // Shows the product's manual, or says in a notice why it cannot.
    static void OpenUserManual(MainViewImpl& view);
    static void InstallSoundpack(MainViewImpl& view);
    static void CreateTutorial(MainViewImpl& view, HintFile* hints, bool force);
    // The hint sheet the product view holds; null when it holds none.
    HintFile* GetProductHints() const;
    // `overView`: the key comes from a dialog or panel shown over the view, which did not use it.
    bool OnKeyDown(Strova::System::KeyCode code, bool repeat, Strova::u8 modifiers, bool overView);
    void PopulateApplicationMenu(Strova::RAZ::Menu& menu);

    void SelectSidePane(Strova::u32 index);
    void BuildLayout();
    // BuildLayout with animations only where they are allowed and the view is resizable.
    void BuildLayoutAnimated();
    Strova::RAZ::Button& GetPlayerButton();

    Strova::File::PropertySet::Listener sessionListener;
    Strova::File::PropertySet::Listener rootListener;
    std::optional<Strova::SignalListener<Strova::Key>> commandListener;
    Strova::Reference<HintFile> hints;
    Strova::Reference<Styles> productStyles;

    bool resizable = false;
    Strova::u8 modeBits = kSidePaneShown;
    Strova::u8 sidePaneIndex = 0;
    bool dialogsBuilt = false;

    // The panes in registration order with their tab buttons and names.
    Strova::Array<Strova::Reference<Strova::RAZ::Object>> panes;
    Strova::Array<Strova::Reference<Strova::RAZ::Button>> tabs;
    Strova::Array<Strova::Array<char>> names;
    // Only while the feature "Player" is on.
    Strova::Reference<Strova::RAZ::Button> playerButton;
    Strova::Reference<Quib::ScreenRecorder> recorder;

    Strova::RAZ::Object sideBar;
    Strova::RAZ::Object headRow;
    Strova::RAZ::Object tabStrip;
    Strova::RAZ::Popup mainMenu;
    Strova::RAZ::Selector paneStack;
    Strova::RAZ::Button closeBrowser, openBrowser;
    Strova::RAZ::Object editGroup;
    Strova::RAZ::Button undo, redo, info;
    // The browser separator moves with the browser buttons.
    Strova::RAZ::Object browserSeparator, editSeparator, valueSeparator, infoSeparator;
    ValueDisplay valueDisplay;

    Strova::Reference<iLirrowPane> lirrow;
    FileBrowser fileBrowser;
    Strova::Reference<iAssignmentEditor> assignments;
    HistoryView history;
    Strova::Reference<Editor> productView;
    HintPane hintPane;

    std::optional<Quib::PrefsDialog> prefs;
    std::optional<MissingSamplesDialog> missingSamples;
    Strova::Array<Strova::Reference<Strova::RAZ::Object>> pages;
};
} // namespace Tessaline
