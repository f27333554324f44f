#pragma once
// The words tesseract reads on a window dump, with their boxes in window pixels.
#include "testing/tool_runner.h"
#include "testing/x_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace ProgramTest
{
struct Word
{
    int left = 0, top = 0, width = 0, height = 0;
    std::string text;
    int CentreX() const { return left + width / 2; }
    int CentreY() const { return top + height / 2; }
};

// `path` is where the dump is written for tesseract (a file of the test's own folder).
inline std::vector<Word> ReadWords(const Testing::XwdImage& image, const std::string& path)
{
    std::ostringstream ppm;
    ppm << "P6\n" << image.width << " " << image.height << "\n255\n";
    std::string bytes = ppm.str();
    bytes.append(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size());
    Testing::WriteWholeFile(path, bytes.data(), bytes.size());
    // One thread: tesseract's threads spin for one another, which on a loaded machine takes it
    // ten times as long.
    const Testing::ToolRun run = Testing::RunProgram({"env", "OMP_THREAD_LIMIT=1", "tesseract", path, "stdout", "tsv"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Word> words;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
    {
        // level page block paragraph line word left top width height confidence text
        std::istringstream fields(line);
        int level = 0, skip = 0;
        double confidence = 0;
        Word word;
        if ((fields >> level >> skip >> skip >> skip >> skip >> skip >> word.left >> word.top >> word.width >>
             word.height >> confidence >> word.text) &&
            level == 5)
            words.push_back(word);
    }
    return words;
}

// The words tesseract reads in the box [x0, x1) x [y0, y1) of the dump enlarged four times:
// it misses small grey captions among a whole screen's texts but reads them alone at that
// size. Their boxes come back in the dump's pixels.
inline std::vector<Word> ReadBoxWords(const Testing::XwdImage& image, int x0, int y0, int x1, int y1,
                                      const std::string& path)
{
    constexpr int kScale = 4;
    x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(image.width, x1),
    y1 = std::min(image.height, y1);
    Testing::XwdImage box;
    box.width = (x1 - x0) * kScale;
    box.height = (y1 - y0) * kScale;
    box.rgb.resize(std::size_t(box.width) * box.height * 3);
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            for (int c = 0; c < 3; ++c)
                box.rgb[(std::size_t(y) * box.width + x) * 3 + c] =
                    image.rgb[(std::size_t(y0 + y / kScale) * image.width + x0 + x / kScale) * 3 + c];
    std::vector<Word> words = ReadWords(box, path);
    for (Word& found : words)
    {
        found.left = x0 + found.left / kScale;
        found.top = y0 + found.top / kScale;
        found.width = (found.width + kScale - 1) / kScale;
        found.height = (found.height + kScale - 1) / kScale;
    }
    return words;
}
} // namespace ProgramTest
