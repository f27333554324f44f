/*
 * Reads style sheets from text and checks the tree of Style objects that results, from single
 * statements up to includes, inheritance, states, colours and resource blocks. Most tests write
 * text into the files map, call Sheet to have it read through the pool, then walk to a style with
 * Child and fetch a value with Find by type and name. The pool keeps one sheet per path, so text
 * that must be read afresh needs a new path. Log capture, recorded draw calls and fake converters
 * show effects that the tree itself does not.
 */
#include "strova/glx/tests/codec_fixture.h"
#include "strova/glx/renderers.h"
#include "strova/glx/tests/sheet_fixture.h"

#include "testing/captured_channel.h"
#include "testing/fake_raz_resources.h"
#include "testing/temp_folder.h"

#include <fstream>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

struct SheetReading : SheetFixture
{
};

TEST_F(SheetReading, StatementsStoreTheirValueTypes)
{
    files[L"s.txt"] = "#propertysheet\n"
                      "A: {\n"
                      "  value: Output Meter;\n"
                      "  font: 'small-bold';\n"
                      "  size: 12.25, 12.5;\n"
                      "  margin: \"-4,-4,4,4\";\n"
                      "  pad: 0,0,-6,0;\n"
                      "  render: x4;\n"
                      "  fg: [\"\"];\n"
                      "  bg: [];\n"
                      "  @Other P: { inherit: A > B; };\n"
                      "  @Other Q: { inherit: A, B; };\n"
                      "};\n";
    const StyleSheet& sheet = Sheet(L"s.txt");
    ASSERT_EQ(sheet.GetError(), nullptr);
    const Style* a = Child(sheet, {"A"});
    ASSERT_NE(a, nullptr);
    // The written form decides the stored type, and Find must ask for exactly that type. Bare
    // words and single quotes give a Key, numbers a float array, double quotes a char array, and
    // square brackets a list.
    ASSERT_NE(Find<Key>(*a, "value"), nullptr);
    EXPECT_EQ(Find<Key>(*a, "value")->value, 0x5E2041F3u);
    EXPECT_EQ(*Find<Key>(*a, "font"), Key(0x9D3F8F6Cu));
    EXPECT_EQ(*Find<Key>(*a, "render"), Key("x4"));
    EXPECT_EQ(*Find<Array<float>>(*a, "size"), Array<float>({12.25f, 12.5f}));
    EXPECT_EQ(*Find<Array<float>>(*a, "pad"), Array<float>({0.0f, 0.0f, -6.0f, 0.0f}));
    // Double quotes keep this as text, although the same characters without them would be four
    // numbers.
    EXPECT_EQ(TextOf(Find<Array<char>>(*a, "margin")), "-4,-4,4,4");
    const Array<Array<char>>* fg = Find<Array<Array<char>>>(*a, "fg");
    ASSERT_NE(fg, nullptr);
    // A list holding one empty string has one entry, which is different from the empty list stored
    // for bg.
    ASSERT_EQ(fg->GetSize(), 1u);
    EXPECT_EQ(TextOf(&(*fg)[0]), "");
    const auto* bg = Find<Array<Reference<Data::Dynamic, false>>>(*a, "bg");
    ASSERT_NE(bg, nullptr);
    EXPECT_TRUE(bg->Empty());
    // Other blocks are plain objects: "inherit" stays a value there, in both spellings.
    const Data::Dynamic* p = nullptr;
    const Data::Dynamic* q = nullptr;
    Strova::Object* found = nullptr;
    a->OnQueryObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("P")), found);
    p = static_cast<const Data::Dynamic*>(found);
    // Reset so that a failed second lookup shows up as null and does not leave the first block in
    // found.
    found = nullptr;
    a->OnQueryObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("Q")), found);
    q = static_cast<const Data::Dynamic*>(found);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(*Find<Array<Key>>(*p, "inherit"), Array<Key>({Key("A"), Key("B")}));
    EXPECT_EQ(*Find<Array<Key>>(*q, "inherit"), *Find<Array<Key>>(*p, "inherit"));
}

