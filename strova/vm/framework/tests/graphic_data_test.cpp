/*
 * Scripts create the model objects that drawing code works on, such as texts, blocks, values,
 * grids, bitmaps and images, and the tests compare what they emit. Grids have no script accessors
 * used here, so a C++ overload of Emit prints their fields. The bitmap tests write their own PNG
 * files beside the script and refer to them by path. One test sets up the environment again with a
 * content folder, and the bindings are then added a second time.
 */
#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/file/file_system.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/grid.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/graphic_data.h"
#include "strova/vm/framework/value_types.h"

#include <cstdio>

namespace CompilerTesting
{
namespace
{
// What a grid holds: its axis, unit, reciprocal and the label of 1.25.
void EmitGrid(Strova::RAZ::Grid& grid)
{
    char text[96];
    Array<char> label;
    EncodeUTF8(grid.label(1.25f).GetView(), label);
    // The label is printed with an explicit length, so it needs no terminator.
    std::snprintf(text, sizeof text, "%d %g %g %.*s", grid.axis ? 1 : 0, static_cast<double>(grid.unit),
                  static_cast<double>(grid.reciprocalUnit), static_cast<int>(label.GetSize()), label.GetData());
    // Goes to the list the other Emit overloads fill, so the lines keep the order of the script's
    // statements.
    Emitted().push_back(text);
}

// Scripts over the value types, the geometry and the model objects, confined when a content folder is given.
struct DataScripts : BoundScripts
{
    DataScripts() { BindData(); }
    using BoundFixture::PathOf;
    // Called from the constructor and again after Rebind, so that a confined script sees the same
    // names as an unconfined one.
    void BindData()
    {
        const u32 space = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindGeometry(*environment, space);
        VD::Bindings& b = *environment;
        // Size is looked up by its runtime type, which works only once BindValueTypes has
        // registered it.
        Strova::GLXVM::BindData(*environment, space,
                                b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Strova::RAZ::Size>::value)));
        // Adds an overload to the existing Emit, so scripts print a grid as they print a number.
        VD::BindFast<&EmitGrid>(b, "Emit");
    }
    void Confine(const std::wstring& content)
    {
        // Must come before BindData, which binds into the environment that Rebind leaves behind.
        Rebind(content);
        BindData();
    }
    std::wstring Folder() const { return std::wstring(folder.W().GetData(), folder.W().GetSize()); }
};

