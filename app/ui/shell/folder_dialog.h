#pragma once
// The "File" page of the preferences dialog: what the program does at start-up, how much
// sample data a host project may embed (plug-in builds), and the folder lists the program
// searches: the VST folders and the folders of the local record repositories. It follows the
// settings: any change, by whoever, updates it. Main thread only.
#include "quib/kit/graphics.h"
#include "quib/kit/prefs_dialog.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/signal.h"
#include "strova/file/property_set.h"

namespace Tessaline
{
namespace Engine
{
class Module;
}

class FolderDialog : public Quib::PrefsDialog::Page
{
public:
    static const Strova::ObjectClass kObjectType;
    enum PathType : Strova::u32
    {
        kUserPaths = 0,
        kVstPaths = 1,
        kRepositoryPaths = 2,
    };
    struct FolderList
    {
        PathType type;
        Strova::Key key;
    };

    // The stored embedding: flag, then the maximum in bytes (0xFFFFFFFF no limit).
    static constexpr Strova::u32 kUnlimited = 0xFFFFFFFFu;
    static constexpr Strova::u32 kDefaultMaximum = 16u << 20;
    static constexpr Strova::u32 kSizes[4] = {8u << 20, 16u << 20, 32u << 20, kUnlimited};

    FolderDialog(Quib::PrefsDialog& dialog, Engine::Module& root);
    ~FolderDialog() override;

    void OnAttachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // Shows the first list of that type and key; nothing when there is none.
    void ShowPaths(PathType type, Strova::Key key);
    // Whether a plug-in scan is running.
    static bool IsScanning();
    // The count in whole mebibytes: "16 mb".
    static Strova::Array<wchar_t> DisplayMB(Strova::u32 bytes);
    // Appends a tab button and its list.
    void AddFolderList(Strova::ArrayViewOfType<const wchar_t> caption, PathType type, Strova::Key key);

    Strova::RAZ::Object& OnCreateItem(Strova::u32 index);
    void OnClickAdd();
    void OnClickRemove();

    Strova::File::PropertySet& settings;
    Strova::SignalListener<Strova::u32> settingsListener;
    Strova::Array<Strova::Array<wchar_t>> paths;
    Engine::Module& root;
    Quib::PropertyForm startupForm;
    Quib::OptionButton recallBox;
    Strova::RAZ::Object buttonRow;
    Quib::ActionButton storeButton;
    Quib::ActionButton restoreButton;
    Quib::PropertyForm embeddingForm;
    Quib::OptionButton embedBox;
    Quib::PopupRow sizeProperty;
    Quib::SectionForm foldersForm;
    Quib::VectorScroller list;
    Quib::ButtonBar footer;
    Quib::ButtonBarButton addButton;
    Quib::ButtonBarButton removeButton;
    // Before Rescan, taking the footer's free width so that Rescan sits at its far end.
    Strova::RAZ::Object rescanGap;
    Strova::Array<FolderList> folderLists;
    Strova::u8 current = 0;
    bool attached = false;

private:
    Strova::Array<Strova::Array<wchar_t>> GetPaths(const FolderList& which) const;
    void SetPaths(const FolderList& which, const Strova::Array<Strova::Array<wchar_t>>& list);
    Strova::Array<wchar_t> GetDefaultPath(const FolderList& which) const;
    void StoreEmbedding(bool on, Strova::u32 maximum);
    Strova::RAZ::Vector& Items() const { return list.GetContent(); }
};

namespace Detail
{
// The stored embedding; absent or short: off, 16 MiB.
struct Embedding
{
    bool on = false;
    Strova::u32 maximum = FolderDialog::kDefaultMaximum;
};
Embedding ReadEmbedding(const Strova::Data::Dynamic& settings);
} // namespace Detail
} // namespace Tessaline
