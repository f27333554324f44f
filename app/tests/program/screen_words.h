#pragma once
// The words tesseract reads on a window dump, with their boxes in window pixels.
#include "testing/tool_runner.h"
#include "testing/x_tools.h"

#include <gtest/gtest.h>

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
} // namespace ProgramTest