TEST_F(SheetReading, BlocksWrittenTwiceFillOneStyleAndTheHeaderIsOptional)
{
    const std::string body = "A: { margin: 1; size: 2; };\nA: { margin: 3; };\n";
    files[L"with.txt"] = "#propertysheet\n" + body;
    files[L"without.txt"] = body;
    for (const wchar_t* path : {L"with.txt", L"without.txt"})
    {
        const StyleSheet& sheet = Sheet(path);
        EXPECT_EQ(sheet.GetNumChildren(), 1u);
        const Style* a = Child(sheet, {"A"});
        ASSERT_NE(a, nullptr);
        // The second block replaces the margin, 1 becoming 3, and leaves the size of 2 from the
        // first. Two separate styles would have given two children.
        EXPECT_EQ(*Find<Array<float>>(*a, "margin"), Array<float>({3.0f}));
        EXPECT_EQ(*Find<Array<float>>(*a, "size"), Array<float>({2.0f}));
    }
}

// A block inside a call's parentheses has no style to belong to: it is read as plain data.
TEST_F(SheetReading, ABlockInsideACallIsPlainData)
{
    files[L"call.txt"] = "A: { colour: red( @Style t: { size: 1; }; ); size: 2; };\nB: { };\n";
    const StyleSheet& sheet = Sheet(L"call.txt");
    const Style* a = Child(sheet, {"A"});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->QueryChildByID(Key("t"), nullptr), nullptr);
    // B comes after the call, so finding it shows that reading carried on properly past the nested
    // block.
    EXPECT_NE(Child(sheet, {"B"}), nullptr);
}

TEST_F(SheetReading, AnErrorKeepsWhatCameBeforeAndIsAnswered)
{
    // C lacks the colon after margin. A and B were complete by then and stay, while D comes after
    // the error and is not read.
    files[L"bad.txt"] = "A: { margin: 1; };\nB: { size: 2; };\nC: { margin 4; };\nD: { margin: 5; };\n";
    StyleSheet& sheet = Sheet(L"bad.txt");
    EXPECT_NE(Child(sheet, {"A"}), nullptr);
    EXPECT_NE(Child(sheet, {"B"}), nullptr);
    EXPECT_EQ(Child(sheet, {"D"}), nullptr);
    const Strova::Object& answer = sheet(Key("GetError"), Strova::Detail::gNullObject);
    // Asking by the name GetError must answer the very record that the C++ method returns, not a
    // copy.
    ASSERT_EQ(&answer, sheet.GetError());
    const auto& record = static_cast<const ErrorRecord&>(answer).GetValue();
    EXPECT_EQ(std::wstring(Get<0>(record).GetData(), Get<0>(record).GetSize()), L"bad.txt");
    // The reader's own count, passed on unchanged.
    EXPECT_EQ(Get<1>(record), 2u);
    EXPECT_FALSE(TextOf(&Get<2>(record)).empty());
    // A sheet without an error answers the null record.
    files[L"good.txt"] = "A: { margin: 1; };";
    StyleSheet& good = Sheet(L"good.txt");
    EXPECT_EQ(good.GetError(), nullptr);
    // Called by name, a sheet without an error still answers an object, so a caller can read the
    // record without a null check. Its count is 0.
    EXPECT_EQ(static_cast<const ErrorRecord&>(good(Key("GetError"), Strova::Detail::gNullObject)).GetValue().Get<1>(), 0u);
}

struct Sheets : SheetFixture
{
};

TEST_F(Sheets, IncludesFlattenDeepestFirstAndInheritSearchesTheLastFirst)
{
    files[L"a.txt"] = "id: X; Y: { margin: 1; };";
    files[L"b.txt"] = "include: \"a.txt\"; id: X; Y: { margin: 2; };";
    files[L"main.txt"] = "include: \"a.txt\"; include: \"b.txt\"; Z: { inherit: X > Y; };";
    const StyleSheet& sheet = Sheet(L"main.txt");
    // The list is flattened in reading order, with what a sheet includes placed before it: a from
    // main, then a again from b, then b itself. Duplicates are kept.
    ASSERT_EQ(sheet.includes.GetSize(), 3u);
    const StyleSheet& a = Sheet(L"a.txt");
    const StyleSheet& b = Sheet(L"b.txt");
    EXPECT_EQ(&*sheet.includes[0], &a);
    EXPECT_EQ(&*sheet.includes[1], &a);
    EXPECT_EQ(&*sheet.includes[2], &b);
    // Both included sheets have the id X and a block Y. The search starts at the end of the list,
    // so b's margin of 2 is found before a's 1.
    EXPECT_EQ(*Find<Array<float>>(*Child(sheet, {"Z"}), "margin"), Array<float>({2.0f}));
}

