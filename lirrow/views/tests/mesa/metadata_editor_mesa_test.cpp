// The library's metadata editor in a real window on Mesa under a private X server: it opens in
// the product sheet's "Lirrow" > "Content" > "Editor" styles, and its panel, names, fields and
// buttons (OK dimmed until something changes) are drawn in the colours those styles give them.
#include "app/ui/styles.h"
#include "lirrow/views/session.h"
#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "nimbrel/views/record_editor.h"
#include "strova/file/xml.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace RazTest;
namespace Lirrow = Tessaline::Lirrow;

constexpr int kWidth = 480, kHeight = 360;

const RAZ::Style* Path(const RAZ::Style& root, std::initializer_list<const char*> names)
{
    const RAZ::Style* s = &root;
    for (const char* n : names)
        if (!(s = s->QueryChildByID(Key(std::string_view(n)), nullptr))) return nullptr;
    return s;
}

// A fill of grey `value` at `alpha` (0-255) over the grey `under`.
int Over(int value, int alpha, double under) { return int(std::lround(under + (value - under) * alpha / 255.0)); }

class MetaDataEditorMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        product = &Tessaline::Styles::Aquire(Tessaline::kClass);
        session = Nimbrel::Session::Aquire();
        Nimbrel::Cloud::RegisterNamespace(*session, "cloud");
        const char* schemaText = "<Properties/><Structure><CString id=\"Name\"/><CString id=\"Company\"/>"
                                 "<Tags id=\"Tags\"/></Structure>";
        database = session->Retrieve(Key("cloud"), Key(0x5C73));
        Data::Dynamic schema;
        File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(schemaText), u32(std::strlen(schemaText))),
                             schema, File::ErrorHandler());
        database->Initalise(schema, 1);
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        host = Reference<RAZ::Object, false>();
        database = Reference<Nimbrel::Database, false>();
        session = Reference<Nimbrel::Session>();
        product = Reference<Tessaline::Styles>();
        CloseShown();
        MesaFixture::TearDown();
    }

    Testing::TempFolder home{"lirrowmetadataeditormesa"};
    Reference<Tessaline::Styles> product;
    Reference<Nimbrel::Session> session;
    Reference<Nimbrel::Database, false> database;
    Reference<RAZ::Object, false> host;
};

TEST_F(MetaDataEditorMesa, OpensInTheProductSheetsEditorStylesAndDrawsThem)
{
    ASSERT_EQ(product->sheet->GetError(), nullptr);
    const RAZ::Style* editorStyle = Path(*product->sheet, {"Lirrow", "Content", "Editor"});
    ASSERT_NE(editorStyle, nullptr);

    OpenShown(kWidth, kHeight);
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    host = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    RAZ::SetBounds(*host, Key("test"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
    window->SetContent(*host);
    Frame();

    Array<Key> keys({Key("Name"), Key("Company"), Key("Tags")});
    Data::Dynamic metadata;
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>(ArrayViewOfType<const char>("Pad", 3)), false);
    RAZ::Zone* zone = Lirrow::ShowMetaDataEditor(*window, *database, keys.GetView(), metadata, [](const Data::Dynamic&) {});
    ASSERT_NE(zone, nullptr);
    auto& editor = static_cast<Nimbrel::RecordEditor&>(*zone);
    Reference<RAZ::Object> keep(&editor);
    EXPECT_EQ(&editor.form.GetStyle(), editorStyle) << "the editor takes the sheet's Editor style";
    ASSERT_EQ(editor.rows.GetSize(), 3u);
    RAZ::Object& name = *editor.rows[0];
    RAZ::Object& nameKey = editor.rows[0]->keyArea;
    ASSERT_TRUE(Until([&] { return editor.leftButton.HasWindow() && nameKey.size.width > 0 && editor.form.size.width > 0; }));
    // The overlay's shade has faded in once the editor stops moving.
    ASSERT_TRUE(Until([&] {
        const RAZ::Rect a = RAZ::GetAbsRect(editor.form);
        Frame();
        const RAZ::Rect b = RAZ::GetAbsRect(editor.form);
        return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width;
    }));

    const RAZ::Rect form = RAZ::GetAbsRect(editor.form);
    const RAZ::Rect key = RAZ::GetAbsRect(nameKey);
    const RAZ::Rect cancel = RAZ::GetAbsRect(editor.leftButton);
    const RAZ::Rect ok = RAZ::GetAbsRect(editor.okButton);
    const RAZ::Rect row = RAZ::GetAbsRect(name);
    // The panel's fill (44) inside its body's padding; Cancel's white at 32 over it; OK, the
    // default button, in its dimmed orange (red 255 at 60) while nothing has changed.
    const int panel = 44, button = Over(255, 32, panel), dimmed = Over(255, 60, panel);
    std::string why;
    // Frames run the overlay's fade in; the panel is read until it shows as its styles say.
    const auto wrongIn = [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& got = Get<1>(bitmap);
        auto at = [&](float x, float y) { return int(got[3 * (int(y) * kWidth + int(x))]); };
        int bad = 0;
        why.clear();
        auto expect = [&](const char* what, float x, float y, int want) {
            const int v = at(x, y);
            if (std::abs(v - want) > 2)
            {
                ++bad;
                why += std::string(what) + " " + std::to_string(v) + " not " + std::to_string(want) + "; ";
            }
        };
        expect("panel", form.origin.x + 4, row.origin.y + row.size.height / 2, panel);
        expect("cancel", cancel.origin.x + 3, cancel.origin.y + cancel.size.height / 2, button);
        expect("ok", ok.origin.x + 3, ok.origin.y + ok.size.height / 2, dimmed);
        // The column's name is written in light ink on the panel.
        int ink = 0;
        for (int y = int(key.origin.y); y < int(key.origin.y + key.size.height); ++y)
            for (int x = int(key.origin.x); x < int(key.origin.x + key.size.width); ++x)
                ink = std::max(ink, at(float(x), float(y)));
        if (ink < 120)
        {
            ++bad;
            why += "no name drawn, brightest " + std::to_string(ink) + "; ";
        }
        return bad;
    };
    int wrong = -1;
    Until([&] {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight) return false;
        wrong = wrongIn(bitmap);
        return wrong == 0;
    });
    EXPECT_EQ(wrong, 0) << why;
}
} // namespace
