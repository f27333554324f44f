/*
 * Checks the class registry: the markers, the messages and the sample list type must be there
 * without the test creating any of them, with the expected keys and parents.
 */
#include "dsp/views/sample_markers.h"

#include <gtest/gtest.h>

namespace
{
using namespace Strova;

TEST(StartViews, RegistersTheMarkersTheMessagesAndTheSampleListType)
{
    const ObjectClass* markers = Strova::Detail::FindClass(Key("Markers"));
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers, &DSP::SampleDisplay::Markers::kObjectType);
    EXPECT_EQ(markers->key, Key(0x15939B3Au));
    EXPECT_EQ(markers->parent, &RAZ::Object::kObjectType);
    // Each message is given twice, as its name and as the number its key must have.
    const struct
    {
        const char* name;
        u32 key;
    } messages[] = {{"SampleDisplayOpen", 0x1BDC346F}, {"SampleDisplayClickBackground", 0x1FC41EA3},
                    {"SampleDisplayResolveMissing", 0x8294FC17}, {"SampleDisplayClick", 0x96877AC3},
                    {"MarkersTrim", 0xA032AAF6}};
    for (const auto& m : messages)
    {
        const ObjectClass* record = Strova::Detail::FindClass(Key(m.key));
        ASSERT_NE(record, nullptr) << m.name;
        // The lookup above goes by the number alone, so this line is what ties the name to it: a
        // changed letter in a name fails here.
        EXPECT_EQ(Key(ArrayViewOfType<const char>(m.name)), Key(m.key));
        EXPECT_EQ(record->parent, &RAZ::Msg::kObjectType) << m.name;
    }
    EXPECT_NE(RunTimeTypeIndex<DSP::SampleRefList>::value, 0u);
    for (u32 i = 0; i < 16; ++i) EXPECT_NE(DSP::MarkersCStyle::DrawableTable::kFunctions[i], nullptr);
}
} // namespace
