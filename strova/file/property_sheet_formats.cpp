/*
 * Writes property trees out as sheet text and builds values for the sheet parser, in two formats:
 * one keeps every value as text, the other uses typed values. For writing, Export takes a node's
 * entries one class at a time through Slice and hands nested objects to WriteNode, with the
 * indent, scratch buffer and heading flag shared in the export state. For reading, the parser
 * first calls a Create method and then Store with the path of open objects, whose last element
 * receives the value. The typed format depends on its type tables being filled beforehand, and its
 * Export on a state made by its own PrepareExport.
 */
#include "strova/file/property_sheet_formats.h"

#include "strova/file/path.h"

namespace Strova::File::PropertySheet
{
namespace
{
using Dynamic = Data::Dynamic;
using TextArray = ObjectOf<Array<Array<char>>>;
using DynamicArray = ObjectOf<Array<Reference<Dynamic>>>;
using Entries = Dynamic::Entries;

constexpr Key kKeymapKey("keymap");
constexpr Key kIdKey("id");
constexpr Key kTypeKey("type");
constexpr Key kExplicitTypesKey(0x57F7F6A7u);

u32 DynamicIndex() { return Data::Detail::TypeIndexOf<Dynamic>(); }

// No object and type index 0: the formats' answer for input they build nothing from.
Value NullValue() { return Value(Reference<Object>(), 0u); }

// The entries of one class, in key order.
struct Slice
{
    // Has to stay the first member, because the searches that set begin and end go through it. It
    // is a reference, so the node must outlive the slice and its entries must not change while
    // indices are in use.
    const Entries& entries;
    u32 begin;
    u32 end;

    // Entries are sorted by type index first and key second, so two searches enclose one class:
    // for type index 7 the range runs from (7, 0) up to, but not including, (8, 0). A class
    // without entries gives begin equal to end, and the callers' loops do nothing.
    Slice(const Dynamic& node, u32 typeIndex)
        : entries(node.GetEntries()), begin(entries.LowerBound(Address(typeIndex, Key(0u)))),
          end(entries.LowerBound(Address(typeIndex + 1, Key(0u))))
    {
    }
    Key KeyAt(u32 i) const { return entries.GetKey(i).GetKey(); }
    const Object& ObjectAt(u32 i) const { return *entries.GetValue(i).GetObject(); }
};

// T has to be the value type of the class the slice was opened for, since the cast is not checked.
template <class T> const T& ValueAt(const Slice& slice, u32 i)
{
    return static_cast<const ObjectOf<T>&>(slice.ObjectAt(i)).GetValue();
}

const Dynamic& DynamicAt(const Slice& slice, u32 i) { return static_cast<const Dynamic&>(slice.ObjectAt(i)); }

// Both tests are needed: a nested object may have an ordinary child under the same key, and that
// one must be written.
bool IsKeymap(const Dynamic& node, Key key, const FormatImpl::ExportState& state)
{
    return &node == state.root && key == kKeymapKey;
}

// A missing text and an empty one give the same empty view, so callers cannot tell them apart. The
// view points into the node's own text.
TextView TextOf(const Dynamic& node, Key key)
{
    const TextObject* text = PropertySheet::Format::FindText(node, key);
    return text ? text->GetValue().GetView() : TextView();
}

Value MakeText(TextView text)
{
    return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) TextObject(text)),
                 TextObject::GetTypeIndex());
}

// The innermost open object; the path must hold at least one.
Dynamic& Target(Path path) { return *path.data[path.size - 1]; }

// The type index is half of the address, so a text and a number with the same id are two separate
// entries.
void StoreAt(Path path, TokenType idType, TextView id, Value&& value)
{
    Target(path).OnStoreObject(Address(value.Get<1>(), IdKey(idType, id)), std::move(value.Get<0>()));
}

void WriteEmpty(Data::Encoder& encoder) { WriteLine(encoder, TextView()); }

