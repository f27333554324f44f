/*
 * Turns style sheet text into a tree of Style objects, shares the sheets through the resource pool
 * and reads them again in place when their file changes. Retrieval goes through the pool to
 * StyleSheet::Open, which creates the sheet and calls Read; the reader format is given the sheet
 * to fill, and an include arriving in OnStoreObject starts a nested retrieval. The lists of opened
 * sheets and of sheets being read are shared by these steps: they keep a new sheet alive and
 * expose include cycles. Refresh repeats Read on the same objects and then reapplies their styles
 * to the widgets.
 */
#include "strova/glx/style_sheet.h"

#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/vm/compiler/ide_client.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Strova::RAZ
{
namespace Detail
{
const ObjectClass PreCompiledResource::kObjectType(&Data::Dynamic::kObjectType,
                                                   &RunTimeTypeIndex<PreCompiledResource>::value,
                                                   "RAZ::Detail::PreCompiledResource",
                                                   Key("RAZ::Detail::PreCompiledResource"));

ResourceConverters g_resourceconverters;
ResourceParser* iresource = nullptr;
StyleSheetParser* istylesheet = nullptr;
File::PropertySheet::CustomFormat* g_stylesheetformat = nullptr;

PreCompiledResource::PreCompiledResource(Key resourceKind) : kind(resourceKind) { m_class = &kObjectType; }

namespace
{
using Value = ResourceParser::Value;
using TokenType = ResourceParser::TokenType;
using TextView = ResourceParser::TextView;

Key KeyOfText(TextView text) { return Key(std::string_view(text.data, text.size)); }

// The type index travels with the object because Store builds the address from it and GetInterface
// picks the next parser by it.
template <class T> Value Made(T* object)
{
    return Value(Reference<Strova::Object>(object), Data::Detail::TypeIndexOf<T>());
}
template <class T, class... A> Value MakeValue(A&&... args)
{
    return Made(new (*Strova::Detail::kStandardAllocator) ObjectOf<T>(std::forward<A>(args)...));
}

Array<char> Terminated(TextView text)
{
    Array<char> copy(text);
    copy.Push('\0');
    return copy;
}

bool IsWord(TokenType t) { return t == TokenType::kWord || t == TokenType::kSingleQuoted; }
bool IsNumber(TokenType t) { return t == TokenType::kInteger || t == TokenType::kReal; }

// Counts readings, so inheritance knows which clones an earlier reading made.
u32 g_readings = 0;

// Sheets made by Open until the pool holds them: reading retains and releases the root.
Array<Reference<StyleSheet, false>>& Opened()
{
    static Array<Reference<StyleSheet, false>> opened;
    return opened;
}
// The sheets being read, innermost last, each with the file it came from (none when refreshed).
struct Reading
{
    StyleSheet* sheet;
    Array<wchar_t> file;
};
std::vector<Reading>& BeingRead()
{
    static std::vector<Reading> reading;
    return reading;
}
// Ties a list entry to a block, so nested includes push and pop in strict order. Copying is barred
// because each copy would pop once more.
class ReadingScope
{
public:
    ReadingScope(StyleSheet& sheet, WView file) { BeingRead().push_back(Reading{&sheet, Array<wchar_t>(file)}); }
    ~ReadingScope() { BeingRead().pop_back(); }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;
};
bool IsBeingRead(const Strova::Object* sheet)
{
    for (const Reading& r : BeingRead())
        if (r.sheet == sheet) return true;
    return false;
}
// The sheet being read from the file, or null. Locators answer one file to many names (a
// search path any path ending in it, the program's resources any folder before the name).
StyleSheet* ReadFrom(WView file)
{
    // A refreshed sheet is listed with an empty file, which the size test keeps from matching any
    // path.
    for (const Reading& r : BeingRead())
        if (r.file.GetSize() && r.file.GetView() == file) return r.sheet;
    return nullptr;
}

// Drops the hold that Open took, once the pool has handed the sheet back and so holds it itself.
// The loop runs backwards so that a removal does not disturb the indices still to be visited.
void Settle(const Strova::Object* made)
{
    // Another name of a sheet still being read: that reading still holds it.
    if (IsBeingRead(made)) return;
    Array<Reference<StyleSheet, false>>& opened = Opened();
    for (u32 i = opened.GetSize(); i-- > 0;)
        if (opened[i].GetObject() == made) opened.Remove(i);
}
} // namespace

bool ResourceParser::Begin(Data::Dynamic&) const { return true; }

Value ResourceParser::CreateObject(Path, TextView, TextView) const
{
    return Made(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
}

// The token type picks the element type for the whole array: words become keys, integers and reals
// both become floats, double-quoted texts become zero-terminated strings. Any other token yields
// type index 0, which Store ignores.
Value ResourceParser::CreateArray(Path, TextView, TokenType tokenType, const Array<TextView>& texts, bool) const
{
    if (IsWord(tokenType))
    {
        Array<Key> keys;
        for (const TextView& t : texts)
            keys.Push(KeyOfText(t));
        return MakeValue<Array<Key>>(std::move(keys));
    }
    if (IsNumber(tokenType))
    {
        Array<float> numbers;
        for (const TextView& t : texts)
            numbers.Push(ToFloat(t));
        return MakeValue<Array<float>>(std::move(numbers));
    }
    if (tokenType == TokenType::kDoubleQuoted)
    {
        Array<Array<char>> strings;
        for (const TextView& t : texts)
            strings.Push(Terminated(t));
        return MakeValue<Array<Array<char>>>(std::move(strings));
    }
    return Value(Reference<Strova::Object>(), 0);
}

// Only data maps are kept, so the result can be shorter than the list that was read.
Value ResourceParser::CreateArray(Path, TextView, Array<Value>& objects) const
{
    Array<Reference<Data::Dynamic, false>> held;
    for (Value& v : objects)
    {
        Strova::Object* o = v.Get<0>().GetObject();
        if (o->Is<Data::Dynamic>()) held.Push(Reference<Data::Dynamic, false>(static_cast<Data::Dynamic*>(o)));
    }
    return MakeValue<Array<Reference<Data::Dynamic, false>>>(std::move(held));
}

Value ResourceParser::CreateValue(Path, TextView, TokenType tokenType, TextView text) const
{
    if (IsWord(tokenType)) return MakeValue<Key>(KeyOfText(text));
    if (IsNumber(tokenType))
    {
        // A single number is stored as an array of one, so a lone 5 and the pair 5 8 have the same
        // type, and a lookup by type and name finds either.
        Array<float> one;
        one.Push(ToFloat(text));
        return MakeValue<Array<float>>(std::move(one));
    }
    if (tokenType == TokenType::kDoubleQuoted) return MakeValue<Array<char>>(Terminated(text));
    return Value(Reference<Strova::Object>(), 0);
}

// The innermost open object, the last on the path, receives the value. Its address joins type and
// name, so a key and a number array under one name are two entries. Type index 0 or an empty path
// stores nothing.
void ResourceParser::Store(Path path, TokenType, TextView id, Value&& value) const
{
    const u32 type = value.Get<1>();
    if (type == 0 || path.size == 0) return;
    path.data[path.size - 1]->OnStoreObject(Address(type, KeyOfText(id)), std::move(value.Get<0>()));
}

bool StyleSheetParser::Begin(Data::Dynamic& root) const { return root.Is<Style>(); }

// A style or state block becomes a child of the innermost style, a resource block is kept as read
// together with its kind, and any other block becomes a plain map. A SubStyle is also returned
// with the index of Style, since GetInterface compares with exactly that index to stay in this
// parser.
Value StyleSheetParser::CreateObject(Path path, TextView type, TextView id) const
{
    // The entries of a call are read here too, inside a plain map: no style to own a block.
    if (path.size == 0 || !path.data[path.size - 1]->Is<Style>()) return ResourceParser::CreateObject(path, type, id);
    const Key kind = KeyOfText(type);
    Style& owner = *static_cast<Style*>(path.data[path.size - 1]);
    const bool isState = kind == Key("State");
    if (kind == Key("") || kind == Key("Style") || isState)
    {
        const Key name = KeyOfText(id);
        if (isState) owner.stateKeys.Push(name);
        // A block whose name exists already continues that style. Refresh depends on this: it
        // leaves the style objects in place and the next reading fills the same ones, so widgets
        // that point to them keep their styles.
        for (Style* c = owner.firstChild; c; c = c->next)
            if (c->key == name) return Value(Reference<Strova::Object>(c), Data::Detail::TypeIndexOf<Style>());
        Style* made = isState ? static_cast<Style*>(new (*Strova::Detail::kStandardAllocator) SubStyle(owner.scale, name))
                              : new (*Strova::Detail::kStandardAllocator) Style(owner.scale, name);
        owner.AppendChild(*made);
        return Value(Reference<Strova::Object>(made), Data::Detail::TypeIndexOf<Style>());
    }
    if (kind == Key("Font") || kind == Key("Bitmap") || kind == Key("VectorSet"))
        return Made(new (*Strova::Detail::kStandardAllocator) PreCompiledResource(kind));
    return Made(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
}

// Inside anything but a style the plain parser takes over, so iresource must be set before a sheet
// is read.
const File::PropertySheet::Interface& StyleSheetParser::GetInterface(Value& value) const
{
    if (value.Get<1>() == Data::Detail::TypeIndexOf<Style>()) return *this;
    return *iresource;
}

void StyleSheetErrorHandler::OnError(ArrayViewOfType<const u8> message) const
{
    u32 line = 0;
    u16 count = 0;
    if (message.size >= 6)
    {
        std::memcpy(&line, message.data, 4);
        std::memcpy(&count, message.data + 4, 2);
    }
    // A length beyond the bytes that follow is cut: a message of 10 bytes that claims 9 characters
    // yields 4.
    count = static_cast<u16>(std::min<u32>(count, message.size >= 6 ? message.size - 6 : 0));
    Array<char> text(TextView(reinterpret_cast<const char*>(message.data + 6), count));
    text.Push('\0');
    auto* record = new (*Strova::Detail::kStandardAllocator) ErrorRecord(
        Tuple<Array<wchar_t>, u32, Array<char>, Array<char>>(Array<wchar_t>(sheet->path), line, std::move(text),
                                                             Array<char>()));
    sheet->OnStoreObject(Address(ErrorRecord::GetTypeIndex(), Key("error")), Reference<Strova::Object>(record));
}

namespace
{
Strova::Object& OpenSheet(const File::ResourcePool::Token& token, File::InStream& stream)
{
    return StyleSheet::Open(token, stream);
}

// The sheet of the path, or null while that sheet is still being read.
StyleSheet* Retrieve(File::ResourcePool& pool, WView path, float scale)
{
    static const File::ResourcePool::CreateFn create(&OpenSheet);
    File::FileSystem::Lock lock(pool.GetFileSystem());
    u8 data[4];
    std::memcpy(data, &scale, 4);
    File::ResourcePool::Token& token =
        pool.RetrieveToken(lock, create, Data::Detail::TypeIndexOf<StyleSheet>(), path, ArrayViewOfType<const u8>(data, 4));
    Strova::Object* o = token.object.GetObject();
    Settle(o);
    return o->Is<StyleSheet>() ? static_cast<StyleSheet*>(o) : nullptr;
}
} // namespace

StyleSheet& RetrieveStyleSheet(File::ResourcePool& pool, WView path, float scale, IDE::Client& client)
{
    StyleSheet* sheet = Retrieve(pool, path, scale);
    if (!sheet) return *Strova::Detail::NullInstance<StyleSheet>::instance;
    client.AddFile(path, *sheet);
    // The includes list is already flat, so this one loop also reaches sheets that were included
    // by included sheets.
    for (const auto& include : sheet->includes)
        client.AddFile(include->path.GetView(), const_cast<StyleSheet&>(*include));
    return *sheet;
}

StyleSheet& RetrieveStyleSheet(File::ResourcePool& pool, WView base, WView name, float scale, IDE::Client& client)
{
    const Array<wchar_t> resolved = File::ResolveRelativePath(File::SplitFilename(base).Get<0>(), name);
    StyleSheet& sheet = RetrieveStyleSheet(pool, resolved.GetView(), scale, client);
    if (&sheet != Strova::Detail::NullInstance<StyleSheet>::instance) return sheet;
    return RetrieveStyleSheet(pool, name, scale, client);
}

// Finds the base by the first key, nearest first: earlier siblings, then earlier siblings of each
// owner, then the included sheets. The remaining keys lead down through its children. For the path
// A, y written in B's child x, the search passes x's earlier siblings, finds A before B and takes
// A's child y. An empty path or an unknown name changes nothing.
void Inherit(Style& style, ArrayViewOfType<const Key> path)
{
    if (path.size == 0) return;
    const Key first = path.data[0];
    const Style* base = nullptr;
    const Style* level = &style;
    // Only styles written earlier at each level, never the style's own ancestors.
    for (;;)
    {
        for (const Style* p = level->previous; p && !base; p = p->previous)
            if (p->key == first) base = p;
        if (base || !level->owner) break;
        level = level->owner;
    }
    if (!base && level->Is<StyleSheet>())
    {
        const auto& includes = static_cast<const StyleSheet*>(level)->includes;
        // Included sheets are matched by their own id, last first, so a later include wins over an
        // earlier one with the same id.
        for (u32 i = includes.GetSize(); i-- > 0 && !base;)
            if (includes[i]->key == first) base = includes[i].GetObject() ? &*includes[i] : nullptr;
    }
    for (u32 i = 1; base && i < path.size; ++i)
        base = base->QueryChildByID(path.data[i], nullptr);
    if (!base || base == &style) return;
    const Key cache("CStyle");
    // The values are shared with the base, not copied. The cached CStyle digest is skipped because
    // it was made from the base; the inheriting style gets its own on first use.
    for (const auto& entry : base->GetEntries())
        if (!(entry.key.GetKey() == cache)) style.OnStoreObject(entry.key, Reference<Strova::Object>(entry.value.GetObject()));
    // A later reading refills the clones of the earlier one before it appends.
    if (style.cloneReading != g_readings)
    {
        style.cloneReading = g_readings;
        style.cloneCursor = 0;
    }
    // Refilling keeps the clone objects the same across readings. The cursor runs on through the
    // Inherit calls of one reading: if a first base has two children they take clones 0 and 1, and
    // a second base starts at 2.
    for (const Style* c = base->firstChild; c; c = c->next)
    {
        if (style.cloneCursor < style.inheritedClones.GetSize())
        {
            c->Refill(*style.inheritedClones[style.cloneCursor++]);
            continue;
        }
        Reference<Style, false> clone(c->Clone());
        style.AppendChild(*clone);
        style.inheritedClones.Push(clone.GetObject() ? static_cast<Style*>(clone.GetObject()) : nullptr);
        ++style.cloneCursor;
    }
}
} // namespace Detail

namespace
{
const Key kErrorKey("error");
Address ErrorAddress() { return Address(Detail::ErrorRecord::GetTypeIndex(), kErrorKey); }

// Keeps a sheet's reload listener alive as a value of the sheet.
class ReloadListener : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    ReloadListener(File::ResourcePool& pool, StyleSheet& target)
        : listener(pool.GetListeners(), [this](File::ResourcePoolNotification n, const Array<wchar_t>& path,
                                               const Array<wchar_t>&) { Call(n, path); }),
          sheet(&target), resources(&pool)
    {
        m_class = &kObjectType;
    }

    // Reacts only to notification 1 for this sheet's own path. Open works on a copy of the path,
    // so the token is inserted under the unchanged one, with the new file time, before the sheet
    // is read again.
    void Call(File::ResourcePoolNotification notification, const Array<wchar_t>& path)
    {
        if (notification != 1 || !(path == sheet->path)) return;
        File::FileSystem::Lock lock(resources->GetFileSystem());
        Array<wchar_t> opened(sheet->path);
        u64 fileTime = 0;
        Key locator;
        File::InStream stream = resources->GetFileSystem().Open(lock, opened, fileTime, locator);
        resources->InsertToken(sheet->path.GetView(), fileTime, Data::Detail::TypeIndexOf<StyleSheet>(), *sheet);
        sheet->Refresh(stream);
    }

    File::ResourcePool::Listener listener;
    StyleSheet* sheet;
    File::ResourcePool* resources;
};
const ObjectClass ReloadListener::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<ReloadListener>::value,
                                              "RAZ::ReloadListener", Key("RAZ::ReloadListener"));

bool BelongsTo(const Style& style, const StyleSheet& sheet) { return &style.GetRoot() == &sheet; }

// The reference keeps the style alive while the object briefly has the null style. Passing through
// null makes the second SetStyle a real change although the style object is the same one. The
// auto-fit flags are read first and set again at the end, so the round trip does not lose them.
void Reapply(RAZ::Object& object)
{
    Reference<Style, false> held(const_cast<Style*>(&object.GetStyle()));
    const u8 flags = object.layoutData.layoutFlags;
    const bool x = (flags & 0x10) != 0, y = (flags & 0x20) != 0;
    object.EnableAutoFit(x, y, false);
    object.SetStyle(*Strova::Detail::NullInstance<Style>::instance);
    object.SetStyle(*held);
    object.EnableAutoFit(x, y, false);
}

void ReapplyBranch(Core::Object& top, const StyleSheet& sheet)
{
    // Depth first without recursion: deep trees stay off the stack.
    Core::Object* o = &top;
    while (o)
    {
        if (o->Is<RAZ::Object>())
        {
            auto& object = static_cast<RAZ::Object&>(*o);
            if (BelongsTo(object.GetStyle(), sheet)) Reapply(object);
        }
        // Children come first, then siblings, then the sibling of the nearest ancestor that has
        // one. For a top with A, holding A1, and B the order is top, A, A1, B. The climb stops at
        // top, so its own siblings are never visited.
        if (Core::Object* child = o->GetFirstChild())
        {
            o = child;
            continue;
        }
        while (o != &top && !o->GetNextSibling()) o = &o->GetParent();
        if (o == &top) break;
        o = o->GetNextSibling();
    }
}
} // namespace

Strova::Object& StyleSheet::Open(const File::ResourcePool::Token& token, File::InStream& stream)
{
    // The file of a sheet still being read, under another name: the same sheet, so including
    // it is a cycle, not a copy that reads its includes again.
    if (!token.missing)
        if (StyleSheet* reading = Detail::ReadFrom(token.resolvedPath.GetView())) return *reading;
    float scale = 1.0f;
    if (token.data.size >= 4) std::memcpy(&scale, token.data.data, 4);
    auto* sheet = new (*Strova::Detail::kStandardAllocator) StyleSheet(scale);
    Detail::Opened().Push(Reference<StyleSheet, false>(sheet));
    // The path must be set before Read, which takes the include folder from it and copies it into
    // error records.
    sheet->path = token.path;
    {
        Detail::ReadingScope reading(*sheet, token.resolvedPath.GetView());
        sheet->Read(stream);
    }
    if (IDE::Global::IsEnabled() && Core::desktop)
    {
        auto* reload = new (*Strova::Detail::kStandardAllocator) ReloadListener(Core::desktop->pool, *sheet);
        // The qualified call stores straight into the map, past the overrides in StyleSheet and
        // Style. Refresh does not list this type for clearing, so the listener outlives each
        // reload.
        sheet->Data::Dynamic::OnStoreObject(Address(Data::Detail::TypeIndexOf<ReloadListener>(), Key()),
                                            Reference<Strova::Object>(reload));
    }
    return *sheet;
}

void StyleSheet::Read(File::InStream& stream)
{
    Detail::StyleSheetErrorHandler errors(*this);
    // The old error goes first, so a reading without errors leaves no record behind.
    OnRemoveObject(ErrorAddress());
    Array<u8> bytes = stream.ReadAll();
    // The new count makes Inherit start again at a style's first clone.
    ++Detail::g_readings;
    {
        // Declared in this order so that the locator is destroyed before the lock it was given.
        // While it is in place, names written in the sheet can be found in the sheet's own folder.
        std::unique_ptr<File::FileSystem::Lock> lock;
        std::unique_ptr<File::FileSystem::ScopedLocator> near;
        if (Core::desktop)
        {
            lock = std::make_unique<File::FileSystem::Lock>(Core::desktop->pool.GetFileSystem());
            const auto folder = File::SplitFilename(path.GetView()).Get<0>();
            Reference<File::FileSystem::Locator> search = File::CreateSearchPath(folder, Key());
            near = std::make_unique<File::FileSystem::ScopedLocator>(*lock, *search, true);
        }
        if (Detail::g_stylesheetformat)
        {
            Detail::g_stylesheetformat->OnReset(*this);
            Detail::g_stylesheetformat->OnUnpack(bytes.GetView(), *this, errors);
        }
    }
}

// Include and id change the sheet itself and are not kept as values; everything else goes on to
// Style. Without a desktop there is no pool to ask, so an include text is stored like any other
// value.
void StyleSheet::OnStoreObject(Address address, Reference<Strova::Object>&& value)
{
    const u32 type = address.GetTypeIndex();
    if (address.GetKey() == Key("include") && type == ObjectOf<Array<char>>::GetTypeIndex() && Core::desktop)
    {
        const Array<char>& text = static_cast<const ObjectOf<Array<char>>*>(value.GetObject())->GetValue();
        const u32 n = text.GetSize() && text[text.GetSize() - 1] == '\0' ? text.GetSize() - 1 : text.GetSize();
        const Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>(text.GetData(), n));
        StyleSheet* included = nullptr;
        {
            File::FileSystem::Lock lock(Core::desktop->pool.GetFileSystem());
            // A sheet still being read is only the pool's placeholder, or itself under another
            // name: including it is a cycle.
            included = Detail::Retrieve(Core::desktop->pool, wide.GetView(), 1.0f);
        }
        if (!included || Detail::IsBeingRead(included))
        {
            Debug::Detail::Print(log, Debug::LogType(1), "Style sheet include cycle skipped:", ToCString(wide));
            return;
        }
        // The included sheet follows its own includes. If this sheet includes B, which includes C,
        // the list is C, B, and Inherit, searching from the end, tries B before C.
        for (const auto& inner : included->includes)
            includes.Push(inner);
        includes.Push(Reference<StyleSheet, false>(included));
        return;
    }
    if (address.GetKey() == Key("id") && type == ObjectOf<Key>::GetTypeIndex())
    {
        key = static_cast<const ObjectOf<Key>*>(value.GetObject())->GetValue();
        return;
    }
    Style::OnStoreObject(address, std::move(value));
}

