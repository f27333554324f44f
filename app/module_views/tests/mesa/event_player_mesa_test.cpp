// The event player's editor in a window on Mesa under a private X server: the note boxes read
// back from the screen against a numpy model of the grid's geometry, then a double click and
// a drag driven with xdotool through the toolkit's input routing.
#include "testing/note_boxes_model.h"
#include "app/module_views/event_player/event_player_view.h"
#include "engine/groups/group.h"
#include "engine/players/tests/event_player_support.h"
#include "app/module_views/tests/orisca_kit.h"
#include "quib/interface_slot.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using Tessaline::EventPlayerView;

// Reads "bx by bw bh ox oy px py" (the grid body in window points, the view's offset and its
// pixel size as the view keeps it, 9 digits) and then "time length row selected" per note; prints the white
// pixels expected inside the body as "x y" pairs, and the corners of outlines (which the line rasteriser may
// leave out) as "x+100000 y". A box spans floor(time / px) .. floor(end / px) across and its
// row's whole pixels up the inverted y axis, in f32 as the editor computes it, less one pixel
// at its start and its bottom; a selected box is filled, another outlined one pixel wide.
const char* const kModelHead = R"(
import sys
import numpy as np
f = np.float32
v = list(map(float, sys.stdin.read().split()))
bx, by, bw, bh, ox, oy, px, py = v[:8]
px, py = f(px), f(py)
img = np.zeros((int(bh), int(bw)), dtype=bool)
either = []
)";
const std::string kModel = std::string(kModelHead) + EventPlayerTest::kNoteBoxes;

// Reads "bx by bw bh px py" (the lane body in window points and the lane's pixel size) and
// then "time velocity" per note; prints the white pixels expected in the body: a bar two
// pixels wide from the bottom up to the velocity, and a six-pixel handle centred on its top.
const char* const kLaneModel = R"(
import sys
import numpy as np
f = np.float32
v = list(map(float, sys.stdin.read().split()))
bx, by, bw, bh = map(int, v[:4])
px, py = f(v[4]), f(v[5])
img = np.zeros((bh, bw), dtype=bool)
def put(x0, x1, y0, y1):
    img[max(bh - y1, 0):max(bh - y0, 0), max(x0, 0):max(x1, 0)] = True
notes = v[6:]
for i in range(0, len(notes), 2):
    t = int(np.rint(f(notes[i]) / px)); h = int(np.rint(f(notes[i + 1]) / py))
    put(t - 1, t + 1, 0, h)
    put(t - 3, t + 3, h - 3, h + 3)
ys, xs = np.nonzero(img)
print(' '.join('%d %d' % (x + bx, y + by) for x, y in zip(xs, ys)))
)";

// The white pixels of the canvas inside the rectangle that the wanted list (pairs of x, y;
// x from 100000 on marks a pixel that may be either) does not predict, with the first one.
std::pair<int, std::string> OffModel(const System::ExportedBitmap& bitmap, const Rect& area,
                                     const std::vector<double>& want)
{
    const int width = Get<0>(bitmap).width;
    // 0 dark, 1 white, 2 either.
    std::vector<u8> white(size_t(width) * Get<0>(bitmap).height, 0);
    for (size_t i = 0; i + 1 < want.size(); i += 2)
    {
        const bool either = want[i] >= 100000;
        white[size_t(want[i + 1]) * width + size_t(want[i] - (either ? 100000 : 0))] = either ? 2 : 1;
    }
    int wrong = 0;
    std::string first;
    for (int y = int(area.origin.y); y < int(area.origin.y + area.size.height); ++y)
        for (int x = int(area.origin.x); x < int(area.origin.x + area.size.width); ++x)
        {
            const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * width + x);
            const bool is = p[0] > 250 && p[1] > 250 && p[2] > 250;
            const u8 expected = white[size_t(y) * width + x];
            if (expected != 2 && is != (expected == 1))
            {
                if (first.empty())
                    first = std::to_string(x) + "," + std::to_string(y) + (is ? " white" : " not white");
                ++wrong;
            }
        }
    return {wrong, first};
}

class EventPlayerMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    }
    void TearDown() override
    {
        if (window.Get())
            window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!view.IsNull()) view->Detach();
        view = nullptr;
        CloseShown();
        MesaFixture::TearDown();
    }
    // The view in a window of 768 x 512 points, showing the pattern from its reset.
    void Show(PlayerTest::Rig& rig)
    {
        ShowOver(*rig.player);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Until([&] { return view->gridViewport->body->size.width > 100.0f; }));
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    // The view over a player of another network, in a window of 768 x 512 points.
    void ShowOver(Tessaline::Engine::EventPlayer& player)
    {
        OpenShown(768, 512);
        ASSERT_FALSE(HasFailure());
        Reference<Strova::Object> made(&Tessaline::CreateEventPlayerView(player));
        view = Reference<EventPlayerView>(dynamic_cast<EventPlayerView*>(made.Get()));
        ASSERT_NE(view.Get(), nullptr);
        window->Core::Window::SetContent(*view);
    }
    // Frames until the canvas inside the area is as the model says; what is off, or nothing.
    std::string ShownOffModel(const Rect& area, const std::vector<double>& want)
    {
        std::pair<int, std::string> off{-1, ""};
        const bool shown = Until(
            [&]
            {
                Core::Context access;
                const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
                if (Get<0>(bitmap).width != 768) return false;
                off = OffModel(bitmap, area, want);
                return off.first == 0;
            });
        return shown ? std::string()
                     : std::to_string(off.first) + " pixels off the model, first " + off.second;
    }
    // The view goes before the patch it edits.
    void Close()
    {
        if (window.Get())
            window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!view.IsNull()) view->Detach();
        view = nullptr;
    }
    // The body's place in the window and the view, as the model reads them.
    std::string Geometry() const
    {
        const Rect body = GetAbsRect(*view->gridViewport->body);
        const RAZ::ViewPort::View& v = view->gridViewport->GetView();
        std::ostringstream out;
        out.precision(9);
        out << body.origin.x << ' ' << body.origin.y << ' ' << body.size.width << ' ' << body.size.height
            << ' ' << v.GetOffset().x << ' ' << v.GetOffset().y << ' ' << v.GetPixelSize().width << ' '
            << v.GetPixelSize().height;
        return out.str();
    }
    // The window point of a content point of the grid.
    Point At(float tick, float row) const
    {
        const Rect body = GetAbsRect(*view->gridViewport->body);
        const RAZ::ViewPort::View& v = view->gridViewport->GetView();
        const float px = v.GetViewRange().width / body.size.width,
                    py = v.GetViewRange().height / body.size.height;
        return Point(body.origin.x + (tick - v.GetOffset().x) / px,
                     body.origin.y + body.size.height - (row - v.GetOffset().y) / py);
    }

    Testing::TempFolder home;
    // The view goes before the patch it edits.
    std::unique_ptr<PlayerTest::Rig> rig;
    Reference<EventPlayerView> view;
};

