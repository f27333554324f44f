#pragma once
#include "quib/analytics.h"
#include "quib/clock.h"
#include "quib/database.h"
#include "quib/folder_monitor.h"
#include "quib/product.h"
#include "quib/web_client.h"
#include "strova/core/sequence.h"
#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/file/property_set.h"
#include "strova/file/resource_pool.h"
#include "strova/system/common_signal.h"

namespace Quib
{
using namespace Strova;

// The one process-wide object of the maker's base, shared by every instance: the product's
// identity and settings (kept in "prefs" in the product folder), the file system and the
// resource pool "Products", the development-environment switch, the graphics configuration,
// the keyed clipboard, the null objects of the services, and the shared object store (the
// library itself) where process-wide services keep themselves so that they end with it.
// Built by the first instance and destroyed in place by the last; main thread only, apart
// from the file system, which is locked.
class Library : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;
    using GraphicsConfiguration = Sequence<u32, u32>;

    class NullFolderMonitor final : public FolderMonitor
    {
    public:
        void SetChecksum(u64) override {}
        u64 GetChecksum() const override { return 0; }
        void Refresh() override {}
    };
    class NullDatabase final : public Database
    {
    public:
        Array<u8> OnInitalise(Key) override { return Array<u8>(); }
    };

    struct Clipboard
    {
        Key key;
        Array<u8> bytes;
    };

    Library();
    Library(u32 productId, ArrayViewOfType<const wchar_t> makerName, ArrayViewOfType<const wchar_t> productName,
            Key edition);
    ~Library() override;

    // The live library (the first instance builds it), or null.
    static Library* Get();
    // Builds it when there is none; the caller holds the reference.
    static Reference<Library> Acquire(u32 productId, ArrayViewOfType<const wchar_t> makerName,
                                      ArrayViewOfType<const wchar_t> productName, Key edition);

    void EnableIDE(bool on);
    bool IsIDEEnabled() const { return !m_ide.IsNull(); }
    void SetGraphicsConfiguration(const GraphicsConfiguration& configuration, bool restart);
    GraphicsConfiguration GetGraphicsConfiguration() const;
    // Drops the style sheets the environment holds, so that the next editor reads them again.
    void ReleaseStyleSheetsFromIDE();
    // Writes "prefs" now; false (and the old file kept) when that fails.
    bool SaveSettings();
    // The path of the last write of "prefs" that failed in this process, empty while none has
    // or since one succeeded: the library's last write happens as it goes, with no caller left
    // to tell, so the program asks here before it exits.
    static Array<wchar_t> GetFailedSettingsPath();
    // A part of the stored session (`part` names it: the instance's state, an engine, the
    // view) did not decode or was refused: the settings file as it was read at start-up goes
    // beside it byte for byte, numbered as a file that does not read at all is, before
    // anything writes over it. Once per process; later calls change nothing. False when
    // nothing was stored or no copy could be written. Without `tell` the copy is kept for a
    // doubt alone (a sample not found reads as one whose path was damaged), and no notice
    // says the session is damaged unless a later call tells.
    bool KeepDamagedSession(ArrayViewOfType<const char> part, bool tell = true);
    // The copy kept in this process, empty while there is none.
    const Array<wchar_t>& GetDamagedCopy() const { return m_damagedCopy; }
    // The notice for the user that names the copy, handed out once to a call that told;
    // empty otherwise.
    Array<wchar_t> TakeDamageNotice();

    // Refreshes the resource pool; the bracketed form inside the toolkit's access bracket.
    template <bool kBracketed> static void OnClock(void* context);
    void SetRefresh(bool bracketed);

    u32 GetProductID() const { return m_productId; }
    const Array<char>& GetMakerName() const { return m_makerName; }
    const Array<char>& GetProductName() const { return m_productName; }
    Key GetEdition() const { return m_edition; }
    velmo::Product& GetProduct() const { return *m_product; }
    File::PropertySet& GetSettings() const { return m_product->GetSettings(); }
    File::FileSystem& GetFileSystem() const { return *m_fileSystem; }
    File::ResourcePool& GetResources() const { return *m_resources; }
    // The library's own locators (embedded items, plain paths, files open in the development
    // environment: null while it is off), for whoever rebuilds the file system's list.
    const Reference<File::FileSystem::Locator>& GetResourceLocator() const { return m_resourceLocator; }
    const Reference<File::FileSystem::Locator>& GetStandardLocator() const { return m_standardLocator; }
    const Reference<File::FileSystem::Locator>& GetEditedLocator() const { return m_editedLocator; }
    Object& GetIDE() const { return *m_ide; }
    Clipboard& GetClipboard() { return m_clipboard; }
    // The folder that holds "prefs", with its "/".
    Array<wchar_t> GetProductFolder() const;

