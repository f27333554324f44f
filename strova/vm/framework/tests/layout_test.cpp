/*
 * Writes small layout files beside a script, has CreateLayout build the widget tree and inspects
 * the result directly: flags, ids, styles, texts and retain counts. The fixture compiles a trivial
 * program just to obtain a context, since a layout is read on behalf of one. It keeps one root at
 * a time, so objects from an earlier read are gone after the next. Two tests replace process-wide
 * hooks, for the content folder and for the widget kinds, and put the previous ones back.
 */
#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/file/file_system.h"
#include "strova/glx/object.h"
#include "strova/glx/style.h"
#include "strova/vm/framework/layout.h"
#include "strova/vm/library/host_link.h"

namespace CompilerTesting
{
namespace
{
using Strova::RAZ::Object;

// Makes these members of the base reachable from Layouts, which holds a LayoutScripts object and
// does not derive from it.
struct LayoutScripts : BoundScripts
{
    using BoundFixture::client;
    using BoundFixture::CompileText;
    using BoundFixture::ErrorOf;
    using BoundFixture::PathOf;
};

class Layouts : public RazScripts<LayoutScripts>
{
protected:
    void SetUp() override
    {
        RazScripts::SetUp();
        ReadFilesFromDisk();
        program = scripts->CompileText("Int32 x;");
        ASSERT_TRUE(*program);
        context = program->CreateContext();
        // Stores the client in the context under its type and a key, so that code handed nothing
        // but the context can find it.
        context->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Strova::IDE::Client>::value), Key(5381u)),
                               Reference<Strova::Object>(scripts->client.Get()));
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the widgets first, while the library still
        // exists, then the context, then its program.
        root = Reference<Strova::Object>();
        context = Reference<Context>();
        program = Reference<Executable>();
        RazScripts::TearDown();
    }
    // The root of a layout file beside the script, its body after the sheet's header.
    Object& Read(const std::string& body, const std::string& name = "ui.layout")
    {
        // Every body gets the sheet's header here, so tests that write their files directly have
        // to add it themselves.
        scripts->Write(name, "#propertysheet\n" + body);
        return Open(name);
    }
    Object& Open(const std::string& name)
    {
        // Widens character by character, so file names must be plain ASCII.
        const std::wstring wide(name.begin(), name.end());
        return Keep(Strova::GLXVM::CreateLayout(*context, Array<wchar_t>(ArrayViewOfType<const wchar_t>(wide.c_str()))));
    }
    Object& Keep(const Reference<Object>& made)
    {
        // Replaces the previous root and so lets the earlier tree go. A reference returned by Read
        // or Open is valid only until the next call.
        root = Reference<Strova::Object>(made.Get());
        return *made;
    }
    static std::vector<Object*> Children(const Object& parent)
    {
        std::vector<Object*> children;
        for (Strova::RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            children.push_back(static_cast<Object*>(c));
        return children;
    }
    static Object& Only(const Object& parent)
    {
        const std::vector<Object*> children = Children(parent);
        // Not fatal, because an ASSERT cannot be used in a function that returns a value. With no
        // child at hand the null instance is returned, so the test goes on and reports its
        // failures.
        EXPECT_EQ(children.size(), 1u);
        return children.empty() ? *Strova::Detail::NullInstance<Object>::instance : *children[0];
    }
    static std::tuple<int, int, int> Alignment(const Object& o)
    {
        // Three fields of two bits each, lowest first: {1, 2, 2} is stored as 1 + 2 * 4 + 2 * 16 =
        // 41.
        const u8 f = o.layoutData.alignFlags;
        return {f & 3, (f >> 2) & 3, (f >> 4) & 3};
    }

    Reference<Executable> program;
    Reference<Context> context;
    // Held as a plain object: the toolkit's null widget does not exist before its library.
    Reference<Strova::Object> root;
};

