// Splits outside text as a layer string and hands its arguments to the Line, Fill, Gradient,
// Border and Image factories.
#include "testing/raz_world.h"

#include "strova/glx/fill_layers.h"
#include "strova/glx/line_layer.h"
#include "strova/glx/value_parsers.h"

using namespace Strova;
using namespace Strova::RAZ::Detail;

// The toolkit's library, built once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Raz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 16) return 0;
    Testing::Raz::World::Get();
    Layer::Arguments arguments;
    const ByteView kind = ParseFunction(ByteView(reinterpret_cast<const char*>(data), static_cast<u32>(size)), arguments);
    if (kind.size > size) __builtin_trap();
    for (const auto& a : arguments)
        if (a.value.data < reinterpret_cast<const char*>(data) ||
            a.value.data + a.value.size > reinterpret_cast<const char*>(data) + size)
            __builtin_trap();
    const RAZ::Style& style = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    for (Layer::Factory factory : {&LineLayer::Create, &FillLayer::Create, &GradientLayer::Create, &BorderLayer::Create})
    {
        Reference<Layer, false> layer(&factory(style, arguments));
    }
    Reference<Layer, false> image(&Layer::Create(Key("Image"), style, arguments));
    return 0;
}
