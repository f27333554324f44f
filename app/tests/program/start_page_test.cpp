// The start page of a new project in the real program under an X server. With a fresh home
// its three choices are drawn one over the other on a page centred in the content area (read
// back by tesseract and from the pixels); each choice does what it says, and the session the
// program writes at Control+Q holds the result. The key split's "Add Layer" then offers the
// product's instruments and adds the one chosen.
#include "engine/groups/key_split.h"
#include "engine/players/event_player.h"
#include "ferrisk/engine.h"
#include "program_window.h"
#include "screen_words.h"
#include "sound_rig.h"
#include "strova/file/stream.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

namespace SoundTest
{
namespace
{
// The root view's flag word and its structure-view and rack-axis bits.
constexpr Strova::Key kFlagWord{Strova::u32(0x47B4442Bu)};
constexpr Strova::u16 kStructure = 0x0001, kRackAxis = 0x0020;

using ProgramTest::Word;

struct Box
{
    int left = 0, top = 0, right = 0, bottom = 0; // inclusive
    double CentreX() const { return (left + right) / 2.0; }
    double CentreY() const { return (top + bottom) / 2.0; }
};

// The content's ground at (x, y): its grey or a dot of the structure's grid on it.
bool Ground(const Testing::XwdImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    return ProgramTest::IsContentGround(&image.rgb[(std::size_t(y) * image.width + x) * 3]);
}

// From (x, y) in steps of (dx, dy): the last point before the pixel reads the content's ground
// (`until` true) or stops reading it (`until` false).
std::pair<int, int> Walk(const Testing::XwdImage& image, int x, int y, int dx, int dy, bool until)
{
    for (bool next = Ground(image, x + dx, y + dy); x + dx >= 0 && y + dy >= 0 && x + dx < image.width &&
                                                    y + dy < image.height && next != until;
         next = Ground(image, x + dx, y + dy))
    {
        x += dx;
        y += dy;
    }
    return {x, y};
}

// The root's only module, when it has exactly one.
Zove::Core::Module* OnlyModule(Tessaline::Instance& instance)
{
    Zove::Core::Module* only = nullptr;
    int count = 0;
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
    {
        only = &child;
        ++count;
    }
    return count == 1 ? only : nullptr;
}

std::optional<Strova::u16> StoredWord(Tessaline::Engine::Module& root, Strova::Key key,
                                      std::vector<Strova::u8>* bytes)
{
    Strova::Object* stored = nullptr;
    root.GetMetaData().OnQueryObject(
        Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::File::ByteArray>(), key), stored);
    if (!stored || !stored->IsKindOf(Strova::File::ByteArray::kObjectType)) return std::nullopt;
    const Strova::Array<Strova::u8>& value = static_cast<Strova::File::ByteArray*>(stored)->GetValue();
    if (bytes) bytes->assign(value.begin(), value.end());
    return value.GetSize() >= 2 ? Strova::u16(value[0] | value[1] << 8) : Strova::u16(0);
}

class StartPage : public Rig, protected ProgramTest::ProgramWindow
{
protected:
    StartPage() : ProgramWindow("1280x800x24") {}
    void SetUp() override
    {
        Rig::SetUp();
        ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
    }

