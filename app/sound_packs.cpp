/*
 * Opens sound pack containers, answers bracketed paths such as "[Kit]/Loops/a.wav" from their
 * indexes, and keeps the list of installed packs in the library's settings. A path lookup asks the
 * disk first, then takes the opened packs from Packs() and lets Walk step through each index with
 * a bounds-checked Reader. Installing reads the stored list, puts the pack's path under the hash
 * of its volume name and stores the list again. Two static objects register the pack services and
 * the list's merge function while the program's statics are initialised, before any list is read
 * through them.
 */
#include "app/sound_packs.h"

#include "app/folders.h"
#include "app/globals.h"
#include "engine/global_notification.h"
#include "quib/legacy_registry.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/compare.h"
#include "strova/data/codec.h"
#include "strova/file/file_library.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file_system.h"

#include <algorithm>

namespace Tessaline
{
namespace
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

// New lists are stored under V3. V2 is read when V3 is absent and is not written here.
constexpr u32 kSoundPacksV3 = Strova::Key("SoundPacksV3").value;
constexpr u32 kSoundPacksV2 = Strova::Key("SoundPacksV2").value;

// Reads within [cursor, end); a read past the end fails and stays failed.
struct Reader
{
    // Both pointers borrow the caller's bytes, so the buffer must outlive the reader and every
    // reader Folder() cuts from it.
    const u8* cursor;
    const u8* end;
    bool failed = false;

    // Answers 0 once a read has failed, so each later size check fails too and a caller may test
    // the flag after several reads.
    u64 Left() const { return failed ? 0 : static_cast<u64>(end - cursor); }
    u32 Get32()
    {
        if (Left() < 4)
        {
            failed = true;
            return 0;
        }
        // Lowest byte first: 01 02 00 00 gives 1 + 2 * 256 = 513.
        const u32 v = static_cast<u32>(cursor[0]) | static_cast<u32>(cursor[1]) << 8 |
                      static_cast<u32>(cursor[2]) << 16 | static_cast<u32>(cursor[3]) << 24;
        cursor += 4;
        return v;
    }
    // The older wide text: count, code units, a terminator.
    std::wstring TextA()
    {
        const u32 count = Get32();
        // Widened to 64 bits because a count of 0x80000000 times two would wrap to 0 in 32 bits
        // and pass. The check also bounds the reserve below by the bytes really present.
        if (failed || Left() < static_cast<u64>(count) * 2 + 2)
        {
            failed = true;
            return {};
        }
        std::wstring text;
        text.reserve(count);
        for (u32 i = 0; i < count; ++i, cursor += 2) text.push_back(static_cast<wchar_t>(cursor[0] | cursor[1] << 8));
        // Steps over the terminator without looking at its value.
        cursor += 2;
        return text;
    }
    // A folder record: its name, and a reader over its content, which is stepped over here.
    bool Folder(std::wstring& name, Reader& content)
    {
        name = TextA();
        const u32 size = Get32();
        if (failed) return false;
        // A size larger than what is left is cut to the rest, so the child reader cannot leave its
        // parent's range.
        const u64 take = std::min<u64>(size, Left());
        content = Reader{cursor, cursor + take};
        cursor += take;
        return true;
    }
};

// Gives at least one part, and keeps empty ones: "[Kit]/Loops/" becomes "[Kit]", "Loops" and "".
// Walk relies on both.
std::vector<std::wstring> Split(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t at = path.find(L'/', start);
        parts.push_back(path.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos) return parts;
        start = at + 1;
    }
}

std::wstring Std(const WText& text) { return std::wstring(text.GetData(), text.GetSize()); }

// "[", a name without "]" or "/", "]", "/".
bool IsVolumeName(const std::wstring& volume)
{
    const size_t n = volume.size();
    // The first "]" or "/" after the opening bracket must be the closing bracket itself. "[Kit]/"
    // has 6 characters and finds it at 4 = n - 2; "[a/b]/" finds the slash at 2 and is refused.
    return n >= 3 && volume[0] == L'[' && volume[n - 2] == L']' && volume[n - 1] == L'/' &&
           volume.find_first_of(L"]/", 1) == n - 2;
}
WText Wide(const std::wstring& text) { return WText(WView(text.data(), static_cast<u32>(text.size()))); }

