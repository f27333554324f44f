#pragma once

namespace Testing
{
// Installs stand-ins for the app services' older-file support into the module network: an
// archive that keeps named partitions in a file beginning "Dozadere" (u32 count, then per
// partition a u16 name length, the name as 16-bit units, a flag byte, a u32 size and the
// bytes), and the older registry reader. Until the app services exist, tests use these.
void InstallLegacyFakes();
} // namespace Testing
