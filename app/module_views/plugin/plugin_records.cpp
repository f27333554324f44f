/*
 * Turns plug-in state into byte records and back, and derives the ids, names and paths that go
 * with it. Numbers are written low byte first, and the decoders check counts and sizes against the
 * bytes at hand before reading by them. A panel is one tab byte followed by records that each
 * carry a size and a key, while a chunk puts a size and a version before its body. In both, the
 * stored size leaves out the header.
 */
#include "app/module_views/plugin/plugin_records.h"

#include "engine/plugins/plugin_processor.h"
#include "strova/core/compare.h"
#include "strova/data/codec.h"
#include "strova/data/compression.h"
#include "strova/file/path.h"
#include "strova/file/key_map.h"
#include "strova/file/xml.h"
#include "zove/module.h"

#include <cstring>

namespace Tessaline::PluginRecords
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
void PutU32(Strova::Array<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.Push(static_cast<u8>(value >> (8 * i)));
}
void PutU16(Strova::Array<u8>& out, u16 value)
{
    out.Push(static_cast<u8>(value));
    out.Push(static_cast<u8>(value >> 8));
}
// Does no range check, so callers make sure that four bytes are there. The top byte is widened
// before the shift because u8 promotes to int, where 0x80 << 24 would not fit.
u32 GetU32(Bytes bytes, u32 at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<u32>(bytes[at + 3]) << 24);
}
u16 GetU16(Bytes bytes, u32 at) { return static_cast<u16>(bytes[at] | (bytes[at + 1] << 8)); }
void PatchU32(Strova::Array<u8>& out, u32 at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<u8>(value >> (8 * i));
}
} // namespace

// The low half hashes the bare file name, so moving the file or changing its extension keeps the
// id; "A" gives 5381 * 33 + 65 = 177638. The high half starts from the format and mixes in whole
// 4-byte words: of a 10-byte identifier, the last two bytes do not count.
PluginID MakePluginID(WView path, Strova::Key format, Bytes identifier)
{
    const WView name = Strova::File::RemoveExtension(Strova::File::SplitFilename(path).Get<1>());
    u32 first = 5381;
    for (wchar_t c : name)
        first = first * 33u + static_cast<u32>(c);
    u32 second = format.value;
    for (u32 at = 0; at + 4 <= identifier.size; at += 4)
        second = second * 33u + GetU32(identifier, at);
    return (static_cast<PluginID>(second) << 32) | first;
}

PluginID MakePluginID(const Engine::PluginProcessor& processor)
{
    return MakePluginID(processor.GetPath().GetView(), processor.GetFormat(), processor.GetPluginID());
}

void EditorPlacement::Closed(Strova::Key context)
{
    for (u32 i = contexts.GetSize(); i-- > 0;)
        if (contexts[i] == context.value) contexts.Remove(i);
}

// Closing first keeps a context from being listed twice and puts the latest one last.
void EditorPlacement::Opened(Strova::Key context)
{
    Closed(context);
    contexts.Push(context.value);
}

bool EditorPlacement::IsOpenIn(Strova::Key context) const
{
    for (u32 key : contexts)
        if (key == context.value) return true;
    return false;
}

// Writes the bit patterns of x and y, the number of contexts, then the keys, so two contexts make
// 12 + 2 * 4 = 20 bytes.
Strova::Array<u8> EditorPlacement::Encode() const
{
    Strova::Array<u8> out;
    u32 bits = 0;
    std::memcpy(&bits, &x, 4);
    PutU32(out, bits);
    std::memcpy(&bits, &y, 4);
    PutU32(out, bits);
    PutU32(out, contexts.GetSize());
    for (u32 key : contexts)
        PutU32(out, key);
    return out;
}

bool EditorPlacement::Decode(Bytes record)
{
    if (record.size < 12) return false;
    const u32 count = GetU32(record, 8);
    // Dividing the space left, rather than multiplying count by 4, keeps a huge count from
    // wrapping past the test. No member has changed up to here, so a refused record leaves the
    // placement as it was.
    if (count > (record.size - 12) / 4) return false;
    u32 bits = GetU32(record, 0);
    std::memcpy(&x, &bits, 4);
    bits = GetU32(record, 4);
    std::memcpy(&y, &bits, 4);
    contexts.Clear();
    for (u32 i = 0; i < count; ++i)
        contexts.Push(GetU32(record, 12 + 4 * i));
    return true;
}

