// @Bitmap blocks into keyed images cut from one pooled canvas: tiles, numbered or named
// frames, or the whole bitmap.
#include "strova/data/dynamic.h"
#include "strova/glx/image.h"
#include "strova/glx/image_set.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/null_renderer.h"

namespace Strova::RAZ::Detail
{
namespace
{
// The type is part of the address, so a value stored under the key with another type is not found.
// The result points into the block and lasts no longer than that value.
template <class T> const T* Find(const Data::Dynamic& block, Key key)
{
    Strova::Object* found = nullptr;
    block.OnQueryObject(Address(ObjectOf<T>::GetTypeIndex(), key), found);
    return found ? &static_cast<const ObjectOf<T>*>(found)->GetValue() : nullptr;
}

const Data::Dynamic* FindBlock(const Data::Dynamic& block, Key key)
{
    Strova::Object* found = nullptr;
    block.OnQueryObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), key), found);
    return static_cast<const Data::Dynamic*>(found);
}

// A "rect" with any other count of numbers is treated as absent, which lets callers index 0 to 3
// freely.
const Array<float>* FourNumbers(const Data::Dynamic& block)
{
    const Array<float>* rect = Find<Array<float>>(block, Key("rect"));
    return rect && rect->GetSize() == 4 ? rect : nullptr;
}

void Add(ImageSet& set, System::Canvas& canvas, Key key, const System::Rect<float>& r)
{
    static constexpr System::Rect<float> kUnitSquare{0.0f, 0.0f, 1.0f, 1.0f};
    // The source is in canvas pixels and the target is the unit square, so the graphic carries no
    // size; the Image keeps it.
    System::Graphic& graphic = canvas.CreateTextures(&r, &kUnitSquare, 1);
    const Reference<Image> made(new (*Strova::Detail::kStandardAllocator) Image(canvas, graphic, Size(r.width, r.height)));
    set.GetValue().Insert(key, Reference<const Image, true>(made));
}

void Tile(ImageSet& set, System::Canvas& canvas, const Data::Dynamic& block, const Array<float>& tile)
{
    // First and last element, so a single number makes square tiles: 16 gives 16 x 16. Fractions
    // are cut off.
    const s64 tw = s64(tile.GetFirst()), th = s64(tile.GetLast());
    s64 x0 = 0, y0 = 0, rw = canvas.GetSize().width, rh = canvas.GetSize().height;
    if (const Array<float>* rect = FourNumbers(block))
    {
        x0 = s64((*rect)[0]);
        y0 = s64((*rect)[1]);
        rw = s64((*rect)[2]);
        rh = s64((*rect)[3]);
    }
    if (tw < 1 || th < 1 || rw < 1 || rh < 1 || tw > rw || th > rh) return;
    // Whole division drops partial tiles at the right and bottom: a 100 x 50 area with 32 x 16
    // tiles gives 3 columns and 3 rows.
    const s64 cols = rw / tw, rows = rh / th;
    // Keys run row by row: with 3 columns, row 1 and column 2 get key 5.
    for (s64 i = 0; i < rows; ++i)
        for (s64 j = 0; j < cols; ++j)
            Add(set, canvas, Key(u32(i * cols + j)),
                {float(x0 + j * tw), float(y0 + i * th), float(tw), float(th)});
}

System::Rect<float> RectOf(const Array<float>& r) { return {r[0], r[1], r[2], r[3]}; }

} // namespace

Reference<ImageSet> CreateImageSet(const Data::Dynamic& block)
{
    ImageSet* const null = Strova::Detail::NullInstance<ImageSet>::instance;
    Array<wchar_t> path;
    // The cast through unsigned char keeps bytes from 128 up from turning negative: 0xE9 becomes
    // 0x00E9. Zero bytes are dropped.
    if (const Array<char>* text = Find<Array<char>>(block, Key("path")))
        for (char c : *text)
            if (c) path.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    if (path.Empty()) return Reference<ImageSet>(null);
    u32 density = 1;
    // Values below 1 and NaN leave the density at 1, 2.7 becomes 2, and 255 or more becomes 255.
    if (const Array<float>* d = Find<Array<float>>(block, Key("pixel-density")); d && !d->Empty() && d->GetFirst() >= 1.0f)
        density = d->GetFirst() < 255.0f ? u32(d->GetFirst()) : 255u;
    // Smoothing is off unless the block says true, whereas CreateImage always asks for it.
    const Key* antialias = Find<Key>(block, Key("antialias"));
    System::Canvas& canvas = RetrieveBitmap(path, density, antialias && *antialias == Key("true"));
    // Keeps the canvas alive while the images are cut from it.
    Reference<System::Canvas> held(&canvas);
    const System::Size<int>& size = canvas.GetSize();
    if (&canvas == &System::NullCanvas::null.Get() || size.width <= 0 || size.height <= 0) return Reference<ImageSet>(null);

    Reference<ImageSet> set(new (*Strova::Detail::kStandardAllocator) ImageSet());
    const Array<float>* tile = Find<Array<float>>(block, Key("tile"));
    const Key frames("frames");
    // The first form present wins: tiles, a list, named frames, then the whole bitmap. Tile sizes
    // that do not fit give an empty set, not the next form.
    if (tile && !tile->Empty())
        Tile(*set, canvas, block, *tile);
    else if (const auto* list = Find<Array<Reference<Data::Dynamic, false>>>(block, frames))
    {
        // A bracketed list of blocks, as the sheet reader stores it.
        u32 next = 0;
        // Only usable frames take a number: if the second of three has no proper rectangle, the
        // third gets key 1.
        for (const Reference<Data::Dynamic, false>& frame : *list)
            if (const Array<float>* rect = frame.IsNull() ? nullptr : FourNumbers(*frame))
                Add(*set, canvas, Key(next++), RectOf(*rect));
    }
    else if (const Data::Dynamic* named = FindBlock(block, frames))
    {
        const u32 type = Data::Detail::TypeIndexOf<Data::Dynamic>();
        const auto& entries = named->GetEntries();
        for (u32 i = 0; i < entries.GetSize(); ++i)
        {
            // This test is what makes the unchecked cast below valid.
            if (entries.GetKey(i).GetTypeIndex() != type) continue;
            const auto* frame = static_cast<const Data::Dynamic*>(entries.GetValue(i).Get());
            if (const Array<float>* rect = frame ? FourNumbers(*frame) : nullptr)
                Add(*set, canvas, entries.GetKey(i).GetKey(), RectOf(*rect));
        }
    }
    else
    {
        // The whole bitmap under the key of the path as written.
        u32 h = 5381;
        // The same arithmetic as PathKey in image.cpp.
        for (wchar_t c : path)
            h = h * 33u + static_cast<u32>(c);
        Add(*set, canvas, Key(h), {0.0f, 0.0f, float(size.width), float(size.height)});
    }
    return set;
}
} // namespace Strova::RAZ::Detail
