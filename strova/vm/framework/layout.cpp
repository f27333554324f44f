/*
 * Builds a tree of toolkit objects from a property sheet by answering the reader's callbacks.
 * CreateLayout resolves the path, registers the file with the resource pool and the development
 * client, and runs the shared reader with a new root as the target. Layout creates a value for
 * each item, and Store places it in the enclosing object: layout keywords change that object,
 * objects become its children, and other values go into its property bag. Style names are only
 * recorded while reading; End resolves them in a pass over the finished tree. The context of the
 * current read sits in the one static Layout, where CreateObject finds it.
 */
#include "strova/vm/framework/layout.h"
#include "strova/vm/framework/confined_paths.h"

#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/desktop.h"
#include "strova/glx/object.h"
#include "strova/glx/style.h"
#include "strova/glx/style_sheet.h"
#include "strova/system/files/file_system.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/executable.h"
#include "strova/vm/library/host_link.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace Strova::RAZ
{
namespace
{
using namespace File::PropertySheet;
using KeyBox = ObjectOf<Key>;
using KeysBox = ObjectOf<Array<Key>>;
using TextBox = ObjectOf<Array<char>>;
using StyleList = ObjectOf<Array<Reference<Style, true>>>;
using Strova::Detail::TakeTypeIndex;
using TextView = ArrayViewOfType<const char>;

template <class T> u32 IndexOf() { return Data::Detail::TypeIndexOf<T>(); }
Key KeyOf(TextView text) { return Key(Djb2(std::string_view(text.data, text.size))); }
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }
// An absent object can appear as a null pointer or as the shared null instance, and upward walks
// have to stop at both.
bool IsNull(const RAZ::Object* object) { return !object || object == Strova::Detail::NullInstance<RAZ::Object>::instance; }

template <class T> T* Find(const Data::Dynamic& table, Key key)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(Address(IndexOf<T>(), key), found);
    // The class is checked before the cast, so an entry of another class counts as absent. The
    // pointer is borrowed from the table and lasts only as long as the entry.
    return found && found->Is<T>() ? static_cast<T*>(found) : nullptr;
}

// Positioning, first orientation, second orientation.
struct Alignment
{
    u8 positioning, first, second;
};
struct AlignRow
{
    Key word;
    Alignment alignment;
};

// Words and their orientation; any other word is near.
u8 PositionOf(Key word)
{
    static constexpr std::pair<Key, u8> kPositionIDs[] = {
        {Key("fit"), 3}, {Key("auto"), 0}, {Key("near"), 0}, {Key("center"), 1}, {Key("far"), 2}};
    for (const auto& [key, orientation] : kPositionIDs)
        if (key == word) return orientation;
    return 0;
}
u8 FlowOf(Key word)
{
    // Each word has a bit of its own, so a list can be combined by or: "y" with "wrap" gives 1 | 8
    // = 9. An unknown word adds nothing.
    static constexpr std::pair<Key, u8> kFlowIDs[] = {{Key("y"), 1}, {Key("invert"), 2}, {Key("center"), 4}, {Key("wrap"), 8}};
    for (const auto& [key, bits] : kFlowIDs)
        if (key == word) return bits;
    return 0;
}
// Any other word is the first row.
Alignment AlignOf(Key word)
{
    // In the nine rows from "top-left" to "bottom-right" positioning is 1, the first orientation
    // runs across and the second runs down, each with 0, 1, 2 for near, center, far. "right" is
    // {1, 2, 1}: far across, centered down.
    static constexpr AlignRow kAlignIDs[] = {
        {Key("inline"), {0, 0, 3}},     {Key("float"), {1, 3, 3}},     {Key("absolute"), {2, 0, 0}},
        {Key("inline-flex"), {0, 3, 3}}, {Key("top-left"), {1, 0, 0}}, {Key("top"), {1, 1, 0}},
        {Key("top-right"), {1, 2, 0}},  {Key("left"), {1, 0, 1}},      {Key("center"), {1, 1, 1}},
        {Key("right"), {1, 2, 1}},      {Key("bottom-left"), {1, 0, 2}}, {Key("bottom"), {1, 1, 2}},
        {Key("bottom-right"), {1, 2, 2}},
    };
    for (const AlignRow& row : kAlignIDs)
        if (row.word == word) return row.alignment;
    // The fallback is taken by place in the table, so "inline" has to stay the first row.
    return kAlignIDs[0].alignment;
}

