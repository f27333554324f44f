/*
 * Connects script functions to toolkit messages and desktop signals. An opSet on an object stores
 * a HandlerRecord in its property bag under the message key, with a wrapper chosen from the
 * library's table. When the message arrives, the wrapper adds script-typed copies of its native
 * values, runs the function and, for handlers with arguments, turns the replies back into native
 * types. CreateListener connects a function to a desktop signal without any translation. Both
 * kinds of record are tracked through the context link, whose OnReleaseData call silences them,
 * and BindMessages fills the wrapper table before scripts can install handlers.
 */
#include "strova/vm/framework/message_bindings.h"

#include "strova/core/the.h"
#include "strova/glx/desktop.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/vm/context.h"
#include "strova/vm/framework/drag_handler.h"
#include "strova/vm/framework/iterable.h"
#include "strova/vm/framework/object_bindings.h"
#include "strova/vm/framework/script_library.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/string.h"

#include <cstring>

namespace Strova::GLXVM
{
using VM::Context;
using VM::kGlobal;
using VM::MakeKey;
using namespace VM::Detail;

namespace
{
using Data::Detail::TypeIndexOf;
using RAZ::Msg;
using Slot = ObjectOf<RAZ::Object::Delegate>;
using Payload = ObjectOf<Tuple<Key, Reference<Strova::Object, true>>>;
using PathList = ObjectOf<Array<Array<wchar_t>>>;
using TextArray = GenericDynamicArray<VM::NonCircularObject>;

// These name the function instances that BindMessages creates, and each hash selects the script
// function type a binding below accepts. The texts and those instantiations have to change
// together.
constexpr u32 kFnHandler = Djb2("Fn@(UInt8,RAZ::Object,Dynamic)");
constexpr u32 kFnVoid = Djb2("Fn@void");
constexpr u32 kFnListener = Djb2("Fn@(void,RAZ::Object)");
using FnHandler = TemplateOf<FnObject, kGlobal, kFnHandler>;
using FnVoid = TemplateOf<FnObject, kGlobal, kFnVoid>;
using FnListener = TemplateOf<FnObject, kGlobal, kFnListener>;

RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Calls the function with the arguments pushed; its UInt8 result, or 0 when the call failed.
u8 CallForByte(Context& context, FnObject& function, u32 base)
{
    Array<u8>& stack = context.GetStack();
    // Called from inside a run, the call's own flag reads false even when it returned: the
    // result on the stack is what tells.
    CallTellingStop(function, context);
    u8 result = 0;
    // The stack rises above base only when the call left a result. With base 100 a finished call
    // leaves 101 bytes; the byte at 100 is read and the size goes back to 100.
    if (stack.GetSize() > base)
    {
        result = stack.GetData()[base];
        stack.SetSizeForOverwrite(base);
    }
    return result;
}

template <class T> const T* Find(const Msg& m, Key name) { return RAZ::FindArgument<T>(m, name); }
// Properties are addressed by type and name together. A copy in another type lies beside the
// original under the same name and does not replace it.
template <class T> void Copy(Msg& m, Key name, T value) { Data::Detail::Setter<const T>::Store(m, name, value); }

void StoreObject(Msg& m, u32 typeIndex, Key name, Strova::Object& object)
{
    m.OnStoreObject(Address(typeIndex, name), Reference<Strova::Object>(&object));
}

// Unsigned values as Int32, then booleans as UInt8, in the message's order.
void TranslateGeneric(Context&, Msg& m)
{
    const u32 unsignedIndex = TypeIndexOf<ObjectOf<u32>>();
    const u32 boolIndex = TypeIndexOf<ObjectOf<bool>>();
    // The addresses are collected first because each copy adds an entry to the message, which must
    // not happen while its entries are being walked.
    Array<Address> found;
    for (const auto& entry : m.GetEntries())
        if (entry.key.GetTypeIndex() == unsignedIndex || entry.key.GetTypeIndex() == boolIndex) found.Push(entry.key);
    // The bits are kept, so values above 2147483647 turn negative: 4294967295 reaches the script
    // as -1.
    for (const Address a : found)
        if (a.GetTypeIndex() == unsignedIndex)
            Copy<s32>(m, a.GetKey(), static_cast<s32>(*Find<u32>(m, a.GetKey())));
    for (const Address a : found)
        if (a.GetTypeIndex() == boolIndex) Copy<u8>(m, a.GetKey(), *Find<bool>(m, a.GetKey()) ? 1 : 0);
}

// The typed translations read the native message class; anything else with the key (a
// script's Emit) has only properties.
template <class M, void (*Typed)(Context&, M&)> void TranslateTyped(Context& context, Msg& m)
{
    if (m.Is<M>())
        Typed(context, static_cast<M&>(m));
    else
        TranslateGeneric(context, m);
}

void MouseDown(Context&, RAZ::MouseDownMsg& m)
{
    Copy<u8>(m, RAZ::Keys::kRmb, m.Arg1() ? 1 : 0);
    Copy<u8>(m, RAZ::Keys::kDbl, m.Arg2() ? 1 : 0);
}

void KeyDown(Context&, RAZ::KeyDownMsg& m)
{
    // Only the low 8 bits of the key code are passed on: 0x141 would arrive as 0x41.
    Copy<u8>(m, RAZ::Keys::kKeycode, static_cast<u8>(static_cast<u32>(m.Arg1()) & 0xFF));
    Copy<u8>(m, RAZ::Keys::kRepeat, m.Arg2() ? 1 : 0);
    Copy<u8>(m, RAZ::Keys::kModifiers, static_cast<u8>(m.Arg3().value));
}

// The result can be null when no script type is bound for the index, so callers check it.
const Type* TypeOf(Context& context, u32 typeIndex) { return context.GetExecutable().GetBindings().GetTypeByRTTID(typeIndex); }

void KeyCharacter(Context& context, RAZ::KeyCharacterMsg& m)
{
    const wchar_t c = m.Arg1();
    // The character is offered twice under one name, as an Int32 code and as a String; the type
    // the script asks for selects between them.
    Copy<s32>(m, RAZ::Keys::kCharacter, static_cast<s32>(c));
    const Type* text = context.GetExecutable().GetBindings().stringType;
    if (!text) return;
    // A zero character becomes an empty string, not a string holding one zero.
    Reference<Strova::Object> made(MakeString(ArrayViewOfType<const wchar_t>(&c, c ? 1u : 0u)));
    StoreObject(m, text->rttid, RAZ::Keys::kCharacter, *made);
}

void TransactionStage(Context&, RAZ::TransactionMsg& m) { Copy<u8>(m, RAZ::Keys::kStage, static_cast<u8>(m.Arg1())); }

void ListSelect(Context&, Msg& m)
{
    const u32* index = Find<u32>(m, RAZ::Keys::kIndex);
    const bool* state = Find<bool>(m, RAZ::Keys::kState);
    // Unlike the generic translation, this stores both values even if the message lacks them, so
    // the handler finds 0 for a missing index or state.
    Copy<s32>(m, RAZ::Keys::kIndex, index ? static_cast<s32>(*index) : 0);
    Copy<u8>(m, RAZ::Keys::kState, state && *state ? 1 : 0);
}

// A drop of files: the paths as a script Array<String> under "data".
void DropExternal(Context& context, Msg& m)
{
    Strova::Object* data = nullptr;
    m.OnQueryObject(Address(TypeIndexOf<Strova::Object>(), RAZ::Keys::kData), data);
    // The query asks for any object, so the class has to be checked before the cast. On a mismatch
    // the message stays as it is, and the handler still runs.
    if (!data || !data->Is<PathList>()) return;
    const Type* arrayType = TypeOf(context, TypeIndexOf<VM::DynamicArray<VM::String>>());
    // Present only once Array<String> has been instantiated, which BindMessages does for this
    // purpose.
    if (!arrayType) return;
    const Array<Array<wchar_t>>& paths = static_cast<PathList*>(data)->GetValue();
    Reference<Strova::Object> array(TextArray::CreateWithSize(&context, *arrayType, paths.GetSize()));
    auto& texts = static_cast<TextArray&>(*array);
    for (u32 i = 0; i < paths.GetSize(); ++i)
    {
        Reference<Strova::Object> text(MakeString(paths[i].GetView()));
        TextArray::StoreSlot(texts.start[i], text.GetObject());
    }
    StoreObject(m, arrayType->rttid, RAZ::Keys::kData, *array);
}

// A drag: the script payload of the dragged object under "data", then what every matching
// drag handler adds.
void Drag(Context& context, Msg& m)
{
    const u32 objectIndex = TypeIndexOf<RAZ::Object>();
    Strova::Object* found = nullptr;
    m.OnQueryObject(Address(objectIndex, RAZ::Keys::kDragSource), found);
    if (!found)
    {
        // A drag without a source gets an empty object, so the handler finds an object under the
        // source key in either case.
        found = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        StoreObject(m, objectIndex, RAZ::Keys::kDragSource, *found);
    }
    Strova::Object* held = nullptr;
    static_cast<RAZ::Object*>(found)->OnQueryObject(Address(TypeIndexOf<Payload>(), Key("")), held);
    if (!held) return;
    const auto& pair = static_cast<Payload*>(held)->GetValue();
    // Held here so that the payload lives through the handlers below, even if one of them changes
    // the dragged object.
    Reference<Strova::Object> payload(Get<1>(pair));
    if (payload.IsNull()) return;
    // The first half of the pair is the type the payload is filed under, so the script can query
    // it by its own type.
    StoreObject(m, Get<0>(pair).value, RAZ::Keys::kData, *payload);
    // A handler matches if its format is the payload's class or one of its ancestors. The break
    // ends only the walk up the classes, so each handler adds at most once and the next still gets
    // its turn.
    for (DragHandler* h = DragHandler::GetFirst(); h; h = h->next)
        for (const ObjectClass* c = &payload->GetClass(); c; c = c->parent)
            if (c->typeIndex && h->formatKey == Strova::Detail::TakeTypeIndex(*c->typeIndex))
            {
                h->add(context, RAZ::Keys::kData, *payload, m);
                break;
            }
}

// Replies read back after a handler with arguments.
void NoReply(Msg&) {}
void CaptureReply(Msg& m)
{
    const u8* capture = Find<u8>(m, RAZ::Keys::kCapture);
    // A handler that sets no capture reply gets drag capture as the default.
    Copy<RAZ::Core::Return>(m, RAZ::Keys::kCapture, capture ? *capture : static_cast<RAZ::Core::Return>(RAZ::Core::kMouseCaptureDrag));
}
template <const Key& kName> void BoolReply(Msg& m)
{
    const u8* value = Find<u8>(m, kName);
    // A missing reply counts as yes; only an explicit 0 refuses.
    Copy<bool>(m, kName, !value || *value != 0);
}

template <bool kWithArguments, void (*Translate)(Context&, Msg&), void (*Reply)(Msg&)>
bool Wrapper(Context& context, FnObject& function, RAZ::Object& sender, Msg& m)
{
    Translate(context, m);
    if constexpr (!kWithArguments)
    {
        const u32 base = context.GetStack().GetSize();
        // A function without arguments has no result to read, so anything it leaves on the stack
        // is cut away. The message then counts as handled, whatever the function did.
        if (CallTellingStop(function, context) && context.GetStack().GetSize() > base)
            context.GetStack().SetSizeForOverwrite(base);
        return true;
    }
    else
    {
        // Taken before the pushes, so base marks the place where the result replaces the
        // arguments. The sender goes first and the message second, as in the signature of the
        // function type.
        const u32 base = context.GetStack().GetSize();
        PushObject(context, sender);
        PushObject(context, m);
        const u8 result = CallForByte(context, function, base);
        // Runs after a failed call too, so the message gets its default replies even when the
        // script stopped; the result is then 0 and the message counts as not handled.
        Reply(m);
        return result != 0;
    }
}

template <void (*Translate)(Context&, Msg&), void (*Reply)(Msg&) = &NoReply> MessageWrappers PairOf()
{
    return {&Wrapper<false, Translate, Reply>, &Wrapper<true, Translate, Reply>};
}

const MessageWrappers kGeneric = PairOf<&TranslateGeneric>();

// The script handler of one key on one object. It holds its function; the context and the
// holder are not held: the context's end silences the record, the holder's bag owns it.
class HandlerRecord final : public Slot
{
public:
    HandlerRecord(Context& creator, RAZ::Object& holding, FnObject& fn, MessageWrapper wrap)
        : context(&creator), holder(&holding), function(&fn), wrapper(wrap)
    {
        // The delegate captures this record by address and is stored inside it, so the record must
        // stay where it was created.
        GetValue() = RAZ::Object::Delegate([this](RAZ::Object& sender, Msg& m) { return Call(sender, m); });
        token = GetContextLink().track(&creator, *this);
    }
    ~HandlerRecord() override { GetContextLink().untrack(token); }

