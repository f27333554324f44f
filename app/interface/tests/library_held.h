#pragma once
// Tests that need the application library (its clipboard) open it for their whole run.
#include "quib/tests/library_fixture.h"

namespace ModelTest
{
struct LibraryHeld : QuibTest::LibraryFixture
{
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
    }
    void TearDown() override
    {
        library = nullptr;
        LibraryFixture::TearDown();
    }
    Strova::Reference<Quib::Library> library;
};
} // namespace ModelTest
