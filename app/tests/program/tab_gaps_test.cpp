// Captions stand apart and inside their boxes in the real program: a first run's Setup dialog
// shows its "Inputs" and "Outputs" tabs with a run of background columns between the two words,
// not as one word, the plug-in pane's entries carry their names on their own fields, and the
// online library's pane without a login names no repository under its Login button's overlay.
#include "program_window.h"
#include "screen_words.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using ProgramTest::Word;

class TabGaps : public ::testing::Test, protected ProgramTest::ProgramWindow
{
protected:
    TabGaps() : ProgramWindow("1600x1000x24") {}

    void Start()
    {
        ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
        ASSERT_NO_FATAL_FAILURE(StartProgram({"HOME=" + home.Native(), "XDG_DATA_HOME=" + home.Native("support"),
                                              "XDG_CONFIG_HOME=" + home.Native("config"),
                                              "XDG_CACHE_HOME=" + home.Native("cache")}));
    }

    Testing::TempFolder home;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using Pixel = std::tuple<int, int, int>;
Pixel At(const Testing::XwdImage& image, int x, int y)
{
    const std::size_t at = (std::size_t(y) * image.width + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// The longest run of columns between the two words' middles whose pixels over both words' rows
// are all the band's most common colour (its background).
int GapColumns(const Testing::XwdImage& image, const Word& first, const Word& second)
{
    const int top = std::max(0, std::min(first.top, second.top) - 2);
    const int bottom = std::min(image.height, std::max(first.top + first.height, second.top + second.height) + 2);
    const int x0 = first.left + first.width / 2, x1 = second.left + second.width / 2;
    std::map<Pixel, int> counts;
    for (int y = top; y < bottom; ++y)
        for (int x = x0; x < x1; ++x)
            ++counts[At(image, x, y)];
    Pixel background{};
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) std::tie(background, most) = std::tie(colour, count);
    int best = 0, run = 0;
    for (int x = x0; x < x1; ++x)
    {
        bool clear = true;
        for (int y = top; y < bottom && clear; ++y)
            clear = At(image, x, y) == background;
        run = clear ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The row left of a word, read on its own: tesseract misses the grey caption of a tab not
// chosen among the whole screen's texts.
std::vector<Word> ReadRowLeftOf(const Testing::XwdImage& image, const Word& word, const std::string& path)
{
    return ProgramTest::ReadBoxWords(image, word.left - 200, word.top - 8, word.left + word.width + 8,
                                     word.top + word.height + 8, path);
}

TEST_F(TabGaps, TheSetupDialogsInputsAndOutputsStandApart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // A first run opens the Setup dialog over the window; its tabs come once it holds still.
    std::optional<Word> inputs, outputs;
    std::vector<Word> words;
    Testing::XwdImage image;
    program->Until([&] {
        image = ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window);
        words = ProgramTest::ReadWords(image, home.Native("shot.ppm"));
        inputs = outputs = std::nullopt;
        for (const Word& word : words)
            if (Lower(word.text) == "outputs") outputs = word;
        if (!outputs) return false;
        for (const Word& word : ReadRowLeftOf(image, *outputs, home.Native("row.ppm")))
        {
            // The tab not chosen is grey, which tesseract may read lower case.
            if (Lower(word.text) == "inputs") inputs = word;
            if (Lower(word.text) == "outputs") outputs = word;
        }
        return inputs.has_value();
    });
    std::string read;
    for (const Word& word : words)
        read += word.text + " ";
    ASSERT_TRUE(inputs && outputs) << "the tabs are not read apart: " << read;
    EXPECT_LT(inputs->left + inputs->width, outputs->left);
    EXPECT_LE(std::abs(inputs->top - outputs->top), 3) << "one row of tabs";
    EXPECT_GE(GapColumns(image, *inputs, *outputs), 9) << "between x " << inputs->left + inputs->width << " and " << outputs->left;
}

// The plug-in pane (the side bar's first 320 columns) lists the three engines as dark fields
// (grey 48) inside a 12-pixel margin: each name starts on its row's field, with field to its
// left, and no light line runs down the pane's left edge beside them. The rows are found down a
// column of the fields and each name is its row's first light ink: tesseract misreads light
// names on the dark field.
TEST_F(TabGaps, ThePluginPanesNamesSitOnTheirEntriesFields)
{
    constexpr int kEntryGrey = 48, kSideBar = 320, kMargin = 12, kLight = 100;
    ASSERT_NO_FATAL_FAILURE(Start());
    const Pixel field(kEntryGrey, kEntryGrey, kEntryGrey);
    struct Row
    {
        int top = 0, bottom = 0, left = -1;
    };
    std::vector<Row> rows;
    Testing::XwdImage image;
    program->Until([&] {
        image = ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window);
        rows.clear();
        for (const ProgramTest::PaneEntry& entry : ProgramTest::PluginPaneEntries(image, 400))
            rows.push_back({entry.top, entry.bottom});
        for (Row& row : rows)
            for (int x = 0; x < kSideBar / 2 && row.left < 0; ++x)
                for (int y = row.top; y <= row.bottom && row.left < 0; ++y)
                    if (std::get<0>(At(image, x, y)) > kLight) row.left = x;
        return rows.size() == 3 && std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.left >= 0; });
    });
    ASSERT_EQ(rows.size(), 3u) << "the pane's three engine rows";
    for (const Row& row : rows)
    {
        SCOPED_TRACE("the row at " + std::to_string(row.top));
        ASSERT_GE(row.left, 0) << "no name on the row";
        EXPECT_GE(row.left, kMargin + 4) << "the name starts outside its entry";
        const int middle = (row.top + row.bottom) / 2;
        EXPECT_EQ(At(image, row.left - 3, middle), field) << "no field left of the name";
        for (int y = row.top; y <= row.bottom; ++y)
            EXPECT_LT(std::get<0>(At(image, 0, y)), 120) << "a light line at the pane's edge, row " << y;
    }
}

