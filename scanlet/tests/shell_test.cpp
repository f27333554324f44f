// The small-application shell: start-up properties, the instance, the menu and the log file.
#include "scanlet/micro_app.h"

#include <gtest/gtest.h>

namespace
{
// What the test application's hook inserts; each test sets it before start-up.
void (*g_onStart)(MicroApp::Properties& properties) = nullptr;
} // namespace

void MicroApp::OnStart(Properties& properties)
{
    if (g_onStart) g_onStart(properties);
}
