#pragma once
#include "strova/core/reference.h"

namespace Zove
{
class Network;
}

namespace Tessaline
{
// A batch on the selection of the structure's focused group interface, or null when the
// network's object store holds no structure (none is made).
Strova::Reference<Strova::Object> CreateStructureBulkAction(Zove::Network& network);
// Puts that entry into the editor services' table, keeping the other entries. Linking the
// library does it once at start-up; a start-up that installs a new table calls it again.
void InstallStructureBulkAction();
} // namespace Tessaline
