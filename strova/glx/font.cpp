/*
 * Turns the font blocks of style sheets into cached FreeType fonts, and strings into graphics cut
 * from one glyph strip per font. Font::Retrieve reads the descriptions, opens the faces, settles
 * the strip's height by measuring sample characters and files the result under a hash of the
 * descriptions. A text asks GetGlyph for each character; a missing one is rendered into a free run
 * of the strip, and Build uploads changed pixels before it makes the graphic. The use counts that
 * texts keep on glyph records decide what survives Consolidate, which repacks the strip and
 * rebuilds the live texts. Record positions and spans are in pixels, while strip sizes, advances
 * and rectangles are in points, so the density factor joins the two.
 */
#include "strova/glx/font.h"

#include "strova/core/the.h"
#include "strova/data/dynamic.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/style_sheet.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"

#include FT_MODULE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace Strova::RAZ::Detail
{
const ObjectClass Font::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Font>::value, "RAZ::Detail::Font",
                                    Key("RAZ::Detail::Font"));
const ObjectClass Font::Text::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Font::Text>::value,
                                          "RAZ::Detail::Font::Text", Key("RAZ::Detail::Font::Text"));

namespace
{
// The widest strip, in points; no cell is taller either, so a damaged face's giant glyph never
// makes an atlas of hundreds of megabytes.
constexpr u32 kLargestStrip = 2048;

// One shared empty array stands for data that could not be read, so a FaceDesc always points at an
// array and Retrieve tests for emptiness, not for null.
ObjectOf<Array<u8>>& NullBytes()
{
    static ObjectOf<Array<u8>> none;
    return none;
}
} // namespace

Font::FaceDesc::FaceDesc() : data(&NullBytes()) {}

ObjectOf<Array<u8>>* RetrieveBlob(File::ResourcePool& pool, const ArrayViewOfType<const wchar_t>& path)
{
    File::FileSystem::Lock lock(pool.GetFileSystem());
    const File::ResourcePool::CreateFn read = [](const File::ResourcePool::Token&, File::InStream& stream) -> Strova::Object&
    { return *new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<u8>>(stream.ReadAll()); };
    File::ResourcePool::Token& token =
        pool.RetrieveToken(lock, read, ObjectOf<Array<u8>>::GetTypeIndex(), path, ArrayViewOfType<const u8>());
    Strova::Object* object = token.object.Get();
    // The token may hold no object or one of another kind; the check comes first because the cast
    // below does not look at the type.
    if (!object || !object->IsKindOf(ObjectOf<Array<u8>>::kObjectType)) return &NullBytes();
    return static_cast<ObjectOf<Array<u8>>*>(object);
}

// The null graphic fills the member until Build puts a real one in its place.
Font::Text::Text() : graphic(&System::NullGraphic::null.Get()) { m_class = &kObjectType; }
Font::Text::~Text() = default;

const Freetype::CharacterRange Freetype::kKoreanHangul{0x1100, 24, 0x1100, 0x1100};
const Freetype::CharacterRange Freetype::kJapaneseKanji{0x4E00, 20901, 0x4E0E, 0x4E00};
const Freetype::CharacterRange Freetype::kJapaneseKatakana{0x30A1, 95, 0x30AC, 0x30FB};
const Freetype::CharacterRange Freetype::kJapaneseHiragana{0x3041, 95, 0x304B, 0x3099};
const Freetype::CharacterRange Freetype::kJapanesePunctuation{0x3000, 32, 0x3014, 0x301D};
// Retrieve measures the last two numbers of a range: here 'A' (0x41) gives the height above the
// baseline and 'y' (0x79) the tail below it. The first two say that the range runs from 0x20 over
// 96 characters, to 0x7F.
const Freetype::CharacterRange Freetype::kWestern{0x20, 96, 0x41, 0x79};
// The order matters: a name's index becomes FaceDesc::render and is shifted by 16 into the load
// flags, where FreeType keeps its render target. "lcd" is 3 and gives 0x30000, which is
// FT_LOAD_TARGET_LCD.
const Key Freetype::kRenderingModes[5] = {Key(""), Key("smooth"), Key("crisp"), Key("lcd"), Key("lcd-v")};

u64 Freetype::st_allocations = 0;
s64 Freetype::st_failAllocation = -1;

