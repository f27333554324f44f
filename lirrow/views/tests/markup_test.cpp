// Product texts read into styled objects, as tables of markup and the trees they make, and
// the images of picture files.
#include "lirrow/views/markup.h"
#include "lirrow/views/tests/picture.h"
#include "lirrow/views/tests/test_view.h"
#include "strova/core/convert.h"
#include "testing/recording_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace
{
namespace Lirrow = Tessaline::Lirrow;
using namespace Strova;
namespace RAZ = Strova::RAZ;
namespace Core = Strova::RAZ::Core;

// Reads markup into a container object and compares the resulting tree, written out as one line of
// text. SetUp builds a small style tree with Make, which also records each style's path from the
// root; Describe uses those paths to name the style of each box and label. Parse joins the two
// steps and reuses one container, so a later reading in the same test replaces the earlier one.
// The last test leaves the container aside and checks the sizes of images made from files.
class Markup : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        // The desktop's renderer makes the canvases of decoded pictures.
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        ToolkitFixture::SetUp();
        // The shipped sheet's shape: "Description" > br, h1, h2, p, Summary > p, List > i.
        root = &Make(nullptr, "Description");
        for (const char* name : {"br", "h1", "h2", "p"})
            Make(root, name);
        Make(&Make(root, "Summary"), "p");
        Make(&Make(root, "List"), "i");
        // Held in an optional so that the object is made after the toolkit is up and can be
        // dropped before it goes down.
        held.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        container = held->Get();
        // The root style is where the tags outside any box are looked up, among its children.
        container->SetStyle(*root);
    }
    void TearDown() override
    {
        // The container goes before the styles it uses. The styles then go from last to first, so
        // a child is let go before its parent, and the renderer outlasts the toolkit.
        held.reset();
        while (!kept.empty())
            kept.pop_back();
        ToolkitFixture::TearDown();
        renderers.reset();
    }

    RAZ::Style& Make(RAZ::Style* parent, const char* name)
    {
        kept.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key(std::string_view(name))));
        // Refers to the style itself and not to its slot in kept, so it stays good when the vector
        // grows.
        RAZ::Style& style = *kept.back();
        if (parent)
        {
            parent->AppendChild(style);
            // The parent has to come from Make too, or its part of the path would be empty. The p
            // under Summary is recorded as "Description>Summary>p".
            names[&style] = std::string(names[parent]) + ">" + name;
        }
        else
            names[&style] = name;
        return style;
    }

    // Boxes as "style{...}", labels as "style'text'clip"; "-" for the null style.
    std::string Describe(const RAZ::Object& object)
    {
        std::string out;
        for (Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        {
            const RAZ::Object& node = static_cast<const RAZ::Object&>(*child);
            const auto found = names.find(&node.GetStyle());
            // Styles are found by address. The 12 characters cut off are "Description>", which
            // leaves "Summary>p" for the example in Make. The root's own name has 11, so substr
            // would throw if a child carried the root style.
            const std::string style = found == names.end() ? "-" : found->second.substr(12);
            if (!out.empty()) out += " ";
            if (node.Is<RAZ::Label>())
            {
                const RAZ::Label& label = static_cast<const RAZ::Label&>(node);
                Array<char> text;
                EncodeUTF8(label.text.value.GetView(), text);
                out += style + "'" + std::string(text.GetData(), text.GetSize()) + "'" + std::to_string(label.text.clip);
            }
            else
                out += style + "{" + Describe(node) + "}";
        }
        return out;
    }

    std::string Parse(const std::string& markup)
    {
        Lirrow::ParseMarkup(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(markup.data()), u32(markup.size())),
                            *container);
        return Describe(*container);
    }

    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    std::vector<Reference<RAZ::Style>> kept;
    std::map<const RAZ::Style*, std::string> names;
    RAZ::Style* root = nullptr;
    std::optional<Reference<RAZ::Object>> held;
    RAZ::Object* container = nullptr;
};

