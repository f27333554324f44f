/*
 * Checks the ruler without a renderer: how unit and origin shape the label text, and that refused
 * units leave its state alone.
 */
#include "strova/core/convert.h"
#include "strova/glx/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Strova;
using namespace Strova::RAZ;

namespace
{
// Narrows each character, enough for the ASCII digits, sign and point of these labels.
std::string Text(const Array<wchar_t>& t)
{
    std::string s;
    for (wchar_t c : t)
        s += static_cast<char>(c);
    return s;
}

TEST(GridRuler, LabelsRoundToTheDecimalsOfTheUnit)
{
    Grid grid;
    EXPECT_FALSE(grid.axis);
    EXPECT_EQ(Text(grid.label(3.0f)), "3");
    EXPECT_EQ(Text(grid.label(2.75f)), "3");
    grid.SetUnit(0.25f, 2u);
    EXPECT_EQ(grid.reciprocalUnit, 4.0f);
    EXPECT_EQ(Text(grid.label(0.5f)), "0.50");
    grid.SetUnit(0.1f, Grid::LabelFunction([](float) { return ToWString(7.0f, 0); }));
    EXPECT_EQ(Text(grid.label(0.5f)), "7");
    // Setting decimals replaces a custom label function.
    grid.SetUnit(0.1f, 1u);
    EXPECT_EQ(Text(grid.label(0.5f)), "0.5") << "the built-in formatter is back";
    Grid shifted;
    shifted.SetOrigin(-100.0f);
    // The origin is added to the value: 100 + (-100) = 0.
    EXPECT_EQ(Text(shifted.label(100.0f + shifted.origin)), "0");
    EXPECT_EQ(Key("RAZ::Grid").value, 0xDA36C96Cu);
    EXPECT_EQ(Grid::kObjectType.key, Key("RAZ::Grid"));
}

TEST(GridRuler, TheDefaultTextRoundsToEvenAndLimitsTheMagnitude)
{
    struct Case
    {
        float value;
        u32 decimals;
        // Large values are cut to twelve nines, and -0.2 loses its sign when it rounds to 0.
        const char* text;
    } cases[] = {{2.5f, 0, "2"},   {3.5f, 0, "4"},    {12.0f, 1, "12.0"}, {-0.5f, 1, "-0.5"},
                 {-0.2f, 0, "0"},  {1.5f, 2, "1.50"}, {1e13f, 0, "999999999999"}};
    for (const Case& c : cases)
        EXPECT_EQ(Text(GridToString(c.value, c.decimals)), c.text) << c.value;
}

TEST(GridRuler, AnUnusableUnitKeepsTheGrid)
{
    Grid grid(true);
    grid.SetUnit(0.5f, 1u);
    for (float bad : {0.0f, -1.0f, std::nanf(""), HUGE_VALF})
    {
        grid.SetUnit(bad, 3u);
        // Both overloads refuse the unit before touching the label, so even the empty function
        // leaves the one-decimal text in place.
        grid.SetUnit(bad, Grid::LabelFunction());
        EXPECT_EQ(grid.unit, 0.5f) << bad;
        EXPECT_EQ(grid.reciprocalUnit, 2.0f);
        EXPECT_EQ(Text(grid.label(1.0f)), "1.0");
    }
}
} // namespace
