/*
 * Gives scripts the Style type and access to style sheets. A style made by a script is tracked by
 * its context and converts script arrays to the native arrays the toolkit's style stores, whether
 * the values come one by one or from a Dynamic through "opCreate". Sheets come from the desktop's
 * shared pool instead, so a context tracks a small wrapper and leaves the sheet itself intact when
 * it ends. BindStyle must run before scripts store arrays, since it records the type indices the
 * conversion compares with.
 */
#include "strova/vm/framework/style_bindings.h"
#include "strova/vm/framework/confined_paths.h"

#include "strova/core/convert.h"
#include "strova/core/the.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style_sheet.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/framework/iterable.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/string.h"

namespace Strova::GLXVM
{
namespace
{
using VM::Context;
using VM::TBindings;
using VM::kGlobal;
using VM::MakeKey;
using namespace VM::Detail;
using Links = BindIterable<RAZ::Style>;
using FloatArray = GenericDynamicArray<IntegralOfSize<4>>;
using TextArray = GenericDynamicArray<VM::NonCircularObject>;
using Floats = ObjectOf<Array<float>>;
using Texts = ObjectOf<Array<Array<char>>>;

template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

// The script array types whose values a style stores in native form (set by BindStyle).
struct StyleTypes
{
    // Zero means that the array type has not been bound; the store below tests for it before
    // comparing.
    u32 floats = 0;
    u32 texts = 0;
};
// One record for all environments; each BindStyle writes its indices here.
StyleTypes g_types;

RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A style made by a script: tracked by its context, whose teardown empties it.
class Style final : public RAZ::Style
{
public:
    Style() : RAZ::Style(1.0f, Key()) {}
    ~Style() override { GetContextLink().untrack(tracking); }

    // Takes its class from the script type, so the object is seen as that type and not as the bare
    // C++ class. The token from track is kept because the destructor needs it to leave the
    // context's list.
    static Strova::Object* Create(Context* context, const Type& type)
    {
        auto* made = new (*Strova::Detail::kStandardAllocator) Style();
        made->m_class = type.objectClass;
        made->SetContextId(ContextIdOf(context));
        made->tracking = GetContextLink().track(context, *made);
        made->types = &g_types;
        return made;
    }

    bool OnReleaseData(void* data) override
    {
        // The children are let go first; the base then releases its own data and decides the
        // result.
        ReleaseChildren();
        return RAZ::Style::OnReleaseData(data);
    }

    void OnStoreObject(Address address, Reference<Strova::Object>&& value) override
    {
        // An address packs the type index in the high half and the property key in the low half:
        // 0x0000000700000012 is type 7, key 0x12. The key is kept through the conversion; only the
        // type half changes.
        const u32 type = static_cast<u32>(address.value >> 32);
        const Key key(static_cast<u32>(address.value));
        // The nonzero test matters while the array type is unbound: an address with type 0 would
        // otherwise match and its value be read as an array.
        if (type && type == types->floats)
        {
            const auto& array = static_cast<const FloatArray&>(*value.Get());
            Reference<Floats> native(new (*Strova::Detail::kStandardAllocator) Floats());
            // The generic array knows only that its elements are four bytes wide; the type index
            // matched above is what proves they are floats.
            const float* items = reinterpret_cast<const float*>(array.start);
            for (u32 i = 0; i < array.size; ++i)
                native->GetValue().Push(items[i]);
            // Calls itself with the native type, which none of the conversions claims, so the
            // second pass ends in the base class.
            OnStoreObject(Address(Floats::GetTypeIndex(), key), Reference<Strova::Object>(native.Get()));
        }
        else if (type && type == types->texts)
        {
            const auto& array = static_cast<const TextArray&>(*value.Get());
            Reference<Texts> native(new (*Strova::Detail::kStandardAllocator) Texts());
            // Each text is copied into the new array as a C string, so the stored value does not
            // depend on the script's strings afterwards.
            for (u32 i = 0; i < array.size; ++i)
                native->GetValue().Push(ToCString(static_cast<const VM::String&>(*array.start[i]).GetText()));
            OnStoreObject(Address(Texts::GetTypeIndex(), key), Reference<Strova::Object>(native.Get()));
        }
        else if (type == ObjectOf<float>::GetTypeIndex())
        {
            // A single number is stored as an array of one, 0.5 as [0.5], so both spellings of a
            // property end up under the same address.
            Reference<Floats> native(new (*Strova::Detail::kStandardAllocator) Floats());
            native->GetValue().Push(static_cast<const ObjectOf<float>&>(*value.Get()).GetValue());
            OnStoreObject(Address(Floats::GetTypeIndex(), key), Reference<Strova::Object>(native.Get()));
        }
        else
            RAZ::Style::OnStoreObject(address, std::move(value));
    }

