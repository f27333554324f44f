/*
 * Checks the text and the hashes that identify types and functions: template instance names,
 * printed signatures, generated type ids and class record keys. The first two tests register types
 * and functions in a fresh registry and compare the text made from them. The last two rebuild the
 * expected hash by hand, so a change to the hashing formula shows up as a failed equation. Table
 * rows hold raw pointers into the registry, which has to outlive the loops that read them.
 */
#include "strova/vm/names.h"

#include "strova/vm/environment.h"
#include "strova/vm/library.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;
using VMTesting::Str;

namespace
{
// Supplies an address to register native functions with; these tests only print the signatures and
// never call it.
void Nothing(Array<u8>&) {}
} // namespace

TEST(Names, TemplateInstanceNames)
{
    Reference<TBindings> env = TBindings::Create();
    Bindings& b = *env;
    const u32 n = env->RegisterNamespace(Array<char>("N"));
    Array<Member> none;
    const u8 zero[4] = {};
    Type* point = b.RegisterValueType(400001, n, "Point", zero, none);
    // The name already contains an @, which lets a nested instance name be checked without
    // creating a real template instance.
    Type* inner = b.RegisterValueType(400002, kGlobal, "Array@Int32", zero, none);
    struct Case
    {
        const char* templ;
        // Case has to stay an aggregate. Aggregate initialisation extends the life of the array
        // behind this list to that of kCases; with a constructor the list would dangle before the
        // loop reads it.
        std::initializer_list<Type*> arguments;
        const char* name;
    };
    // A single argument follows the @ bare, while two or more are put in parentheses and separated
    // by commas without spaces. Types outside the global namespace carry its name, as in N::Point.
    // An empty list and a null argument both leave just "Array@".
    const Case kCases[] = {
        {"Array", {b.int32Type}, "Array@Int32"},
        {"Map", {b.key32Type, b.stringType}, "Map@(Key32,String)"},
        {"Fn", {b.voidType, b.int32Type, b.float32Type}, "Fn@(void,Int32,Float32)"},
        {"Array", {point}, "Array@N::Point"},
        {"Map", {point, point}, "Map@(N::Point,N::Point)"},
        {"Array", {inner}, "Array@Array@Int32"},
        {"Array", {}, "Array@"},
        {"Array", {nullptr}, "Array@"},
    };
    for (const Case& c : kCases)
    {
        Array<char> name = MakeTemplateName(
            *env, MakeView(c.templ),
            ArrayViewOfType<Type* const>(c.arguments.begin(), static_cast<u32>(c.arguments.size())));
        EXPECT_EQ(Str(name.GetView()), c.name);
    }
}

TEST(Names, FunctionSignatures)
{
    Reference<TBindings> env = TBindings::Create();
    Bindings& b = *env;
    const u32 n = env->RegisterNamespace(Array<char>("N"));
    Array<Member> none;
    const u8 zero[4] = {};
    // Taken before Point is registered, while the first opEqual is still the one for strings.
    // Registering Point puts its own opEqual at index 0, which the second row of the table relies
    // on, and this pointer must stay valid across that.
    const Function* stringEqual = &b.GetIntrinsics(MakeKey(kGlobal, "opEqual"))[0];
    Type* point = b.RegisterValueType(400011, n, "Point", zero, none);
    auto entry = reinterpret_cast<NativeEntry>(&Nothing);
    const Argument text[1] = {ByValue(b.stringType)};
    // The first argument is by reference, but the signature prints N::Point with no mark for it.
    const Argument points[2] = {ByReference(point), ByValue(b.int32Type)};
    struct Case
    {
        const Function* function;
        const char* signature;
    };
    // Rows are evaluated in order and read only after the last registration, so function pointers
    // from early rows must survive the later ones. A return argument without a type gives an empty
    // signature. Variadic functions end in "...", preceded by a comma only when there are fixed
    // arguments.
    const Case kCases[] = {
        {stringEqual, "UInt8 opEqual(String, String)"},
        {&b.GetIntrinsics(MakeKey(kGlobal, "opEqual"))[0], "UInt8 opEqual(N::Point, N::Point)"},
        {&b.GetExternalFunctions(MakeKey(kGlobal, "opBegin"))[0], "Int32Iterator opBegin(Int32)"},
        {&b.GetIntrinsics(MakeKey(kGlobal, "cast"))[0], "Int32Iterator cast(Object)"},
        {b.RegisterFunction(true, entry, kGlobal, "f", ExternalFunction::kVariadic, ByValue(b.voidType), text),
         "void f(String, ...)"},
        {b.RegisterFunction(true, entry, kGlobal, "h", ExternalFunction::kVariadic, ByValue(b.voidType), {}),
         "void h(...)"},
        {b.RegisterFunction(true, entry, n, "g", ExternalFunction::kFixed, ByValue(b.voidType), {}), "void N::g()"},
        {b.RegisterFunction(true, entry, n, "move", ExternalFunction::kFixed, ByValue(point), points),
         "N::Point N::move(N::Point, Int32)"},
        {b.RegisterFunction(true, entry, kGlobal, "nothing", ExternalFunction::kFixed, Argument{}, text), ""},
        // A variadic intrinsic does not exist: only native functions get the full stops.
        {b.RegisterIntrinsic(Opcode::intrinsicAddInt32Pair, 0, 0, "i", ByValue(b.int32Type), text), "Int32 i(String)"},
    };
    for (const Case& c : kCases)
    {
        // Ends the test when a registration returned null, before the pointer is dereferenced
        // below.
        ASSERT_NE(c.function, nullptr) << c.signature;
        EXPECT_EQ(Str(GetFunctionSignature(b, *c.function).GetView()), c.signature);
    }
}

