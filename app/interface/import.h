#pragma once
// Modules made from files the user drops or opens, chosen by the file's extension from the
// network's importer table. Main thread.
#include "engine/module.h"
#include "zove/network.h"

namespace Tessaline
{
// The new module (in no group, initialised from the file), or null for an extension no
// importer takes and for a file its importer could not read (the network then holds the
// message saying why).
Strova::Reference<Engine::Module, false> CreateModule(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path);
// Whether an importer takes the file's extension.
bool IsImportable(Zove::Network& network, Strova::ArrayViewOfType<const wchar_t> path);
} // namespace Tessaline
