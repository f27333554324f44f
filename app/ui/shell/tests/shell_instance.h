#pragma once
// A product instance made by the plug-in hook, inside the toolkit's test world (its platform
// fakes and application object live for the whole process) with the product's styles, for the
// panes and dialogs that work on an instance.
#include "app/constants.h"
#include "app/instance.h"
#include "app/ui/styles.h"
#include "platform/startup/startup.h"
#include "app/ui/tests/product_styles_end.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "testing/recording_audio_host.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace ShellTest
{
using namespace Strova;
using Testing::TempFolder;

inline Array<wchar_t> Wide(const std::string& text) { return ToWString(ArrayViewOfType<const char>(text.c_str())); }
inline std::string Narrow(const Array<wchar_t>& text)
{
    const Array<char> narrow = ToCString(text);
    return std::string(narrow.GetData(), narrow.GetSize());
}
inline std::string TextOf(const RAZ::Object& object) { return Narrow(RAZ::GetText(object)); }

// The product's styles, the user's folders under the home and an instance made by the plug-in
// hooks on a recording host, as a host makes it.
inline void CreateHookedInstance(const TempFolder& home, System::AudioPlugin::Configuration& configuration,
                                 Reference<Testing::RecordingAudioHost, false>& host,
                                 Reference<Tessaline::Instance, false>& instance)
{
    Tessaline::Styles::Aquire(Tessaline::kClass);
    System::Detail::SetPath(System::kPathUserSupport, Wide(home.Native("support/")).GetView());
    System::Detail::SetPath(System::kPathDesktop, Wide(home.Native("desktop/")).GetView());
    System::Detail::SetPath(System::kPathDocuments, Wide(home.Native("documents/")).GetView());
    System::Detail::SetPath(System::kPathSharedSupport, Wide(home.Native("shared/")).GetView());
    System::AudioPlugin::OnConfigure(configuration);
    host = new (*Strova::Detail::kStandardAllocator) Testing::RecordingAudioHost();
    System::Instance::GetList().Append(*host);
    instance = static_cast<Tessaline::Instance*>(System::AudioPlugin::OnCreate(*host, configuration));
    host->client = instance.Get();
}

class InstanceFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { KitTest::World::Get(); }
    void SetUp() override
    {
        CreateHookedInstance(home, configuration, host, instance);
        owner = KitTest::Make<RAZ::Object>();
    }
    void TearDown() override
    {
        owner = nullptr;
        host->client = nullptr;
        instance = nullptr;
        System::Instance::GetList().Detach(*host);
        host = nullptr;
        EXPECT_EQ(Quib::Library::Get(), nullptr) << "the instance held the library";
    }

    Platform::Panels::Fake& Panels() { return Platform::Startup::GetFakes()->panels; }

    TempFolder home;
    System::AudioPlugin::Configuration configuration;
    Reference<Testing::RecordingAudioHost, false> host;
    Reference<Tessaline::Instance, false> instance;
    Reference<RAZ::Object, false> owner;
};
} // namespace ShellTest