namespace
{
using ByteArray = ObjectOf<Array<u8>>;

// Counts every FreeType allocation; a test may make the n-th one fail.
void* Allocate(u64 size)
{
    // The number is taken before the counter rises, so with a counter at zero a hook value of 0
    // fails the very next allocation. The negative default fails none.
    const u64 n = Freetype::st_allocations++;
    if (Freetype::st_failAllocation >= 0 && n == static_cast<u64>(Freetype::st_failAllocation)) return nullptr;
    return Strova::Detail::kStandardAllocator->Allocate(size, {});
}

void* ft_alloc(FT_Memory, long size) { return Allocate(static_cast<u64>(size)); }

void ft_free(FT_Memory, void* block)
{
    if (block) Strova::Detail::kStandardAllocator->OnFree(block);
}

// The modules this toolkit's fonts need; the rest of the default set goes. The glyph-name
// module stays: the TrueType driver reads a font's "post" names through it, and without it some
// damaged fonts crash FreeType while they open.
constexpr const char* kKeptModules[] = {"autofitter", "truetype", "raster1", "sfnt", "smooth", "psnames"};
// Drivers first, then the helpers they lean on.
constexpr const char* kDroppedModules[] = {"type1",  "t1cid",   "cff",     "type42", "pfr",      "pcf",  "bdf",
                                           "winfonts", "svg",   "ot-svg",  "sdf",    "bsdf",     "gxvalid",
                                           "otvalid", "psaux",  "pshinter"};

// Takes null, so callers can release the result of a failed load without a test.
void ReleaseGlyph(FT_Glyph glyph)
{
    if (glyph) FT_Done_Glyph(glyph);
}

float Density() { return library->densityFactor; }
u32 DensityU() { return library->density; }

// A glyph's character index in a face, or 0 when the face has none.
FT_UInt IndexOf(FT_Face face, wchar_t character)
{
    if (!face || !face->charmap) return 0;
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
    // Glyph 0 is the missing-glyph picture in FreeType, so it can stand for "not in this face". A
    // damaged character map may name an index past the last glyph; that counts as missing too.
    return index < static_cast<FT_UInt>(face->num_glyphs) ? index : 0;
}

// Loads a character for measuring or rendering; the FreeType glyph, or null.
FT_Glyph LoadIn(FT_Face face, wchar_t character, u32 loadFlags)
{
    const FT_UInt index = IndexOf(face, character);
    if (index == 0) return nullptr;
    FT_Glyph glyph = nullptr;
    FT_Load_Glyph(face, index, static_cast<FT_Int32>(loadFlags));
    // The copy belongs to the caller, who must release it. The face's own slot still holds the
    // glyph's metrics, which callers read from face->glyph; the next load in the same face
    // overwrites them.
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) return nullptr;
    return glyph;
}

float BelowAbove(const FT_Glyph_Metrics& m)
{
    // Metrics are in 64ths of a pixel. The parts below and above the baseline are rounded down
    // separately, then turned into points: height 768 with bearing 640 gives 2 + 10 = 12 pixels,
    // or 6 points at density 2.
    return static_cast<float>(((m.height - m.horiBearingY) >> 6) + (m.horiBearingY >> 6)) / Density();
}

// FreeType refuses more than 0xFFFF pixels per em, and a huge size would overflow the conversion.
FT_Long RoundTo64(float points, FT_UInt resolution)
{
    // The limit is the size, in 64ths of a point, that comes to 65535 pixels at this resolution:
    // 4194240 at 72 dpi and half of that at 144. A normal size passes unchanged, so 12.5 points
    // give 800.
    const double limit = std::floor(65535.0 * 64.0 * 72.0 / resolution);
    const double v = static_cast<double>(points) * 64.0;
    // Clamping lets a NaN through, and converting one to an integer is undefined, so it leaves
    // here as 0. Infinities are caught by the clamp.
    if (std::isnan(v)) return 0;
    return static_cast<FT_Long>(std::nearbyint(std::clamp(v, -limit, limit)));
}

u64 CacheKey(const ArrayViewOfType<const Font::FaceDesc>& faces)
{
    // A running hash, times 33 at each step, over the faces in their order; swapping a font and
    // its fallback gives another key. The blob goes in by address, which works because the pool
    // shares one array per file while it keeps it. Floats go in by their bits, so 0.0 and -0.0
    // differ.
    u64 h = 5381;
    for (const Font::FaceDesc& d : faces)
    {
        h = h * 33 + reinterpret_cast<u64>(d.data.GetObject());
        h = h * 33 + (static_cast<u64>(std::bit_cast<u32>(d.size.width)) |
                      (static_cast<u64>(std::bit_cast<u32>(d.size.height)) << 32));
        h = h * 33 + (static_cast<u64>(std::bit_cast<u32>(d.spacing)) | (static_cast<u64>(d.render) << 32) |
                      (static_cast<u64>(d.antialias) << 48));
    }
    return h;
}

template <class T> const T* Find(const Data::Dynamic& block, Key key)
{
    // The result points into the object found, not at a copy, so it must not outlive the block's
    // value. Null means that the key is absent or holds another type.
    Strova::Object* found = nullptr;
    block.OnQueryObject(Address(ObjectOf<T>::GetTypeIndex(), key), found);
    if (!found || !found->IsKindOf(ObjectOf<T>::kObjectType)) return nullptr;
    return &static_cast<const ObjectOf<T>*>(found)->GetValue();
}