TEST_F(Sheets, TheFirstScaleOfAPathWins)
{
    files[L"s.txt"] = "A: { margin: 1; };";
    StyleSheet& first = Sheet(L"s.txt", 1.5f);
    StyleSheet& again = Sheet(L"s.txt", 2.0f);
    // The second request gets the sheet already in the pool, and its scale of 2 has no effect on
    // it or on its styles.
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(first.scale, 1.5f);
    EXPECT_EQ(Child(first, {"A"})->scale, 1.5f);
}

TEST_F(Sheets, InheritSeesEarlierSiblingsAndEnclosingLevelsOnly)
{
    files[L"s.txt"] = "Header: { margin: 1; };\n"
                      "Box: {\n"
                      "  Header: { margin: 2; };\n"
                      "  Inner: { Deep: { inherit: Header; }; };\n"
                      "  Early: { inherit: Late; };\n"
                      "  Late: { margin: 3; };\n"
                      "  Self: { inherit: Box; };\n"
                      "  Missing: { inherit: Header > list; };\n"
                      "  Before: { margin: 9; inherit: Header; };\n"
                      "  After: { inherit: Header; margin: 9; };\n"
                      "};\n"
                      "Top: { inherit: Header; };\n"
                      "inherit: Header;\n";
    const StyleSheet& sheet = Sheet(L"s.txt");
    auto margin = [&](std::initializer_list<const char*> path)
    {
        const Style* s = Child(sheet, path);
        const Array<float>* m = s ? Find<Array<float>>(*s, "margin") : nullptr;
        return m && m->GetSize() ? (*m)[0] : -1.0f;
    };
    // Deep finds nothing beside itself, so the search moves outwards. It meets the Header inside
    // Box (2) before the one at the top level (1).
    EXPECT_EQ(margin({"Box", "Inner", "Deep"}), 2.0f);
    // Late is written after Early, so it does not exist yet when the inherit statement runs.
    EXPECT_EQ(margin({"Box", "Early"}), -1.0f);
    // A block that encloses the statement cannot be inherited from, so naming Box inside Box finds
    // nothing.
    EXPECT_EQ(margin({"Box", "Self"}), -1.0f);
    // Header exists but has no child called list. A path that matches only in part gives nothing,
    // not even Header's own margin.
    EXPECT_EQ(margin({"Box", "Missing"}), -1.0f);
    // Inheriting acts at the point where it is written, so the later statement wins: Header's 2
    // replaces the 9 in Before, and the 9 replaces Header's 2 in After.
    EXPECT_EQ(margin({"Box", "Before"}), 2.0f);
    EXPECT_EQ(margin({"Box", "After"}), 9.0f);
    EXPECT_EQ(margin({"Top"}), 1.0f);
    // At the top level only included sheets' ids count.
    EXPECT_EQ(Find<Array<float>>(sheet, "margin"), nullptr);
}

TEST_F(Sheets, InheritanceClonesChildrenAndSharesValues)
{
    files[L"s.txt"] = "Base: { margin: 1; item: { size: 4; @State hover: { size: 5; }; }; };\n"
                      "User: { inherit: Base; };\n";
    const StyleSheet& sheet = Sheet(L"s.txt");
    const Style* base = Child(sheet, {"Base", "item"});
    const Style* user = Child(sheet, {"User", "item"});
    ASSERT_NE(user, nullptr);
    EXPECT_NE(user, base);
    // Equal pointers, not just equal numbers: the clone is its own Style but refers to the same
    // value object as the original. Changing that value in place would therefore change both.
    EXPECT_EQ(Find<Array<float>>(*user, "size"), Find<Array<float>>(*base, "size"));
    const Style* hover = Child(*user, {"hover"});
    ASSERT_NE(hover, nullptr);
    // The state mark survives cloning at a nested level, and the cloned hover lists no states of
    // its own.
    EXPECT_TRUE(hover->IsState());
    EXPECT_TRUE(hover->stateKeys.Empty());
}

