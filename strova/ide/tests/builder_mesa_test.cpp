// The Builder on Mesa: the error line's marker drawn in the sheet's colour around its line; the
// inspector's outline of the selection and its Layers page's text switch, read back.
#include "strova/glx/tests/mesa_fixture.h"

#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/glx/call_state.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/global.h"
#include "strova/ide/ui_inspector.h"
#include "strova/system/osx/osx_app.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace
{
using namespace RazTest;
using View = ArrayViewOfType<const wchar_t>;
using TextView = Strova::IDE::Builder::Private::TextEditor;
using Line = Tuple<float, float>;

std::wstring W(const Array<wchar_t>& a) { return std::wstring(a.GetData(), a.GetSize()); }

// A built object as the script compiler leaves it: it answers "GetError" with its record.
class Built final : public Strova::Object
{
public:
    Strova::Object& operator()(Key key, Strova::Object& argument) override
    {
        if (key == Key("GetError") && error) return *error;
        return Strova::Object::operator()(key, argument);
    }
    Strova::Object* error = nullptr;
};

class BuilderMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        if (HasFatalFailure()) return;
        OpenShown(kWidth, kHeight);
        if (HasFatalFailure()) return;
        {
            File::FileSystem::Lock lock(*files);
            File::CreateResourceLocator()->Attach(lock, false);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        settings = Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        registry = Reference<IDE::Global>(&IDE::Global::Enable(*settings, *pool, View()));
    }
    void TearDown() override
    {
        if (window.Get()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        panel = nullptr;
        client = Reference<IDE::Client>();
        objects.clear();
        registry = Reference<IDE::Global>();
        settings = Reference<Data::Dynamic>();
        CloseShown();
        MesaFixture::TearDown();
    }
    // The canvas pixel at the point (RGB, rows from the top).
    std::array<int, 3> PixelAt(int x, int y)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const Array<u8>& bytes = Get<1>(bitmap);
        const u32 at = u32((y * Get<0>(bitmap).width + x) * 3);
        if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight || at + 2 >= bytes.GetSize()) return {-1, -1, -1};
        return {bytes[at], bytes[at + 1], bytes[at + 2]};
    }
    static bool Near(const std::array<int, 3>& seen, const std::array<int, 3>& want)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(seen[i] - want[i]) > 2) return false;
        return true;
    }

    // The Builder over one plain file of a client, showing it in the text view.
    TextView* ShowFile(const std::wstring& path)
    {
        Register(path, View(L"Styles", 6));
        IDE::Builder& builder = MakeBuilder();
        if (!builder.Open(Array<wchar_t>(View(path.data(), u32(path.size()))), true)) return nullptr;
        return &static_cast<TextView&>(**builder.views.SearchValue(TextView::kType));
    }
    // ShowFile over a new file of the given text in the fixture's folder.
    TextView* ShowText(const std::string& name, const std::string& content)
    {
        const std::string narrow = folder.Path() + "/" + name;
        std::ofstream(narrow) << content;
        return ShowFile(std::wstring(narrow.begin(), narrow.end()));
    }
    // A client of the group that registers the path with a built object, which it returns.
    Built& Register(const std::wstring& path, View group)
    {
        client = IDE::Client::Create(*registry, group);
        Built* built = new (*Strova::Detail::kStandardAllocator) Built();
        objects.push_back(Reference<Strova::Object>(built));
        client->AddFile(View(path.data(), u32(path.size())), *built);
        return *built;
    }
    // The Builder over the IDE sheet, filling the window.
    IDE::Builder& MakeBuilder()
    {
        const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, View(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
        panel = Reference<RAZ::Object, false>(IDE::Builder::Create(*settings, sheet).Get());
        auto& builder = static_cast<IDE::Builder&>(*panel);
        SetBounds(builder, Key("test"), Size(kWidth, kHeight), Size(kWidth, kHeight));
        window->SetContent(builder);
        return builder;
    }
    // The canvas as RGB rows from the top; empty when it is not the window's size.
    Array<u8> Canvas()
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        if (Get<0>(bitmap).width != kWidth || Get<1>(bitmap).GetSize() < u32(kWidth * kHeight * 3)) return Array<u8>();
        return Get<1>(bitmap);
    }

    static constexpr int kWidth = 400, kHeight = 300;
    Reference<Data::Dynamic> settings;
    Reference<IDE::Global> registry;
    Reference<IDE::Client> client;
    std::vector<Reference<Strova::Object>> objects;
    Reference<RAZ::Object, false> panel;
    Testing::TempFolder folder{"builder-mesa-text"};
};