// Empty while the globals are not awake, so the lookups below then see just the disk. Packs of
// another class are passed over, as they have no index to walk.
std::vector<Strova::Reference<SoundPackFile>> Packs()
{
    std::vector<Strova::Reference<SoundPackFile>> packs;
    if (!Instance::Global::IsAwake()) return packs;
    for (const Strova::Reference<SoundPack>& pack : GetSoundPacks())
        if (auto* file = dynamic_cast<SoundPackFile*>(pack.Get())) packs.emplace_back(file);
    return packs;
}

// Walks the pack's index along the path's folders; calls found with the content of the
// folder the path names (every element matched as a folder), or answers what it names.
template <class Found> PackEntry Walk(const SoundPackFile& pack, const std::wstring& path, bool foldersOnly,
                                      const Found& found)
{
    std::vector<std::wstring> parts = Split(path);
    // The volume is compared exactly, case included, before the index is read, so packs of other
    // volumes cost no partition read.
    if (path.empty() || parts[0] + L"/" != Std(pack.GetVolumeName())) return PackEntry::kNone;
    // Holds the bytes for the whole walk; the readers, including the one handed to found, point
    // into it.
    const std::vector<u8> bytes = pack.ReadIndex();
    // A trailing slash leaves an empty last part. It goes before the volume part does, so "[Kit]/"
    // ends with no parts and names the root.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    parts.erase(parts.begin());
    if (bytes.empty()) return parts.empty() ? PackEntry::kEmptyRoot : PackEntry::kNone;
    Reader reader{bytes.data(), bytes.data() + bytes.size()};
    std::wstring name;
    Reader content{nullptr, nullptr};
    // The index is one root folder record. Its own name is read to step over it and is not
    // compared.
    if (!reader.Folder(name, content)) return PackEntry::kNone;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // A content block holds a folder count, the folder records, a file count and the file
        // names. Scanning a copy leaves content at the start of the block until a child matches.
        Reader scan = content;
        bool matched = false;
        const u32 folders = scan.Get32();
        for (u32 f = 0; f < folders && !scan.failed && !matched; ++f)
        {
            Reader child{nullptr, nullptr};
            if (!scan.Folder(name, child)) break;
            // Stored folder names carry a closing character that the path's parts lack, so
            // "Loops/" is compared as "Loops". The match respects case.
            if (!name.empty() && name.substr(0, name.size() - 1) == parts[i])
            {
                content = child;
                matched = true;
            }
        }
        if (matched) continue;
        // A file can only be the last part; one with more path behind it names nothing.
        if (foldersOnly || i + 1 != parts.size()) return PackEntry::kNone;
        // With no folder matched, the scan has passed the folder records and stands at the file
        // count. After a failed scan this reads 0 and the answer is kNone.
        const u32 files = scan.Get32();
        for (u32 f = 0; f < files && !scan.failed; ++f)
            if (scan.TextA() == parts[i] && !scan.failed) return PackEntry::kFile;
        return PackEntry::kNone;
    }
    found(content);
    return PackEntry::kFolder;
}

struct InstallServices
{
    InstallServices()
    {
        SoundPackServices services;
        services.getInstalled = []()
        {
            // Hands out the paths alone, in the order of their volume keys.
            Strova::Array<WText> paths;
            for (auto& entry : ReadInstalledSoundPacks()) paths.Push(entry.second);
            return paths;
        };
        services.exists = &ExistsInPacks;
        services.open = [](const WText& path) -> Strova::Reference<SoundPack>
        { return Strova::Reference<SoundPack>(new (*Strova::Detail::kStandardAllocator) SoundPackFile(path)); };
        InstallSoundPackServices(services);
    }
} g_installServices;
} // namespace

SoundPackFile::SoundPackFile(const WText& path)
    : m_archive(new (*Strova::Detail::kStandardAllocator) Quib::LegacyMonolith(path.GetView(), false))
{
    // A container that did not open leaves the names empty and the product id 0; IsInstallable()
    // then answers false.
    if (!GetStatus()) return;
    const Strova::Array<u8> meta = m_archive->OpenPartition(L"<MetaInfo>").ReadAll();
    Strova::Data::Decoder decoder(meta.GetView());
    Quib::ImportLegacyRegistry(m_metadata, decoder, true);
    auto text = [&](const char* key)
    {
        const auto bytes = Quib::Detail::GetSetting(m_metadata, Strova::Key(std::string_view(key)));
        // Values are in the older wide text form. One too short for its own count reads as empty
        // text.
        Reader reader{bytes.data, bytes.data + bytes.size};
        return Wide(reader.TextA());
    };
    m_volume = text("Volume");
    m_name = text("Name");
    m_shortName = text("ShortName");
    if (m_shortName.GetSize() == 0) m_shortName = m_name;
    const auto id = Quib::Detail::GetSetting(m_metadata, Strova::Key("ProductID"));
    // A shorter value leaves the id at 0.
    if (id.size >= 4) m_productId = Reader{id.data, id.data + 4}.Get32();
}