// With nobody logged in (a fresh home, no server), the side bar's cloud tab (the head row's
// second button, at x 80) shows the repository view: its header reads "No Repository" at the
// pane's top, and the overlay over it holds the "Login" button on its orange fill.
TEST_F(TabGaps, TheLibraryPaneWithoutALoginNamesNoRepositoryUnderItsLoginButton)
{
    constexpr int kSideBar = 320, kHeadRow = 28;
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    Click(80, 14, "1");
    const auto orange = [](const Pixel& p) {
        const auto [r, g, b] = p;
        return r > 180 && g > 100 && g < 200 && b < 100;
    };
    std::optional<Word> no, repository, login;
    int left = kSideBar, top = 0, right = -1, bottom = 0;
    Testing::XwdImage image;
    program->Until([&] {
        image = ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window);
        no = repository = login = std::nullopt;
        for (const Word& word : ProgramTest::ReadBoxWords(image, 0, kHeadRow, kSideBar, kHeadRow + 40, home.Native("title.ppm")))
        {
            if (word.text == "No") no = word;
            if (word.text == "Repository") repository = word;
        }
        // The button: the box of the pane's orange pixels under the header, read alone.
        left = kSideBar, top = image.height, right = bottom = -1;
        for (int y = kHeadRow + 40; y < image.height; ++y)
            for (int x = 0; x < kSideBar; ++x)
                if (orange(At(image, x, y))) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        if (right >= left)
            for (const Word& word : ProgramTest::ReadBoxWords(image, left, top, right + 1, bottom + 1, home.Native("button.ppm")))
                if (word.text == "Login") login = word;
        return no && repository && login;
    });
    ASSERT_TRUE(no && repository) << "the header does not read No Repository";
    EXPECT_LT(no->left, repository->left);
    EXPECT_LE(std::abs(no->top - repository->top), 3);
    ASSERT_GE(right, left) << "no orange button in the pane";
    EXPECT_TRUE(login) << "the orange box does not read Login";
    EXPECT_GT(top, repository->top + 40) << "the button is not under the title";
    EXPECT_NEAR((left + right) / 2, kSideBar / 2, 4) << "the button is not centred in the pane";
}
} // namespace