    void* tracking = nullptr;
    const StyleTypes* types = &g_types;
};

// (Dynamic properties) -> Style
Reference<RAZ::Style> CreateWithParams(const ExternalFunction& function, Context& context, Data::Dynamic& properties)
{
    Style* made = static_cast<Style*>(Style::Create(&context, *function.result.type));
    // Holds the style from here on, so that it is kept during the stores below and released if
    // they are left early.
    Reference<RAZ::Style> hold(made);
    // A snapshot: stores may not reach back into the map, but keep the walk independent of it.
    Array<u64> addresses;
    for (u32 i = 0; i < properties.GetEntries().GetSize(); ++i)
        addresses.Push(properties.GetEntries().GetKey(i).value);
    for (u64 address : addresses)
    {
        Strova::Object* entry = nullptr;
        properties.OnQueryObject(Address(address), entry);
        // Goes through the script style's own override, so arrays and single numbers from the map
        // are converted just like direct stores.
        if (entry) made->OnStoreObject(Address(address), Reference<Strova::Object>(entry));
    }
    return hold;
}

// Takes a style out of its parent's doubly linked list; one without a parent is left alone.
// Removing B from A, B, C makes A and C neighbours and lowers the count from 3 to 2; at either end
// the parent's first or last pointer moves instead.
void Unlink(RAZ::Style& style)
{
    RAZ::Style* list = style.owner;
    if (!list) return;
    if (style.previous)
        style.previous->next = style.next;
    else
        list->firstChild = style.next;
    if (style.next)
        style.next->previous = style.previous;
    else
        list->lastChild = style.previous;
    style.owner = style.previous = style.next = nullptr;
    --list->childCount;
    // Gives up the reference the parent held. This may destroy the style, so it has to be the last
    // step, after the links are cleared.
    Strova::Detail::Release<RAZ::Style>(&style);
}

bool IsNull(const RAZ::Style& style) { return &style == &NullStyle(); }

void SetID(RAZ::Style& s, Key id)
{
    if (!IsNull(s)) s.key = id;
}
Key GetID(RAZ::Style& s) { return s.key; }

// A parent inside the style's own branch would close a cycle: refused, nothing changes.
void SetParent(RAZ::Style& child, RAZ::Style& parent)
{
    if (IsNull(child) || IsNull(parent) || Links::BranchContains(child, parent)) return;
    parent.AppendChild(child);
}
void Detach(RAZ::Style& s) { Unlink(s); }
void Clear(RAZ::Style& s)
{
    // Reads lastChild afresh each round because Unlink moves it. The loop ends only if each
    // child's owner is this style, as Unlink does nothing for a style without one.
    while (RAZ::Style* child = s.lastChild)
        Unlink(*child);
}
void Refresh(RAZ::Style& s)
{
    // Removes just the entry at the cache address; the children and the other stored properties
    // are not touched here.
    if (!IsNull(s)) s.OnRemoveObject(RAZ::Style::CacheAddress());
}
// The null style is passed as the fallback, so an unknown ID gives that style and the result can
// be dereferenced.
const RAZ::Style& Get(RAZ::Style& s, Key id) { return *s.QueryChildByID(id, &NullStyle()); }

template <auto Fn> void Method(Bindings& b, ArrayViewOfType<const char> name, u32 space) { BindFastMethod<Fn>(b, name, space); }

// Makes the global Array template's type for one element type. The result may be null, which
// BindStyle checks before reading its index.
Type* ArrayOf(TBindings& environment, Type* element)
{
    Type* const list[1] = {element};
    return environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(list, 1));
}

// The wrapper a retrieving context tracks: it closes a cycle with the sheet, which is the
// pool's shared one, so at the context's end it removes only itself.
class SheetWrapper final : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    // One fixed address for all wrappers, so a sheet has a single slot for them, whichever context
    // retrieved it.
    static Address GetAddress() { return Address(IndexOf<SheetWrapper>(), Key()); }

    explicit SheetWrapper(RAZ::Style& sheet) : sheet(&sheet) { m_class = &kObjectType; }
    ~SheetWrapper() override { GetContextLink().untrack(tracking); }

    bool OnReleaseData(void*) override
    {
        // Removing the wrapper from the sheet can drop the last reference to it, so it holds
        // itself until the function returns.
        Reference<Strova::Object> self(this);
        // Moving the reference out opens the cycle and still keeps the sheet alive for the query
        // and removal below.
        Reference<RAZ::Style> held(std::move(sheet));
        Strova::Object* stored = nullptr;
        held->OnQueryObject(GetAddress(), stored);
        // Another retrieval of the same sheet may have put its own wrapper in the slot; that one
        // must stay.
        if (stored == this) held->OnRemoveObject(GetAddress());
        return true;
    }