TEST_F(EventPlayerMesa, NoteBoxesAndPointerEdits)
{
    rig = std::make_unique<PlayerTest::Rig>();
    PlayerTest::Rig& rig = *this->rig;
    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(40, 0, 96, 0.75f));
    pattern.AddEvent(PlayerTest::Note(42, 384, 192, 0.75f));
    rig.player->SetPattern(0, std::move(pattern));
    rig.player->Play(false); // no play cursor
    Show(rig);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(view->gridViewport->GetView().GetOffset().y, 36.0f)
        << "a fresh view shows notes 36 to 59: " << Geometry();
    view->edit.Select(1);
    view->Update();

    // The grid's white pixels: the selected note filled, the other outlined.
    std::ostringstream request;
    request << Geometry() << " 0 96 40 0 384 192 42 1";
    const std::vector<double> want = Testing::PythonNumbers(std::string(kModel), request.str());
    ASSERT_GT(want.size(), 100u);
    const Rect body = GetAbsRect(*view->gridViewport->body);
    EXPECT_EQ(ShownOffModel(body, want), "");

    // A double click on an empty cell adds a note of the new-event length there.
    const Point empty = At(768.0f + 48.0f, 46.5f);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(empty.x)), std::to_string(int(empty.y)),
        "click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(Until([&] { return rig.player->GetPattern(0).events.GetSize() == 3; }));
    bool added = false;
    for (u32 i = 0; i < 3; ++i)
    {
        const auto& e = rig.player->GetPattern(0).events.GetValue(i);
        added |= e.note == 46 && e.time == 768 && e.length == 96;
    }
    EXPECT_TRUE(added) << "note 46 at 768";

    // A drag of the first note by two grid steps moves it 192 ticks as one step.
    const Point note = At(48.0f, 40.5f);
    const Point to = At(48.0f + 192.0f, 40.5f);
    // Near its end the pointer offers a resize, over its body the arrow.
    const Point end = At(96.0f - 2.0f, 40.5f);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(end.x)), std::to_string(int(end.y))});
    EXPECT_TRUE(Until([&] { return view->edit.hover == Tessaline::PatternEditor::kHoverEnd; }));
    EXPECT_EQ(view->gridContent->GetMouseCursor(), System::kCursorResizeLeftRight);
    Do({"mousemove", "--window", WindowId(), std::to_string(int(note.x)), std::to_string(int(note.y))});
    EXPECT_TRUE(Until([&] { return view->edit.hover == Tessaline::PatternEditor::kHoverBody; }));
    EXPECT_EQ(view->gridContent->GetMouseCursor(), System::kCursorArrow);
    Do({"mousedown", "1"});
    Frame();
    Do({"mousemove", "--window", WindowId(), std::to_string(int(to.x)), std::to_string(int(to.y))});
    Frame();
    Do({"mouseup", "1"});
    ASSERT_TRUE(Until(
        [&]
        {
            const auto& events = rig.player->GetPattern(0).events;
            for (u32 i = 0; i < events.GetSize(); ++i)
                if (events.GetValue(i).note == 40 && events.GetValue(i).time == 192) return true;
            return false;
        }));
    Zove::Network& network = *rig.patch.network;
    const auto label = network.GetHistoryDescription(*network.GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"Move Events");
    Close();
}
TEST_F(EventPlayerMesa, VelocityLaneBarsAndHandles)
{
    rig = std::make_unique<PlayerTest::Rig>();
    PlayerTest::Rig& rig = *this->rig;
    Tessaline::Engine::EventPlayer::Pattern pattern;
    pattern.AddEvent(PlayerTest::Note(40, 192, 96, 0.75f));
    pattern.AddEvent(PlayerTest::Note(42, 384, 192, 0.5f));
    pattern.AddEvent(PlayerTest::Note(90, 960, 96, 0.25f)); // off the grid's rows, still in the lane
    rig.player->SetPattern(0, std::move(pattern));
    rig.player->Play(false);
    Show(rig);
    ASSERT_FALSE(HasFailure());
    ClickOn(*view->velocityButton);
    ASSERT_TRUE(Until([&] { return view->laneShown && view->laneViewport->body->size.height > 64.0f; }));
    for (int i = 0; i < 3; ++i)
        Frame();

    const Rect body = GetAbsRect(*view->laneViewport->body);
    const RAZ::Size& pixel = view->laneViewport->GetView().GetPixelSize();
    EXPECT_EQ(view->laneViewport->GetView().GetOffset().x, view->gridViewport->GetView().GetOffset().x);
    EXPECT_EQ(view->laneViewport->GetView().GetViewRange().width,
              view->gridViewport->GetView().GetViewRange().width);
    std::ostringstream request;
    request.precision(9);
    request << body.origin.x << ' ' << body.origin.y << ' ' << body.size.width << ' ' << body.size.height
            << ' ' << pixel.width << ' ' << pixel.height << " 192 0.75 384 0.5 960 0.25";
    const std::vector<double> want = Testing::PythonNumbers(std::string(kLaneModel), request.str());
    ASSERT_GT(want.size(), 100u);
    EXPECT_EQ(ShownOffModel(body, want), "") << request.str();

    // A handle dragged 32 points up raises its note's velocity by 32 pixels of the lane, one step.
    const float x = body.origin.x + 384.0f / pixel.width,
                y = body.origin.y + body.size.height - 0.5f / pixel.height;
    Do({"mousemove", "--window", WindowId(), std::to_string(int(std::lround(x))),
        std::to_string(int(std::lround(y)))});
    for (int i = 0; i < 3; ++i)
        Frame();
    Do({"mousedown", "1"});
    Frame();
    Do({"mousemove", "--window", WindowId(), std::to_string(int(std::lround(x))),
        std::to_string(int(std::lround(y)) - 32)});
    Frame();
    Do({"mouseup", "1"});
    float raised = 0.0f;
    EXPECT_TRUE(Until(
        [&]
        {
            raised = rig.player->GetPattern(0).events.GetValue(1).value;
            return raised > 0.5f;
        }));
    EXPECT_NEAR(raised, 0.5f + 32.0f * pixel.height, 1e-4f);
    EXPECT_EQ(rig.player->GetPattern(0).events.GetValue(0).value, 0.75f) << "only the pressed note";
    Zove::Network& network = *rig.patch.network;
    const auto label = network.GetHistoryDescription(*network.GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"SetVelocity");
    Close();
}

