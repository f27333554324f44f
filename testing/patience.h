#pragma once

namespace Testing
{
// How long a test waits for a state: far past what a machine loaded to twice its cores takes,
// and never waited out by a test that passes.
inline constexpr double kPatience = 120;
} // namespace Testing