// The rest of an array-of-objects entry whose line holds its name: the elements in brackets,
// one more level in.
void WriteObjects(const FormatImpl& format, Array<char>& line, const Array<Reference<Dynamic>>& items,
                  const Dynamic& keymap, FormatImpl::ExportState& state, Data::Encoder& encoder)
{
    line.Push(':');
    WriteLine(encoder, line);
    line = state.indent;
    line.Push('[');
    WriteLine(encoder, line);
    // Nested writing takes its depth from the shared indent, so this tab has to be in place before
    // the first element and gone again before the closing bracket, or the following lines would
    // stand at the wrong level.
    state.indent.Push('\t');
    for (const Reference<Dynamic>& element : items)
        format.WriteNode(*element, keymap, state, encoder, ',');
    state.indent.Pop();
    line = state.indent;
    line.Push(TextView("];"));
    WriteLine(encoder, line);
    WriteEmpty(encoder);
}

// Infinities and NaN are written as words, which read back as floats only with their type.
bool NeedsType(const ValueType& type, const Array<char>& text)
{
    // Looking for an "n" is enough, as "inf" and "nan" both have one and written digits, signs and
    // exponents do not. For an array the text is the whole list, so one infinity in "1, inf" gives
    // the entire entry its type. Other types are let through first, because their text may contain
    // the letter anyway.
    if (&type != &kFloat32) return false;
    for (char c : text)
        if (c == 'n') return true;
    return false;
}
} // namespace

StringFormat::StringFormat() : FormatImpl(nullptr)
{
    // The format is its own reader: parsing started on the FormatImpl side calls back into the
    // Interface side of this same object.
    m_reader = this;
    AddSupported(TextObject::GetTypeIndex());
    AddSupported(TextArray::GetTypeIndex());
    AddSupported(DynamicArray::GetTypeIndex());
}

TextView StringFormat::ToQuotedString(const Array<char>& text, Array<char>& scratch)
{
    // Without this case the loop below would find nothing to object to and return the empty text
    // bare, leaving no value between the colon and the semicolon.
    if (text.Empty())
    {
        scratch = TextView("\"\"");
        return scratch.GetView();
    }
    bool bare = true;
    for (char c : text)
        bare =
            bare && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    // The result is a view either of the caller's text or of scratch, so it holds only until one
    // of them changes. For example, "a_1" comes back as it is, while "a b" and "1.5" are quoted in
    // scratch.
    if (bare) return text.GetView();
    Quote(text.GetView(), '"', scratch);
    return scratch.GetView();
}

