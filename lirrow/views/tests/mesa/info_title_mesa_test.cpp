// The "Info" panel of a chosen product in a real window on Mesa under a private X server: its
// "#h1" title is drawn in the face and size the product sheet gives h1, as python3-freetype
// renders that font file.
#include "app/ui/styles.h"
#include "lirrow/library.h"
#include "lirrow/views/info_panel.h"
#include "lirrow/views/shop.h"
#include "lirrow/views/tests/test_view.h"
#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "strova/file/xml.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
namespace Lirrow = Tessaline::Lirrow;

// The frame's bytes are indexed below with kWidth as the row length, so the window must be opened
// at exactly this size.
constexpr int kWidth = 320, kHeight = 160;
// The file the product sheet's "RobotoMedium" embeds (fonts-roboto-unhinted).
const char* const kFace = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";

// The line as FreeType renders it: each glyph of the face at the nominal size (72 dpi),
// loaded with the sheet's render mode and without the auto-hinter, at whole-pixel pen
// positions advanced by the glyph's advance, as coverage over the background in the colour.
// Prints the width and height of the ink's box, then its pixels row by row.
const char* const kModel = R"(
import sys
import freetype, numpy
path, text, size, flags, colour, background = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4], 0), float(sys.argv[5]), float(sys.argv[6])
face = freetype.Face(path)
face.set_char_size(int(round(size * 64)), int(round(size * 64)), 72, 72)
W, H, base = 400, 64, 40
cover = numpy.zeros((H, W))
pen = 4
for ch in text:
    face.load_char(ch, flags)
    advance = face.glyph.metrics.horiAdvance >> 6
    face.glyph.render(freetype.FT_RENDER_MODES['FT_RENDER_MODE_NORMAL'])
    b = face.glyph.bitmap
    if b.rows and b.width:
        g = numpy.array(b.buffer, dtype=float).reshape(b.rows, b.pitch)[:, :b.width] / 255.0
        x0, y0 = pen + face.glyph.bitmap_left, base - face.glyph.bitmap_top
        region = cover[y0:y0 + b.rows, x0:x0 + b.width]
        region[:] = g + region * (1 - g)
    pen += advance
rows = numpy.nonzero(cover.max(axis=1))[0]
cols = numpy.nonzero(cover.max(axis=0))[0]
ink = cover[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]
shown = background + (colour - background) * ink
print(ink.shape[1], ink.shape[0])
print(' '.join(str(int(round(v))) for v in shown.flatten()))
)";

// Goes down one level of child styles per name. A name that isn't found ends the walk with null,
// which the caller must check; an empty list gives the root itself.
const RAZ::Style* Path(const RAZ::Style& root, std::initializer_list<const char*> names)
{
    const RAZ::Style* s = &root;
    for (const char* n : names)
        if (!(s = s->QueryChildByID(Key(std::string_view(n)), nullptr))) return nullptr;
    return s;
}