bool SoundPackFile::IsInstallable() const { return GetStatus() && IsVolumeName(Std(m_volume)); }

WText SoundPackFile::GetVendor() const
{
    const auto bytes = Quib::Detail::GetSetting(m_metadata, Strova::Key(0xA804EDB8u));
    Reader reader{bytes.data, bytes.data + bytes.size};
    const u32 count = reader.Get32();
    std::wstring text;
    // Unlike TextA this needs no terminator and keeps what there is: a count of 5 followed by 6
    // bytes gives 3 units.
    for (u32 i = 0; i < count && reader.Left() >= 2; ++i, reader.cursor += 2)
        text.push_back(static_cast<wchar_t>(reader.cursor[0] | reader.cursor[1] << 8));
    return Wide(text);
}

std::vector<u32> SoundPackFile::GetRelevantProducts() const
{
    const auto bytes = Quib::Detail::GetSetting(m_metadata, Strova::Key("Relevance"));
    std::vector<u32> products;
    // The value is a bare run of 32-bit ids with no count, so 10 bytes give two ids and the last 2
    // bytes are ignored.
    Reader reader{bytes.data, bytes.data + bytes.size};
    while (reader.Left() >= 4) products.push_back(reader.Get32());
    return products;
}

std::vector<u8> SoundPackFile::ReadIndex() const
{
    const Strova::Array<u8> bytes = m_archive->OpenPartition(L"<Index>").ReadAll();
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

bool SoundPackFile::OnOpen(WText& path, Strova::File::InStream& stream, u64& fileTime) const
{
    return m_archive->OnOpen(path, stream, fileTime);
}

PackEntry FindInPack(const SoundPackFile& pack, const std::wstring& path)
{
    return Walk(pack, path, false, [](const Reader&) {});
}

// Orders by folded characters, then length, then the exact text. "Kick" and "kick" fold alike and
// are equally long, so the plain comparison puts "Kick" first. Identical names stay equal, which
// merges the same folder coming from two packs.
bool Directory::CaseLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const Strova::s32 x = Strova::Detail::FoldCase(a[i]), y = Strova::Detail::FoldCase(b[i]);
        if (x != y) return x < y;
    }
    // Names that differ only in case are two entries on disk: keep both, in a fixed order.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

Directory::Directory(const WText& folder, bool includeHidden)
{
    if (Strova::System::Exists(folder.GetView()))
    {
        Strova::Reference<Strova::System::Directory> listing =
            Strova::System::Directory::Create(folder.GetView(), includeHidden);
        bool isFolder = false;
        WText name;
        while (listing->GetNext(isFolder, name))
        {
            // A link to a folder is listed as the folder it leads to (the listing shows one
            // level, so a link that leads back only lists that folder again); a broken link, or
            // one that leads round to itself, stays a file.
            if (!isFolder)
            {
                // The folder may come with or without its closing slash; the full path is needed
                // to ask what the entry leads to.
                WText entry(folder);
                if (entry.Empty() || entry[entry.GetSize() - 1] != L'/') entry.Push(L'/');
                entry.Push(name.GetView());
                isFolder = Strova::System::IsFolder(entry.GetView());
            }
            (isFolder ? folders : files).insert(Std(name) + (isFolder ? L"/" : L""));
        }
        // A path that exists on disk is listed from disk alone, even if it begins with a bracket.
        return;
    }
    const std::wstring path = Std(folder);
    if (path.empty() || path[0] != L'[') return;
    // Packs sharing the volume are merged into the two sets. The walk takes folders only, so a
    // path naming a file lists nothing.
    for (const auto& pack : Packs())
        Walk(*pack, path, true,
             [&](Reader content)
             {
                 std::wstring name;
                 const u32 count = content.Get32();
                 for (u32 f = 0; f < count && !content.failed; ++f)
                 {
                     Reader child{nullptr, nullptr};
                     // After a broken record the position of the file count is lost, so this
                     // pack's listing ends with the folders read so far.
                     if (!content.Folder(name, child)) return;
                     folders.insert(name);
                 }
                 const u32 fileCount = content.Get32();
                 for (u32 f = 0; f < fileCount && !content.failed; ++f)
                 {
                     name = content.TextA();
                     if (!content.failed) files.insert(name);
                 }
             });
}

