#pragma once
#include "strova/core/tuple.h"
#include "strova/file/property_sheet.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/style.h"

namespace Strova::IDE
{
class Client;
}

namespace Strova::RAZ::Detail
{
using WView = ArrayViewOfType<const wchar_t>;

// A resource block (@Font, @Bitmap, @VectorSet) as read, until its style converts it.
class PreCompiledResource : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;
    explicit PreCompiledResource(Key resourceKind);

    Key kind;
};

// Plain data objects and typed values: the inside of resource blocks and other blocks.
class ResourceParser : public File::PropertySheet::Interface
{
public:
    using Value = File::PropertySheet::Value;
    using Path = File::PropertySheet::Path;
    using TokenType = File::PropertySheet::TokenType;
    using TextView = ArrayViewOfType<const char>;

    bool Begin(Data::Dynamic& root) const override;
    Value CreateObject(Path path, TextView type, TextView id) const override;
    Value CreateArray(Path path, TextView type, TokenType tokenType, const Array<TextView>& texts,
                      bool bracketed) const override;
    Value CreateArray(Path path, TextView type, Array<Value>& objects) const override;
    Value CreateValue(Path path, TextView type, TokenType tokenType, TextView text) const override;
    void Store(Path path, TokenType idType, TextView id, Value&& value) const override;
};

// The style tree: style blocks, state blocks and resource blocks below a Style root.
class StyleSheetParser : public ResourceParser
{
public:
    bool Begin(Data::Dynamic& root) const override;
    Value CreateObject(Path path, TextView type, TextView id) const override;
    const Interface& GetInterface(Value& value) const override;
};

// (path, line, message, empty text), stored in the sheet under "error".
using ErrorRecord = ObjectOf<Tuple<Array<wchar_t>, u32, Array<char>, Array<char>>>;

// Turns the reader's first error into the sheet's error record.
class StyleSheetErrorHandler : public File::ErrorHandler
{
public:
    explicit StyleSheetErrorHandler(StyleSheet& target) : sheet(&target) {}
    void OnError(ArrayViewOfType<const u8> message) const override;

    StyleSheet* sheet;
};

// How @Font and @VectorSet blocks become fonts and vector sets; the text and vector units
// fill the entries. An empty entry, or a null result, stores nothing. @Bitmap blocks become
// image sets directly (image_set.h).
struct ResourceConverters
{
    using Convert = Reference<Strova::Object, false> (*)(const Style& owner, Key name, PreCompiledResource& block);
    Convert font = nullptr;
    Convert vectorSet = nullptr;
};
extern ResourceConverters g_resourceconverters;

// The library's parsers and reader format; null while no library lives.
extern ResourceParser* iresource;
extern StyleSheetParser* istylesheet;
extern File::PropertySheet::CustomFormat* g_stylesheetformat;

// The sheet of the path, read on first use with that scale; later retrievals return it
// whatever scale they pass. The client is told the sheet's file and its includes.
StyleSheet& RetrieveStyleSheet(File::ResourcePool& pool, WView path, float scale, IDE::Client& client);
// The name next to the base path's folder, else the plain name.
StyleSheet& RetrieveStyleSheet(File::ResourcePool& pool, WView base, WView name, float scale, IDE::Client& client);

// Copies the values and clones the children of the style the path names into the style.
void Inherit(Style& style, ArrayViewOfType<const Key> path);
} // namespace Strova::RAZ::Detail
