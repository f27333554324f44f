// The matrix panel on Mesa under a private X server: the rows of the focus group's two
// connections, styled from the editor's sheet, their slider fills read back from the screen.
#include "app/orisca/graphics.h"
#include "app/orisca/interface.h"
#include "app/orisca/matrix_view.h"
#include "orisca/tests/support.h"
#include "strova/glx/style_record.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
using namespace RazTest;
using Zove::Matrix::Connection;

// The slider fills of rows of the given positions, from the window width, the row children's
// widths (enable, source, dest, remove) and the row height: the slider lies between source and
// dest with its origin at the middle of -1..1, its edges rounded half to even. Prints the
// slider's left and right, then per row its middle y and the fill's first and last column + 1.
const char* const kFillModel = R"(
import sys
import numpy as np
v = list(map(float, sys.stdin.read().split()))
W, enable, source, dest, remove, h = v[:6]
left = enable + source
width = W - enable - source - dest - remove
out = [left, left + width]
for i, n in enumerate(v[6:]):
    o, t = 0.5, (n + 1) / 2
    x, w = o * width, (t - o) * width
    x0 = np.rint(x)
    x1 = x0 + np.rint(x - x0 + w)
    a, b = sorted((x0, x1))
    out += [i * h + h // 2, left + a, left + b]
print(' '.join(str(int(k)) for k in out))
)";

class MatrixMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        // Served ahead of the embedded items, so a test can change the editor's sheet.
        File::FileSystem::Lock lock(*files);
        Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator) MemoryLocator(texts));
        locator->Attach(lock, true);
    }
    void TearDown() override
    {
        if (window.Get()) window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!view.IsNull()) view->Detach();
        view = nullptr;
        CloseShown();
        MesaFixture::TearDown();
    }
    // The orange fill's first and last column + 1 on the pixel row y, between x0 and x1.
    std::pair<int, int> Fill(const System::ExportedBitmap& bitmap, int width, int y, int x0, int x1)
    {
        int first = -1, last = -1;
        for (int x = x0; x < x1; ++x)
        {
            const u8* p = Get<1>(bitmap).GetData() + 3 * (y * width + x);
            if (p[0] == 245 && p[1] == 127 && p[2] == 32)
            {
                if (first < 0) first = x;
                last = x + 1;
            }
        }
        return {first, last};
    }

    // The panel of a focus group with two connections, styled from the editor's sheet, with
    // its fill spans checked once the frames show them.
    void ShowTwoRows()
    {
        OriscaTest::Rig rig;
        SamplerV3::Group& group = rig.NewGroup();
        OriscaX::Interface ui(*rig.engine);
        ui.SelectGroup(group, true);
        // Slider positions are the cube roots of amount / range: -0.3 on "Pitch" (36), 0.6 on "Amp" (1).
        group.matrix->AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, -0.972f});
        group.matrix->AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstAmp, 0.216f});

        const OriscaX::Graphics& g = OriscaX::Graphics::Acquire();
        ASSERT_EQ(g.sheet->Is<RAZ::StyleSheet>() ? static_cast<RAZ::StyleSheet&>(*g.sheet).scale : 0.0f, 1.0f);
        OpenShown(400, 100);
        ASSERT_FALSE(HasFailure());
        view = new (Strova::Detail::Heap()) SamplerV3::MatrixView(ui);
        view->OnSetStyle(*g.matrix);
        view->OnUpdate();
        // The toolkit window would fit itself to the panel's measure: the panel takes the window's size.
        window->Core::Window::SetContent(*view);

        // The spans the model gives from the sheet's sizes, as the rows lay them out.
        std::ostringstream sizes;
        sizes << 400;
        const RAZ::Style& item = *RAZ::Detail::ChildStyle(*g.matrix, Strova::Key("item"));
        for (const char* child : {"Enable", "Source", "Dest", "Remove"})
            sizes << ' ' << RAZ::Detail::CompiledStyle(*RAZ::Detail::ChildStyle(item, Strova::Key(std::string_view(child)))).min.width;
        sizes << ' ' << RAZ::Detail::CompiledStyle(item).min.height << " -0.3 0.6";
        const std::vector<double> model = Testing::PythonNumbers(kFillModel, sizes.str());
        ASSERT_EQ(model.size(), 8u);
        const int sliderLeft = int(model[0]), sliderRight = int(model[1]);
        const std::pair<int, int> want1{int(model[3]), int(model[4])}, want2{int(model[6]), int(model[7])};
        const int y1 = int(model[2]), y2 = int(model[5]);
        EXPECT_EQ(want1, (std::pair<int, int>{171, 197})) << "the model over the project's sheet";
        std::pair<int, int> first, second, size;
        ASSERT_TRUE(Until([&] {
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            size = {Get<0>(bitmap).width, Get<0>(bitmap).height};
            if (size != std::pair<int, int>(400, 100)) return false;
            first = Fill(bitmap, 400, y1, sliderLeft, sliderRight);
            second = Fill(bitmap, 400, y2, sliderLeft, sliderRight);
            return first == want1 && second == want2;
        })) << "row 1 [" << first.first << ", " << first.second << "), row 2 [" << second.first << ", "
            << second.second << "), canvas " << size.first << " x " << size.second;
        // The rows hold the engine's components: the panel goes before the rig.
        window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view->Detach();
        view = nullptr;
    }

    MemoryLocator::Files texts;
    Testing::TempFolder home;
    Reference<SamplerV3::MatrixView, false> view;
};

const RAZ::Style* NullStyle() { return Strova::Detail::NullInstance<RAZ::Style>::instance; }

TEST_F(MatrixMesa, TwoRowsFillWhatTheirAmountsGive) { ShowTwoRows(); }

TEST_F(MatrixMesa, ASheetWithoutTheSideBarGivesNullStylesAndStillDraws)
{
    const char* source = std::getenv("TESSALINE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/app/orisca/resources/orisca-styles.txt");
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    const size_t from = text.find("\nSideBar:"), to = text.find("\n};\n", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    text.erase(from, to + 4 - from);
    texts[L"orisca-styles.txt"] = text;

    const OriscaX::Graphics& g = OriscaX::Graphics::Acquire();
    for (const RAZ::Style* style : {g.sideBar, g.sideBarProperty, g.sideBarReverse, g.sideBarThird})
        EXPECT_EQ(style, NullStyle());
    EXPECT_NE(g.matrix, NullStyle()) << "the rest of the sheet is there";
    ShowTwoRows();
}
} // namespace
