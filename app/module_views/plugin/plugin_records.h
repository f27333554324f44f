#pragma once
// The plug-in view's records apart from its widgets: the plug-in's database identity, the
// editor window's placement kept in the module, the parameter list's search and favourites,
// the control panel's stored chunk, and the names and states of the presets it imports. Every
// stored record comes back from saved patches, so each reader is bounded by its bytes.
// Main thread.
#include "app/ui/modules/module_database.h"
#include "strova/core/array.h"
#include "strova/core/compare.h"
#include "strova/core/key.h"
#include "strova/core/sequence.h"

namespace Zove
{
class Module;
}

namespace Tessaline
{
namespace Engine
{
class PluginProcessor;
}

namespace PluginRecords
{
using Bytes = Strova::ArrayViewOfType<const Strova::u8>;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

// Low half: djb2 of the file's bare name; high half: the format key carried on over the
// identifier's little-endian words (a tail of fewer than four bytes is not part of it).
PluginID MakePluginID(WView path, Strova::Key format, Bytes identifier);
PluginID MakePluginID(const Engine::PluginProcessor& processor);
constexpr Strova::u32 FirstKey(PluginID id) { return static_cast<Strova::u32>(id); }
constexpr Strova::u32 SecondKey(PluginID id) { return static_cast<Strova::u32>(id >> 32); }

// Where the view keeps the plug-in window's placement in the module's property set.
inline constexpr Strova::Key kEditorStateKey{0x969D17A2u};
inline constexpr Strova::Key kStructureContext{"Structure"};
inline constexpr Strova::Key kRackContext{"Rack"};

// The plug-in window's position and the view contexts it is open in, most recent last.
struct EditorPlacement
{
    float x = 128.0f;
    float y = 128.0f;
    Strova::Array<Strova::u32> contexts;

    // The context moves to the end, listed once.
    void Opened(Strova::Key context);
    void Closed(Strova::Key context);
    bool IsOpenIn(Strova::Key context) const;
    // f32 x, f32 y, u32 n, n keys, little-endian.
    Strova::Array<Strova::u8> Encode() const;
    // A record shorter than 12 bytes or whose count runs past its end leaves the placement
    // as it is and answers false.
    bool Decode(Bytes record);
};

// Parameter list: the search is a substring test with the codes up to 255 folded to lower
// case and the others compared as they stand.
bool NameContains(WView name, WView search);

// The per-plug-in database values of the parameter list.
inline constexpr Strova::Key kFavouritesOnlyKey{0x98D7D204u};
inline constexpr Strova::Key kFavouritesKey{0x4012E5C6u};
// u16 little-endian values; an odd last byte is not one.
Strova::Array<Strova::u16> ReadFavourites(Bytes stored);
Strova::Array<Strova::u8> WriteFavourites(Strova::ArrayViewOfType<const Strova::u16> favourites);
// Removes every occurrence of the index, or appends it when it was not there.
void ToggleFavourite(Strova::Array<Strova::u16>& favourites, Strova::u16 index);

// The rows a filtered list shows: the favourites in stored order with the switch on, else
// every index; with a search text only those whose name holds it. Favourites at or past the
// count are skipped (they stay stored: the plug-in may get them back).
template <class NameOf>
Strova::Array<Strova::u32> FilterParameters(Strova::u32 count, bool favouritesOnly,
                                            Strova::ArrayViewOfType<const Strova::u16> favourites, WView search,
                                            const NameOf& nameOf)
{
    Strova::Array<Strova::u32> shown;
    auto consider = [&](Strova::u32 index)
    {
        if (index >= count) return;
        if (!search.Empty() && !NameContains(nameOf(index), search)) return;
        shown.Push(index);
    };
    if (favouritesOnly)
        for (Strova::u16 index : favourites)
            consider(index);
    else
        for (Strova::u32 index = 0; index < count; ++index)
            consider(index);
    return shown;
}

// The parameter list's body, version 1: a 0 byte, u16 count, UTF-16LE units of the search text.
inline constexpr Strova::u16 kParametersVersion = 1;
Strova::Array<Strova::u8> EncodeSearchText(WView text);
// False (text unchanged) for a short body or a count that runs past it.
bool DecodeSearchText(Bytes body, WText& text);

// A kept state in a property set: u32 body size (total - 6), u16 version, the body.
Strova::Array<Strova::u8> FrameChunk(Strova::u16 version, Bytes body);
struct Chunk
{
    Strova::u16 version = 0;
    Bytes body;
    // Bytes the whole chunk took.
    Strova::u32 length = 0;
};
// Under 7 bytes, or a size past the data, is no chunk.
bool ReadChunk(Bytes stored, Chunk& chunk);

// The control panel's body, version 1: the selected tab, then per tab a u32 record size
// (after the 8-byte head), the content's key and the content's own bytes.
inline constexpr Strova::u16 kControlPanelVersion = 1;
inline constexpr Strova::Key kControlPanelKey{"ControlPanel"};
inline constexpr Strova::Key kParametersKey{"Parameters"};
inline constexpr Strova::u32 kPatchLibraryClass = 0x32B3AB20u;
inline constexpr Strova::u32 kUserPresetsClass = 2u;
struct PanelRecord
{
    Strova::u32 key = 0;
    Bytes body;
};
struct PanelState
{
    Strova::u8 tab = 0;
    Strova::Array<PanelRecord> records;
};
Strova::Array<Strova::u8> EncodePanel(Strova::u8 tab, Strova::ArrayViewOfType<const PanelRecord> records);
// False for an empty body; a record whose size runs past the data ends the reading there, the
// records before it kept.
bool DecodePanel(Bytes body, PanelState& state);
// The tab contents' keys in tab order: an instrument also has the patch library.
Strova::Array<Strova::u32> PanelTabKeys(bool instrument);
// The word the libraries file a plug-in under: its identifier's first four bytes,
// little-endian, missing bytes 0.
Strova::u32 IdentifierWord(Bytes identifier);

// The plug-in's program names by name (letters compared without case), each with its program
// index; kept in the module's object store under the key of "VstPresets".
using ProgramNames = Strova::Sequence<WText, Strova::u32, Strova::CaseInsensitive>;
inline constexpr Strova::Key kProgramNamesKey{"VstPresets"};
// Enters the non-empty names with their positions: known names keep their index unless
// renumbered (Shift held). A sequence left with fewer than two names is emptied.
void MergeProgramNames(ProgramNames& names, Strova::ArrayViewOfType<const WText> programs, bool renumber);

// Presets: a program name as a file name inside the chosen folder ("/" and NUL become "_");
// empty for a name that would be no file of that folder (empty, "." or "..").
WText PresetFileName(WView programName);
// The folder, one "/", the file name; empty when the name is skipped.
WText PresetFilePath(WView folder, WView programName);
// Writes the plug-in's information document (the module database's node form) as XML; false
// when it cannot be packed or written.
bool ExportPluginInfo(const Strova::Data::Dynamic& info, WView path);

// The largest module state a collected preset unpacks to: the session blob limit.
inline constexpr Strova::u32 kMostPresetState = 16u << 20;
// An LZO block (u32 unpacked size first); false for a size past the limit or a damaged block.
bool UnpackCollectedPreset(Bytes block, Strova::Array<Strova::u8>& state);
// Decodes a collected preset into the module; a block that does not unpack leaves it as it is.
bool LoadCollectedPreset(Zove::Module& module, Bytes block);
} // namespace PluginRecords
} // namespace Tessaline
