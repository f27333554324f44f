// A second unit that reaches the root view's shared record from its own static initialiser.
#include "app/views/registrations.h"

namespace ViewsTest
{
const Strova::ObjectClass* g_rootviewseen = nullptr;
Strova::u32 g_rootviewindex = 0;

namespace
{
struct Early
{
    Early()
    {
        g_rootviewseen = &Tessaline::RootViewClass();
        g_rootviewindex = g_rootviewseen->GetTypeIndex();
    }
} g_early;
} // namespace
} // namespace ViewsTest
