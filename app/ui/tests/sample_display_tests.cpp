/*
 * Checks that the zoom bar of a sample display carries the ID under which the product's hint file
 * keeps its entry.
 */
#include "app/ui/sample_display.h"
#include "app/ui/hints.h"
#include "app/ui/tests/widget_fixture.h"

#include "dsp/views/sample_display.h"

namespace
{
class SampleDisplayTest : public WidgetTest::LibraryTest
{
protected:
    void SetUp() override
    {
        WidgetTest::LibraryTest::SetUp();
        dspLibrary = DSP::AquireLibrary(library->GetResources(), nullptr);
    }
    void TearDown() override
    {
        // Released before the base fixture goes, because it was acquired with the resources of
        // that fixture's library.
        dspLibrary = nullptr;
        WidgetTest::LibraryTest::TearDown();
    }
    Strova::Reference<Strova::Object> dspLibrary;
};

TEST_F(SampleDisplayTest, TheZoomBarCarriesTheWaveformZoomHintOfTheProductSheet)
{
    using namespace Strova;
    Reference<Tessaline::SampleDisplay> display(new (*Strova::Detail::kStandardAllocator) Tessaline::SampleDisplay());
    RAZ::Object& bar = *display->bar[0];
    // An unbuilt bar would be the shared null bar, so the address tells them apart.
    ASSERT_NE(&bar, static_cast<RAZ::Object*>(&RAZ::Detail::GetNullViewBar())) << "the bar is built";
    EXPECT_EQ(bar.GetID(), Key("WaveformZoombar"));
    const Tessaline::HintEntry* entry = Tessaline::GetHint(bar);
    ASSERT_NE(entry, nullptr) << "the entry is in \"tessaline-hints.txt\"";
    // Equal addresses show that the hint is the file's own entry.
    EXPECT_EQ(entry, Tessaline::HintFile::Retrieve(L"tessaline-hints.txt").Find(Key("WaveformZoombar")));
    display->Detach();
}
} // namespace
