// Reads outside bytes as Scanlet's one argument (16-bit characters): every value the parse
// gives lies between two ";" of the text, so none holds one.
#include "scanlet/micro_app.h"
#include "scanlet/vst_scan_job.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The program's own hook is not part of this target.
void MicroApp::OnStart(Properties&) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Strova::Array<wchar_t> text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.Push(wchar_t(data[i] | data[i + 1] << 8));
    const Tessaline::VstScanJob::CommandLine values = Tessaline::VstScanJob::ParseCommandLine(text.GetView());
    for (const auto& item : values)
        for (wchar_t c : item.value)
            if (c == L';') std::abort();
    return 0;
}
