#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/dynamic.h"
#include "strova/file/property_set.h"
#include "strova/system/files/system_info.h"

// What the plug-in host needs of the application above it. The application installs its
// services at start-up, before the first registry is acquired; until then the settings are
// absent, the folder lists empty and posted texts go nowhere.
namespace Tessaline::Engine::PluginHost
{
using Folders = Strova::Array<Strova::Array<wchar_t>>;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using CView = Strova::ArrayViewOfType<const char>;
using Bytes = Strova::ArrayViewOfType<const Strova::u8>;

struct Services
{
    // The shared settings property set, whose signal tells of resets (1), decoding (2) and
    // coming encoding (3); null when there is none.
    Strova::File::PropertySet* (*getSettings)() = nullptr;
    // The folder list stored under "UserPaths" (vst false) or "VstPaths_64" (vst true).
    Folders (*getUserFolders)(bool vst) = nullptr;
    // Stores the list and marks the folder lists as changed.
    void (*setUserFolders)(bool vst, const Folders& folders) = nullptr;
    // A text for the module network of every open instance.
    void (*postGlobalNotification)(WView text) = nullptr;
    // The system folder of the kind, then the maker's folder and the product's folder (the
    // running product's when product is empty), each with "/"; made when create is set.
    Strova::Array<wchar_t> (*getProductPath)(Strova::System::Path kind, WView product, bool create) = nullptr;
    // The scan's parallel setting: 1, or 2 with the optional feature.
    Strova::u32 parallelScans = 1;

    // The module database: whether the plug-in may be kept on a reopen, and its entry for
    // the key pair (name hash, ID hash), with "Vendor" and "Name" (null: no entry).
    bool (*allowFastRecall)(WView path, Strova::u32 format, Bytes id) = nullptr;
    Strova::Reference<Strova::Data::Dynamic> (*getModuleProperties)(Strova::u32 nameHash, Strova::u32 idHash) = nullptr;
    // The UI renderer's BeginAccess, when the desktop exists: plug-in code may have changed
    // the current graphics context.
    void (*beginRendererAccess)() = nullptr;
};

// Thread: main thread, before the first registry exists.
void Install(const Services& services);
const Services& Get();

Strova::File::PropertySet* GetSettings();
Folders GetVstFolders();
void SetVstFolders(const Folders& folders);
void Post(WView text);
Strova::Array<wchar_t> GetProductPath(Strova::System::Path kind, WView product, bool create);
bool AllowFastRecall(WView path, Strova::u32 format, Bytes id);
Strova::Reference<Strova::Data::Dynamic> GetModuleProperties(Strova::u32 nameHash, Strova::u32 idHash);
void BeginRendererAccess();

// Runs BeginRendererAccess when it ends, also when an exception leaves the scope.
struct RendererAccessScope
{
    RendererAccessScope() = default;
    RendererAccessScope(const RendererAccessScope&) = delete;
    RendererAccessScope& operator=(const RendererAccessScope&) = delete;
    ~RendererAccessScope() { BeginRendererAccess(); }
};
} // namespace Tessaline::Engine::PluginHost
