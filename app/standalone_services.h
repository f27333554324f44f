#pragma once
#include "strova/core/key.h"
#include "strova/file/property_set.h"

// What the standalone program reaches of libraries it does not hold yet: the script
// language's network library, the development environment, the online patch library and the
// editor. Each gets its null object at start-up, before the first instance.
namespace Tessaline
{
// The settings entry of the script content folders the user trusts: a folder list as
// EncodeFolderList packs it; none by default.
inline constexpr Strova::Key kTrustedScriptFolders{"TrustedScriptFolders"};

// The script modules get the real script component; programs bind the core library, then the
// data and the file bindings (a content program's confined to its content folder; network
// names fail to bind), the development environment stays off, no patch-library session,
// locator or shop is made; the granular engine gets the product's services. The editor's
// tables stay as the linked editor libraries installed them. Main thread.
void InstallStandaloneServices();

// No editor window opens (headless runs): the toolkit's window hook is taken away. Main
// thread, after InstallStandaloneServices and before launching.
void WithoutWindow();
// Gives back the window hook an earlier headless launch of this process took away. Main
// thread, before launching.
void WithWindow();

// Hands the trusted script folders of the settings to the script modules; at start-up and
// whenever the settings change. Main thread.
void ApplyTrustedScriptFolders(const Strova::File::PropertySet& settings);
} // namespace Tessaline