Alignment AlignmentOf(const RAZ::Object& object)
{
    // Three two-bit fields share the byte, positioning lowest. A value of 25 is 1 + (2 << 2) + (1
    // << 4) and unpacks to {1, 2, 1}.
    const u8 flags = object.layoutData.alignFlags;
    return {static_cast<u8>(flags & 3), static_cast<u8>((flags >> 2) & 3), static_cast<u8>((flags >> 4) & 3)};
}
void Apply(RAZ::Object& object, const Alignment& a) { object.SetAlignment(a.positioning, a.first, a.second); }

// A style whose own key is k in the object's local list, then its ancestors', nearest first.
const Style* FindStyle(const RAZ::Object& object, Key k)
{
    // The nearest definition shadows those further up, and within one list the first style with
    // the key wins. The list sits under the key that Store uses for items without an id.
    for (const RAZ::Object* at = &object; !IsNull(at); at = &at->GetParent())
        if (const StyleList* list = Find<StyleList>(*at, Key(5381u)))
            for (const Reference<Style, true>& style : list->GetValue())
                if (style->key == k) return style.Get();
    return nullptr;
}

void ApplyNamedStyle(RAZ::Object& object)
{
    // The single name and the list of names are stored under different types, so an object can
    // carry both. The single name is looked at first and then decides alone.
    if (const KeyBox* name = Find<KeyBox>(object, Key("style")))
    {
        const Style* found = FindStyle(object, name->GetValue());
        object.SetStyle(found ? *found : NullStyle());
        return;
    }
    const KeysBox* names = Find<KeysBox>(object, Key("style"));
    // Without a usable name the object's style is left as it is, which preserves one set directly
    // by an unnamed Style block.
    if (!names || names->GetValue().GetSize() == 0) return;
    const Array<Key>& keys = names->GetValue();
    // Only the first key is searched through the ancestors. The rest descend from the style found:
    // for "button", "hover" the style "button" is looked up, then its child "hover" is taken.
    const Style* style = FindStyle(object, keys[0]);
    // A name that is not found ends in the null style, so the loop below needs no null check.
    if (!style) style = &NullStyle();
    for (u32 i = 1; i < keys.GetSize(); ++i)
        style = style->QueryChildByID(keys[i], &NullStyle());
    object.SetStyle(*style);
}

