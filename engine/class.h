#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"

namespace Tessaline::Engine
{
// The static record of one module type. Records are built before main, appended to one list
// in construction order, and never change afterwards except for the init preset, which is
// set once at start-up. Any thread may read them.
class Class
{
public:
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    static constexpr Strova::Key kStandard{"Standard"};

    Class();
    // A root record: its own parent.
    Class(Strova::u32 product, WView name, Strova::Key classID, Strova::u32 classVersion, Strova::u32 chunkVersion,
          WView extension, Strova::Key kind);
    Class(const Class& parent, WView name, Strova::Key classID, Strova::u32 classVersion, Strova::u32 chunkVersion,
          WView extension);
    Class& operator=(const Class&) = delete;

    // The text is not copied: it must outlive the record.
    void SetInitPreset(WView path) { initPreset = path; }
    WView GetInitPreset() const { return initPreset; }
    bool IsRoot() const { return parent == this; }

    static Class* GetFirst();

    Class* next = nullptr;
    const Class* parent;
    Strova::u32 product = 0;
    WView name;
    Strova::Key kind;
    Strova::Key classID;
    Strova::u32 classVersion = 0;
    Strova::u32 chunkVersion = 0;
    WView extension;
    WView initPreset;

private:
    void Append();
};

inline constexpr Strova::u32 kVersion = 0x01018202;
// The product's identifier ("TsLn"), the same in every build: the product record carries it, and
// the plug-in builds announce it (the effect builds plus one).
inline constexpr Strova::u32 kProductID = 0x54734C6Eu;
#ifndef TESSALINE_VSTFX
#define TESSALINE_VSTFX 0
#endif
// Set in the effect build (a build option): the product's root record is then named
// kTessalineFX. Internal linkage, so a test program may build some files as the other kind.
constexpr bool kVSTfx = TESSALINE_VSTFX != 0;
inline constexpr wchar_t kTessalineFX[] = L"TessalineFX";

// The product's root record: the whole product, parent of every module record.
extern const Class kVeskClass;
} // namespace Tessaline::Engine

namespace Tessaline
{
extern const Engine::Class& kClass;
} // namespace Tessaline
