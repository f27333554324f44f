#pragma once
// The slicer's editor: the header (Play, MIDI, Poly, Panic), the slice display, the slice
// section (tabs, slicing mode and its options, root key), the properties strip of the focused
// slice (Trim, Marker and Loop views), tempo, the parameter area and the footer (choke,
// modulation matrix, output). It polls the engine every frame and edits it only through named
// steps; Track and the tab are saved with the module. Main thread only.
#include "app/sampler/matrix_view.h"
#include "app/sampler/modulator_view.h"
#include "app/sampler/voice_fx_view.h"
#include "app/ui/envelope_display.h"
#include "engine/players/offline_renderer.h"
#include "strova/file/property_set.h"
#include "app/sampler/selection.h"
#include "app/ui/hints.h"
#include "app/ui/shell/editor.h"
#include "app/zirv/slice_display.h"
#include "app/zirv/styles.h"
#include "strova/core/scope.h"
#include "strova/file/resources.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "zirv/engine.h"

namespace Tessaline
{
class Instance;
}

namespace Zirv
{
// The editor's hint sheet, found by the name "zirv-hints.txt".
extern Strova::Resources::Item zirv_hints_txt;

class Editor : public Tessaline::Editor
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u32 kFlags = 16826449;
    static constexpr Strova::Key kStateKey{"Zirv/Editor"};
    // The editor-state version in force while a state is read; absent means 1. Only version
    // 1 states carry Track and the tab after the display's view.
    struct StateVersionTag;
    using StateVersionScope = Strova::Detail::ScopeOf<Strova::u32, true, StateVersionTag>;
    enum Tab : Strova::u8
    {
        kTabTrim = 0,
        kTabMarker = 1,
        kTabLoop = 2,
    };
    struct Private;

    // The parameter area beside the slice section: the focused slice's modulators (Amp, Mod,
    // LFO pages), Pitch, voice effects and Mix, every edit on all selected slices. Its four
    // sections each start with a cell the editor places there. Keeps only view state.
    class ParamArea : public Strova::RAZ::Object
    {
    public:
        static constexpr const wchar_t* kEnvLabels[4] = {L"A", L"H", L"D", L"Vel"};
        static constexpr Strova::Key kEnvHintIDs[4] = {Strova::Key("Attack"), Strova::Key("Hold"), Strova::Key("Decay"),
                                                       Strova::Key("Velocity")};
        // An envelope page: the curve, "Gate" and attack, hold, decay, velocity. true shows the
        // amplitude envelope, false the modulation envelope of the view's modulator index.
        template <bool kAmp> class EnvDisplay : public Sampler::ModulatorView
        {
        public:
            EnvDisplay(Sampler::Selection& selection, Tessaline::HintFile& hints);
            ~EnvDisplay() override;
            // Binds to the group's envelope of the index; an envelope the group lacks leaves
            // the page disconnected.
            void Connect(Sampler::Group& group, bool enabled, Strova::u32 index);
            void Disconnect();
            // One step "Toggle Gate Mode": every selected slice gets the focused one's opposite.
            void ToggleSustain();
            void OnUpdate() override;
            bool IsConnected() const { return connected; }

            Strova::Reference<Tessaline::EnvelopeDisplay, false> envelope;
            bool gate = false;
            bool connected = false;
            Sampler::Detail::GenericControl<Strova::RAZ::Button> gateSwitch;
            Tessaline::Control controls[4]; // attack, hold, decay, velocity
        };

        explicit ParamArea(Editor& editor);
        ~ParamArea() override;
        void OnUpdate() override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

