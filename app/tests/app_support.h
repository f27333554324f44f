#pragma once
#include "app/instance.h"
#include "quib/tests/library_fixture.h"
#include "strova/system/base/build_kind.h"
#include "testing/recording_audio_host.h"

#include <string>
#include <vector>

namespace AppTest
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Tessaline::WText;

using Strova::Detail::Heap;
WText Wide(const std::string& text);
std::string Narrow(const WText& text);

using Host = Testing::RecordingAudioHost;

// The library's home and the product's system folders in a fresh folder: documents
// ("documents/"), desktop, shared application data ("shared/") and the user's support folder.
class Fixture : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A host joined to the process's list, and an instance made for it by the plug-in hook.
    Host& AddHost();
    Tessaline::Instance& Create(Host& host);
    // Drops an instance (and its host), as a host releasing its plug-in object does.
    void Release(Tessaline::Instance& instance);

    WText Folder(const std::string& name) const { return Wide(home.Native(name)); }
    // Writes a file below the home folder, making its folders.
    void WriteFile(const std::string& name, const std::string& bytes) const;

    Strova::System::AudioPlugin::Configuration configuration;
    std::vector<Strova::Reference<Host>> hosts;
    std::vector<Strova::Reference<Tessaline::Instance>> instances;
};
} // namespace AppTest
