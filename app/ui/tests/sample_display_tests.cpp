#include "app/ui/sample_display.h"
#include "app/ui/tests/widgets_fixture.h"

#include "dsp/views/sample_display.h"

using namespace WidgetsTest;

namespace
{
class SampleDisplayTest : public WidgetsFixture
{
protected:
    void SetUp() override
    {
        WidgetsFixture::SetUp();
        dspLibrary = DSP::AquireLibrary(*pool, nullptr);
        hinted.clear();
        Tessaline::Detail::g_attachhint = [](RAZ::Object& target, Strova::Key entry) { hinted.push_back({&target, entry.value}); };
    }
    void TearDown() override
    {
        Tessaline::Detail::g_attachhint = nullptr;
        dspLibrary = nullptr;
        WidgetsFixture::TearDown();
    }
    Reference<Strova::Object> dspLibrary;
    static inline std::vector<std::pair<RAZ::Object*, Strova::u32>> hinted;
};

TEST_F(SampleDisplayTest, TheZoomBarCarriesTheWaveformZoomHint)
{
    Reference<Tessaline::SampleDisplay> display(new (*Strova::Detail::kStandardAllocator) Tessaline::SampleDisplay());
    ASSERT_EQ(hinted.size(), 1u);
    EXPECT_EQ(hinted[0].first, static_cast<RAZ::Object*>(display->bar[0].Get()));
    EXPECT_NE(hinted[0].first, static_cast<RAZ::Object*>(&RAZ::Detail::GetNullViewBar())) << "the bar is built";
    EXPECT_EQ(hinted[0].second, Strova::Key("WaveformZoombar").value);
    display->Detach();
}
} // namespace
