// Reads outside bytes as a small application's document file, the way its window opens one,
// and as the view and file states its settings keep. A file whose header names the product
// and the content's version opens with the rest as the content, saves back as read (the
// reserved word written 0) and joins the recent list; any other leaves the path alone.
#include "scanlet/micro_app_view.h"

#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "quib/settings.h"
#include "strova/glx/glx.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/osx_app.h"
#include "testing/temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
constexpr u32 kProduct = 0x54736c31;
constexpr u32 kVersion = 7;

void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "document file: %s\n", what);
    std::abort();
}

// A document of raw bytes; a body of another version reads as none.
class BytesView final : public MicroApp::View
{
public:
    using View::View;
    void OnReset() override { bytes.clear(); }
    bool OnRestore(Data::Decoder& decoder, u32 version) override
    {
        if (version != kVersion) return false;
        bytes.assign(decoder.GetCursor(), decoder.GetCursor() + decoder.GetRemaining());
        return true;
    }
    u32 OnStore(Data::Encoder& encoder) override
    {
        for (u8 b : bytes)
            encoder.Append(b);
        return kVersion;
    }
    std::vector<u8> bytes;
};

struct World
{
    MicroApp::Delegate delegate;
    MicroApp::Instance* instance = nullptr;
    Reference<BytesView> view;
    std::string input, copy;
};
World* g_world = nullptr;

u32 Word(const std::uint8_t* data) { return u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24; }

bool Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

std::vector<u8> Read(const std::string& path)
{
    std::vector<u8> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(u8(c));
    std::fclose(file);
    return bytes;
}

Array<wchar_t> Wide(const std::string& text)
{
    Array<wchar_t> wide;
    for (char c : text)
        wide.Push(wchar_t(static_cast<unsigned char>(c)));
    return wide;
}
} // namespace

// This target's application: the product the header must name.
void MicroApp::OnStart(Properties& properties)
{
    const u32 key = kProduct;
    SetProperty(properties, kProductKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&key), 4));
    SetText(properties, kProductName, ArrayViewOfType<const wchar_t>(L"Probe"));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Platform::Startup::SelectFakes().loop.Jump(1000);
    // A home of its own, gone at exit; the world is never taken down.
    static const Testing::TempFolder folder("scanlet-document-fuzz");
    g_world = new World();
    World& world = *g_world;
    const std::string home = folder.Path();
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR"})
        unsetenv(name);
    System::Detail::SetPath(System::kPathDesktop, Wide(home + "/desktop/").GetView());
    world.input = home + "/input.doc";
    world.copy = home + "/copy.doc";
    Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
    world.delegate.ApplicationDidFinishLaunching();
    world.instance = static_cast<MicroApp::Instance*>(world.delegate.GetHost()->GetClient());
    Strova::Detail::Retain<RAZ::Library>(&RAZ::AquireLibrary(world.instance->GetLibrary().GetResources(), RAZ::Core::Configuration()));
    world.view = Reference<BytesView>(new (*Strova::Detail::kStandardAllocator) BytesView(*world.instance));
    Array<Array<wchar_t>> types;
    types.Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"doc")));
    world.view->SetFileTypes(types, true);
    // Every input adds undo steps: a small history keeps the run's memory small.
    world.view->SetCapacity(1u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& world = *g_world;
    BytesView& view = *world.view;
    MicroApp::Instance& instance = *world.instance;
    Data::Dynamic& settings = instance.GetLibrary().GetSettings();
    const bool ours = size > 12 && Word(data) == kProduct && Word(data + 8) == kVersion;
    const std::vector<u8> body = ours ? std::vector<u8>(data + 12, data + size) : std::vector<u8>();

    // Opened from a file.
    view.Reset();
    Check(Write(world.input, data, size), "the input could not be written");
    const Array<wchar_t> input = Wide(world.input);
    instance.Open(view, input.GetView());
    if (ours)
    {
        Check(view.bytes == body, "the content is not the bytes after the header");
        Check(view.GetFileName().GetView() == input.GetView(), "an opened file is not the current path");
        Check(!view.IsModified(), "an opened file is marked as edited");
        Check(instance.GetRecent()[0].GetView() == input.GetView(), "an opened file is not first in the recent list");
        const Array<wchar_t> copy = Wide(world.copy);
        Check(instance.Save(view, copy.GetView()), "saving an opened file failed");
        std::vector<u8> expected(data, data + size);
        std::memset(expected.data() + 4, 0, 4);
        Check(Read(world.copy) == expected, "the saved file is not the one read");
    }
    else
        Check(view.GetFileName().Empty(), "a file that is no document became the current path");

    // Restored from the settings: the view state has the file's form, the file state is a
    // path and a flag.
    view.bytes.assign(1, 0xee);
    Quib::Detail::StoreSetting(settings, MicroApp::View::kViewStateKey, ArrayViewOfType<const u8>(data, u32(size)));
    Quib::Detail::StoreSetting(settings, MicroApp::View::kFileStateKey, ArrayViewOfType<const u8>(data, u32(size)));
    instance.InitView(view);
    Check(view.bytes == body, "a stored view state did not restore or reset");
    if (size >= 2)
    {
        const u32 count = u32(data[0]) | u32(data[1]) << 8;
        if (size >= 2 + 2 * std::size_t(count) + 1)
        {
            // UTF-16 units: a high and a low surrogate together are one character.
            std::vector<u32> expected;
            for (u32 i = 0; i < count; ++i)
            {
                const u32 unit = u32(data[2 + 2 * i]) | u32(data[3 + 2 * i]) << 8;
                const u32 next = i + 1 < count ? u32(data[4 + 2 * i]) | u32(data[5 + 2 * i]) << 8 : 0;
                if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000)
                {
                    expected.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                }
                else
                    expected.push_back(unit);
            }
            Check(view.GetFileName().GetSize() == expected.size(), "the stored path has another length");
            for (u32 i = 0; i < expected.size(); ++i)
                Check(u32(view.GetFileName()[i]) == expected[i], "the stored path has other characters");
            Check(view.IsModified() == (data[2 + 2 * count] != 0), "the stored flag differs");
        }
    }
    Quib::Detail::RemoveSetting(settings, MicroApp::View::kViewStateKey);
    Quib::Detail::RemoveSetting(settings, MicroApp::View::kFileStateKey);
    return 0;
}
