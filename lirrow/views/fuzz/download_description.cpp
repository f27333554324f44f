// A queued download's client data as the shop's start bar names it: whatever the bytes, the bar
// reads "Install <name>?", the name being the bytes' first field when it is whole and nothing
// when it is not; the bar lays out, and the queue empties again.
#include "lirrow/views/fuzz/shop_rig.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"

#include <cstdint>
#include <cstdlib>

namespace
{
using namespace Strova;

void Check(bool condition)
{
    if (!condition) std::abort();
}

// The first field: a 16-bit count of UTF-16 units, least significant byte first, then the
// units; a surrogate pair is one character, a lone surrogate stays as it is. A field longer
// than the bytes names nothing.
Array<wchar_t> Name(ArrayViewOfType<const u8> bytes)
{
    Array<wchar_t> name;
    if (bytes.size < 2) return name;
    const u32 units = u32(bytes[0]) | u32(bytes[1]) << 8;
    if (bytes.size - 2 < 2 * units) return name;
    auto unit = [&](u32 i) { return u32(bytes[2 + 2 * i]) | u32(bytes[3 + 2 * i]) << 8; };
    for (u32 i = 0; i < units; ++i)
    {
        const u32 u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
        {
            name.Push(wchar_t(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00)));
            ++i;
        }
        else
            name.Push(wchar_t(u));
    }
    return name;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<ShopFuzz::Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    ShopFuzz::Rig& rig = Testing::Kept<ShopFuzz::Rig>();
    Tessaline::Lirrow::Shop::View& manager = *rig.manager;
    const ArrayViewOfType<const u8> bytes(data, u32(size));
    manager.QueueDownload(MakeView("cdn.example/packs/Fuzz.zpk"), Key("SoundPack"), bytes);
    manager.OnClock(0.025f);
    RAZ::Object& bars = manager.GetStartBars();
    RAZ::Core::Object* bar = bars.GetFirstChild();
    Check(bar && !bar->GetNextSibling() && bar->GetFirstChild());
    const Array<wchar_t>& text = RAZ::GetText(static_cast<RAZ::Object&>(*bar->GetFirstChild()));

    Array<wchar_t> expected(MakeView(L"Install "));
    expected.Push(Name(bytes).GetView());
    expected.Push(L'?');
    Check(text.GetView() == expected.GetView());
    {
        RAZ::Detail::UpdateNow(bars);
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(bars);
    }

    manager.ClearDownloadQueue();
    manager.OnClock(0.025f);
    Check(!manager.GetStartBars().GetFirstChild());
    return 0;
}
