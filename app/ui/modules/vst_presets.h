#pragma once
#include "engine/plugins/registry.h"
#include "lirrow/library.h"
#include "nimbrel/database.h"
#include "nimbrel/query.h"
#include "quib/download_manager.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"

// The record-database extension of VST preset records: the installed-only listing, the
// packages that bring preset and preview chunks of many items at once, and the preview run.
// Main thread, apart from InstallChunkPackage, which the download manager runs on its worker.
namespace Tessaline
{
class VstPresets : public Nimbrel::Extension
{
public:
    static const Strova::ObjectClass kObjectType;
    // Registration key and download class.
    static constexpr Strova::Key kKey{"VstPresets"};
    // One byte, low bit set: only presets of installed VST2 plug-ins are listed. Absent: set.
    static constexpr Strova::Key kInstalledOnlySetting{0xD310C55Du};
    // Where the user last said LAME is, as packed 16-bit text.
    static constexpr Strova::Key kLameSetting{0x7C87DB04u};

    using PathsFn = void (*)(const Quib::Database::Table::ConstRecord& record, Strova::Array<wchar_t>& presetPath,
                             Strova::Array<wchar_t>& previewPath);
    using RenderPreviewsFn = void (*)(const Nimbrel::Query& query);

    VstPresets(Nimbrel::Database& database);

    static Strova::Reference<Nimbrel::Extension> Create(Nimbrel::Database& database,
                                                        Strova::ArrayViewOfType<const Strova::u8> parameters);

    void OnClearCache() override {}
    void OnFilter(Quib::Database::Table::Results& results) override;
    void OnCreateView(Strova::Object& view, Strova::Key key) override;
    void OnVstRegistryNotification(Strova::u32 value);

    bool IsInstalledOnly() const { return installedOnly; }
    Nimbrel::Database& GetDatabase() const { return database; }

    static bool ReadInstalledOnly();
    static void StoreInstalledOnly(bool on);

    // A chunk package read whole: each item's unique ID with the progress at its start, and
    // its chunks (views into the package's bytes) in key order.
    struct Package
    {
        Strova::Array<Strova::Key> keys;
        Strova::Array<Strova::Tuple<Strova::u32, float>> items;
        Strova::Array<Strova::ArrayViewOfType<const Strova::u8>> chunks;
    };
    // False when the bytes are too short or a count does not fit them.
    static bool ReadChunkPackage(Strova::ArrayViewOfType<const Strova::u8> bytes, Package& package);
    // Writes the chunk files of every item a package holds into that item's folder. False
    // when the file is too short or its counts do not fit its bytes; the package stays.
    static bool InstallChunkPackage(const Quib::DownloadManager::Item& item, Strova::ArrayViewOfType<const wchar_t> path,
                                    float& progress, Nimbrel::Database& database);

    // The preset ("content") and preview chunk paths of a record.
    static void GetItemPaths(const Quib::Database::Table::ConstRecord& record, Strova::Array<wchar_t>& presetPath,
                             Strova::Array<wchar_t>& previewPath);
    // Loads, one per UI tick, the listed presets that lack a preview into a plug-in module of
    // a private offline network. Outcomes are posted as global notifications.
    static void RenderPreviews(const Nimbrel::Query& query);

    // The database's paths function, or null.
    static PathsFn FindPathsFn(const Nimbrel::Database& database);
    static void StorePathsFn(Nimbrel::Database& database, PathsFn fn);
    // The session's render-previews function holder, made when missing.
    static Strova::ObjectOf<RenderPreviewsFn>& AquireRenderPreviewsHolder(Strova::Data::Dynamic& session);
    static Strova::ObjectOf<RenderPreviewsFn>* FindRenderPreviewsHolder(const Strova::Data::Dynamic& session);

private:
    // Not retained: the database owns its extensions.
    Nimbrel::Database& database;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::SignalListener<Strova::u32> registryListener;
    bool installedOnly = true;
};
} // namespace Tessaline
