// The panels' start-up numbers the types they store, drag and style with before any panel
// exists, and their private style record is known by its name.
#include "app/sampler/voice_fx_view.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "zove/matrix.h"
#include "zove/property_set.h"
#include "zove/voice_fx.h"

#include <gtest/gtest.h>

namespace
{
using namespace Strova;

TEST(SamplerStartUp, ThePanelsTypesAreNumberedAndTheirStyleRecordIsKnown)
{
    const u32 indexes[] = {RunTimeTypeIndex<Tessaline::Control::DragSource>::value, RunTimeTypeIndex<Zove::Matrix::Component>::value,
                           RunTimeTypeIndex<Zove::VoiceFX::Component>::value,       RunTimeTypeIndex<Zove::Param::Component>::value,
                           RunTimeTypeIndex<Zove::PropertySet>::value,              RunTimeTypeIndex<RAZ::Button>::value,
                           RunTimeTypeIndex<RAZ::Popup>::value,                     RunTimeTypeIndex<RAZ::Poti>::value,
                           RunTimeTypeIndex<RAZ::DragEdit>::value};
    for (u32 i = 0; i < std::size(indexes); ++i)
        EXPECT_NE(indexes[i], 0u) << i;
    const ObjectClass* cstyle = Strova::Detail::FindClass(Key("Sampler::VoiceFxView::Private::CStyle"));
    ASSERT_NE(cstyle, nullptr);
    EXPECT_EQ(cstyle->parent, &Strova::Object::kObjectType);
}
} // namespace