Array<wchar_t> PathOf(const Data::Dynamic& block)
{
    Array<wchar_t> wide;
    // The sheet reader's texts end with a NUL, which is no part of the file's name.
    if (const Array<char>* text = Find<Array<char>>(block, Key("path")))
        for (char c : *text)
        {
            if (c == '\0') break;
            // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes 0x00E9 and
            // not a sign-extended value. Each byte gives one wide character.
            wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
    return wide;
}

void ReadFace(const Data::Dynamic& block, Array<Font::FaceDesc>& list)
{
    const Array<wchar_t> path = PathOf(block);
    // A block without a path adds no entry, so the list can end up shorter than the number of
    // blocks read.
    if (path.Empty()) return;
    Font::FaceDesc& d = list.Push(Font::FaceDesc());
    // One number serves for both sides: {12} gives 12 by 12, while {10, 12} gives width 10 and
    // height 12.
    if (const Array<float>* size = Find<Array<float>>(block, Key("size")); size && !size->Empty())
        d.size = Size(size->GetFirst(), size->GetLast());
    if (const Array<float>* spacing = Find<Array<float>>(block, Key("spacing")); spacing && !spacing->Empty())
        d.spacing = spacing->GetFirst();
    const Key* antialias = Find<Key>(block, Key("antialias"));
    d.antialias = antialias && *antialias == Key("true");
    // An unknown mode name matches nothing and leaves the entry's default.
    if (const Key* render = Find<Key>(block, Key("render")))
        for (u8 i = 0; i < 5; ++i)
            if (*render == Freetype::kRenderingModes[i])
            {
                d.render = i;
                break;
            }
    d.data = RetrieveBlob(Core::desktop->pool, path.GetView());
}
} // namespace

void* Freetype::Reallocate(FT_Memory, long curSize, long newSize, void* block)
{
    // A shrinking block stays where it is, so this path allocates nothing and is not counted.
    // Below this line newSize is at least curSize, which is why the copy of curSize bytes fits.
    if (newSize < curSize) return block;
    void* grown = Allocate(static_cast<u64>(newSize));
    // FreeType keeps the old block and reports out of memory.
    if (!grown) return nullptr;
    if (block)
    {
        std::memcpy(grown, block, static_cast<std::size_t>(curSize));
        Strova::Detail::kStandardAllocator->OnFree(block);
    }
    return grown;
}

Freetype::Freetype()
{
    // The record comes first because the library makes all its allocations through it. On any
    // failure from here on, the library pointer is left null, and Retrieve takes that as "no face
    // can be opened".
    void* record = Allocate(sizeof(FT_MemoryRec_));
    if (!record) return;
    memory = static_cast<FT_MemoryRec_*>(record);
    memory->user = nullptr;
    memory->alloc = &ft_alloc;
    memory->free = &ft_free;
    memory->realloc = &Reallocate;
    if (FT_New_Library(memory, &library) != 0)
    {
        library = nullptr;
        return;
    }
    FT_Add_Default_Modules(library);
    // A module that this FreeType build lacks is passed over; one that refuses to go gives up the
    // whole library.
    for (const char* name : kDroppedModules)
        if (FT_Module module = FT_Get_Module(library, name))
            if (FT_Remove_Module(library, module) != 0)
            {
                FT_Done_Library(library);
                library = nullptr;
                return;
            }
    for (const char* name : kKeptModules)
        if (!FT_Get_Module(library, name))
        {
            FT_Done_Library(library);
            library = nullptr;
            return;
        }
    // The faces are opened from memory; Retrieve fills in the base and size for each face just
    // before it opens it.
    openArgs.flags = FT_OPEN_MEMORY;
}

Freetype::~Freetype()
{
    // The library must go before its memory record, since closing it frees blocks through that
    // record. FreeType does not free a record that the caller supplied, so this is done here.
    if (library) FT_Done_Library(library);
    if (memory) Strova::Detail::kStandardAllocator->OnFree(memory);
    for (Buffer* b : buffers)
        delete b;
}

Freetype& Freetype::Acquire() { return Strova::Detail::The<Freetype>::Acquire(); }

Freetype::Face::~Face()
{
    // FreeType reads the font bytes in place. The body runs before the members are destroyed, so
    // the data reference still holds the bytes while the face closes. The pointer is null for a
    // face that did not open.
    if (face) FT_Done_Face(face);
}

// The font ---------------------------------------------------------------------------------

Freetype::Font::Font()
{
    atlasInfo.format = 5;
    atlasInfo.density = DensityU();
}

