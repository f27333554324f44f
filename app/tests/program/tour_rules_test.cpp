// The tour's rule for a panel without area, on small tree reports written here: a text it
// holds counts whether a layer draws it or not, and so does one of a child as flat as the panel;
// a child with room of its own shows.
#include "tour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace ProgramTest::Tour;

struct PanelCase
{
    const char* name;
    const char* report; // inside a 400 x 300 window, under a shown 200 x 200 section
    const char* finding; // the start of the one finding expected, or "" for none
};

const PanelCase kPanelCases[] = {
    {"a title row of no height holding its title, drawn by no layer",
     "o 1 0 0 104 0 1 1 1 0 0 - 0 Label\nholds |Pitch\n", "a panel without area holds \"Pitch\": "},
    {"a tab row of no height whose tabs are as flat and hold their captions",
     "o 1 0 0 222 0 1 1 1 0 0 - 0 Row\no 2 0 0 0 0 1 1 1 0 0 - 0 Tab\nholds |Amp\n",
     "a panel without area holds \"Amp\": "},
    {"a flat clipping row hiding a drawn child's line",
     "o 1 0 0 222 0 1 1 1 1 1 - 0 Row\no 2 0 0 36 22 1 1 1 0 0 - 0 Tab\ntext 7 7 22 10 0 0 36 22 0 0|Amp\n",
     "a panel without area holds \"Amp\": "},
    {"a flat row whose tabs have room of their own, drawn over its edge",
     "o 1 0 0 222 0 1 1 1 0 0 - 0 Row\no 2 0 0 36 22 1 1 1 0 0 - 0 Tab\ntext 7 7 22 10 0 0 36 22 0 0|Amp\n", ""},
    {"a row with room whose tabs hold their captions",
     "o 1 0 0 222 22 1 1 1 0 0 - 0 Row\no 2 0 0 36 22 1 1 1 0 0 - 0 Tab\nholds |Amp\n", ""},
    {"a flat row whose flat tab is hidden",
     "o 1 0 0 222 0 1 1 1 0 0 - 0 Row\no 2 0 0 0 0 1 1 0 0 0 - 0 Tab\nholds |Amp\n", ""},
    {"a flat row holding only blanks", "o 1 0 0 104 0 1 1 1 0 0 - 0 Label\nholds |  \n", ""},
};

TEST(TourRules, APanelWithoutAreaIsFoundByTheTextItOrAFlatChildHolds)
{
    for (const PanelCase& c : kPanelCases)
    {
        const std::string report = std::string("window 0 0 0 400 300\no 0 0 0 200 200 1 1 1 0 0 - 0 Section\n") + c.report;
        const std::vector<Window> windows = ParseReport(report);
        ASSERT_EQ(windows.size(), 1u) << c.name;
        const std::vector<std::string> found = Findings(windows[0]);
        if (*c.finding == 0)
        {
            EXPECT_TRUE(found.empty()) << c.name << ": " << (found.empty() ? "" : found[0]);
            continue;
        }
        if (found.size() != 1)
        {
            ADD_FAILURE() << c.name << ": " << found.size() << " findings, not one";
            continue;
        }
        EXPECT_EQ(found[0].rfind(c.finding, 0), 0u) << c.name << ": " << found[0];
    }
}
} // namespace
