#pragma once
// What the standalone program reaches of libraries it does not hold yet: the script
// language's file, data and network libraries, the development environment, the online patch
// library and the editor. Each gets its null object at start-up, before the first instance.
namespace Tessaline
{
// The script modules get the real script component; scripts bind the core library alone (those calling file, data or network names fail to
// bind), the development environment stays off, no patch-library session, locator or shop is
// made, and no editor content or window is made. Main thread.
void InstallStandaloneServices();
} // namespace Tessaline
