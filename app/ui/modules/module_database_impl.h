#pragma once
// The one database object of the process, held by Strova::Detail::The.
#include "app/ui/modules/module_database.h"
#include "nimbrel/database.h"
#include "nimbrel/session.h"
#include "quib/web_client.h"
#include "strova/core/the.h"
#include "strova/system/common_signal.h"
#include "strova/system/osx/osx_app.h"

namespace Tessaline
{
class Plugins;
namespace Engine
{
class PluginRegistry;
}

class ModuleDatabaseImpl : public ModuleDatabase
{
public:
    // Who asked for a rebuild.
    enum NotificationSource : Strova::u32
    {
        kOwnEdits = 0,
        kRegistry = 1,
        kPluginDatabase = 2,
    };
    using CreateRebuildListener = Strova::Reference<Strova::System::Common::Callback> (*)(
        Strova::System::Notification notification, void* context, Strova::System::Common::Callback::Function function);

    ModuleDatabaseImpl();
    ~ModuleDatabaseImpl() override;

    const Properties& GetProperties(PluginID id) const override;
    const Properties& GetUserProperties(PluginID id) const override;
    void SetProperties(PluginID id, const Properties& properties) override;
    void ClearUserProperties(PluginID id) override;
    void SetThumbnail(PluginID id, const Thumbnail& bitmap, Strova::Key origin) override;
    Strova::Array<wchar_t> GetThumbnailPath(PluginID id) const override;
    Strova::Reference<Strova::RAZ::Object> CreatePluginImage(PluginID id, bool download) override;
    bool CanUpdateDatabase() const override;
    void UpdateDatabase(PluginID id) override;
    Strova::Reference<Strova::Data::Dynamic> GetInfo(PluginID id) const override;
    void ClearThumbnail(PluginID id) override;
    // The user properties in their stored form, and storing them with a rebuild request.
    Strova::Array<Strova::u8> PackProperties() const;
    void PersistUserProperties();
    // The online library's session (as its start-up gives it), the plug-in record database and
    // its plug-in extension, when the online library has one.
    Strova::Reference<Strova::Object> librarySession;
    Strova::Reference<Nimbrel::Database> pluginDatabase;
    Strova::u32 databaseSerial = 0;
    Strova::SignalListener<Strova::ArrayViewOfType<const wchar_t>> databaseListener;
    Plugins* pluginsExtension = nullptr;
    const Quib::Database::Column* vendorColumn = nullptr;
    const Quib::Database::Column* nameColumn = nullptr;
    const Quib::Database::Column* categoryColumn = nullptr;
    RecordsByGroup GetRecordsByGroup(Strova::u8 mask, const Record& filter,
                                     Strova::ArrayViewOfType<const wchar_t> search, bool byCategory) const override;
    RecordsByID GetRecordsByID(Strova::u8 mask, const Record& filter,
                               Strova::ArrayViewOfType<const wchar_t> search) const override;
    const Record* GetRecordByID(RecordID id, const Record* fallback) const override;
    const Record* GetRecordByPluginID(PluginID id, const Record* fallback) const override;
    PluginID GetDefaultVersion(const Record& record) const override;
    Strova::Reference<Zove::Module> CreateModule(Zove::Network& network, PluginID id) const override;

    template <Strova::u32 kSource> void QueueRebuild(Strova::u32 notification);
    static void DoRebuild(void* context);
    static void ExtractDatabaseProperties(ModuleDatabaseImpl& database, PluginID id, Properties& properties);
    // Whether a record passes the filter that the low five bits of the mask choose.
    static bool ApplyFilter(Strova::u8 mask, const Record& candidate, const Record& filter,
                            Strova::ArrayViewOfType<const wchar_t> search);
    // One member of the filter family: each flag switches one test on (origin, type, pins,
    // favourite, search text); the table of all 32 is TBinder<ApplyFilterBinder, 5>.
    template <bool kOrigin, bool kType, bool kPins, bool kFavourite, bool kSearch>
    static bool ApplyFilter(const Record& candidate, const Record& filter,
                            const Strova::ArrayViewOfType<const wchar_t>& search);
    template <bool... kTests> struct ApplyFilterBinder
    {
        static bool Call(const Record& candidate, const Record& filter,
                         const Strova::ArrayViewOfType<const wchar_t>& search)
        {
            return ApplyFilter<kTests...>(candidate, filter, search);
        }
    };
    using FilterFunction = bool (*)(const Record&, const Record&, const Strova::ArrayViewOfType<const wchar_t>&);
    // The member of the family for the mask's low five bits.
    static FilterFunction GetFilter(Strova::u8 mask);

    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::u32 registrySerial = 0;
    Strova::SignalListener<Strova::u32> registryListener;
    Strova::Sequence<PluginID, Strova::u32> rowByID;
    Strova::Sequence<PluginID, Properties> properties;
    Strova::Sequence<PluginID> fastRecall;
    Strova::Sequence<PluginID, Strova::Key> builtinClasses;
    Strova::Sequence<RecordID, Record> records;
    Strova::Sequence<PluginID, Properties> userProperties;
    Strova::Array<wchar_t> imagesFolder;
    Strova::Reference<Strova::System::Common::Callback> pendingRebuild;
    CreateRebuildListener createRebuildListener;
    Record nullRecord;
    Strova::Sequence<PluginID, Strova::Array<wchar_t>> thumbnailQueue;
    bool thumbnailsWanted = false;
    Strova::Sequence<PluginID, Strova::Reference<Nimbrel::Request>> thumbnailRequests;
    // The thumbnails made into images, until their file changes.
    Strova::Sequence<PluginID, Strova::Reference<Strova::Object>> imageCache;
    Strova::Reference<velmo::Detail::HttpRequest> uploadRequest;

    // Fetches the thumbnail chunk of the version's record and saves it at the path.
    void DownloadThumbnail(PluginID id, const Strova::Array<wchar_t>& path);
    // Makes the engines' first thumbnails from the shared data folder's pictures.
    void SeedEngineThumbnails();
    // The upload list once from the user's thumbnails, when the setting or the beta feature asks.
    void CollectUploadList();
    // What the next upload sends: the scrambled payload and the identities it carries.
    struct UploadBatch
    {
        Strova::Array<Strova::u8> payload;
        Strova::Array<PluginID> ids;
    };
    UploadBatch MakeUploadBatch() const;
    void StartUpload();
    // Lets go of the running downloads; their handlers then do nothing.
    void DropDownloads();
    // Takes the identities of a batch off the stored upload list.
    static void RemoveFromUploadList(Strova::ArrayViewOfType<const PluginID> sent);

private:
    void RegisterModules();
    void AddPlugins();
    void ReadPluginTable();
    void QueueMissingThumbnails();
    void DownloadQueue();
    // What the download handlers hold to learn whether the database still exists.
    Strova::Reference<Strova::Object> aliveToken;
};

using ModuleDatabaseHolder = Strova::Detail::The<ModuleDatabaseImpl>;
} // namespace Tessaline
