#pragma once
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"

#include <memory>

namespace Platform::Runloop
{
// The backend of one stand-in interface: a test's when one is installed, else one made for
// the run loop's X connection (dropped before that connection closes), else a headless one.
// Keep it in storage that is never destroyed: users may still reach it during exit.
template <class Interface> class BackendChoice
{
public:
    using MakeX = std::unique_ptr<Interface> (*)(XConnection& connection);
    using MakeHeadless = std::unique_ptr<Interface> (*)();

    BackendChoice(MakeX makeX, MakeHeadless makeHeadless) : m_makeX(makeX), m_makeHeadless(makeHeadless) {}

    Interface& Get()
    {
        if (m_installed) return *m_installed;
        XConnection* x = GetXConnection();
        if (!m_chosen || m_chosenFor != x)
        {
            m_chosen.reset();
            if (x)
            {
                m_chosen = m_makeX(*x);
                x->AddCloseHook(OnClosing, this);
            }
            else
            {
                m_chosen = m_makeHeadless();
            }
            m_chosenFor = x;
        }
        return *m_chosen;
    }
    void Install(Interface* backend) { m_installed = backend; }

private:
    static void OnClosing(XConnection& connection, void* context)
    {
        auto* self = static_cast<BackendChoice*>(context);
        if (self->m_chosenFor != &connection) return;
        self->m_chosen.reset();
        self->m_chosenFor = nullptr;
    }

    MakeX m_makeX;
    MakeHeadless m_makeHeadless;
    Interface* m_installed = nullptr;
    std::unique_ptr<Interface> m_chosen;
    XConnection* m_chosenFor = nullptr;
};
} // namespace Platform::Runloop