// The style pass: the object, then every object below it depth first in child order.
void Recurse(RAZ::Object& object)
{
    ApplyNamedStyle(object);
    // Children that are not RAZ objects are skipped together with everything below them. The
    // recursion goes as deep as the tree.
    for (Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        if (child->Is<RAZ::Object>()) Recurse(static_cast<RAZ::Object&>(*child));
}

RAZ::Object& PlainObject(VM::Context&)
{
    RAZ::Object* made = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    // The reference that LayoutObjects promises to the caller; whoever receives the object has to
    // release it.
    made->RetainAtomic();
    return *made;
}
RAZ::Object* NoKind(VM::Context&, Key) { return nullptr; }

GLXVM::LayoutObjects& Objects()
{
    // Created on the first call, so an installation during static initialisation does not depend
    // on the order of the source files.
    static GLXVM::LayoutObjects objects{&PlainObject, &NoKind};
    return objects;
}

// Turns the reader's callbacks into toolkit objects, styles and texts.
class Layout final : public Interface
{
public:
    Layout() { RetainAtomic(); } // static: never released to zero

    bool Begin(Data::Dynamic& target) const override { return target.Is<RAZ::Object>(); }
    void End(Data::Dynamic& target) const override
    {
        // Styles are resolved only now because a Style block may come after the objects that name
        // it, and because the search needs the parent links in place.
        if (target.Is<RAZ::Object>()) Recurse(static_cast<RAZ::Object&>(target));
    }

    Value CreateObject(Path, TextView type, TextView id) const override
    {
        // "State", "Style" and "Text" are compared before the installed kinds are asked, so a
        // widget kind with one of these names cannot be reached from a layout.
        const Key kind = KeyOf(type);
        if (kind == Key("State")) return Value(Reference<Strova::Object>(Style::CreateState(1.0f, KeyOf(id))), IndexOf<Style>());
        if (kind == Key("Style"))
            return Value(Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Style(1.0f, KeyOf(id))), IndexOf<Style>());
        // Only a holder at this point: the content of the block is not read yet. Store makes the
        // real Text from it later.
        if (kind == Key("Text"))
            return Value(Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Detail::PreCompiledResource(Key("Text"))),
                         IndexOf<Detail::PreCompiledResource>());
        // An installed kind is asked for only with both a type name and a context. Without a
        // context a bare toolkit object is made, since the installed functions need one; an
        // unknown type name gives the plain object.
        RAZ::Object* made = type.size && context ? Objects().kind(*context, kind) : nullptr;
        if (!made && !context) return Value(Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object()), IndexOf<RAZ::Object>());
        if (!made) made = &Objects().plain(*context);
        // Made with a reference of their own, which the value takes over.
        Value value(Reference<Strova::Object>(made), IndexOf<RAZ::Object>());
        made->ReleaseAtomic();
        return value;
    }

    const Interface& GetInterface(Value& value) const override
    {
        // Chooses who reads the inside of the block: toolkit objects stay with this interface,
        // styles and states go to the style sheet, the rest, Text included, to the resource
        // reader. If the wanted reader is not set up, the next choice takes over.
        Strova::Object* object = value.Get<0>().GetObject();
        if (object && object->Is<RAZ::Object>()) return *this;
        if (value.Get<1>() == IndexOf<Style>() && Detail::istylesheet) return *Detail::istylesheet;
        return Detail::iresource ? static_cast<const Interface&>(*Detail::iresource) : *this;
    }

    Value CreateArray(Path path, TextView type, TokenType tokenType, const Array<TextView>& texts, bool bracketed) const override
    {
        // Without the resource reader the value is empty and has type 0. Store files such a value
        // as the shared null object unless its id is a layout property.
        if (!Detail::iresource) return Value(Reference<Strova::Object>(), 0u);
        return Detail::iresource->CreateArray(path, type, tokenType, texts, bracketed);
    }
    using Interface::CreateArray;
    using Interface::CreateObject;

    Value CreateValue(Path path, TextView type, TokenType tokenType, TextView text) const override
    {
        if (!Detail::iresource) return Value(Reference<Strova::Object>(), 0u);
        return Detail::iresource->CreateValue(path, type, tokenType, text);
    }

    void Store(Path path, TokenType, TextView id, Value&& value) const override
    {
        // The last element of the path is the enclosing item. Only RAZ objects take values here;
        // for anything else the value is dropped.
        if (path.size == 0 || !path.data[path.size - 1]->Is<RAZ::Object>()) return;
        RAZ::Object& parent = static_cast<RAZ::Object&>(*path.data[path.size - 1]);
        // Borrowed: the value keeps the item alive for the length of this call.
        Strova::Object* item = value.Get<0>().GetObject();
        const u32 kind = value.Get<1>();
        // Layout properties are tested before the kind of the item, so their names are reserved.
        // An object block with the id "clip" is consumed here and does not become a child.
        if (id.size && StoreProperty(parent, KeyOf(id), item)) return;
        // Items without an id share one key, kept apart in the bag by their types.
        const Key key = id.size ? KeyOf(id) : Key(5381u);
        if (item && item->Is<RAZ::Object>())
        {
            RAZ::Object& child = static_cast<RAZ::Object&>(*item);
            child.SetID(key);
            child.SetParent(parent);
        }
        else if (item && kind == IndexOf<Style>())
        {
            Style& style = static_cast<Style&>(*item);
            // An unnamed style belongs to the enclosing object itself and is set at once. A named
            // one only joins the object's local list, where FindStyle can reach it from this
            // object and those below.
            if (!id.size)
            {
                parent.SetStyle(style);
                return;
            }
            StyleList* list = Find<StyleList>(parent, Key(5381u));
            if (!list)
            {
                list = new (*Strova::Detail::kStandardAllocator) StyleList();
                // The parent's bag holds the list from here on, which keeps the raw pointer usable
                // for the push after the temporary reference is gone.
                parent.OnStoreObject(Address(IndexOf<StyleList>(), Key(5381u)), Reference<Strova::Object>(list));
            }
            list->GetValue().Push(Reference<Style, true>(&style));
        }
        else if (item && item->Is<Detail::PreCompiledResource>())
        {
            // Other kinds of precompiled resources are dropped without an error.
            if (static_cast<Detail::PreCompiledResource*>(item)->kind != Key("Text")) return;
            // A Text block without a "value" gives an empty text.
            const TextBox* box = Find<TextBox>(*static_cast<Data::Dynamic*>(item), Key("value"));
            Array<char> bytes = box ? box->GetValue() : Array<char>();
            // Trailing zero characters would count as part of the text, so "ab" followed by two
            // zeros is cut to a length of 2 before the conversion.
            while (bytes.GetSize() && bytes[bytes.GetSize() - 1] == '\0')
                bytes.SetSize(bytes.GetSize() - 1);
            Reference<Text> text(new (*Strova::Detail::kStandardAllocator) Text());
            text->SetValue(ToWString(bytes.GetView()));
            text->SetClip(0);
            parent.OnStoreObject(Address(IndexOf<Text>(), key), Reference<Strova::Object>(text.Get()));
        }
        else
            parent.OnStoreObject(Address(kind, key), Reference<Strova::Object>(item ? item : &Strova::Detail::gNullObject));
    }

    // The layout properties; true when the key is one (whatever its value).
    static bool StoreProperty(RAZ::Object& parent, Key key, Strova::Object* item)
    {
        // The chain below must have a branch for every key listed here. Its last branch treats
        // whatever is not "autofit" as "clip", so a new key without a branch of its own would
        // change clipping.
        static constexpr Key kProperties[] = {Key("id"), Key("style"), Key("align"), Key("position"),
                                              Key("flow"), Key("autofit"), Key("clip")};
        bool known = false;
        for (Key k : kProperties)
            known = known || k == key;
        if (!known) return false;
        // A property is written as one word or as a list of words. Any other item leaves both
        // pointers null: the key is still consumed, but the object does not change.
        const KeyBox* word = item && item->Is<KeyBox>() ? static_cast<KeyBox*>(item) : nullptr;
        const Array<Key>* words = item && item->Is<KeysBox>() ? &static_cast<KeysBox*>(item)->GetValue() : nullptr;
        const bool listed = words && words->GetSize();
        if (key == Key("id"))
        {
            if (word) parent.SetID(word->GetValue());
        }
        else if (key == Key("style"))
        {
            // Stored under the type of its own box, single or list, because ApplyNamedStyle
            // queries the two types separately.
            if (word || listed) parent.OnStoreObject(Address(item->GetClass().GetTypeIndex(), Key("style")), Reference<Strova::Object>(item));
        }
        else if (key == Key("align"))
        {
            if (word) Apply(parent, AlignOf(word->GetValue()));
        }
        else if (key == Key("position"))
        {
            // Starts from the present alignment so that the positioning survives. The order in the
            // file therefore counts: "center" as align, then "far" as position, gives {1, 2, 1},
            // while an align that comes later replaces all three parts.
            Alignment a = AlignmentOf(parent);
            // A single word sets only the first orientation. In a list, even places go to the
            // first and odd ones to the second: "near", "far" gives 0 and 2, and a third word
            // would overwrite the first.
            if (word)
                a.first = PositionOf(word->GetValue());
            else if (listed)
                for (u32 i = 0; i < words->GetSize(); ++i)
                    (i % 2 ? a.second : a.first) = PositionOf((*words)[i]);
            if (word || listed) Apply(parent, a);
        }
        else if (key == Key("flow"))
        {
            if (word) parent.SetFlow(FlowOf(word->GetValue()));
            // Tested for presence and not for content, so an empty list sets the flow to 0.
            if (words)
            {
                u8 bits = 0;
                for (Key w : *words)
                    bits = static_cast<u8>(bits | FlowOf(w));
                parent.SetFlow(bits);
            }
        }
        else
        {
            // One word applies to both directions. A list uses its first and last entries, so
            // "true", "false" gives true and false, and a list of one sets both alike. Any word
            // other than "true" reads as false.
            bool first = false, last = false;
            if (word) first = last = word->GetValue() == Key("true");
            if (listed)
            {
                first = (*words)[0] == Key("true");
                last = (*words)[words->GetSize() - 1] == Key("true");
            }
            if (!word && !listed) return true;
            if (key == Key("autofit"))
                parent.EnableAutoFit(first, last, true);
            else
                parent.EnableClip(first, last);
        }
        return true;
    }

    // Borrowed from the caller of CreateLayout, which sets it before starting the reader. Null
    // until then, and CreateObject handles that case.
    mutable VM::Context* context = nullptr;
    mutable const Array<wchar_t>* path = nullptr;
};

