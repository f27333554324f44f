#include "strova/vm/environment.h"

#include "strova/vm/library.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;
using VMTesting::Str;

namespace
{
int g_calls = 0;

// Registers a value type under the instance name.
void MakeBox(TBindings& environment, u32 space, ArrayViewOfType<const char> name, ArrayViewOfType<Type* const>)
{
    ++g_calls;
    Array<Member> none;
    const u8 zero[4] = {};
    Bindings& bindings = environment;
    bindings.RegisterValueType(Djb2(std::string_view(name)), space, name, zero, none);
}

void MakeNothing(TBindings&, u32, ArrayViewOfType<const char>, ArrayViewOfType<Type* const>) { ++g_calls; }

Type* Instantiate(TBindings& environment, const char* name, std::initializer_list<Type*> arguments)
{
    return environment.InstantiateTemplateType(MakeKey(kGlobal, MakeView(name)),
                                               ArrayViewOfType<Type* const>(arguments.begin(), static_cast<u32>(arguments.size())));
}

const Intrinsic* InvokeOf(const Bindings& bindings, const Type& fn)
{
    for (const Intrinsic& i : bindings.GetIntrinsics(MakeKey(kGlobal, "opInvoke")))
        if (i.arguments[0].type.Get() == &fn) return &i;
    return nullptr;
}
} // namespace

