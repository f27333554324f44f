#pragma once
#include "strova/data/codec.h"

namespace Tessaline
{
// One level of the file browser's breadcrumb (`FileBrowser::DirState`, app/ui/shell): the
// folder's name and where its list was scrolled to.
struct BrowserDirState
{
    Strova::Array<wchar_t> name;
    float scroll = 0.0f;

    void Encode(Strova::Data::Encoder& encoder) const
    {
        Strova::Data::Encode(encoder, name);
        encoder.Append(scroll);
    }
    void Decode(Strova::Data::Decoder& decoder)
    {
        Strova::Data::Decode(decoder, name);
        decoder.Read(scroll);
    }
};
} // namespace Tessaline
