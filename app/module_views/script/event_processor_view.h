#pragma once
// The editor of the scripted event processor: a header with the power button, the reload
// button and the pop-up naming the program (both only with the "EventProcessor" feature), whose
// menu lists the event scripts of the script content folder; below it the view the script
// builds. Main thread.
#include "app/ui/shell/editor.h"
#include "app/views/panels/multi_component_view.h"
#include "strova/glx/menu.h"

namespace Tessaline
{
namespace Engine
{
class StrovaVM;
namespace Script
{
class iProgram;
}
} // namespace Engine

// The program as the pop-up names it: the file name without folder and extension.
Strova::Array<wchar_t> ProgramDisplayName(Strova::ArrayViewOfType<const wchar_t> path);
// A content folder as the settings keep it: the low 16 bits of each character, little-endian,
// no terminator.
Strova::Array<Strova::u8> EncodeContentPath(Strova::ArrayViewOfType<const wchar_t> folder);

class EventProcessorView : public Editor
{
public:
    static constexpr Strova::Key kFeature{"EventProcessor"};
    static constexpr Strova::Key kScriptType{"event"};

    EventProcessorView(Engine::Module& module, bool feature);

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;

    // The scripts of type "event" in the content folder; with Shift the two folder commands.
    void PopulateProgramMenu(Strova::RAZ::Menu& menu, bool shift);
    // Loads the program and shows it in the development environment.
    void ChooseProgram(Strova::ArrayViewOfType<const wchar_t> path, bool content);

    Engine::StrovaVM* script = nullptr;
    Engine::Script::iProgram* program = nullptr;
    const bool feature;
    Strova::Reference<Strova::RAZ::Object> header;
    Strova::Reference<Strova::RAZ::Button> power;
    Strova::Reference<Strova::RAZ::Button> reload;
    Strova::Reference<Strova::RAZ::Popup> popup;
    // Builds and keeps the view the script declares under "main", below the header.
    ComponentViewHandler handler;
};

Strova::Object& CreateEventProcessorView(Engine::Module& module);
} // namespace Tessaline
