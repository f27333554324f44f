#include "strova/vm/compiler/tests/compiler_fixture.h"

#include "app/view_names.h"
#include "engine/vm/product.h"
#include "strova/core/convert.h"
#include "strova/glx/grid.h"
#include "strova/glx/size.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/graphic_data.h"
#include "strova/vm/framework/value_types.h"

namespace
{
using Strova::RAZ::Grid;
namespace VD = Strova::VM::Detail;

std::string Label(const Grid& grid, float position)
{
    Strova::Array<char> text;
    Strova::EncodeUTF8(grid.label(position).GetView(), text);
    return std::string(text.GetData(), text.GetSize());
}

// Bars of four beats from 1:1, the unit a quarter of n (at least 1); a beat before the start
// wraps into 1..4 while the bar is truncated toward zero.
TEST(DisplayTime, LabelsBarsAndBeatsOfAQuarterUnit)
{
    for (Strova::s32 n : {-5, 0, 1, 2, 3, 4})
    {
        Grid grid;
        Tessaline::DisplayTime(grid, n);
        EXPECT_EQ(grid.unit, 1.0f) << n;
        EXPECT_EQ(Label(grid, 5.0f), "2:2") << n;
    }
    Grid grid;
    Tessaline::DisplayTime(grid, 384);
    EXPECT_EQ(grid.unit, 96.0f);
    EXPECT_EQ(grid.reciprocalUnit, 1.0f / 96.0f);
    const std::pair<float, const char*> cases[] = {
        {0, "1:1"},     {96, "1:2"},   {192, "1:3"},  {288, "1:4"},   {384, "2:1"},   {480, "2:2"},
        {95.9f, "1:1"}, {1536, "5:1"}, {-96, "1:4"},  {-0.5f, "1:1"}, {-384, "0:1"},  {-480, "0:4"},
    };
    for (const auto& [position, label] : cases)
        EXPECT_EQ(Label(grid, position), label) << position;
    // A unit that is not a multiple of four keeps integer beats.
    Tessaline::DisplayTime(grid, 10);
    EXPECT_EQ(grid.unit, 2.0f);
    EXPECT_EQ(Label(grid, 7.0f), "1:4");
}

// Held as a plain object: a default grid reference would retain a null grid no one made.
Strova::Reference<Strova::Object>& Held()
{
    static Strova::Reference<Strova::Object> held;
    return held;
}
void Keep(Grid& grid) { Held() = Strova::Reference<Strova::Object>(&grid); }
Grid* Kept() { return Held()->Is<Grid>() ? static_cast<Grid*>(Held().Get()) : nullptr; }

// A view set given the toolkit's names gets "Tessaline::DisplayTime" through the seam the
// product library installs at start-up.
class ViewNames : public CompilerTesting::CompilerFixture
{
protected:
    ViewNames()
    {
        const Strova::u32 raz = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindGeometry(*environment, raz);
        VD::Bindings& b = *environment;
        Strova::GLXVM::BindData(*environment, raz,
                                b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::RAZ::Size>::value)));
        VD::BindFast<&Keep>(b, "Keep");
    }
    ~ViewNames() override { Held() = Strova::Reference<Strova::Object>(); }
};

TEST_F(ViewNames, AViewScriptSetsAGridToBarsAndBeats)
{
    const Strova::u32 space = environment->RegisterNamespace(Strova::Array<char>("Tessaline"));
    TessalineVM::BindViewNames(*environment, space);
    EXPECT_EQ(Outcome("RAZ::Grid g = new RAZ::Grid(0ub); Tessaline::DisplayTime(g, 384); Keep(g); Emit(1);"),
              (std::vector<std::string>{"1"}));
    ASSERT_TRUE(Kept());
    EXPECT_EQ(Kept()->unit, 96.0f);
    EXPECT_EQ(Label(*Kept(), 480.0f), "2:2");
}

// Without the toolkit's "Grid" nothing is registered and a view set binds as before.
TEST(DisplayTime, NeedsTheToolkitsGrid)
{
    Strova::Reference<Strova::VM::TBindings> environment = Strova::VM::TBindings::Create();
    const Strova::u32 space = environment->RegisterNamespace(Strova::Array<char>("Tessaline"));
    Tessaline::BindViewNames(*environment, space);
    Strova::VM::Detail::Bindings& b = *environment;
    EXPECT_TRUE(b.GetExternalFunctions(Strova::VM::MakeKey(space, Strova::Djb2("DisplayTime"))).Empty());
}
} // namespace
