#pragma once
#include "engine/plugins/plugin_processor.h"
#include "strova/system/osx/window.h"

namespace Tessaline::Engine
{
// The client of the window that shows a hosted plug-in's own editor. It ties the window to
// the processor and the module: the title, moves and resizes reported to the module, resize
// requests from the plug-in, and the user's wish to close. Input goes to the plug-in's own
// view directly, so the input handlers do nothing. Thread: main thread.
class PluginProcessor::Editor : public Strova::System::Detail::NullWindowClient
{
public:
    static constexpr Strova::Key kMoveEditor{"MoveEditor"};
    static constexpr Strova::Key kCloseEditor{"CloseEditor"};

    // Takes over the processor's window link and editor pointer and sets the window's title.
    Editor(PluginProcessor& processor, Strova::System::Window& window);
    ~Editor() override;

    void OnSetRect(Strova::System::WindowDisplay mode, const Strova::System::Rect<int>& rect, int density) override;
    void OnRequestClose() override;
    virtual Strova::System::Size<int> GetClientSize() { return {256, 256}; }

    // Resizes the module's editor window to the plug-in's wish; its place stays.
    static void SetSize(Plugin& module, int width, int height);
    // What a plug-in embeds its view in: the window system's id of the window. Null while the
    // platform's windows cannot give one: a plug-in must never get a handle it cannot use.
    static void* GetNativeParent(Strova::System::Window& window);

    // Null once the processor is gone.
    PluginProcessor* GetProcessor() const { return m_processor; }

private:
    friend class PluginProcessor;
    PluginProcessor* m_processor;
};
} // namespace Tessaline::Engine
