// What the shared code hears from Scanlet in place of the instrument.
#include "scanlet/variants.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace Strova;

TEST(ScanletVariantsTest, TheDispatcherAnswersOnlyTheClassRecord)
{
    const Array<u8> answer = Tessaline::Callback(Key(1u), ArrayViewOfType<const u8>());
    ASSERT_EQ(answer.GetSize(), 8u);
    const Tessaline::Engine::Class* record = nullptr;
    std::memcpy(&record, answer.GetData(), 8);
    ASSERT_EQ(record, &Tessaline::kDummyClass);
    EXPECT_EQ(record->product, 0u);
    EXPECT_EQ(record->classID.value, Key("Group").value);
    EXPECT_EQ(record->extension.size, 0u);
    // No VST search-path key, no product flag, no engine: every other question is unanswered.
    for (u32 key : {0u, 2u, 12u, 13u, Key("CreateComponent").value})
        EXPECT_TRUE(Tessaline::Callback(Key(key), ArrayViewOfType<const u8>()).Empty()) << key;
}
} // namespace