const Strova::Object* StyleSheet::GetError() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(ErrorAddress(), found);
    return found;
}

// Answers GetError with the sheet's record or, when there is none, with one shared empty record,
// so the caller gets an ErrorRecord in both cases. The extra retain keeps the shared record alive
// for good. Any other message gets the null object.
Strova::Object& StyleSheet::operator()(Key message, Strova::Object& argument)
{
    if (message == Key("GetError"))
    {
        if (const Strova::Object* error = GetError()) return const_cast<Strova::Object&>(*error);
        static Detail::ErrorRecord* const null = []
        {
            auto* record = new (*Strova::Detail::kStandardAllocator) Detail::ErrorRecord();
            record->RetainAtomic();
            return record;
        }();
        return *null;
    }
    (void)argument;
    return Strova::Detail::gNullObject;
}

void StyleSheet::Refresh(File::InStream& stream)
{
    Debug::Detail::Print(log, Debug::LogType(0), "Refresh", ToCString(path));
    Strova::Detail::WeakReference<RAZ::Object> focus;
    if (Core::desktop) focus = Strova::Detail::WeakReference<RAZ::Object>(Core::desktop->GetFocus());
    // Style is not among these types, so the tree itself survives. CStyle is, because the cached
    // digests would otherwise still show the old values.
    const u32 cleared[] = {
        Data::Detail::TypeIndexOf<Data::Dynamic>(), ObjectOf<Key>::GetTypeIndex(), ObjectOf<Array<Key>>::GetTypeIndex(),
        ObjectOf<Array<s32>>::GetTypeIndex(), ObjectOf<Array<float>>::GetTypeIndex(),
        ObjectOf<Array<char>>::GetTypeIndex(), ObjectOf<Array<Array<char>>>::GetTypeIndex(),
        Data::Detail::TypeIndexOf<Detail::Font>(), Detail::kResourceRTTIDs[1],
        Data::Detail::TypeIndexOf<Detail::CStyle>()};
    Style* s = this;
    while (s)
    {
        for (u32 type : cleared)
            if (type) s->RemoveAll(type);
        if (s->firstChild)
        {
            s = s->firstChild;
            continue;
        }
        while (s && s != this && !s->next) s = s->owner;
        if (!s || s == this) break;
        s = s->next;
    }
    // The old includes stay alive until the windows have been updated, since widgets may still use
    // styles that belong to them; they are released at the end, last first.
    Array<Reference<StyleSheet, false>> old(std::move(includes));
    includes = Array<Reference<StyleSheet, false>>();
    {
        Detail::ReadingScope reading(*this, Detail::WView());
        Read(stream);
    }
    for (Core::Window* w = Core::Desktop::st_windows.first; w; w = w->listNext)
    {
        RAZ::Window& window = *static_cast<RAZ::Window*>(w);
        RAZ::Object& root = w->GetContent();
        ReapplyBranch(root, *this);
        // Resizable windows keep the size the user gave them. The flags sit on the content the
        // window shows (as its live resize reads them), or on the container around it.
        const auto resizable = [](const RAZ::Object& o)
        { return Detail::HoldsTrue(o, Detail::kResizeX) || Detail::HoldsTrue(o, Detail::kResizeY); };
        if (!resizable(root) && !resizable(window.GetContent())) window.AutoFit();
    }
    if (Core::desktop) Core::desktop->SetFocus(*focus.Get());
    while (old.GetSize()) old.Remove(old.GetSize() - 1);
}
} // namespace Strova::RAZ
