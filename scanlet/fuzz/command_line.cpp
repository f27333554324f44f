// Reads outside bytes as Scanlet's one argument (16-bit characters), and as a path the scanner
// escapes into one: the path must come back whole as the only value besides the scanner's own.
#include "engine/plugins/scanner.h"
#include "scanlet/micro_app.h"
#include "scanlet/vst_scan_job.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The program's own hook is not part of this target.
void MicroApp::OnStart(Properties&) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Tessaline::VstScanJob;
    Strova::Array<wchar_t> text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.Push(wchar_t(data[i] | data[i + 1] << 8));
    VstScanJob::ParseCommandLine(text.GetView());

    Strova::Array<wchar_t> argument(Strova::ArrayViewOfType<const wchar_t>(L"\"path="));
    argument += Tessaline::Engine::EscapeScanletValue(text.GetView()).GetView();
    argument += Strova::ArrayViewOfType<const wchar_t>(L";output=/o\"");
    const VstScanJob::CommandLine values = VstScanJob::ParseCommandLine(argument.GetView());
    const Strova::s32 path = values.Search(VstScanJob::kPathKey), output = values.Search(VstScanJob::kOutputKey);
    if (values.GetSize() != 2 || path < 0 || output < 0) std::abort();
    if (!(values.GetValue(Strova::u32(path)) == text)) std::abort();
    if (!(values.GetValue(Strova::u32(output)) == Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(L"/o"))))
        std::abort();
    return 0;
}
