#pragma once
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/data/dynamic.h"

namespace Strova::VM
{
class Context;
}

// The product's drags of script views: file lists and samples. Their two handlers and the
// product widgets scripts create by name are static entries of the toolkit's script bindings.
namespace TessalineVM
{
// A script's Array@String as the native file list a drag carries, paths in order.
Strova::Object& OnDragArrayOfString(Strova::Object& array);
// A dragged file list as a new Array@String of the context under (its type, key).
void OnDragDragFiles(Strova::VM::Context& context, Strova::Key key, Strova::Object& list, Strova::Data::Dynamic& message);
// A script's Array@Zove::Sample as the native list of whole-sample references a drag carries.
Strova::Object& OnDragArrayOfSamples(Strova::Object& array);
// A dragged sample list as a new Array@Zove::Sample of the context under (its type, key);
// nothing when the context has no such type.
void OnDragDragSamples(Strova::VM::Context& context, Strova::Key key, Strova::Object& list, Strova::Data::Dynamic& message);
} // namespace TessalineVM