// Writes texts, then lists of texts, then arrays of objects, then single objects. The result is 1
// only if a text or a list of texts was written; objects and their arrays do not count.
u8 StringFormat::Export(const Dynamic& node, const Dynamic& keymap, ExportState& state,
                        Data::Encoder& encoder) const
{
    const bool headed = state.headed;
    Array<char> line;
    u8 wrote = 0;
    auto begin = [&](Key key)
    {
        line = state.indent;
        // The key is copied into the line at once because the value is then prepared in the same
        // scratch buffer.
        line.Push(MakeKey(keymap, key, state.scratch));
    };

    Slice texts(node, TextObject::GetTypeIndex());
    for (u32 i = texts.begin; i < texts.end; ++i)
    {
        Key key = texts.KeyAt(i);
        // Under a heading the id and type already stand on the object's own line, where the loop
        // over objects below puts them, and would otherwise be written twice.
        if (headed && (key == kIdKey || key == kTypeKey)) continue;
        begin(key);
        line.Push(TextView(": "));
        line.Push(ToQuotedString(ValueAt<Array<char>>(texts, i), state.scratch));
        line.Push(';');
        WriteLine(encoder, line);
        WriteEmpty(encoder);
        wrote = 1;
    }

    Slice lists(node, TextArray::GetTypeIndex());
    for (u32 i = lists.begin; i < lists.end; ++i)
    {
        const Array<Array<char>>& items = ValueAt<Array<Array<char>>>(lists, i);
        begin(lists.KeyAt(i));
        // An untyped "[]" reads back as an empty list of texts, see the second CreateArray, so the
        // short form loses nothing.
        if (items.Empty())
        {
            line.Push(TextView(": [];"));
            WriteLine(encoder, line);
        }
        else
        {
            line.Push(':');
            WriteLine(encoder, line);
            line = state.indent;
            line.Push('[');
            WriteLine(encoder, line);
            for (u32 j = 0; j < items.GetSize(); ++j)
            {
                line = state.indent;
                line.Push('\t');
                line.Push(ToQuotedString(items[j], state.scratch));
                // The last item gets no comma.
                if (j + 1 < items.GetSize()) line.Push(',');
                WriteLine(encoder, line);
            }
            line = state.indent;
            line.Push(TextView("];"));
            WriteLine(encoder, line);
        }
        WriteEmpty(encoder);
        wrote = 1;
    }

    Slice arrays(node, DynamicArray::GetTypeIndex());
    for (u32 i = arrays.begin; i < arrays.end; ++i)
    {
        begin(arrays.KeyAt(i));
        WriteObjects(*this, line, ValueAt<Array<Reference<Dynamic>>>(arrays, i), keymap, state, encoder);
    }

    Slice objects(node, DynamicIndex());
    for (u32 i = objects.begin; i < objects.end; ++i)
    {
        Key key = objects.KeyAt(i);
        // The key map only helps to turn keys into names while writing; OnUnpack sets one up again
        // when the sheet is read.
        if (IsKeymap(node, key, state)) continue;
        const Dynamic& object = DynamicAt(objects, i);
        line = state.indent;
        TextView type = TextOf(object, kTypeKey);
        if (!type.Empty())
        {
            line.Push('@');
            line.Push(WriteTypeName(type, state.scratch));
            line.Push(' ');
        }
        // Objects this format read are stored by position and named by their "id"; a typed
        // one may have none.
        TextView id = TextOf(object, kIdKey);
        // An object with type "door" and id "front" is headed "@door front:". Without an id, the
        // key is written if there is no type or if the key map knows its name. Otherwise the type
        // stands alone, and the pop removes the space after it to give "@door:", which the parser
        // accepts as an entry without an id.
        if (!id.Empty())
            line.Push(WriteName(id, state.scratch));
        else if (type.Empty() || PropertySheet::Format::FindText(keymap, key))
            line.Push(MakeKey(keymap, key, state.scratch));
        else
            line.Pop();
        line.Push(':');
        WriteLine(encoder, line);
        WriteNode(object, keymap, state, encoder, ';');
    }
    return wrote;
}

bool StringFormat::Begin(Dynamic&) const { return true; }

// The "@" type is kept as a text under "type", where Export looks for it. The id is not used here,
// as the parser passes it to Store again.
Value StringFormat::CreateObject(Path, TextView type, TextView) const
{
    auto* object = new (*Strova::Detail::kStandardAllocator) Dynamic();
    Value value(Reference<Object>(object), DynamicIndex());
    if (!type.Empty())
    {
        Reference<Object> text(new (*Strova::Detail::kStandardAllocator) TextObject(type));
        object->OnStoreObject(Address(TextObject::GetTypeIndex(), kTypeKey), std::move(text));
    }
    return value;
}

Value StringFormat::CreateArray(Path, TextView, TokenType tokenType, const Array<TextView>& texts,
                                bool bracketed) const
{
    // Brackets or double quotes make a list, anything else one text. The token type is that of the
    // last item, so it alone decides for an unbracketed series: "[1, 2]" becomes two texts, while
    // "1, 2" becomes the single text "1, 2".
    if (bracketed || tokenType == TokenType::kDoubleQuoted)
    {
        Array<Array<char>> items;
        for (TextView text : texts)
            items.Push(Array<char>(text));
        return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) TextArray(std::move(items))),
                     TextArray::GetTypeIndex());
    }
    Array<char> joined;
    for (u32 i = 0; i < texts.GetSize(); ++i)
    {
        // The parser also splits a value at ">", so "a > b" arrives as two texts and is joined as
        // "a, b".
        if (i) joined.Push(TextView(", "));
        joined.Push(texts[i]);
    }
    return MakeText(joined.GetView());
}

