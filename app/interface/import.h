#pragma once
// Modules made from files the user drops or opens, chosen by the file's extension from the
// network's importer table. Main thread.
#include "engine/module.h"
#include "zove/network.h"

namespace Tessaline
{
// The new module (in no group, initialised from the file), or null for an extension no
// importer takes.
Strova::Reference<Engine::Module, false> CreateModule(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path);
} // namespace Tessaline
