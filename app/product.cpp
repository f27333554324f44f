// Until the product exists the program stands in for it: the configuration stays as
// constructed (an effect with an editor, no menu entries of its own), the client does
// nothing, and its editor is an empty window whose close button ends the program.
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"

namespace
{
using namespace Strova::System;

// Takes no key, so Control+Q and Control+H reach the application menu.
class EditorClient final : public Detail::NullWindowClient
{
public:
    void OnRequestClose() override { Quit(); }
};

class StandInClient final : public Detail::PassiveClient
{
public:
    Window& OnOpenEditor() override
    {
        Window* window = Window::Create(kWindowTitleBar | kWindowMinimiseButton | kWindowResizable, false);
        window->SetClient(*new (*Strova::Detail::kStandardAllocator) EditorClient());
        window->SetTitle(Strova::Array<wchar_t>(L"Tessaline"));
        window->SetRect(100, 100, 1024, 640);
        window->SendTop();
        return *window;
    }
};
} // namespace

namespace Strova::System
{
void AudioPlugin::OnConfigure(Configuration&) {}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin&, const Configuration&)
{
    return new (*Strova::Detail::kStandardAllocator) StandInClient();
}
} // namespace Strova::System
