// Vector icon files and their compiler.
#include "strova/glx/vector_set.h"

#include "strova/core/convert.h"
#include "strova/data/compression.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/desktop.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/null_renderer.h"

#include <cmath>
#include <cstring>

namespace Strova::RAZ::Detail
{
// Row by row, three to a row, so index 1 is "top" and 4 is "centre". The order carries meaning:
// CreateTriangleFill falls back to the number 1.
const Key VectorCompiler::kLegacyAlignmentKeys[9] = {Key("top-left"),    Key("top"),    Key("top-right"),
                                                     Key("left"),        Key("centre"), Key("right"),
                                                     Key("bottom-left"), Key("bottom"), Key("bottom-right")};

namespace
{
constexpr float kTwoPi = 6.2831855f;

const ByteView* Find(const ShapeRecord& record, Key key) { return record.SearchValue(key); }

// The fallback serves a missing property only; text that is present goes to ToFloat whatever it
// holds.
float Number(const ShapeRecord& record, Key key, float fallback)
{
    const ByteView* text = Find(record, key);
    return text ? ToFloat(*text) : fallback;
}

// The shape rectangle inside the design box, from "indent", "offset", "size" and "align".
Rect ShapeRect(const ShapeRecord& record, const Size& design)
{
    // Both parsers write into the same properties, and MakeRect then resolves them against the
    // design box, so the rectangle is in design units.
    LayerProperties p;
    ParseIndent(record, p);
    ParseSize(record, p, KeyTable(VectorCompiler::kLegacyAlignmentKeys, 9));
    return MakeRect(design, p);
}

// The builders' frame: a scratch array, the shape rectangle, the shape's triangles, then the
// unit square.
template <class F> System::Graphic& Build(const ShapeRecord& record, const Size& design, F add)
{
    // The array is borrowed scratch space, so add must not start another Build, and Normalise has
    // to turn the points into a graphic before this returns.
    Points& points = TakePointWorkspace();
    add(points, ShapeRect(record, design));
    return VectorCompiler::Normalise(record, design, points);
}

// Normalise divides by both sides, so zero, infinite and NaN are refused here; negative sides
// pass.
bool HasArea(const Size& s) { return std::isfinite(s.width) && std::isfinite(s.height) && s.width != 0 && s.height != 0; }
} // namespace

VectorCompiler::VectorCompiler()
{
    // These keys are matched against a record's "type" text in CompileVector; RegisterVectorType
    // can replace them or add more.
    builders.Insert(Key("Border"), &CreateBorder);
    builders.Insert(Key("Fill"), &CreateFill);
    builders.Insert(Key("Circle"), &CreateCircle);
    builders.Insert(Key("CircleFill"), &CreateCircleFill);
    builders.Insert(Key("TriangleFill"), &CreateTriangleFill);
}

System::Graphic& VectorCompiler::CreateBorder(const ShapeRecord& record, const Size& design)
{
    return Build(record, design, [&](Points& points, const Rect& rect) {
        // Without "width" every side is 1 design unit. The presence of "corner" alone selects the
        // rounded outline.
        Margin widths(1.0f, 1.0f, 1.0f, 1.0f);
        if (const ByteView* w = Find(record, Key("width"))) ParseMargin(*w, widths);
        const Size unit(kNormal.x, kNormal.y);
        if (const ByteView* c = Find(record, Key("corner")))
        {
            Margin radii;
            ParseMargin(*c, radii);
            AddRoundedOutline(points, rect, widths, radii, unit);
        }
        else
            AddRectOutline(points, rect, widths, unit);
    });
}

System::Graphic& VectorCompiler::CreateFill(const ShapeRecord& record, const Size& design)
{
    return Build(record, design, [&](Points& points, const Rect& rect) {
        const ByteView* c = Find(record, Key("corner"));
        // Unlike in CreateBorder, an empty "corner" text counts as no corner and gives the plain
        // rectangle.
        if (c && c->size > 0)
        {
            Margin radii;
            ParseMargin(*c, radii);
            AddRoundedFill(points, rect, radii, Size(kNormal.x, kNormal.y));
        }
        else
            AddRectFill(points, rect);
    });
}

System::Graphic& VectorCompiler::CreateCircle(const ShapeRecord& record, const Size& design)
{
    return Build(record, design, [&](Points& points, const Rect& rect) {
        const float width = Number(record, Key("width"), 1.0f);
        const Size unit(kNormal.x, kNormal.y);
        // "start" is read only together with "sweep"; a record with "start" alone draws the whole
        // ellipse.
        if (const ByteView* sweep = Find(record, Key("sweep")))
            AddPieOutline(points, rect, width, Number(record, Key("start"), 0.0f), ToFloat(*sweep), unit);
        else
            AddEllipseOutline(points, rect, width, unit);
    });
}

System::Graphic& VectorCompiler::CreateCircleFill(const ShapeRecord& record, const Size& design)
{
    return Build(record, design, [&](Points& points, const Rect& rect) {
        // Both steps follow the design size and the library's density, never the drawn size.
        if (const ByteView* range = Find(record, Key("range")))
            AddPieFill(points, rect, Number(record, Key("start"), 0.0f), ToFloat(*range));
        else
            AddEllipseFill(points, rect);
    });
}

System::Graphic& VectorCompiler::CreateTriangleFill(const ShapeRecord& record, const Size& design)
{
    return Build(record, design, [&](Points& points, const Rect& rect) {
        // Direction 1 serves both a missing property and a name that is not in the table.
        u8 direction = 1;
        if (const ByteView* d = Find(record, Key("direction")))
            direction = ParseEnum(KeyOf(*d), KeyTable(kLegacyAlignmentKeys, 9), 1);
        AddTriangleFill(points, rect, direction);
    });
}

System::Graphic& VectorCompiler::Normalise(const ShapeRecord& record, const Size& design, Points& points)
{
    // Rotation must come before scaling, or a design that is not square would be skewed. In a 24
    // by 24 design, "rotate" 0.25 is a quarter turn: (24, 12) has dx 12 and dy 0, moves to (12,
    // 24), and scales to (0.5, 1).
    if (const ByteView* r = Find(record, Key("rotate")))
    {
        const float a = ToFloat(*r) * kTwoPi;
        const float c = std::cos(a), s = std::sin(a);
        const float cx = design.width / 2, cy = design.height / 2;
        for (Point& p : points)
        {
            const float dx = p.x - cx, dy = p.y - cy;
            p = Point(cx + dx * c - dy * s, cy + dx * s + dy * c);
        }
    }
    // The points are changed in place and not clipped, so a shape reaching past the design box
    // lands outside 0 to 1. The design must have passed HasArea.
    const float sx = 1.0f / design.width, sy = 1.0f / design.height;
    for (Point& p : points) p = Point(p.x * sx, p.y * sy);
    return Triangles(points, false);
}

// The object must be a VectorCompiler, as the cast is unchecked. Builders are looked up while
// compiling, so graphics already made keep their shapes.
void RegisterVectorType(Strova::Object& compiler, const Key& type, VectorCompiler::Builder builder)
{
    auto& builders = static_cast<VectorCompiler&>(compiler).builders;
    if (VectorCompiler::Builder* found = builders.SearchValue(type))
        *found = builder;
    else
        builders.Insert(type, builder);
}

System::Graphic& CompileVector(const Strova::Object& compiler, const Size& design, const Array<ShapeRecord>& records)
{
    using Item = VectorCompiler::Graphic<false>::Item;
    static_assert(sizeof(Item) == sizeof(VectorCompiler::Graphic<true>::Item));
    const auto& builders = static_cast<const VectorCompiler&>(compiler).builders;
    Array<Item> items;
    bool perItem = false;
    if (HasArea(design))
        for (const ShapeRecord& record : records)
        {
            const ByteView* type = Find(record, Key("type"));
            // A record without "type" looks up the default key. An unregistered type is skipped,
            // so the items can be fewer than the records.
            const VectorCompiler::Builder* builder = builders.SearchValue(type ? KeyOf(*type) : Key());
            if (!builder) continue;
            Item& item = items.Push(Item());
            // The builder returns a graphic that nobody retains yet; this reference takes hold of
            // it.
            item.graphic = Reference<System::Graphic>(&(*builder)(record, design));
            if (const ByteView* c = Find(record, Key("colour")))
            {
                ParseColour(*c, item.colour);
                perItem = true;
            }
            if (const ByteView* o = Find(record, Key("opacity")))
            {
                item.opacity = ToFloat(*o);
                perItem = true;
            }
        }
    // One shape with a colour or opacity switches the whole icon to the per-item form. With three
    // shapes and one opacity of 0.5, the other two are multiplied by their default 1. Order is
    // kept, since it is the drawing order.
    if (perItem)
    {
        Array<VectorCompiler::Graphic<true>::Item> moved;
        for (Item& i : items) moved.Push({std::move(i.graphic), i.opacity, i.colour});
        return *new (*Strova::Detail::kStandardAllocator) VectorCompiler::Graphic<true>(std::move(moved));
    }
    return *new (*Strova::Detail::kStandardAllocator) VectorCompiler::Graphic<false>(std::move(items));
}

namespace
{
// One entry of the payload into the set; false (nothing added) when the payload ends first.
bool ReadEntry(Data::Decoder& in, const Strova::Object& compiler, ImageSet& set, Array<ShapeRecord>& records)
{
    const u64 key = in.Read<u64>();
    const float width = in.Read<float>(), height = in.Read<float>();
    const u32 m = in.Read<u32>();
    // Each record takes at least the 4 bytes of its property count, so an impossible m is refused
    // before the loop.
    if (in.HasFailed() || !in.CanHold(m, 4)) return false;
    records.Clear();
    for (u32 r = 0; r < m; ++r)
    {
        const u32 p = in.Read<u32>();
        // A property takes at least 13 bytes: 8 for the key, 4 for the length and 1 for the byte
        // that follows the text.
        if (in.HasFailed() || !in.CanHold(p, 13)) return false;
        ShapeRecord& record = records.Push(ShapeRecord());
        for (u32 i = 0; i < p; ++i)
        {
            const u64 property = in.Read<u64>();
            const u32 length = in.Read<u32>();
            // Widened to 64 bits because a length of 0xFFFFFFFF plus 1 would wrap to 0 and pass
            // the test.
            if (in.HasFailed() || u64(length) + 1 > in.GetRemaining()) return false;
            const char* text = reinterpret_cast<const char*>(in.Take(length));
            in.Skip(1);
            // The text is a view into the payload, so records are valid only while the payload
            // lives. Only the low 32 bits of the stored key are used.
            record.Insert(Key(u32(property)), ByteView(text, length));
        }
    }
    System::Graphic& graphic = CompileVector(compiler, Size(width, height), records);
    const Reference<Image> made(new (*Strova::Detail::kStandardAllocator)
                                    Image(System::NullCanvas::null.Get(), graphic, Size(width, height)));
    // Reached only after every record was read, so a cut entry never leaves a partial icon in the
    // set.
    set.GetValue().Insert(Key(u32(key)), Reference<const Image, true>(made));
    return true;
}
} // namespace

Reference<ImageSet> OpenVectorSet(const Strova::Object& compiler, File::InStream& stream)
{
    Reference<ImageSet> set(new (*Strova::Detail::kStandardAllocator) ImageSet());
    // 12 header bytes and the 4-byte declared size make 16, so a stream this short has no
    // compressed data.
    if (stream.remaining <= 16) return set;
    u8 head[12];
    stream.Read(head, 12);
    u64 magic;
    std::memcpy(&magic, head, 8);
    if (magic != kVectorFileHeader) return set;
    // Declared outside the inner scope so that the compressed block is freed before decoding, and
    // ahead of records so that it outlives their views.
    Array<u8> payload;
    {
        const Array<u8> block = stream.ReadAll();
        stream.remaining = 0;
        // The version (bytes 8 to 11) is not looked at.
        s32 declared;
        if (block.GetSize() < 4) return set;
        // The size is only peeked at, to refuse zero and negative values; Decompress receives the
        // block with these 4 bytes still in front.
        std::memcpy(&declared, block.GetData(), 4);
        if (declared <= 0 || !Data::Decompress(*Data::kLZO, block.GetView(), payload)) return set;
    }
    Data::Decoder in(payload.GetView());
    const u32 n = in.Read<u32>();
    Array<ShapeRecord> records;
    // The first failing entry ends the loop, as the position of the next one is then unknown.
    for (u32 i = 0; i < n && !in.HasFailed(); ++i)
        if (!ReadEntry(in, compiler, *set, records)) break;
    return set;
}

Reference<ImageSet> CreateVectorSet(const Data::Dynamic& block)
{
    Array<wchar_t> path;
    Strova::Object* found = nullptr;
    block.OnQueryObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key("path")), found);
    if (found)
        for (char c : static_cast<const ObjectOf<Array<char>>*>(found)->GetValue())
            if (c) path.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    if (path.Empty()) return Reference<ImageSet>(Strova::Detail::NullInstance<ImageSet>::instance);
    // A reference to the library's cache slot, so the compiler made here is shared by later sets.
    Reference<Strova::Object>& compiler = library->cache.vectorCompiler;
    if (compiler.IsNull()) compiler = Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) VectorCompiler());
    File::FileSystem& fileSystem = Core::desktop->pool.GetFileSystem();
    File::InStream stream;
    {
        // Held for the opening only; reading, decompressing and compiling run after the lock is
        // released.
        File::FileSystem::Lock lock(fileSystem);
        u64 time = 0;
        Key locator;
        stream = fileSystem.Open(lock, path, time, locator);
    }
    return OpenVectorSet(*compiler, stream);
}

namespace
{
Reference<Strova::Object, false> ConvertVectorSet(const Style&, Key, PreCompiledResource& block)
{
    Reference<ImageSet> set = CreateVectorSet(block);
    // The null set becomes an empty reference, so a block without a path yields no object, while
    // an unreadable file still yields an empty set.
    if (set.Get() == Strova::Detail::NullInstance<ImageSet>::instance) return Reference<Strova::Object, false>();
    return Reference<Strova::Object, false>(set.Get());
}

struct InstallVectorConverter
{
    // Runs during static initialisation through the constant below, so the converter is in the
    // table without an explicit call.
    InstallVectorConverter() { g_resourceconverters.vectorSet = &ConvertVectorSet; }
} const kInstallVectorConverter;
} // namespace
} // namespace Strova::RAZ::Detail
