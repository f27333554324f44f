#pragma once

namespace Testing
{
// The checkout's root folder: $TESSALINE_SOURCE_DIR (ctest sets it), else the folder the tests
// were built from. A function, not a compile definition, so that test objects do not depend on
// where the checkout lies.
const char* SourceDir();
} // namespace Testing