TEST(Environment, StartsWithTheGlobalNamespaceAndFn)
{
    Reference<TBindings> env = TBindings::Create();
    EXPECT_EQ(env->GetNamespaceString(kGlobal).size, 0u);
    EXPECT_NE(env->GetNamespaceString(kGlobal).data, nullptr);
    EXPECT_EQ(env->GetNamespaceString(Djb2("Nowhere")).size, 0u);
    EXPECT_EQ(env->GetNamespaces().GetSize(), 1u);
    EXPECT_EQ((*env)->GetTypeTable().GetSize(), 8u);
    const TBindings::TemplateType* fn = env->GetTemplateType(MakeKey(kGlobal, "Fn"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->maxArguments, 7u);

    const u32 key = env->RegisterNamespace(Array<char>("Audio"));
    EXPECT_EQ(key, Djb2("Audio"));
    EXPECT_EQ(Str(env->GetNamespaceString(key)), "Audio");
    // The text is the one interned in the bindings.
    EXPECT_EQ(env->GetNamespaceString(key).data, (*env)->GetStaticString(key)->GetData());
}

TEST(Environment, FnInstancesAreFunctionObjectTypesWithAnInvoke)
{
    Reference<TBindings> env = TBindings::Create();
    Bindings& b = *env;
    struct Case
    {
        std::initializer_list<Type*> arguments;
        const char* name;
        u64 operand;
        u16 sizeField;
        u32 parameters;
    };
    const Case kCases[] = {
        {{b.int32Type}, "Fn@Int32", 8, 1024, 0},
        {{b.voidType, b.int32Type, b.float32Type}, "Fn@(void,Int32,Float32)", 16, 0, 2},
        {{b.stringType, b.stringType}, "Fn@(String,String)", 16, 2048, 1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Type* fn = Instantiate(*env, "Fn", c.arguments);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(Str(fn->name), c.name);
        EXPECT_EQ(fn->key, MakeKey(kGlobal, MakeView(c.name)));
        EXPECT_EQ(fn->templateKey, MakeKey(kGlobal, "Fn"));
        EXPECT_TRUE(fn->IsObjectType());
        EXPECT_EQ(fn->flags, kTypeDefaultCtr | kTypeAssignable | kTypeNullable);
        EXPECT_EQ(fn->objectClass->parent, &Object::kObjectType);
        EXPECT_EQ(fn->rttid, ObjectRTTIKey(reinterpret_cast<u64>(env.Get()), MakeView(c.name)));
        // The signature's type pointers, in order.
        ASSERT_EQ(fn->defaultValue.GetSize(), 8u * c.arguments.size());
        u32 i = 0;
        for (Type* argument : c.arguments)
        {
            Type* stored;
            std::memcpy(&stored, fn->defaultValue.GetData() + 8 * i++, 8);
            EXPECT_EQ(stored, argument);
        }
        const Intrinsic* invoke = InvokeOf(b, *fn);
        ASSERT_NE(invoke, nullptr);
        EXPECT_EQ(invoke->opcode, static_cast<u8>(Opcode::CallFnObject));
        EXPECT_EQ(invoke->operand, c.operand);
        EXPECT_EQ(invoke->sizeField, c.sizeField);
        EXPECT_EQ(invoke->result.type.Get(), *c.arguments.begin());
        EXPECT_EQ(invoke->arguments.GetSize(), 1u + c.parameters);

        const TBindings::InstantiatedTemplateType* record = env->GetInstantiatedTemplateType(*fn);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->instanceKey, fn->key);
        EXPECT_EQ(record->arguments.GetSize(), c.arguments.size());
    }
    Type* none[8] = {b.voidType, b.voidType, b.voidType, b.voidType, b.voidType, b.voidType, b.voidType, b.voidType};
    EXPECT_EQ(env->InstantiateTemplateType(MakeKey(kGlobal, "Fn"), ArrayViewOfType<Type* const>(none, 8)), nullptr);
    EXPECT_NE(env->InstantiateTemplateType(MakeKey(kGlobal, "Fn"), ArrayViewOfType<Type* const>(none, 7)), nullptr);
    EXPECT_EQ(env->GetInstantiatedTemplateType(*b.int32Type), nullptr);
}

TEST(Environment, AnInstanceIsMadeOncePerName)
{
    Reference<TBindings> env = TBindings::Create();
    Bindings& b = *env;
    const u32 space = env->RegisterNamespace(Array<char>("N"));
    env->RegisterTemplateType(space, "Box", 1, &MakeBox);
    env->RegisterTemplateType(kGlobal, "Hollow", 3, &MakeNothing);
    g_calls = 0;
    const u64 box = MakeKey(space, "Box");
    Type* args[1] = {b.int32Type};
    Type* first = env->InstantiateTemplateType(box, args);
    Type* second = env->InstantiateTemplateType(box, args);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(first->key, MakeKey(space, "Box@Int32"));
    EXPECT_EQ(first->templateKey, box);
    // The instance name is interned: the type's name outlives the request.
    EXPECT_EQ(first->name.data, b.GetStaticString(Djb2("Box@Int32"))->GetData());

    g_calls = 0;
    EXPECT_EQ(Instantiate(*env, "Hollow", {b.int32Type}), nullptr); // registers nothing
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(Instantiate(*env, "Missing", {b.int32Type}), nullptr);
    Type* two[2] = {b.int32Type, b.int32Type};
    EXPECT_EQ(env->InstantiateTemplateType(box, two), nullptr); // more than its maximum
}

TEST(Environment, ConstantsAndTemplateFunctions)
{
    Reference<TBindings> env = TBindings::Create();
    Bindings& b = *env;
    const u8 one = 1;
    const TBindings::Constant* t = env->RegisterConstValue(*b.uint8Type, kGlobal, "true", &one);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(env->GetConstValue(MakeKey(kGlobal, "true")), t);
    EXPECT_EQ(t->value[0], 1);
    EXPECT_EQ(t->value[1], 0);
    const u8 zero = 0;
    EXPECT_EQ(env->RegisterConstValue(*b.uint8Type, kGlobal, "true", &zero), t); // replaced in place
    EXPECT_EQ(t->value[0], 0);
    EXPECT_EQ(env->GetConstValue(MakeKey(kGlobal, "false")), nullptr);
    Type wide;
    wide.stackSize = 12;
    u8 twelve[12] = {};
    EXPECT_EQ(env->RegisterConstValue(wide, kGlobal, "wide", twelve), nullptr);

    const Argument any[1] = {Argument{}};
    const TBindings::TemplateFunction* older = env->RegisterTemplateFunction(kGlobal, "make", 1, any, nullptr, 0);
    const TBindings::TemplateFunction* newer = env->RegisterTemplateFunction(kGlobal, "make", 0, {}, nullptr, 1);
    KeyRange<TBindings::TemplateFunctions> found = env->GetTemplateFunctions(MakeKey(kGlobal, "make"));
    ASSERT_EQ(found.GetSize(), 2u);
    EXPECT_EQ(&found[0], newer);
    EXPECT_EQ(&found[1], older);
    EXPECT_FALSE(found[1].arguments[0].type);
    EXPECT_EQ(env->GetTemplateFunctions(MakeKey(kGlobal, "other")).GetSize(), 0u);
}

TEST(Environment, ACloneHasItsOwnRegistry)
{
    Reference<TBindings> source = TBindings::Create();
    const u32 space = source->RegisterNamespace(Array<char>("Shared"));
    const u8 one = 1;
    source->RegisterConstValue(*(*source)->uint8Type, kGlobal, "true", &one);
    Reference<TBindings> clone = source->Clone();
    EXPECT_NE(&static_cast<Bindings&>(*clone), &static_cast<Bindings&>(*source));
    EXPECT_EQ((*clone)->stringType, (*source)->stringType);
    EXPECT_NE(clone->GetConstValue(MakeKey(kGlobal, "true")), nullptr);
    Type* fn = Instantiate(*clone, "Fn", {(*clone)->int32Type});
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ((*source)->GetTypes(fn->key).GetSize(), 0u);
    EXPECT_EQ(source->GetInstantiatedTemplateType(*fn), nullptr);

    // The clone's namespace texts stay readable after the source is gone.
    source = Reference<TBindings>();
    EXPECT_EQ(Str(clone->GetNamespaceString(space)), "Shared");
}
