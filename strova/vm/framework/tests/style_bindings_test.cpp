/*
 * Runs short scripts against the bindings of styles, style sheets and objects and compares the
 * lines they emit with the expected ones. The fixture binds the script types first and then native
 * helpers, through which a script can look into or keep a style; Describe adds to the same list of
 * lines as the script's own Emit, so the order of both is checked together. A style that must be
 * looked at after its script's context has ended is kept in Held(). The last test follows the
 * shared Library object through the environments that use it.
 */
#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/core/the.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/vm/framework/object_bindings.h"
#include "strova/vm/framework/script_library.h"
#include "strova/vm/framework/style_bindings.h"
#include "strova/vm/framework/value_types.h"

namespace CompilerTesting
{
namespace
{
using Strova::GLXVM::Library;

// The address joins the type index of ObjectOf<T> with the key, so an entry of another type under
// the same key is not found, and the cast below relies on that. The result points into the object
// found and is null when there is none.
template <class T> const T* Find(const RAZ::Style& style, Key key)
{
    Object* found = nullptr;
    style.OnQueryObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<ObjectOf<T>>::value), key), found);
    return found ? &static_cast<const ObjectOf<T>*>(found)->GetValue() : nullptr;
}

// Emits what the style holds under the key: "floats a,b", "texts x|y" or "none".
void Describe(RAZ::Style& style, Key key)
{
    std::string line;
    if (const Array<float>* floats = Find<Array<float>>(style, key))
    {
        line = "floats";
        // The cast cuts any fraction, so the scripts store whole numbers: 3f and 4f give "floats 3
        // 4".
        for (float f : *floats)
            line += " " + std::to_string(static_cast<int>(f));
    }
    else if (const Array<Array<char>>* texts = Find<Array<Array<char>>>(style, key))
    {
        line = "texts";
        for (const Array<char>& t : *texts)
            line += " " + std::string(t.GetData(), t.GetSize());
    }
    else
        line = "none";
    // An entry that is neither floats nor texts reads as "none", just as an absent key does.
    Emitted().push_back(line);
}
u8 Cached(RAZ::Style& style)
{
    Object* found = nullptr;
    style.OnQueryObject(RAZ::Style::CacheAddress(), found);
    return found ? 1 : 0;
}
void Apply(RAZ::Object& o) { o.ApplyStyle(); }
// The null sheet is one shared instance, so comparing addresses is enough to recognise it.
u8 IsNullSheet(RAZ::Style& s) { return &s == Strova::Detail::NullInstance<RAZ::StyleSheet>::instance ? 1 : 0; }
// A style kept past the script's context.
Reference<RAZ::Style>& Held()
{
    // Never destroyed: it would outlive the null style.
    static auto* held = new Reference<RAZ::Style>();
    return *held;
}
// The reference counts the style, so it outlives the script's own variables; a test that calls
// this has to reset Held() itself.
void Hold(RAZ::Style& s) { Held() = Reference<RAZ::Style>(&s); }

struct StyleScripts : BoundScripts
{
    StyleScripts()
    {
        Library::Bind(*environment);
        // The namespace returned here is needed by the three binds after it, so the value types
        // come first.
        const u32 space = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindStyle(*environment, space);
        Strova::GLXVM::BindObject(*environment, space);
        Strova::GLXVM::BindRetrieveStyleSheet(*environment, space);
        VD::Bindings& b = *environment;
        VD::BindFast<&Describe>(b, "Describe");
        VD::BindFast<&Cached>(b, "Cached");
        VD::BindFast<&Apply>(b, "Apply");
        VD::BindFast<&Hold>(b, "Hold");
        VD::BindFast<&IsNullSheet>(b, "IsNullSheet");
    }
};

class StyleBindings : public RazScripts<StyleScripts>
{
protected:
    void SetUp() override
    {
        RazScripts::SetUp();
        // The tests add their files after SetUp has run, so the locator must see this map itself
        // and not a copy of it.
        RazTest::MemoryLocator::Serve(*fileSystem, files);
    }
    void TearDown() override
    {
        {
            // Flush needs the file system's lock; the inner scope gives the lock back before the
            // base tears down.
            File::FileSystem::Lock lock(*fileSystem);
            pool->Flush(lock);
        }
        RazScripts::TearDown();
    }
    RazTest::MemoryLocator::Files files;
};

