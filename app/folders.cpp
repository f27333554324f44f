/*
 * Builds the paths for presets, projects, exports and documentation by joining fixed tails to
 * system folders, product settings and patch metadata. The user's folder lists travel to and from
 * the settings as bytes, and a merge function registered for each list during static
 * initialisation reconciles two processes that changed it. Storing a list also raises the flag
 * that tells the rest of the program to search again. Labels, the export folder and the player
 * test work as chains of fallbacks, where the first source that has an answer wins.
 */
#include "app/folders.h"

#include "app/constants.h"
#include "engine/callback.h"
#include "engine/class.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/module_type.h"
#include "engine/module.h"
#include "nimbrel/local.h"
#include "nimbrel/session.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"

#include <cstdlib>

namespace Tessaline
{
// Starts true, so the first check finds it set and builds the locators.
bool g_pathschanged = true;

namespace
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

// Adds no separator, so the first text has to end in a slash when the second names something below
// it.
WText Join(WView a, WView b)
{
    WText text(a);
    text.Push(b);
    return text;
}

WText Documents(WView tail) { return Join(Strova::System::GetPath(Strova::System::kPathDocuments).GetView(), tail); }

// A text downloaded with a patch names a folder level only when it cannot leave the level.
bool SafeFolderName(WView part)
{
    // These two name the level itself and its parent. An empty text passes this function;
    // GetUserPresetsFolder skips it separately.
    if (part == WView(L".") || part == WView(L"..")) return false;
    for (wchar_t c : part)
        if (c == L'/' || c == L'\\' || c == 0) return false;
    return true;
}

WText MetaText(const Strova::Data::Dynamic& metadata, Strova::Key key)
{
    const Strova::ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(metadata, key);
    // Stored as UTF-8: widened byte by byte, an accented name would make a folder of other letters.
    WText text;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.data), bytes.size), text);
    return text;
}

bool StartsWithFolded(WView text, WView prefix)
{
    // Keeps the loop's index inside the shorter text.
    if (text.size < prefix.size) return false;
    for (u32 i = 0; i < prefix.size; ++i)
        if (Strova::Detail::FoldCase(text[i]) != Strova::Detail::FoldCase(prefix[i])) return false;
    return true;
}
} // namespace

WText GetDefaultUserPath(bool vst)
{
    if (!vst) return Documents(L"Morvaine/User Presets/");
    const char* home = std::getenv("HOME");
    // The system's paths are UTF-8.
    WText path;
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(home ? home : ""), path);
    // A home of "/home/a" and one of "/home/a/" both give "/home/a/.vst/". The emptiness test
    // comes first because GetLast needs an element.
    if (path.Empty() || path.GetLast() != L'/') path.Push(L'/');
    path.Push(WView(L".vst/"));
    return path;
}

Strova::Array<u8> EncodeFolderList(const FolderList& folders)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(folders.GetSize());
    for (const WText& folder : folders)
    {
        // The length field is 16 bits wide, so a longer name is cut to 65535 units and the length
        // written still matches the units that follow. One folder "ab" takes 4 + 2 + 4 = 10 bytes.
        const u32 length = folder.GetSize() > 0xFFFFu ? 0xFFFFu : folder.GetSize();
        encoder.Append(static_cast<u16>(length));
        for (u32 i = 0; i < length; ++i)
            encoder.Append(static_cast<u16>(static_cast<u32>(folder[i])));
    }
    return bytes;
}

FolderList DecodeFolderList(Strova::ArrayViewOfType<const u8> bytes)
{
    FolderList folders;
    Strova::Data::Decoder decoder(bytes);
    const u32 count = decoder.Read<u32>();
    // The count comes from the stored bytes and may be far larger than they can hold; the failure
    // test ends the loop at the first missing folder.
    for (u32 n = 0; n < count && !decoder.HasFailed(); ++n)
    {
        const u16 length = decoder.Read<u16>();
        const u8* units = decoder.Take(u32(length) * 2);
        // Has to come before the units are touched. A folder held only in part is dropped, and
        // those read before it are kept.
        if (decoder.HasFailed()) break;
        WText folder;
        folder.SetSize(length);
        // Low byte first: the bytes 0x61 0x00 give the letter a.
        for (u32 i = 0; i < length; ++i)
            folder[i] = static_cast<wchar_t>(units[i * 2] | units[i * 2 + 1] << 8);
        folders.Push(std::move(folder));
    }
    return folders;
}

