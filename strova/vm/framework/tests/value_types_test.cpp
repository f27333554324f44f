/*
 * Checks that the script value types have the same bytes as the native records when stored, and
 * what restoring from too few bytes does.
 */
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/value_types.h"

namespace CompilerTesting
{
namespace
{
class ValueTypes : public CompilerFixture
{
protected:
    ValueTypes()
    {
        Strova::DataVM::Bind(*environment);
        Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindValueObjectForms(*environment);
    }
};

TEST_F(ValueTypes, FieldsLieAsTheNativeRecordsAndObjectFormsStoreTheirBytes)
{
    // The hex shows little-endian floats: 2.5 is 0x40200000, stored as 00002040, and 4.0 is
    // 0x40800000, stored as 00008040.
    EXPECT_EQ(Outcome("RAZ::Size s; s.w = 2.5f; s.h = 4.0f; ObjectOf@RAZ::Size o = new ObjectOf@RAZ::Size(s);"
                      "Array@UInt8 b; Data::Store(b, o); Emit(Data::BytesToHex(b, 0ub));"
                      "RAZ::Rect r; r.size.h = 1.0f; Data::Store(b, r); Emit(b.GetSize());"
                      "RAZ::Size l = RAZ::kLarge; Emit(l.w); Emit(l.h);"),
              (std::vector<std::string>{"\"0000204000008040\"", "24", "1e+09f", "1e+09f"}));
}

TEST_F(ValueTypes, AShortFormLeavesTheObjectAndTheBytes)
{
    // The 24 digits are 12 bytes, too few for a Margin. Restore then changes neither side: far.w
    // stays 0 and all 12 bytes remain.
    EXPECT_EQ(Outcome("ObjectOf@RAZ::Margin m; Array@UInt8 b = Data::HexToBytes(\"000000000000803f0000803f\");"
                      "Data::Restore(b, m); Emit(m.value.far.w); Emit(b.GetSize());"
                      "RAZ::Margin plain; Data::Store(b, plain); Emit(b.GetSize());"),
              (std::vector<std::string>{"0f", "12", "28"}));
}
} // namespace
} // namespace CompilerTesting
