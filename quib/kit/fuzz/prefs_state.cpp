// The preferences dialog's stored state: any bytes give a state or keep the defaults.
#include "quib/kit/prefs_dialog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool visible = true;
    u8 page = 0;
    Data::Decoder decoder(ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    const bool read = Quib::PrefsDialog::ReadState(decoder, visible, page);
    if (read != (size >= 2)) std::abort();
    if (!read && (!visible || page != 0)) std::abort();
    if (read && (visible != ((data[0] & 1) != 0) || page != data[1])) std::abort();
    return 0;
}
