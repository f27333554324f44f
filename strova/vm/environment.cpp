/*
 * Holds the names a compilation can look up beyond plain types and functions: namespaces,
 * constants and templates, layered over a Detail::Bindings that owns the types. Entries are found
 * by a 64-bit key made from the namespace key and the name, usually after a filter has ruled out
 * names that are absent. Template types are instantiated on first request and afterwards found
 * again under the name built from their arguments. Create also registers Fn, whose instances are
 * callable object types.
 */
#include "strova/vm/environment.h"

#include "strova/vm/function_object.h"
#include "strova/vm/names.h"
#include "strova/vm/opcode.h"

#include <cstring>

namespace Strova::VM
{
const ObjectClass TBindings::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<TBindings>::value, "VM::TBindings",
                                         Key("VM::TBindings"));

TBindings::TBindings() { m_class = &kObjectType; }

namespace
{
class EnvironmentImpl final : public TBindings
{
public:
    explicit EnvironmentImpl(Reference<Detail::Bindings> bindings) : m_bindings(std::move(bindings))
    {
        // The global namespace is entered with empty text, so a lookup of its key finds an entry
        // like any other.
        m_namespaces.Insert(kGlobal, m_bindings->AquireStaticString(Array<char>()));
    }

    // The bindings are cloned rather than shared, while the tables are copied. The filters have to
    // be copied with them: a filter that lacks a key makes its lookup report the entry as absent.
    EnvironmentImpl(const EnvironmentImpl& other)
        : TBindings(), m_bindings(other.m_bindings->Clone()), m_namespaces(other.m_namespaces),
          m_constants(other.m_constants), m_templateTypes(other.m_templateTypes),
          m_templateFunctions(other.m_templateFunctions), m_instances(other.m_instances),
          m_constantKeys(other.m_constantKeys), m_templateTypeKeys(other.m_templateTypeKeys),
          m_templateFunctionKeys(other.m_templateFunctionKeys)
    {
    }

    Reference<TBindings> Clone() const override
    {
        return Reference<TBindings>(new (*Strova::Detail::kStandardAllocator) EnvironmentImpl(*this));
    }

    u32 RegisterNamespace(Array<char>&& name) override
    {
        // The table stores only a view, so the text is first handed to the bindings to keep. The
        // key is taken from that kept text, as name has been moved from. Registering a name twice
        // gives the same key.
        ArrayViewOfType<const char> text = m_bindings->AquireStaticString(std::move(name));
        const u32 key = Djb2(std::string_view(text.data, text.size));
        m_namespaces.Retrieve(key) = text;
        return key;
    }

    const Namespaces& GetNamespaces() const override { return m_namespaces; }

    ArrayViewOfType<const char> GetNamespaceString(u32 key) const override
    {
        const ArrayViewOfType<const char>* found = m_namespaces.SearchValue(key);
        return found ? *found : Detail::Bindings::kNullString;
    }

    const Constant* RegisterConstValue(Detail::Type& type, u32 namespaceKey, ArrayViewOfType<const char> name,
                                       const void* value) override
    {
        // Values are stored inside the record, so a type larger than that buffer is refused with
        // null.
        if (type.stackSize > sizeof(Constant::value)) return nullptr;
        const u64 key = MakeKey(namespaceKey, name);
        Constant& constant = m_constants.Retrieve(key);
        // Without this the filter would answer no for the key, and GetConstValue would never reach
        // the table.
        m_constantKeys.Add(key, m_constants);
        constant.key = key;
        constant.name = name;
        constant.type = Detail::TypeReference(&type);
        // Clears the bytes past the value: after a constant of 4 bytes, the rest of the buffer
        // reads as zero.
        std::memset(constant.value, 0, sizeof constant.value);
        if (type.stackSize) std::memcpy(constant.value, value, type.stackSize);
        return &constant;
    }

    const Constants& GetConstValues() const override { return m_constants; }

    const Constant* GetConstValue(u64 key) const override
    {
        // A no from the filter is final, while a yes only means the key may be there, so the
        // search still decides.
        return m_constantKeys.MayHold(key) ? m_constants.SearchValue(key) : nullptr;
    }

