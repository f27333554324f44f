#pragma once
// Vector icon files (@VectorSet blocks) and the compiler that turns an icon's shape records
// into one graphic over the unit square. Thread: main thread.
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/sequence.h"
#include "strova/glx/geometry.h"
#include "strova/glx/image.h"
#include "strova/glx/layer.h"
#include "strova/system/gl/graphic.h"

namespace Strova::File
{
struct InStream;
}

namespace Strova::RAZ::Detail
{
// "RAZ", a zero byte, then the key of "VectorSet", read as one little-endian word.
inline constexpr u64 kVectorFileHeader = (u64(Key("VectorSet").value) << 32) | 0x005A4152u;
static_assert(kVectorFileHeader == 0x2557F704005A4152ull);

// One shape: property key to its text (the caller owns the texts).
using ShapeRecord = Layer::Arguments;

class VectorCompiler : public Strova::Object
{
public:
    using Builder = System::Graphic& (*)(const ShapeRecord& record, const Size& design);
    template <bool kPerItem> class Graphic;

    // top-left .. bottom-right with the British "centre" in the middle.
    static const Key kLegacyAlignmentKeys[9];

    // Registers Border, Fill, Circle, CircleFill and TriangleFill.
    VectorCompiler();

    static System::Graphic& CreateBorder(const ShapeRecord& record, const Size& design);
    static System::Graphic& CreateFill(const ShapeRecord& record, const Size& design);
    static System::Graphic& CreateCircle(const ShapeRecord& record, const Size& design);
    static System::Graphic& CreateCircleFill(const ShapeRecord& record, const Size& design);
    static System::Graphic& CreateTriangleFill(const ShapeRecord& record, const Size& design);
    // Rotates ("rotate", in turns, about the design centre) and scales the points into the
    // unit square, then makes the triangle graphic (not retained).
    static System::Graphic& Normalise(const ShapeRecord& record, const Size& design, Points& points);

    Sequence<Key, Builder, StandardCompare, false> builders;
};

// The compiled icon: its shape graphics in record order, each with an opacity and a colour
// (the colour is kept, not applied).
template <bool kPerItem> class VectorCompiler::Graphic final : public System::Graphic
{
public:
    struct Item
    {
        Reference<System::Graphic> graphic;
        float opacity = 1.0f;
        Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
    };

    explicit Graphic(Array<Item>&& list) : items(std::move(list)) {}
    ~Graphic() override
    {
        // Last to first.
        while (!items.Empty()) items.Remove(items.GetSize() - 1);
    }
    void Render(const System::Transform& transform, const System::Colour& colour) const override
    {
        for (const Item& item : items)
        {
            if constexpr (kPerItem)
            {
                System::Colour c = colour;
                c.alpha *= item.opacity;
                item.graphic->Render(transform, c);
            }
            else
                item.graphic->Render(transform, colour);
        }
    }

    Array<Item> items;
};

// Finds or inserts the type and sets its builder.
void RegisterVectorType(Strova::Object& compiler, const Key& type, VectorCompiler::Builder builder);
// A new compiled graphic of the records (count 0). A design size without area or not finite
// gives an empty graphic.
System::Graphic& CompileVector(const Strova::Object& compiler, const Size& design, const Array<ShapeRecord>& records);

// The set of an @VectorSet block: the null set without "path"; otherwise the file read
// through the desktop's pool with the library's compiler (made on first use).
Reference<ImageSet> CreateVectorSet(const Data::Dynamic& block);
// Reads one vector set file. A stream of 16 bytes or fewer is left as it is; after a header
// that is not ours only 12 bytes are consumed; otherwise the whole stream is read. A payload
// cut short keeps the entries read whole before the cut.
Reference<ImageSet> OpenVectorSet(const Strova::Object& compiler, File::InStream& stream);
} // namespace Strova::RAZ::Detail
