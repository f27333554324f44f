#pragma once

// The module network's older archives and registries are the maker library's legacy
// containers and registry reader: this installs them as the network's older-file services
// (until then no "Dozadere" archive opens). The product installs it at start-up; tests of the
// engine and the libraries above it install it too. Main thread, before the first older file.
namespace Tessaline::Engine
{
void InstallLegacyServices();
} // namespace Tessaline::Engine