Layout kLayoutFormat;

using ErrorRecord = VM::Detail::ErrorRecord;

// The pool's object for a layout file: its last error, which the development client reads.
class TrackingToken final : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    // Starting at the shared empty record lets the call operator dereference the error without a
    // check, even when nothing has gone wrong yet.
    TrackingToken() : error(&Null()) { m_class = &kObjectType; }

    Strova::Object& operator()(Key, Strova::Object&) override { return *error; }

    static ErrorRecord& Null()
    {
        static ErrorRecord* s_null = [] {
            ErrorRecord* record = new (*Strova::Detail::kStandardAllocator) ErrorRecord();
            // This extra reference is not given back, so the record outlives every token that
            // points to it, also while the program shuts down.
            record->RetainAtomic();
            return record;
        }();
        return *s_null;
    }

    Reference<ErrorRecord> error;
};
const ObjectClass TrackingToken::kObjectType{&Strova::Object::kObjectType, &RunTimeTypeIndex<TrackingToken>::value,
                                             "GLXVM::TrackingToken", Key("GLXVM::TrackingToken")};

// A record of the reader (u32 line, u16 length, message) becomes the token's last error.
class ErrorHandler final : public File::ErrorHandler
{
public:
    // Both are borrowed, so the token and the path have to outlive the handler. In CreateLayout
    // they are locals declared before it.
    ErrorHandler(TrackingToken& token, const Array<wchar_t>& path) : token(&token), path(&path) {}
    void OnError(ArrayViewOfType<const u8> message) const override
    {
        // Four bytes of line and two of length come before the text; a shorter record cannot be
        // decoded and is ignored.
        if (message.size < 6) return;
        u32 line = 0;
        u16 length = 0;
        // Copied bytewise because the message is raw bytes with no promise of alignment.
        std::memcpy(&line, message.data, 4);
        std::memcpy(&length, message.data + 4, 2);
        // The stated length is limited to the bytes that arrived: a 16-byte message claiming 40
        // characters yields 10.
        const u32 n = std::min<u32>(length, message.size - 6);
        Reference<ErrorRecord> record(new (*Strova::Detail::kStandardAllocator) ErrorRecord(
            VM::Detail::ErrorTuple(*path, line, Array<char>("parse"),
                                   Array<char>(TextView(reinterpret_cast<const char*>(message.data + 6), n)))));
        token->error = record;
    }