        Editor& editor;
        Strova::SignalListener<Strova::u32> selectionListener;
        Strova::u8 page = 0;
        Strova::u8 modulatorIndex[3] = {0, 0, 0};
        Strova::RAZ::Object modulatorSection, pitchSection, voiceFxSection, mixSection;
        Strova::RAZ::TabGroup modulators;
        Strova::RAZ::Object tabButtonBox;
        Strova::RAZ::Button ampEnvButton;
        Strova::RAZ::Button indexButtons[2];
        Sampler::LfoView lfoView;
        Strova::Reference<EnvDisplay<true>, false> ampDisplay;
        Strova::Reference<EnvDisplay<false>, false> modDisplay;
        Strova::RAZ::Form pitchForm;
        Strova::RAZ::Button incButton, decButton;
        Tessaline::Control pitchControl, reverseControl;
        Sampler::VoiceFxView voiceFxView;
        Strova::RAZ::Form mixForm;
        Strova::RAZ::Button enableButton;
        Tessaline::Control gainControl, panControl;
    };
    // The export controls: MIDI, slices and loop, each exported through a dialog on a click
    // or dragged out of the window (the MIDI file written, the audio rendered while the drag
    // is held into a folder named after the UTC minute), and the options popup (the drag
    // folder, the render's rate and depth). Main thread only; renders run in the background.
    class ExportButton : public Strova::RAZ::Object
    {
    public:
        struct Private;
        enum Mode : Strova::u8
        {
            kModeMidi = 0,
            kModeSlices = 1,
            kModeLoop = 2,
        };
        static constexpr Strova::Key kSampleRateKey{"AudioExportSampleRate"};
        static constexpr Strova::Key kBitDepthKey{"AudioExportBitDepth"};
        static constexpr Strova::Key kMidiFolderKey{"MidiExportFolder"};
        static constexpr Strova::Key kAudioFolderKey{"AudioExportFolder"};

        explicit ExportButton(Editor& editor);
        ~ExportButton() override;
        void Enable(bool enable);
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

        // The place of a control among the four (3 the options popup), or -1.
        Strova::s32 PlaceOf(const Strova::RAZ::Object& control) const;
        void StartDrag(Strova::u8 mode);
        void ExportToPath(Strova::u8 mode);
        // False when the file could not be written.
        bool ExportMidi(Strova::ArrayViewOfType<const wchar_t> path);
        // The dated folder of drag exports ("YYYY-MM-DD-HH-MM/", UTC) under the base, made.
        Strova::Array<wchar_t> GetDragDropAudioExportPath() const;
        // The base name of exports: the module's file name without folder and extension,
        // "Zirv" when never saved.
        Strova::Array<wchar_t> GetBaseName() const;
        Tessaline::Engine::OfflineRenderer& CreateRenderer();
        Tessaline::Engine::OfflineRenderer& PrepareExportSlices(Strova::ArrayViewOfType<const wchar_t> folder);
        Tessaline::Engine::OfflineRenderer& PrepareExportLoop(Strova::ArrayViewOfType<const wchar_t> path);
        void Render(Tessaline::Engine::OfflineRenderer& renderer, bool loop);
        void OnDone(Tessaline::Engine::OfflineRenderer& renderer);
        void PopulateOptions(Strova::RAZ::Menu& menu);

        Editor& editor;
        Engine& module;
        Strova::File::PropertySet& settings;
        Strova::RAZ::Button midiButton, sliceButton, loopButton;
        Strova::RAZ::Popup options;
        bool enabled = true;
        Strova::Array<wchar_t> readyText;
        // The last export's renderer; every started render is held in running until its
        // completion has run, then in finished until the next export.
        Strova::Reference<Tessaline::Engine::OfflineRenderer, false> renderer;
        Strova::Array<Strova::Reference<Tessaline::Engine::OfflineRenderer, false>> running, finished;
    };

    Editor(Engine& engine, Tessaline::Instance& instance);
    ~Editor() override;

    // The time field's text: milliseconds with one decimal and " ms".
    static Strova::Array<wchar_t> MsToString(float milliseconds);

    // The tab the strip shows: Trim while trim editing or hovering the trim, else the stored tab.
    Strova::u8 GetShownTab() const;
    // The pitch of every selected slice by the step in semitones (a tenth with Shift), one step.
    void IncrementPitch(float step);
    // Asks the root view to put the slices' MIDI sequence into an event player ("ExportMidi").
    void ExportToEventPlayer();
    bool IsLearning() const;
    // The context menus: the MIDI mode's, the tempo row's, the Key button's.
    void PopulateMidiMenu(Strova::RAZ::Menu& menu);
    void PopulateTempoMenu(Strova::RAZ::Menu& menu);
    void PopulateKeyMenu(Strova::RAZ::Menu& menu);

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override {}
    void OnEncode() const override;
    bool OnDecode(Strova::u32 changeContext) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;

