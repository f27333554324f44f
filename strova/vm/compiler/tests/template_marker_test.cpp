#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/error.h"
#include "strova/vm/library/dynamic_array.h"

// Natives name script template instances through the template marker: the descriptor is the
// instance registered under the marker's key.

namespace CompilerTesting
{
namespace
{
using Int32Array = VD::TemplateOf<VD::GenericDynamicArray<VD::IntegralOfSize<4>>, kGlobal, Key("Array@Int32").value>;
struct Pair
{
    s32 first;
    float second;
};
using Int32Float32 = VD::TemplateOf<Pair, kGlobal, Key("Tuple@(Int32,Float32)").value>;
using Unmade = VD::TemplateOf<Object, kGlobal, Key("Array@Key32").value>;

s32 CountOf(Int32Array& array) { return static_cast<s32>(array.size); }
} // namespace

TEST_F(CompilerFixture, ATemplateMarkerStandsForTheInstanceUnderItsKey)
{
    VD::Bindings& b = *environment;
    VD::Type* int32 = b.int32Type;
    VD::Type* const one[] = {int32};
    VD::Type* const two[] = {int32, b.float32Type};
    VD::Type* array = environment->InstantiateTemplateType(MakeKey(kGlobal, Djb2("Array")), one);
    VD::Type* tuple = environment->InstantiateTemplateType(MakeKey(kGlobal, Djb2("Tuple")), two);
    ASSERT_NE(array, nullptr);
    ASSERT_NE(tuple, nullptr);
    ASSERT_FALSE(tuple->IsObjectType());

    // An object instance travels as a pointer (flag 0), a value instance by reference as the
    // address of the variable (flag 1).
    const VD::Argument byArray = VD::MakeArgument<Int32Array&>(b);
    const VD::Argument byPointer = VD::MakeArgument<const Int32Array*>(b);
    const VD::Argument byTuple = VD::MakeArgument<Int32Float32&>(b);
    EXPECT_EQ(byArray.type.Get(), array);
    EXPECT_EQ(byArray.byReference, 0);
    EXPECT_EQ(byPointer.type.Get(), array);
    EXPECT_EQ(byTuple.type.Get(), tuple);
    EXPECT_EQ(byTuple.byReference, 1);

    auto failure = [&](auto make)
    {
        try
        {
            make();
        }
        catch (const Error& error)
        {
            return std::string(error.stage.GetData(), error.stage.GetSize()) + ": " +
                   std::string(error.message.GetData(), error.message.GetSize());
        }
        return std::string();
    };
    EXPECT_EQ(failure([&] { VD::MakeArgument<Unmade&>(b); }).rfind("Bind: unknown argument type Strova::", 0), 0u);
    EXPECT_EQ(failure([&] { VD::MakeArgument<Int32Array>(b); }).rfind("Bind: object type must be by ref/ptrStrova::", 0), 0u);

    // A native bound with the marker takes the script's array.
    ASSERT_NE(VD::BindFast<&CountOf>(b, "CountOf"), nullptr);
    EXPECT_EQ(Outcome("Array@Int32 a = new Array@Int32(); a.SetSize(3); Emit(CountOf(a));"),
              std::vector<std::string>({"3"}));
}
} // namespace CompilerTesting
