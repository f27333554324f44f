// The schema editor in a real window under a private X server: a refusal's message shows
// between the bar and the tree, each of its lines as ink over the dialog's ground; the bar's
// buttons hold their words in their middle.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/views/database_view_impl.h"
#include "nimbrel/views/schema_editor.h"
#include "strova/file/xml.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SchemaEditorMesa
{
namespace
{
using namespace RazTest;

class SchemaEditorMesaTest : public MesaFixture
{
protected:
    // The development environment's sheet is an embedded resource, which the kit's set-up serves.
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (!HasFatalFailure()) session.emplace();
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        editor = Reference<Nimbrel::SchemaEditor, false>();
        browser = Reference<Nimbrel::DatabaseView, false>();
        CloseShown();
        session.reset();
        MesaFixture::TearDown();
    }
    void Show()
    {
        OpenShown(kWidth, kHeight);
        browser = Reference<Nimbrel::DatabaseView, false>(Nimbrel::DatabaseView::Create(*session->database).Get());
        editor = Reference<Nimbrel::SchemaEditor, false>(
            new (*Strova::Detail::kStandardAllocator) Nimbrel::SchemaEditor(static_cast<Nimbrel::DatabaseViewImpl&>(*browser)));
        RAZ::SetBounds(*editor, Key("test"), RAZ::Size(kWidth, kHeight), RAZ::Size(kWidth, kHeight));
        window->SetContent(*editor);
        ASSERT_TRUE(Until([&] { return int(editor->size.width) == kWidth; }));
    }
    // The rows of the message's box that hold ink darker than the ground by a third of the way
    // to black at least, and the darkest level there; the ground is the box's commonest level.
    struct Ink
    {
        int ground = -1, darkest = 256, height = 0, width = 0;
        std::vector<int> rows, columns;
        int Extent() const { return rows.empty() ? 0 : rows.back() - rows.front() + 1; }
        // How much further the ink lies from the box's bottom than from its top.
        int Off() const { return rows.empty() ? height : std::abs((height - 1 - rows.back()) - rows.front()); }
        // How much further the ink lies from the box's right than from its left.
        int OffAcross() const
        {
            return columns.empty() ? width : std::abs((width - 1 - columns.back()) - columns.front());
        }
    };
    // Frames until the message's ink is done with, or a loaded machine's time has passed.
    Ink MessageInk(const std::function<bool(const Ink&)>& done) { return InkIn(editor->m_message, done); }
    Ink InkIn(RAZ::Object& object, const std::function<bool(const Ink&)>& done)
    {
        Ink ink;
        Until([&] {
            ink = ReadInk(object);
            return done(ink);
        });
        return ink;
    }
    Ink ReadInk(RAZ::Object& object)
    {
        Ink ink;
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight) return ink;
        const RAZ::Rect box = RAZ::GetAbsRect(object);
        const int x0 = std::max(0, int(box.origin.x)), y0 = std::max(0, int(box.origin.y));
        const int x1 = std::min(kWidth, int(box.origin.x + box.size.width));
        const int y1 = std::min(kHeight, int(box.origin.y + box.size.height));
        if (x1 <= x0 || y1 <= y0) return ink;
        ink.height = y1 - y0;
        ink.width = x1 - x0;
        const u8* data = Get<1>(bitmap).GetData();
        const auto level = [&](int x, int y) { return int(data[3 * (size_t(y) * kWidth + size_t(x))]); };
        std::vector<int> counts(256, 0);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ++counts[size_t(level(x, y))];
        ink.ground = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
        for (int y = y0; y < y1; ++y)
        {
            bool inked = false;
            for (int x = x0; x < x1; ++x)
            {
                ink.darkest = std::min(ink.darkest, level(x, y));
                inked = inked || level(x, y) < ink.ground - ink.ground / 3;
            }
            if (inked) ink.rows.push_back(y - y0);
        }
        for (int x = x0; x < x1; ++x)
        {
            bool inked = false;
            for (int y = y0; y < y1; ++y)
                inked = inked || level(x, y) < ink.ground - ink.ground / 3;
            if (inked) ink.columns.push_back(x - x0);
        }
        return ink;
    }

    static constexpr int kWidth = 384, kHeight = 480;
    std::optional<FuzzSession> session;
    Testing::TempFolder home;
    Reference<Nimbrel::DatabaseView, false> browser;
    Reference<Nimbrel::SchemaEditor, false> editor;
};

// "Nothing to apply" is one line of dark ink; a file that does not parse gives the line with
// its path and the parser's line under it, twice as tall. The box is as tall as its lines, which
// sit in its middle (in the bar's fixed-height look they hugged its top).
TEST_F(SchemaEditorMesaTest, ARefusalsMessageShowsEachOfItsLines)
{
    Show();
    if (HasFatalFailure()) return;
    File::kXML->OnReset(editor->m_schema);
    editor->Apply();
    ASSERT_EQ(std::string(editor->GetMessage().begin(), editor->GetMessage().end()), "Nothing to apply");
    const Ink one = MessageInk([](const Ink& i) { return i.Extent() > 0 && i.darkest < 128; });
    EXPECT_GT(one.Extent(), 0) << "no ink over " << one.ground;
    EXPECT_LT(one.darkest, 128) << "dark text over the ground " << one.ground;
    EXPECT_LE(one.Off(), 4) << "one line from row " << one.rows.front() << " in a box " << one.height << " tall";

    const std::string broken = home.Native("broken.xml");
    std::ofstream(broken) << "<Structure><UInt32 id=\"A\"></Structur";
    ASSERT_FALSE(editor->Import(Strova::ToWString(ArrayViewOfType<const char>(broken.data(), u32(broken.size())))));
    const Ink two = MessageInk([&](const Ink& i) { return i.Extent() > 1.6 * one.Extent(); });
    EXPECT_GT(two.Extent(), 1.6 * one.Extent()) << "the parser's line under the path's, from ink " << two.Extent()
                                                << " rows tall against one line's " << one.Extent();
    ASSERT_FALSE(two.rows.empty());
    EXPECT_LE(two.Off(), 4) << "two lines from row " << two.rows.front() << " to " << two.rows.back() << " in a box "
                            << two.height << " tall";
}
// "Import" at the bar's left end is written in the middle of its button, not against its left
// edge (and with it against the window's).
TEST_F(SchemaEditorMesaTest, TheBarsButtonsHoldTheirWordsInTheirMiddle)
{
    Show();
    if (HasFatalFailure()) return;
    const Ink word = InkIn(editor->m_import, [](const Ink& i) { return !i.columns.empty() && i.darkest < 128; });
    ASSERT_FALSE(word.columns.empty()) << "no ink over " << word.ground;
    EXPECT_LE(word.OffAcross(), 2) << "ink from column " << word.columns.front() << " to " << word.columns.back()
                                   << " in a button " << word.width << " wide";
}
} // namespace
} // namespace SchemaEditorMesa