bool NameContains(WView name, WView search)
{
    if (name.size < search.size) return false;
    for (u32 start = 0; start + search.size <= name.size; ++start)
    {
        u32 i = 0;
        while (i < search.size && Strova::Detail::FoldCase(name[start + i]) == Strova::Detail::FoldCase(search[i]))
            ++i;
        if (i == search.size) return true;
    }
    return false;
}

Strova::Array<u16> ReadFavourites(Bytes stored)
{
    Strova::Array<u16> favourites;
    for (u32 at = 0; at + 2 <= stored.size; at += 2)
        favourites.Push(GetU16(stored, at));
    return favourites;
}

Strova::Array<u8> WriteFavourites(Strova::ArrayViewOfType<const u16> favourites)
{
    Strova::Array<u8> out;
    for (u16 index : favourites)
        PutU16(out, index);
    return out;
}

void ToggleFavourite(Strova::Array<u16>& favourites, u16 index)
{
    bool found = false;
    // Removes every copy, not just the first: toggling 3 in {3, 5, 3} leaves {5}, and toggling it
    // again gives {5, 3}.
    for (u32 i = favourites.GetSize(); i-- > 0;)
        if (favourites[i] == index)
        {
            favourites.Remove(i);
            found = true;
        }
    if (!found) favourites.Push(index);
}

Strova::Array<u8> EncodeSearchText(WView text)
{
    // Text past 65535 units is cut rather than let the count wrap; a character beyond U+FFFF
    // is a surrogate pair, never cut in two.
    u32 units;
    const u32 n = Strova::Data::Detail::CharactersIn16(text.data, text.size, 0xFFFFu, units);
    Strova::Array<u8> out;
    out.Push(0);
    PutU16(out, static_cast<u16>(units));
    Strova::Data::Encoder encoder(out);
    Strova::Data::Detail::WriteUnits16(encoder, text.data, n, units);
    return out;
}

bool DecodeSearchText(Bytes body, WText& text)
{
    if (body.size < 3) return false;
    const u32 units = GetU16(body, 1);
    if (units > (body.size - 3) / 2) return false;
    WText read;
    read.SetSize(units);
    // Joining surrogate pairs can yield fewer characters than units, so the array is sized for the
    // most it may need and then cut to what was read. The caller's text is replaced only after
    // this, so a refusal leaves it alone.
    read.SetSize(Strova::Data::Detail::ReadText16(body.data + 3, read.GetData(), units));
    text = std::move(read);
    return true;
}

Strova::Array<u8> FrameChunk(u16 version, Bytes body)
{
    Strova::Array<u8> out;
    PutU32(out, body.size);
    PutU16(out, version);
    out.Push(body);
    return out;
}

bool ReadChunk(Bytes stored, Chunk& chunk)
{
    if (stored.size < 7) return false;
    const u32 size = GetU32(stored, 0);
    // size + 6 could wrap for a damaged size, so the header is taken off the other side.
    if (size > stored.size - 6) return false;
    chunk.version = GetU16(stored, 4);
    chunk.body = stored.Sub(6, size);
    chunk.length = size + 6;
    return true;
}

Strova::Array<u8> EncodePanel(u8 tab, Strova::ArrayViewOfType<const PanelRecord> records)
{
    Strova::Array<u8> out;
    out.Push(tab);
    for (const PanelRecord& record : records)
    {
        // The size is unknown until the body is in, so a zero holds its place and is patched. For
        // a first record of three bytes, head is 1, the end is 12, and 12 - 1 - 8 = 3 is written.
        const u32 head = out.GetSize();
        PutU32(out, 0);
        PutU32(out, record.key);
        out.Push(record.body);
        PatchU32(out, head, out.GetSize() - head - 8);
    }
    return out;
}

bool DecodePanel(Bytes body, PanelState& state)
{
    if (body.Empty()) return false;
    state.tab = body[0];
    state.records.Clear();
    u32 at = 1;
    // The offset never passes body.size, so the subtraction cannot wrap. A record cut short ends
    // the loop, and those before it are kept with a true result.
    while (body.size - at >= 8)
    {
        const u32 size = GetU32(body, at);
        if (size > body.size - at - 8) break;
        state.records.Push(PanelRecord{GetU32(body, at + 4), body.Sub(at + 8, size)});
        at += 8 + size;
    }
    return true;
}

