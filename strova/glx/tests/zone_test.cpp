#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/zone.h"

#include <tuple>

using namespace RazTest;

namespace
{
using ZoneTest = AnimFixture;

TEST_F(ZoneTest, ANewZoneKeepsItsSizeInAModifierUnderItsClassKey)
{
    Reference<Zone> z(new (*Strova::Detail::kStandardAllocator) Zone());
    EXPECT_EQ(z->zoneFlags, 0x10);
    EXPECT_EQ(z->part, 4);
    EXPECT_EQ(z->moveCursor, 1);
    EXPECT_EQ(Key("RAZ::Zone").value, 0xDA412882u);
    EXPECT_EQ(GetBounds(*z, Key(0xDA412882u)).Get<0>(), Size(1.0f, 1.0f));
    EXPECT_EQ(GetBounds(*z, Key(0xDA412882u)).Get<1>(), Size(1e9f, 1e9f));
    z->SetRect(Rect(10.0f, 20.0f, 100.0f, 30.0f));
    EXPECT_EQ(z->position, Point(10.0f, 20.0f));
    EXPECT_EQ(z->GetSize(), Size(100.0f, 30.0f));

    for (const auto& [name, value, flags] : {std::tuple{"resize-x", true, 0x14}, std::tuple{"bounds", false, 0x04}})
    {
        z->OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), Key(name)),
                         Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<bool>(value)));
        EXPECT_EQ(z->zoneFlags, flags) << name;
    }
}
} // namespace
