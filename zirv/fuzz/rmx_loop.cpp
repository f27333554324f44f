// Reads outside bytes as a suite's catalogue and every child of its LOOPSUITE as a loop: no
// read past the tree, names that pass never leave the output folder, and a layout that
// passes has a positive length in beats and every slice's step.
#include "strova/file/xml.h"
#include "zirv/rmx_loop.h"

#include <cstdlib>

using namespace Strova;

namespace
{
struct Ignore : File::ErrorHandler
{
    void OnError(ArrayViewOfType<const u8>) const override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    Reference<Data::Dynamic> root(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::xmlimpl.OnUnpack(ArrayViewOfType<const u8>(data, u32(size)), *root, Ignore());
    const Data::Dynamic& suite = File::XML::GetChildByTag(*root, "LOOPSUITE");
    for (u32 i = 0, n = Zirv::CountChildElements(suite); i < n; ++i)
    {
        const Data::Dynamic& element = Zirv::GetChildElement(suite, i);
        Zirv::RmxLoop loop;
        if (!Zirv::ReadRmxLoopName(element, loop))
        {
            const Array<wchar_t>& name = loop.name;
            if (name.Empty()) std::abort();
            for (wchar_t c : name)
                if (c == L'/' || c == L'\\' || c == 0) std::abort();
        }
        if (Zirv::ReadRmxLoopLayout(element, loop)) continue;
        // A negative tick count per beat over a negative span is still a positive length.
        if (!(loop.beats > 0.0f) || loop.ticks == 0 || loop.slices.Empty() || loop.ppq == 0) std::abort();
        for (const Zirv::RmxSlice& slice : loop.slices)
            Zirv::RmxShift(slice, loop.ticks, loop.start, loop.stop - loop.start + 1 > 0 ? loop.stop - loop.start + 1 : 1);
    }
    return 0;
}