TEST(Names, GeneratedIdentities)
{
    Reference<Bindings> b = Bindings::Create();
    const u32 space = Djb2("N");
    const u32 name = Djb2("Vector");
    EXPECT_EQ(GenerateRTTID(space, name, {}), name + 33u * space + 5859909u);
    // The sum wraps modulo 2^32. 0xFFFFFFFF acts as -1, so the result is -1 - 33 + 5859909 =
    // 5859875.
    EXPECT_EQ(GenerateRTTID(0xFFFFFFFFu, 0xFFFFFFFFu, {}), 0xFFFFFFFFu + 33u * 0xFFFFFFFFu + 5859909u);

    // Gives each member the same name key and offset, so the ids compared below can differ only
    // through the member types.
    auto member = [](Type* type) { return Member{5381, Variable{TypeReference(type), 0}}; };
    const Member intFloat[2] = {member(b->int32Type), member(b->float32Type)};
    const Member floatInt[2] = {member(b->float32Type), member(b->int32Type)};
    const Member intInt[2] = {member(b->int32Type), member(b->int32Type)};
    const u32 a = GenerateRTTID(space, name, intFloat);
    // Each member multiplies the running id by 33 and adds its type's id. With two members the
    // start value is multiplied twice and the first member once, so swapping Int32 and Float32
    // gives another id.
    EXPECT_EQ(a, (name + 33u * space + 5859909u) * 33u * 33u + b->int32Type->rttid * 33u + b->float32Type->rttid);
    EXPECT_EQ(GenerateRTTID(space, name, intFloat), a);
    EXPECT_NE(GenerateRTTID(space, name, floatInt), a);
    EXPECT_NE(GenerateRTTID(space, name, intInt), a);
}

TEST(Names, ClassRecordsOfScriptTypesAreFoundByNameAndOwner)
{
    Reference<Library> library = AquireLibrary();
    const u64 owner = 0x0000000200000003ull;
    const u32 key = ObjectRTTIKey(owner, "Widget");
    // The owner's upper half is 2 and its lower half 3, so it adds 33 * (2 + 99) = 3333 to the
    // hash of the name.
    EXPECT_EQ(key, Djb2("Widget") + 33u * (2u + 33u * 3u));
    const ObjectClass& record = AquireObjectRTTI(Object::kObjectType, owner, "Widget");
    EXPECT_EQ(&AquireObjectRTTI(Object::kObjectType, owner, "Widget"), &record);
    EXPECT_EQ(record.GetTypeIndex(), key);
    EXPECT_EQ(std::string(record.name), "Widget");
    EXPECT_EQ(record.key, Key("Widget"));
    EXPECT_EQ(record.parent, &Object::kObjectType);
    // The lower half goes from 3 to 4, which moves the key by 33 * 33 = 1089 and so selects a
    // separate record.
    EXPECT_NE(&AquireObjectRTTI(Object::kObjectType, owner + 1, "Widget"), &record);

    // Through a registry: the namespace text goes in front of the name.
    Reference<TBindings> env = TBindings::Create();
    const u32 n = env->RegisterNamespace(Array<char>("UI"));
    // The key is hashed from the joined text "UI::Widget" and not from the namespace key. For the
    // global namespace no prefix and no "::" is added, so the name stays plain.
    const ObjectClass& qualified = (*env)->AquireObjectRTTI(Object::kObjectType, owner, n, "Widget");
    EXPECT_EQ(std::string(qualified.name), "UI::Widget");
    EXPECT_EQ(qualified.GetTypeIndex(), ObjectRTTIKey(owner, "UI::Widget"));
    EXPECT_EQ(std::string((*env)->AquireObjectRTTI(Object::kObjectType, owner, kGlobal, "Widget").name), "Widget");
}
