/*
 * Checks what BindCore puts into a fresh environment: the signatures and call forms of the
 * natives, the constants, a named object, the templates and the strings kept for keys. Most checks
 * only look registrations up by key and compare their fields. SetFiltered is also instantiated for
 * types of several sizes and then run on a float, to show which sizes get a function and what it
 * does to its variable.
 */
#include "strova/vm/library/tests/core_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace VMLibraryTesting;

namespace
{
class Core : public CoreFixture
{
protected:
    // The name must already be registered in the global namespace, as the first match is taken
    // without asking how many there are.
    Type* T(const char* name) { return b().GetTypes(MakeKey(kGlobal, MakeView(name)))[0]; }
};

TEST_F(Core, EveryNativeRowIsRegisteredWithItsCallForm)
{
    Type* s = b().stringType;
    Type* i = b().int32Type;
    Type* u = b().uint8Type;
    Type* f = b().float32Type;
    Type* k = b().key32Type;
    // An instance is named after its template and arguments, with several arguments in parentheses
    // and no space after the comma. Nothing is instantiated here, so both lookups rely on BindCore
    // having made these types.
    Type* texts = T("Array@String");
    Type* halves = T("Tuple@(String,String)");
    ASSERT_NE(texts, nullptr);
    ASSERT_NE(halves, nullptr);
    struct Row
    {
        const char* name;
        std::initializer_list<const Type*> arguments;
        const Type* result;
        bool fast;
        // Null for natives found by their arguments alone. The two opCast rows need it: both take
        // a String, and only the template argument tells the UInt8 cast from the Key32 one.
        const Type* templateArgument = nullptr;
    };
    const Row rows[] = {
        {"dbg", {}, b().voidType, true},
        {"typeid", {b().objectType}, k, true},
        {"PrintType", {b().objectType}, b().voidType, false},
        {"Print", {s}, b().voidType, false},
        {"Print", {u}, b().voidType, false},
        {"Print", {i}, b().voidType, false},
        {"Print", {f}, b().voidType, false},
        {"GetSource", {}, s, false},
        {"GetSources", {}, texts, false},
        {"Split", {s, s}, texts, false},
        {"Merge", {texts, s}, s, true},
        {"Left", {s, i}, s, true},
        {"Mid", {s, i, i}, s, true},
        {"Right", {s, i}, s, true},
        {"Splice", {s, i}, halves, false},
        {"Trim", {s}, s, true},
        {"Search", {s, s, i}, u, true},
        {"opCast", {s}, u, true, u},
        {"opCast", {s}, k, true, k},
        {"ToInt32", {s}, i, true},
        {"ToFloat32", {s}, f, true},
        {"ToString", {u}, s, true},
        {"ToString", {i}, s, true},
        {"ToString", {k}, s, true},
        {"ToString", {f, i}, s, true},
        {"Join", {s}, s, false},
        {"Dump", {k, s}, b().voidType, false},
    };
    for (const Row& row : rows)
    {
        const ExternalFunction* found = FindNative(b(), row.name, row.arguments, kGlobal, row.templateArgument);
        // Stops at the first missing native, because the checks below dereference the result.
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->result.type.Get(), row.result) << row.name;
        EXPECT_EQ(found->fast != 0, row.fast) << row.name;
        // Binder functions other than Join carry four zero user bytes.
        const bool joinOrFast = row.fast || std::string(row.name) == "Join";
        // Left is fast and expects 0 bytes, Print is not fast and expects 4, and Join is not fast
        // but expects 0.
        EXPECT_EQ(found->userData.GetSize(), joinOrFast ? 0u : 4u) << row.name;
    }
    // The built-ins are there too.
    EXPECT_NE(FindNative(b(), "Merge", {k, k}), nullptr);
}

