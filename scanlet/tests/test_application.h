#pragma once
// The test program's application hook (shell_test.cpp): each test sets what it inserts.
#include "scanlet/micro_app.h"

namespace ScanletTest
{
// Null inserts nothing.
extern void (*g_onStart)(MicroApp::Properties& properties);
} // namespace ScanletTest
