#pragma once
#include "strova/core/array.h"

#include <string>
#include <string_view>

namespace Strova::System::Detail
{
// The folder for data that every user of the machine shares: the first $XDG_DATA_DIRS entry
// (by default /usr/local/share, then /usr/share) that this user may write to, else a
// "Shared" folder inside the user's own data folder, made when missing. It ends in "/" and
// is never the user's own data folder itself.
Array<wchar_t> FindSharedDataPath();

// The boot volume's identifier in the form the machine identifier is hashed from: upper
// case, and a 32-digit machine-id grouped 8-4-4-4-12 as a UUID prints.
std::string FormatSystemIdentifier(std::string_view identifier);
} // namespace Strova::System::Detail