    bool OnReleaseData(void*) override
    {
        // The record itself stays in the holder's bag, where Call answers false from now on.
        context = nullptr;
        function = Reference<FnObject, false>();
        return true;
    }

    bool Call(RAZ::Object& sender, Msg& m)
    {
        if (!context || function.IsNull()) return false;
        // A handler may replace or clear itself while it runs.
        Reference<FnObject, false> running(function);
        // No member is read once the wrapper has started, because the script may already have
        // removed this record from the bag.
        return wrapper(*context, *running, sender, m);
    }

    Context* context;
    RAZ::Object* holder;
    Reference<FnObject, false> function;
    MessageWrapper wrapper;
    void* token = nullptr;
};

bool IsNull(const RAZ::Object& object) { return &object == &NullWidget(); }

template <bool kWithArguments> void Install(Context& context, RAZ::Object& o, Key key, FnObject& fn)
{
    // The null object is shared by all lookups that find nothing, so a handler stored on it would
    // be attached to every one of them.
    if (IsNull(o)) return;
    const Library* library = Library::st_self;
    const MessageWrappers* pair = library ? library->wrappers.SearchValue(key) : nullptr;
    // Without a library, or for a key that has no entry, the handler gets the generic translation.
    if (!pair) pair = &kGeneric;
    Reference<Strova::Object> record(new (*Strova::Detail::kStandardAllocator)
                                         HandlerRecord(context, o, fn, kWithArguments ? pair->withArguments : pair->plain));
    // Filed under the type of the plain delegate slot and not under the record's own, so the
    // toolkit finds it like a native handler. There is one address per key, so handlers with and
    // without arguments replace each other.
    o.OnStoreObject(Address(TypeIndexOf<Slot>(), key), std::move(record));
}

void SetHandler(const ExternalFunction&, Context& context, RAZ::Object& o, Key key, FnHandler& fn)
{
    Install<true>(context, o, key, fn);
}
void SetVoidHandler(const ExternalFunction&, Context& context, RAZ::Object& o, Key key, FnVoid& fn)
{
    Install<false>(context, o, key, fn);
}
void ClearEventHandler(RAZ::Object& o, Key key) { o.OnRemoveObject(Address(TypeIndexOf<Slot>(), key)); }

// What "CreateListener" hands the script: one desktop signal's listener calling a script
// function, silent once its context ended.
class Listener final : public Strova::Object
{
public:
    static inline const ObjectClass kObjectType{&Strova::Object::kObjectType, &RunTimeTypeIndex<Listener>::value,
                                                "GLXVM::Listener", Key("GLXVM::Listener")};