// The play button's icon from the product's vector set: a triangle pointing right, grey over
// the header, white while the player plays.
TEST_F(EventPlayerMesa, PlayButtonDrawsItsIcon)
{
    rig = std::make_unique<PlayerTest::Rig>();
    rig->player->Play(false);
    Show(*rig);
    ASSERT_FALSE(HasFailure());
    const Rect button = GetAbsRect(*view->playButton);
    ASSERT_GT(button.size.width, 10.0f);
    // Per column of the button, the rows brighter than the header's grey 60 (and their grey).
    const auto lit = [&](int& brightest)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int width = Get<0>(bitmap).width;
        std::vector<int> columns;
        brightest = 0;
        for (int x = int(button.origin.x); x < int(button.origin.x + button.size.width); ++x)
        {
            int count = 0;
            for (int y = int(button.origin.y); y < int(button.origin.y + button.size.height); ++y)
            {
                const u8* p = Get<1>(bitmap).GetData() + 3 * (size_t(y) * width + x);
                if (p[0] > 90 && p[0] == p[1] && p[1] == p[2]) ++count, brightest = std::max(brightest, int(p[0]));
            }
            if (count) columns.push_back(count);
        }
        return columns;
    };
    const auto pointsRight = [](const std::vector<int>& columns)
    { return columns.size() >= 4 && columns.front() > columns.back() + 2; };
    int brightest = 0;
    std::vector<int> columns;
    EXPECT_TRUE(Until(
        [&]
        {
            columns = lit(brightest);
            return pointsRight(columns) && brightest >= 100 && brightest <= 124;
        }))
        << columns.size() << " lit columns, brightest " << brightest;
    rig->player->Play(true);
    view->OnUpdate();
    EXPECT_TRUE(Until(
        [&]
        {
            columns = lit(brightest);
            return pointsRight(columns) && brightest > 250;
        }))
        << columns.size() << " lit columns, brightest " << brightest;
    Close();
}

// A length too long for its popup keeps to the popup: the text of a 2500-bar pattern leaves
// the thru button beside it with only its own grey icon, and still shows in the popup.
TEST_F(EventPlayerMesa, LongPatternLengthStaysInItsPopup)
{
    rig = std::make_unique<PlayerTest::Rig>();
    Show(*rig);
    ASSERT_FALSE(HasFailure());
    view->edit.SetPatternLength(2500u * 1536u);
    view->OnUpdate();
    ASSERT_EQ(std::wstring(view->lengthText.GetData(), view->lengthText.GetSize()), L"2500 bars");
    ASSERT_FALSE(rig->player->EventsThruEnabled());
    const Rect thru = GetAbsRect(*view->thruButton), popup = GetAbsRect(*view->lengthPopup);
    ASSERT_GT(thru.size.width, 10.0f);
    // The brightest grey inside a rectangle of the window.
    const auto brightest = [&](const Rect& area)
    {
        Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const int width = Get<0>(bitmap).width;
        int most = 0;
        for (int y = int(area.origin.y); y < int(area.origin.y + area.size.height); ++y)
            for (int x = int(area.origin.x); x < int(area.origin.x + area.size.width); ++x)
                most = std::max(most, int(Get<1>(bitmap).GetData()[3 * (size_t(y) * width + x)]));
        return most;
    };
    int inThru = 0, inPopup = 0;
    EXPECT_TRUE(Until(
        [&]
        {
            inThru = brightest(thru);
            inPopup = brightest(popup);
            return inPopup >= 230 && inThru <= 130;
        }))
        << "brightest in the thru button " << inThru << ", in the popup " << inPopup;
    Close();
}