    const TemplateType* RegisterTemplateType(u32 namespaceKey, ArrayViewOfType<const char> name, u32 maxArguments,
                                             InstantiateType instantiate) override
    {
        const u64 key = MakeKey(namespaceKey, name);
        TemplateType& record = m_templateTypes.Retrieve(key);
        // A second registration under the same key replaces the first; template functions, in
        // contrast, pile up as overloads.
        record = TemplateType{key, name, maxArguments, instantiate};
        m_templateTypeKeys.Add(key, m_templateTypes);
        return &record;
    }

    const TemplateTypes& GetTemplateTypes() const override { return m_templateTypes; }

    const TemplateType* GetTemplateType(u64 key) const override
    {
        return m_templateTypeKeys.MayHold(key) ? m_templateTypes.SearchValue(key) : nullptr;
    }

    const TemplateFunction* RegisterTemplateFunction(u32 namespaceKey, ArrayViewOfType<const char> name,
                                                     u32 explicitCount, ArrayViewOfType<const Detail::Argument> arguments,
                                                     InstantiateFunction instantiate, u8 subtype) override
    {
        TemplateFunction record;
        record.key = MakeKey(namespaceKey, name);
        record.name = name;
        record.subtype = subtype;
        record.explicitCount = explicitCount;
        record.arguments = arguments;
        record.instantiate = instantiate;
        // Read before the record is moved away, since the filter needs the key afterwards.
        const u64 key = record.key;
        // Insert adds an entry even if the key exists, so overloads of one name sit side by side
        // for GetTemplateFunctions.
        TemplateFunction& added = m_templateFunctions.Insert(key, std::move(record));
        m_templateFunctionKeys.Add(key, m_templateFunctions);
        return &added;
    }

    Detail::KeyRange<TemplateFunctions> GetTemplateFunctions(u64 key) const override
    {
        if (!m_templateFunctionKeys.MayHold(key)) return Detail::KeyRange<TemplateFunctions>(m_templateFunctions, 0, 0);
        // Equal keys are neighbours, so the range runs from the first match to the first different
        // key, which is excluded. With keys 3, 7, 7, 9 a search for 7 gives 1 to 3. A key that is
        // absent despite the filter gives an empty range.
        u32 first = m_templateFunctions.LowerBound(key);
        u32 last = first;
        while (last < m_templateFunctions.GetSize() && m_templateFunctions.GetKey(last) == key)
            ++last;
        return Detail::KeyRange<TemplateFunctions>(m_templateFunctions, first, last);
    }

    // Returns null for an unknown template, for more arguments than it allows, or when its
    // callback registers no type. Fewer arguments than the maximum pass this check, and the
    // callback decides about them.
    Detail::Type* InstantiateTemplateType(u64 key, ArrayViewOfType<Detail::Type* const> arguments) override
    {
        const TemplateType* found = m_templateTypes.SearchValue(key);
        if (!found || arguments.size > found->maxArguments) return nullptr;
        // A copy, because the callback may register further templates, and found points into the
        // table.
        const TemplateType templ = *found;
        // The name is built from the template and its arguments, so the same arguments lead to the
        // same key and the existing type is reused.
        Array<char> instanceName = Detail::MakeTemplateName(*this, templ.name, arguments);
        const u32 space = NamespaceKeyOf(templ.key);
        const u64 instanceKey = MakeKey(space, instanceName.GetView());
        if (Detail::Type* type = FindType(instanceKey))
        {
            // A type found under this name may have been registered without an instance record, so
            // the arguments are entered here as well.
            Enter(instanceKey, *type, arguments);
            return type;
        }
        ArrayViewOfType<const char> interned = m_bindings->AquireStaticString(std::move(instanceName));
        // The callback returns nothing. Success shows only in the lookup that follows, so it must
        // register its type under exactly this namespace and name.
        templ.instantiate(*this, space, interned, arguments);
        Detail::Type* type = FindType(instanceKey);
        if (!type) return nullptr;
        type->templateKey = templ.key;
        Enter(instanceKey, *type, arguments);
        return type;
    }