Value StringFormat::CreateArray(Path, TextView type, Array<Value>& objects) const
{
    // Stays true when there are no objects, which is why the test below also looks at the type: an
    // untyped empty array becomes an empty list of texts.
    bool all = true;
    for (const Value& value : objects)
        all = all && value.Get<0>()->Is<Dynamic>();
    if (all && (!objects.Empty() || !type.Empty()))
    {
        Array<Reference<Dynamic>> items;
        for (Value& value : objects)
            items.Push(Reference<Dynamic>(static_cast<Dynamic*>(value.Get<0>().GetObject())));
        return Value(
            Reference<Object>(new (*Strova::Detail::kStandardAllocator) DynamicArray(std::move(items))),
            DynamicArray::GetTypeIndex());
    }
    return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) TextArray()),
                 TextArray::GetTypeIndex());
}

Value StringFormat::CreateObject(Path, TextView, TextView, Dynamic&&) const { return NullValue(); }

Value StringFormat::CreateValue(Path, TextView, TokenType tokenType, TextView text) const
{
    // The type name plays no part here; numbers and words are all kept as text, and a dollar word
    // gets its sign in front.
    if (tokenType != TokenType::kDollarWord) return MakeText(text);
    Array<char> dollar("$");
    dollar.Push(text);
    return MakeText(dollar.GetView());
}

// Values other than property objects go to the address made of their class and id. Objects are
// added in reading order instead, except those whose id is a dollar word for a key still free.
void StringFormat::Store(Path path, TokenType idType, TextView id, Value&& value) const
{
    Object* object = value.Get<0>().GetObject();
    if (!object->Is<Dynamic>())
    {
        StoreAt(path, idType, id, std::move(value));
        return;
    }
    Dynamic& target = Target(path);
    auto& child = *static_cast<Dynamic*>(object);
    // A "$" word is the written form of a key without a name: the object goes back under it,
    // unless a child (the key map, say) holds that key already.
    if (idType == TokenType::kDollarWord)
    {
        const Key key = IdKey(idType, id);
        if (!PropertySheet::Format::FindChild(target, key))
        {
            StoreAt(path, idType, id, std::move(value));
            return;
        }
        // With the key taken, the object is added by position like the others, and without the
        // dollar word as its name.
        id = TextView();
    }
    // Ordinals count from 0 at the root too: its key map is no child of the sheet's.
    const Dynamic* keymap = path.size == 1 ? PropertySheet::Format::FindChild(target, kKeymapKey) : nullptr;
    // The child is borrowed from value, which has not been moved from on this way through and so
    // keeps it alive during the call.
    PropertySheet::Format::AddChildOrdered2(target, target, id, child, keymap);
}

// No class is supported yet at this point; each one is added together with its type by the two Add
// methods.
TypedFormat::TypedFormat() : FormatImpl(nullptr) { m_reader = this; }

// Only the address is kept, so the type must live as long as the format. Its single and array
// classes are both registered because Export writes both.
void TypedFormat::AddValueType(const ValueType& type)
{
    m_valueTypes.Retrieve(Key(std::string_view(type.name))) = &type;
    AddSupported(type.singleIndex());
    AddSupported(type.arrayIndex());
}

void TypedFormat::AddPropertySetType(const PropertySetType& type)
{
    m_propertySetTypes.Retrieve(Key(std::string_view(type.name))) = &type;
    AddSupported(type.singleIndex());
    AddSupported(type.arrayIndex());
}

void TypedFormat::SetTokenDefault(TokenType tokenType, const ValueType& type)
{
    // The kind must lie between word and double-quoted text, as nothing checks it here: word (4)
    // lands in slot 0 and double-quoted text (9) in slot 5.
    m_tokenDefaults[tokenType - TokenType::kWord] = &type;
}

