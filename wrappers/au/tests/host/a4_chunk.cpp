// Writes the state of a product instance that opened an instrument, as its host would store
// it: the host tests restore it in the plug-in library, which they cannot reach otherwise.
// Run with TESSALINE_A4_SFZ (the instrument) and TESSALINE_A4_CHUNK (the file to write).
#include "app/tests/app_support.h"
#include "app/tests/program/instrument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
using A4Chunk = AppTest::Fixture;

TEST_F(A4Chunk, WritesTheStateOfAnInstanceThatOpenedTheInstrument)
{
    const char* sfz = std::getenv("TESSALINE_A4_SFZ");
    const char* out = std::getenv("TESSALINE_A4_CHUNK");
    if (!sfz || !out) GTEST_SKIP() << "run by the host tests";
    Tessaline::Instance& instance = Create(AddHost());
    ASSERT_TRUE(SoundTest::AddInstrument(instance, sfz));
    Tick(4);
    Strova::Array<Strova::u8> chunk;
    instance.OnGetPluginChunk(chunk);
    ASSERT_GT(chunk.GetSize(), 0u);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.GetData()), std::streamsize(chunk.GetSize()));
}
} // namespace
