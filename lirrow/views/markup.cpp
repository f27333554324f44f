/*
 * Builds a tree of boxes and labels from product markup, and images from picture files.
 * ParseMarkup empties the container and has the XML reader call OnParse for the tags; whatever
 * OnParse returns serves as the parent of what follows, so the markup's nesting becomes the
 * objects' nesting.
 */
#include "lirrow/views/markup.h"
#include "strova/core/convert.h"
#include "strova/core/object.h"
#include "strova/file/path.h"
#include "strova/file/xml.h"
#include "strova/glx/image.h"
#include "strova/core/reference.h"
#include "strova/system/gl/canvas.h"

namespace Tessaline::Lirrow
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

namespace
{
const RAZ::Style& ChildStyle(const RAZ::Object& parent, File::Detail::XmlText tag)
{
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    const RAZ::Style* style = parent.GetStyle().QueryChildByID(Key(std::string_view(tag.GetData(), tag.GetSize())), none);
    return style ? *style : *none;
}

// Every parent the reader hands back is one of the objects made here or the container.
Strova::Object& OnParse(Strova::Object& parentObject, File::Detail::XmlText tag,
                        const File::Detail::XmlAttributes& attributes, bool open)
{
    RAZ::Object& parent = static_cast<RAZ::Object&>(parentObject);
    if (open)
    {
        RAZ::Object& box = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        // Set before the box is returned, as the objects inside it look up their own styles in
        // this one.
        box.SetStyle(ChildStyle(parent, tag));
        box.SetAlignment(0, 0, 3);
        box.SetParent(parent);
        box.SetFlow(1);
        box.EnableAutoFit(false, true, true);
        box.EnableMouse(false, false);
        return box;
    }
    // The label's text is the value of the first attribute, whatever its name; a tag without
    // attributes makes no object.
    if (attributes.GetSize() == 0) return parent;
    const File::Detail::XmlText value = Get<1>(attributes[0]);
    Array<wchar_t> text;
    DecodeUTF8(value, text);
    const bool wraps = tag.GetSize() == 1 && tag[0] == 'p';
    RAZ::Label& label = *new (*Strova::Detail::kStandardAllocator) RAZ::Label(std::move(text), wraps ? 4 : 0);
    label.SetStyle(ChildStyle(parent, tag));
    label.SetAlignment(0, 0, 3);
    label.SetParent(parent);
    label.EnableMouse(false, false);
    // Returns the parent and not the label, so the next line becomes the label's sibling.
    return parent;
}
// A decoded picture's canvas belongs to nobody else: the image holds it, as not every
// renderer's graphic does.
class PictureImage final : public RAZ::Detail::Image
{
public:
    explicit PictureImage(System::Canvas& canvas) : Image(canvas), m_canvas(&canvas) {}

private:
    Reference<System::Canvas> m_canvas;
};
} // namespace

void ParseMarkup(ArrayViewOfType<const u8> bytes, RAZ::Object& container)
{
    // The old children go first, so parsing again replaces the content instead of adding to it.
    container.Clear();
    container.SetFlow(1);
    container.EnableAutoFit(false, true, true);
    container.EnableMouse(false, false);
    File::Detail::ParseXml(bytes, File::Detail::XmlFactory(&OnParse), container);
}

RAZ::Detail::Image& CreateImage(const Array<wchar_t>& path, u32 bitmapFlags)
{
    // The file's bytes are needed only for decoding; the image keeps the canvas, not the bytes.
    const Array<u8> bytes = File::Open(path.GetView());
    System::Canvas& canvas = RAZ::Detail::OpenBitmap(RAZ::Detail::BitmapBytes(bytes.GetData(), bytes.GetSize()),
                                                     bitmapFlags, true);
    return *new (*Strova::Detail::kStandardAllocator) PictureImage(canvas);
}
} // namespace Tessaline::Lirrow