// The databases, shop, view and panel are built on one another, so SetUp and the test make them in
// that order and TearDown lets them go in the reverse order.
class InfoTitleMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        // A fatal assertion inside SetUpKitDialogs leaves only that function, so its failure has
        // to be asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("freetype", "python3-freetype"));
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        product = &Tessaline::Styles::Aquire(Tessaline::kClass);
        session = Nimbrel::Session::Aquire();
        // Open retrieves its databases by this name, so the namespace is registered before the
        // first call.
        Nimbrel::Cloud::RegisterNamespace(*session, "cloud");
        // The two class keys differ, which keeps the catalogue of products and the items that
        // refer to them in separate databases.
        catalogue = Open(0x5C71, "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"ProductID\"/></Structure>");
        items = Open(0x5C72, "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"Volume\"/>"
                             "<Tags id=\"Product\"/></Structure>");
    }
    void TearDown() override
    {
        // The window gets the shared null object as content before the panel's reference is
        // dropped, so it no longer shows a panel that is going away. The window itself is missing
        // when SetUp stopped early.
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        panel = Reference<Lirrow::InfoPanel>();
        view = Reference<LirrowViewsTest::TestView>();
        shop = Reference<Lirrow::Shop>();
        items = Reference<Nimbrel::Database, false>();
        catalogue = Reference<Nimbrel::Database, false>();
        session = Reference<Nimbrel::Session>();
        product = Reference<Tessaline::Styles>();
        CloseShown();
        MesaFixture::TearDown();
    }
    // Retrieves the database for the class key, unpacks the XML text into a schema and initialises
    // the database with it. The length comes from strlen, so the terminating zero is not part of
    // the XML.
    Reference<Nimbrel::Database, false> Open(u32 classKey, const char* schemaText)
    {
        Reference<Nimbrel::Database, false> database = session->Retrieve(Key("cloud"), Key(classKey));
        Data::Dynamic schema;
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(schemaText), u32(std::strlen(schemaText))),
                             schema, File::ErrorHandler());
        database->Initalise(schema, 1);
        return database;
    }

    // Declared first and so destroyed last of these members: the folder outlives the references
    // below it, even if one still holds something.
    Testing::TempFolder home{"lirrowinfotitlemesa"};
    Reference<Tessaline::Styles> product;
    Reference<Nimbrel::Session> session;
    Reference<Nimbrel::Database, false> catalogue, items;
    Reference<Lirrow::Shop> shop;
    Reference<LirrowViewsTest::TestView> view;
    Reference<Lirrow::InfoPanel> panel;
};

