#pragma once

namespace Strova::IDE::Global
{
// Whether the development environment runs: sheets then watch their files and reload.
// False until the environment sets it.
bool IsEnabled();
void SetEnabled(bool enabled);
} // namespace Strova::IDE::Global
