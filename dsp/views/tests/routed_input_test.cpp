/*
 * Drives a sample display with native mouse events and checks which messages reach the root object
 * above it. SetUp builds the chain from an offscreen window through the system window and the host
 * to the display and its markers, and hangs delegates on the root that append a line per message
 * to `seen`. A test sends events at frame positions, calls Tick between them, and then compares
 * `seen` or the markers' range.
 */
#include "dsp/views/sample_markers.h"
#include "dsp/views/tests/views_fixture.h"

#include "platform/windowing/offscreen.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"

using namespace DspViewsTest;
using Host = Strova::RAZ::Core::Window;

namespace
{
// A display with markers in a window of the fake window system, driven by its events.
class RoutedInputTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        // The processor is a static shared by the whole process, so a fresh one is put in place
        // before the host exists and no state of an earlier test carries over.
        Host::Processor::self = Host::Processor();
        Host::EnableIncrementalMouse(true);
        Host::InstallMouseUpdate(true);
        system = System::Window::Create(7, false);
        host = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*system, Strova::Detail::gNullObject);
        host->SetDisplayMode(System::kWindowNormal);
        system->SetRect(0, 0, 500, 200);
        display = new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay();
        display->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        display->SetParent(*host->container);
        // Silence has no zero crossings: drags land where the pointer says.
        sample = MakeSample(44100.0f, 1, 20000, [](u32, u32) { return 0.0f; }).Get();
        // 5000 frames over the 500-point window make 10 frames a point, the scale that At divides
        // by.
        DecodeView(*display, 0.0f, 5000.0f, 0);
        display->SetSample(*sample, {0u, 0xFFFFFFFFu});
        markers = new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay::Markers(*display);
        markers->SetRange(false, 1000.0, 500.0);
        BringUpToDate(*host->container);
        native = &static_cast<Platform::Windowing::OffscreenWindow&>(
            *static_cast<System::OSX::Window&>(*system).GetView().GetNative());
        RAZ::Object& root = *host->container;
        RAZ::SetDelegate<RAZ::TransactionMsg>(
            root, FnOfType<bool(RAZ::Object&, RAZ::TransactionMsg&)>([this](RAZ::Object&, RAZ::TransactionMsg& m) {
                seen.push_back("stage " + std::to_string(int(m.Arg1())));
                return true;
            }));
        RAZ::SetDelegate<DSP::SampleDisplayClickBackgroundMsg>(
            root, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayClickBackgroundMsg&)>(
                      [this](RAZ::Object&, DSP::SampleDisplayClickBackgroundMsg& m) {
                          seen.push_back("background " + std::to_string(m.Arg1()));
                          return true;
                      }));
    }
    void TearDown() override
    {
        // The display and markers go first, then the host they stand in; the window gets the null
        // client before its own reference is dropped.
        DropDisplay(markers, display);
        host = nullptr;
        system->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
        system = nullptr;
        sample = nullptr;
        ViewsFixture::TearDown();
    }
    // The content's x of a frame, in window points.
    double At(double frame) const { return RAZ::GetAbs(*display->content).x + frame / 10.0; }
    void Send(Platform::Windowing::EventType type, double x, double y = 100)
    {
        Platform::Windowing::Event e;
        e.type = type;
        e.location = {x, 200 - y}; // the native window counts from the bottom
        e.clickCount = 1;
        native->Deliver(e);
    }

    Reference<System::Window, false> system;
    Reference<RAZ::Window, false> host;
    Reference<DSP::SampleDisplay, false> display;
    Reference<DSP::SampleDisplay::Markers, false> markers;
    Reference<DSP::Sample, false> sample;
    // Borrowed from the system window's view, so it is usable only while `system` is held.
    Platform::Windowing::OffscreenWindow* native = nullptr;
    std::vector<std::string> seen;
};

TEST_F(RoutedInputTest, APressAwayFromTheMarkersReportsItsFrame)
{
    using T = Platform::Windowing::EventType;
    Send(T::kMouseMoved, At(2500.0));
    Tick();
    Send(T::kLeftMouseDown, At(2500.0));
    Tick();
    Send(T::kLeftMouseUp, At(2500.0));
    // Comparing the whole vector also shows that the press started no transaction, since a stage
    // would be a further entry.
    EXPECT_EQ(seen, std::vector<std::string>{"background 2500"}) << "the owner took it: no SampleDisplayClick";
}

TEST_F(RoutedInputTest, DraggingTheTrimStartIsOneTransaction)
{
    using T = Platform::Windowing::EventType;
    // The move and the tick come first so that the hit is known before the button goes down.
    Send(T::kMouseMoved, At(1001.0));
    Tick();
    EXPECT_EQ(markers->hit, DSP::SampleDisplay::Markers::kHitTrimStart);
    Send(T::kLeftMouseDown, At(1001.0));
    Tick();
    Send(T::kLeftMouseDragged, At(1101.0));
    Tick();
    Send(T::kLeftMouseDragged, At(1201.0));
    Tick();
    Send(T::kLeftMouseUp, At(1201.0));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "stage 0");
    EXPECT_EQ(seen.back(), "stage 2");
    // The press took the edge at 1000 from one frame to its right, and that distance is kept: the
    // pointer at 1201 puts the start at 1200. The end stays at 1500, which leaves a length of 300.
    EXPECT_EQ(Get<0>(markers->GetRange(false)), 1200.0);
    EXPECT_EQ(Get<1>(markers->GetRange(false)), 300.0);
}
} // namespace
