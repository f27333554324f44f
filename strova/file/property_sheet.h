#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"
#include "strova/file/format.h"
#include "strova/file/key_map.h"
#include "strova/file/tokeniser.h"

namespace Strova::File::PropertySheet
{
// An object and the run-time type index it is stored under.
using Value = Tuple<Reference<Object>, u32>;
// The objects from the sheet's root to the innermost enclosing one.
using Path = ArrayViewOfType<Data::Dynamic* const>;
using TokenType = Detail::Tokeniser::Token::Type;

// Reader messages.
extern const TextView kErrorExpectedID;
extern const TextView kErrorExpectedType;
extern const TextView kErrorExpectedValue;
extern const TextView kErrorExpectedDelimiter;
extern const TextView kErrorUnexpectedSymbol;
extern const TextView kErrorUnsupportedType;
extern const TextView kErrorParseError;

// How the reader asks a client to make the objects and values of a sheet. Implementations
// are shared between reads and keep no state of their own.
class Interface : public Object
{
public:
    // Whether the root is one this interface fills; asked once before reading.
    virtual bool Begin(Data::Dynamic& root) const = 0;
    // After a whole sheet was read.
    virtual void End(Data::Dynamic& root) const;
    // The object of an entry whose value is a braced block.
    virtual Value CreateObject(Path path, TextView type, TextView id) const = 0;
    // Who reads the inside of that object.
    virtual const Interface& GetInterface(Value& value) const;
    // One value from several texts: a bracketed array, or a list separated by commas.
    virtual Value CreateArray(Path path, TextView type, TokenType tokenType, const Array<TextView>& texts,
                              bool bracketed) const = 0;
    // One value from several objects.
    virtual Value CreateArray(Path path, TextView type, Array<Value>& objects) const;
    // The object of a call: a name directly followed by entries in parentheses.
    virtual Value CreateObject(Path path, TextView type, TextView name, Data::Dynamic&& contents) const;
    virtual Value CreateValue(Path path, TextView type, TokenType tokenType, TextView text) const = 0;
    // Puts a finished entry's value into the innermost object of the path.
    virtual void Store(Path path, TokenType idType, TextView id, Value&& value) const = 0;
};

// Hands the handler one record: u32 line, u16 byte count and the message, little-endian.
void DeliverError(const ErrorHandler& errors, u32 line, TextView message);

// The key of an entry's id: a dollar word names its key in hexadecimal, least significant
// byte first (missing digits read as zeros); any other id is hashed.
Key IdKey(TokenType idType, TextView id);

// Quoted text may hold its own quote character written twice; this gives the text itself.
Array<char> Unquote(TextView text, char quote);
// The text between two quote characters, its own quote written twice, in place of what `out`
// held; Unquote reads it back.
void Quote(TextView text, char quote, Array<char>& out);

class FormatImpl : public File::Format
{
public:
    // The state of one write.
    class ExportState : public Object
    {
    public:
        // One TAB per level.
        Array<char> indent;
        // Where names and values that are not stored as written are built.
        Array<char> scratch;
        // The tree being written, whose key map is not written: readers rebuild it.
        const Data::Dynamic* root = nullptr;
        // The node being written is named by its header line, which carries its id and type.
        bool headed = false;
    };

    explicit FormatImpl(const Interface* reader);

    bool SupportsType(u32 typeIndex) const override;
    void OnReset(Data::Dynamic& target) const override;
    // Reads the sheet text into the target; errors reach the handler as one record: u32 line,
    // u16 byte count and the message.
    bool OnUnpack(ArrayViewOfType<const u8> bytes, Data::Dynamic& target,
                  const ErrorHandler& errors) const override;
    // The sheet text of the source, without any header line.
    bool OnPack(const Data::Dynamic& source, Array<u8>& bytes) const override;
    virtual Reference<ExportState> PrepareExport() const;
    // Writes the entries of one node; 1 when one of them was a value entry.
    virtual u8 Export(const Data::Dynamic& node, const Data::Dynamic& keymap, ExportState& state,
                      Data::Encoder& encoder) const = 0;

    // One braced object, closed by the terminator.
    void WriteNode(const Data::Dynamic& node, const Data::Dynamic& keymap, ExportState& state,
                   Data::Encoder& encoder, char terminator) const;

    void AddSupported(u32 typeIndex) { m_supported.Retrieve(typeIndex); }
    const Sequence<u32>& GetSupported() const { return m_supported; }
    const Interface& GetReader() const { return *m_reader; }

protected:
    const Interface* m_reader;
    Sequence<u32> m_supported;
};

// A format that reads through a client's interface and writes nothing.
class CustomFormat final : public FormatImpl
{
public:
    explicit CustomFormat(Interface& reader);

    u8 Export(const Data::Dynamic&, const Data::Dynamic&, ExportState&, Data::Encoder&) const override
    {
        return 0;
    }

private:
    Reference<Interface> m_hold;
};

Reference<CustomFormat> CreateFormat(Interface& reader, ArrayViewOfType<const u32> typeIndices);

// How a name is written: bare when it is letters, digits and "_" only, else between
// apostrophes; a key the key map does not name as "$" and its bytes in hexadecimal.
TextView MakeKey(const Data::Dynamic& keymap, Key key, Array<char>& scratch);
// The same for a name at hand: bare, or between apostrophes with its own written twice.
TextView WriteName(TextView name, Array<char>& scratch);
// The same for the type after "@".
TextView WriteTypeName(TextView name, Array<char>& scratch);

} // namespace Strova::File::PropertySheet
