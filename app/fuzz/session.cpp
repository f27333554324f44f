// A whole session ("prefs": the instance's state with its root and the editors' state, the
// device setup, the program settings) read through the program's own launch, headless on the
// platform fakes: it opens, plays blocks on the device it names, and is written back at quit.
#include "app/program.h"
#include "platform/audio/fake.h"
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_app_delegate.h"
#include "testing/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
struct World
{
    Platform::Startup::Fakes* fakes = nullptr;
    Platform::Audio::Fake hardware;
    Platform::Audio::DeviceID device = 0;
    std::string prefs;
};
World* g_world = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_world = new World();
    World& world = *g_world;
    world.fakes = &Platform::Startup::SelectFakes();
    world.fakes->loop.Jump(1000);
    // The program's folders in a home of its own, as a fresh user has them, gone at exit.
    static const Testing::TempFolder home("session-fuzz");
    Strova::System::Detail::SetPath(Strova::System::kPathUserSupport, home.W("support/").GetView());
    Strova::System::Detail::SetPath(Strova::System::kPathDesktop, home.W("desktop/").GetView());
    Strova::System::Detail::SetPath(Strova::System::kPathCaches, home.W("cache/").GetView());
    std::filesystem::create_directories(home("support/Morvaine/Tessaline"));
    world.prefs = home("support/Morvaine/Tessaline/prefs");
    // The device the seeds name, and a second one a session may name instead.
    for (const char* name : {"Null Device", "Test Out"})
    {
        Platform::Audio::Fake::Description description;
        description.name = name;
        description.inputs = {2};
        description.outputs = {2};
        const Platform::Audio::DeviceID id = world.hardware.AddDevice(description);
        if (!world.device) world.device = id;
    }
    Platform::Audio::SetHardware(&world.hardware);
    Strova::Detail::Retain<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& world = *g_world;
    std::FILE* file = std::fopen(world.prefs.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

    Platform::Runloop::Application::Shared().Reset();
    if (Tessaline::Program::Launch(0, nullptr) != 0) std::abort();
    world.fakes->loop.Advance(100.0);
    // Whichever device the session named, blocks run on the ones started.
    for (int block = 0; block < 4; ++block)
        for (Platform::Audio::DeviceID device : {world.device, world.device + 1})
            world.hardware.RunBlock(device);
    world.fakes->loop.Advance(50.0);
    Platform::Runloop::Application::Shared().Terminate();
    Strova::System::exit();
    if (Tessaline::Program::GetHost() != nullptr) std::abort();
    world.hardware.TakeCalls();
    return 0;
}