    // The program on the test's home, its first-run setup page closed, at 1024 x 640 unless
    // told otherwise.
    void Start(const char* width = "1024", const char* height = "640")
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram(ProgramFolders()));
        Do({"key", "--window", window, "Escape"});
        Do({"windowsize", "--sync", window, width, height});
    }
    // Control+Q; the program ends cleanly and writes its session.
    void Stop()
    {
        program->Type(17);
        ASSERT_EQ(program->Wait(ProgramTest::kPatience), 0) << program->GetErrors();
        for (const char* report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(program->GetErrors().find(report), std::string::npos) << program->GetErrors();
        program.reset();
    }

    void Press(const Word& word)
    {
        Do({"mousemove", "--window", window, std::to_string(word.CentreX()), std::to_string(word.CentreY())});
        Do({"click", "1"});
    }
    // The words tesseract reads on the capture.
    std::vector<Word> Read(const Testing::XwdImage& image)
    {
        return ProgramTest::ReadWords(image, home.Native("shot.ppm"));
    }
    static std::optional<Word> Find(const std::vector<Word>& words, const std::string& text)
    {
        for (const Word& word : words)
            if (word.text == text) return word;
        return std::nullopt;
    }
    // Reads the window from (x, y) on, enlarged, until a word beginning with `text` shows there
    // (tesseract splits or misreads the rest of a grey word now and then), in a box `height`
    // high and `width` wide (0: to the window's edge): a box of one line, without the range
    // bars' outlines, reads best. The plug-in pane at the left names the same products.
    std::optional<Word> WaitForWord(const std::string& text, int x, int y, int height = 320, int width = 0)
    {
        for (Testing::Patience patience; !patience.Spent();)
        {
            const Testing::XwdImage image = Shot();
            seen = ProgramTest::ReadBoxWords(image, x, y, width ? x + width : image.width, y + height,
                                             home.Native("box.ppm"));
            for (const Word& word : seen)
                if (word.text.compare(0, text.size(), text) == 0) return word;
            if (program->Wait(0.5) != -1) break;
        }
        return std::nullopt;
    }
    // What the last wait read, for a failure's message.
    std::string Seen() const
    {
        std::string out;
        for (const Word& word : seen)
            out += " " + word.text + "@" + std::to_string(word.left) + "," + std::to_string(word.top);
        return out;
    }
    std::vector<Word> seen;

    // Reads the window until the three choices show; their title words, in order.
    std::vector<Word> WaitForChoices()
    {
        std::vector<Word> titles;
        for (Testing::Patience patience; !patience.Spent() && titles.size() < 3;)
        {
            const std::vector<Word> words = Read(Shot());
            titles.clear();
            for (const char* title : {"Sequence", "Layer", "Empty"})
                if (const std::optional<Word> word = Find(words, title)) titles.push_back(*word);
            if (titles.size() < 3 && program->Wait(0.5) != -1) break;
        }
        return titles;
    }
    // True once no title reads where it was: the page has gone.
    bool WaitUntilGone(const std::vector<Word>& titles)
    {
        for (Testing::Patience patience; !patience.Spent();)
        {
            const std::vector<Word> words = Read(Shot());
            bool shown = false;
            for (const Word& title : titles)
                if (const std::optional<Word> word = Find(words, title.text))
                    shown = shown ||
                            (std::abs(word->left - title.left) <= 3 && std::abs(word->top - title.top) <= 3);
            if (!shown) return true;
            if (program->Wait(0.5) != -1) break;
        }
        return false;
    }

    // Clicks one choice of a fresh home's start page, quits, and loads the session it wrote.
    Tessaline::Instance& Choose(const std::string& title)
    {
        Start();
        const std::vector<Word> titles = WaitForChoices();
        EXPECT_EQ(titles.size(), 3u) << "the start page's choices are not drawn";
        for (const Word& word : titles)
            if (word.text == title)
            {
                Press(word);
                EXPECT_TRUE(WaitUntilGone(titles)) << "the page stays after " << title;
            }
        Stop();
        return Launch();
    }
};

