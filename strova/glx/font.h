#pragma once
#include "strova/core/sequence.h"
#include "strova/glx/resources.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

namespace Strova::File
{
class ResourcePool;
}

namespace Strova::RAZ::Detail
{
// The whole file at a path of the pool, read once and shared while the pool keeps it; an
// empty array when it cannot be read. Not counted: the pool holds it.
ObjectOf<Array<u8>>* RetrieveBlob(File::ResourcePool& pool, const ArrayViewOfType<const wchar_t>& path);

// The FreeType library of the process, shared by every FreeType font.
class Freetype : public Strova::Object
{
public:
    class Font;
    class Texture;
    struct Face;
    struct Glyph;

    struct CharacterRange
    {
        u32 first, count, heightChar, tailChar;
    };
    static const CharacterRange kKoreanHangul, kJapaneseKanji, kJapaneseKatakana, kJapaneseHiragana,
        kJapanesePunctuation, kWestern;
    // The djb2 keys of "", "smooth", "crisp", "lcd" and "lcd-v".
    static const Key kRenderingModes[5];

    // A scratch rectangle array of the text builder.
    using Buffer = Array<System::Rect<float>>;

    Freetype();
    ~Freetype() override;

    // The live holder, made when none is.
    static Freetype& Acquire();
    // Test hooks on the memory record: every FreeType allocation and reallocation is counted,
    // and one can be made to fail.
    static u64 st_allocations;
    static s64 st_failAllocation;
    // The library's own realloc hook, exposed so that its failure path can be checked.
    static void* Reallocate(FT_Memory memory, long curSize, long newSize, void* block);

    FT_Library library = nullptr;
    FT_MemoryRec_* memory = nullptr;
    FT_Open_Args openArgs{};
    Array<Buffer*> buffers;
};

struct Freetype::Face : public Strova::Object
{
    ~Face() override;
    const Freetype::Font* font = nullptr;
    Reference<ObjectOf<Array<u8>>> data;
    FT_Face face = nullptr;
    float height = 0.0f;
    float tail = 0.0f;
    float spacing = 0.0f;
};

struct Freetype::Glyph
{
    Face* face = nullptr;
    wchar_t character = 0;
    float advance = 0.0f;
    u32 x = 0;
    u32 span = 0;
    u32 useCount = 0;
    System::Rect<float> source{};
    System::Rect<float> quad{};
};

class Freetype::Font : public Detail::Font
{
public:
    Font();
    ~Font() override;

    Tuple<float, float> GetHeightAndTail() const override { return heightAndTail; }
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override;
    Detail::Font::Text& CreateText(const ArrayViewOfType<const wchar_t>& text, const Point& origin,
                                   const Size& scale) const override;

    // The record filed under key, made from character when missing; the replacement when no
    // face has it or the strip has no room.
    Glyph* GetGlyph(wchar_t key, wchar_t character);
    void Consolidate();
    void RaiseCellHeight(float measure);

    Reference<Freetype> holder;
    u32 loadFlags = 0;
    Size maxSize{0.0f, 0.0f};
    Array<Reference<Face>> faces;
    Tuple<float, float> heightAndTail{0.0f, 0.0f};
    u32 cellHeight = 0;
    System::BitmapInfo atlasInfo{};
    Array<u16> pixels;
    Reference<System::Canvas> canvas;
    bool dirty = false;
    Sequence<wchar_t, Glyph, StandardCompare, false> glyphs;
    Sequence<u32, u32, StandardCompare, true> freeRuns;
    bool mayConsolidate = false;
    // The live texts, newest first.
    Texture* tokens = nullptr;
    Glyph* tabGlyph = nullptr;
    Glyph* replacementGlyph = nullptr;
    Array<CharacterRange> ranges;
    // Keys whose cell found no room in the full strip since the last consolidation: until a
    // text frees a glyph they cannot fit, so they are not rendered again to learn it.
    Sequence<wchar_t, Strova::Detail::Null, StandardCompare, true> unplaced;

private:
    bool Place(u32 span, u32& x);
    bool TakeRun(u32 span, u32& x);
    // Loads a character in a face for rendering: the FreeType glyph, or null.
    FT_Glyph Load(const Face& face, wchar_t character) const;
    void Render(FT_BitmapGlyph bitmap, Glyph& record, float advance);
};

class Freetype::Texture : public Detail::Font::Text
{
public:
    Texture(const Freetype::Font& owner, const Point& textOrigin, const Size& textScale);
    ~Texture() override;

    float GetWidth() const override;
    void Build(const ArrayViewOfType<const wchar_t>& text);

    Reference<Freetype::Font> font;
    Texture* next = nullptr;
    Texture* previous = nullptr;
    Point origin;
    Size scale;
    Array<Glyph*> glyphList;
};
} // namespace Strova::RAZ::Detail
