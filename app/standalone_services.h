#pragma once
#include "strova/core/key.h"
#include "strova/file/property_set.h"

// What the program's start-up installs into the layers below the libraries that provide it:
// the plug-in formats, the placeholder for missing module classes, the script component with
// its bindings, the development environment's hooks, the online patch library's locator and
// module walk, and the granular engine's product services. Before the first instance.
namespace Tessaline
{
// The settings entry of the script content folders the user trusts: a folder list as
// EncodeFolderList packs it; none by default.
inline constexpr Strova::Key kTrustedScriptFolders{"TrustedScriptFolders"};

// The script modules get the real script component; programs bind the core library, then the
// data and the file bindings (a content program's confined to its content folder; network
// names fail to bind); the development environment's clients and hooks are the IDE's; the patch
// library is Lirrow's with its locator; the granular engine gets the product's services. The
// editor's tables, the Lirrow pane and the record-database views stay as the linked editor
// libraries installed them. Main thread.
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
