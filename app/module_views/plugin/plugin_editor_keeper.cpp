/*
 * Keeps one plug-in window in step with a stored placement record. Attach reads the record and
 * opens or closes the window by it, Detach writes it back, and while the window is open the
 * module's notifications update position and contexts. Closing the window and forgetting its
 * context are separate steps, so a view that goes away still finds its window listed later.
 */
#include "app/module_views/plugin/plugin_editor_keeper.h"

#include "app/interface/structure.h"
#include "engine/plugins/editor.h"
#include "engine/plugins/plugin.h"
#include "strova/file/property_set.h"
#include "strova/system/osx/window.h"

namespace Tessaline
{
using Strova::System::Window;

namespace
{
// Stands for no window, so the reference can be followed even while nothing is open.
Window& NullWindow() { return *Strova::Detail::NullInstance<Window>::instance; }
} // namespace

PluginEditorKeeper::PluginEditorKeeper(Engine::Plugin& module) : m_module(module), m_window(&NullWindow()) {}

PluginEditorKeeper::~PluginEditorKeeper()
{
    // Dropped before closing, so that no notification sent during the close reaches an object
    // being destroyed.
    m_listener.reset();
    Close();
}

bool PluginEditorKeeper::IsOpen() const { return m_window.Get() != &NullWindow(); }

void PluginEditorKeeper::Close()
{
    // The module keeps the window it made; it closes once neither holds it.
    if (IsOpen() && &m_module.GetEditorWindow() == m_window.Get()) m_module.ForgetEditorWindow();
    m_window = Strova::Reference<Window>(&NullWindow());
}

Window& PluginEditorKeeper::Open(Window* parent)
{
    // Nothing loaded (the plug-in is missing): its window would only open empty and black.
    // The contexts stay listed, so it opens again once the plug-in is back.
    if (m_module.GetProcessor().GetStatus() == 0)
    {
        Close();
        return *m_window;
    }
    const Strova::System::Point<int> at{static_cast<Strova::s32>(m_placement.x), static_cast<Strova::s32>(m_placement.y)};
    m_window = Strova::Reference<Window>(&m_module.AquireEditor(at));
    if (!IsOpen()) return *m_window;
    if (parent) m_window->Attach(*parent);
    // Listed only once a window really exists; the returns above leave the contexts untouched.
    m_placement.Opened(m_context);
    m_listener.reset();
    m_listener.emplace(m_module.GetMetaData().GetSignal(), [this](Strova::u32 code) { OnNotification(code); });
    return *m_window;
}

void PluginEditorKeeper::OnNotification(Strova::u32 code)
{
    if (code == Engine::PluginProcessor::Editor::kMoveEditor.value)
    {
        if (const auto* rect = m_module.GetEditorRect())
        {
            m_placement.x = rect->x;
            m_placement.y = rect->y;
        }
    }
    else if (code == Engine::PluginProcessor::Editor::kCloseEditor.value)
    {
        Close();
        // Only this notification unlists the context. Close alone keeps it, so Detach does not
        // stop a later Attach from opening again.
        m_placement.Closed(m_context);
    }
    else if (code == Strova::File::PropertySet::kEncoding)
        Store();
}

void PluginEditorKeeper::Store() const
{
    const auto record = m_placement.Encode();
    StoreBytes(m_module.GetMetaData(), PluginRecords::kEditorStateKey, record.GetView());
}

void PluginEditorKeeper::Attach(Window* parent)
{
    // Without a stored record the placement in memory stays in force.
    if (const auto* stored = QueryBytes(m_module.GetMetaData(), PluginRecords::kEditorStateKey))
        m_placement.Decode(stored->GetView());
    if (m_placement.IsOpenIn(m_context))
        Open(parent);
    else
        Close();
}

void PluginEditorKeeper::Detach()
{
    Store();
    m_listener.reset();
    Close();
}

void PluginEditorKeeper::Refresh(Window* parent)
{
    // Only a window that is open but has lost its client is replaced; a closed one stays closed.
    if (IsOpen() && &m_window->GetClient() == Strova::Detail::NullInstance<Window::Client>::instance) Open(parent);
}
} // namespace Tessaline
