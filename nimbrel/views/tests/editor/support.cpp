// The browser fixture's records of the doubles, which this program does not have.
#include "nimbrel/views/tests/browser_fixture.h"

namespace BrowserTest
{
std::vector<std::string> g_calls;
bool g_canEdit = true;
} // namespace BrowserTest
