/*
 * Checks that the lookup of short parameter names matches whole names in their exact case and
 * gives null otherwise.
 */
#include "app/ui/short_names.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(ShortNames, OnlyTheWholeNameInItsCaseHasAShortText)
{
    const struct
    {
        const char* name;
        const wchar_t* text; // null: no entry
    } cases[] = {
        {"Attack", L"A"},     {"Hold", L"H"},          {"Decay", L"D"},      {"Sustain", L"S"},
        {"Release", L"R"},    {"Velocity", L"Vel"},    {"Cutoff", L"Cut"},   {"Resonance", L"Res"},
        {"Frequency", L"Freq"}, {"Compress", L"Comp"}, {"Q", nullptr},       {"resonance", nullptr},
        {"Resonance 2", nullptr}, {"Res", nullptr},    {"", nullptr},
    };
    for (const auto& c : cases)
    {
        const wchar_t* found = Tessaline::FindShortName(Strova::Key(std::string_view(c.name)));
        EXPECT_EQ(std::wstring(found ? found : L"<none>"), c.text ? c.text : L"<none>") << c.name;
    }
}
} // namespace