// Reads "bh oy py sx lanes focus" (the drum column's body height in pixels, its view offset
// and units per pixel, its points per unit, the lane count and the focused lane) and prints
// the width it models (8 + the names' limit + 4 pixels from the body's left edge), then per
// pixel of that part, top down, what the column draws there: 0 its background, 1 a separator,
// 2 the focus bar, 3 a separator's last pixel or the background, 10 + r lane r's name or the
// background. Lane r covers units r .. r + 1 up the inverted y axis. Its separator is the pixel
// row holding unit r's nearest pixel boundary, from the left edge for the names' limit of
// sx - 40 points, and one more closes the last lane; its name starts eight pixels in and stays
// within the limit; the focus bar is two pixels wide over the focused lane's units.
const char* const kDrumModel = R"(
import sys
import numpy as np
bh, oy, py, sx, lanes, focus = map(float, sys.stdin.read().split())
bh, lanes, focus = int(bh), int(lanes), int(focus)
limit = int(sx) - 40
img = np.zeros((bh, 8 + limit + 4), dtype=int)
def pixel(unit): return bh - 1 - int(np.floor((unit - oy) / py))
for r in range(lanes):
    img[max(pixel(r + 1) + 1, 0):max(pixel(r) + 1, 0), 8:8 + limit] = 10 + r
for r in range(lanes + 1):
    y = pixel((np.rint(r / py) + 0.5) * py)
    if 0 <= y < bh:
        img[y, 0:limit] = 1
        img[y, limit] = 3
centres = oy + (bh - np.arange(bh) - 0.5) * py
img[(centres >= focus) & (centres < focus + 1), 0:2] = 2
print(img.shape[1])
print(' '.join(map(str, img.ravel())))
)";

// Where the canvas breaks the drum column's model, or nothing: the first pixel off it, or a
// lane whose name left fewer than 20 pixels. A separator is darker than the background and
// lighter than its own grey (the line is multisampled); the focus bar is the lane colour.
std::string OffDrumModel(const System::ExportedBitmap& bitmap, const Rect& body, const std::vector<double>& model,
                         int lanes, const System::Colour& colour)
{
    const int width = Get<0>(bitmap).width, columns = int(model[0]), height = int(body.size.height);
    const int want[3] = {int(std::lround(colour.red * 255.0f)), int(std::lround(colour.green * 255.0f)),
                         int(std::lround(colour.blue * 255.0f))};
    std::vector<int> named(size_t(lanes), 0);
    // Per lane, the ink of each pixel row, top down.
    std::vector<std::vector<int>> ink(size_t(lanes), std::vector<int>(size_t(height), 0));
    // Clear of the viewport's shadow at the top and bottom edges.
    for (int y = 3; y + 3 < height; ++y)
        for (int x = 0; x < columns; ++x)
        {
            const u8* p =
                Get<1>(bitmap).GetData() + 3 * (size_t(int(body.origin.y) + y) * width + int(body.origin.x) + x);
            const int code = int(model[1 + size_t(y) * columns + size_t(x)]);
            const bool background = p[0] == 48 && p[1] == 48 && p[2] == 48;
            const bool line = p[0] >= 36 && p[0] < 48 && p[0] == p[1] && p[1] == p[2];
            bool ok = code >= 10 || (code == 0 && background) || (code == 1 && line) ||
                      (code == 3 && (background || line));
            if (code == 2)
            {
                ok = true;
                for (int c = 0; c < 3; ++c)
                    ok = ok && std::abs(int(p[c]) - want[c]) <= 2;
            }
            if (code >= 10 && !background) ++named[size_t(code - 10)], ++ink[size_t(code - 10)][size_t(y)];
            if (!ok)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(p[0]) +
                       "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + " where the model has " +
                       std::to_string(code);
        }
    for (int r = 0; r < lanes; ++r)
        if (named[size_t(r)] < 20)
            return "lane " + std::to_string(r) + "'s name left " + std::to_string(named[size_t(r)]) + " pixels";
    // Upright names stand on their baseline: across the lanes, their lowest two rows of ink
    // hold more than their highest two (ascenders and dots), most names having no descender.
    int top = 0, bottom = 0;
    for (const std::vector<int>& rows : ink)
    {
        std::vector<int> inked;
        for (int y = 0; y < height; ++y)
            if (rows[size_t(y)]) inked.push_back(rows[size_t(y)]);
        if (inked.size() < 4) continue;
        top += inked[0] + inked[1];
        bottom += inked[inked.size() - 1] + inked[inked.size() - 2];
    }
    if (bottom <= top)
        return "the names stand on their heads: " + std::to_string(top) + " pixels of ink at their tops, " +
               std::to_string(bottom) + " at their feet";
    // Each name sits in the middle of its row, clear of both separators (they draw last, so a
    // name across one only shows as ink against the row's edge): the middle of its ink within
    // an eighth of the row of the row's middle, which leaves room for descenders. Lanes cut by
    // the shadowed edges are left out.
    for (int r = 0; r < lanes; ++r)
    {
        int laneTop = height, laneBottom = -1;
        for (int y = 0; y < height; ++y)
            if (int(model[1 + size_t(y) * columns + 8]) == 10 + r) laneTop = std::min(laneTop, y), laneBottom = y;
        if (laneTop < 3 || laneBottom + 3 >= height) continue;
        int first = -1, last = -1;
        for (int y = laneTop; y <= laneBottom; ++y)
            if (ink[size_t(r)][size_t(y)])
            {
                if (first < 0) first = y;
                last = y;
            }
        if (first < 0) continue;
        const int above = first - laneTop, below = laneBottom - last;
        if (above < 1 || below < 1 || 4 * std::abs(above - below) > laneBottom - laneTop + 1)
            return "lane " + std::to_string(r) + "'s name is not in the middle of its row: ink " +
                   std::to_string(above) + " pixels below its top, " + std::to_string(below) + " above its bottom";
    }
    return "";
}

