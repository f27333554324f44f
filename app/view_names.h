#pragma once
#include "strova/core/types.h"
#include "strova/vm/environment.h"

namespace Strova::RAZ
{
class Grid;
}

namespace Tessaline
{
// Gives the grid bars of four beats of max(n, 4) / 4 each, labelled "bar:beat" from 1:1.
// Positions are truncated toward zero; a beat before 0 wraps into 1..4, so the beat just
// before the start reads 1:4.
void DisplayTime(Strova::RAZ::Grid& grid, Strova::s32 n);
// The product's names of a script view set in the namespace "Tessaline": "DisplayTime" once
// the toolkit's "Grid" is bound. Installed as the engine's view names at start-up.
void BindViewNames(Strova::VM::TBindings& environment, Strova::u32 space);
} // namespace Tessaline