    Engine& engine;
    Sampler::Selection selection;
    Strova::Reference<Tessaline::HintFile, false> hints;
    Strova::Reference<Styles, false> stylesHeld;
    Tessaline::Instance& instance;
    Strova::SignalListener<Strova::u32> selectionListener;
    Tessaline::Engine::iDrumMap* drumMap;
    Strova::SignalListener<Strova::Key> drumMapListener;
    SliceDisplay sliceDisplay;
    Strova::RAZ::Button play, midi, poly, panic;
    Strova::RAZ::Object tabBar;
    Strova::RAZ::Button trackButton, allButton;
    Strova::RAZ::Button tabs[3];
    Strova::RAZ::Object positionRow;
    StyledPropertyRow startField, endField;
    Strova::RAZ::Button lengthUnlink, loopEnable, loopUnlink;
    Strova::RAZ::Button tailButton;
    Strova::RAZ::Button loopFlip;
    StyledPropertyRow timeField;
    Strova::RAZ::Object optionRow;
    StyledPropertyRow bpmField, beatsField;
    Strova::RAZ::Object tempoRow;
    Strova::Reference<ExportButton, false> exportButton;
    Strova::RAZ::Object middleRow;
    Strova::RAZ::Form sliceSection;
    Strova::RAZ::Popup sliceModePopup;
    Strova::RAZ::Object optionBox;
    Strova::RAZ::Object sensitivityBox;
    Strova::RAZ::Poti sensitivityKnob;
    Strova::RAZ::Popup optionPopup;
    Strova::RAZ::Object rootKeyBox;
    Strova::RAZ::Button keyButton, clearButton;
    Strova::Reference<ParamArea, false> paramArea;
    Strova::RAZ::Object footer;
    Strova::RAZ::Object footerPopupBox;
    Strova::RAZ::Popup chokePopup;
    Sampler::MatrixView matrixView;
    Strova::RAZ::Popup outputPopup;
    Strova::u8 mode = 0;
    bool track = false;
    Strova::u8 tab = kTabMarker;
    Strova::Reference<Strova::Object> sensitivityTransaction;
    Strova::Array<wchar_t> tempFolder;
    // Held while a key is being learned.
    Strova::Reference<Strova::Object> learnListener;
    // The transaction keys the position and time fields edit (slice transaction types).
    Strova::u32 startKey = 0, endKey = 1, timeKey = 4;
    Strova::Array<wchar_t> timeHint;
};

// One render job of an export drag: the drag carries a copy of its output path, and an empty
// file stands there until the render writes it. False when that file could not be written.
bool CollectExportFile(Strova::Array<Strova::Array<wchar_t>>& files, Strova::ArrayViewOfType<const wchar_t> path);
// Moves the selection's focus to the slice whose group index is the key's low 16 bits, the
// first slice when none is, or clears it without slices.
void FollowDrumMapKey(Sampler::Selection& selection, Strova::Key key);
// The editor's popups' choices: which popup is told by its address in the editor.
void OnPopupChoice(Editor& editor, Strova::RAZ::Object& popup, Strova::u32 index);
// Sets the choke group (index into kChokeGroups) of every selected slice in one step.
void SetChokeGroup(Editor& editor, Strova::u32 index);
enum BatchImport : Strova::u8
{
    kBatchImportRex = 0,
    kBatchImportRmx = 1,
};
// Opens the loop batch import wizard of the kind on the host view for the engine, through the
// import page that its library installs; nothing while none is installed.
void ShowBatchImportDialog(Strova::RAZ::Object& host, Engine& engine, BatchImport kind);
using BatchImportDialogFn = void (*)(Strova::RAZ::Object& host, Engine& engine, BatchImport kind);
// Returns the function it replaces.
BatchImportDialogFn InstallBatchImportDialog(BatchImportDialogFn show);

// Installs the editor as the module views' slicer editor (done at start-up).
void InstallEditor();
} // namespace Zirv