    Listener(Context& creator, FnObject& fn) : context(&creator), function(&fn)
    {
        m_class = &kObjectType;
        signal = FnOfType<void(RAZ::Object&)>([this](RAZ::Object& o) { Notify(o); });
        token = GetContextLink().track(&creator, *this);
    }
    ~Listener() override
    {
        // Detached before the members are destroyed, since the signal's function points back to
        // this listener.
        Leave();
        GetContextLink().untrack(token);
    }

    bool OnReleaseData(void*) override
    {
        Leave();
        context = nullptr;
        function = Reference<FnObject, false>();
        return true;
    }

    void Notify(RAZ::Object& o)
    {
        if (!context || function.IsNull()) return;
        Reference<FnObject, false> running(function);
        // The script may drop its listener during the call; this reference keeps it alive until
        // the stack has been restored.
        Reference<Strova::Object> self(this);
        PushObject(*context, o);
        // Measured after the push, so the 8 bytes of the argument are subtracted to get the height
        // from before it.
        const u32 base = context->GetStack().GetSize() - 8;
        if (CallTellingStop(*running, *context) && context->GetStack().GetSize() > base)
            context->GetStack().SetSizeForOverwrite(base);
    }

    void Leave()
    {
        // A listener that is not connected has no list. That matters for one made with an unknown
        // key, and because this runs from both the context's end and the destructor.
        if (auto* list = signal.GetList()) list->Detach(signal);
    }

