#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/tuple.h"
#include "strova/vm/string.h"
#include "strova/vm/tests/assembler.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VMTesting;

namespace
{
// Tuples with object members and boxes of script value types, on the core library and real
// contexts.
class ObjectTuples : public ::testing::Test
{
protected:
    ObjectTuples()
    {
        BindCore(*program.environment);
        Array<Member> none;
        const u8 twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        vec3 = b().RegisterValueType(2001, kGlobal, "Vec3", ArrayViewOfType<const u8>(twelve, 12), none);
    }

    Bindings& b() { return program.bindings; }
    Type* Instance(const char* templateName, std::initializer_list<Type*> arguments)
    {
        std::vector<Type*> list(arguments);
        return program.environment->InstantiateTemplateType(
            MakeKey(kGlobal, MakeView(templateName)), ArrayViewOfType<Type* const>(list.data(), static_cast<u32>(list.size())));
    }
    static u32 OffsetOf(const Type& type, u32 member) { return static_cast<u16>(type.members[member].variable.GetOffset()); }
    template <class T> static T Read(const Object& object, u32 offset)
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const u8*>(&object) + offset, sizeof(T));
        return value;
    }
    // Decodes into a new object of the type; the bytes left unread come back in `remaining`.
    Reference<Object> Decoded(Context& context, const Type& type, const std::vector<u8>& bytes, u32& remaining)
    {
        Reference<Object> object(type.create(&context, type));
        Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
        Object* result = type.decode(&context, type, *object, decoder);
        remaining = decoder.GetRemaining();
        return Reference<Object>(result);
    }

    Reference<Library> library = AquireLibrary();
    Program program;
    Type* vec3 = nullptr;
};

TEST_F(ObjectTuples, ByteFormsRoundTrip)
{
    Type* pair = Instance("Tuple", {b().stringType, b().int32Type});
    Type* box = Instance("ObjectOf", {vec3});
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(pair->encode, nullptr);
    ASSERT_NE(box->encode, nullptr);
    Reference<Context> context = program.Start();
    struct Case
    {
        Type* type;
        std::vector<u8> bytes;
    };
    // The tuple: the string's form (u16 count, units), then the Int32; the box: its 12 bytes.
    const Case cases[] = {{pair, {2, 0, 'h', 0, 'i', 0, 9, 0, 0, 0}},
                          {box, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type->name.data);
        u32 remaining = 99;
        Reference<Object> read = Decoded(*context, *c.type, c.bytes, remaining);
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(Encoded(*c.type, *read), c.bytes);
    }
    u32 remaining = 0;
    Reference<Object> read = Decoded(*context, *pair, cases[0].bytes, remaining);
    const Array<wchar_t>* text = CastString(*Read<Object*>(*read, OffsetOf(*pair, 0)));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text->GetData(), text->GetSize()), L"hi");
    EXPECT_EQ(Read<s32>(*read, OffsetOf(*pair, 1)), 9);

    // A new tuple writes its defaults: the empty string and 0.
    Reference<Object> fresh(pair->create(context.Get(), *pair));
    EXPECT_EQ(Encoded(*pair, *fresh), (std::vector<u8>{0, 0, 0, 0, 0, 0}));
}

TEST_F(ObjectTuples, OpCreateMovesTheMembersIntoANewTuple)
{
    Type* pair = Instance("Tuple", {b().stringType, b().int32Type});
    ASSERT_NE(pair, nullptr);
    const ExternalFunction* create = nullptr;
    for (const ExternalFunction& f : b().GetExternalFunctions(MakeKey(kGlobal, "opCreate")))
        if (f.templateArguments.GetSize() == 1 && f.templateArguments[0].type.Get() == pair) create = &f;
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create->arguments.GetSize(), 2u);
    EXPECT_EQ(create->arguments[0].type.Get(), b().stringType);
    EXPECT_EQ(create->arguments[1].type.Get(), b().int32Type);

    Reference<Context> context = program.Start();
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"t"));
    Array<u8>& stack = context->GetStack();
    const u32 before = stack.GetSize();
    text->RetainAtomic();
    PushValue<Object*>(stack, text.Get());
    PushValue<s32>(stack, -4);
    create->GetBinderEntry()(*create, *context);
    ASSERT_EQ(stack.GetSize(), before + 8);
    Reference<Object> made(PopValue<Object*>(stack));
    made->ReleaseAtomic();
    EXPECT_EQ(&made->GetClass(), pair->objectClass);
    EXPECT_EQ(Read<Object*>(*made, OffsetOf(*pair, 0)), text.Get());
    EXPECT_EQ(Read<s32>(*made, OffsetOf(*pair, 1)), -4);
    EXPECT_EQ(text->GetRetainCount(), 2u);
    made = Reference<Object>();
    EXPECT_EQ(text->GetRetainCount(), 1u);
}

TEST_F(ObjectTuples, CopiesIntoAnotherContext)
{
    Type* ints = Instance("Array", {b().int32Type});
    ASSERT_NE(ints, nullptr);
    Type* held = Instance("Tuple", {ints, b().int32Type});
    Type* shared = Instance("Tuple", {b().stringType, b().int32Type});
    ASSERT_NE(held, nullptr);
    ASSERT_NE(shared, nullptr);
    Reference<Context> first = program.Start();
    Reference<Context> second = program.executable->CreateContext();

    // An array member is copied into the other context with the tuple.
    const std::vector<u8> bytes = {2, 0, 5, 0, 0, 0, 6, 0, 0, 0, 9, 0, 0, 0};
    u32 remaining = 0;
    Reference<Object> source = Decoded(*first, *held, bytes, remaining);
    ASSERT_EQ(Encoded(*held, *source), bytes);
    Reference<Object> copy(held->threadSafeCopy(second.Get(), *source, *held));
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_NE(copy.Get(), source.Get());
    EXPECT_NE(Read<Object*>(*copy, OffsetOf(*held, 0)), Read<Object*>(*source, OffsetOf(*held, 0)));
    EXPECT_EQ(Encoded(*held, *copy), bytes);

    // Members every context may share make the tuple shareable as it stands.
    Reference<Object> tuple(shared->create(first.Get(), *shared));
    Reference<Object> same(shared->threadSafeCopy(second.Get(), *tuple, *shared));
    EXPECT_EQ(same.Get(), tuple.Get());
}
} // namespace