// An event player and an Orisca kit of eight pads in a group of the kit's network; the player
// feeds the kit once joined.
struct KitInGroup
{
    KitInGroup(OriscaTest::Rig& kit, bool joined) : kit(kit)
    {
        Zove::Network& network = *kit.network;
        network.SetVariable(Zove::kPPQ, DSP::Integral32(384u));
        {
            Zove::Transaction edit(network);
            group = new (EngineTest::Heap()) Tessaline::Engine::Group(network, 0, 0, 0, 1, Tessaline::Engine::kVeskClass);
            group->Attach(network.GetRoot().GetOwnAccess());
            kit.engine->Detach(network.GetRoot().GetOwnAccess());
            group->AddModule(*kit.engine);
            player = new (EngineTest::Heap()) Tessaline::Engine::EventPlayer(network);
            group->AddModule(*player);
            player->OnSetVariable(Zove::kPPQ, DSP::Integral32(384u));
        }
        if (joined) Join();
        // Attached anew in the group, the kit starts over with one empty group and inactive.
        kit.Component().Clear();
        kit.engine->ForceActive(true);
        ModuleViewsTest::AddEightPads(kit);
    }
    void Join()
    {
        Zove::Transaction edit(*kit.network);
        group->AddDestination(*player->GetOutputs().GetFirst(), *kit.engine->GetInputs().GetFirst());
    }
    // The group goes before the kit.
    void Leave()
    {
        Zove::Transaction edit(*kit.network);
        group->RemoveModule(*player);
        group->RemoveModule(*kit.engine);
        group->Detach(kit.network->GetRoot().GetOwnAccess());
        kit.engine = nullptr;
    }

    OriscaTest::Rig& kit;
    Tessaline::Engine::Group* group = nullptr;
    Tessaline::Engine::EventPlayer* player = nullptr;
};

// Runs its function however the test ends.
struct Cleanup
{
    ~Cleanup() { run(); }
    std::function<void()> run;
};

