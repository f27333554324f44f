// Feeds outside bytes to the font builder as a font file and makes texts of the input's own
// characters with whatever font comes out.
#include "testing/raz_world.h"

#include "strova/glx/font.h"
#include "strova/glx/library.h"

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
    if (size < 4 || size > 1u << 20) return 0;
    Testing::Raz::World::Get();
    Font::FaceDesc face;
    face.size = RAZ::Size(1.0f + data[0] % 48, 1.0f + data[1] % 48);
    face.render = data[2] % 5;
    face.antialias = data[2] & 0x80;
    face.data = new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<u8>>(Array<u8>(ArrayViewOfType<const u8>(data + 3, static_cast<u32>(size - 3))));
    Font* font = Font::Retrieve(ArrayViewOfType<const Font::FaceDesc>(&face, 1));
    // Characters from the input's tail, some of them beyond any face.
    Array<wchar_t> text;
    for (std::size_t i = size > 64 ? size - 64 : 3; i < size; ++i)
        text.Push(static_cast<wchar_t>(data[i] < 0x80 ? data[i] : 0x100 * data[i] + data[i - 1]));
    for (u32 n = 0; n <= text.GetSize(); n += 7)
    {
        Reference<Font::Text> made(&font->CreateText(text.GetView().Sub(0, n), RAZ::Point(0, 0), RAZ::Size(1, 1)));
        if (made->GetWidth() != font->GetTextWidth(text.GetView().Sub(0, n))) __builtin_trap();
    }
    // Each input's font would stay in the cache for the library's life.
    RAZ::library->fonts.Clear();
    return 0;
}