TEST_F(BuilderMesa, TheErrorMarkerSurroundsItsLineInTheSheetsColour)
{
    Testing::TempFolder folder("builder-mesa");
    const std::string narrow = folder.Path() + "/script.cpp";
    std::ofstream(narrow) << "one\ntwo\nthree\n";
    const std::wstring path(narrow.begin(), narrow.end());
    Built* built = &Register(path, View(L"Scripts", 7));

    IDE::Builder& builder = MakeBuilder();
    const Array<wchar_t> wide(View(path.data(), u32(path.size())));
    ASSERT_TRUE(builder.Open(wide, true));
    auto& view = static_cast<TextView&>(**builder.views.SearchValue(TextView::kType));
    Reference<IDE::ErrorRecord> error(new (*Strova::Detail::kStandardAllocator) IDE::ErrorRecord(
        Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(Array<wchar_t>(wide), 1u,
                                                                      Array<char>(ArrayViewOfType<const char>("compile")),
                                                                      Array<char>(ArrayViewOfType<const char>("syntax error")))));
    built->error = error.Get();
    builder.Update();

    IDE::TextEditor& editor = view.editor();
    // The marker's colour in the sheet: "Graphic(colour: 255,200,190)" of the editor's content.
    const std::array<int, 3> marker{255, 200, 190}, white{255, 255, 255};
    auto probe = [&](u32 line) {
        const Rect at = GetAbsRect(editor);
        const Line span = RAZ::Detail::Call<Line, u32>(editor.GetBehaviour(), Key("line"), Line(0.0f, 0.0f), line);
        // Right of the short lines' ink.
        return PixelAt(int(at.origin.x + at.size.width - 4), int(at.origin.y + span.Get<0>() + span.Get<1>() / 2));
    };
    std::array<int, 3> seen{};
    EXPECT_TRUE(Until([&] {
        seen = probe(1);
        return Near(seen, marker);
    })) << "the error line: " << seen[0] << "," << seen[1] << "," << seen[2];
    // Eight points above the line's top the marker still shows; a line further it does not.
    const Rect at = GetAbsRect(editor);
    const Line second = RAZ::Detail::Call<Line, u32>(editor.GetBehaviour(), Key("line"), Line(0.0f, 0.0f), 1u);
    EXPECT_TRUE(Near(PixelAt(int(at.origin.x + at.size.width - 4), int(at.origin.y + second.Get<0>() - 6)), marker));
    EXPECT_FALSE(Near(probe(3), marker)) << "no marker two lines further down";

    RAZ::Object* bar = view.FindBar(TextView::kError);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemKey(*bar))), L"compile");
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemValue(*bar))), L"syntax error");

    // The file fixed: the next update takes both away.
    built->error = nullptr;
    builder.Update();
    EXPECT_TRUE(Until([&] {
        seen = probe(1);
        return Near(seen, white);
    })) << "cleared: " << seen[0] << "," << seen[1] << "," << seen[2];
    EXPECT_EQ(view.FindBar(TextView::kError), nullptr);
}
// The caret on the last line keeps the scroller at its end: an error marked there must stay in
// sight once its bar takes room from the scroller.
TEST_F(BuilderMesa, AnErrorOnTheLastLineStaysInSightAboveItsBar)
{
    const std::string narrow = folder.Path() + "/last.cpp";
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line" + std::to_string(i) + "\n";
    std::ofstream(narrow) << text;
    const std::wstring path(narrow.begin(), narrow.end());
    Built& built = Register(path, View(L"Scripts", 7));
    IDE::Builder& builder = MakeBuilder();
    const Array<wchar_t> wide(View(path.data(), u32(path.size())));
    ASSERT_TRUE(builder.Open(wide, true));
    auto& view = static_cast<TextView&>(**builder.views.SearchValue(TextView::kType));
    IDE::TextEditor& editor = view.editor();
    RAZ::ViewPort& scroller = RAZ::GetContainingViewPort(editor);
    const auto& shown = scroller.GetView();
    const u32 last = 59;
    const auto span = [&] { return RAZ::Detail::Call<Line, u32>(editor.GetBehaviour(), Key("line"), Line(0.0f, 0.0f), last); };
    const auto inSight = [&] {
        const float top = shown.GetOffset().y, bottom = top + shown.GetViewRange().height;
        return span().Get<0>() >= top && span().Get<0>() + span().Get<1>() <= bottom;
    };
    ASSERT_TRUE(Until([&] { return shown.GetMaxRange().height > shown.GetViewRange().height; }));
    editor.Reveal(u32(text.size() - 7), 0);
    ASSERT_TRUE(Until([&] { return inSight() && shown.GetOffset().y > 0.0f; })) << "the last line shown";
    const float before = shown.GetViewRange().height;

    Reference<IDE::ErrorRecord> error(new (*Strova::Detail::kStandardAllocator) IDE::ErrorRecord(
        Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(Array<wchar_t>(wide), last,
                                                                      Array<char>(ArrayViewOfType<const char>("compile")),
                                                                      Array<char>(ArrayViewOfType<const char>("syntax error")))));
    built.error = error.Get();
    builder.Update();
    // Once the bar has grown to its size.
    const auto grown = [&] {
        const RAZ::Object* bar = view.FindBar(TextView::kError);
        return bar && !bar->CheckState(RAZ::kEnterExitKey) && shown.GetViewRange().height < before;
    };
    EXPECT_TRUE(Until([&] { return grown() && inSight(); }))
        << "line " << span().Get<0>() << "+" << span().Get<1>() << " in " << shown.GetOffset().y << "+"
        << shown.GetViewRange().height << " (was " << before << " high)";
}