Freetype::Font::~Font()
{
    if (tabGlyph) tabGlyph->useCount = 0;
    if (replacementGlyph) replacementGlyph->useCount = 0;
    ranges.Clear();
    while (tokens)
    {
        Texture* t = tokens;
        tokens = t->next;
        t->next = t->previous = nullptr;
    }
    freeRuns.Clear();
    unplaced.Clear();
    glyphs.Clear();
    canvas = nullptr;
    pixels.Clear();
    // The faces close while the holder still keeps the library open, so this loop must stay ahead
    // of clearing the holder. The glyph records, which point at faces, are already gone.
    while (!faces.Empty())
        faces.Remove(faces.GetSize() - 1);
    holder = nullptr;
}

void Freetype::Font::RaiseCellHeight(float measure)
{
    // Read as 0 when it is no number.
    const float kept = measure > 0.0f ? std::min(measure, static_cast<float>(kLargestStrip - 3)) : 0.0f;
    const u32 raw = static_cast<u32>(std::ceil(kept)) + 1;
    cellHeight = std::max(cellHeight, raw);
    // Two points are added for a blank border above and below, and the total goes up to a power of
    // two. A measure of 14.2 gives 16, a pitch of 32 and a cell height of 30; a later measure of
    // 20 changes nothing. The cap of 2045 gives 2046, so the pitch stops at exactly 2048.
    const u32 pitch = std::bit_ceil(cellHeight + 2);
    atlasInfo.height = static_cast<s32>(pitch);
    cellHeight = pitch - 2;
}

FT_Glyph Freetype::Font::Load(const Face& face, wchar_t character) const
{
    return LoadIn(face.face, character, loadFlags);
}

bool Freetype::Font::TakeRun(u32 span, u32& x)
{
    for (u32 i = freeRuns.GetSize(); i-- > 0;)
    {
        u32& length = freeRuns.GetValue(i);
        if (length >= span)
        {
            // The span is cut from the end of the run, so the run's start, its key in the list,
            // stays valid. A run at 0 of length 1000 asked for 22 keeps 978, and the cell starts
            // at 978.
            length -= span;
            x = freeRuns.GetKey(i) + length;
            return true;
        }
    }
    return false;
}

bool Freetype::Font::Place(u32 span, u32& x)
{
    // The cheapest way comes first: a free run, then one repacking if a text has released a glyph
    // since the last one, and only then a wider strip. The span and x are in pixels.
    if (TakeRun(span, x)) return true;
    if (mayConsolidate)
    {
        mayConsolidate = false;
        Consolidate();
        if (TakeRun(span, x)) return true;
    }
    // Every size past 79 points gives the widest strip (26 x 79 > 2048); clamped first, a huge
    // size stays inside the integer conversion.
    const float width = std::clamp(maxSize.width, 0.0f, 80.0f);
    // The first width has room for about 26 glyphs of the largest size: 20 points give 520 and so
    // 1024, while 12 points give 312 and so 512. Without a width the 512 floor below takes over.
    const u32 wanted = std::bit_ceil(std::max(1u, 26u * static_cast<u32>(width)));
    // A glyph too wide for one doubling grows the strip again: only a full strip gives the
    // replacement, or a text and a later measure of its characters would disagree.
    for (u32 side = static_cast<u32>(atlasInfo.width); side < kLargestStrip; side = static_cast<u32>(atlasInfo.width))
    {
        // The strip at least doubles each time, so the loop ends: from nothing it goes 512, 1024,
        // 2048 for a 12 point font.
        const u32 grown = std::min(kLargestStrip, std::max({wanted, 512u, 2 * side}));
        atlasInfo.width = static_cast<s32>(grown);
        const u32 pitch = static_cast<u32>(atlasInfo.height);
        canvas->SetSize(System::Size<int>{static_cast<int>(grown), static_cast<int>(pitch)},
                        static_cast<int>(DensityU()));
        // Columns no cell covers go to the canvas too: they start transparent.
        pixels.Clear();
        // The strip's sides are in points and the array is in pixels, hence the density twice: 512
        // by 32 at density 2 is 65536 values.
        pixels.SetSize(DensityU() * DensityU() * grown * pitch);
        std::fill(pixels.begin(), pixels.end(), u16(0x00FF));
        // The array was just wiped and its row length changed, so the glyphs in use must be
        // rendered again and their texts rebuilt. This also lists the new free space, without
        // which the next TakeRun would find nothing.
        Consolidate();
        if (TakeRun(span, x)) return true;
    }
    return false;
}

