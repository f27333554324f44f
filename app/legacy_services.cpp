// The product's older files open in the maker library's containers, in every build.
#include "engine/legacy_services.h"

namespace Tessaline
{
namespace
{
struct Install
{
    Install() { Engine::InstallLegacyServices(); }
} g_install;
} // namespace
} // namespace Tessaline