// A long file's lines are drawn from the editor's top, and others once it scrolls: dark ink on
// the editor's white inside the scroller.
TEST_F(BuilderMesa, TheTextViewDrawsTheChosenFilesLinesAndScrollsThem)
{
    Testing::TempFolder folder("builder-mesa");
    const std::string narrow = folder.Path() + "/sheet.css";
    {
        std::ofstream out(narrow);
        for (int i = 0; i < 200; ++i)
            out << "Panel" << i << ": { size: 0,28; colour: 10,20,30; };\n";
    }
    TextView* shown = ShowFile(std::wstring(narrow.begin(), narrow.end()));
    ASSERT_NE(shown, nullptr);
    IDE::TextEditor& editor = shown->editor();
    RAZ::ViewPort& scroller = RAZ::GetContainingViewPort(editor);
    // The dark pixels of the scroller's top 60 rows, as a mask.
    auto band = [&] {
        const Rect at = GetAbsRect(scroller);
        const Array<u8> bytes = Canvas();
        std::vector<bool> dark;
        if (bytes.Empty()) return dark;
        for (int y = int(at.origin.y); y < int(at.origin.y + 60) && y < kHeight; ++y)
            for (int x = int(at.origin.x); x < int(at.origin.x + 200) && x < kWidth; ++x)
            {
                const u8* p = &bytes[u32((y * kWidth + x) * 3)];
                dark.push_back(p[0] < 128 && p[1] < 128 && p[2] < 128);
            }
        return dark;
    };
    auto count = [](const std::vector<bool>& dark) { return std::count(dark.begin(), dark.end(), true); };
    std::vector<bool> top;
    EXPECT_TRUE(Until([&] {
        top = band();
        return count(top) > 40;
    })) << count(top) << " dark pixels at the top of the editor";

    // Forty lines down the text still shows, and other ink than at the top.
    scroller.GetView().SetOffset(Point(0.0f, 40.0f * 12.0f));
    std::vector<bool> scrolled;
    EXPECT_TRUE(Until([&] {
        scrolled = band();
        return count(scrolled) > 40 && scrolled != top;
    })) << count(scrolled) << " dark pixels once scrolled, offset " << scroller.GetView().GetOffset().y;
}

