#pragma once
// A product instance made by the plug-in hooks, as the program's host makes it, over the kit's
// dialog fixture on Mesa under a private X server. ReleaseViews lets the test's views go
// before the instance.
#include "app/instance.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "strova/glx/tests/mesa_fixture.h"

namespace ViewsTest
{
class InstanceMesa : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        ShellTest::CreateHookedInstance(home, configuration, host, instance);
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<Strova::RAZ::Object>::instance);
        ReleaseViews();
        CloseShown();
        if (host.Get())
        {
            host->client = nullptr;
            instance = nullptr;
            Strova::System::Instance::GetList().Detach(*host);
            host = nullptr;
        }
        // The sheets the views read hold the library's images: they go while it is there.
        if (pool.Get())
        {
            Strova::File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        MesaFixture::TearDown();
    }
    virtual void ReleaseViews() {}

    Testing::TempFolder home;
    Strova::System::AudioPlugin::Configuration configuration;
    Strova::Reference<Testing::RecordingAudioHost, false> host;
    Strova::Reference<Tessaline::Instance, false> instance;
};
} // namespace ViewsTest