TEST_F(Layouts, AlignPositionFlowAndAutofitReadTheirWords)
{
    // Each row's entries follow an "align: inline;", which alone gives {0, 0, 3}; that result in a
    // row means its own words changed nothing, as with the unknown "sideways". A repeated property
    // replaces the earlier one entirely: "flow: x" also clears the wrap bit that made 9 out of 1
    // and 8. In a pair the first word sets the lower bit, so "autofit: false, true" gives 2.
    struct Case
    {
        const char* entries;
        std::tuple<int, int, int> alignment;
        int flow;      // low four bits of the layout flags
        int fit;       // bits 4 and 5
    } cases[] = {
        {"align: bottom-right;", {1, 2, 2}, 0, 3},
        {"align: sideways;", {0, 0, 3}, 0, 3},
        {"align: float; position: center;", {1, 1, 3}, 0, 3},
        {"align: bottom-left; position: center, far;", {1, 1, 2}, 0, 3},
        {"align: float; position: near, far, center;", {1, 1, 2}, 0, 3},
        {"flow: y, wrap;", {0, 0, 3}, 9, 3},
        {"flow: y, wrap; flow: x;", {0, 0, 3}, 0, 3},
        {"autofit: false, true;", {0, 0, 3}, 0, 2},
        {"autofit: false; autofit: true;", {0, 0, 3}, 0, 3},
        {"autofit: false;", {0, 0, 3}, 0, 0},
        // A layout property with a value of another kind is ignored.
        {"align: \"bottom\"; flow: 3;", {0, 0, 3}, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        Object& child = Only(Read(std::string("a: { align: inline; ") + c.entries + " };"));
        EXPECT_EQ(Alignment(child), c.alignment);
        EXPECT_EQ(child.layoutData.layoutFlags & 0x0F, c.flow);
        EXPECT_EQ((child.layoutData.layoutFlags >> 4) & 3, c.fit);
    }
}

// "clip" takes the first and last words of a list, or one word for both sides.
TEST_F(Layouts, ClipReadsTrueWords)
{
    // The first word sets bit 1 and the last sets bit 2, so in "false, x, true" the middle word
    // has no effect and the result is 2. Any word but true counts as false, and a later entry
    // replaces an earlier one.
    const std::pair<const char*, int> cases[] = {{"clip: true;", 3}, {"clip: true, false;", 1}, {"clip: false, x, true;", 2},
                                                 {"clip: true; clip: no;", 0}};
    for (const auto& [entries, bits] : cases)
    {
        SCOPED_TRACE(entries);
        const u8 flags = Only(Read(std::string("a: { ") + entries + " };")).renderFlags;
        // Folds the two render flags into the table's bits, so the row does not depend on the
        // flags' own values.
        EXPECT_EQ(((flags & Strova::RAZ::Core::kRenderClipX) ? 1 : 0) | ((flags & Strova::RAZ::Core::kRenderClipY) ? 2 : 0), bits);
    }
}

TEST_F(Layouts, ChildrenAttachInFileOrderWithTheirKeysAsIds)
{
    Object& top = Read("a: { id: first; }; a: { }; b: { c: { }; };");
    const std::vector<Object*> children = Children(top);
    // The repeated key a gives two children; neither entry replaces the other.
    ASSERT_EQ(children.size(), 3u);
    // "id" inside the block sets the id; the entry's key comes after and wins.
    EXPECT_EQ(children[0]->GetID(), Key("a"));
    EXPECT_EQ(children[1]->GetID(), Key("a"));
    EXPECT_EQ(children[2]->GetID(), Key("b"));
    EXPECT_EQ(Only(*children[2]).GetID(), Key("c"));
    EXPECT_EQ(&Only(*children[2]).GetParent(), children[2]);
}

// The tree is held by the returned reference alone: a layout read again and again keeps
// nothing of the trees let go.
TEST_F(Layouts, TheTreeIsHeldByTheReturnedReferenceAlone)
{
    Object& top = Read("a: { b: { }; };");
    // A higher count would mean that something else still holds the tree, for instance a child
    // keeping its parent, and the tree would then never be freed.
    EXPECT_EQ(top.GetRetainCount(), 1u) << "the root, held by the caller's reference";
    EXPECT_EQ(Only(top).GetRetainCount(), 1u) << "a child, held by its parent";
    EXPECT_EQ(Only(Only(top)).GetRetainCount(), 1u);
}

TEST_F(Layouts, StylesAreFoundInEnclosingBlocksAfterTheWholeFileIsRead)
{
    Object& top = Read("outer: {\n"
                       "  middle: {\n"
                       "    leaf: { style: late; };\n"
                       "    deep: { style: late, inner; };\n"
                       "    lost: { style: late, none; };\n"
                       "    near: { style: shadow; };\n"
                       "  };\n"
                       "  @Style late: { colour: red; @Style inner: { colour: blue; }; };\n"
                       "  @Style shadow: { colour: far; };\n"
                       "};\n"
                       "@Style shadow: { colour: root; };\n");
    // Only expects exactly one child, so this also shows that @Style entries do not become
    // children of the blocks they stand in.
    Object& middle = Only(Only(top));
    const std::vector<Object*> leaves = Children(middle);
    ASSERT_EQ(leaves.size(), 4u);
    // A style that is not found is the shared null instance, so it is recognised by its address
    // and not by its key.
    const Strova::RAZ::Style* null = Strova::Detail::NullInstance<Strova::RAZ::Style>::instance;
    // The style is declared after the block that uses it and one level further out. A list of
    // words is a path: "late, inner" looks for inner inside late, and "late, none" finds nothing.
    EXPECT_EQ(leaves[0]->GetStyle().key, Key("late"));
    EXPECT_EQ(leaves[1]->GetStyle().key, Key("inner"));
    EXPECT_EQ(&leaves[2]->GetStyle(), null);
    // The nearer declaration hides the farther one.
    Strova::Object* colour = nullptr;
    leaves[3]->GetStyle().OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Key>>(), Key("colour")), colour);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<Key>*>(colour)->GetValue(), Key("far"));
}