    static inline u32 st_editors = 0;

private:
    Clock m_nullClock;
    NullFolderMonitor m_nullFolderMonitor;
    NullDatabase m_nullDatabase;
    Database::Table m_nullTable;
    Database::Table::Results m_nullResults{m_nullTable};
    Reference<velmo::Library> m_webClient;
    u32 m_productId;
    Array<char> m_makerName;
    Array<char> m_productName;
    Key m_edition;
    Reference<velmo::Product> m_product;
    Reference<Analytics::Session> m_analytics;
    Reference<File::FileSystem> m_fileSystem;
    Reference<File::FileSystem::Locator> m_standardLocator;
    Reference<File::FileSystem::Locator> m_resourceLocator;
    Reference<File::FileSystem::Locator> m_editedLocator;
    Reference<File::ResourcePool> m_resources;
    Clipboard m_clipboard;
    Reference<System::Common::Callback> m_refreshListener;
    Reference<Object> m_ide;
    // "prefs" as read at start-up, kept so that damage found later still sets it aside whole.
    Array<u8> m_stored;
    Array<wchar_t> m_damagedCopy;
    bool m_damageTried = false;
    bool m_damageTold = false;
    bool m_damageNoticed = false;
};

// The live library or null, as Library::Get.
extern Library* global;

inline constexpr Key kDebug("Debug");
inline constexpr Key kGraphicsConfig("GraphicsConfig");
inline constexpr Key kAnimations("Animations");
inline constexpr Key kRelativeMouse("RelativeMouse");
inline constexpr ArrayViewOfType<const wchar_t> kMorvaine(L"Morvaine");
inline constexpr ArrayViewOfType<const char> kSettingsFile("prefs");
// A settings file that does not read is kept under this name beside it before defaults replace it.
inline constexpr ArrayViewOfType<const char> kDamagedSettingsFile("prefs.damaged");
// How many damaged settings files are kept: "prefs.damaged", then ".1" up to ".4".
inline constexpr u32 kDamagedCopies = 5;

namespace Detail
{
inline constexpr ArrayViewOfType<const char> kArchIntel64("64bit");
inline constexpr ArrayViewOfType<const char> kArchArm64("Arm64");
// What a save writes when "prefs" changed since this process read it: the file as it is now,
// with the entries this process changed or removed since (ours against read) taken from ours.
// False (merged left as it is) when the file is as read, empty, or no whole set.
bool MergeSavedMeanwhile(const File::PropertySet& ours, ArrayViewOfType<const u8> read, ArrayViewOfType<const u8> now,
                         File::PropertySet& merged);
// A setting that each process adds to (a list): given its bytes as read, ours and the file's
// now, writes the merged value and answers true; false leaves ours in place. Installed at
// start-up by the owner of the setting, before any save; answers the earlier merge. Installed
// under the key of a store of settings (a Data::Dynamic in the set), it joins each setting of
// that store that both changed.
using SettingMerge = bool (*)(ArrayViewOfType<const u8> read, ArrayViewOfType<const u8> ours,
                              ArrayViewOfType<const u8> now, Array<u8>& merged);
SettingMerge InstallSettingMerge(Key key, SettingMerge merge);
} // namespace Detail

// major.minor.build from bits 24-31, 14-23 and 0-13; the build has at least three digits.
Array<char> GetVersionString(u32 version);

// The keyed clipboard of the process, in memory only.
void SetClipboard(Key key, ArrayViewOfType<const u8> bytes);
Array<u8>& SetClipboard(Key key);
// The content when its key is the one asked for, else an empty view.
ArrayViewOfType<const u8> GetClipboard(Key key);
} // namespace Quib
