#pragma once
// The view side of the plug-in record extension: the menu entries, the import and export
// folders and the preview pane it adds to a record-database view. Main thread only.
#include "app/ui/modules/plugins_extension.h"

namespace Tessaline::PluginsView
{
// Installs the menu hook and the preview pane of the extension on the view.
void Equip(Plugins& extension, bool community, Strova::Object& view);

// The filter's new mode after choosing the option of the value (1 or 2), stored; then the
// database is refreshed, so its new extension reads it.
void ToggleFilter(Nimbrel::Database& database, Strova::u8 value);
void DownloadImages(Nimbrel::Database& database);
// The folder is one the user chose, ending in "/".
void Import(Nimbrel::Database& database, Strova::ArrayViewOfType<const wchar_t> folder);
void Export(Nimbrel::Database& database, bool community, Strova::ArrayViewOfType<const wchar_t> folder);
// The pane's context menu: the item's image to the clipboard, the clipboard's image to each
// item, the image to a file the user names.
void CopyImage(const Nimbrel::Database& database, Strova::u32 id);
void PasteImage(Nimbrel::Database& database, Strova::ArrayViewOfType<const Strova::u32> ids);
void SaveImage(const Nimbrel::Database& database, Strova::u32 id);
} // namespace Tessaline::PluginsView
