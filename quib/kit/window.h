#pragma once
#include "strova/file/property_set.h"
#include "strova/glx/glx.h"

namespace Quib
{
using namespace Strova;
class Instance;

// The editor's window. It remembers how the user last placed it and stores that in the
// instance's state when it goes (the 17-byte record under Instance::kWindowRecord), so the
// next editor opens there; closing it quits the standalone program.
class Window : public RAZ::Window
{
public:
    static constexpr u32 kRecordSize = 17;
    // The defaults of a first opening: a normal window at (128, 64) of the content's size.
    static constexpr float kDefaultX = 128.0f, kDefaultY = 64.0f;

    // Saves the animation switch and leaves it on only where the user's "Animations" allows.
    Window(System::Window& platformWindow, Strova::Object& owner, Instance& editorOf);
    // Stores the record, lets the console go and gives the animation switch back.
    ~Window() override;

    void OnSetRect(System::WindowDisplay display, const System::Rect<int>& rect, int density) override;
    void OnClose() override;

    // Attached when the development environment is on; held while the window lives.
    void SetConsole(Strova::Object& debugConsole);
    // Mode and rectangle from the state's record, else the defaults; a window the user
    // cannot resize keeps its content's size, and at its close stores only its place and mode,
    // keeping the record's size. Places the platform window and updates the content.
    void RestoreFrame(File::PropertySet& state, bool resizable);

    Instance* instance;
    u8 animations;
    u8 displayMode = 0;
    float position[2] = {0.0f, 0.0f};
    float size[2] = {0.0f, 0.0f};
    Reference<Strova::Object> console;
    // As the last RestoreFrame was told.
    bool resizable = true;
    // The editor windows open now.
    static inline u32 st_windows = 0;
};

// Reads a window record: false (and nothing written) unless it is 17 bytes with mode 1 or 2
// and finite numbers.
bool ReadWindowRecord(ArrayViewOfType<const u8> record, u8& mode, float (&position)[2], float (&size)[2]);
} // namespace Quib
