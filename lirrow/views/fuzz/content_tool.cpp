// What the content tool finds in the maker library's settings when a writer opens it from the
// browser's "Admin" button: its window's stored place and its own settings record, which holds
// the browser's "Results" state, the tab and the resources selection. Whatever the bytes, the
// tool opens in a window on the screen, lays out, and closes writing settings that read whole.
// The first byte picks what the input is: bit 0 puts its next 16 bytes in the window's place;
// bit 2 makes the rest a reply of the web service to the open tool; else bit 1 makes it the
// "Results" state inside a settings record, and without it the rest is the record itself.
#include "lirrow/views/content_tool.h"
#include "lirrow/views/fuzz/shop_rig.h"
#include "platform/startup/startup.h"
#include "quib/settings.h"
#include "strova/file/property_set.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
using namespace Strova;
namespace Lirrow = Tessaline::Lirrow;

constexpr Key kBuilderOpen{"Lirrow/Builder/Open"};
constexpr Key kBuilderRect{"Lirrow/Builder/Rect"};

// A finding names the check it failed.
void Check(bool condition, int line = __builtin_LINE())
{
    if (condition) return;
    std::fprintf(stderr, "content_tool.cpp:%d: check failed\n", line);
    std::abort();
}

// A settings record holding the browser's state alone, as the tool writes it.
Array<u8> WithResults(ArrayViewOfType<const u8> results)
{
    File::PropertySet settings;
    Quib::Detail::StoreSetting(settings, Key("Results"), results);
    Array<u8> record;
    Data::Encoder encoder(record);
    settings.Encode(encoder);
    return record;
}

void Settle(RAZ::Object& object)
{
    RAZ::Detail::UpdateNow(object);
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(object);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<ShopFuzz::Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1u << 20) return 0;
    ShopFuzz::Rig& rig = Testing::Kept<ShopFuzz::Rig>();
    Data::Dynamic& store = rig.Store();
    const u8 mode = data[0];
    ArrayViewOfType<const u8> rest(data + 1, u32(size - 1));
    if ((mode & 1) && rest.size >= 16)
    {
        Quib::Detail::StoreSetting(store, kBuilderRect, ArrayViewOfType<const u8>(rest.data, 16));
        rest = ArrayViewOfType<const u8>(rest.data + 16, rest.size - 16);
    }
    if (!(mode & 4))
        Quib::Detail::StoreSetting(store, Lirrow::kBuilderSettings, mode & 2 ? WithResults(rest).GetView() : rest);

    Lirrow::Shop::View& manager = *rig.manager;
    manager.ToggleAdminPanel(Strova::Detail::gNullObject);
    Check(manager.IsAdminOpen() && Lirrow::Admin::st_self);
    Lirrow::Admin& tool = *Lirrow::Admin::st_self;
    Check(tool.HasWindow());
    const RAZ::Rect& at = tool.GetWindow().GetRect();
    for (float v : {at.origin.x, at.origin.y, at.size.width, at.size.height})
        Check(std::isfinite(v));
    if (mode & 4)
    {
        Data::Dynamic reply;
        File::ibinary->OnUnpack(rest, reply, File::ErrorHandler());
        tool.OnReply(reply);
    }
    Settle(tool);
    const u32 tab = tool.GetTabs().pages->GetIndex();
    Check(tab < tool.GetTabs().pages->GetNumItems());
    manager.ToggleAdminPanel(Strova::Detail::gNullObject);
    Check(!manager.IsAdminOpen() && !Lirrow::Admin::st_self);

    // What the tool wrote back reads whole.
    const ArrayViewOfType<const u8> written = Quib::Detail::GetSetting(store, Lirrow::kBuilderSettings);
    Data::Decoder decoder(written);
    File::PropertySet again;
    again.Decode(decoder);
    Check(!decoder.HasFailed());

    // The UI clock runs the fades the tool started to their end, so none waits for the next input.
    for (int tick = 0; tick < 4; ++tick)
        RAZ::Core::desktop->clockSignal.Notify(1.0f);

    // The fake platform's record of window calls is the rig's, not the program's.
    Platform::Startup::GetFakes()->windows.calls.clear();
    // The next input starts from nothing stored.
    for (Key key : {kBuilderRect, kBuilderOpen, Lirrow::kBuilderSettings})
        Quib::Detail::RemoveSetting(store, key);
    return 0;
}