bool ExistsInPacks(const WText& path)
{
    if (Strova::System::Exists(path.GetView())) return true;
    if (path.GetSize() == 0 || path[0] != L'[') return false;
    // Anything but kNone counts, so the root of a pack without an index exists here while
    // IsFolder() denies it.
    for (const auto& pack : Packs())
        if (FindInPack(*pack, Std(path)) != PackEntry::kNone) return true;
    return false;
}

bool IsFolder(const WText& path)
{
    if (Strova::System::IsFolder(path.GetView())) return true;
    if (path.GetSize() == 0 || path[0] != L'[') return false;
    for (const auto& pack : Packs())
    {
        const PackEntry entry = FindInPack(*pack, Std(path));
        // The first pack that knows the path decides, and later packs of the same volume are not
        // asked. kEmptyRoot therefore answers false.
        if (entry != PackEntry::kNone) return entry == PackEntry::kFolder;
    }
    return false;
}

WText GetDisplayPath(const WText& path, bool relativeToo)
{
    const std::wstring text = Std(path);
    if (!text.empty() && text[0] == L'[')
    {
        const size_t close = text.find(L']', 1);
        if (close == std::wstring::npos) return path;
        const std::wstring prefix = text.substr(0, close + 1) + L"/";
        // With a pack named "Big Kit" on volume "[Kit]/", "[Kit]/Loops/a.wav" becomes "Big
        // Kit/Loops/a.wav". Without a matching pack the path comes back unchanged.
        for (const auto& pack : Packs())
            if (Std(pack->GetVolumeName()) == prefix) return Wide(Std(pack->GetName()) + text.substr(close + 1));
        return path;
    }
    if ((!text.empty() && text[0] == L'/') || relativeToo)
    {
        for (const auto& volume : Strova::File::GetVolumes())
        {
            const std::wstring root = Std(Strova::Get<0>(volume));
            // Also keeps text[i] in range in the comparison below.
            if (root.size() > text.size()) continue;
            bool prefix = true;
            for (size_t i = 0; i < root.size() && prefix; ++i)
                prefix = Strova::Detail::FoldCase(root[i]) == Strova::Detail::FoldCase(text[i]);
            if (prefix) return Wide(Std(Strova::Get<1>(volume)) + L"/" + text.substr(root.size()));
        }
    }
    return path;
}

// Starts at 5381 and wraps at 32 bits; after "[" (91) it is 5381 * 33 + 91 = 177664. Case counts.
// The keys are stored in the settings, so a changed formula would no longer find a pack's earlier
// entry and would add a second one.
u32 VolumeKey(WView volume)
{
    u32 h = 5381;
    for (u32 i = 0; i < volume.size; ++i) h = h * 33 + static_cast<u32>(volume.data[i]);
    return h;
}

namespace
{
// Installed packs by volume key, in key order.
using PackList = std::vector<std::pair<u32, WText>>;

// Needs the list sorted by key; PutPack keeps it so.
PackList::iterator LowerBound(PackList& list, u32 key)
{
    return std::lower_bound(list.begin(), list.end(), key, [](const auto& e, u32 k) { return e.first < k; });
}

PackList::iterator FindPack(PackList& list, u32 key)
{
    const auto at = LowerBound(list, key);
    return at != list.end() && at->first == key ? at : list.end();
}

// Replaces the path of a known key or inserts at its sorted place, so a key occurs once.
void PutPack(PackList& list, u32 key, WText path)
{
    const auto at = LowerBound(list, key);
    if (at != list.end() && at->first == key)
        at->second = std::move(path);
    else
        list.insert(at, {key, std::move(path)});
}
} // namespace

// Damaged or cut-off bytes give the entries read whole before the damage. Entries pass through
// PutPack, so the result is sorted whatever the stored order, and the last of two equal keys wins.
std::vector<std::pair<u32, WText>> DecodeSoundPackList(Strova::ArrayViewOfType<const u8> bytes, bool older)
{
    PackList list;
    auto insert = [&](u32 key, WText path) { PutPack(list, key, std::move(path)); };
    Reader reader{bytes.data, bytes.data + bytes.size};
    const u32 count = reader.Get32();
    for (u32 i = 0; i < count && !reader.failed; ++i)
    {
        const u32 key = reader.Get32();
        std::wstring path;
        if (older)
        {
            reader.Get32(); // the high half of the older 64-bit key
            path = reader.TextA();
        }
        else
        {
            // The newer form has a 16-bit length and no terminator.
            if (reader.Left() < 2) break;
            const u32 length = static_cast<u32>(reader.cursor[0] | reader.cursor[1] << 8);
            reader.cursor += 2;
            if (reader.Left() < static_cast<u64>(length) * 2) break;
            // UTF-16 units: a pair is one character of the path.
            path.resize(length);
            // Joined pairs make the text shorter than its unit count: 5 units with one pair give 4
            // characters. The cursor must still move by the units, here 10 bytes.
            path.resize(Strova::Data::Detail::ReadText16(reader.cursor, path.data(), length));
            reader.cursor += static_cast<u64>(length) * 2;
        }
        if (reader.failed) break;
        insert(key, Wide(path));
    }
    return list;
}