TEST_F(Core, ConstantsNamedObjectsTemplatesAndKeyNames)
{
    const TBindings::Constant* yes = environment->GetConstValue(MakeKey(kGlobal, Djb2("true")));
    const TBindings::Constant* no = environment->GetConstValue(MakeKey(kGlobal, Djb2("false")));
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(yes->type.Get(), b().uint8Type);
    // Script truth values are UInt8 constants, so the first byte of the value is the whole of it.
    EXPECT_EQ(yes->value[0], 1);
    EXPECT_EQ(no->value[0], 0);

    auto quote = b().GetExternalObjects(MakeKey(kGlobal, Djb2("kDoubleQuote")));
    ASSERT_EQ(quote.GetSize(), 1u);
    EXPECT_EQ(quote[0].type.Get(), b().stringType);
    // Compared by address: the script name must refer to the library's own string, not to an equal
    // copy.
    EXPECT_EQ(quote[0].object, &library->GetQuoteString());
    EXPECT_EQ(quote[0].retained, 1);
    EXPECT_EQ(library->GetQuoteString().GetText(), L"\"");

    // The number is the most arguments a template accepts, so Map takes up to two and Tuple up to
    // eight.
    const std::pair<const char*, u32> templates[] = {{"Allocation", 1}, {"Array", 1}, {"Map", 2}, {"ObjectOf", 1}, {"Tuple", 8}};
    for (auto [name, count] : templates)
    {
        const TBindings::TemplateType* t = environment->GetTemplateType(MakeKey(kGlobal, Djb2(name)));
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->maxArguments, count) << name;
    }
    // Here the number counts the template functions registered under one name, not their
    // arguments: opCreateArray has two.
    const std::pair<const char*, u32> functions[] = {{"opCreateArray", 2}, {"Join", 1}, {"SetFiltered", 1}};
    for (auto [name, count] : functions)
        EXPECT_EQ(environment->GetTemplateFunctions(MakeKey(kGlobal, Djb2(name))).GetSize(), count) << name;

    for (const char* name : {"Allocation", "Array", "Map", "value", "a", "b", "c", "d", "e", "f", "g", "h"})
    {
        // A key is only a hash, so its text can be shown again only if it was recorded. The lookup
        // goes by hash and must give back the same characters.
        const auto* text = b().GetStaticString(Djb2(name));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_EQ(std::string_view(*text), name);
    }
    for (const char* box : {"ObjectOf@UInt8", "ObjectOf@Float32", "ObjectOf@Int32", "ObjectOf@Key32"})
        EXPECT_EQ(b().GetTypes(MakeKey(kGlobal, Djb2(box))).GetSize(), 1u) << box;
    // Asking again gives the instances BindCore made.
    EXPECT_EQ(Instance("Array", {b().stringType}), T("Array@String"));
    // The same pointer is expected, since types are compared by address elsewhere in these tests.
    EXPECT_EQ(Instance("ObjectOf", {b().int32Type}), T("ObjectOf@Int32"));
}

TEST_F(Core, SetFilteredIsMadeForValuesOfOneFourOrEightBytes)
{
    Array<Member> none;
    // One buffer serves as default value for the three types; the length of each view, 2, 8 or 16,
    // gives the type its size.
    const u8 bytes[16] = {};
    Type* two = b().RegisterValueType(4001, kGlobal, "Two", ArrayViewOfType<const u8>(bytes, 2), none);
    Type* eight = b().RegisterValueType(4002, kGlobal, "Eight", ArrayViewOfType<const u8>(bytes, 8), none);
    Type* sixteen = b().RegisterValueType(4003, kGlobal, "Sixteen", ArrayViewOfType<const u8>(bytes, 16), none);
    const TBindings::TemplateFunction& setFiltered =
        environment->GetTemplateFunctions(MakeKey(kGlobal, Djb2("SetFiltered")))[0];
    struct Case
    {
        Type* type;
        bool made;
    };
    // Sizes 4, 1 and 8 get a function, sizes 2 and 16 do not. String is an object type and gets
    // none either.
    const Case cases[] = {{b().float32Type, true}, {b().uint8Type, true}, {eight, true},
                          {two, false},            {sixteen, false},      {b().stringType, false}};
    for (const Case& c : cases)
    {
        // The variable is passed by reference because the function writes to it, the new value by
        // value.
        const Argument call[2] = {ByReference(c.type), ByValue(c.type)};
        // Whether a function was made shows only in the lookup that follows; for a refused type
        // the call simply registers nothing.
        setFiltered.instantiate(*environment, kGlobal, MakeView("SetFiltered"), {}, ArrayViewOfType<const Argument>(call, 2));
        const ExternalFunction* f = FindNative(b(), "SetFiltered", {c.type, c.type});
        EXPECT_EQ(f != nullptr, c.made) << Str(c.type->name);
        if (!f) continue;
        EXPECT_EQ(f->arguments[0].byReference, 1);
        EXPECT_EQ(f->result.type.Get(), b().uint8Type);
    }
    float variable = 1.0f;
    // The native receives the variable's address. As 1.0 differs from 2.0, the variable is
    // overwritten and the result is 1.
    Run(Native("SetFiltered", {b().float32Type, b().float32Type}), &variable, 2.0f);
    EXPECT_EQ(Result<u8>(), 1);
    EXPECT_EQ(variable, 2.0f);
}
} // namespace
