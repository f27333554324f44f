/*
 * Attaches a hint, looked up by key, to the inherited bar[0].
 */
#include "app/ui/sample_display.h"

#include "app/ui/hints.h"

namespace Tessaline
{
SampleDisplay::SampleDisplay() { SetHint(*bar[0], HintFile::Retrieve(L"tessaline-hints.txt"), kZoombarHint); }
} // namespace Tessaline