    Context* context;
    Reference<FnObject, false> function;
    SignalListener<RAZ::Object&> signal;
    void* token = nullptr;
};

// Not yet retained: the script's reference is the first.
Strova::Object* CreateListener(const ExternalFunction&, Context& context, Key key, FnListener& fn)
{
    auto* made = new (*Strova::Detail::kStandardAllocator) Listener(context, fn);
    // If the desktop is not running, or the key is none of those below, the script still gets a
    // listener, but one that is not connected and stays silent.
    if (Strova::Detail::The<RAZ::Core::Desktop>::IsAwake())
    {
        RAZ::Core::Desktop& desktop = *RAZ::Core::desktop;
        if (key == Key("Focus"))
            desktop.ConnectOnFocus(made->signal);
        else if (key == Key("DragStart"))
            desktop.ConnectOnDragStart(made->signal);
        else if (key == Key("DragOver"))
            desktop.ConnectOnDragOver(made->signal);
        else if (key == Key("DragEnd"))
            desktop.ConnectOnDragEnd(made->signal);
        else if (key == Key("MouseOver"))
            desktop.ConnectOnMouseOver(made->signal);
    }
    return made;
}

} // namespace

void FillWrapperTable(Library& library)
{
    // The table is filled once; binding another environment to the same library leaves its entries
    // alone.
    if (!library.wrappers.Empty()) return;
    using RAZ::Keys::kAccept;
    using RAZ::Keys::kAllow;
    const auto add = [&](Key key, MessageWrappers pair) { library.wrappers.Retrieve(key) = pair; };
    // Mouse down, drag over and list select are the entries with a reply step. The others report
    // back only through the handler's result.
    add(RAZ::Keys::kMouseDown, PairOf<&TranslateTyped<RAZ::MouseDownMsg, &MouseDown>, &CaptureReply>());
    add(RAZ::Keys::kDropExternal, PairOf<&DropExternal>());
    add(RAZ::Keys::kDragOver, PairOf<&Drag, &BoolReply<RAZ::Keys::kAccept>>());
    add(RAZ::Keys::kDragDrop, PairOf<&Drag>());
    add(RAZ::Keys::kDragEnter, PairOf<&Drag>());
    add(RAZ::Keys::kDragLeave, PairOf<&Drag>());
    add(RAZ::Keys::kKeyDown, PairOf<&TranslateTyped<RAZ::KeyDownMsg, &KeyDown>>());
    add(RAZ::Keys::kKeyCharacter, PairOf<&TranslateTyped<RAZ::KeyCharacterMsg, &KeyCharacter>>());
    add(RAZ::Keys::kTransaction, PairOf<&TranslateTyped<RAZ::TransactionMsg, &TransactionStage>>());
    add(RAZ::Keys::kListSelect, PairOf<&ListSelect, &BoolReply<RAZ::Keys::kAllow>>());
}

void BindMessages(VM::TBindings& environment, u32 space)
{
    FillWrapperTable(Library::Bind(environment));
    Bindings& b = environment;
    Type* object = b.GetTypeByRTTID(TypeIndexOf<RAZ::Object>());
    Type* dynamic = b.GetTypeByRTTID(TypeIndexOf<Data::Dynamic>());
    // Both types must have been bound before this call. Without them the handler signatures cannot
    // be formed, so no function is registered.
    if (!object || !dynamic) return;
    // The three function instances are created ahead of the bindings that take them as parameters.
    InstantiateFn(environment, {b.uint8Type, object, dynamic});
    InstantiateFn(environment, {b.voidType});
    InstantiateFn(environment, {b.voidType, object});
    // Drops of files make arrays of texts.
    environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(&b.stringType, 1));

    // The two opSet versions differ only in the function type, which is how a script assignment
    // selects the handler with or without arguments.
    if (ExternalFunction* r = BindGeneral<&SetHandler>(b, "opSet", space)) r->flags |= 1;
    if (ExternalFunction* r = BindGeneral<&SetVoidHandler>(b, "opSet", space)) r->flags |= 1;
    BindFastMethod<&ClearEventHandler>(b, "ClearEventHandler", space);
    BindGeneral<&CreateListener>(b, "CreateListener", space);
}
} // namespace Strova::GLXVM