TEST_F(Sheets, IncludesThatAreNotOneStringLoadNothing)
{
    files[L"a.txt"] = "id: A;";
    files[L"b.txt"] = "id: B;";
    files[L"s.txt"] = "include: \"a.txt\", \"b.txt\"; include: name; id: \"x\";";
    const StyleSheet& sheet = Sheet(L"s.txt");
    EXPECT_TRUE(sheet.includes.Empty());
    // The id was written as a string, not as a name, so it is stored as an ordinary value and the
    // sheet's key stays unset.
    EXPECT_EQ(sheet.key, Key());
    // Both include statements are kept as plain values. They share a name without replacing each
    // other because the type is part of the lookup.
    EXPECT_EQ(Find<Array<Array<char>>>(sheet, "include")->GetSize(), 2u);
    EXPECT_EQ(*Find<Key>(sheet, "include"), Key("name"));
    EXPECT_EQ(TextOf(Find<Array<char>>(sheet, "id")), "x");
    File::FileSystem::Lock lock(*fileSystem);
    // The pool is asked directly, because Sheet would load the file and defeat the check.
    EXPECT_EQ(pool->Query(lock, Data::Detail::TypeIndexOf<StyleSheet>(), ArrayViewOfType<const wchar_t>(L"a.txt")),
              nullptr);
}

TEST_F(Sheets, AMissingIncludeIsAnEmptySheet)
{
    Testing::CapturedChannel captured(RAZ::log);
    files[L"s.txt"] = "include: \"gone.txt\";";
    const StyleSheet& sheet = Sheet(L"s.txt");
    ASSERT_EQ(sheet.includes.GetSize(), 1u);
    // A missing file is neither an error nor worth a log line. The include still takes its place
    // in the list as a sheet without children.
    EXPECT_EQ(sheet.includes[0]->GetNumChildren(), 0u);
    EXPECT_EQ(sheet.includes[0]->GetError(), nullptr);
    EXPECT_TRUE(captured.Get().empty());
}

TEST_F(Sheets, IncludeCyclesAreSkippedWithOneLineEach)
{
    Testing::CapturedChannel captured(RAZ::log);
    files[L"self.txt"] = "include: \"self.txt\"; A: { margin: 1; };";
    const StyleSheet& self = Sheet(L"self.txt");
    // Only the include that closes the cycle is dropped. The rest of the file is read as usual, so
    // A is there.
    EXPECT_TRUE(self.includes.Empty());
    EXPECT_NE(Child(self, {"A"}), nullptr);
    EXPECT_EQ(captured.Count("include cycle"), 1);
    files[L"a.txt"] = "include: \"b.txt\"; id: A;";
    files[L"b.txt"] = "include: \"a.txt\"; id: B;";
    const StyleSheet& a = Sheet(L"a.txt");
    ASSERT_EQ(a.includes.GetSize(), 1u);
    EXPECT_EQ(a.includes[0]->key, Key("B"));
    // Reading a brings in b, and b's include of a is the one skipped. So a keeps b in its list
    // while b's own list is empty.
    EXPECT_TRUE(a.includes[0]->includes.Empty());
    // The capture covers the whole test, so 2 means one line from self.txt and one from this pair.
    EXPECT_EQ(captured.Count("include cycle"), 2);
}

// A real folder's search finds "x.txt" by any path that ends in it, so a sheet naming itself
// that way is the one file again: a cycle each time, and the names stay that sheet afterwards.
TEST_F(Sheets, ASheetIncludingItsOwnFileByOtherNamesIsACycle)
{
    Testing::CapturedChannel captured(RAZ::log);
    Testing::TempFolder folder("selfnames");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the sheet is read.
    std::ofstream(folder / "x.txt") << "include: \"a/x.txt\"; include: \"b/x.txt\"; id: X; A: { margin: 1; };";
    {
        const std::wstring base = std::wstring(folder.Path().begin(), folder.Path().end()) + L"/";
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateSearchPath(ArrayViewOfType<const wchar_t>(base.data(), static_cast<u32>(base.size())), Key())
            ->Attach(lock, false);
    }
    const StyleSheet& x = Sheet(L"x.txt");
    EXPECT_TRUE(x.includes.Empty());
    // The two include lines use different names but lead to the same file, and each is reported
    // separately.
    EXPECT_EQ(captured.Count("include cycle"), 2);
    EXPECT_NE(Child(x, {"A"}), nullptr);
    EXPECT_EQ(&Sheet(L"a/x.txt"), &x);
    EXPECT_EQ(&Sheet(L"b/x.txt"), &x);
}