namespace
{
// Each path as the data layer's wide text, so a character beyond 16 bits goes out as a pair
// and the pack is found at its path again.
Strova::Array<u8> EncodeSoundPackList(const PackList& list)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // The count, then key and path for each entry: the order DecodeSoundPackList reads back with
    // older false.
    encoder.Append(static_cast<u32>(list.size()));
    for (const auto& [k, p] : list)
    {
        encoder.Append(k);
        Strova::Data::Encode(encoder, p);
    }
    return bytes;
}

// The program and a host's plug-in each install packs into the one list they share: what the
// other saved meanwhile stays, with this process's installs put over it.
bool MergeSoundPackLists(Strova::ArrayViewOfType<const u8> read, Strova::ArrayViewOfType<const u8> ours,
                         Strova::ArrayViewOfType<const u8> now, Strova::Array<u8>& merged)
{
    // A three-way merge by key. With read {1:a, 2:b}, ours {1:c} and now {1:a, 2:b, 3:d}, key 1
    // was changed here and becomes c, key 2 was removed here and goes, and key 3 stays, giving
    // {1:c, 3:d}.
    PackList before = DecodeSoundPackList(read, false);
    PackList mine = DecodeSoundPackList(ours, false);
    PackList list = DecodeSoundPackList(now, false);
    for (const auto& [key, path] : mine)
    {
        const auto was = FindPack(before, key);
        // An entry this process left alone is not put, or it would undo a change the other made to
        // it. Where both changed a key, ours wins.
        if (was == before.end() || !(was->second.GetView() == path.GetView())) PutPack(list, key, path);
    }
    for (const auto& [key, path] : before)
        if (FindPack(mine, key) == mine.end())
            if (const auto at = FindPack(list, key); at != list.end()) list.erase(at);
    merged = EncodeSoundPackList(list);
    return true;
}

struct InstallListMerge
{
    InstallListMerge() { Quib::Detail::InstallSettingMerge(Strova::Key(kSoundPacksV3), &MergeSoundPackLists); }
} g_installListMerge;
} // namespace

std::vector<std::pair<u32, WText>> ReadInstalledSoundPacks()
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return {};
    // The presence of V3 decides, not its content: a stored empty list does not fall back to V2.
    if (Quib::Detail::FindSetting(library->GetSettings(), Strova::Key(kSoundPacksV3)))
        return DecodeSoundPackList(Quib::Detail::GetSetting(library->GetSettings(), Strova::Key(kSoundPacksV3)), false);
    return DecodeSoundPackList(Quib::Detail::GetSetting(library->GetSettings(), Strova::Key(kSoundPacksV2)), true);
}

WText InstallSoundPack(const WText& path)
{
    Strova::Reference<SoundPackFile> pack(new (*Strova::Detail::kStandardAllocator) SoundPackFile(path));
    Quib::Library* library = Quib::Library::Get();
    // Both checks come before any change, so a refused file leaves the list, the flag and the
    // notice untouched.
    if (!pack->IsInstallable() || !library) return WText();
    // The whole list is stored again, so the first install over a V2 list carries its entries into
    // V3.
    PackList list = ReadInstalledSoundPacks();
    // One path per volume: installing another pack with the same volume name replaces the earlier
    // path.
    PutPack(list, VolumeKey(pack->GetVolumeName().GetView()), path);
    const Strova::Array<u8> bytes = EncodeSoundPackList(list);
    // Raised first, so the settings' change notice reopens the packs at once.
    g_pathschanged = true;
    Quib::Detail::StoreSetting(library->GetSettings(), Strova::Key(kSoundPacksV3), bytes.GetView());
    const std::wstring notice = L"Installed " + Std(pack->GetName());
    PostGlobalNotification(WView(notice.data(), static_cast<u32>(notice.size())));
    return pack->GetVolumeName();
}
} // namespace Tessaline