TEST_F(Markup, TagsNameChildStylesAndLinesBecomeLabels)
{
    struct Case
    {
        const char* name;
        std::string markup;
        std::string tree;
    };
    // Two rules show in the trees. A tag is looked up among the children of the enclosing box's
    // style alone, so h1 inside Summary gets "-" although the root has an h1. The clip follows the
    // tag and not the style: p gives 4 even with the null style, the other tags give 0.
    const Case cases[] = {
        {"empty", "", ""},
        {"heading clips", "#h1 Pad Pack\n", "h1'Pad Pack'0"},
        {"paragraph wraps", "#p Warm pads\n", "p'Warm pads'4"},
        {"the rest of the line is the text", "#h2 Two  words here\n", "h2'Two  words here'0"},
        {"a line without text makes nothing", "#br\n#h1 T\n", "h1'T'0"},
        {"lines outside any box land in the container", "#h1 T\n<Summary>\n#p a\n</Summary>\n#p b\n",
         "h1'T'0 Summary{Summary>p'a'4} p'b'4"},
        {"a box's lines take its own children", "<Summary>\n#p x\n#h1 y\n</Summary>\n",
         "Summary{Summary>p'x'4 -'y'0}"},
        {"nested boxes", "<List>\n<i>\n#p deep\n</i>\n</List>\n", "List{List>i{-'deep'4}}"},
        {"an unknown tag gets the null style", "<Side>\n#h1 T\n</Side>\n#Note n\n", "-{-'T'0} -'n'0"},
        {"a self-closed box is empty", "<br/>\n#h1 T\n", "h1'T'0"},
        {"UTF-8 is widened", "#p Gr\xc3\xbc\xc3\x9f\xc3\xa9\n", "p'Gr\xc3\xbc\xc3\x9f\xc3\xa9'4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.markup), c.tree);
    }
}

TEST_F(Markup, EachReadingReplacesTheContainersChildren)
{
    EXPECT_EQ(Parse("<Summary>\n#p a\n</Summary>\n#h1 b\n"), "Summary{Summary>p'a'4} h1'b'0");
    EXPECT_EQ(Parse("#h2 c\n"), "h2'c'0");
    // Empty markup clears the container as well.
    EXPECT_EQ(Parse(""), "");
}

TEST_F(Markup, ObjectsTakeNoMouse)
{
    auto Takes = [](const Core::Object& object)
    {
        const Tuple<bool, bool> mouse = static_cast<const RAZ::Object&>(object).MouseEnabled();
        // Either of the two flags counts as taking the mouse.
        return Get<0>(mouse) || Get<1>(mouse);
    };
    Parse("<Summary>\n#p a\n</Summary>\n");
    EXPECT_FALSE(Takes(*container));
    // Container, box and label are checked in turn. The references lead into the tree of the last
    // Parse and would not outlive another.
    const Core::Object& box = *container->GetFirstChild();
    EXPECT_FALSE(Takes(box));
    EXPECT_FALSE(Takes(*box.GetFirstChild()));
}

TEST_F(Markup, UnclosedOrBrokenMarkupKeepsWhatWasRead)
{
    // Whatever the reader makes of it, nothing is lost before the fault and nothing crashes.
    const std::string tree = Parse("#h1 T\n<Summary>\n#p a\n");
    // With position 0, rfind can match at the very start and nowhere else, so this asks whether
    // the tree begins with the heading. What follows it is left open.
    EXPECT_EQ(tree.rfind("h1'T'0", 0), 0u) << tree;
    Parse("<<<>>>#\n</>\n<a b='\n");
}

TEST_F(Markup, ImagesOfPictureFiles)
{
    namespace fs = std::filesystem;
    const std::string folder = Home("pictures");
    fs::create_directories(folder);
    // Taken by reference to keep the array type; a plain auto would make it a pointer, and sizeof
    // below would give the pointer's size.
    const auto& png = LirrowViewsTest::kPicturePng;
    std::ofstream(folder + "/cover.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    std::ofstream(folder + "/broken.png", std::ios::binary) << "\x89PNG not really";

    auto Size = [&](const std::string& name)
    {
        const std::string native = folder + "/" + name;
        Array<wchar_t> path;
        DecodeUTF8(ArrayViewOfType<const char>(native.data(), u32(native.size())), path);
        // Takes hold of the returned image for as long as its size is read.
        Reference<RAZ::Detail::Image> image(&Lirrow::CreateImage(path, 1));
        return std::make_pair(image->size.width, image->size.height);
    };
    EXPECT_EQ(Size("cover.png"), std::make_pair(4.0f, 2.0f));
    // A file that cannot be decoded or found still gives an image, of size 0 by 0. Size relies on
    // that, as it reads the image without a null check.
    EXPECT_EQ(Size("broken.png"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(Size("missing.png"), std::make_pair(0.0f, 0.0f));
}
} // namespace
