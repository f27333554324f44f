#include "app/ui/sample_display.h"

namespace Tessaline
{
namespace Detail
{
AttachHint g_attachhint = nullptr;
}

SampleDisplay::SampleDisplay()
{
    if (Detail::g_attachhint) Detail::g_attachhint(*bar[0], kZoombarHint);
}
} // namespace Tessaline
