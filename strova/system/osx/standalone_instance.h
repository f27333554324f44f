#pragma once
#include "strova/core/reference.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/osx/window.h"

namespace Strova::System::Common
{
template <class T> class Standalone;

// The host of a small application: the standalone program's host without any audio or MIDI.
// It joins the instance list when built; whoever unlinks it releases the list's reference.
// The editor window is the shared null window while no editor is open. Main thread only.
template <> class Standalone<Instance> : public Instance
{
public:
    using Client = AudioPlugin::Client;

    Standalone(Object& library, InstanceList& list)
        : m_library(&library), m_editor(Strova::Detail::NullInstance<Window>::instance)
    {
        list.Append(*this);
    }
    ~Standalone() override
    {
        if (m_client) Strova::Detail::Release<Client>(m_client);
    }

    virtual Object& GetLibrary() { return *m_library; }
    virtual Client* GetClient() { return m_client; }
    // Takes a reference of its own; null lets go of the one held.
    void SetClient(Client* client)
    {
        if (client) Strova::Detail::Retain<Client>(client);
        if (m_client) Strova::Detail::Release<Client>(m_client);
        m_client = client;
    }

    virtual void OpenEditor()
    {
        if (!IsNullWindow() || !m_client) return;
        m_editor = &m_client->OnOpenEditor();
    }
    virtual void CloseEditor()
    {
        if (IsNullWindow()) return;
        // The client hears of it only once the window is no longer held.
        m_editor = Strova::Detail::NullInstance<Window>::instance;
        if (m_client) m_client->OnCloseEditor();
    }
    bool IsNullWindow() const { return m_editor.Get() == Strova::Detail::NullInstance<Window>::instance; }
    const Reference<Window>& GetEditor() const { return m_editor; }

    // A small application has no device and no host to tell.
    virtual void OnStart() {}
    virtual void OnStop() {}
    virtual void ReportProcessingDelay(u32) {}
    virtual void ReportParametersChanged() {}
    virtual void BeginAutomation(u32) {}
    virtual void Automate(u32, float) {}
    virtual void EndAutomation(u32) {}

private:
    Object* m_library;
    Client* m_client = nullptr;
    Reference<Window> m_editor;
};
} // namespace Strova::System::Common
