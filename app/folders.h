#pragma once
// Where the product's files live, and the small product-wide functions views and importers
// share. Nothing is cached: every answer is made from the system folders, the settings and the
// build's constants at the call. Main thread.
#include "quib/product.h"
#include "strova/core/array.h"
#include "strova/file/property_set.h"
#include "strova/system/files/system_info.h"

namespace Zove
{
class Module;
}

namespace Tessaline
{
namespace Engine
{
class Class;
class Module;
} // namespace Engine

using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using FolderList = Strova::Array<WText>;

// Set whenever the folders the file system searches may have changed; the application
// globals rebuild their locators when they find it set, and clear it.
extern bool g_pathschanged;

// With true the user's VST folder ("$HOME/.vst/"), else the documents folder's
// "Morvaine/User Presets/".
WText GetDefaultUserPath(bool vst);
// The library folders (false) or the VST folders (true). With nothing stored: the documents
// and desktop folders, or no VST folders.
FolderList GetUserFolders(const Strova::File::PropertySet& settings, bool vst);
void SetUserFolders(Strova::File::PropertySet& settings, bool vst, const FolderList& folders);
// The stored form: u32 count, then per folder a u16 length and 16-bit units. Reading stops at
// the first folder the bytes do not hold.
Strova::Array<Strova::u8> EncodeFolderList(const FolderList& folders);
FolderList DecodeFolderList(Strova::ArrayViewOfType<const Strova::u8> bytes);

WText GetAppFolder(const velmo::Product& product, Strova::System::Path kind);
WText GetFactoryPresetsFolder(const velmo::Product& product);
WText GetDocumentationPath(const Engine::Class& record);
// Made (with its parents) at every call.
WText GetUserProjectsFolder();
WText GetSoundPacksFolder();
WText GetUserCommonPresetsFolder();
// Below the presets root: the module's company (unless it is the maker), product and bank.
WText GetUserPresetsFolder(Engine::Module& module);
void SetAudioExportFolder(velmo::Product& product, WView path);
WText GetAudioExportFolder(const velmo::Product& product);
// Factory content: embedded (":"), inside a sound pack ("["), or below the shared
// application-data folder in any letter case.
bool IsFactoryFolder(WView path);

WText GetDefaultLabel(Zove::Module& module);
// The standard component's label, else the saved file's name, else the fallback, else the
// "DefaultLabel" property.
WText GetLabel(Zove::Module& module, WView fallback);
bool IsPlayer();
constexpr Strova::u64 MakePluginHeader(Strova::u32 low, Strova::u32 high) { return Strova::u64(high) << 32 | low; }
} // namespace Tessaline
