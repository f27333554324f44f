#include "app/program.h"

#include "app/instance.h"
#include "app/standalone_services.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/log.h"
#include "strova/file/resources.h"
#include "strova/glx/desktop.h"
#include "strova/glx/tree_report.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_app_delegate.h"
#include "strova/vm/framework/threads.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Tessaline::Program
{
namespace
{
// A session whose audio device is gone plays on the first device the host offers, with the
// stored block size and rate: the host keeps no device of its own, and staying on none would
// leave the program silent. The session keeps naming the device it had (the instance stores
// it again unless the user chooses another). A first run, with nothing stored, keeps the host
// as it is, and so does a session that names the host's own "no device": the user never chose one.
void ReplaceAGoneDevice()
{
    Instance* instance = GetInstance();
    Strova::System::OSX::CoreAudio* host = GetHost();
    if (!instance || !host || !instance->IsStoredDeviceMissing()) return;
    const Strova::Array<WText> offered = host->GetAudioDevices();
    if (!offered.Empty()) instance->StandInForMissingDevice(offered[0]);
}

struct FrameWait
{
    void (*done)(void*);
    void* context;
    // Ticks still to come: the windows draw in a tick of their own, which may come before or
    // after this listener's, so the second tick ends the first whole frame.
    int ticks;
};
std::vector<FrameWait>& FrameWaits()
{
    static std::vector<FrameWait> waits;
    return waits;
}

void CountFrame()
{
    std::vector<FrameWait> ended;
    std::erase_if(FrameWaits(), [&ended](FrameWait& wait) {
        if (--wait.ticks > 0) return false;
        ended.push_back(wait);
        return true;
    });
    if (ended.empty()) return;
    if (Platform::Runloop::XConnection* x = Platform::Runloop::GetXConnection()) x->Sync();
    for (const FrameWait& wait : ended)
        wait.done(wait.context);
}

// The application delegate, with the report of the network's messages around it.
class Delegate final : public Platform::Runloop::Delegate
{
public:
    void ApplicationDidFinishLaunching() override
    {
        m_inner.ApplicationDidFinishLaunching();
        ReplaceAGoneDevice();
        m_clock = Strova::System::CreateListener(Strova::System::kNotificationClock, nullptr,
                                                 [](void*) {
                                                     ReportMessages();
                                                     CountFrame();
                                                 });
        ReportMessages();
    }
    void ApplicationWillTerminate() override
    {
        m_clock = Strova::Reference<Strova::System::Common::Callback>();
        FrameWaits().clear();
        ReportMessages();
        // The teardown drops the scripts' threads and waits for each; one in a loop that never
        // ends would hold the quit for good. Scripts on this thread and the audio thread save
        // and stop as ever.
        Strova::SystemVM::StopThreads();
        m_inner.ApplicationWillTerminate();
    }
    Strova::System::Common::Standalone<Strova::System::AudioPlugin>* GetHost() const { return m_inner.GetHost(); }

private:
    Strova::System::NS_AppDelegate m_inner;
    Strova::Reference<Strova::System::Common::Callback> m_clock;
};

Delegate& TheDelegate()
{
    static Delegate delegate;
    return delegate;
}

// Every notice the user meets is a line of standard error too, whichever reader took it.
void WriteNotice(WView notice)
{
    Strova::Array<char> text;
    Strova::EncodeUTF8(notice, text);
    std::fprintf(stderr, "tessaline: %.*s\n", static_cast<int>(text.GetSize()), text.GetData());
}
} // namespace

int Launch(int argc, char** argv, bool window)
{
    InstallStandaloneServices();
    Instance::SetNoticeWitness(&WriteNotice);
    if (window)
        WithWindow();
    else
        WithoutWindow();
    Platform::Runloop::Application& application = Platform::Runloop::Application::Shared();
    application.SetDelegate(&TheDelegate());
    return application.Main(argc, argv);
}

int Finish(int result)
{
    Strova::System::exit();
    const Strova::Array<wchar_t> failed = Quib::Library::GetFailedSettingsPath();
    if (failed.Empty()) return result;
    Strova::Array<char> path;
    Strova::EncodeUTF8(failed.GetView(), path);
    std::fprintf(stderr, "tessaline: could not save the session to %.*s; the previous file is kept\n",
                 static_cast<int>(path.GetSize()), path.GetData());
    Strova::Debug::Print(Strova::File::log, "tessaline: could not save the session to", path);
    return result == 0 ? 1 : result;
}

Strova::System::OSX::CoreAudio* GetHost()
{
    return static_cast<Strova::System::OSX::CoreAudio*>(TheDelegate().GetHost());
}

Instance* GetInstance()
{
    Strova::System::OSX::CoreAudio* host = GetHost();
    return host ? dynamic_cast<Instance*>(host->GetClient()) : nullptr;
}

void AfterNextFrame(void (*done)(void* context), void* context)
{
    if (Platform::Runloop::XConnection* x = Platform::Runloop::GetXConnection())
    {
        x->Sync();
        x->Dispatch();
    }
    FrameWaits().push_back({done, context, 2});
}

void ReportFrames()
{
    unsigned whole = 0, area = 0, rested = 0;
    for (Strova::RAZ::Core::Window* w = Strova::RAZ::Core::Desktop::st_windows.first; w; w = w->listNext)
    {
        whole += w->GetDrawnCount();
        area += w->GetAreaCount();
        rested += w->GetRestedCount();
    }
    std::fprintf(stderr, "tessaline: frames %u whole, %u in part, %u rested\n", whole, area, rested);
}

void ReportTrees(const char* path)
{
    std::string report;
    // The named items compiled in: a unit's item left out shows nowhere while nothing draws it.
    for (const Strova::Resources::Item* item = Strova::Detail::StaticItem<Strova::Resources::Item>::st_first; item;
         item = item->next)
        if (!(item->key == Strova::Key()))
        {
            char line[48];
            std::snprintf(line, sizeof line, "item %08x %u\n", item->key.value, item->size);
            report += line;
        }
    unsigned n = 0;
    for (Strova::RAZ::Core::Window* w = Strova::RAZ::Core::Desktop::st_windows.first; w; w = w->listNext, ++n)
    {
        const Strova::RAZ::Rect& r = w->GetRect();
        char line[96];
        std::snprintf(line, sizeof line, "window %u %g %g %g %g\n", n, r.origin.x, r.origin.y, r.size.width,
                      r.size.height);
        report += line;
        if (auto* window = dynamic_cast<Strova::RAZ::Window*>(w)) Strova::RAZ::ReportTree(*window->container, report);
    }
    // A reader never sees half a report: it is written beside and renamed over.
    const std::string partial = std::string(path) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    const bool written = file && std::fwrite(report.data(), 1, report.size(), file) == report.size();
    if (file && std::fclose(file) == 0 && written && std::rename(partial.c_str(), path) == 0)
        std::fputs("tessaline: tree written\n", stderr);
    else
        std::fputs("tessaline: tree not written\n", stderr);
}

void ReportMessages()
{
    Instance* instance = GetInstance();
    if (!instance) return;
    // Damage found since (the device setup is read after the instrument) is told here too.
    instance->PostDamageNotice();
    // The editor's view, when there is one, shows what is taken here as well.
    instance->TakeNotices();
}
} // namespace Tessaline::Program