class GraphicData : public RazScripts<DataScripts>
{
protected:
    void SetUp() override
    {
        RazScripts::SetUp();
        // The bitmap tests load files they have just written, so reads have to reach the disk.
        ReadFilesFromDisk();
    }
    // A grey PNG of w x h pixels beside the scripts.
    void WritePng(const std::string& name, s32 w, s32 h)
    {
        // Four bytes a pixel, all with the same value: a picture of 16 by 8 takes 512 bytes. Width
        // and height must be positive for the cast.
        const std::vector<u8> pixels(static_cast<size_t>(w * h * 4), 0x80);
        const Array<u8> bytes =
            RAZ::Detail::EncodePNG(System::BitmapInfo{w, h, 2, 1}, ArrayViewOfType<const u8>(pixels.data(), static_cast<u32>(pixels.size())), true);
        // The length is passed along, because PNG data contains zero bytes.
        scripts->Write(name, std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    }
    // Gives the path as UTF-8 so that it can be pasted into a script's string literal.
    std::string PathOf(const std::string& name) const
    {
        Array<char> bytes;
        EncodeUTF8(scripts->PathOf(name).GetView(), bytes);
        return std::string(bytes.GetData(), bytes.GetSize());
    }
};

using Lines = std::vector<std::string>;

TEST_F(GraphicData, TextsJoinLinesAndHandOutCopies)
{
    // Built from an array, a text gets a newline after every line, the last one included; built
    // from one string, it gets none. The string taken before SetValue still reads "x" afterwards.
    // A text that was never assigned reads as empty.
    EXPECT_EQ(Outcome("Array@String lines; lines.Push(\"A\"); lines.Push(\"B\"); RAZ::Text t = new RAZ::Text(lines);"
                      "Emit(t.GetValue()); Array@String none; RAZ::Text e = new RAZ::Text(none); Emit(e.GetValue());"
                      "RAZ::Text s = new RAZ::Text(\"x\"); String before = s.GetValue(); s.SetValue(\"yz\");"
                      "Emit(before); Emit(s.GetValue()); RAZ::Text d; Emit(d.GetValue());"),
              (Lines{"\"A\nB\n\"", "\"\"", "\"x\"", "\"yz\"", "\"\""}));
}

TEST_F(GraphicData, BlocksShareTheirValuesWithAnArrayUntilItGrows)
{
    // SetData replaces the array's own 4.0 with the block's three zeros. The 5 written through a
    // is seen by c, which lies over the same block. Push then moves a to storage of its own, so
    // the 9 written later stays out of c.
    EXPECT_EQ(Outcome("RAZ::Block b = new RAZ::Block(3, 1ub); Array@Float32 a; a.Push(4.0f); RAZ::SetData(a, b);"
                      "Emit(a.GetSize()); Emit(a[2]); a[0] = 5.0f; Array@Float32 c; RAZ::SetData(c, b); Emit(c[0]);"
                      "a.Push(7.0f); a[0] = 9.0f; Emit(a.GetSize()); Emit(c[0]);"),
              (Lines{"3", "0f", "5f", "4", "5f"}));
    // Counts are taken modulo 65,536; an empty block leaves the array empty.
    EXPECT_EQ(Outcome("Array@Float32 a; a.Push(1.0f); RAZ::SetData(a, new RAZ::Block(65536, 0ub)); Emit(a.GetSize());"
                      "RAZ::SetData(a, new RAZ::Block(0 - 1, 0ub)); Emit(a.GetSize()); Emit(a[65534]);"
                      "RAZ::SetData(a, new RAZ::Block(65539, 0ub)); Emit(a.GetSize());"),
              (Lines{"0", "65535", "0f", "3"}));
    // The array keeps the block alive after the script lets go of it.
    EXPECT_EQ(Outcome("Array@Float32 a; RAZ::SetData(a, new RAZ::Block(2, 0ub)); a[1] = 3.0f; Emit(a[1]);"
                      "Array@Float32 s = Copy(a); Emit(s[1]); a.Push(1.0f); Emit(a[1]);"),
              (Lines{"3f", "3f", "3f"}));
}

// Each row: statements on a new value v, then what they emit, as (x − first) ÷ (second − first).
TEST_F(GraphicData, ValuesClampAndNormaliseAgainstTheirRange)
{
    // A new value runs from 0 to 1 and starts at 0. Set reports whether the value changed: 2 is
    // clamped to 1 and gives 1ub, and the same call again gives 0ub. In the range 2 to 6 the old 0
    // is raised to 2, and 5 normalises to (5 - 2) / 4 = 0.75. A range may run downwards: from 10
    // to 0, the value 0 normalises to 1.
    struct Case
    {
        const char* body;
        Lines out;
    } cases[] = {
        {"Emit(v.Get()); Emit(v.GetNormalised()); Emit(v.Set(2.0f)); Emit(v.Get()); Emit(v.Set(2.0f));",
         {"0f", "0f", "1ub", "1f", "0ub"}},
        {"v.SetRange(10.0f, 0.0f); Emit(v.GetOrigin()); Emit(v.GetNormalisedOrigin()); Emit(v.Get()); Emit(v.GetNormalised());",
         {"0f", "1f", "0f", "1f"}},
        {"v.SetRange(2.0f, 6.0f); Emit(v.Get()); Emit(v.Set(5.0f)); Emit(v.GetNormalised()); v.SetOrigin(3.0f);"
         "Emit(v.GetOrigin()); Emit(v.GetNormalisedOrigin()); v.SetOrigin(9.0f); Emit(v.GetOrigin());",
         {"2f", "1ub", "0.75f", "3f", "0.25f", "6f"}},
        {"v.SetRange(2.0f, 6.0f); Emit(v.SetNormalised(0.5f)); Emit(v.Get()); Emit(v.SetNormalised(0.0f - 1.0f)); Emit(v.Get());"
         "Emit(v.SetNormalised(0.0f - 1.0f)); Emit(v.SetNormalised(3.0f)); Emit(v.Get()); Emit(v.GetNormalised());",
         {"1ub", "4f", "1ub", "2f", "0ub", "1ub", "6f", "1f"}},
        // Equal ends normalise to 0, never NaN.
        {"v.SetRange(3.0f, 3.0f); Emit(v.Get()); Emit(v.GetNormalised()); Emit(v.GetNormalisedOrigin());", {"3f", "0f", "0f"}},
    };
    for (const Case& c : cases)
    {
        // Names the failing row's script in the test output.
        SCOPED_TRACE(c.body);
        // Every row gets a value of its own, so no range or origin carries over to the next.
        EXPECT_EQ(Outcome(std::string("RAZ::Value v = new RAZ::Value(); ") + c.body), c.out);
    }
}

TEST_F(GraphicData, GridsTakeTheirAxisAndUnit)
{
    // Any axis number other than 0 prints as 1. A unit of 4 has the reciprocal 0.25, and 2
    // decimals label 1.25 in full, while a new grid rounds it to 1. A unit of 0 is refused as a
    // whole: its 3 decimals are not taken either, so the line repeats.
    EXPECT_EQ(Outcome("RAZ::Grid x = new RAZ::Grid(0ub); Emit(x); RAZ::Grid y = new RAZ::Grid(2ub); y.SetUnit(4.0f, 2);"
                      "Emit(y); y.SetUnit(0.0f, 3); Emit(y); RAZ::Grid d; Emit(d);"),
              (Lines{"0 1 1 1", "1 4 0.25 1.25", "1 4 0.25 1.25", "0 1 1 1"}));
}

TEST_F(GraphicData, BitmapsClampTheirDensityAndAreSharedByPath)
{
    WritePng("a.png", 16, 8);
    // A second file of the same size, because the bitmap for a.png is shared once loaded and would
    // hide the effect of another density. Density 20 is clamped to 8, so 16 pixels give 2; density
    // 0 becomes 1, so the height stays 8. Asking for a.png again at density 1 still gives 2, and a
    // missing file gives a size of 0.
    WritePng("b.png", 16, 8);
    const std::string a = PathOf("a.png"), b = PathOf("b.png");
    // A 16-pixel side at density 8 is 2 points; at density 1 it is 16. The second retrieval
    // of a path gets the first one's bitmap.
    EXPECT_EQ(Outcome("RAZ::Bitmap m = RAZ::RetrieveBitmap(\"" + a + "\", 20, 0ub); Emit(m.GetSize().w);"
                      "RAZ::Bitmap n = RAZ::RetrieveBitmap(\"" + b + "\", 0, 1ub); Emit(n.GetSize().h);"
                      "Emit(RAZ::RetrieveBitmap(\"" + a + "\", 1, 1ub).GetSize().w);"
                      "Emit(RAZ::RetrieveBitmap(\"" + PathOf("none.png") + "\", 1, 1ub).GetSize().w);"),
              (Lines{"2f", "8f", "2f", "0f"}));
}

TEST_F(GraphicData, ImagesCutOnePartOfTheirBitmap)
{
    WritePng("a.png", 16, 8);
    // Calls recorded earlier would otherwise count among the cuts.
    Testing::RecordingRenderer::Calls().clear();
    EXPECT_EQ(Outcome("RAZ::Bitmap m = RAZ::RetrieveBitmap(\"" + PathOf("a.png") + "\", 1, 1ub); RAZ::Rect r;"
                      "r.point.x = 2.0f; r.point.y = 1.0f; r.size.w = 5.0f; r.size.h = 3.0f; RAZ::Image i = new RAZ::Image(m, r);"
                      "Emit(i.size.w); Emit(i.size.h); RAZ::Image d; Emit(d.size.w);"),
              (Lines{"5f", "3f", "1f"}));
    std::vector<Testing::RenderCall> cuts;
    for (const Testing::RenderCall& call : Testing::RecordingRenderer::Calls())
        if (call.what == "CreateTextures") cuts.push_back(call);
    // The image that is declared but never assigned has a size of 1 and makes no texture call, so
    // only the cut is recorded.
    ASSERT_EQ(cuts.size(), 1u);
    // The recorder keeps the cut as two points, first its position (2, 1) and then its size (5,
    // 3).
    ASSERT_EQ(cuts[0].points.size(), 2u);
    EXPECT_EQ(cuts[0].points[0].x, 2.0f);
    EXPECT_EQ(cuts[0].points[0].y, 1.0f);
    EXPECT_EQ(cuts[0].points[1].x, 5.0f);
    EXPECT_EQ(cuts[0].points[1].y, 3.0f);
    ASSERT_EQ(cuts[0].targets.size(), 2u);
    EXPECT_EQ(cuts[0].targets[1].x, 1.0f);
    EXPECT_EQ(cuts[0].targets[1].y, 1.0f);
}

// A content script reads bitmaps inside its folder only.
TEST_F(GraphicData, AConfinedEnvironmentRetrievesInsideItsFolderOnly)
{
    WritePng("in/a.png", 4, 4);
    WritePng("out.png", 4, 4);
    // Both files are written before the confinement, one on each side of the folder's border.
    // Outside it neither the relative nor the full path gets through, and both give a width of 0.
    // Inside it both forms work, and the relative name starts from the content folder.
    scripts->Confine(scripts->Folder() + L"in/");
    EXPECT_EQ(Outcome("Emit(RAZ::RetrieveBitmap(\"../out.png\", 1, 1ub).GetSize().w);"
                      "Emit(RAZ::RetrieveBitmap(\"" + PathOf("out.png") + "\", 1, 1ub).GetSize().w);"
                      "Emit(RAZ::RetrieveBitmap(\"a.png\", 1, 1ub).GetSize().w);"
                      "Emit(RAZ::RetrieveBitmap(\"" + PathOf("in/a.png") + "\", 1, 1ub).GetSize().w);"),
              (Lines{"0f", "0f", "4f", "4f"}));
}
} // namespace
} // namespace CompilerTesting