TEST_F(Layouts, TextsSetTheDefaultTextOrTheirOwnKey)
{
    // The @Text entry without a name is found under the same default key that SetUp uses for the
    // client; the types keep the two apart.
    Object& child = Only(Read("a: { @Text: { value: \"plain\"; }; @Text caption: { value: \"named\"; }; };"));
    auto text = [&](Key key) -> std::wstring {
        Strova::Object* found = nullptr;
        child.OnQueryObject(Address(Data::Detail::TypeIndexOf<Strova::RAZ::Text>(), key), found);
        // A missing text gets a marker of its own, so it cannot be mistaken for an empty one.
        if (!found) return L"(none)";
        const Array<wchar_t>& v = static_cast<Strova::RAZ::Text*>(found)->value;
        return std::wstring(v.GetData(), v.GetSize());
    };
    EXPECT_EQ(text(Key(5381u)), L"plain");
    EXPECT_EQ(text(Key("caption")), L"named");
}

TEST_F(Layouts, AParseErrorIsTheFilesLastErrorUntilTheFileIsReadAgain)
{
    Object& top = Read("a: { };\nb: { ;;; \n");
    // The entry before the error is kept: a is in the tree although b fails to parse.
    EXPECT_EQ(Children(top).size(), 1u);
    const std::string error = scripts->ErrorOf("ui.layout");
    // Finding the text at position 0 makes this a prefix test, so the wording of the message is
    // left free.
    EXPECT_EQ(error.rfind("parse 2: ", 0), 0u) << error;
    // The new token holds the empty record: no stage, no message.
    Read("a: { };\n");
    EXPECT_EQ(scripts->ErrorOf("ui.layout"), " 0: ");
    // A missing file reads as no bytes: an empty root.
    EXPECT_TRUE(Children(Keep(Strova::GLXVM::CreateLayout(*context, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"missing.layout"))))).empty());
}
// The folder every context's program is confined to while set (empty: none).
std::wstring& ContentFolder()
{
    // Static because the hook below captures nothing and returns a view of this string, which must
    // stay valid after the call.
    static std::wstring folder;
    return folder;
}

// A context confined to the folder "in/" beside its script reads layouts inside it only.
TEST_F(Layouts, AConfinedContextReadsLayoutsInsideItsFolderOnly)
{
    scripts->Write("in/a.layout", "#propertysheet\na: { };\n");
    scripts->Write("out.layout", "#propertysheet\na: { };\n");
    // Replaces the program from SetUp with one whose script lies in the folder "in/", so relative
    // layout names start from there.
    program = scripts->CompileText("Int32 x;", "in/main.tsc");
    context = program->CreateContext();
    using Strova::VM::Detail::HostLink;
    const Array<wchar_t> in = scripts->PathOf("in/");
    ContentFolder().assign(in.GetData(), in.GetSize());
    // Starts from a copy of the current link, so that only the content folder hook changes.
    HostLink link = Strova::VM::Detail::GetHostLink();
    link.contentFolder = [](const Context*) { return ArrayViewOfType<const wchar_t>(ContentFolder().data(), static_cast<u32>(ContentFolder().size())); };
    const HostLink previous = Strova::VM::Detail::SetHostLink(link);
    EXPECT_TRUE(Children(Open("../out.layout")).empty());
    // The checks between the two SetHostLink calls are not fatal; an early return would leave the
    // hook in place for later tests.
    EXPECT_EQ(Children(Open("a.layout")).size(), 1u);
    ContentFolder().clear();
    // The same path now opens, which shows that the empty root above came from the confinement and
    // not from a wrong name.
    EXPECT_EQ(Children(Open("../out.layout")).size(), 1u);
    Strova::VM::Detail::SetHostLink(previous);
}

// The installed kind creator makes the objects of its type names; other names stay plain.
Object* g_made = nullptr;
Object* MakeButton(Context&, Key type)
{
    // A null result means the name is not known here, and the reader then makes a plain object.
    if (type != Key("Button")) return nullptr;
    g_made = new (*Strova::Detail::kStandardAllocator) Object();
    g_made->RetainAtomic();
    // A flow other than 0 sets these objects apart from plain ones, whose low four layout bits
    // stay 0.
    g_made->SetFlow(4);
    return g_made;
}

TEST_F(Layouts, WidgetKindsComeFromTheInstalledCreator)
{
    // Installing returns the set that was there before. An empty set is put in for a moment just
    // to get hold of it; a copy with one changed entry then goes in.
    Strova::GLXVM::LayoutObjects objects = Strova::GLXVM::InstallLayoutObjects({});
    Strova::GLXVM::LayoutObjects kinds = objects;
    kinds.kind = &MakeButton;
    Strova::GLXVM::InstallLayoutObjects(kinds);
    const std::vector<Object*> children = Children(Read("@Button ok: { }; @Unknown no: { }; @State hover: { }; plain: { };"));
    // Put back before the assertions, so that a failing one cannot leave MakeButton installed.
    Strova::GLXVM::InstallLayoutObjects(objects);
    // Four entries but three children: @State makes no child, while the unknown kind still gives a
    // plain object.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], g_made);
    EXPECT_EQ(children[0]->GetID(), Key("ok"));
    EXPECT_EQ(children[1]->layoutData.layoutFlags & 0x0F, 0);
    EXPECT_EQ(children[2]->GetID(), Key("plain"));
}
} // namespace
} // namespace CompilerTesting