// A fourth number is the alpha, for the style's own background and for a layer's colour;
// both reach the draw calls with it.
TEST_F(Sheets, AFourthColourValueIsTheAlphaTheDrawCallsGet)
{
    files[L"s.txt"] = "A: { bg-colour: 10, 20, 30, 128; bg: [\"Fill(colour: 40, 50, 60, 64)\"]; };";
    const Style* a = Child(Sheet(L"s.txt"), {"A"});
    ASSERT_NE(a, nullptr);
    Reference<CStyle, false> compiled(&CStyle::Create(*a));
    // The style divides by 255, layer arguments scale by 1 / 255.
    const float k = 1.0f / 255.0f;
    const Colour background(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 128 / 255.0f);
    EXPECT_TRUE(compiled->hasBackgroundColour);
    EXPECT_EQ(compiled->backgroundColour, background);
    ASSERT_EQ(compiled->background.GetSize(), 1u);

    // The renderers have to be installed before CreateRenderer can turn the compiled style into
    // something that draws.
    InstallRenderers();
    System::Canvas* canvas = Core::desktop->renderer->CreateCanvas(nullptr);
    Reference<Strova::Object, false> keepCanvas(canvas);
    canvas->SetSize(System::Size<int>{100, 100}, 1);
    Core::Matrix matrix;
    matrix.SetCanvas(*canvas);
    matrix.Reset();
    Reference<RAZ::Object> object = SizedObject(30, 20);
    Core::Renderer& renderer = compiled->CreateRenderer(*object);
    object->SetRenderer(renderer, compiled->zindex);
    // Cleared just before Draw, so that only this one pass is recorded.
    Testing::RecordingRenderer::Calls().clear();
    object->renderer->Draw(matrix, *object, true);
    std::vector<System::Colour> drawn;
    for (const Testing::RenderCall& call : Testing::RecordingRenderer::Calls())
        if (call.what == "Render") drawn.push_back(call.colour);
    // The order matters too: the style's own background is drawn first and its Fill layer over it.
    const std::vector<System::Colour> expected = {{background.r, background.g, background.b, background.a},
                                                  {40 * k, 50 * k, 60 * k, 64 * k}};
    EXPECT_EQ(drawn, expected);
}

