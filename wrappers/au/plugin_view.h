#pragma once
#include "strova/core/reference.h"
#include "strova/system/osx/window.h"
#include "wrappers/au/audio_unit.h"

#include <cstdint>

namespace Strova::System
{
namespace OSX
{
class ApptsinV2_View;
}

// The view an Audio Unit host embeds: it holds the product's editor, whose content view the
// platform layer makes while the editor is being created. It belongs to its instance until
// the instance goes; the host owns it and deletes it. Main thread.
class PluginView
{
public:
    explicit PluginView(AudioUnit& instance);
    ~PluginView();
    PluginView(const PluginView&) = delete;
    PluginView& operator=(const PluginView&) = delete;

    // Makes the editor once; again only after Close.
    void Open();
    // Drops the editor window, then tells the client; nothing while closed.
    void Close();
    // The instance is going: close, and never reach it again.
    void Detach();
    void SetSize(s32 width, s32 height);

    AudioUnit* GetInstance() const { return m_instance; }
    bool IsOpen() const { return m_open; }
    OSX::ApptsinV2_View* GetContentView() const { return m_nsview; }
    s32 GetWidth() const { return m_width; }
    s32 GetHeight() const { return m_height; }
    std::uintptr_t GetWindowHandle() const;

private:
    AudioUnit* m_instance;
    OSX::ApptsinV2_View* m_nsview = nullptr;
    Reference<Window> m_window;
    bool m_open = false;
    s32 m_width = 0;
    s32 m_height = 0;
};
} // namespace Strova::System