namespace
{
FolderList DefaultUserFolders(bool vst)
{
    FolderList folders;
    if (!vst)
    {
        folders.Push(WText(Strova::System::GetPath(Strova::System::kPathDocuments)));
        folders.Push(WText(Strova::System::GetPath(Strova::System::kPathDesktop)));
    }
    return folders;
}

// Letter case counts here, unlike in StartsWithFolded.
bool HasFolder(const FolderList& list, WView folder)
{
    for (const WText& each : list)
        if (each.GetView() == folder) return true;
    return false;
}

// The program and a host's plug-in share these lists: this process's list, with the folders the
// other added meanwhile after it and those it took away gone.
template <bool kVst>
bool MergeFolderLists(Strova::ArrayViewOfType<const u8> read, Strova::ArrayViewOfType<const u8> ours,
                      Strova::ArrayViewOfType<const u8> now, Strova::Array<u8>& merged)
{
    // Nothing stored when read: both started from the defaults.
    const FolderList before = read.size ? DecodeFolderList(read) : DefaultUserFolders(kVst);
    const FolderList theirs = DecodeFolderList(now);
    FolderList list = DecodeFolderList(ours);
    // Runs from the end because Remove shifts the later entries down. With A, B read, A, B, C ours
    // and A, D theirs, B goes here and D is added below, giving A, C, D.
    for (u32 i = list.GetSize(); i-- > 0;)
        if (HasFolder(before, list[i].GetView()) && !HasFolder(theirs, list[i].GetView())) list.Remove(i);
    // A folder that was there at the start but is missing from our list was taken away by this
    // process, so it is not brought back. The second test avoids a duplicate when both sides added
    // the same folder.
    for (const WText& folder : theirs)
        if (!HasFolder(before, folder.GetView()) && !HasFolder(list, folder.GetView())) list.Push(folder);
    merged = EncodeFolderList(list);
    return true;
}

// The one static instance registers the merges before main or as the plug-in loads. Index 0 is the
// library list and 1 the VST list, the same order GetUserFolders and SetUserFolders use.
struct FolderListMerges
{
    FolderListMerges()
    {
        Quib::Detail::InstallSettingMerge(kUserPaths[0], &MergeFolderLists<false>);
        Quib::Detail::InstallSettingMerge(kUserPaths[1], &MergeFolderLists<true>);
    }
} g_folderListMerges;
} // namespace

FolderList GetUserFolders(const Strova::File::PropertySet& settings, bool vst)
{
    // A stored list wins even when it holds no folders: emptied, it is still a four-byte count of
    // 0, so the defaults do not come back.
    if (Strova::File::ByteArray* stored = Quib::Detail::FindSetting(settings, kUserPaths[vst ? 1 : 0]))
        return DecodeFolderList(stored->GetValue().GetView());
    return DefaultUserFolders(vst);
}

void SetUserFolders(Strova::File::PropertySet& settings, bool vst, const FolderList& folders)
{
    g_pathschanged = true;
    Quib::Detail::StoreSetting(settings, kUserPaths[vst ? 1 : 0], EncodeFolderList(folders).GetView());
}

WText GetAppFolder(const velmo::Product& product, Strova::System::Path kind)
{
    Quib::Library* library = Quib::Library::Get();
    // Compared by address: only the library's own product object takes the build's constants, and
    // another product uses its own vendor and name.
    if (kIsTessaline && library && &library->GetProduct() == &product)
        return velmo::Detail::GetPath(kind, Quib::kMorvaine, Tessaline::kTessaline);
    const WText vendor = Strova::ToWString(product.GetVendor());
    const WText name = Strova::ToWString(product.GetName());
    return velmo::Detail::GetPath(kind, vendor.GetView(), name.GetView());
}

WText GetFactoryPresetsFolder(const velmo::Product& product)
{
    return Join(GetAppFolder(product, Strova::System::kPathSharedSupport).GetView(), L"Factory Library/");
}

WText GetDocumentationPath(const Engine::Class& record)
{
    const velmo::Product& product = velmo::Product::Retrieve(record.parent->product);
    return Join(GetAppFolder(product, Strova::System::kPathSharedSupport).GetView(), L"Documentation/index.html");
}

WText GetUserProjectsFolder()
{
    WText folder = Documents(L"Morvaine/User Projects/");
    Strova::File::CreatePath(folder.GetView());
    return folder;
}

WText GetSoundPacksFolder() { return Documents(L"Morvaine/SoundPacks/"); }

