#pragma once
#include "strova/core/sequence.h"
#include "strova/file/property_sheet.h"
#include "strova/file/property_sheet_types.h"

#include <new>

namespace Strova::File::PropertySheet
{
// Every value is text: texts, lists of texts, objects in reading order with their names in
// their "id" texts, and arrays of objects.
class StringFormat final : public FormatImpl, public Interface
{
public:
    StringFormat();
    // Both bases are objects; the format's side owns the memory.
    static void operator delete(StringFormat* format, std::destroying_delete_t tag)
    {
        Strova::Object::operator delete(static_cast<FormatImpl*>(format), tag);
    }

    u8 Export(const Data::Dynamic& node, const Data::Dynamic& keymap, ExportState& state,
              Data::Encoder& encoder) const override;
    // Empty text as "", identifiers bare, anything else between double quotes.
    static TextView ToQuotedString(const Array<char>& text, Array<char>& scratch);

    using Interface::CreateArray;
    using Interface::CreateObject;
    bool Begin(Data::Dynamic& root) const override;
    Value CreateObject(Path path, TextView type, TextView id) const override;
    Value CreateArray(Path path, TextView type, TokenType tokenType, const Array<TextView>& texts,
                      bool bracketed) const override;
    Value CreateArray(Path path, TextView type, Array<Value>& objects) const override;
    Value CreateObject(Path path, TextView type, TextView name, Data::Dynamic&& contents) const override;
    Value CreateValue(Path path, TextView type, TokenType tokenType, TextView text) const override;
    void Store(Path path, TokenType idType, TextView id, Value&& value) const override;
};

// Typed values, chosen by the "@" type name or else by the kind of token.
class TypedFormat final : public FormatImpl, public Interface
{
public:
    class ExportStateX : public ExportState
    {
    public:
        // Classes written without an "@" type.
        Sequence<u32> implicitTypes;
    };

    TypedFormat();
    static void operator delete(TypedFormat* format, std::destroying_delete_t tag)
    {
        Strova::Object::operator delete(static_cast<FormatImpl*>(format), tag);
    }

    Reference<ExportState> PrepareExport() const override;
    u8 Export(const Data::Dynamic& node, const Data::Dynamic& keymap, ExportState& state,
              Data::Encoder& encoder) const override;
    // At the type index of bool and the key 0x57F7F6A7: whether every entry carries its type.
    void OnSetProperty2(Address address, const void* value) override;

    using Interface::CreateArray;
    using Interface::CreateObject;
    bool Begin(Data::Dynamic& root) const override;
    Value CreateObject(Path path, TextView type, TextView id) const override;
    Value CreateArray(Path path, TextView type, TokenType tokenType, const Array<TextView>& texts,
                      bool bracketed) const override;
    Value CreateArray(Path path, TextView type, Array<Value>& objects) const override;
    Value CreateObject(Path path, TextView type, TextView name, Data::Dynamic&& contents) const override;
    Value CreateValue(Path path, TextView type, TokenType tokenType, TextView text) const override;
    void Store(Path path, TokenType idType, TextView id, Value&& value) const override;

    // The tables, filled once at start-up.
    void AddValueType(const ValueType& type);
    void AddPropertySetType(const PropertySetType& type);
    void SetTokenDefault(TokenType tokenType, const ValueType& type);
    bool explicitTypes = false;

private:
    const PropertySetType* FindPropertySetType(TextView name) const;
    const ValueType* FindValueType(TextView name) const;
    const ValueType* TokenDefault(TokenType tokenType) const;

    Sequence<Key, const PropertySetType*> m_propertySetTypes;
    const PropertySetType* m_defaultPropertySetType = &kDynamic;
    Sequence<Key, const ValueType*> m_valueTypes;
    // By token type from word (4) to double-quoted text (9).
    const ValueType* m_tokenDefaults[6] = {};
};

// The built-in formats; the standard one, seen as its interface, is kStandard.
extern StringFormat* const kStringFormat;
extern TypedFormat* const kStandardFormat;
extern const Interface* const kStandard;
} // namespace Strova::File::PropertySheet