void Freetype::Font::Render(FT_BitmapGlyph bitmapGlyph, Glyph& record, float advance)
{
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    const u32 d = DensityU();
    const float df = Density();
    const u32 stride = static_cast<u32>(atlasInfo.width) * d;
    const u32 rows = bitmap.rows;
    const u32 width = bitmap.width;
    // The cell height excludes the border, so the rows kept plus a border on each side never
    // exceed the strip's pitch. Rows past the limit are cut from the bottom and logged.
    const u32 limit = cellHeight * d;
    const u32 kept = std::min(rows, limit);
    if (rows > limit)
    {
        std::string line = "font clipped ";
        line += static_cast<char>(record.character & 0xFF);
        line += ' ';
        line += std::to_string(rows - limit);
        Log(Debug::LogType(1), line.c_str());
    }
    record.advance = advance;
    // Clears the cell's columns, border included, before drawing: a reused run may still hold
    // pixels of a glyph that was dropped.
    for (u32 r = 0; r < kept + 2 * d; ++r)
        std::fill_n(pixels.GetData() + r * stride + record.x, record.span, u16(0x00FF));
    // Rows follow at the bitmap's own pitch; a negative pitch runs bottom-up.
    const int pitch = bitmap.pitch;
    for (u32 r = 0; r < kept; ++r)
    {
        // The bottom-up case counts from all rows, not from those kept, so a clipped glyph still
        // keeps its top.
        const u8* row = pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(r) * pitch
                                   : bitmap.buffer + static_cast<std::ptrdiff_t>(rows - 1 - r) * -pitch;
        u16* out = pixels.GetData() + (d + r) * stride + record.x + d;
        // The low byte stays 0xFF and the coverage goes into the high byte, so 0x00FF is a fully
        // transparent pixel.
        for (u32 c = 0; c < width; ++c)
            out[c] = static_cast<u16>(0x00FF | (row[c] << 8));
    }
    // Skips the one-point border on the left and top: a cell at pixel 40 with density 2 has its
    // picture at 21 points.
    record.source = {static_cast<float>(record.x) / df + 1.0f, 1.0f, static_cast<float>(width) / df,
                     static_cast<float>(kept) / df};
    // Placed relative to the pen and the baseline. FreeType counts the top upwards and the screen
    // runs down, hence the minus: a top of 18 pixels at density 2 gives y = -9.
    record.quad = {static_cast<float>(bitmapGlyph->left) / df, -static_cast<float>(bitmapGlyph->top) / df,
                   static_cast<float>(width) / df, static_cast<float>(kept) / df};
}

namespace
{
// Turns a loaded glyph into an 8-bit grey bitmap; null when it is not one.
FT_BitmapGlyph ToBitmap(FT_Glyph& glyph)
{
    // On success the old glyph is destroyed and the caller's pointer replaced; on failure the old
    // one stays. Either way the caller releases its glyph pointer once, and never the bitmap
    // returned, which is the same object.
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) return nullptr;
    if (glyph->format != FT_GLYPH_FORMAT_BITMAP) return nullptr;
    FT_BitmapGlyph bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
    // Render reads one byte of coverage per pixel, so a font's embedded one-bit or colour bitmaps
    // are turned away.
    if (bitmap->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return nullptr;
    return bitmap;
}
} // namespace

Freetype::Glyph* Freetype::Font::GetGlyph(wchar_t key, wchar_t character)
{
    if (Glyph* filed = glyphs.SearchValue(key)) return filed;
    if (!mayConsolidate && unplaced.Search(key) >= 0) return replacementGlyph;
    FT_Glyph glyph = nullptr;
    Face* from = nullptr;
    float advance = 0.0f;
    FT_BitmapGlyph bitmap = nullptr;
    // The order of the faces is the fallback order: the first one that yields a grey bitmap wins.
    for (Reference<Face>& face : faces)
    {
        glyph = Load(*face, character);
        if (!glyph) continue;
        // Read now, while the face's slot still holds this glyph. An advance of 896 is 14 pixels,
        // or 7 points at density 2; a spacing of 0.5 makes it 7.5.
        advance = face->spacing + static_cast<float>(face->face->glyph->metrics.horiAdvance >> 6) / Density();
        // A cell larger than the largest strip could never be placed: not rendered at all.
        FT_BBox box;
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
        const FT_Pos limit = static_cast<FT_Pos>(kLargestStrip * DensityU());
        bitmap = box.xMax - box.xMin < limit && box.yMax - box.yMin < limit ? ToBitmap(glyph) : nullptr;
        if (bitmap)
        {
            from = face.Get();
            break;
        }
        // Not grey coverage in this face: counts as missing here.
        ReleaseGlyph(glyph);
        glyph = nullptr;
    }
    // Null comes back only while Retrieve is still making the replacement itself; it checks for
    // that.
    if (!from) return replacementGlyph;
    const u32 span = bitmap->bitmap.width + 2 * DensityU();
    u32 x = 0;
    if (!Place(span, x))
    {
        ReleaseGlyph(glyph);
        // Placing fails only once the strip is at its widest, and only a consolidation adds room.
        if (unplaced.Search(key) < 0) unplaced.Insert(key);
        return replacementGlyph;
    }
    dirty = true;
    // The record is filed after Place has run, because a consolidation in there removes records
    // with a count of zero, and a new record starts at zero.
    Glyph& record = glyphs.Insert(key, Glyph());
    record.face = from;
    record.character = character;
    record.x = x;
    record.span = span;
    Render(bitmap, record, advance);
    ReleaseGlyph(glyph);
    return &record;
}

