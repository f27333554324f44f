#pragma once
#include "app/services.h"
#include "quib/legacy_monolith.h"
#include "strova/core/reference.h"
#include "strova/file/property_set.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tessaline
{
// A sound pack file ("sndpak"): a legacy container opened read-only, whose "<MetaInfo>" names
// its volume ("[Name]/"), names and product and whose "<Index>" lists its folders and files;
// every other partition is one file under its bracketed path. Linking app installs the packs
// as the globals' sound-pack source (installed list in the settings, packs opened from disk).
class SoundPackFile final : public SoundPack
{
public:
    explicit SoundPackFile(const Strova::Array<wchar_t>& path);

    bool GetStatus() const override { return m_archive->Status() == 1; }
    // Opens and names its volume "[name]/": only such a pack is reached by the installed list.
    bool IsInstallable() const;
    const Strova::Array<wchar_t>& GetName() const override { return m_name; }
    Strova::u32 GetProductID() const override { return m_productId; }
    const Strova::Array<wchar_t>& GetVolumeName() const { return m_volume; }
    const Strova::Array<wchar_t>& GetShortName() const { return m_shortName; }
    Strova::Array<wchar_t> GetVendor() const;
    std::vector<Strova::u32> GetRelevantProducts() const;
    // The whole "<Index>" partition.
    std::vector<Strova::u8> ReadIndex() const;

    bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream, Strova::u64& fileTime) const override;

private:
    Strova::Reference<Quib::LegacyMonolith> m_archive;
    Strova::File::PropertySet m_metadata;
    Strova::Array<wchar_t> m_volume, m_name, m_shortName;
    Strova::u32 m_productId = 0;
};

// What a bracketed path names inside one pack: nothing, a folder or a file.
enum class PackEntry
{
    kNone,
    kFolder,
    kFile,
    // The root of a pack without an index: exists, is no folder.
    kEmptyRoot
};
PackEntry FindInPack(const SoundPackFile& pack, const std::wstring& path);

// The listing of a folder on disk or inside the installed packs (every pack of that volume):
// folder names end with "/"; both sorted without regard to case.
struct Directory
{
    struct CaseLess
    {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    Directory(const Strova::Array<wchar_t>& folder, bool includeHidden);
    std::set<std::wstring, CaseLess> folders;
    std::set<std::wstring, CaseLess> files;
};

// On disk, or (a path beginning with "[") inside the first installed pack that holds it.
bool ExistsInPacks(const Strova::Array<wchar_t>& path);
bool IsFolder(const Strova::Array<wchar_t>& path);
// The pack's name for its volume, or the mounted volume's display name for a disk path.
Strova::Array<wchar_t> GetDisplayPath(const Strova::Array<wchar_t>& path, bool relativeToo);
// Records the pack under its volume's key, raises the paths-changed flag and tells every
// instance; answers the volume name, or empty text when the file is no pack.
Strova::Array<wchar_t> InstallSoundPack(const Strova::Array<wchar_t>& path);
// Volume key to pack path, sorted by key: "SoundPacksV3", else the older "SoundPacksV2".
std::vector<std::pair<Strova::u32, Strova::Array<wchar_t>>> ReadInstalledSoundPacks();
// One stored list; the older form keeps the low halves of its 64-bit keys. Reads within the bytes.
std::vector<std::pair<Strova::u32, Strova::Array<wchar_t>>> DecodeSoundPackList(Strova::ArrayViewOfType<const Strova::u8> bytes,
                                                                                bool older);
// The djb2 of the volume name over its code points.
Strova::u32 VolumeKey(Strova::ArrayViewOfType<const wchar_t> volume);
} // namespace Tessaline
