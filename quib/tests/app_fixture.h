#pragma once
#include "testing/app_fixture.h"
#include "testing/temp_folder.h"

#include <string>

namespace QuibTest
{
using AppFixture = Testing::AppFixture;

using Testing::TempFolder;
} // namespace QuibTest
