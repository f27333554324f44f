#pragma once
#include "strova/data/codec.h"

namespace Tessaline
{
class FileBrowser
{
public:
    // One level of the breadcrumb: the folder's name and where its list was scrolled to.
    struct DirState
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
};
} // namespace Tessaline