TEST_F(StartPage, ANewProjectShowsTheChoicesAndEmptyIsKeptWithTheSession)
{
    Start();
    const std::vector<Word> titles = WaitForChoices();
    ASSERT_EQ(titles.size(), 3u) << "the start page's choices are not drawn: " << program->GetErrors();
    const Testing::XwdImage image = Shot();

    // One item over the other, each as tall as the next, their titles flush left.
    const Word &sequence = titles[0], &layer = titles[1], &empty = titles[2];
    EXPECT_LE(std::abs(layer.left - sequence.left), 2);
    EXPECT_LE(std::abs(empty.left - sequence.left), 2);
    EXPECT_GT(layer.top - sequence.top, 40);
    EXPECT_LE(std::abs((empty.top - layer.top) - (layer.top - sequence.top)), 2);

    // The page, found out from the middle title to the content's ground around it, floats in
    // the middle of the content area (the run of that ground through the page's centre lines;
    // the area's inner shadow is the same on each side).
    Box page;
    page.left = Walk(image, layer.left, layer.CentreY(), -1, 0, true).first;
    page.right = Walk(image, layer.left + layer.width, layer.CentreY(), 1, 0, true).first;
    page.top = Walk(image, page.left + 2, layer.CentreY(), 0, -1, true).second;
    page.bottom = Walk(image, page.left + 2, layer.CentreY(), 0, 1, true).second;
    ASSERT_GT(page.right - page.left, 200) << "page " << page.left << ".." << page.right;
    ASSERT_GT(page.bottom - page.top, 3 * (layer.top - sequence.top))
        << "page " << page.top << ".." << page.bottom;
    const int midX = int(page.CentreX()), midY = int(page.CentreY());
    Box content;
    content.left = Walk(image, page.left - 1, midY, -1, 0, false).first;
    content.right = Walk(image, page.right + 1, midY, 1, 0, false).first;
    // Up and down a column beside the middle: the structure's group pins sit at the middle of
    // the area's top and bottom.
    const int column = midX - 120;
    content.top = Walk(image, column, page.top - 1, 0, -1, false).second;
    content.bottom = Walk(image, column, page.bottom + 1, 0, 1, false).second;
    ASSERT_TRUE(Ground(image, page.left - 1, midY));
    ASSERT_TRUE(Ground(image, midX, page.bottom + 1));
    EXPECT_LE(std::abs(page.CentreX() - content.CentreX()), 1.0)
        << "page " << page.left << ".." << page.right << " in " << content.left << ".." << content.right;
    EXPECT_LE(std::abs(page.CentreY() - content.CentreY()), 1.0)
        << "page " << page.top << ".." << page.bottom << " in " << content.top << ".." << content.bottom;

    // "Empty" takes the page away and leaves the empty structure's ground where it was.
    Press(empty);
    EXPECT_TRUE(WaitUntilGone(titles));
    EXPECT_TRUE(Ground(Shot(), midX, midY));
    Stop();

    // Started again on that session, the program draws the project without the page.
    Start();
    bool drawn = false;
    std::vector<Word> words;
    for (Testing::Patience patience; !patience.Spent() && !drawn;)
    {
        words = Read(Shot());
        drawn = Find(words, "Project").has_value();
        if (!drawn && program->Wait(0.5) != -1) break;
    }
    ASSERT_TRUE(drawn) << "the project's crumb is not drawn";
    ASSERT_TRUE(program->Drawn()) << program->GetErrors();
    words = Read(Shot());
    for (const char* title : {"Sequence", "Layer", "Empty"})
        EXPECT_FALSE(Find(words, title).has_value()) << title << " after reopening";
    Stop();

    // The session: no module, the page switched off and the structure view kept.
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(CountModules(instance), 0u);
    std::vector<Strova::u8> quickStart;
    EXPECT_TRUE(StoredWord(instance.GetRoot(), Strova::Key("QuickStart"), &quickStart).has_value());
    EXPECT_EQ(quickStart, (std::vector<Strova::u8>{0x00}));
    const std::optional<Strova::u16> flags = StoredWord(instance.GetRoot(), kFlagWord, nullptr);
    ASSERT_TRUE(flags.has_value()) << "no view flags in the session";
    EXPECT_EQ(*flags & (kStructure | kRackAxis), kStructure | kRackAxis);
    Quit();
}

// "Sequence" and "Layer" each add their module and switch to the rack along their axis.
struct Choice
{
    const char* title;
    bool (*made)(Zove::Core::Module*);
    Strova::u16 flags;
};
void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.title; }
class StartPageChoice : public StartPage, public ::testing::WithParamInterface<Choice>
{
};

