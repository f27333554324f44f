#pragma once
// What the developer edited, per resource path (the path exactly as the program asks for it),
// as byte-array records in the registry's settings store: the edited content with the time of
// the edit, and the local file the resource is linked to. The locator serves them before every
// other place the file system knows.
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/reference.h"
#include "strova/file/file_system.h"

namespace Strova::Data
{
class Dynamic;
}
namespace Strova::RAZ
{
class Object;
}

namespace Strova::IDE
{
// The record prefixes, 17 characters each.
extern const ArrayViewOfType<const wchar_t> kEditedResourceData;
extern const ArrayViewOfType<const wchar_t> kEditedResourceTime;
extern const ArrayViewOfType<const wchar_t> kEditedResourcePath;

// The calls below use the registry's store: the environment must be on.
// Stores the content and the current time, a second past the last edit's when that is not
// earlier, so each edit is new to the pool; the caller then asks the registry for a reload.
void StoreEditedResource(const Array<wchar_t>& path, ArrayViewOfType<const u8> content);
// True when the path has edited content of non-zero length.
bool HasEditedResource(const Array<wchar_t>& path);
// The linked local file, or the path itself without a link.
Array<wchar_t> GetResourceLocalPath(const Array<wchar_t>& path);
// Removes the content, its time and the link, then asks for a reload.
void DiscardEditedResource(const Array<wchar_t>& path);
// Asks the developer for a file (a save panel) and writes the content to it; true when it was
// written and linked. A failed write links nothing and tells the source's views with a
// "Notification" event "Could not save <file>" (when a source is given).
bool SaveResource(const Array<wchar_t>& path, ArrayViewOfType<const u8> content, RAZ::Object* source = nullptr);

namespace Detail
{
// The djb2 of the prefix followed by the path, over their 32-bit characters.
Key EditedResourceKey(ArrayViewOfType<const wchar_t> prefix, ArrayViewOfType<const wchar_t> path);
// Serves edited content, then linked local files, before the other locators. Key and name "IDE".
Reference<File::FileSystem::Locator> CreateEditedResourceLocator(const Data::Dynamic& settings);
// SaveResource once the file is chosen: writes the content to the file, and only when that
// succeeded links the path to it.
bool SaveResourceTo(Data::Dynamic& settings, const Array<wchar_t>& path, const Array<wchar_t>& file,
                    ArrayViewOfType<const u8> content, RAZ::Object* source);
} // namespace Detail
} // namespace Strova::IDE