// The line Emit writes for a key: the text "key " and the hash as a decimal number.
std::string K(const char* name) { return "key " + std::to_string(Key(std::string_view(name)).value); }

TEST_F(StyleBindings, PropertiesTakeTheirNativeForms)
{
    // A single float is stored as an array of one, hence "floats 5". The two bytes C4 80 are one
    // character, U+0100, which is missing from the native char text, so "xy" remains. The Int32
    // under "n" has neither of the two forms, and "gone" was never set.
    EXPECT_EQ(Outcome("Dynamic d; Array@Float32 a; a.Push(3f); a.Push(4f); d[\"size\"] = a; d[\"one\"] = 5f;"
                      "Array@String t; t.Push(\"ab\"); t.Push(\"x\xC4\x80y\"); d[\"names\"] = t; d[\"n\"] = 7;"
                      "RAZ::Style s = new RAZ::Style(d);"
                      "Describe(s, \"size\"); Describe(s, \"one\"); Describe(s, \"names\"); Describe(s, \"n\"); Describe(s, \"gone\");"),
              (std::vector<std::string>{"floats 3 4", "floats 5", "texts ab xy", "none", "none"}));
}

// A root r with children of ids 1, 2, 3.
const std::string kTree = "void Child(RAZ::Style p, Key32 id) { RAZ::Style c; c.SetID(id); c.SetParent(p); }"
                          "RAZ::Style r; Child(r, \"1\"); Child(r, \"2\"); Child(r, \"3\");";

// Child keeps its style only in a local variable, so it is the parent that keeps each child alive.
// In the first case the indices -1 and 3 lie outside 0..2 and give a style whose id is "key 5381";
// the same line stands for "not found" in the other cases.
TEST_F(StyleBindings, TreeMethods)
{
    struct Case
    {
        const char* body;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Emit(r.GetChild(-1).GetID()); Emit(r.GetChild(3).GetID()); Emit(r.GetChild(1).GetID());",
         {"key 5381", "key 5381", K("2")}},
        // Its own parent again moves a style last.
        {"r.GetFirstChild().SetParent(r); foreach (c : r) { Emit(c.GetID()); }", {K("2"), K("3"), K("1")}},
        {"r.Clear(); Emit(r.GetNumChild()); Emit(r.GetFirstChild().GetID()); r.Clear();", {"0", "key 5381"}},
        // The earlier of two children with one id, never a grandchild.
        {"RAZ::Style d; d.SetID(\"2\"); d.SetParent(r); RAZ::Style g; g.SetID(\"9\"); g.SetParent(r.GetFirstChild());"
         "Emit(r[\"2\"] == r.GetChild(1)); Emit(r[\"9\"].GetID()); Emit(r[\"1\"].GetNumChild());",
         {"1ub", "key 5381", "1"}},
        {"Emit(RAZ::BranchContains(r, r)); Emit(RAZ::BranchContains(r.GetFirstChild(), r)); Emit(RAZ::BranchContains(r, r.GetLastChild()));",
         {"1ub", "0ub", "1ub"}},
        // Below itself or its descendant: refused, both trees stay as they were.
        {"RAZ::Style c = r.GetFirstChild(); RAZ::Style g; g.SetParent(c); r.SetParent(g); c.SetParent(g); r.SetParent(r);"
         "Emit(g.GetNumChild()); Emit(c.GetNumChild()); foreach (x : r) { Emit(x.GetID()); }",
         {"0", "1", K("1"), K("2"), K("3")}},
        {"r.GetChild(1).Detach(); Emit(r.GetNumChild()); Emit(r.GetFirstChild().GetNext().GetID());", {"2", K("3")}},
    };
    // Each body is compiled together with kTree, so every case starts from a new tree and cannot
    // disturb the next one.
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(kTree + c.body), c.lines) << c.body;
}

