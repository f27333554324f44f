#pragma once
// The toolkit on the application fakes and the recording renderer with the real layout passes,
// and a viewport holding the widget under test.
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/scenes.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/viewport.h"

#include <string>
#include <vector>

namespace WidgetsTest
{
using namespace Strova;

class WidgetsFixture : public RazTest::RazFixture
{
protected:
    void SetUp() override
    {
        RazTest::RazFixture::SetUp();
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallRenderers();
    }
    void TearDown() override
    {
        viewport = nullptr;
        RazTest::RazFixture::TearDown();
    }
    template <class T> static Reference<T> New() { return Reference<T>(new (*Strova::Detail::kStandardAllocator) T()); }

    // Puts the content into a zooming viewport, measures it, shows [offset, offset + range] of
    // it in a view of the given pixels and aligns it; the renderer calls of the alignment.
    std::vector<Testing::RenderCall> Show(RAZ::Object& content, RAZ::Point offset, RAZ::Size range, RAZ::Size pixels,
                                          bool invertY = false)
    {
        if (viewport.IsNull() || &viewport->GetContent() != &content)
        {
            viewport = Reference<RAZ::ViewPort>(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(true, false, invertY));
            viewport->SetContent(content);
        }
        RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
        content.OnSetLayout(content.layoutData, measure, align);
        measure(content, content.layoutData);
        RAZ::ViewCoordinates& view = viewport->GetView();
        view.SetViewSize(pixels);
        view.SetMinRange(RAZ::Size(0.001f, 0.001f));
        view.SetView(offset, range);
        Testing::RecordingRenderer::Calls().clear();
        align(content, content.layoutData);
        return Testing::RecordingRenderer::Calls();
    }
    // The calls of one draw of the object's renderer under the identity matrix.
    static std::vector<Testing::RenderCall> Draw(RAZ::Object& object)
    {
        Testing::RecordingRenderer::Calls().clear();
        RAZ::Core::Matrix matrix;
        object.renderer->Draw(matrix, object, false);
        return Testing::RecordingRenderer::Calls();
    }
    static std::vector<Testing::RenderCall> Only(const std::vector<Testing::RenderCall>& calls, const std::string& what)
    {
        std::vector<Testing::RenderCall> kept;
        for (const auto& c : calls)
            if (c.what == what) kept.push_back(c);
        return kept;
    }

    Reference<RAZ::ViewPort> viewport;
};
} // namespace WidgetsTest
