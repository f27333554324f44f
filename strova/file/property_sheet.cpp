/*
 * Supplies the shared parts of the text sheet format: default answers for client interfaces, the
 * quoting and naming rules, and the frame around each braced object. Packing creates an export
 * state, looks up the key map and calls the virtual Export; WriteNode calls Export again for a
 * nested object. The state's indent and header flag are shared by the whole recursion, so
 * WriteNode puts both back before it returns.
 */
#include "strova/file/property_sheet.h"

#include "strova/data/hex.h"
#include "strova/file/path.h"

#include <cstring>

namespace Strova::File::PropertySheet
{
namespace
{
using Dynamic = Data::Dynamic;

bool IsNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

const TextView kErrorExpectedID("expected id");
const TextView kErrorExpectedType("expected type");
const TextView kErrorExpectedValue("expected value");
const TextView kErrorExpectedDelimiter("expected , or ;");
const TextView kErrorUnexpectedSymbol("unexpected symbol");
const TextView kErrorUnsupportedType("unsupported type");
const TextView kErrorParseError("parse error");

void Interface::End(Dynamic&) const {}

const Interface& Interface::GetInterface(Value&) const { return *this; }

// A null object under type 0 is the default answer; a client that builds arrays from objects
// overrides this.
Value Interface::CreateArray(Path, TextView, Array<Value>&) const { return Value(Reference<Object>(), 0u); }

Value Interface::CreateObject(Path, TextView, TextView, Dynamic&&) const
{
    return Value(Reference<Object>(), 0u);
}

// A message is cut at 65535 bytes to fit its u16 count. "parse error" makes 4 + 2 + 11 = 17 bytes.
// The record lives only during OnError, so a handler must copy what it keeps.
void DeliverError(const ErrorHandler& errors, u32 line, TextView message)
{
    Array<u8> record;
    Data::Encoder encoder(record);
    u16 size = message.size > 0xFFFF ? u16(0xFFFF) : static_cast<u16>(message.size);
    encoder.Append(line);
    encoder.Append(size);
    encoder.Append(message.data, size);
    errors.OnError(record.GetView());
}

// Hex digits 7856 give the bytes 78 56 00 00 and so key 0x5678; bytes past the fourth are ignored.
Key IdKey(TokenType idType, TextView id)
{
    if (idType != TokenType::kDollarWord) return Key(std::string_view(id));
    Array<u8> bytes = Data::HexToBytes(id);
    u8 image[4] = {};
    if (bytes.GetSize()) std::memcpy(image, bytes.GetData(), bytes.GetSize() < 4 ? bytes.GetSize() : 4);
    return Key(u32(image[0]) | u32(image[1]) << 8 | u32(image[2]) << 16 | u32(image[3]) << 24);
}

Array<char> Unquote(TextView text, char quote)
{
    Array<char> out;
    out.Reserve(text.size);
    for (u32 i = 0; i < text.size; ++i)
    {
        // Keeps the first quote of a pair and skips the second: it''s becomes it's, while a lone
        // quote stays.
        out.Push(text.data[i]);
        if (text.data[i] == quote && i + 1 < text.size && text.data[i + 1] == quote) ++i;
    }
    return out;
}

void Quote(TextView text, char quote, Array<char>& out)
{
    // Cleared before the text is read, so the text must not be a view of out.
    out.Clear();
    out.Reserve(text.size + 2);
    out.Push(quote);
    for (char c : text)
    {
        out.Push(c);
        if (c == quote) out.Push(c);
    }
    out.Push(quote);
}

// A bare name comes back as the caller's own view; otherwise the view is of scratch and lasts
// until scratch next changes. An empty name becomes ''.
TextView WriteName(TextView name, Array<char>& scratch)
{
    bool bare = !name.Empty();
    for (char c : name)
        bare = bare && IsNameByte(c);
    if (bare) return name;
    Quote(name, '\'', scratch);
    return scratch.GetView();
}

// Float stays bare, 0aBB becomes '0aBB' and it's becomes "it's".
TextView WriteTypeName(TextView name, Array<char>& scratch)
{
    bool single = false;
    for (char c : name)
        single = single || c == '\'';
    // After "@" a bare type that begins with a digit reads as a number and a word ("0 aBB"):
    // it goes in quotes.
    if (!single && !name.Empty() && name[0] >= '0' && name[0] <= '9')
    {
        Quote(name, '\'', scratch);
        return scratch.GetView();
    }
    if (!single) return WriteName(name, scratch);
    // After "@" the reader takes a doubled quote inside single quotes as the type's end and
    // an empty name: a type holding one goes in double quotes, which it reads there.
    Quote(name, '"', scratch);
    return scratch.GetView();
}

TextView MakeKey(const Dynamic& keymap, Key key, Array<char>& scratch)
{
    const TextObject* name = PropertySheet::Format::FindText(keymap, key);
    if (name && !name->GetValue().Empty()) return WriteName(name->GetValue().GetView(), scratch);
    // Least significant byte first, the order IdKey reads: 0x12345678 becomes $78563412.
    u8 image[4] = {u8(key.value), u8(key.value >> 8), u8(key.value >> 16), u8(key.value >> 24)};
    scratch = TextView("$");
    scratch.Push(Data::BytesToHex(ArrayViewOfType<const u8>(image, 4), false).GetView());
    return scratch.GetView();
}

FormatImpl::FormatImpl(const Interface* reader) : m_reader(reader)
{
    AddSupported(Data::Detail::TypeIndexOf<Dynamic>());
    AddSupported(ObjectOf<bool>::GetTypeIndex());
}

bool FormatImpl::SupportsType(u32 typeIndex) const { return m_supported.Search(typeIndex) >= 0; }

void FormatImpl::OnReset(Dynamic& target) const
{
    for (u32 i = 0; i < m_supported.GetSize(); ++i)
        target.RemoveAll(m_supported.GetKey(i));
}

Reference<FormatImpl::ExportState> FormatImpl::PrepareExport() const
{
    return Reference<ExportState>(new (*Strova::Detail::kStandardAllocator) ExportState());
}

bool FormatImpl::OnPack(const Dynamic& source, Array<u8>& bytes) const
{
    bytes.SetSize(0);
    Reference<ExportState> state = PrepareExport();
    state->root = &source;
    const Dynamic* keymap = PropertySheet::Format::FindChild(source, Key("keymap"));
    Data::Encoder encoder(bytes);
    // Export takes the key map by reference, so the null instance stands in when the source has
    // none.
    Export(source, keymap ? *keymap : *Strova::Detail::NullInstance<Dynamic>::instance, *state, encoder);
    return true;
}

void FormatImpl::WriteNode(const Dynamic& node, const Dynamic& keymap, ExportState& state,
                           Data::Encoder& encoder, char terminator) const
{
    Array<char> line(state.indent);
    line.Push('{');
    WriteLine(encoder, line);
    state.indent.Push('\t');
    // Saved and restored so that entries written after this node see their own node's flag again.
    bool headed = state.headed;
    state.headed = terminator == ';';
    u8 wrote = Export(node, keymap, state, encoder);
    state.headed = headed;
    // Export's result doubles as a byte count: 1 drops the last byte written, 0 drops nothing. An
    // implementation that returns 1 must therefore end its output with a byte that can go.
    encoder.GetOutput().SetSize(encoder.GetSize() - wrote);
    state.indent.Pop();
    line = state.indent;
    line.Push('}');
    line.Push(terminator);
    WriteLine(encoder, line);
    WriteLine(encoder, TextView());
}

// The base keeps only a bare pointer to the reader; m_hold is the reference that keeps it alive.
CustomFormat::CustomFormat(Interface& reader) : FormatImpl(&reader), m_hold(&reader) {}

Reference<CustomFormat> CreateFormat(Interface& reader, ArrayViewOfType<const u32> typeIndices)
{
    Reference<CustomFormat> format(new (*Strova::Detail::kStandardAllocator) CustomFormat(reader));
    for (u32 index : typeIndices)
        format->AddSupported(index);
    return format;
}
} // namespace Strova::File::PropertySheet