void Freetype::Font::Consolidate()
{
    const u32 total = static_cast<u32>(atlasInfo.width) * DensityU();
    u32 pos = 0;
    freeRuns.Clear();
    unplaced.Clear();
    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (u32 i = glyphs.GetSize(); i-- > 0;)
    {
        Glyph& record = glyphs.GetValue(i);
        if (record.useCount == 0)
        {
            glyphs.Remove(i);
            continue;
        }
        // No span means no cell: this is the hand-made replacement, or a tab copied from it.
        if (record.span == 0) continue;
        FT_Glyph glyph = Load(*record.face, record.character);
        FT_BitmapGlyph bitmap = glyph ? ToBitmap(glyph) : nullptr;
        if (!bitmap)
        {
            ReleaseGlyph(glyph);
            continue;
        }
        // Cells are packed from the left without gaps. Cells of 24 and 30 pixels land at 0 and 24,
        // and the single free run listed at the end starts at 54.
        record.x = pos;
        record.span = bitmap->bitmap.width + 2 * DensityU();
        pos += record.span;
        // The stored advance is passed back, not measured again, since the tab's is four times
        // that of its picture.
        Render(bitmap, record, record.advance);
        ReleaseGlyph(glyph);
    }
    // Oldest first: the list is newest first.
    Texture* oldest = tokens;
    while (oldest && oldest->next)
        oldest = oldest->next;
    for (Texture* t = oldest; t; t = t->previous)
    {
        Array<wchar_t> keys;
        for (Glyph* g : t->glyphList)
        {
            // Texts are rebuilt from their glyphs. The tab needs its own key because its record
            // carries another character. A character that no face had is listed as the
            // replacement, so it comes back as that. The glyphs are all still filed, so these
            // builds place nothing.
            keys.Push(g == tabGlyph ? L'\t' : g->character);
            --g->useCount;
        }
        t->glyphList.Clear();
        t->Build(keys.GetView());
    }
    freeRuns.Insert(pos, total - pos);
    dirty = !glyphs.Empty();
    mayConsolidate = false;
}

float Freetype::Font::GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const
{
    // Measuring makes missing glyphs, so even this const call can render, widen the strip or
    // repack it. Each advance is read before the next lookup, as an uncounted record may be
    // dropped by it.
    Font& self = const_cast<Font&>(*this);
    float width = 0.0f;
    for (wchar_t c : text)
        width += self.GetGlyph(c, c)->advance;
    return width;
}

Detail::Font::Text& Freetype::Font::CreateText(const ArrayViewOfType<const wchar_t>& text, const Point& origin,
                                               const Size& scale) const
{
    Texture* made = new (*Strova::Detail::kStandardAllocator) Texture(*this, origin, scale);
    made->Build(text);
    return *made;
}

// Texts -------------------------------------------------------------------------------------

Freetype::Texture::Texture(const Freetype::Font& owner, const Point& textOrigin, const Size& textScale)
    : font(const_cast<Freetype::Font*>(&owner)), origin(textOrigin), scale(textScale)
{
    Freetype::Font& f = *font;
    next = f.tokens;
    if (next) next->previous = this;
    f.tokens = this;
}

Freetype::Texture::~Texture()
{
    Freetype::Font& f = *font;
    // A glyph whose last text goes is not removed here; its record can still be found and used
    // again. The flag tells the font that repacking would now win room.
    for (Glyph* g : glyphList)
        if (--g->useCount == 0) f.mayConsolidate = true;
    glyphList.Clear();
    if (previous)
        previous->next = next;
    else if (f.tokens == this)
        f.tokens = next;
    if (next) next->previous = previous;
}

float Freetype::Texture::GetWidth() const
{
    float width = 0.0f;
    for (const Glyph* g : glyphList)
        width += g->advance;
    return width;
}