TEST_F(StyleBindings, RefreshDropsTheCompiledStyle)
{
    // The first Apply fills the cache, Refresh empties it and the second Apply fills it again: 1,
    // 0, 1.
    EXPECT_EQ(Outcome("RAZ::Style s; RAZ::Object o; o.SetStyle(s); Apply(o); Emit(Cached(s)); s.Refresh(); Emit(Cached(s));"
                      "Apply(o); Emit(Cached(s));"),
              (std::vector<std::string>{"1ub", "0ub", "1ub"}));
}

TEST_F(StyleBindings, RetrievedSheetsOutliveTheContextWhole)
{
    files[L"s.txt"] = "#propertysheet\nA: { size: 1; };\nB: { size: 2; };\n";
    // A missing file yields the null sheet and the script goes on; it is not a runtime error.
    EXPECT_EQ(Outcome("RAZ::Style s = RAZ::RetrieveStyleSheet(\"missing.txt\"); Emit(IsNullSheet(s));"), (std::vector<std::string>{"1ub"}));
    // Another view holds the same sheet while the script's context ends.
    Reference<RAZ::StyleSheet> held(&RAZ::Detail::RetrieveStyleSheet(*pool, L"s.txt", 1.0f, IDE::Client::GetNull()));
    ASSERT_EQ(held->GetNumChildren(), 2u);
    // The script's context has ended once Outcome returns. The sheet comes from the pool and was
    // not made by that context, so its end must leave both children in place.
    EXPECT_EQ(Outcome("RAZ::Style s = RAZ::RetrieveStyleSheet(\"s.txt\"); Emit(IsNullSheet(s)); Emit(s.GetNumChild()); Emit(s[\"B\"].GetID());"),
              (std::vector<std::string>{"0ub", "2", K("B")}));
    EXPECT_EQ(held->GetNumChildren(), 2u);
    EXPECT_NE(held->QueryChildByID(Key("A"), nullptr), nullptr);
}

// Script-made styles are emptied when their context ends, and stay valid.
TEST_F(StyleBindings, AContextsEndEmptiesTheStylesItMade)
{
    // Both c and p hang below s, hence "2"; s alone is held natively when the run ends.
    EXPECT_EQ(Outcome("RAZ::Style s; RAZ::Style c; c.SetParent(s); Dynamic d; d[\"k\"] = 1f; RAZ::Style p = new RAZ::Style(d);"
                      "p.SetParent(s); Hold(s); Emit(s.GetNumChild());"),
              (std::vector<std::string>{"2"}));
    ASSERT_FALSE(Held().IsNull());
    EXPECT_EQ(Held()->GetNumChildren(), 0u);
    EXPECT_TRUE(Held()->GetEntries().Empty());
    // Held() is never destroyed, so the style would otherwise stay alive until the process ends.
    Held() = Reference<RAZ::Style>();
}

// The same scripts as above without the memory files, in a suite of its own.
class ScriptLibrary : public RazScripts<StyleScripts>
{
};

TEST_F(ScriptLibrary, SharedByEnvironmentsAndRebuiltAfterTheLast)
{
    Library* first = Library::st_self;
    ASSERT_NE(first, nullptr);
    {
        Reference<TBindings> second = TBindings::Create();
        EXPECT_EQ(&Library::Bind(*second), first);
        // Binding one environment twice must not hold the library twice, or it would still be
        // there after the last environment has gone.
        Library::Bind(*second);
    }
    EXPECT_EQ(Library::st_self, first);
    // This drops the fixture's environment, the last one using the library; the second went with
    // the block above.
    scripts.reset();
    EXPECT_EQ(Library::st_self, nullptr);
    EXPECT_FALSE(Strova::Detail::The<Library>::IsAwake());
    scripts = std::make_unique<StyleScripts>();
    ASSERT_NE(Library::st_self, nullptr);
    // The rebuilt library must start afresh: no wrapper left from the earlier one, and its
    // dragStart connected again.
    EXPECT_TRUE(Library::st_self->wrappers.Empty());
    EXPECT_TRUE(Library::st_self->dragStart.IsConnected());
}
} // namespace
} // namespace CompilerTesting
