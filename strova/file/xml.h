#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/file/format.h"
#include "strova/file/stream.h"
#include "strova/file/tokeniser.h"

namespace Strova::File
{
// XML over key-mapped property trees: an element is a node whose "type" text is its tag,
// whose other texts are its attributes, and whose ordered children are its child elements.
// Text content is not kept.
class XML : public Format
{
public:
    // The first child element with the tag, or the null node.
    static const Data::Dynamic& GetChildByTag(const Data::Dynamic& node, ArrayViewOfType<const char> tag);
    // Empty when the node has none.
    static const Array<char>& GetTag(const Data::Dynamic& node);
};

class iXmlImpl final : public XML
{
public:
    // Makes the node of one element under its parent.
    class Parser
    {
    public:
        explicit Parser(Data::Dynamic& keymap) : m_keymap(&keymap) {}
        Object&
        operator()(Object& parent, ArrayViewOfType<const char> name,
                   const Array<Tuple<ArrayViewOfType<const char>, ArrayViewOfType<const char>>>& attributes,
                   bool open) const;

    private:
        Data::Dynamic* m_keymap;
    };

    bool SupportsType(u32 typeIndex) const override;
    void OnReset(Data::Dynamic& target) const override;
    // False for a malformed document, whose readable part is kept; the handler gets one
    // record: u32 line, u16 byte count and the message.
    bool OnUnpack(ArrayViewOfType<const u8> bytes, Data::Dynamic& target,
                  const ErrorHandler& errors) const override;
    // False, with nothing written, when a tag or attribute name holds white space, a quote,
    // "<", ">", "=" or "/", or a tag starts with "?": such a document would not read back.
    bool OnPack(const Data::Dynamic& source, Array<u8>& bytes) const override;
    bool OnWrite(OutStream& stream, const Data::Dynamic& root) const;
};

extern const iXmlImpl xmlimpl;
extern const Format* const kXML;

namespace Detail
{
using XmlText = ArrayViewOfType<const char>;
using XmlAttributes = Array<Tuple<XmlText, XmlText>>;
// Makes the node of one element under parent; open tells whether children follow.
using XmlFactory =
    FnOfType<Object&(Object& parent, XmlText name, const XmlAttributes& attributes, bool open)>;

// The attribute name of a directive line's value.
extern const XmlText kValue;

// Builds the elements of the document under root. Attribute values come with their
// entities decoded. False when the document is malformed; error, when given, then holds the
// line (from 0) and the message of the first fault.
bool ParseXml(ArrayViewOfType<const u8> bytes, const XmlFactory& factory, Object& root,
              Tokeniser::Failure* error = nullptr);
} // namespace Detail
} // namespace Strova::File