    TrackingToken* token;
    const Array<wchar_t>* path;
};

// The format of layout files, made on first use and kept for the program.
File::PropertySheet::CustomFormat& LayoutReader()
{
    static Reference<CustomFormat> format = [] {
        const u32 types[1] = {IndexOf<RAZ::Object>()};
        return CreateFormat(kLayoutFormat, ArrayViewOfType<const u32>(types, 1));
    }();
    return *format;
}

// Absolute and embedded paths stand as they are; others are taken beside the base.
Array<wchar_t> Resolve(ArrayViewOfType<const wchar_t> base, const Array<wchar_t>& path)
{
    if (path.GetSize() && (path[0] == L'/' || path[0] == L':')) return path;
    return File::ResolveRelativePath(base, path.GetView());
}
} // namespace
} // namespace Strova::RAZ

namespace Strova::GLXVM
{
LayoutObjects InstallLayoutObjects(const LayoutObjects& objects) { return std::exchange(RAZ::Objects(), objects); }

File::PropertySheet::Interface& GetLayoutInterface() { return RAZ::kLayoutFormat; }

Reference<RAZ::Object> CreateLayout(VM::Context& context, const Array<wchar_t>& path)
{
    using namespace RAZ;
    // Outside a run there is no current source: the program's own file stands for it.
    ArrayViewOfType<const wchar_t> source = context.GetCurrentSource();
    const Array<Array<wchar_t>>& files = context.GetExecutable().files;
    if (source.size == 0 && files.GetSize()) source = files[0].GetView();
    const Array<wchar_t> resolved = Resolve(Get<0>(File::SplitFilename(source)), path);
    Strova::Object* stored = nullptr;
    context.OnQueryObject(Address(IndexOf<IDE::Client>(), Key(5381u)), stored);
    // A context without a development client, or with another class under the key, gets the null
    // client, so the calls below need no check.
    IDE::Client& client = stored && stored->Is<IDE::Client>() ? static_cast<IDE::Client&>(*stored) : IDE::Client::GetNull();
    u64 time = 0;
    System::GetFileTime(resolved.GetView(), time);

    File::ResourcePool& pool = Core::desktop->pool;
    Reference<TrackingToken> token(new (*Strova::Detail::kStandardAllocator) TrackingToken());
    // The file is registered before it is read, so the pool and the client know it even when
    // reading fails.
    pool.InsertToken(resolved.GetView(), time, IndexOf<TrackingToken>(), *token);
    client.AddFile(resolved.GetView(), *token);

    // Made with a reference of its own, which the returned one takes over.
    RAZ::Object& root = Objects().plain(context);
    Reference<RAZ::Object> hold(&root);
    root.ReleaseAtomic();
    // Set before the reader starts, because CreateObject needs the context from the first object
    // on.
    kLayoutFormat.context = &context;
    kLayoutFormat.path = &resolved;
    const ErrorHandler errors(*token, resolved);

    File::FileSystem& fileSystem = pool.GetFileSystem();
    // Held until the function returns, across opening and parsing. The locator below is declared
    // later and therefore detached first, while the lock is still held.
    File::FileSystem::Lock lock(fileSystem);
    const File::WView folder = Get<0>(File::SplitFilename(resolved.GetView()));
    // The layout's own folder becomes a search location for the length of the read.
    Reference<File::FileSystem::Locator> beside = File::CreateSearchPath(folder, Key(5381u));
    File::FileSystem::ScopedLocator attached(lock, *beside, false);
    // A confined context reads its own content and embedded items only; anything else is no bytes.
    Array<u8> bytes;
    // When reading is refused the bytes stay empty and the reader still runs, so the caller gets a
    // bare root and not null.
    if (MayRead(&context, resolved.GetView()))
    {
        // Open works on a copy, so that resolved, which the error handler points to, stays
        // unchanged.
        Array<wchar_t> opened = resolved;
        u64 fileTime = 0;
        Key key;
        bytes = fileSystem.Open(lock, opened, fileTime, key).ReadAll();
    }
    File::PropertySheet::CustomFormat& reader = LayoutReader();
    reader.OnReset(root);
    reader.OnUnpack(bytes.GetView(), root, errors);
    return hold;
}
} // namespace Strova::GLXVM