// A selection on the environment's white: the code editor's and the search field's both show
// their selected run on the sheet's selection blue, not on white.
TEST_F(BuilderMesa, SelectionsShowOnTheEditorsAndTheSearchFieldsWhite)
{
    TextView* shown = ShowText("selection.css", "selected words here\nsecond line\n");
    ASSERT_NE(shown, nullptr);
    TextView& view = *shown;

    // Pixels of the selection blue inside the object's rectangle.
    const std::array<int, 3> blue{181, 213, 250};
    auto count = [&](RAZ::Object& object) {
        const Rect at = GetAbsRect(object);
        const Array<u8> bytes = Canvas();
        int n = 0;
        if (bytes.Empty()) return n;
        for (int y = std::max(0, int(at.origin.y)); y < std::min(kHeight, int(at.origin.y + at.size.height)); ++y)
            for (int x = std::max(0, int(at.origin.x)); x < std::min(kWidth, int(at.origin.x + at.size.width)); ++x)
            {
                const u8* p = &bytes[u32((y * kWidth + x) * 3)];
                n += Near({p[0], p[1], p[2]}, blue);
            }
        return n;
    };
    IDE::TextEditor& editor = view.editor();
    editor.Reveal(0, 8);
    int seen = 0;
    EXPECT_TRUE(Until([&] { return (seen = count(editor)) > 40; })) << seen << " selected pixels in the editor";

    view.OpenSearch();
    RAZ::Object* bar = view.FindBar(TextView::kSearch);
    ASSERT_NE(bar, nullptr);
    RAZ::Object& field = IDE::Detail::InfoItemValue(*bar);
    RAZ::SetText(field, Array<wchar_t>(View(L"needle", 6)));
    Strova::Object* state = nullptr;
    field.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::EditableTextState>(), Key()), state);
    ASSERT_NE(state, nullptr) << "the field edits its text";
    static_cast<RAZ::EditableTextState*>(state)->selectionLength = 6;
    field.Realign();
    EXPECT_TRUE(Until([&] { return (seen = count(field)) > 20; })) << seen << " selected pixels in the search field";
}

// The search bar's key is drawn clear of its field's border, not against it.
TEST_F(BuilderMesa, TheSearchKeyStandsClearOfItsFieldsBorder)
{
    TextView* shown = ShowText("search.css", "text\n");
    ASSERT_NE(shown, nullptr);
    shown->OpenSearch();
    RAZ::Object* bar = shown->FindBar(TextView::kSearch);
    ASSERT_NE(bar, nullptr);

    // Along the bar's rows: the field border's first column and the key's last inked one left of it.
    const std::array<int, 3> border{72, 144, 232};
    int edge = -1, ink = -1;
    const auto measure = [&]
    {
        const Rect at = GetAbsRect(*bar);
        const Array<u8> bytes = Canvas();
        edge = kWidth;
        ink = -1;
        if (bytes.Empty()) return false;
        const int top = std::max(0, int(at.origin.y)), bottom = std::min(kHeight, int(at.origin.y + at.size.height) - 1);
        for (int y = top; y < bottom; ++y)
            for (int x = std::max(0, int(at.origin.x)); x < kWidth; ++x)
            {
                const u8* p = &bytes[u32((y * kWidth + x) * 3)];
                if (Near({p[0], p[1], p[2]}, border)) { edge = std::min(edge, x); break; }
            }
        for (int y = top; y < bottom; ++y)
            for (int x = std::max(0, int(at.origin.x)); x < edge; ++x)
            {
                const u8* p = &bytes[u32((y * kWidth + x) * 3)];
                // The key's grey over the dark window, not the border's blue.
                if (p[0] > 40 && std::abs(int(p[2]) - int(p[0])) < 8) ink = std::max(ink, x);
            }
        return edge < kWidth && ink >= 0;
    };
    ASSERT_TRUE(Until(measure)) << "the key and the field's border drawn";
    EXPECT_GE(edge - ink - 1, 4) << "the key's last ink at " << ink << ", the border at " << edge;
}