void Freetype::Texture::Build(const ArrayViewOfType<const wchar_t>& text)
{
    Freetype::Font& f = *font;
    for (wchar_t c : text)
    {
        // A lookup may consolidate and rebuild this very text from the glyphs listed so far. The
        // list is refilled in the same order, so the loop can simply go on.
        Glyph* g = f.GetGlyph(c, c);
        glyphList.Push(g);
        // Counted at once, because the next lookup may consolidate and would drop a record with a
        // count of zero.
        ++g->useCount;
    }
    Freetype& h = *f.holder;
    Buffer* buffer = nullptr;
    if (h.buffers.Empty())
        buffer = new Buffer();
    else
    {
        // The scratch buffer leaves the shared list while it is in use, so another Build that
        // starts meanwhile gets a different one. It goes back at the end.
        buffer = h.buffers.GetFirst();
        h.buffers.Remove(0);
    }
    const u32 n = glyphList.GetSize();
    // The first half holds the rectangles in the strip, the second half the ones on screen, in the
    // same order.
    buffer->SetSize(2 * n);
    float pen = 0.0f;
    for (u32 i = 0; i < n; ++i)
    {
        const Glyph& g = *glyphList[i];
        const System::Rect<float>& q = g.quad;
        (*buffer)[i] = g.source;
        (*buffer)[n + i] = {origin.x + scale.width * (pen + q.x), origin.y + scale.height * q.y, scale.width * q.width,
                            scale.height * q.height};
        // The pen moves in unscaled points. With an origin of 10, a scale of 2 and a first advance
        // of 7, a second glyph with an offset of 1 lands at 10 + 2 * (7 + 1) = 26.
        pen += g.advance;
    }
    // The upload waits until the glyphs of the text are rendered, so several new ones cost one
    // write of the strip.
    if (f.dirty)
    {
        f.dirty = false;
        const ArrayViewOfType<const u8> bytes(reinterpret_cast<const u8*>(f.pixels.GetData()), 2 * f.pixels.GetSize());
        f.canvas->Write(f.atlasInfo, bytes);
        f.GetValue().Notify();
    }
    graphic = &f.canvas->CreateTextures(buffer->GetData(), buffer->GetData() + n, n);
    h.buffers.Insert(0, buffer);
}

namespace
{
// An @Font block of a sheet becomes its cached font, stored in the style.
Reference<Strova::Object, false> ConvertFont(const Style&, Key, PreCompiledResource& block)
{
    return Reference<Strova::Object, false>(Font::Retrieve(block));
}

struct InstallFontConverter
{
    InstallFontConverter() { g_resourceconverters.font = &ConvertFont; }
} g_installFontConverter;
} // namespace

// Making fonts -----------------------------------------------------------------------------

Font* Font::Retrieve(const Data::Dynamic& block)
{
    // A block without a path of its own gives the null font, even when it names fallbacks.
    if (PathOf(block).Empty()) return &library->nullFont;
    Array<FaceDesc>& list = library->faceList;
    // The list is the library's shared scratch space and may still hold the last font's faces,
    // which would otherwise enter this font and its key.
    while (!list.Empty())
        list.Remove(list.GetSize() - 1);
    ReadFace(block, list);
    // Fallbacks follow the main face, which sets the search order. Only one level is read: a
    // fallback's own fallbacks are not followed.
    if (const auto* fallback = Find<Array<Reference<Data::Dynamic, false>>>(block, Key("fallback")))
        for (const Reference<Data::Dynamic, false>& face : *fallback)
            if (!face.IsNull()) ReadFace(*face, list);
    return Retrieve(list.GetView());
}

