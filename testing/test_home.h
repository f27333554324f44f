#pragma once
// Each test program and benchmark starts under a fresh HOME with its XDG folders
// (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME inside it, and a "shared"
// folder put first in XDG_DATA_DIRS for the machine-wide data), removed when the program
// exits; test_home.cpp does it before any other static set-up. A test program started by a
// test keeps the environment its parent gave it.
#include <string>

namespace Testing
{
// Set to the folder in the programs that made one, and inherited by their children.
inline constexpr const char* kTestHomeVariable = "TESSALINE_TEST_HOME";

// The HOME this program made at start-up; empty in a child that kept its parent's.
std::string TestHome();
} // namespace Testing