// Takes the first path of the session's local database. A sleeping session, a missing database,
// one of another kind or an empty path list each fall through to the default folder.
WText GetUserCommonPresetsFolder()
{
    if (Nimbrel::Session::IsAwake())
    {
        Strova::Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire(false);
        if (!session.IsNull())
        {
            Strova::Reference<Nimbrel::Database> database = session->Retrieve(Strova::Key("local"), Strova::Key(2u));
            // The kind test is what makes the static_cast below valid.
            if (!database.IsNull() && database->IsKindOf(Nimbrel::Local::Database::kObjectType))
            {
                const auto paths = static_cast<Nimbrel::Local::Database&>(*database).GetPaths();
                if (paths.size) return WText(paths[0]);
            }
        }
    }
    return GetDefaultUserPath(false);
}

// A company X, product P and bank B give X/P/B/ below the root; for the maker's own module with no
// bank it is P/.
WText GetUserPresetsFolder(Engine::Module& module)
{
    WText folder = GetUserCommonPresetsFolder();
    const Strova::Reference<Strova::Data::Dynamic> metadata = Engine::GetPatchLibrary().getMetaData(module);
    FolderList parts;
    WText company = MetaText(*metadata, Strova::Key("Company"));
    if (company != WText(Quib::kMorvaine)) parts.Push(std::move(company));
    parts.Push(MetaText(*metadata, Strova::Key("Product")));
    parts.Push(MetaText(*metadata, Strova::Key("Bank")));
    bool first = true;
    for (const WText& part : parts)
    {
        // Only the unusable part is left out; the parts after it still add their levels.
        if (part.Empty() || !SafeFolderName(part.GetView())) continue;
        // The first part gets no slash before it, as it directly follows the root.
        if (!first) folder.Push(L'/');
        folder.Push(part.GetView());
        first = false;
    }
    folder.Push(L'/');
    return folder;
}

void SetAudioExportFolder(velmo::Product& product, WView path)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // Stored as bare 16-bit units with no length in front; the reader works the length out from
    // the size of the setting.
    for (wchar_t c : path)
        encoder.Append(static_cast<u16>(static_cast<u32>(c)));
    Quib::Detail::StoreSetting(product.GetSettings(), kAudioExportFolder, bytes.GetView());
}

WText GetAudioExportFolder(const velmo::Product& product)
{
    const Strova::ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(product.GetSettings(), kAudioExportFolder);
    // Less than one whole unit counts as nothing stored, so setting an empty path brings back the
    // default folder. An odd last byte is dropped: 5 bytes give 2 units.
    if (bytes.size >= 2)
    {
        WText folder;
        folder.SetSize(bytes.size / 2);
        for (u32 i = 0; i < folder.GetSize(); ++i)
            folder[i] = static_cast<wchar_t>(bytes[i * 2] | bytes[i * 2 + 1] << 8);
        return folder;
    }
    WText folder = Documents(L"Morvaine/Exported Audio/");
    folder.Push(Strova::ToWString(product.GetName()).GetView());
    folder.Push(L'/');
    return folder;
}

bool IsFactoryFolder(WView path)
{
    // Guards the look at path[0] below.
    if (path.Empty()) return false;
    if (path[0] == L':' || path[0] == L'[') return true;
    return StartsWithFolded(path, Strova::System::GetPath(Strova::System::kPathSharedSupport).GetView());
}

WText GetDefaultLabel(Zove::Module& module)
{
    WText label;
    // The module writes its answer through the pointer; if it writes none, the label stays empty.
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<WText>::value, kDefaultLabel), &label);
    return label;
}

WText GetLabel(Zove::Module& module, WView fallback)
{
    // Only the first component is asked, and an empty label moves on to the file name.
    if (Zove::Component* first = module.GetComponents().GetFirst())
        if (first->IsKindOf(Engine::StandardComponent::kObjectType))
        {
            const WText& label = static_cast<Engine::StandardComponent*>(first)->GetLabel();
            if (!label.Empty()) return label;
        }
    const WText& file = module.GetFileName();
    // The folder and the extension are both taken off, so a file Lead.ext in some folder gives
    // Lead.
    if (!file.Empty())
        return WText(Strova::File::RemoveExtension(Strova::Get<1>(Strova::File::SplitFilename(file.GetView()))));
    if (!fallback.Empty()) return WText(fallback);
    return GetDefaultLabel(module);
}

bool IsPlayer()
{
    Quib::Library* library = Quib::Library::Get();
    // Without a library there are no settings to ask, so the kind of the class decides.
    if (!library) return Engine::kVeskClass.kind == kPlayer;
    const Strova::ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(library->GetSettings(), kPlayer);
    // A stored value overrides the product's flavour, and only its lowest bit counts: 3 means
    // player, 2 does not.
    if (!stored.Empty()) return (stored[0] & 1) != 0;
    return library->GetProduct().GetFlavour() == kPlayer;
}
} // namespace Tessaline
