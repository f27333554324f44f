/*
 * Reads XML into a tree of Dynamic nodes and writes such a tree back as text. OnUnpack calls
 * ParseXml, whose Parse object walks the bytes and calls a factory for elements and directives;
 * the factory here is Parser, which adds a node to its parent and stores the tag and attributes in
 * it. Parse pairs two stacks, the open objects and their tag names, to know the parent and to
 * check closing tags. Text between tags is skipped. OnWrite goes the other way: WriteElement
 * recurses over the nodes and takes the names of attributes from the key map kept in the root.
 */
#include "strova/file/xml.h"

#include "strova/file/key_map.h"
#include "strova/file/log.h"
#include "strova/file/property_sheet.h"
#include "strova/file/null_object.h"

#include <cstring>

namespace Strova::File
{
namespace Detail
{
namespace
{
using Text = XmlText;

// Deeper documents are refused: their trees could not even be freed safely.
constexpr u32 kMaxDepth = 1024;

// The cast keeps bytes of 0x80 and above, negative where char is signed, from counting as white,
// so UTF-8 text is not trimmed. Control characters and zero do count.
inline bool IsWhite(char c) { return static_cast<u8>(c) <= 0x20; }

// Where c next stands in text at or after `from`; text.size when it does not.
u32 Find(Text text, u32 from, char c)
{
    const void* at = from < text.size ? std::memchr(text.data + from, c, text.size - from) : nullptr;
    return at ? static_cast<u32>(static_cast<const char*>(at) - text.data) : text.size;
}

Text TrimEnd(Text text)
{
    while (text.size && IsWhite(text.data[text.size - 1]))
        --text.size;
    return text;
}

Text TrimBoth(Text text)
{
    while (text.size && IsWhite(text.data[0]))
    {
        ++text.data;
        --text.size;
    }
    return TrimEnd(text);
}

// pattern must not be empty, as its first byte is what memchr looks for. A false start moves on by
// one byte only: in "--->" the match for "-->" fails at 0 and succeeds at 1.
const char* Find(const char* from, const char* end, Text pattern)
{
    while (end - from >= static_cast<std::ptrdiff_t>(pattern.size))
    {
        const void* first = std::memchr(from, pattern.data[0], static_cast<std::size_t>(end - from));
        if (!first) return nullptr;
        const char* at = static_cast<const char*>(first);
        if (end - at < static_cast<std::ptrdiff_t>(pattern.size)) return nullptr;
        if (std::memcmp(at, pattern.data, pattern.size) == 0) return at;
        from = at + 1;
    }
    return nullptr;
}

bool StartsWith(const char* from, const char* end, Text prefix)
{
    return end - from >= static_cast<std::ptrdiff_t>(prefix.size) &&
           std::memcmp(from, prefix.data, prefix.size) == 0;
}

// The ">" that ends a tag; one inside a quoted attribute value does not.
const char* FindTagEnd(const char* from, const char* end)
{
    for (const char* p = from; p < end; ++p)
    {
        if (*p == '>') return p;
        // Quotes count only after an "=", so an apostrophe elsewhere in the tag is an ordinary
        // character. A quote that is never closed is passed over too, and the next ">" still ends
        // the tag.
        if (*p != '=') continue;
        const char* q = p + 1;
        while (q < end && IsWhite(*q))
            ++q;
        if (q < end && (*q == '"' || *q == '\''))
        {
            const void* close = std::memchr(q + 1, *q, static_cast<std::size_t>(end - q - 1));
            if (close) p = static_cast<const char*>(close);
        }
    }
    return nullptr;
}

// The end of a declaration such as a document type, past its internal subset.
const char* FindDeclarationEnd(const char* from, const char* end)
{
    // A ">" inside the square brackets belongs to an inner declaration. In "a [b>]>" the first ">"
    // is met at depth 1 and skipped, the second at depth 0 and returned.
    int depth = 0;
    for (const char* p = from; p < end; ++p)
    {
        if (*p == '"' || *p == '\'')
        {
            const void* close = std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1));
            if (!close) return nullptr;
            p = static_cast<const char*>(close);
        }
        else if (*p == '[')
            ++depth;
        else if (*p == ']')
            --depth;
        else if (*p == '>' && depth <= 0)
            return p;
    }
    return nullptr;
}

// Each range takes one byte more, with the lead byte telling the length and six bits in each byte
// after it: 0x20AC becomes E2 82 AC. The caller keeps surrogates and values above 0x10FFFF out.
void PushUtf8(u32 c, Array<char>& out)
{
    if (c < 0x80)
        out.Push(static_cast<char>(c));
    else if (c < 0x800)
    {
        out.Push(static_cast<char>(0xC0 | (c >> 6)));
        out.Push(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.Push(static_cast<char>(0xE0 | (c >> 12)));
        out.Push(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.Push(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.Push(static_cast<char>(0xF0 | (c >> 18)));
        out.Push(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.Push(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.Push(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The character a reference between "&" and ";" stands for; false for one we do not know.
bool DecodeReference(Text name, Array<char>& out)
{
    static const struct
    {
        Text name;
        char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& named : kNamed)
    {
        if (name == named.name)
        {
            out.Push(named.c);
            return true;
        }
    }
    if (name.size < 2 || name.data[0] != '#') return false;
    const bool hex = name.data[1] == 'x';
    u32 i = hex ? 2 : 1;
    if (i == name.size) return false;
    u32 code = 0;
    for (; i < name.size; ++i)
    {
        char c = name.data[i];
        u32 digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<u32>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<u32>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<u32>(c - 'A' + 10);
        else
            return false;
        code = code * (hex ? 16 : 10) + digit;
        // Tested after each digit, so code never grows large enough to overflow 32 bits in the
        // next step.
        if (code > 0x10FFFF) return false;
    }
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
    PushUtf8(code, out);
    return true;
}

void DecodeEntities(Text text, Array<char>& out)
{
    out.Clear();
    out.Reserve(text.size);
    for (u32 i = 0; i < text.size; ++i)
    {
        if (text.data[i] == '&')
        {
            const u32 close = Find(text, i + 1, ';');
            if (close < text.size)
            {
                // Up to 11 characters may stand between "&" and ";". A reference that is longer or
                // unknown is copied as written: "a&amp;b&x;" gives "a&b&x;".
                if (close - i <= 12 && DecodeReference(Text(text.data + i + 1, close - i - 1), out))
                {
                    i = close;
                    continue;
                }
            }
        }
        out.Push(text.data[i]);
    }
}

// Faults come in two kinds: after some the scan goes on and builds what it can, others end it.
// Either way Failed is true, and the first fault is the one reported.
class Parse
{
public:
    Parse(Text input, const XmlFactory& factory, Object& root) : m_input(input), m_factory(factory)
    {
        // The root sits at the bottom of both stacks with an empty tag name, so the two have the
        // same size from the start.
        m_open.Push(Reference<Object>(&root));
        m_tags.Push(Text());
    }

    void Run()
    {
        const char* p = m_input.data;
        const char* const end = m_input.data + m_input.size;
        bool lineStart = true;
        while (p < end && !m_stopped)
        {
            const char c = *p;
            // Tag reads p[1], which is why a "<" that is the last byte is passed over as text.
            if (c == '<' && p + 1 < end)
            {
                p = Tag(p, end);
                lineStart = false;
                continue;
            }
            // A directive begins its line, so that "#" in text ("C#3") is text.
            if (c == '#' && lineStart && p + 1 < end)
            {
                // Without a line feed after it, a directive on the last line is passed over as
                // text.
                if (const void* lf = std::memchr(p + 1, '\n', static_cast<std::size_t>(end - p - 1)))
                {
                    const char* stop = static_cast<const char*>(lf);
                    Handle(Text(p + 1, static_cast<u32>(stop - p - 1)), true, p);
                    p = stop + 1;
                    lineStart = true;
                    continue;
                }
            }
            if (c == '\n')
                lineStart = true;
            else if (c != ' ' && c != '\t' && c != '\r')
                lineStart = false;
            ++p;
        }
        if (!m_stopped && m_open.GetSize() > 1) Fault(end, "XML unclosed element", false);
    }

    bool Failed() const { return m_failed; }
    Tokeniser::Failure& GetError() { return m_error; }

private:
    // Past the tag at p, or past its "<" alone when it is not closed.
    const char* Tag(const char* p, const char* end)
    {
        // The longer openings are tested before "<!", which is their beginning; the other way
        // round a ">" inside a comment could end it.
        if (StartsWith(p, end, "<!--"))
        {
            const char* close = Find(p + 4, end, "-->");
            if (!close) return Unterminated(p, end);
            return close + 3;
        }
        if (StartsWith(p, end, "<![CDATA["))
        {
            const char* close = Find(p + 9, end, "]]>");
            if (!close) return Unterminated(p, end);
            return close + 3;
        }
        if (StartsWith(p, end, "<!"))
        {
            const char* close = FindDeclarationEnd(p + 2, end);
            if (!close) return Unterminated(p, end);
            return close + 1;
        }
        // A processing instruction ends at "?>". Without one it is read like a tag, up to the ">"
        // that FindTagEnd finds, and Handle then drops it because of its "?".
        if (p[1] == '?')
        {
            if (const char* close = Find(p + 2, end, "?>")) return close + 2;
        }
        const char* close = FindTagEnd(p + 1, end);
        if (!close)
        {
            Fault(p, "XML unterminated tag", false);
            return p + 1;
        }
        Handle(Text(p + 1, static_cast<u32>(close - p - 1)), false, p);
        return close + 1;
    }

    const char* Unterminated(const char* p, const char* end)
    {
        Fault(p, "XML unterminated tag", false);
        return end;
    }

    void Handle(Text t, bool directive, const char* at)
    {
        if (t.size && t.data[0] == '/')
        {
            Close(t, at);
            return;
        }
        // Once a surplus closing tag has removed the root there is no parent left, so elements and
        // directives are dropped from then on.
        if ((t.size && t.data[0] == '?') || m_open.Empty()) return;
        if (directive)
            Directive(t, at);
        else
            Element(t, at);
    }

    void Close(Text t, const char* at)
    {
        if (m_open.Empty())
        {
            Fault(at, "XML mismatched />", true);
            return;
        }
        Text name = TrimEnd(Text(t.data + 1, t.size - 1));
        // A wrong name is reported but still closes the innermost element, so both stacks stay in
        // step and the scan goes on. At size 1 only the root is left, and it is removed as well;
        // the next closing tag then finds the stack empty and stops the scan.
        if (m_open.GetSize() == 1 || !(name == m_tags.GetLast())) Fault(at, "XML mismatched />", false);
        m_open.Remove(m_open.GetSize() - 1);
        m_tags.Remove(m_tags.GetSize() - 1);
    }

    // A directive becomes one call of the factory with one attribute: "scale 2" gives the name
    // "scale" and kValue with "2". A line without a space is ignored, and one that begins with a
    // space stops the scan. TrimBoth also takes off the CR of a CR LF. No scope is opened, so the
    // stacks are untouched.
    void Directive(Text t, const char* at)
    {
        const u32 split = Find(t, 0, ' ');
        if (split == t.size) return;
        if (split == 0)
        {
            Fault(at, "error", true);
            return;
        }
        m_attributes.Clear();
        m_attributes.Push(Tuple<Text, Text>(kValue, TrimBoth(Text(t.data + split + 1, t.size - split - 1))));
        m_factory(*m_open.GetLast(), Text(t.data, split), m_attributes, false);
    }

    void Element(Text t, const char* at)
    {
        bool selfClosing = t.size && t.data[t.size - 1] == '/';
        if (selfClosing) --t.size;
        u32 split = 0;
        while (split < t.size && !IsWhite(t.data[split]))
            ++split;
        // A tag with nothing in it is let through with an empty name; white space right after the
        // "<" is an error.
        if (split == 0 && t.size != 0)
        {
            Fault(at, "error", true);
            return;
        }
        // Views of decoded values last only until the next element clears these lists, so the
        // factory has to copy what it keeps.
        m_attributes.Clear();
        m_values.Clear();
        if (split < t.size) Attributes(Text(t.data + split + 1, t.size - split - 1));
        Text name(t.data, split);
        Object& node = m_factory(*m_open.GetLast(), name, m_attributes, !selfClosing);
        if (selfClosing) return;
        // m_open counts the root, so 1024 elements can be open at once; the next one that is not
        // self-closing stops the scan. Its node has been made by then, but nothing is put under
        // it.
        if (m_open.GetSize() > kMaxDepth)
        {
            Fault(at, "XML too deep", true);
            return;
        }
        m_open.Push(Reference<Object>(&node));
        m_tags.Push(name);
    }

    // Values may be bare or quoted. In "a=1 b="x y"" the first value ends at the space at 3 and i
    // becomes 4; the second lies between the quotes at 6 and 10 and i becomes 11, the size. A name
    // with no "=" after it ends the reading.
    void Attributes(Text r)
    {
        u32 i = 0;
        while (i < r.size)
        {
            while (i < r.size && IsWhite(r.data[i]))
                ++i;
            if (i >= r.size) break;
            const u32 e = Find(r, i, '=');
            if (e == r.size) break;
            Text name = TrimEnd(Text(r.data + i, e - i));
            u32 j = e + 1;
            while (j < r.size && IsWhite(r.data[j]))
                ++j;
            if (j >= r.size) break;
            Text value;
            const char c = r.data[j];
            // A quote without its partner gives r.size and is then read as a bare value, quote
            // included.
            const u32 close = c == '"' || c == '\'' ? Find(r, j + 1, c) : r.size;
            if (close < r.size)
            {
                const u32 k = close;
                value = Text(r.data + j + 1, k - j - 1);
                i = k + 1;
            }
            else
            {
                u32 k = j;
                while (k < r.size && !IsWhite(r.data[k]))
                    ++k;
                value = k < r.size ? Text(r.data + j, k - j) : TrimEnd(Text(r.data + j, r.size - j));
                i = k < r.size ? k + 1 : r.size;
            }
            if (std::memchr(value.data, '&', value.size))
            {
                m_values.Push(Array<char>());
                DecodeEntities(value, m_values.GetLast());
                value = m_values.GetLast().GetView();
            }
            m_attributes.Push(Tuple<Text, Text>(name, value));
        }
    }

    void Fault(const char* at, Text message, bool stop)
    {
        // Lines are counted only for the first fault, from 0 and by the line feeds before it.
        // Later faults leave the error as it is but may still stop the scan.
        if (!m_failed)
        {
            u32 line = 0;
            for (const char* p = m_input.data; p < at; ++p)
                line += *p == '\n';
            m_error = Tokeniser::Failure(line, Array<char>(message));
            m_failed = true;
        }
        m_stopped |= stop;
    }

    Text m_input;
    const XmlFactory& m_factory;
    Array<Reference<Object>> m_open;
    Array<Text> m_tags;
    XmlAttributes m_attributes;
    // Decoded values of the current tag; the attribute views point into them.
    Array<Array<char>> m_values;
    bool m_failed = false;
    bool m_stopped = false;
    Tokeniser::Failure m_error;
};
} // namespace

const XmlText kValue("value");

bool ParseXml(ArrayViewOfType<const u8> bytes, const XmlFactory& factory, Object& root,
              Tokeniser::Failure* error)
{
    Parse parse(XmlText(reinterpret_cast<const char*>(bytes.data), bytes.size), factory, root);
    parse.Run();
    if (parse.Failed() && error) *error = std::move(parse.GetError());
    return !parse.Failed();
}
} // namespace Detail

namespace
{
using Dynamic = Data::Dynamic;
using TextObject = PropertySheet::TextObject;
using CView = ArrayViewOfType<const char>;

constexpr Key kTypeKey("type");
constexpr Key kIdKey("id");
constexpr Key kKeymapKey("keymap");

u32 DynamicIndex() { return Data::Detail::TypeIndexOf<Dynamic>(); }

void PushEscaped(CView text, Array<char>& out)
{
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out.Push(CView("&amp;"));
            break;
        case '<':
            out.Push(CView("&lt;"));
            break;
        case '>':
            out.Push(CView("&gt;"));
            break;
        case '"':
            out.Push(CView("&quot;"));
            break;
        case '\'':
            out.Push(CView("&apos;"));
            break;
        // Literal line breaks and tabs in values would come back as spaces from any reader.
        case '\n':
            out.Push(CView("&#10;"));
            break;
        case '\r':
            out.Push(CView("&#13;"));
            break;
        case '\t':
            out.Push(CView("&#9;"));
            break;
        default:
            out.Push(c);
        }
    }
}

// A name that reads back as written: no white space, quote, bracket, "=" or "/", and no
// "?" in front, which would make a tag a processing instruction.
bool IsWritableName(CView name)
{
    if (name.size && name.data[0] == '?') return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' ||
            c == '/')
            return false;
    return true;
}

// Writes the node and what is below it. On false, out holds a partial element and indent may be
// too long, so the caller has to give up both, as OnWrite does.
bool WriteElement(const Dynamic& node, const Dynamic& keymap, Array<char>& indent, Array<char>& out)
{
    const Array<char>& tag = XML::GetTag(node);
    if (!IsWritableName(tag.GetView())) return false;
    out.Push(indent.GetView());
    out.Push('<');
    out.Push(tag.GetView());

    const Dynamic::Entries& entries = node.GetEntries();
    const u32 textIndex = TextObject::GetTypeIndex();
    // Entries are ordered by type index and then key, so the texts lie between the first place for
    // textIndex and the first for the next index.
    u32 begin = entries.LowerBound(Address(textIndex, Key(0u)));
    u32 end = entries.LowerBound(Address(textIndex + 1, Key(0u)));
    // "id" first, then the named attributes from the highest key down.
    const TextObject* id = nullptr;
    Array<Tuple<CView, CView>> named;
    for (u32 i = begin; i < end; ++i)
    {
        Key key = entries.GetKey(i).GetKey();
        if (key == kTypeKey) continue;
        const auto& value = static_cast<const TextObject&>(*entries.GetValue(i).GetObject());
        if (key == kIdKey)
        {
            id = &value;
            continue;
        }
        // The entry has only the key; the spelling comes from the key map, and an attribute
        // without one there is left out.
        if (const TextObject* name = PropertySheet::Format::FindText(keymap, key))
            named.Push(Tuple<CView, CView>(name->GetValue().GetView(), value.GetValue().GetView()));
    }
    auto attribute = [&out](CView name, CView value)
    {
        out.Push(' ');
        out.Push(name);
        out.Push(CView("=\""));
        PushEscaped(value, out);
        out.Push('"');
    };
    if (id) attribute(CView("id"), id->GetValue().GetView());
    for (u32 i = named.GetSize(); i-- > 0;)
    {
        if (!IsWritableName(named[i].Get<0>())) return false;
        attribute(named[i].Get<0>(), named[i].Get<1>());
    }

    u32 childBegin = entries.LowerBound(Address(DynamicIndex(), Key(0u)));
    u32 childEnd = entries.LowerBound(Address(DynamicIndex() + 1, Key(0u)));
    // An empty tag cannot close itself: "</>" would read as a closing tag.
    if (childBegin == childEnd && !tag.Empty())
    {
        out.Push(CView("/>\n\n"));
        return true;
    }
    out.Push(CView(">\n\n"));
    indent.Push('\t');
    for (u32 i = childBegin; i < childEnd; ++i)
        if (!WriteElement(static_cast<const Dynamic&>(*entries.GetValue(i).GetObject()), keymap, indent, out))
            return false;
    indent.Pop();
    out.Push(indent.GetView());
    out.Push(CView("</"));
    out.Push(tag.GetView());
    out.Push(CView(">\n\n"));
    return true;
}

} // namespace

// Children are looked at in key order and the first with the tag is returned. Without a match the
// result is the shared null instance, so the caller always gets a reference.
const Dynamic& XML::GetChildByTag(const Dynamic& node, CView tag)
{
    const Dynamic::Entries& entries = node.GetEntries();
    u32 begin = entries.LowerBound(Address(DynamicIndex(), Key(0u)));
    u32 end = entries.LowerBound(Address(DynamicIndex() + 1, Key(0u)));
    for (u32 i = begin; i < end; ++i)
    {
        const auto& child = static_cast<const Dynamic&>(*entries.GetValue(i).GetObject());
        if (GetTag(child) == tag) return child;
    }
    return *Strova::Detail::NullInstance<Dynamic>::instance;
}

const Array<char>& XML::GetTag(const Dynamic& node)
{
    const TextObject* tag = PropertySheet::Format::FindText(node, kTypeKey);
    return tag ? tag->GetValue() : *Strova::Detail::NullInstance<Array<char>>::instance;
}

Object& iXmlImpl::Parser::operator()(Object& parent, CView name, const Array<Tuple<CView, CView>>& attributes,
                                     bool) const
{
    auto* node = new (*Strova::Detail::kStandardAllocator) Dynamic();
    // The node joins its parent before it is filled, and Parse uses the returned reference as the
    // parent of what follows. The cast relies on each parent being a Dynamic: the root is
    // OnUnpack's target, and the others are made by this method.
    PropertySheet::Format::AddChildOrdered2(*m_keymap, static_cast<Dynamic&>(parent), CView(), *node);
    Reference<Object> tag(new (*Strova::Detail::kStandardAllocator) TextObject(name));
    node->OnStoreObject(Address(TextObject::GetTypeIndex(), kTypeKey), std::move(tag));
    for (const auto& attribute : attributes)
        PropertySheet::Format::SetAttribute(*m_keymap, *node, attribute.Get<0>(),
                                            Array<char>(attribute.Get<1>()));
    return *node;
}

bool iXmlImpl::SupportsType(u32 typeIndex) const
{
    return typeIndex == DynamicIndex() || typeIndex == TextObject::GetTypeIndex();
}

void iXmlImpl::OnReset(Dynamic& target) const
{
    target.RemoveAll(TextObject::GetTypeIndex());
    target.RemoveAll(DynamicIndex());
}

bool iXmlImpl::OnUnpack(ArrayViewOfType<const u8> bytes, Dynamic& target, const ErrorHandler& errors) const
{
    Dynamic& keymap = PropertySheet::Format::InitaliseKeyMap(target);
    Detail::Tokeniser::Failure failure;
    // The temporary factory lives until ParseXml returns, which is as long as Parse refers to it.
    // Nodes made before an error stay in target.
    bool ok = Detail::ParseXml(bytes, Detail::XmlFactory(Parser(keymap)), target, &failure);
    if (!ok) PropertySheet::DeliverError(errors, failure.Get<0>(), failure.Get<1>().GetView());
    return ok;
}

bool iXmlImpl::OnPack(const Dynamic& source, Array<u8>& bytes) const
{
    auto* array = new (*Strova::Detail::kStandardAllocator) ByteArray();
    Reference<ByteArray> hold(array);
    OutStream stream = WriteMemory(*array);
    const bool ok = OnWrite(stream, source);
    // bytes takes over the buffer whether or not the write succeeded, so the result has to be
    // checked.
    bytes.Swap(array->GetValue());
    return ok;
}

bool iXmlImpl::OnWrite(OutStream& stream, const Dynamic& root) const
{
    const Dynamic* keymap = PropertySheet::Format::FindChild(root, kKeymapKey);
    const Dynamic& names = keymap ? *keymap : *Strova::Detail::NullInstance<Dynamic>::instance;
    // The document is gathered here first, so a name that cannot be written leaves the stream
    // untouched.
    Array<char> out;
    Array<char> indent;
    const Dynamic::Entries& entries = root.GetEntries();
    u32 begin = entries.LowerBound(Address(DynamicIndex(), Key(0u)));
    u32 end = entries.LowerBound(Address(DynamicIndex() + 1, Key(0u)));
    for (u32 i = begin; i < end; ++i)
    {
        // The key map is rebuilt by every read, so it is not part of the document.
        if (entries.GetKey(i).GetKey() == kKeymapKey) continue;
        if (!WriteElement(static_cast<const Dynamic&>(*entries.GetValue(i).GetObject()), names, indent, out))
        {
            Debug::Detail::Print(log, Debug::kLogWarning, "XML not written: a name does not read back");
            return false;
        }
    }
    return stream.Write(out.GetData(), out.GetSize());
}

STROVA_FILE_NULL_PRIORITY const iXmlImpl xmlimpl;
const Format* const kXML = &xmlimpl;
} // namespace Strova::File