TEST_F(InfoTitleMesa, TheTitleIsDrawnInTheH1StylesFace)
{
    ASSERT_EQ(product->sheet->GetError(), nullptr);
    // The whole path matters, since the title's style is later compared by address with this one
    // object.
    const RAZ::Style* h1 = Path(*product->sheet, {"Lirrow", "Extensions", "InfoPanel", "Description", "h1"});
    ASSERT_NE(h1, nullptr);

    // A product "Pad Pack" with its description in the catalogue's local copy.
    Quib::Database::Table& table = catalogue->GetTable();
    Data::Dynamic metadata;
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(ArrayViewOfType<const char>("Pad Pack", 8)),
                         false);
    // The row is filled in two steps: the name through the metadata, then the number 71 straight
    // into the bytes of the first column. MarkChanged follows once both are in.
    Nimbrel::Record record = table.AddRecord();
    Nimbrel::MetaDataToRecord(metadata, record);
    const u32 unique = 71;
    std::memcpy(record.GetData() + table.GetColumns()[0]->GetOffset(), &unique, 4);
    table.MarkChanged();
    // The path is asked for with the same 71 that was written into the record, which ties the
    // description file to this product.
    const std::string description = NimbrelTest::Narrow(catalogue->GetChunkPath(unique, Key("Description")).GetView());
    std::filesystem::create_directories(std::filesystem::path(description).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the panel exists. Its folder had to be made first, as a stream creates none.
    std::ofstream(description, std::ios::binary) << "#h1 Pad Pack\n";

    shop = new (*Strova::Detail::kStandardAllocator)
        Lirrow::Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
    view = new (*Strova::Detail::kStandardAllocator) LirrowViewsTest::TestView(*items);
    const Array<Array<Key>> chosen = {Array<Key>({Key("Pad Pack")})};
    // The choice is a list of paths, here one path of one key. Its text is the name given to the
    // catalogue's record, and that is how the panel comes to this product.
    view->GetQuery().SetStage(Lirrow::kProduct, chosen);

    OpenShown(kWidth, kHeight);
    // The model is computed over a background of 0, so the window has to be black for the pixels
    // to agree.
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    panel = new (*Strova::Detail::kStandardAllocator) Lirrow::InfoPanel(*shop, *view);
    RAZ::SetBounds(*panel, Key("test"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
    window->SetContent(*panel);
    RAZ::Label* title = nullptr;
    // The title is looked up anew on each try and stays null unless the first child is a label, so
    // the cast is made only after the type check. A width above zero means it has been laid out,
    // which the rectangle below depends on.
    ASSERT_TRUE(Until([&] {
        RAZ::Core::Object* first = panel->GetContent().GetFirstChild();
        title = first && static_cast<RAZ::Object*>(first)->Is<RAZ::Label>() ? static_cast<RAZ::Label*>(first) : nullptr;
        return title && title->HasWindow() && title->size.width > 0;
    })) << "the panel shows its product's title";
    // Compares addresses: the label must use the sheet's own h1 object, not merely one that looks
    // the same.
    EXPECT_EQ(&title->GetStyle(), h1);
    EXPECT_EQ(NimbrelTest::Narrow(title->text.value.GetView()), "Pad Pack");
    const RAZ::Rect at = RAZ::GetAbsRect(*title);

    // The face and size of the style's font, the colour of its text layer.
    const Testing::PythonRun model = Testing::RunPython(kModel, {}, {kFace, "Pad Pack", "12", "0x18000", "240", "0"});
    // The model drew in 240 over 0, so a pixel half covered by ink is expected at 120.
    ASSERT_EQ(model.status, 0) << model.err;
    std::istringstream in(model.out);
    int inkWidth = 0, inkHeight = 0;
    in >> inkWidth >> inkHeight;
    std::vector<int> ink;
    for (int v; in >> v;)
        ink.push_back(v);
    // The loops below index ink by row and column up to these two sizes, so the list must hold
    // exactly that many values.
    ASSERT_EQ(ink.size(), size_t(inkWidth * inkHeight));
    // Empty output would give a box of 0 by 0 with no pixels, which passes the size check above;
    // this one catches it.
    ASSERT_GT(inkWidth, 20);

    // The ink's best place in the window, and how far the worst pixel there is off.
    int worst = INT_MAX, bestX = -1, bestY = -1;
    // The function returns how many channel values are off in the bitmap it is given. The place
    // and the worst difference are captured by reference, because the expectations afterwards
    // report and check them.
    const int wrong = WrongAfterFrame(kWidth, kHeight, [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& got = Get<1>(bitmap);
        long best = LONG_MAX;
        worst = INT_MAX;
        // Tries only places where the whole box fits, so no index runs past a row or the last
        // line.
        for (int y = 0; y + inkHeight <= kHeight; ++y)
            for (int x = 0; x + inkWidth <= kWidth; ++x)
            {
                long sum = 0;
                // Adds up the differences in the first channel and gives up after a row once the
                // sum has reached the best so far.
                for (int r = 0; r < inkHeight && sum < best; ++r)
                    for (int c = 0; c < inkWidth; ++c)
                        sum += std::abs(int(got[3 * ((y + r) * kWidth + x + c)]) - ink[r * inkWidth + c]);
                // Equal sums don't replace the best, so the topmost place wins, then the leftmost.
                if (sum >= best) continue;
                best = sum;
                bestX = x;
                bestY = y;
            }
        // The second pass looks at the best place alone, now in all three channels. Each is
        // compared with the same grey value and may differ by 2: for 120, values from 118 to 122
        // pass and 123 counts as off.
        worst = 0;
        int off = 0;
        for (int r = 0; r < inkHeight; ++r)
            for (int c = 0; c < inkWidth; ++c)
                for (int k = 0; k < 3; ++k)
                {
                    const int d = std::abs(int(got[3 * ((bestY + r) * kWidth + bestX + c) + k]) - ink[r * inkWidth + c]);
                    worst = std::max(worst, d);
                    off += d > 2;
                }
        return off;
    });
    EXPECT_EQ(wrong, 0) << "worst channel off by " << worst << " at the best place (" << bestX << ", " << bestY << ")";
    // The search covers the whole window, so these bounds are what ties the ink to the label. A
    // label from 10.4 with a width of 60.2 allows columns from 10 up to a right edge of 71, as
    // 70.6 + 0.5 is cut to 71.
    EXPECT_GE(bestX, int(at.origin.x));
    EXPECT_GE(bestY, int(at.origin.y));
    EXPECT_LE(bestX + inkWidth, int(at.origin.x + at.size.width + 0.5f)) << "the ink lies in the title's label";
    EXPECT_LE(bestY + inkHeight, int(at.origin.y + at.size.height + 0.5f));
}
} // namespace