TEST_F(Sheets, AStateAnswersFromItsOwnerButKeepsItsOwnCompiledStyle)
{
    files[L"s.txt"] = "A: { margin: 4; @State hover: { bg: [\"Fill()\"]; }; };";
    const StyleSheet& sheet = Sheet(L"s.txt");
    const Style* a = Child(sheet, {"A"});
    const Style* hover = Child(*a, {"hover"});
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(a->stateKeys, Array<Key>({Key("hover")}));
    // Hover sets no margin, so the lookup goes on to its owner and returns the owner's own value
    // object.
    EXPECT_EQ(Find<Array<float>>(*hover, "margin"), Find<Array<float>>(*a, "margin"));
    Reference<CStyle, false> compiled(&CStyle::Create(*a));
    // The compiled style is stored on the owner alone. If the state answered with it as it does
    // with the margin, hover would be shown with A's compiled style and its Fill would be lost.
    const_cast<Style*>(a)->OnStoreObject(Style::CacheAddress(), Reference<Strova::Object>(compiled.GetObject()));
    Strova::Object* cached = nullptr;
    hover->OnQueryObject(Style::CacheAddress(), cached);
    EXPECT_EQ(cached, nullptr);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

struct SheetResources : SheetFixture
{
};

TEST_F(SheetResources, ResourceBlocksGoThroughTheConverters)
{
    files[L"s.txt"] = "@Font small: { path: \"a.ttf\"; size: 11; };\n"
                      "A: { @Bitmap icons: { path: \"i.png\"; }; B: { margin: 1; }; };\n"
                      "@VectorSet shapes: { path: \"v.dat\"; };\n"
                      "@Other plain: { x: 1; };\n";
    // @Bitmap blocks make real image sets.
    const CodecFixture::Bytes png = CodecFixture::ToBytes(
        EncodePNG(System::BitmapInfo{2, 2, 2, 1}, CodecFixture::View(CodecFixture::Bytes(16, 0x40)), true));
    files[L"i.png"] = std::string(png.begin(), png.end());
    {
        // Without converters the font and vector blocks store nothing.
        const ResourceConverters installed = g_resourceconverters;
        g_resourceconverters = ResourceConverters();
        const StyleSheet& bare = Sheet(L"s.txt");
        // Put back right after the reading, so that a failing check below cannot leave the
        // converters cleared for later code.
        g_resourceconverters = installed;
        EXPECT_FALSE(bare.holdsResources);
        Strova::Object* found = nullptr;
        bare.OnQueryObject(Address(kResourceRTTIDs[0], Key("small")), found);
        EXPECT_EQ(found, nullptr);
    }
    Testing::FakeRazResources resources;
    // The same text goes under a second path because the pool would answer s.txt with the sheet
    // already read without converters.
    files[L"t.txt"] = files[L"s.txt"];
    const StyleSheet& sheet = Sheet(L"t.txt");
    const Style* a = Child(sheet, {"A"});
    // Two entries for four resource-like blocks: the bitmap makes a real image set and @Other is
    // plain data, so neither reaches the fakes.
    ASSERT_EQ(Testing::FakeRazResources::Log().size(), 2u);
    EXPECT_EQ(Testing::FakeRazResources::Log()[0].kind, "Font");
    EXPECT_EQ(Testing::FakeRazResources::Log()[0].name, Key("small"));
    EXPECT_EQ(Testing::FakeRazResources::Log()[1].kind, "VectorSet");
    EXPECT_EQ(Testing::FakeRazResources::Log()[1].owner, &sheet);
    // The mark belongs to the level whose block holds the resource. The sheet has the font and A
    // has the icons, but B, inside A, stays unmarked.
    EXPECT_TRUE(sheet.holdsResources);
    EXPECT_TRUE(a->holdsResources);
    EXPECT_FALSE(Child(*a, {"B"})->holdsResources);
    Strova::Object* font = nullptr;
    sheet.OnQueryObject(Address(kResourceRTTIDs[0], Key("small")), font);
    EXPECT_NE(font, nullptr);
    Strova::Object* icons = nullptr;
    a->OnQueryObject(Address(kResourceRTTIDs[1], Key("icons")), icons);
    EXPECT_NE(icons, nullptr);
    // The resource block itself is not kept.
    Strova::Object* block = nullptr;
    sheet.OnQueryObject(Address(Data::Detail::TypeIndexOf<PreCompiledResource>(), Key("small")), block);
    EXPECT_EQ(block, nullptr);
}

// Records the files a retrieval registers.
class RecordingClient : public IDE::Client
{
public:
    void AddFile(const ArrayViewOfType<const wchar_t>& path, const Strova::Object& file) override
    {
        // The path is copied into a string, while the object is kept as a bare pointer that is
        // only compared, not owned. Entries at the same index come from the same call.
        files.emplace_back(path.data, path.size);
        objects.push_back(&file);
    }
    std::vector<std::wstring> files;
    std::vector<const Strova::Object*> objects;
};

TEST_F(SheetResources, RetrievalRegistersTheSheetAndItsIncludesWithTheClient)
{
    files[L"ui/a.txt"] = "id: A;";
    files[L"ui/main.txt"] = "include: \"ui/a.txt\"; X: { margin: 1; };";
    Reference<RecordingClient> client(new (*Strova::Detail::kStandardAllocator) RecordingClient());
    StyleSheet& sheet = RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"ui/main.txt"), 1.0f, *client);
    // The requested sheet is registered first and its include after it, the reverse of the
    // includes list, where deeper sheets come first.
    EXPECT_EQ(client->files, (std::vector<std::wstring>{L"ui/main.txt", L"ui/a.txt"}));
    EXPECT_EQ(client->objects[0], &sheet);
    // A name next to the base sheet's folder.
    StyleSheet& relative = RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"ui/main.txt"),
                                              ArrayViewOfType<const wchar_t>(L"a.txt"), 1.0f, IDE::Client::GetNull());
    // The name a.txt is resolved beside ui/main.txt to ui/a.txt. There is no a.txt outside that
    // folder, so a lookup of the bare name would give an empty sheet without the key A.
    EXPECT_EQ(relative.key, Key("A"));
}
} // namespace
} // namespace RazTest