const PropertySetType* TypedFormat::FindPropertySetType(TextView name) const
{
    // The table holds pointers, so the search gives a pointer to a pointer, and it has to be
    // tested before it is followed.
    const PropertySetType* const* found = m_propertySetTypes.SearchValue(Key(std::string_view(name)));
    return found ? *found : nullptr;
}

const ValueType* TypedFormat::FindValueType(TextView name) const
{
    const ValueType* const* found = m_valueTypes.SearchValue(Key(std::string_view(name)));
    return found ? *found : nullptr;
}

// Null both for kinds outside the table and for slots nobody has set; the callers then answer with
// NullValue.
const ValueType* TypedFormat::TokenDefault(TokenType tokenType) const
{
    if (tokenType < TokenType::kWord || tokenType > TokenType::kDoubleQuoted) return nullptr;
    return m_tokenDefaults[tokenType - TokenType::kWord];
}

// Fixes for one export which classes go without "@". With explicitTypes set the list stays empty
// and every class is named. The flag is read only here, so changing it later does not affect a
// state already made.
Reference<FormatImpl::ExportState> TypedFormat::PrepareExport() const
{
    auto* state = new (*Strova::Detail::kStandardAllocator) ExportStateX();
    Reference<ExportState> hold(state);
    if (!explicitTypes)
    {
        // Called just to add the index: Export asks only whether a class is in the list.
        state->implicitTypes.Retrieve(kDynamic.singleIndex());
        state->implicitTypes.Retrieve(kDynamic.arrayIndex());
        // Key32 is left out: "$" and hex digits alone read back as bytes.
        for (const ValueType* type : {&kString, &kFloat32, &kInt32, &kArchive})
        {
            state->implicitTypes.Retrieve(type->singleIndex());
            state->implicitTypes.Retrieve(type->arrayIndex());
        }
    }
    return hold;
}

void TypedFormat::OnSetProperty2(Address address, const void* value)
{
    // The value comes without a type, so the address must match in both class and key before it
    // may be read as a bool.
    if (address == Address(Data::Detail::TypeIndexOf<bool>(), kExplicitTypesKey))
        explicitTypes = *static_cast<const bool*>(value);
}

