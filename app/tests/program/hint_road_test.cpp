// The real program under its own X server, read back from the screen as a user reads it: the
// hint pane under the pointer opens below the product view's header and leaves the header's
// value read-out readable, the shortcut hints name this keyboard's Ctrl, and the full-size
// Orisca editor's tab captions stand apart.
#include "program_window.h"
#include "screen_words.h"
#include "sound_rig.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace SoundTest
{
namespace
{
using ProgramTest::Word;

// The side bar's width; the product view's header is 28 points at the product's scale of
// 1.125, 32 pixels.
constexpr int kSideBar = 320, kHeader = 32;
// The hint pane: 240 wide at the window's right, its fill opaque grey 32, the whole pane at
// 0.8, so a fifth of what lies under it shows through; its lines in grey 200.
constexpr int kPaneWidth = 240, kPaneGrey = 32, kLineGrey = 200;
constexpr double kPaneOpacity = 0.8, kFillAlpha = 1.0;
const char* const kFonts = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/";

const std::uint8_t* At(const Testing::XwdImage& image, int x, int y)
{
    return &image.rgb[(std::size_t(y) * image.width + x) * 3];
}

// What the pane's fill makes of a backdrop level.
double UnderFill(double backdrop) { return backdrop + (kPaneGrey - backdrop) * kPaneOpacity * kFillAlpha; }

// The hint pane's box, found as the rows where most of its columns show the bare screen under
// the pane's fill; empty (bottom 0) when no pane shows.
struct Pane
{
    int left = 0, top = 0, right = 0, bottom = 0;
};
Pane FindPane(const Testing::XwdImage& bare, const Testing::XwdImage& hinted)
{
    Pane pane;
    const int w = hinted.width;
    pane.left = w - kPaneWidth;
    pane.right = w;
    if (bare.rgb.size() != hinted.rgb.size()) return pane;
    // Clear of the corners' rounding.
    const int x0 = pane.left + 4, x1 = w - 4;
    for (int y = 0; y < hinted.height; ++y)
    {
        int under = 0;
        for (int x = x0; x < x1; ++x)
        {
            bool filled = true;
            for (int c = 0; c < 3; ++c)
            {
                const double expected = UnderFill(At(bare, x, y)[c]);
                filled = filled && std::abs(At(hinted, x, y)[c] - expected) <= 1.0 &&
                         std::abs(expected - At(bare, x, y)[c]) >= 3.0;
            }
            under += filled;
        }
        if (under * 5 < (x1 - x0) * 3) continue;
        if (pane.bottom == 0) pane.top = y;
        pane.bottom = y + 1;
    }
    return pane;
}

// The words in rows, top down, each left to right: words whose middles lie within 4 pixels
// of each other's rows.
std::vector<std::vector<Word>> Rows(std::vector<Word> words)
{
    std::sort(words.begin(), words.end(),
              [](const Word& a, const Word& b)
              { return a.CentreY() != b.CentreY() ? a.CentreY() < b.CentreY() : a.left < b.left; });
    std::vector<std::vector<Word>> rows;
    for (const Word& word : words)
        if (!rows.empty() && std::abs(rows.back().front().CentreY() - word.CentreY()) <= 4)
            rows.back().push_back(word);
        else
            rows.push_back({word});
    for (std::vector<Word>& row : rows)
        std::sort(row.begin(), row.end(), [](const Word& a, const Word& b) { return a.left < b.left; });
    return rows;
}
std::vector<std::string> Lines(const std::vector<Word>& words)
{
    std::vector<std::string> lines;
    for (const std::vector<Word>& row : Rows(words))
    {
        std::string line;
        for (const Word& word : row)
            line += (line.empty() ? "" : " ") + word.text;
        lines.push_back(line);
    }
    return lines;
}

// The middles of the runs of columns in rows [y0, y1) whose pixels stand out from the row
// above the band by more than 40 in a channel (icons and texts, not separators), runs less
// than 4 columns apart taken as one.
std::vector<int> InkedRuns(const Testing::XwdImage& image, int x0, int x1, int y0, int y1)
{
    std::vector<int> middles;
    int first = -1, last = -10;
    for (int x = x0; x < x1; ++x)
    {
        bool inked = false;
        for (int y = y0; y < y1 && !inked; ++y)
            for (int c = 0; c < 3; ++c)
                inked = inked || std::abs(At(image, x, y)[c] - At(image, x, y0 - 1)[c]) > 40;
        if (!inked) continue;
        if (x - last >= 4)
        {
            if (first >= 0) middles.push_back((first + last) / 2);
            first = x;
        }
        last = x;
    }
    if (first >= 0) middles.push_back((first + last) / 2);
    return middles;
}

// Where a text fits best in a box of a dump, its inked box there, and the worst channel
// difference from the model there.
struct Fit
{
    int worst = 255, x = -1, y = -1, width = 0, height = 0;
};

// The longest run of columns between the two texts' inked boxes that match the ground column
// down their rows and two more either side: blank columns of a background that shades from top
// to bottom.
int GapColumns(const Testing::XwdImage& image, const Fit& first, const Fit& second, int ground)
{
    const int top = std::max(0, std::min(first.y, second.y) - 2);
    const int bottom = std::min(image.height, std::max(first.y + first.height, second.y + second.height) + 2);
    const int x0 = first.x + first.width, x1 = second.x;
    int best = 0, run = 0;
    for (int x = x0; x < x1; ++x)
    {
        bool clear = true;
        for (int y = top + 1; y < bottom && clear; ++y)
            clear = std::equal(At(image, x, y), At(image, x, y) + 3, At(image, ground, y));
        run = clear ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

class HintRoad : public Rig, protected ProgramTest::ProgramWindow
{
protected:
    HintRoad() : ProgramWindow("1600x1000x24") {}


    // The pixels of the product area in the thumbnail's (or the full-size editor's) waveform
    // colours: red near full, green from the gradient's 129 up, blue well below green (not a
    // white text); their middle.
    static int WaveformPixels(const Testing::XwdImage& shown, int* middleX = nullptr, int* middleY = nullptr)
    {
        long sumX = 0, sumY = 0, count = 0;
        for (int y = 40; y < shown.height; ++y)
            for (int x = kSideBar + 1; x < shown.width; ++x)
            {
                const std::uint8_t* p = At(shown, x, y);
                if (p[0] >= 240 && p[1] >= 120 && p[2] + 40 < p[1]) sumX += x, sumY += y, ++count;
            }
        if (middleX && count) *middleX = int(sumX / count), *middleY = int(sumY / count);
        return int(count);
    }

    // a4 (a 440 Hz sine over every key) opened from the Files pane the program starts on, its
    // editor opened at full size by a double click on its thumbnail; the pointer then rests
    // on the product area's empty grey, where no hint shows.
    void OpenA4FullSize()
    {
        ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
        ASSERT_TRUE(Testing::ExpectPythonModule("freetype", "python3-freetype"));
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        const std::string folder = home.Native("instrument");
        WriteA4(folder);
        SeedLastPane(2, folder);
        ASSERT_NO_FATAL_FAILURE(StartProgram(ProgramFolders()));
        // The Files pane's first entry is a4.sfz.
        OpenFirstFileOfTheFilesPane();
        int x = 0, y = 0;
        ASSERT_TRUE(program->Until([&] { return WaveformPixels(Steady(), &x, &y) >= 200; }))
            << "no thumbnail";
        Move(x, y);
        Do({"click", "--repeat", "2", "--delay", "60", "1"});
        // The full-size editor's waveform spans most of the product area.
        ASSERT_TRUE(program->Until([&] { return WaveformPixels(Steady()) >= 20000; }))
            << "no full-size editor";
        Move(kSideBar + 12, Shot().height - 60);
    }

    // Where the text, drawn by freetype in the face at `size` pixels in the colour `fg` over
    // `bg` (screen_text.py's colours), fits best in the box of the dump.
    static Fit FindText(const std::string& xwd, const std::string& face, const std::string& text,
                        const std::string& fg, const std::string& bg, int x0, int y0, int x1, int y1,
                        int size = 12, bool autohint = false)
    {
        const std::vector<unsigned char> script =
            Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/tests/program/screen_text.py");
        std::vector<std::string> args{
            kFonts + face,      std::to_string(size), text, fg, bg, std::to_string(x0), std::to_string(y0),
            std::to_string(x1), std::to_string(y1)};
        if (autohint) args.push_back("autohint");
        const Testing::PythonRun found =
            Testing::RunPython(std::string(script.begin(), script.end()), xwd, args);
        EXPECT_EQ(found.status, 0) << found.err;
        Fit fit;
        std::sscanf(found.out.c_str(), "%d %d %d %d %d", &fit.worst, &fit.x, &fit.y, &fit.width, &fit.height);
        return fit;
    }

    // What hovering the point shows: the pane's box and its lines as tesseract reads them
    // (none when no pane opens), and the dump.
    struct Hint
    {
        Pane pane;
        std::vector<std::string> lines;
        std::string xwd;
    };
    Hint HoverAt(const Testing::XwdImage& bare, int x, int y)
    {
        Move(x, y);
        Hint hint;
        const Testing::XwdImage shown = Steady(&hint.xwd);
        hint.pane = FindPane(bare, shown);
        if (hint.pane.bottom > hint.pane.top)
            hint.lines =
                Lines(ProgramTest::ReadBoxWords(shown, hint.pane.left, hint.pane.top, hint.pane.right,
                                                hint.pane.bottom, home.Native("pane.ppm")));
        return hint;
    }
    // How well the line, in the pane's grey 200 over its fill, fits in the hint's pane, as a
    // share of the line's contrast; `bare` gives the backdrop under its left part. The pane
    // draws at 0.8 as a whole, which bends its glyphs' edge greys from the model's by about a
    // tenth of the contrast: the line shown fits within a fifth, one a letter apart misses by
    // more than half.
    static double FindLine(const Testing::XwdImage& bare, const Hint& hint, const std::string& line)
    {
        const double backdrop = At(bare, hint.pane.left + 10, (hint.pane.top + hint.pane.bottom) / 2)[0];
        const double fg = backdrop + (kLineGrey - backdrop) * kPaneOpacity, bg = UnderFill(backdrop);
        return FindText(hint.xwd, "Roboto-Regular.ttf", line, std::to_string(fg), std::to_string(bg),
                        hint.pane.left, hint.pane.top, hint.pane.right, hint.pane.bottom)
                   .worst /
               (fg - bg);
    }
};

// The pointer on the Gain knob of the Mix section (its caption in the Orisca sheet's "small",
// Roboto Light 10 in grey 200 over black): the header's read-out names "Gain" and
// "0.00 dB" as its sheet draws them (Roboto 12 in grey 170, Roboto Medium in 235, over the
// header's grey 40), and the hint pane's fill, the backdrop under opaque grey 32 and the
// pane's 0.8, begins on the first row below the header.
TEST_F(HintRoad, TheGainKnobsHintOpensBelowTheHeaderAndLeavesTheReadOutReadable)
{
    ASSERT_NO_FATAL_FAILURE(OpenA4FullSize());
    std::string bareXwd;
    const Testing::XwdImage bare = Steady(&bareXwd);
    const int w = bare.width;
    // The header ends where the sheet's sizes put it: its grey 40 down to its last row, the
    // content's shade below.
    for (const int x : {w - kPaneWidth + 4, w - 120})
    {
        EXPECT_EQ(At(bare, x, kHeader - 1)[0], 40) << x;
        EXPECT_NE(At(bare, x, kHeader)[0], 40) << x;
    }
    // The knob stands above its caption.
    const Fit caption =
        FindText(bareXwd, "Roboto-Light.ttf", "Gain", "200", "0", kSideBar, 60, w, bare.height, 10, true);
    ASSERT_LE(caption.worst, 1) << "no \"Gain\" under a knob";
    const Hint hint = HoverAt(bare, caption.x + 8, caption.y - 20);
    ASSERT_FALSE(hint.lines.empty()) << "no hint over the Gain knob";
    EXPECT_EQ(hint.lines[0].rfind("Output Gain", 0), 0u) << hint.lines[0];

    EXPECT_LE(FindText(hint.xwd, "Roboto-Regular.ttf", "Gain", "170", "40", kSideBar, 0, w, kHeader).worst,
              1);
    EXPECT_LE(FindText(hint.xwd, "Roboto-Medium.ttf", "0.00 dB", "235", "40", kSideBar, 0, w, kHeader).worst,
              1);
    EXPECT_GT(FindText(hint.xwd, "Roboto-Medium.ttf", "1.00 dB", "235", "40", kSideBar, 0, w, kHeader).worst,
              1)
        << "the read-out's oracle finds any value";

    EXPECT_EQ(hint.pane.top, kHeader) << "the pane's first row";
    EXPECT_GT(hint.pane.bottom, kHeader + 30);
    // Its left edge: the bare screen left of it, the fill on it.
    const int y = (hint.pane.top + hint.pane.bottom) / 2;
    const Testing::XwdImage hinted = Testing::ReadXwd(hint.xwd);
    EXPECT_TRUE(std::equal(At(hinted, w - kPaneWidth - 1, y), At(hinted, w - kPaneWidth - 1, y) + 3,
                           At(bare, w - kPaneWidth - 1, y)));
    EXPECT_LE(std::abs(At(hinted, w - kPaneWidth, y)[0] - UnderFill(At(bare, w - kPaneWidth, y)[0])), 1.0);
}

// Hovered in turn, the icons and texts of the side bar's head row, the product view's header
// and the editor's preset bar show hints; none names Cmd, and Undo, Redo and the preset's Save
// name Ctrl as their sheet's face draws it.
TEST_F(HintRoad, HoveredHintsNameCtrlNotCmd)
{
    ASSERT_NO_FATAL_FAILURE(OpenA4FullSize());
    std::string bareXwd;
    const Testing::XwdImage bare = Steady(&bareXwd);
    const int w = bare.width;
    // The preset bar's row: its pop-up names a4 in Roboto Medium, grey 230 over 30.
    const Fit preset =
        FindText(bareXwd, "Roboto-Medium.ttf", "a4", "230", "30", kSideBar, 40, w, bare.height / 2);
    ASSERT_LE(preset.worst, 1) << "no preset bar";
    std::vector<std::pair<int, int>> points;
    for (const int x : InkedRuns(bare, 0, w, 4, kHeader - 6))
        points.push_back({x, 14});
    for (const int x : InkedRuns(bare, kSideBar, w, preset.y - 5, preset.y + 12))
        points.push_back({x, preset.y + 4});
    // By title; tesseract may read what shows through the pane at its right as a letter more.
    std::map<std::string, Hint> hints;
    for (const auto& [x, y] : points)
    {
        Hint hint = HoverAt(bare, x, y);
        if (!hint.lines.empty()) hints.emplace(hint.lines[0], std::move(hint));
    }
    std::string read;
    for (const auto& [title, hint] : hints)
    {
        for (const std::string& line : hint.lines)
        {
            read += line + " / ";
            EXPECT_EQ(line.find("Cmd"), std::string::npos) << title << ": " << line;
        }
        read += "\n";
    }
    EXPECT_GE(hints.size(), 10u) << read;
    const struct
    {
        const char* title;
        const char* line;
        const char* mac;
    } shortcuts[] = {{"Undo", "Keyboard: Ctrl+Z", "Keyboard: Cmd+Z"},
                     {"Redo", "Keyboard: Ctrl+Shift+Z", "Keyboard: Cmd+Shift+Z"},
                     {"Save Preset", "Keyboard: Ctrl+Shift+S", "Keyboard: Cmd+Shift+S"}};
    for (const auto& shortcut : shortcuts)
    {
        SCOPED_TRACE(shortcut.title);
        const auto found =
            std::find_if(hints.begin(), hints.end(),
                         [&](const auto& entry) {
                             return entry.first == shortcut.title ||
                                    entry.first.rfind(std::string(shortcut.title) + " ", 0) == 0;
                         });
        ASSERT_NE(found, hints.end()) << read;
        EXPECT_LE(FindLine(bare, found->second, shortcut.line), 0.2);
        EXPECT_GT(FindLine(bare, found->second, shortcut.mac), 0.5) << "the oracle tells Ctrl from Cmd";
    }
}

// The full-size Orisca editor's section headers (26 rows, a grey shading from 97,94,92 to
// 74,71,69 from top to bottom), the upper one the end of a run of rows under the "Edit" and
// "Mapping" bar: "Engine" and "Amp Env", "FX" and "Aux", "XY", "Env", "Lfo" and "Table", each
// in the sheet's "bold" (Roboto Bold 11) in grey 144 or, the chosen tab, orange, with at least
// 9 blank columns between each two.
TEST_F(HintRoad, TheOriscaEditorsTabCaptionsStandApart)
{
    constexpr int kSection = 26;
    ASSERT_NO_FATAL_FAILURE(OpenA4FullSize());
    std::string xwd;
    const Testing::XwdImage shown = Steady(&xwd);
    const int w = shown.width;
    // The runs of header rows: 100 or more pixels of the shading's warm greys in a row.
    const auto warm = [&](int x, int y) {
        const std::uint8_t* p = At(shown, x, y);
        return p[0] >= 74 && p[0] <= 97 && p[0] - p[1] == 3 && p[1] - p[2] == 2;
    };
    std::vector<std::pair<int, int>> runs; // first row, last row + 1
    for (int y = kHeader; y < shown.height; ++y)
    {
        int run = 0, best = 0;
        for (int x = kSideBar; x < w; ++x)
        {
            run = warm(x, y) ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best < 100) continue;
        if (runs.empty() || y > runs.back().second)
            runs.push_back({y, y + 1});
        else
            runs.back().second = y + 1;
    }
    ASSERT_GE(runs.size(), 2u) << "no section headers";
    const struct
    {
        int band;
        std::vector<const char*> captions;
    } rows[] = {{runs.front().second - kSection, {"Engine", "Amp Env"}},
                {runs.front().second - kSection, {"FX", "Aux"}},
                {runs.back().second - kSection, {"XY", "Env", "Lfo", "Table"}}};
    for (const auto& row : rows)
    {
        // The band's shading down a column at its left end, clear of the captions.
        int ground = kSideBar;
        while (ground < w && !warm(ground, row.band + kSection / 2)) ++ground;
        ground += 2;
        ASSERT_LT(ground, w) << "no header at " << row.band;
        std::vector<Fit> fits;
        for (const char* caption : row.captions)
        {
            Fit fit;
            for (const char* colour : {"144", "245,127,32"})
            {
                const Fit found = FindText(xwd, "Roboto-Bold.ttf", caption, colour, "left", ground, row.band,
                                           w, row.band + kSection, 11);
                if (found.worst < fit.worst) fit = found;
            }
            EXPECT_LE(fit.worst, 1) << "no \"" << caption << "\" at " << row.band;
            fits.push_back(fit);
        }
        for (std::size_t i = 0; i + 1 < fits.size(); ++i)
        {
            SCOPED_TRACE(std::string(row.captions[i]) + " and " + row.captions[i + 1]);
            EXPECT_LT(fits[i].x, fits[i + 1].x) << "in order";
            EXPECT_GE(GapColumns(shown, fits[i], fits[i + 1], ground), 9);
        }
    }
}
} // namespace
} // namespace SoundTest
