#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"
#include "strova/file/resource_pool.h"
#include "strova/file/resources.h"
#include "strova/glx/object.h"

namespace Tessaline
{
using Strova::u32;
using Strova::u8;

// The main window's sheet, found by this name.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kTessalineHintsTxt(L"tessaline-hints.txt");

extern Strova::Resources::Item tessaline_hints_txt;

// One hint: key (djb2 of its name), title, body lines (never empty), flags.
using HintEntry = Strova::Tuple<Strova::Key, Strova::Array<wchar_t>, Strova::Array<Strova::Array<wchar_t>>, u8>;

inline Strova::Key HintKey(const HintEntry& e) { return e.Get<0>(); }
inline const Strova::Array<wchar_t>& HintTitle(const HintEntry& e) { return e.Get<1>(); }
inline const Strova::Array<Strova::Array<wchar_t>>& HintBody(const HintEntry& e) { return e.Get<2>(); }
inline u8 HintFlags(const HintEntry& e) { return e.Get<3>(); }

// Flag bits of an entry: a step of the quick-start guide, and a step that must be shown.
inline constexpr u8 kHintStep = 1, kHintMandatory = 2;

// A hint sheet: every entry in ascending key order (unsigned), with an index searched by
// bisection.
class HintFile : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    HintFile();
    ~HintFile() override;

    // The sheet at the path from the product library's resource pool, parsed once per path.
    static HintFile& Retrieve(Strova::ArrayViewOfType<const wchar_t> path);
    static HintFile& Retrieve(Strova::File::ResourcePool& pool, Strova::ArrayViewOfType<const wchar_t> path);
    // The pool's open function: parses the whole stream.
    static Strova::Object& Open(const Strova::File::ResourcePool::Token& token, Strova::File::InStream& stream);
    // Parses sheet text (what Open does with the stream's bytes).
    static HintFile& Parse(Strova::ArrayViewOfType<const u8> bytes);

    const HintEntry* Find(Strova::Key key) const;

    Strova::Array<HintEntry> entries;
    Strova::Sequence<Strova::Key, const HintEntry*> index;
};

// Hints the object: its ID becomes the key, and it holds the sheet. Returns the object.
Strova::RAZ::Object& SetHint(Strova::RAZ::Object& object, HintFile& file, Strova::Key key);
// The entry for the object's ID in the object's own sheet, or null. Parents are not asked.
const HintEntry* GetHint(const Strova::RAZ::Object& object);
// The first hint found walking up from the object, or null; and the object that carries it.
const HintEntry* FindHintUpwards(const Strova::RAZ::Object& object);
const Strova::RAZ::Object* FindHintedUpwards(const Strova::RAZ::Object& object);
// The key of the undo (or redo) entry of this platform.
Strova::Key GetUndoHintID(bool redo);

namespace Detail
{
inline constexpr Strova::Key kUndoHintIDs[4] = {Strova::Key("UndoWin"), Strova::Key("RedoWin"),
                                                Strova::Key("UndoOSX"), Strova::Key("RedoOSX")};

// Fills the panel with the entry's title and lines in the panel's style and fades it to the
// opacity over 0.5 s.
void MakeHint(Strova::RAZ::Object& panel, const HintEntry& entry, float opacity);

// A top-level style of the product sheet ("Hints" and "Tutorial" the cached ones) once the
// product's styles are made, else from the sheet itself.
const Strova::RAZ::Style& ProductStyle(Strova::Key name);
} // namespace Detail

// The main window's panel that shows the hint of whatever is under the mouse, while the
// setting "hints" allows.
class HintPane : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    HintPane();
    ~HintPane() override;

    // Stores the setting; every pane follows it before this returns.
    static void Enable(bool on);
    bool Enabled() const { return enabled; }

    void OnUpdate() override;
    void OnMouseOverEvent(Strova::RAZ::Object& over);
    void OnUpdateHint(u32 code);

    bool enabled = true;
    Strova::SignalListener<Strova::RAZ::Object&> mouseOverListener;
    Strova::SignalListener<u32> settingsListener;
    const HintEntry* current = nullptr;
    Strova::Reference<HintFile, false> currentSheet;

private:
    const Strova::RAZ::Object* HintedUnder(Strova::RAZ::Object& over) const;
    // Shows the hint of the object (null: none); whether it changed.
    bool Take(const Strova::RAZ::Object* hinted);
};
} // namespace Tessaline

namespace OriscaX
{
extern Strova::Resources::Item orisca_hints_txt;
}
