#pragma once
#include "strova/vm/environment.h"
#include "strova/vm/library/allocation.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/tests/natives.h"

#include <gtest/gtest.h>

#include <vector>

namespace VMLibraryTesting
{
// A script object type that may take part in reference cycles, with its own null object.
class Cell : public Object
{
public:
    static const ObjectClass kObjectType;
    Cell() { m_class = &kObjectType; }
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) Cell(); }
};

// An environment with the "Allocation" template and a few element types: the built-ins, a
// value type of 12 bytes, one of 24 and the cycle-capable Cell.
class LibraryFixture : public ::testing::Test
{
protected:
    LibraryFixture() : environment(TBindings::Create())
    {
        environment->RegisterTemplateType(kGlobal, "Allocation", 1, &BindAllocation::Instantiate::Call);
        environment->RegisterTemplateType(kGlobal, "Array", 1, &BindDynamicArray::InstantiateArrayGeneric::Call);
        Array<Member> none;
        const u8 twelve[12] = {};
        const u8 wide[24] = {};
        vec3 = b().RegisterValueType(1001, kGlobal, "Vec3", ArrayViewOfType<const u8>(twelve, 12), none);
        wide24 = b().RegisterValueType(1002, kGlobal, "Wide", ArrayViewOfType<const u8>(wide, 24), none);
        node = b().RegisterObjectType(Cell::kObjectType, kGlobal, "Cell", false, false, &Cell::Create, {}, none);
    }

    Bindings& b() { return *environment; }
    Type* Instantiate(const char* templateName, Type* element)
    {
        Type* const arguments[1] = {element};
        return environment->InstantiateTemplateType(MakeKey(kGlobal, MakeView(templateName)),
                                                    ArrayViewOfType<Type* const>(arguments, 1));
    }
    const ExternalFunction& Native(const char* name, std::initializer_list<const Type*> types, u32 space = kGlobal,
                                   const Type* templateArgument = nullptr)
    {
        const ExternalFunction* f = FindNative(b(), name, types, space, templateArgument);
        EXPECT_NE(f, nullptr) << name;
        static ExternalFunction none;
        return f ? *f : none;
    }

    // Pushes the arguments, runs the native and returns what it left.
    template <class... A> void Run(const ExternalFunction& f, A... args) { RunNative(context, f, args...); }
    template <class R> R Result() { return ResultOf<R>(context); }
    // An object result: the caller owns its reference.
    template <class R> R* Made() { return static_cast<R*>(Result<Object*>()); }

    FakeContext context;
    Reference<TBindings> environment;
    Type* vec3 = nullptr;
    Type* wide24 = nullptr;
    Type* node = nullptr;
};

using IntArray = GenericDynamicArray<IntegralOfSize<4>>;
using TextArray = GenericDynamicArray<NonCircularObject>;

// With the array instances of Int32 and String made.
class ArrayFixture : public LibraryFixture
{
protected:
    ArrayFixture() : ints(Instantiate("Array", b().int32Type)), texts(Instantiate("Array", b().stringType)) {}

    Type* ints;
    Type* texts;
};

inline std::vector<u8> Bytes(const Array<u8>& bytes) { return std::vector<u8>(bytes.begin(), bytes.end()); }
} // namespace VMLibraryTesting