// The lane column of an event player that feeds an Orisca kit in a group, in its window: the
// names, separators and focus bar sit in the rows the keyboard viewport shows, where the model
// of the column's geometry puts them; a click on a lane focuses it and the bar follows.
TEST_F(EventPlayerMesa, DrumLaneColumnOverAnOriscaKit)
{
    OriscaTest::Rig kit;
    KitInGroup in(kit, true);
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*kit.engine);
    ASSERT_NE(map, nullptr);
    const auto lanes = map->GetElements();
    ASSERT_EQ(lanes.GetSize(), 8u);

    // The view and the group go before the kit.
    const Cleanup cleanup{[&]
                          {
                              Close();
                              in.Leave();
                          }};
    ShowOver(*in.player);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Until([&] { return view->drumColumn.Get() && view->keyboardViewport->body->size.height > 100.0f; }));
    for (int i = 0; i < 3; ++i)
        Frame();

    const Rect body = GetAbsRect(*view->keyboardViewport->body);
    const RAZ::ViewPort::View& v = view->keyboardViewport->GetView();
    ASSERT_EQ(body.size.width, 152.0f) << "the column shows its lanes";
    // The note column shows the grid's rows: all sixteen the column measures, from its bottom.
    EXPECT_EQ(v.GetOffset().y, view->gridViewport->GetView().GetOffset().y);
    EXPECT_EQ(v.GetViewRange().height, view->gridViewport->GetView().GetViewRange().height);
    EXPECT_EQ(v.GetViewRange().height, 16.0f);
    // The lanes against the model, with the bar on the given lane.
    const auto shows = [&](int focus)
    {
        std::ostringstream request;
        request.precision(9);
        request << body.size.height << ' ' << v.GetOffset().y << ' ' << v.GetPixelSize().height << ' '
                << v.GetPixelScale().width << " 8 " << focus;
        const std::vector<double> model = Testing::PythonNumbers(std::string(kDrumModel), request.str());
        if (model.empty() || model.size() != 1 + size_t(body.size.height) * size_t(model[0]))
            return "the model printed " + std::to_string(model.size()) + " numbers for " + request.str();
        std::string off;
        const bool shown = Until(
            [&]
            {
                Core::Context access;
                const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
                if (Get<0>(bitmap).width != 768) return false;
                off = OffDrumModel(bitmap, body, model, 8, view->drumColumn->colour);
                return off.empty();
            });
        return shown ? std::string() : off + " (" + request.str() + ")";
    };
    // No lane focused yet: the bar marks the first, whose note the velocity lane covers.
    for (u32 i = 0; i < lanes.GetSize(); ++i)
        ASSERT_NE(map->GetFocus(), lanes[i].group) << i;
    EXPECT_EQ(shows(0), "");

    // A click in the sixth lane's row, where it shows, previews that lane's note, focuses the
    // lane and moves the bar there.
    Tessaline::DrumMapNotes::st_playidx = 0;
    const float row = body.origin.y + body.size.height - (5.5f - v.GetOffset().y) / v.GetPixelSize().height;
    Do({"mousemove", "--window", WindowId(), std::to_string(int(body.origin.x) + 60), std::to_string(int(row)),
        "click", "1"});
    EXPECT_TRUE(Until([&] { return map->GetFocus() == lanes[5].group; })) << map->GetFocus().value;
    EXPECT_EQ(Tessaline::DrumMapNotes::st_playidx, 41);
    EXPECT_EQ(view->drum->activeFirstNote, 41);
    EXPECT_EQ(shows(5), "");
}
} // namespace

namespace
{
// The player's output joined to an Orisca kit while its editor shows the keyboard: the note
// column becomes the kit's lanes, and the rows shown are the lanes', not the keyboard's.
TEST_F(EventPlayerMesa, ANoteColumnThatBecomesDrumLanesShowsThem)
{
    OriscaTest::Rig kit;
    KitInGroup in(kit, false);
    ASSERT_NE(Quib::FindInterface<Tessaline::Engine::iDrumMap>(*kit.engine), nullptr);
    const Cleanup cleanup{[&]
                          {
                              Close();
                              in.Leave();
                          }};
    ShowOver(*in.player);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Until([&] { return view->gridViewport->body->size.height > 100.0f; }));
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_EQ(view->drumColumn.Get(), nullptr) << "no instrument yet: the keyboard";
    EXPECT_EQ(view->gridViewport->GetView().GetOffset().y, 36.0f);
    EXPECT_EQ(view->gridViewport->GetView().GetViewRange().height, 24.0f);

    in.Join();
    // What the group's notification does in the program.
    view->Update();
    ASSERT_TRUE(Until([&] { return view->drumColumn.Get() != nullptr; }));
    for (int i = 0; i < 3; ++i)
        Frame();
    const RAZ::ViewPort::View& keys = view->keyboardViewport->GetView();
    const RAZ::ViewPort::View& grid = view->gridViewport->GetView();
    // All sixteen rows the column measures, from its bottom, in the grid and the column alike.
    EXPECT_EQ(grid.GetOffset().y, 0.0f);
    EXPECT_EQ(grid.GetViewRange().height, 16.0f);
    EXPECT_EQ(keys.GetOffset().y, 0.0f);
    EXPECT_EQ(keys.GetViewRange().height, 16.0f);
}
} // namespace