Font* Font::Retrieve(const ArrayViewOfType<const FaceDesc>& descriptions)
{
    const u64 key = CacheKey(descriptions);
    if (Reference<Font>* cached = library->fonts.SearchValue(key)) return cached->Get();
    if (descriptions.Empty()) return &library->nullFont;

    // The atlas canvas is made and may be sized here: style sheets compile outside a frame.
    Core::Context access;
    Reference<Freetype::Font> font(new (*Strova::Detail::kStandardAllocator) Freetype::Font());
    Freetype::Font& f = *font;
    f.holder = &Freetype::Acquire();
    f.canvas = library->renderer->CreateBitmap(true, false);
    if (descriptions.GetSize() >= 2)
        for (const Freetype::CharacterRange* r : {&Freetype::kKoreanHangul, &Freetype::kJapaneseKanji,
                                                  &Freetype::kJapaneseKatakana, &Freetype::kJapaneseHiragana,
                                                  &Freetype::kJapanesePunctuation})
            f.ranges.Push(*r);
    f.ranges.Push(Freetype::kWestern);

    Freetype& holder = *f.holder;
    const float density = Density();
    // At 72 dpi a point is a pixel, so multiplying by the density makes 12 points 24 pixels at
    // density 2.
    const FT_UInt resolution = library->density ? 72 * library->density : 72;
    for (const FaceDesc& d : descriptions)
    {
        f.maxSize = Size(std::max(f.maxSize.width, d.size.width), std::max(f.maxSize.height, d.size.height));
        Reference<Freetype::Face> face(new (*Strova::Detail::kStandardAllocator) Freetype::Face());
        face->font = &f;
        face->data = d.data;
        face->spacing = d.spacing;
        const Array<u8>& bytes = d.data->GetValue();
        holder.openArgs.memory_base = bytes.GetData();
        holder.openArgs.memory_size = static_cast<FT_Long>(bytes.GetSize());
        if (!holder.library || bytes.Empty() || FT_Open_Face(holder.library, &holder.openArgs, 0, &face->face) != 0)
        {
            face->face = nullptr;
            f.loadFlags = 0;
            continue;
        }
        f.faces.Push(face);
        f.loadFlags = (static_cast<u32>(d.render) << 16) | (d.antialias ? FT_LOAD_FORCE_AUTOHINT : FT_LOAD_NO_AUTOHINT);
        FT_Long w = RoundTo64(d.size.width, resolution);
        FT_Long h = RoundTo64(d.size.height, resolution);
        // A side of zero takes the other's value: {0, 12} becomes 768 by 768 in 64ths. If both are
        // zero or negative, the floor of 64 below makes it one point.
        if (w == 0) w = h;
        if (h == 0) h = w;
        FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_NOMINAL, std::max<FT_Long>(w, 64), std::max<FT_Long>(h, 64),
                                   resolution, resolution};
        FT_Request_Size(face->face, &request);
        for (u32 i = f.ranges.GetSize(); i-- > 0;)
        {
            const Freetype::CharacterRange r = f.ranges[i];
            FT_Glyph above = LoadIn(face->face, static_cast<wchar_t>(r.heightChar), f.loadFlags);
            // The height must be read before the tail character is loaded, since that load
            // overwrites the slot.
            if (above)
                face->height = std::max(face->height,
                                        static_cast<float>(face->face->glyph->metrics.horiBearingY >> 6) / density);
            FT_Glyph below = LoadIn(face->face, static_cast<wchar_t>(r.tailChar), f.loadFlags);
            if (below)
            {
                const FT_Glyph_Metrics& m = face->face->glyph->metrics;
                face->tail = std::max(face->tail, static_cast<float>((m.height - m.horiBearingY) >> 6) / density);
            }
            if (above && below)
            {
                f.RaiseCellHeight(face->tail + face->height);
                // A range is done once a face has both its characters; until then each further
                // face is measured for it. The backward loop allows the removal.
                f.ranges.Remove(i);
            }
            ReleaseGlyph(above);
            ReleaseGlyph(below);
        }
    }
    if (f.faces.Empty())
    {
        // The failure is cached as well, so the same descriptions do not open their files again.
        library->fonts.Insert(key, Reference<Font>(&library->nullFont));
        return &library->nullFont;
    }
    f.heightAndTail = {f.faces[0]->height, f.faces[0]->tail};

    // Both special glyphs are measured before either is placed, so the strip's height is
    // final before the first cell goes in.
    wchar_t replacement = 0;
    // The candidates are in order of preference, and each is sought in every face before the next
    // is tried.
    for (wchar_t c : {L'\uFFFD', L'\u25AF', L'\u25A1', L'?'})
    {
        for (Reference<Freetype::Face>& face : f.faces)
            if (FT_Glyph g = LoadIn(face->face, c, f.loadFlags))
            {
                f.RaiseCellHeight(BelowAbove(face->face->glyph->metrics));
                ReleaseGlyph(g);
                replacement = c;
                break;
            }
        if (replacement) break;
    }
    {
        FT_Face first = f.faces[0]->face;
        FT_Glyph space = LoadIn(first, L' ', f.loadFlags);
        f.RaiseCellHeight(BelowAbove(first->glyph->metrics));
        ReleaseGlyph(space);
    }
    if (replacement) f.replacementGlyph = f.GetGlyph(replacement, replacement);
    if (!f.replacementGlyph)
    {
        // No face has one, or its cell finds no room: a hand-made "?" of no picture.
        Freetype::Glyph& record = f.glyphs.Retrieve(L'?');
        record = Freetype::Glyph();
        record.face = f.faces[0].Get();
        record.character = L'?';
        record.advance = 4.0f;
        f.replacementGlyph = &record;
    }
    // This count belongs to no text, so it never falls to zero and consolidations keep the record
    // that replacementGlyph points at. It must be set before the tab's lookup, which may
    // consolidate.
    f.replacementGlyph->useCount = 1;
    // The tab is filed under its own key but drawn from the space, so widening it leaves the
    // space's record alone.
    Freetype::Glyph* tab = f.GetGlyph(L'\t', L' ');
    if (tab == f.replacementGlyph)
    {
        // A face without a space: the tab gets its own copy, so the replacement keeps its advance.
        Freetype::Glyph copy = *tab;
        tab = &f.glyphs.Retrieve(L'\t');
        *tab = copy;
    }
    tab->useCount = 1;
    // A tab is four spaces wide: an advance of 3.5 becomes 14.
    tab->advance *= 4.0f;
    f.tabGlyph = tab;

    library->fonts.Insert(key, Reference<Font>(font.Get()));
    return font.Get();
}
} // namespace Strova::RAZ::Detail

namespace Strova::RAZ
{
Detail::Font::Text& Library::NullFont::CreateText(const ArrayViewOfType<const wchar_t>&, const Point&,
                                                  const Size&) const
{
    // The arguments are ignored: every caller gets the same text object.
    return library->nullFontText;
}

Library::Cache::Cache()
{
    upperCase.Reserve(16);
    mask.Reserve(16);
}
} // namespace Strova::RAZ
