// The main view's stored state as the host or a project hands it back: any bytes through the
// record's reader and the library record's reader. Nothing may read past the input, and a
// hostile count must not ask for memory.
#include "app/ui/shell/tests/recording_view_state.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Strova;
    const u32 n = size > 0xFFFFFFu ? 0xFFFFFFu : static_cast<u32>(size);
    ShellTest::RecordingViewState parts;
    Tessaline::ViewStateFields fields;
    Data::Decoder decoder(data, n);
    Tessaline::DecodeViewState(decoder, parts, fields);
    // What was read writes back as a record that reads whole.
    const Array<u8> again = Tessaline::EncodeViewState(parts, fields);
    Data::Decoder check(again.GetView());
    ShellTest::RecordingViewState reread;
    Tessaline::ViewStateFields refields;
    if (!Tessaline::DecodeViewState(check, reread, refields)) __builtin_trap();

    u8 pane = 0;
    Array<wchar_t> folder;
    Tessaline::DecodeLastPane(ArrayViewOfType<const u8>(data, n), pane, folder);
    return 0;
}