    Reference<RAZ::Style> sheet;
    void* tracking = nullptr;
};
const ObjectClass SheetWrapper::kObjectType{&Strova::Object::kObjectType, &RunTimeTypeIndex<SheetWrapper>::value,
                                            "GLXVM::SheetWrapper", Key("GLXVM::SheetWrapper")};

IDE::Client& ClientOf(Context& context)
{
    Strova::Object* found = nullptr;
    context.OnQueryObject(Address(IndexOf<IDE::Client>(), Key()), found);
    return found ? static_cast<IDE::Client&>(*found) : IDE::Client::GetNull();
}

// The pool's sheet of the path, or null when the file is missing.
RAZ::StyleSheet* Found(File::ResourcePool& pool, ArrayViewOfType<const wchar_t> path, IDE::Client& client)
{
    RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(pool, path, 1.0f, client);
    if (&sheet == Strova::Detail::NullInstance<RAZ::StyleSheet>::instance) return nullptr;
    // The lock is held until the function returns, so the token is still protected when its
    // missing flag is read.
    File::FileSystem::Lock lock(pool.GetFileSystem());
    const File::ResourcePool::Token* token = pool.Query(lock, Data::Detail::TypeIndexOf<RAZ::StyleSheet>(), path);
    return token && !token->missing ? &sheet : nullptr;
}

// (String path) -> Style
const RAZ::Style& RetrieveStyleSheet(const ExternalFunction&, Context& context, VM::String& path)
{
    // Stays the null sheet when there is no desktop, when reading is not allowed or when neither
    // path is found.
    RAZ::Style* sheet = &NullStyle();
    if (Strova::Detail::The<RAZ::Core::Desktop>::IsAwake())
    {
        File::ResourcePool& pool = RAZ::Core::desktop->pool;
        // A path is tried beside the running script first: from "ui/menu.script", "dark.sheet"
        // means "ui/dark.sheet". If that gives nothing, the path is tried as written, with a read
        // check of its own.
        const Array<wchar_t> folder(File::SplitFilename(context.GetCurrentSource()).Get<0>());
        const Array<wchar_t> beside = File::ResolveRelativePath(folder.GetView(), path.GetText().GetView());
        // The pool gives a missing file an empty placeholder sheet: that is no sheet here. A
        // confined context finds only what lies in its content folder or is embedded.
        if (MayRead(&context, beside.GetView()))
            if (RAZ::StyleSheet* found = Found(pool, beside.GetView(), ClientOf(context))) sheet = found;
        if (sheet == &NullStyle() && MayRead(&context, path.GetText().GetView()))
            if (RAZ::StyleSheet* plain = Found(pool, path.GetText().GetView(), ClientOf(context))) sheet = plain;
    }
    auto* wrapper = new (*Strova::Detail::kStandardAllocator) SheetWrapper(*sheet);
    // The sheet's reference is what keeps the new wrapper alive, so it must be stored before the
    // raw pointer is used again.
    sheet->OnStoreObject(SheetWrapper::GetAddress(), Reference<Strova::Object>(wrapper));
    wrapper->tracking = GetContextLink().track(&context, *wrapper);
    return *sheet;
}
} // namespace

Type* BindStyle(VM::TBindings& environment, u32 space)
{
    Bindings& b = environment;
    Array<Member> none;
    Type* style = b.RegisterObjectType(RAZ::Style::kObjectType, space, "Style", false, false, nullptr, {}, none);
    if (!style) return nullptr;
    b.SetNullObject(*style, NullStyle());
    style->create = &Style::Create;
    // A missing array type leaves its index as it was, and the rest of the binding goes on.
    if (Type* floats = ArrayOf(environment, b.float32Type)) g_types.floats = floats->rttid;
    if (Type* texts = ArrayOf(environment, b.stringType)) g_types.texts = texts->rttid;

    Type* dynamic = b.SearchType(MakeKey(kGlobal, Djb2("Dynamic")));
    if (dynamic)
    {
        const Argument arguments[1] = {ByValue(dynamic)};
        // The style type is given as template argument as well as result, which sets this
        // "opCreate" apart from those of other types in the global space.
        const Argument templ[1] = {ByValue(style)};
        b.RegisterFunction(false, EntryOf(&Binder<&CreateWithParams>::Call), kGlobal, "opCreate",
                           ExternalFunction::kFixed, ByValue(style), arguments, templ);
    }
    Links::Bind(environment, *style);
    Links::BindEditing<&SetID, &GetID, &SetParent, &Detach, &Clear>(b, space);
    Method<&Refresh>(b, "Refresh", space);
    Method<&Get>(b, "opGet", space);
    return style;
}

void BindRetrieveStyleSheet(VM::TBindings& environment, u32 space)
{
    // Uses the general binder because the function needs the calling context, both for the
    // script's folder and for tracking the wrapper.
    BindGeneral<&RetrieveStyleSheet>(environment, "RetrieveStyleSheet", space);
}
} // namespace Strova::GLXVM
