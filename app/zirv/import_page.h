#pragma once
// The loop batch import page: the source and output folders and "Embed Samples", kept per
// import kind in the settings; Next starts the slicer's batch import with a progress page and
// ends in the file browser at the result or in "Import Failed" with a way back. Main thread only.
#include "app/zirv/editor.h"
#include "quib/kit/graphics.h"
#include "quib/kit/wizard.h"
#include "strova/glx/form.h"

namespace Zirv
{
class ImportPage : public Quib::StyledType<Strova::RAZ::Form, 3u>
{
public:
    using SourceRow = Quib::StyledType<Quib::Property<Strova::RAZ::Button, Strova::RAZ::Label, Strova::RAZ::Label>, 4u>;
    // The page's state in the settings, by kind.
    static constexpr Strova::Key kKeys[2] = {Strova::Key("Zirv/RexImport"), Strova::Key("Zirv/RMX")};
    // The folder dialogs' keys, shared by both kinds.
    static constexpr Strova::Key kSourceDialogKey{"Zirv/RMX/Source"};
    static constexpr Strova::Key kOutputDialogKey{"Zirv/RMX/Output"};

    // The page keeps the engine's user presets folder, not the engine: it stays over the main
    // view while the project under it changes.
    ImportPage(const Strova::Array<wchar_t>& presetsFolder, BatchImport kind);
    ~ImportPage() override;
    static Strova::RAZ::Object& Create(Quib::Wizard& wizard, Engine& engine, BatchImport kind);
    static Strova::RAZ::Object& Create(Quib::Wizard& wizard, const Strova::Array<wchar_t>& presetsFolder, BatchImport kind);
    // "Importing N%".
    static Strova::Array<wchar_t> ProgressText(float progress);

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The stored output folder, else the user presets folder + "Imported REX/" or "Imported RMX/".
    Strova::Array<wchar_t> GetDest() const;
    Strova::Array<wchar_t> GetDefaultDest() const;
    Strova::Array<wchar_t> GetSource() const;
    bool GetEmbed() const;
    void Start();
    static void OnImportDone(const Strova::Detail::WeakReference<Strova::RAZ::Object>& wizard,
                             const Strova::Array<wchar_t>& result, const Strova::Array<wchar_t>& presetsFolder,
                             BatchImport kind, bool success, const Strova::Array<wchar_t>& text);

    Strova::Array<wchar_t> presetsFolder;
    BatchImport kind;
    Quib::StyledType<Strova::RAZ::Form, 2u> sourceForm, outputForm;
    SourceRow sourceRow, outputRow;
    Quib::StyledType<Strova::RAZ::Button, 4u> embedToggle;
    Strova::RAZ::Button cancelButton, nextButton;
    Strova::Reference<Strova::Data::Dynamic, false> state;

private:
    void Read();
    void Write();
};
} // namespace Zirv
