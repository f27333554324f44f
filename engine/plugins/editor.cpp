/*
 * Turns window callbacks into module state and signals, and plug-in wishes into window changes.
 * The callbacks go from the processor to its module and do nothing when either link is missing or
 * the module is of another kind. A close request is just signalled; whoever listens does the
 * closing.
 */
#include "engine/plugins/editor.h"

#include "engine/plugins/plugin.h"
#include "platform/windowing/windowing.h"
#include "strova/core/convert.h"

namespace Tessaline::Engine
{
using namespace Strova;

PluginProcessor::Editor::Editor(PluginProcessor& processor, System::Window& window) : m_processor(&processor)
{
    processor.m_window = window;
    processor.m_editor = this;
    // The product name is UTF-8.
    Array<wchar_t> title;
    // The window title takes wide characters, so the name is decoded first.
    DecodeUTF8(Get<1>(processor.GetProduct()).GetView(), title);
    window.SetTitle(title);
}

PluginProcessor::Editor::~Editor()
{
    if (!m_processor) return;
    // Another editor may have taken over the processor since; its links must stay.
    if (m_processor->m_editor == this)
    {
        m_processor->m_editor = nullptr;
        // The null instance stands for "no window", so the member can still be dereferenced.
        m_processor->m_window = *Strova::Detail::NullInstance<System::Window>::instance;
    }
    if (Zove::Module* module = m_processor->GetModule(); module && module->Is<Plugin>())
        static_cast<Plugin&>(*module).ForgetEditorWindow();
}

void PluginProcessor::Editor::OnSetRect(System::WindowDisplay, const System::Rect<int>& rect, int)
{
    Zove::Module* module = m_processor ? m_processor->GetModule() : nullptr;
    if (!module || !module->Is<Plugin>()) return;
    Plugin& plugin = static_cast<Plugin&>(*module);
    *plugin.GetEditorRect() = System::Rect<float>{float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
    // The rectangle is written before the signal, so a listener reads the new place.
    plugin.GetMetaData().GetSignal().Notify(kMoveEditor.value);
}

void PluginProcessor::Editor::OnRequestClose()
{
    Zove::Module* module = m_processor ? m_processor->GetModule() : nullptr;
    if (module) module->GetMetaData().GetSignal().Notify(kCloseEditor.value);
}

void PluginProcessor::Editor::SetSize(Plugin& module, int width, int height)
{
    // Plug-in sizes are in points on this platform: no display factor applies.
    const int factor = 1;
    const System::Rect<float>& rect = *module.GetEditorRect();
    // Position comes from the last rectangle OnSetRect stored.
    module.GetEditorWindow().SetRect(s32(rect.x), s32(rect.y), width / factor, height / factor);
}
void* PluginProcessor::Editor::GetNativeParent(System::Window& window)
{
    // The system window is our own content view; a plug-in wants the X window it sits in.
    auto* view = static_cast<Platform::Windowing::View*>(window.GetSystemWindow());
    Platform::Windowing::NativeWindow* native = view ? view->GetWindow() : nullptr;
    return native ? reinterpret_cast<void*>(native->GetHandle()) : nullptr;
}
} // namespace Tessaline::Engine
