#pragma once
// The short labels of common parameter names, for controls too narrow for the whole name.
#include "strova/core/array.h"
#include "strova/core/key.h"

namespace Tessaline
{
struct ShortName
{
    Strova::Key name; // the key of the whole name, letter case included
    const wchar_t* text;
};

inline constexpr ShortName kShortNames[10] = {
    {Strova::Key("Attack"), L"A"},     {Strova::Key("Hold"), L"H"},         {Strova::Key("Decay"), L"D"},
    {Strova::Key("Sustain"), L"S"},    {Strova::Key("Release"), L"R"},      {Strova::Key("Velocity"), L"Vel"},
    {Strova::Key("Cutoff"), L"Cut"},   {Strova::Key("Resonance"), L"Res"},  {Strova::Key("Frequency"), L"Freq"},
    {Strova::Key("Compress"), L"Comp"}};

// The short text of the name's key, or null when the table has none.
constexpr const wchar_t* FindShortName(Strova::Key name)
{
    for (const ShortName& entry : kShortNames)
        if (entry.name == name) return entry.text;
    return nullptr;
}
} // namespace Tessaline