// The order decides each tab's position: user presets come third for an instrument and second
// otherwise.
Strova::Array<u32> PanelTabKeys(bool instrument)
{
    Strova::Array<u32> keys;
    keys.Push(kParametersKey.value);
    if (instrument) keys.Push(kPatchLibraryClass);
    keys.Push(kUserPresetsClass);
    return keys;
}

// Unlike GetU32 it accepts fewer than four bytes and leaves the missing ones zero: {0x41, 0x42}
// gives 0x4241.
u32 IdentifierWord(Bytes identifier)
{
    u32 word = 0;
    for (u32 i = 0; i < 4 && i < identifier.size; ++i)
        word |= u32(identifier[i]) << (8 * i);
    return word;
}

// Empty names are skipped but still use up an index. Merging {"A", "", "B", "A"} into an empty map
// gives B 2, while A keeps 0, or gets 3 with renumber.
void MergeProgramNames(ProgramNames& names, Strova::ArrayViewOfType<const WText> programs, bool renumber)
{
    for (u32 i = 0; i < programs.size; ++i)
    {
        if (programs[i].Empty()) continue;
        if (u32* known = const_cast<u32*>(names.SearchValue(programs[i])))
        {
            if (renumber) *known = i;
        }
        else
            names.Insert(programs[i], i);
    }
    // Fewer than two distinct names empty the map, entries from earlier calls included.
    if (names.GetSize() < 2) names.Clear();
}

WText PresetFileName(WView programName)
{
    if (programName.Empty()) return {};
    if (programName == WView(L".") || programName == WView(L"..")) return {};
    WText name(programName);
    for (wchar_t& c : name)
        if (c == L'/' || c == L'\0') c = L'_';
    return name;
}

WText PresetFilePath(WView folder, WView programName)
{
    WText name = PresetFileName(programName);
    if (name.Empty()) return {};
    WText path(folder);
    if (path.Empty() || path.GetLast() != L'/') path.Push(L'/');
    path.Push(name.GetView());
    return path;
}

bool ExportPluginInfo(const Strova::Data::Dynamic& info, WView path)
{
    using Strova::Data::Dynamic;
    // The database's document keeps the record on its root, which XML does not write: the
    // record becomes the document's one element, tagged "Plugin" unless it names its own tag.
    const u32 nodeType = Strova::Data::Detail::TypeIndexOf<Dynamic>();
    const Strova::Address keymap(nodeType, Strova::Key("keymap"));
    Dynamic document;
    Strova::Object* names = nullptr;
    info.OnQueryObject(keymap, names);
    if (names) document.OnStoreObject(keymap, Strova::Reference<Strova::Object>(names));
    // The copy takes the key map's removal and the added tag, so the caller's record keeps its
    // own.
    Strova::Reference<Dynamic> element(new (*Strova::Detail::kStandardAllocator) Dynamic(info));
    element->OnRemoveObject(keymap);
    const Strova::Address tag(Strova::File::PropertySheet::TextObject::GetTypeIndex(), Strova::Key("type"));
    Strova::Object* named = nullptr;
    element->OnQueryObject(tag, named);
    if (!named)
        element->OnStoreObject(tag, Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                        Strova::File::PropertySheet::TextObject(
                                                                            Strova::Array<char>(Strova::ArrayViewOfType<const char>("Plugin")))));
    document.OnStoreObject(Strova::Address(nodeType, Strova::Key("Plugin")), Strova::Reference<Strova::Object>(element.Get()));
    Strova::Array<u8> bytes;
    // Nothing is saved unless packing succeeds with some bytes, so a failure there does not touch
    // a file already at path.
    return Strova::File::kXML->OnPack(document, bytes) && !bytes.Empty() && Strova::File::Save(path, bytes.GetView());
}

bool UnpackCollectedPreset(Bytes block, Strova::Array<u8>& state)
{
    state.Clear();
    // The leading word is held against the limit before any unpacking, and the whole block, that
    // word included, goes to Decompress. The state is already cleared, so a refusal here leaves it
    // empty.
    if (block.size < 4 || GetU32(block, 0) > kMostPresetState) return false;
    return Strova::Data::Decompress(*Strova::Data::kLZO, block, state);
}

bool LoadCollectedPreset(Zove::Module& module, Bytes block)
{
    Strova::Array<u8> state;
    if (!UnpackCollectedPreset(block, state)) return false;
    Strova::Data::Decoder decoder(state.GetView());
    return module.Decode(decoder);
}
} // namespace Tessaline::PluginRecords
