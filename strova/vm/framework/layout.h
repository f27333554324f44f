#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/reference.h"
#include "strova/file/property_sheet.h"
#include "strova/vm/context.h"

namespace Strova::RAZ
{
class Object;
}

namespace Strova::GLXVM
{
// How a layout makes its objects: a plain object of the reading context, and the widget kind
// named by the key of a type name (null when no kind has it). The script-backed objects
// install themselves here; until then a plain toolkit object stands for both. Each returns a
// new object with one reference for the caller.
struct LayoutObjects
{
    RAZ::Object& (*plain)(VM::Context& context) = nullptr;
    RAZ::Object* (*kind)(VM::Context& context, Key typeName) = nullptr;
};
// Returns the functions it replaces.
LayoutObjects InstallLayoutObjects(const LayoutObjects& objects);

// The reader interface of layout files: object blocks become widgets (their kind by type
// name), "Style" and "State" blocks styles, "Text" blocks texts; "id", "style", "align",
// "position", "flow", "autofit" and "clip" set the enclosing object's layout. Shared static
// state: reads must not overlap (main thread).
File::PropertySheet::Interface& GetLayoutInterface();

// The tree the layout file describes (path resolved beside the context's current source),
// under a new root the caller holds; never null. The file is registered with the context's development
// client, and a parse error becomes the file's last error (stage "parse") while the root
// keeps what was read before it. A context confined to a content folder reads only files
// inside it or embedded (":"); any other file reads as no bytes.
Reference<RAZ::Object> CreateLayout(VM::Context& context, const Array<wchar_t>& path);
} // namespace Strova::GLXVM