// The inspector's root property on a real window: only a live object of a window's tree.
TEST_F(BuilderMesa, TheInspectorsRootPropertyTakesOnlyALiveObjectOfAWindow)
{
    Reference<RAZ::Object> content(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> inner(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> loose(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    inner->SetParent(*content);
    window->SetContent(*content);
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, View(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
    panel = Reference<RAZ::Object, false>(IDE::UI::Create(*settings, sheet).Get());
    auto& ui = static_cast<IDE::UI&>(*panel);
    const Address at(Data::Detail::TypeIndexOf<unsigned long long>(), IDE::UI::kRootProperty);
    for (u64 address : {u64(0), u64(0x1234), u64(reinterpret_cast<uintptr_t>(loose.Get())), u64(reinterpret_cast<uintptr_t>(inner.Get()))})
    {
        const unsigned long long value = address;
        ui.OnSetProperty2(at, &value);
    }
    ASSERT_EQ(ui.roots.size(), 1u) << "a raw number and an object of no window are ignored";
    EXPECT_EQ(ui.roots.front().Get(), inner.Get());
    panel = nullptr;
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}

// The inspector's outline of the selection in the inspected window, read back: the sheet's red
// one-pixel border exactly on the object's rectangle, and nowhere else but the parent's edges.
TEST_F(BuilderMesa, TheSelectionsOutlineIsARedBorderOnItsRectangleAndFollowsTheSelection)
{
    Reference<RAZ::Object> root(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> first(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> second(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    SetBounds(*root, Key("test"), Size(kWidth, kHeight), Size(kWidth, kHeight));
    const Rect places[2] = {Rect(100, 80, 120, 60), Rect(20, 200, 50, 30)};
    RAZ::Object* objects[2] = {first.Get(), second.Get()};
    for (int i = 0; i < 2; ++i)
    {
        objects[i]->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        objects[i]->position = places[i].origin;
        SetBounds(*objects[i], Key("test"), places[i].size, places[i].size);
        objects[i]->SetParent(*root);
    }
    window->SetContent(*root);

    // The panel in a window of its own, as in the console.
    Shown& console = OpenShown(240, 160);
    const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, View(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
    panel = Reference<RAZ::Object, false>(IDE::UI::Create(*settings, sheet).Get());
    auto& ui = static_cast<IDE::UI&>(*panel);
    ui.AddRoot(*root);
    console.window->SetContent(ui);

    const std::array<int, 3> red = {230, 40, 40};
    // Red pixels on the rectangle's outline, and red pixels elsewhere away from the window's
    // edges (where the parent's dotted lines run).
    auto count = [&](const Rect& r, int& on, int& off)
    {
        on = off = 0;
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const Array<u8>& bytes = Get<1>(bitmap);
        if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight) return;
        const int x0 = int(r.origin.x), y0 = int(r.origin.y), x1 = x0 + int(r.size.width) - 1, y1 = y0 + int(r.size.height) - 1;
        for (int y = 2; y < kHeight - 2; ++y)
            for (int x = 2; x < kWidth - 2; ++x)
            {
                const u32 at = u32((y * kWidth + x) * 3);
                if (!Near({bytes[at], bytes[at + 1], bytes[at + 2]}, red)) continue;
                const bool outline = x >= x0 && x <= x1 && y >= y0 && y <= y1 && (x == x0 || x == x1 || y == y0 || y == y1);
                ++(outline ? on : off);
            }
    };
    const int perimeter[2] = {2 * (120 + 60) - 4, 2 * (50 + 30) - 4};
    for (int i = 0; i < 2; ++i)
    {
        ui.OnFocus(*objects[i]);
        int on = 0, off = 0;
        EXPECT_TRUE(Until([&] {
            count(places[i], on, off);
            return on == perimeter[i] && off == 0;
        })) << i << ": " << on << " of " << perimeter[i] << " on the outline, " << off << " elsewhere";
    }
    console.window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    panel = nullptr;
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}

// "Text" switched off on the Layers page and the toolkit built again, as the restart does: a
// button draws its fill without its label; switched on again, the label is back. The label is
// the sheet's dark grey (64) on its light fill (236): dark pixels inside the button are text.
TEST_F(BuilderMesa, TheLayersPageSwitchesTextOffAndOnForTheRebuiltWindow)
{
    // The switches are global: every class is on again after the test, however it ends.
    struct AllOn
    {
        ~AllOn()
        {
            for (RAZ::Detail::Layer::Class* c = RAZ::Detail::Layer::Class::st_first; c; c = c->next)
                c->enabled = true;
        }
    } restore;
    auto darkInside = [&](const Rect& r)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const Array<u8>& bytes = Get<1>(bitmap);
        if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight) return -1;
        int n = 0;
        for (int y = int(r.origin.y) + 4; y < int(r.origin.y + r.size.height) - 4; ++y)
            for (int x = int(r.origin.x) + 4; x < int(r.origin.x + r.size.width) - 4; ++x)
            {
                const u32 at = u32((y * kWidth + x) * 3);
                n += bytes[at] < 150 && bytes[at + 1] < 150 && bytes[at + 2] < 150;
            }
        return n;
    };
    const Rect place(40, 40, 240, 28);
    auto show = [&]() -> int
    {
        const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, View(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
        Reference<RAZ::Object> root(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        SetBounds(*root, Key("test"), Size(kWidth, kHeight), Size(kWidth, kHeight));
        Reference<RAZ::Object> button(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(View(L"Layers WWWW", 11))));
        button->SetStyle(*sheet.QueryChildByID(Key("Button"), Strova::Detail::NullInstance<RAZ::Style>::instance));
        button->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        button->position = place.origin;
        SetBounds(*button, Key("test"), place.size, place.size);
        button->SetParent(*root);
        window->SetContent(*root);
        int dark = -1;
        // Drawn once the fill is there: its light grey in the middle of the button's left part.
        Until([&] {
            dark = darkInside(place);
            return dark >= 0 && Near(PixelAt(int(place.origin.x) + 6, int(place.origin.y) + 14), {236, 236, 236});
        });
        dark = darkInside(place);
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        return dark;
    };
    // The toolkit made again over a new pool, as a restart brings every window up anew.
    auto rebuild = [&]
    {
        CloseShown();
        lib = nullptr;
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("again"), *files);
        lib = &AquireLibrary(*pool, configuration);
        OpenShown(kWidth, kHeight);
    };
    auto switchText = [&](bool on)
    {
        const RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, View(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
        Reference<RAZ::Object, false> ui(IDE::UI::Create(*settings, sheet).Get());
        auto& page = static_cast<IDE::UI::Layers&>(*static_cast<IDE::UI&>(*ui).layers);
        page.OnUpdate();
        RAZ::List& list = page.list.GetContent();
        u32 index = 0;
        for (RAZ::Core::Object* c = list.GetFirstChild(); c; c = c->GetNextSibling(), ++index)
            if (W(RAZ::GetText(static_cast<RAZ::Object&>(*c->GetFirstChild()))) == L"Text") break;
        ASSERT_LT(index, list.GetNumChildren()) << "a Text row";
        if (on)
            list.Select(index);
        else
            list.Deselect(index);
        System::OSX::App::OnTimer(0, &System::OSX::App::Acquire());
    };
    const int before = show();
    EXPECT_GT(before, 20) << "the label is drawn";
    switchText(false);
    rebuild();
    EXPECT_EQ(show(), 0) << "no text layer: the fill alone";
    switchText(true);
    rebuild();
    EXPECT_GT(show(), 20) << "the label is back";
}
} // namespace

namespace
{
// The file label as the sheet's popups look: a text that starts clear of the box's left border
// and the downward triangle in the grey 96 at the box's right, clear of the text.
TEST_F(BuilderMesa, TheFileLabelIsAPopupWithItsTriangleAndItsTextInsideTheBox)
{
    ASSERT_NE(ShowText("sheet.css", "x\n"), nullptr);
    auto& builder = static_cast<IDE::Builder&>(*panel);
    int textLeft = -1, textRight = -1, triangle = 0, triangleLeft = kWidth;
    Rect at;
    const auto measure = [&]
    {
        at = GetAbsRect(*builder.fileLabel);
        const Array<u8> bytes = Canvas();
        textLeft = textRight = -1;
        triangle = 0;
        triangleLeft = kWidth;
        if (bytes.Empty() || at.size.width < 40 || at.size.height < 8) return false;
        // Inside the 1-point border: dark ink is the text (48), the grey 96 the triangle.
        for (int y = int(at.origin.y) + 2; y < int(at.origin.y + at.size.height) - 2; ++y)
            for (int x = int(at.origin.x) + 2; x < int(at.origin.x + at.size.width) - 2; ++x)
            {
                const u8* p = &bytes[u32((y * kWidth + x) * 3)];
                if (Near({p[0], p[1], p[2]}, {96, 96, 96}))
                {
                    ++triangle;
                    triangleLeft = std::min(triangleLeft, x);
                }
                else if (p[0] < 140)
                {
                    if (textLeft < 0 || x < textLeft) textLeft = x;
                    textRight = std::max(textRight, x);
                }
            }
        return textLeft >= 0;
    };
    ASSERT_TRUE(Until(measure)) << "the file's name drawn in its label";
    EXPECT_GE(textLeft - int(at.origin.x), 5) << "the name's first ink against the box's left edge";
    EXPECT_GE(triangle, 12) << "the popup's triangle";
    EXPECT_GE(triangleLeft, int(at.origin.x + at.size.width) - 20) << "the triangle at the box's right";
    EXPECT_LT(textRight, triangleLeft) << "the name clear of the triangle";
}
} // namespace
namespace
{
// The file menu marks a file whose object reports an error with the sheet's red dot at the
// item's right end (224,64,48 in Menu's item "error"), and a file without one gets none.
TEST_F(BuilderMesa, TheFileMenuMarksAFileWithAnErrorWithARedDot)
{
    const std::string narrow = folder.Path() + "/broken.c";
    std::ofstream(narrow) << "void OnInitalise() { @@ }\n";
    const std::wstring path(narrow.begin(), narrow.end());
    Built* built = &Register(path, View(L"Scripts", 7));
    Reference<IDE::ErrorRecord> error(new (*Strova::Detail::kStandardAllocator) IDE::ErrorRecord(
        Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(Array<wchar_t>(View(path.data(), u32(path.size()))), 0u,
                                                                      Array<char>(ArrayViewOfType<const char>("compile")),
                                                                      Array<char>(ArrayViewOfType<const char>("expected type")))));
    built->error = error.Get();

    IDE::Builder& builder = MakeBuilder();
    ASSERT_TRUE(builder.Open(Array<wchar_t>(View(path.data(), u32(path.size()))), false));

    const std::array<int, 3> dot{224, 64, 48};
    // Dot pixels inside the item the menu opened on (the current file's).
    const auto dotsOnItem = [&]
    {
        RAZ::Object& item = RAZ::Core::desktop->GetFocus();
        if (W(RAZ::GetText(item)) != path) return -1;
        const Rect at = GetAbsRect(item);
        const Array<u8> bytes = Canvas();
        if (bytes.Empty() || at.size.width < 40 || at.size.height < 8) return -1;
        int n = 0;
        for (int y = std::max(0, int(at.origin.y)); y < std::min(kHeight, int(at.origin.y + at.size.height)); ++y)
            for (int x = std::max(0, int(at.origin.x)); x < std::min(kWidth, int(at.origin.x + at.size.width)); ++x)
            {
                const u8* p = &bytes[u32((y * kWidth + x) * 3)];
                if (Near({p[0], p[1], p[2]}, dot)) ++n;
            }
        return n;
    };
    builder.popup->Open();
    int seen = -1;
    EXPECT_TRUE(Until([&] { return (seen = dotsOnItem()) >= 20; })) << "dot pixels on the broken file's item: " << seen;
    const Rect item = GetAbsRect(RAZ::Core::desktop->GetFocus());
    EXPECT_TRUE(Near(PixelAt(int(item.origin.x + item.size.width) - 12, int(item.origin.y + item.size.height / 2)), dot))
        << "the dot sits 8 points in from the item's right end";

    // Fixed: the menu opened again shows no dot.
    builder.popup->Close();
    built->error = nullptr;
    builder.popup->Open();
    EXPECT_TRUE(Until([&] { return (seen = dotsOnItem()) == 0; })) << "dot pixels once fixed: " << seen;
    builder.popup->Close();
}
} // namespace