    const InstantiatedTemplateType* GetInstantiatedTemplateType(const Detail::Type& type) const override
    {
        // Records are keyed by the address of the type, so the lookup needs the very Type object
        // that was entered. Types that are no template instance give null.
        return m_instances.SearchValue(reinterpret_cast<u64>(&type));
    }

    operator Detail::Bindings&() override { return *m_bindings; }
    operator const Detail::Bindings&() const override { return *m_bindings; }
    Detail::Bindings* operator->() const override { return m_bindings.Get(); }
    Detail::Bindings& operator*() const override { return *m_bindings; }

private:
    Detail::Type* FindType(u64 key) const
    {
        Detail::KeyRange<Detail::Bindings::TypesByKey> types = m_bindings->GetTypes(key);
        return types.Empty() ? nullptr : types[0];
    }

    void Enter(u64 instanceKey, Detail::Type& type, ArrayViewOfType<Detail::Type* const> arguments)
    {
        InstantiatedTemplateType record;
        record.instanceKey = instanceKey;
        record.type = Detail::TypeReference(&type);
        for (Detail::Type* argument : arguments)
            record.arguments.Push(Detail::TypeReference(argument));
        // Retrieve makes the entry or finds the old one, so entering a type again replaces its
        // record.
        m_instances.Retrieve(reinterpret_cast<u64>(&type)) = std::move(record);
    }

    Reference<Detail::Bindings> m_bindings;
    Namespaces m_namespaces;
    Constants m_constants;
    TemplateTypes m_templateTypes;
    TemplateFunctions m_templateFunctions;
    Instances m_instances;
    // Most names asked for are no constant or template: these answer without a search.
    Detail::KeyFilter m_constantKeys;
    Detail::KeyFilter m_templateTypeKeys;
    Detail::KeyFilter m_templateFunctionKeys;
};
} // namespace

Reference<TBindings> TBindings::Create()
{
    EnvironmentImpl* environment =
        new (*Strova::Detail::kStandardAllocator) EnvironmentImpl(Detail::Bindings::Create());
    Reference<TBindings> held(environment);
    // Seven arguments at most: the result type and up to six parameters.
    environment->RegisterTemplateType(kGlobal, "Fn", 7, &Detail::InstantiateFnObjectType);
    return held;
}

namespace Detail
{
// The first argument is the result type and the rest are parameters: Fn@(A, B, C) takes B and C
// and returns A. Without arguments nothing is registered, and InstantiateTemplateType therefore
// returns null.
void InstantiateFnObjectType(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                             ArrayViewOfType<Type* const> arguments)
{
    if (arguments.size == 0) return;
    Bindings& bindings = environment;
    const ObjectClass& record = bindings.AquireObjectRTTI(Object::kObjectType, reinterpret_cast<u64>(&environment),
                                                          namespaceKey, name);
    // The signature is the list of type pointers as raw bytes, 8 for each, so three arguments take
    // 24 bytes. They are copied with memcpy because the array is one of bytes.
    Array<u8> signature(arguments.size * 8u);
    for (u32 i = 0; i < arguments.size; ++i)
        std::memcpy(signature.GetData() + 8 * i, &arguments[i], 8);
    Array<Member> none;
    Type* type = bindings.RegisterObjectType(record, namespaceKey, name, false, false, &CreateNullFnObject,
                                             signature.GetView(), none);
    if (!type) return;

    // Counts what the call takes off the stack, beginning with the function object itself. An
    // object of 8 bytes with parameters of 4 and 8 makes 20.
    u64 popped = type->stackSize;
    Array<Argument> parameters;
    // The function object is the first parameter of opInvoke, ahead of the declared ones.
    parameters.Push(ByValue(type));
    for (u32 i = 1; i < arguments.size; ++i)
    {
        popped += arguments[i]->stackSize;
        parameters.Push(ByValue(arguments[i]));
    }
    // The last operand carries the size of the result in its high byte: a result of 8 bytes gives
    // 2048, with the low byte left zero.
    bindings.RegisterIntrinsic(Opcode::CallFnObject, popped, static_cast<u16>(arguments[0]->stackSize * 256u), "opInvoke",
                               ByValue(arguments[0]), parameters.GetView());
}
} // namespace Detail
} // namespace Strova::VM
