#include "strova/vm/framework/tests/raz_bound.h"

#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/vm/framework/drag_handler.h"
#include "strova/vm/framework/object_bindings.h"
#include "strova/vm/framework/script_library.h"

namespace CompilerTesting
{
namespace
{
// The alignment byte: positioning, then the first and the second orientation, two bits each.
std::string Align(int positioning, int first, int second, int high = 0)
{
    return std::to_string(high | positioning | first << 2 | second << 4);
}
s32 AlignFlags(RAZ::Object& o) { return o.layoutData.alignFlags; }
u8 Same(RAZ::Object& a, RAZ::Object& b) { return &a == &b ? 1 : 0; }
u8 ParentIs(RAZ::Object& c, RAZ::Object& p) { return &c.GetParent() == &p ? 1 : 0; }
u8 IsNull(RAZ::Object& o) { return &o == Strova::Detail::NullInstance<RAZ::Object>::instance ? 1 : 0; }
s32 PositionX(RAZ::Object& o) { return static_cast<s32>(o.position.x); }
// The source's drag pair: its format key, and 1 when it carries the object.
Key DragFormat(RAZ::Object& source)
{
    const RAZ::Detail::DragPayload* slot = RAZ::Detail::FindDragPayload(source);
    return slot ? Get<0>(slot->GetValue()) : Key(0u);
}
u8 DragCarries(RAZ::Object& source, Strova::Object& payload)
{
    const RAZ::Detail::DragPayload* slot = RAZ::Detail::FindDragPayload(source);
    return slot && Get<1>(slot->GetValue()).Get() == &payload ? 1 : 0;
}
// The desktop holds a running drag's source: end it before the test's desktop goes.
void EndDrag(RAZ::Object& source) { source.CancelDrag(); }
s32 TextLength(RAZ::Object& o) { return static_cast<s32>(RAZ::GetText(o).GetSize()); }
u8 IsScriptObject(RAZ::Object& o) { return o.Is<Strova::GLXVM::Object>() ? 1 : 0; }
s32 Dirty(RAZ::Object& o) { return o.dirty; }
u8 IsViewPort(RAZ::Object& o) { return o.Is<RAZ::ViewPort>() ? 1 : 0; }

std::vector<float>& Checked()
{
    static std::vector<float> values;
    return values;
}
void Check(RAZ::Object& o)
{
    Checked().push_back(RAZ::GetOpacity(o, Key("fade")));
    Checked().push_back(RAZ::GetMagnification(o, Key("zoom")));
}

struct NamespaceScripts : RazBoundScripts
{
    NamespaceScripts()
    {
        VD::Bindings& b = *environment;
        VD::BindFast<&AlignFlags>(b, "AlignFlags");
        VD::BindFast<&Same>(b, "Same");
        VD::BindFast<&IsNull>(b, "IsNull");
        VD::BindFast<&ParentIs>(b, "ParentIs");
        VD::BindFast<&PositionX>(b, "PositionX");
        VD::BindFast<&DragFormat>(b, "DragFormat");
        VD::BindFast<&DragCarries>(b, "DragCarries");
        VD::BindFast<&TextLength>(b, "TextLength");
        VD::BindFast<&IsScriptObject>(b, "IsScriptObject");
        VD::BindFast<&IsViewPort>(b, "IsViewPort");
        VD::BindFast<&Check>(b, "Check");
        VD::BindFast<&EndDrag>(b, "EndDrag");
        VD::BindFast<&Dirty>(b, "Dirty");
    }
};

using RazNamespace = RazScripts<NamespaceScripts>;
using Lines = std::vector<std::string>;

struct Case
{
    std::string body;
    Lines lines;
};

TEST_F(RazNamespace, ConstantsKeepTheToolkitsValues)
{
    const Case cases[] = {
        {"Emit(RAZ::kMouseCursorResizeTopBottom); Emit(RAZ::kMouseCursorResizeLeftRight); Emit(RAZ::kMouseCursorZoom);",
         {"5ub", "4ub", "12ub"}},
        {"Emit(RAZ::kMouseCaptureDrag); Emit(RAZ::kFlowWrap); Emit(RAZ::kFlowCenter); Emit(RAZ::kAlignmentBottomRight);",
         {"2ub", "8ub", "4ub", "8ub"}},
        {"Emit(RAZ::kPositioningAbsolute); Emit(RAZ::kOrientationFit); Emit(RAZ::kEnterZoom); Emit(RAZ::kTransactionCancel);",
         {"2ub", "3ub", "4ub", "3ub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.body), c.lines) << c.body;
}

// Each Add function against the alignment byte it must write; refused calls write nothing.
TEST_F(RazNamespace, AddFunctionsSetTheAlignmentAndAttach)
{
    const std::string tree = "RAZ::Object p; RAZ::Object c; c.SetAlignment(2ub, 1ub, 2ub);";
    const Case cases[] = {
        {"Emit(Same(RAZ::AddInline(p, c), c)); Emit(AlignFlags(c)); Emit(ParentIs(c, p));",
         {"1ub", Align(0, 0, 3), "1ub"}},
        {"RAZ::AddInline(p, c, 1ub); Emit(AlignFlags(c));", {Align(0, 0, 1)}},
        {"RAZ::AddInlineFlex(p, c); Emit(AlignFlags(c)); RAZ::AddInlineFlex(p, c, 2ub); Emit(AlignFlags(c));",
         {Align(0, 3, 3), Align(0, 3, 2)}},
        {"RAZ::AddFloat(p, c, RAZ::kAlignmentBottomRight); Emit(AlignFlags(c)); RAZ::AddFloat(p, c, RAZ::kAlignmentTop);"
         "Emit(AlignFlags(c)); RAZ::AddFloat(p, c, RAZ::kAlignmentLeft); Emit(AlignFlags(c));",
         {Align(1, 2, 2), Align(1, 1, 0), Align(1, 0, 1)}},
        // Past the table: read as its last entry.
        {"RAZ::AddFloat(p, c, 9ub); Emit(AlignFlags(c)); RAZ::AddFloat(p, c, 255ub); Emit(AlignFlags(c));",
         {Align(1, 2, 2), Align(1, 2, 2)}},
        {"RAZ::AddFloat(p, c, 2ub, 1ub); Emit(AlignFlags(c)); RAZ::AddStretch(p, c); Emit(AlignFlags(c));",
         {Align(1, 2, 1), Align(1, 3, 3)}},
        // Orientations past two bits read as fit; the override bit above them stays.
        {"void Fit(RAZ::Object o, RAZ::Size s) {} c.SetOnRefresh(bind Fit); RAZ::AddFloat(p, c, 7ub, 200ub); Emit(AlignFlags(c));",
         {Align(1, 3, 3, 0x40)}},
        {"RAZ::Point at; at.x = 12f; RAZ::AddAbsolute(p, c, at); Emit(AlignFlags(c)); Emit(PositionX(c));",
         {Align(2, 3, 3), "12"}},
        // The same object twice: nothing changes.
        {"Emit(Same(RAZ::AddInline(c, c), c)); Emit(AlignFlags(c)); Emit(c.GetNumChild());", {"1ub", Align(2, 1, 2), "0"}},
        // Below its own descendant: refused before the alignment is touched; both trees walk.
        {"RAZ::AddInline(p, c); RAZ::Object g; RAZ::AddInline(c, g); c.SetAlignment(2ub, 1ub, 2ub);"
         "RAZ::AddInline(g, c); RAZ::AddFloat(g, c, 4ub); RAZ::Point at; RAZ::AddAbsolute(g, c, at);"
         "Emit(AlignFlags(c)); Emit(ParentIs(c, p)); Emit(g.GetNumChild()); foreach (x : p) { Emit(x.GetNumChild()); }",
         {Align(2, 1, 2), "1ub", "0", "1"}},
        // EnableFlex: inline, near or fit first, the second kept; the parent untouched.
        {"RAZ::AddFloat(p, c, 1ub, 2ub); RAZ::EnableFlex(c, 0ub); Emit(AlignFlags(c)); RAZ::EnableFlex(c, 1ub);"
         "Emit(AlignFlags(c)); Emit(ParentIs(c, p));",
         {Align(0, 0, 2), Align(0, 3, 2), "1ub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(tree + c.body), c.lines) << c.body;
}

TEST_F(RazNamespace, LookupsByID)
{
    // r (id "x") holds a, b; a holds a1 (id "x"), b has id "x" too: pre-order meets a1 first.
    const std::string tree = "RAZ::Object r; r.SetID(\"x\"); RAZ::Object a; RAZ::Object b; RAZ::Object a1;"
                             "a.SetID(\"a\"); b.SetID(\"x\"); a1.SetID(\"x\"); RAZ::AddInline(r, a); RAZ::AddInline(r, b);"
                             "RAZ::AddInline(a, a1);";
    const Case cases[] = {
        {"Emit(Same(RAZ::GetElementByID(r, \"x\"), a1)); Emit(Same(RAZ::GetChildByID(r, \"x\"), b));", {"1ub", "1ub"}},
        {"Emit(Same(RAZ::GetElementByID(r, \"a\"), a)); Emit(IsNull(RAZ::GetElementByID(r, \"none\")));"
         "Emit(IsNull(RAZ::GetChildByID(r, \"none\")));",
         {"1ub", "1ub", "1ub"}},
        // Never the root itself.
        {"RAZ::Object lone; lone.SetID(\"x\"); Emit(IsNull(RAZ::GetElementByID(lone, \"x\")));", {"1ub"}},
        {"RAZ::Object c2; c2.SetID(\"x\"); RAZ::AddInline(a, c2); Emit(Same(RAZ::GetChildByID(a, \"x\"), a1));", {"1ub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(tree + c.body), c.lines) << c.body;
}

TEST_F(RazNamespace, ModifiersTextsAndCreation)
{
    const Case cases[] = {
        {"RAZ::Object o; RAZ::SetText(o, \"abc\"); Emit(TextLength(o)); Emit(o.CheckState(\"used\"));"
         "RAZ::SetText(o, \"\"); Emit(o.CheckState(\"used\"));",
         {"3", "1ub", "0ub"}},
        {"RAZ::Object o; RAZ::Style s; Emit(Same(RAZ::Init(o, s, \"label\"), o)); Emit(TextLength(o));", {"1ub", "5"}},
        {"Emit(IsScriptObject(RAZ::CreateObject(\"NoSuchKind\")));", {"1ub"}},
        // A listed kind makes its widget: "ViewPort" a viewport, which a plain object is not.
        {"Emit(IsViewPort(RAZ::CreateObject(\"ViewPort\"))); Emit(IsViewPort(RAZ::CreateObject(\"NoSuchKind\")));",
         {"1ub", "0ub"}},
        {"RAZ::ViewPort v; Emit(IsViewPort(v));", {"1ub"}},
        // Now, not at the next frame: nothing is left pending.
        {"RAZ::Object p; RAZ::Object c; RAZ::AddStretch(p, c); Emit(Dirty(p) != 0); p.ComputeLayout(); Emit(Dirty(p));"
         "Emit(Dirty(c));",
         {"1ub", "0", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.body), c.lines) << c.body;
}

TEST_F(RazNamespace, OpacityAndScaleModifiersUnderTheirKeys)
{
    Checked().clear();
    EXPECT_EQ(Outcome("RAZ::Object o; o.SetOpacity(\"fade\", 0.25f); o.SetScale(\"zoom\", 2f); Check(o);"
                      "o.ClearOpacity(\"fade\"); o.ClearScale(\"zoom\"); Check(o);"),
              Lines{});
    EXPECT_EQ(Checked(), (std::vector<float>{0.25f, 2.0f, 1.0f, 1.0f}));
}

Strova::Object& Converted(Strova::Object&)
{
    static auto* converted = new (*Strova::Detail::kStandardAllocator) ObjectOf<int>(7);
    return *converted;
}
void NoEntries(VM::Context&, Key, Strova::Object&, Data::Dynamic&) {}

// The pair goes into the source, replacing the last one; a listed class goes converted.
TEST_F(RazNamespace, StartDragStoresThePayloadPair)
{
    EXPECT_EQ(Outcome("RAZ::Object s; RAZ::Object a; RAZ::Style b; RAZ::StartDrag(s, a, 9ub, 11ub);"
                      "Emit(DragCarries(s, a)); RAZ::StartDrag(s, b, 9ub, 11ub); Emit(DragCarries(s, a));"
                      "Emit(DragCarries(s, b)); Emit(DragFormat(s)); EndDrag(s);"),
              (Lines{"1ub", "0ub", "1ub", "key " + std::to_string(Data::Detail::TypeIndexOf<RAZ::Style>())}));
    Strova::GLXVM::DragHandler handler(Key("RAZ::ViewPort"), 0x1234u, &Converted, &NoEntries);
    EXPECT_EQ(Outcome("RAZ::Object s; RAZ::ViewPort v; RAZ::StartDrag(s, v, 9ub, 11ub); Emit(DragCarries(s, v)); Emit(DragFormat(s)); EndDrag(s);"),
              (Lines{"0ub", "key " + std::to_string(0x1234u)}));
}

TEST_F(RazNamespace, ASecondBindReusesTheLibrary)
{
    Strova::GLXVM::Library* first = Strova::GLXVM::Library::st_self;
    ASSERT_NE(first, nullptr);
    {
        NamespaceScripts second;
        EXPECT_EQ(Strova::GLXVM::Library::st_self, first);
        EXPECT_EQ(second.Outcome("RAZ::Object o; Emit(RAZ::kMouseCursorPointer);"), Lines{"8ub"});
    }
    EXPECT_EQ(Strova::GLXVM::Library::st_self, first);
}
// The namespace carries the data bindings: texts, values and grids are made by name.
TEST_F(RazNamespace, DataTypesComeWithTheNamespace)
{
    EXPECT_EQ(Outcome("RAZ::Text t; RAZ::Value v; RAZ::Grid g; Emit(1);"), (Lines{"1"}));
}
// A script reads a layout file beside it; its objects are script-backed.
TEST_F(RazNamespace, LayoutFilesBuildScriptBackedTrees)
{
    ReadFilesFromDisk();
    scripts->Write("ui.layout", "#propertysheet\na: { }; b: { };");
    EXPECT_EQ(Outcome("RAZ::Object o = RAZ::CreateLayout(\"ui.layout\"); Emit(IsNull(RAZ::GetChildByID(o, \"b\")));"
                      "Emit(IsNull(RAZ::GetChildByID(o, \"c\"))); Emit(IsScriptObject(o));"
                      "Emit(IsScriptObject(RAZ::GetChildByID(o, \"a\")));"),
              (Lines{"0ub", "1ub", "1ub", "1ub"}));
}
} // namespace
} // namespace CompilerTesting
