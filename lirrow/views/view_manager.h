#pragma once
// The controller an extension puts into a record-database browser to make its items library
// content: a selected item is auditioned, an activated one opened, a dragged one carried as
// its file or sample; downloads wait in start bars for the user's Ok and then run in the
// download manager under their class, shown as download bars. Main thread only.
#include "app/services.h"
#include "app/ui/shell_hooks.h"
#include "nimbrel/views/database_view.h"
#include "quib/download_manager.h"
#include "strova/core/signal.h"
#include "strova/glx/poti.h"

namespace Tessaline::Lirrow
{
class ViewManager : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class AuditionBarWrapper;
    struct Private;
    struct QueuedDownload
    {
        Strova::Key kind;
        Strova::Array<char> url;
        Strova::Array<Strova::u8> clientData;
    };

    ViewManager(Nimbrel::Extension& extension, Nimbrel::DatabaseView& view);
    ~ViewManager() override;

    // The text naming a queued download in its start bar ("Install <it>?").
    virtual Strova::Array<wchar_t> GetDownloadDescription(Strova::Key kind, Strova::ArrayViewOfType<const Strova::u8> clientData);
    // The file of a record: its cloud path (the preview chunk or the content) in a cloud
    // database, empty in any other.
    virtual Strova::Array<wchar_t> GetItemPath(const Quib::Database::Table::ConstRecord& record, bool preview);
    // The browser's selection after item events.
    virtual void OnUpdateSelection(const Nimbrel::DatabaseView::Selection&) {}
    // The browser's context menu being built.
    virtual void OnPopulateMenu(Strova::RAZ::Menu&, Strova::Key) {}

    void OnClock(float elapsed) override;
    void OnUpdate() override;

    // Replaces the class's functions; the download manager gets them when it is woken.
    void RegisterDownloadClass(Strova::Key kind, const DownloadClass& functions);
    const Strova::Sequence<Strova::Key, DownloadClass>& GetDownloadClasses() const { return m_classes; }
    // A download waiting for its start bar's Ok; none when the manager already holds the URL,
    // and a URL queued again keeps one entry with the newer class and data.
    void QueueDownload(Strova::ArrayViewOfType<const char> url, Strova::Key kind,
                       Strova::ArrayViewOfType<const Strova::u8> clientData);
    void ClearDownloadQueue();
    // The Ok of a start bar: the class's confirm, then the transfer when it agrees.
    void StartDownload(Strova::u32 downloadKey);
    const Strova::Sequence<Strova::u32, QueuedDownload>& GetDownloadQueue() const { return m_queue; }

    Nimbrel::Database& GetDatabase() const { return *m_database; }
    Nimbrel::DatabaseView& GetDatabaseView() const { return *m_view; }
    Strova::RAZ::Object& GetDownloadBars() const { return *m_downloadBars; }
    Strova::RAZ::Object& GetStartBars() const { return *m_startBars; }
    // The audition bar (made on the first attachment under a main view), or null.
    iAuditionBar* GetAuditionBar() const;
    // For a browser outside a main view (tests, the documentation console).
    void SetAuditionBar(iAuditionBar& bar);

protected:
    Strova::Reference<Nimbrel::Extension> m_extension;
    Strova::Reference<Nimbrel::Database> m_database;
    Nimbrel::DatabaseView* m_view;

private:
    // Audition, open or drag by the event's kind; always taken.
    bool OnItemEvent(Strova::u32 type, const Quib::Database::Table::ConstRecord& record, Strova::RAZ::Object& item);

    Strova::Sequence<Strova::Key, DownloadClass> m_classes;
    Strova::Sequence<Strova::u32, QueuedDownload> m_queue;
    Strova::SignalListener<> m_clockListener;
    Strova::Reference<Quib::DownloadManager> m_manager;
    Strova::Reference<AuditionBarWrapper> m_auditionBar;
    Strova::Reference<Strova::RAZ::Object> m_downloadBars;
    Strova::Reference<Strova::RAZ::Object> m_startBars;
    // The bars shown, by download key, reused by the next rebuild.
    Strova::Sequence<Strova::u32, Strova::Reference<Strova::RAZ::Object>> m_shownDownloads, m_shownStarts;
    Strova::SignalListener<Strova::RAZ::Object&> m_dragEnd;
    // Failed downloads already said; an entry goes once its manager's history drops it.
    Strova::Array<Strova::Reference<Quib::DownloadManager::Item>> m_toldFailures;
    bool m_itemEventSeen = false;
};

// Holds the browser's audition bar in its footer; the bar is made on the first attachment
// under a main view, for that view's instance.
class ViewManager::AuditionBarWrapper : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit AuditionBarWrapper(Nimbrel::DatabaseView& view);
    void OnAttachWindow() override;

    Nimbrel::DatabaseView& view;
    Strova::Reference<iAuditionBar> bar;
};

// The bars beneath the browser: their texts and what each download status shows.
struct ViewManager::Private
{
    // " (Nmb)" up to 1 GiB inclusive, " (N.NNgb)" above.
    static Strova::Array<wchar_t> DisplaySize(Strova::u64 bytes);
    using DisplayFunction = void (*)(const Quib::DownloadManager::Item& item, Strova::RAZ::Poti& bar);
    // By the item's status, 0 to 9.
    static const DisplayFunction kDisplayDownloadBar[10];
    static Strova::Reference<Strova::RAZ::Object> CreateDownloadBar(ViewManager& manager, Strova::u32 key);
    static Strova::Reference<Strova::RAZ::Object> CreateStartBar(ViewManager& manager, Strova::u32 key);
    // Says each download of the manager's classes that failed since the last look, once.
    static void TellFailures(ViewManager& manager);
};
} // namespace Tessaline::Lirrow
