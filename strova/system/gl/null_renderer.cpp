/*
 * Defines the shared null graphic, canvas and renderer, along with the type records of the two
 * abstract bases and the empty bitmap that read-backs fall back on.
 */
#include "strova/system/gl/null_renderer.h"

namespace Strova::System
{
const ObjectClass Graphic::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Graphic>::value, "System::Graphic",
                                       Key("System::Graphic"));
const ObjectClass Canvas::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Canvas>::value, "System::Canvas",
                                      Key("System::Canvas"));

STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullGraphic, Graphic> NullGraphic::null;
STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullCanvas, Canvas> NullCanvas::null;
STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullRenderer, Renderer> NullRenderer::null;

ExportedBitmap MakeEmptyBitmap()
{
    ExportedBitmap bitmap;
    // Sides, format and density are all set to 0; the byte array stays as default-constructed.
    Get<0>(bitmap) = BitmapInfo{0, 0, 0, 0};
    return bitmap;
}

ExportedBitmap NullCanvas::ExportBitmap() const { return MakeEmptyBitmap(); }
} // namespace Strova::System