u8 TypedFormat::Export(const Dynamic& node, const Dynamic& keymap, ExportState& base,
                       Data::Encoder& encoder) const
{
    // Relies on the state having come from PrepareExport of this class.
    auto& state = static_cast<ExportStateX&>(base);
    Array<char> line;
    u8 wrote = 0;
    // "@" and the type's name, unless the class is written without it.
    auto begin = [&](TextView typeName, u32 typeIndex, Key key, bool typed)
    {
        line = state.indent;
        if (typed || state.implicitTypes.Search(typeIndex) < 0)
        {
            line.Push('@');
            line.Push(WriteTypeName(typeName, state.scratch));
            line.Push(' ');
        }
        line.Push(MakeKey(keymap, key, state.scratch));
    };

    for (u32 t = 0; t < m_valueTypes.GetSize(); ++t)
    {
        const ValueType& type = *m_valueTypes.GetValue(t);
        Slice singles(node, type.singleIndex());
        for (u32 i = singles.begin; i < singles.end; ++i)
        {
            // The text is made before the line is begun, because NeedsType has to see it to decide
            // on the prefix.
            Array<char> value = type.writeOne(singles.ObjectAt(i));
            begin(type.name, type.singleIndex(), singles.KeyAt(i), NeedsType(type, value));
            line.Push(TextView(": "));
            line.Push(value.GetView());
            line.Push(';');
            WriteLine(encoder, line);
            WriteEmpty(encoder);
            wrote = 1;
        }
        Slice arrays(node, type.arrayIndex());
        for (u32 i = arrays.begin; i < arrays.end; ++i)
        {
            Array<char> items = type.writeMany(arrays.ObjectAt(i));
            // An empty array tells nothing of its type, so it always names it.
            begin(type.name, type.arrayIndex(), arrays.KeyAt(i), items.Empty() || NeedsType(type, items));
            line.Push(TextView(": ["));
            line.Push(items.GetView());
            line.Push(TextView("];"));
            WriteLine(encoder, line);
            WriteEmpty(encoder);
            wrote = 1;
        }
    }

    for (u32 t = 0; t < m_propertySetTypes.GetSize(); ++t)
    {
        const PropertySetType& type = *m_propertySetTypes.GetValue(t);
        Slice objects(node, type.singleIndex());
        for (u32 i = objects.begin; i < objects.end; ++i)
        {
            Key key = objects.KeyAt(i);
            if (IsKeymap(node, key, state)) continue;
            // Objects are headed by their key, since Store filed them under the key of their id
            // and not by position.
            begin(type.name, type.singleIndex(), key, false);
            line.Push(':');
            WriteLine(encoder, line);
            WriteNode(DynamicAt(objects, i), keymap, state, encoder, ';');
        }
        Slice arrays(node, type.arrayIndex());
        for (u32 i = arrays.begin; i < arrays.end; ++i)
        {
            const Array<Reference<Dynamic>>& items = ValueAt<Array<Reference<Dynamic>>>(arrays, i);
            begin(type.name, type.arrayIndex(), arrays.KeyAt(i), items.Empty());
            // Written as "@", the type's name, the key and "[]". The parser passes that to the
            // CreateArray for texts with no texts, which finds no value type of that name and lets
            // the property set type make the empty array.
            if (items.Empty())
            {
                line.Push(TextView(": [];"));
                WriteLine(encoder, line);
                continue;
            }
            WriteObjects(*this, line, items, keymap, state, encoder);
        }
    }
    return wrote;
}

bool TypedFormat::Begin(Dynamic&) const { return true; }

// An unknown or absent type name gives an object of the default type, and the name itself is not
// kept.
Value TypedFormat::CreateObject(Path, TextView type, TextView) const
{
    const PropertySetType* found = FindPropertySetType(type);
    return (found ? found : m_defaultPropertySetType)->create();
}

Value TypedFormat::CreateArray(Path, TextView type, TokenType tokenType, const Array<TextView>& texts,
                               bool) const
{
    // A named value type comes first, even for an empty list. Brackets make no difference here:
    // "1, 2" and "[1, 2]" are parsed alike.
    if (const ValueType* found = FindValueType(type)) return found->parseMany(tokenType, texts);
    if (texts.Empty())
    {
        // The written form of an empty array of objects.
        if (const PropertySetType* objects = FindPropertySetType(type))
        {
            Array<Value> none;
            return objects->makeArray(none);
        }
        return NullValue();
    }
    // The kind of the last item stands for the whole list, so "1, 2.5" goes by the default for
    // reals.
    const ValueType* fallback = TokenDefault(tokenType);
    return fallback ? fallback->parseMany(tokenType, texts) : NullValue();
}

Value TypedFormat::CreateArray(Path, TextView type, Array<Value>& objects) const
{
    const PropertySetType* found = FindPropertySetType(type);
    return (found ? found : m_defaultPropertySetType)->makeArray(objects);
}

Value TypedFormat::CreateObject(Path, TextView, TextView, Dynamic&&) const { return NullValue(); }

Value TypedFormat::CreateValue(Path, TextView type, TokenType tokenType, TextView text) const
{
    const ValueType* found = FindValueType(type);
    // The token's kind decides only where the name is absent or not a known value type.
    if (!found) found = TokenDefault(tokenType);
    return found ? found->parseOne(tokenType, text) : NullValue();
}

// Objects and plain values alike go to the address of their class and id; reading order is not
// recorded.
void TypedFormat::Store(Path path, TokenType idType, TextView id, Value&& value) const
{
    StoreAt(path, idType, id, std::move(value));
}
} // namespace Strova::File::PropertySheet