TEST_P(StartPageChoice, AddsItsModuleAndShowsTheRack)
{
    Tessaline::Instance& instance = Choose(GetParam().title);
    EXPECT_TRUE(GetParam().made(OnlyModule(instance))) << CountModules(instance) << " modules in the root";
    const std::optional<Strova::u16> flags = StoredWord(instance.GetRoot(), kFlagWord, nullptr);
    ASSERT_TRUE(flags.has_value()) << "no view flags in the session";
    EXPECT_EQ(*flags & (kStructure | kRackAxis), GetParam().flags);
    Quit();
}

// The key split's "Add Layer" opens the product's instruments; choosing one adds it as a layer.
TEST_F(StartPage, AddLayerOffersTheInstrumentsAndAddsTheChosenOne)
{
    // Wide enough for the key split's editor beside the plug-in pane.
    Start("1280", "720");
    const std::vector<Word> titles = WaitForChoices();
    ASSERT_EQ(titles.size(), 3u) << "the start page's choices are not drawn: " << program->GetErrors();
    Press(titles[1]);
    ASSERT_TRUE(WaitUntilGone(titles));

    // The key split's editor is up once its crumb reads; "Add Layer" is the one "Layer" then.
    // The crumb is grey on the bar's grey: tesseract reads it right of the content's add button
    // (the side pane's 320 columns and the button's 40), not beside the button's ring.
    ASSERT_TRUE(WaitForWord("KeySplit", 360, 0).has_value()) << "no key split crumb:" << Seen();
    const std::optional<Word> add = WaitForWord("Lay", 0, 0);
    ASSERT_TRUE(add.has_value()) << "no \"Add Layer\" on the key split:" << Seen();
    Press(*add);
    const std::optional<Word> maker = WaitForWord("Mor", add->left - 40, add->top + add->height + 2, 40);
    ASSERT_TRUE(maker.has_value()) << "the popup's menu is not drawn under \"Add Layer\" at " << add->left << ","
                                   << add->top << ":" << Seen();
    // Along the entry to its right end, which opens the submenu beside it.
    for (int x : {maker->left + maker->width + 40, maker->left + maker->width + 120})
        Do({"mousemove", "--window", window, std::to_string(x), std::to_string(maker->CentreY())});
    const std::optional<Word> ferrisk = WaitForWord("Fer", maker->left + maker->width + 40, maker->top - 10, 40);
    ASSERT_TRUE(ferrisk.has_value()) << "the instruments' submenu is not drawn:" << Seen();
    Do({"mousemove", "--window", window, std::to_string(ferrisk->left - 10), std::to_string(ferrisk->CentreY())});
    Press(*ferrisk);
    // The new layer's row names its instrument where "Add Layer" was: by the first preset it
    // opened, "soft rain cloud".
    const std::optional<Word> row = WaitForWord("sof", add->left - 40, add->top - 8, 40, 200);
    ASSERT_TRUE(row.has_value()) << "no layer row for the instrument:" << Seen() << program->GetErrors();
    Stop();

    Tessaline::Instance& instance = Launch();
    int splits = 0, engines = 0;
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
    {
        splits += dynamic_cast<Tessaline::Engine::KeySplit*>(&child) != nullptr;
        engines += dynamic_cast<Ferrisk::Engine*>(&child) != nullptr;
    }
    EXPECT_EQ(splits, 1);
    EXPECT_EQ(engines, 1);
    Quit();
}

INSTANTIATE_TEST_SUITE_P(
    Rack, StartPageChoice,
    ::testing::Values(Choice{"Sequence",
                             [](Zove::Core::Module* m)
                             { return dynamic_cast<Tessaline::Engine::EventPlayer*>(m) != nullptr; },
                             0},
                      Choice{"Layer",
                             [](Zove::Core::Module* m)
                             { return dynamic_cast<Tessaline::Engine::KeySplit*>(m) != nullptr; },
                             kRackAxis}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.title); });
} // namespace
} // namespace SoundTest
