#pragma once
// The seam of the editor's "Edit" page: the parameter area of the focused group is built on
// its own and installs its maker here. While none is installed the page stays empty and the
// editor's state record carries no parameter-area part.
#include "app/orisca/editor/editor.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

namespace OriscaX
{
class Editor::ParamArea : public Strova::RAZ::Object
{
public:
    virtual void Reset() = 0;
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    virtual void Decode(Strova::Data::Decoder& decoder) = 0;
};

using ParamAreaMaker = Strova::Reference<Editor::ParamArea, false> (*)(Interface& interface,
                                                                        Tessaline::HintFile& hints);
// Null until the parameter area's library installs its maker.
extern ParamAreaMaker g_createparamarea;
} // namespace OriscaX
