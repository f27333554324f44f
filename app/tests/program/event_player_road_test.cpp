// The real program under an X server edits an event player's pattern as a user does: the
// player inserted from the structure view's background menu, its editor opened with Return,
// notes added with double clicks, one dragged and the drag undone with Control+Z. The grid
// read back from the screen is held against a numpy model of the note boxes, and the
// pattern against the session the program wrote back.
#include "testing/note_boxes_model.h"
#include "engine/players/event_player.h"
#include "program_window.h"
#include "sound_rig.h"
#include "strova/file/stream.h"
#include "testing/tool_runner.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <tuple>
#include <utility>

namespace SoundTest
{
namespace
{
using Tessaline::Engine::EventPlayer;

// Reads "bx by bw bh ox oy rx ry" (the grid body in window pixels, the view's offset and
// range in ticks and rows), then "time length row selected" per note; prints the white
// pixels expected in the body as "x y" pairs, and those that may be either as "x+100000 y":
// the corners of outlines, which the line rasteriser may leave out, and the play cursor's two
// columns at tick 0. A box spans floor(time / px) .. floor(end / px) across and its row's
// whole pixels up the inverted y axis, in f32, less one pixel at its start and its bottom;
// a selected box is filled, another outlined one pixel wide.
const char* const kModelHead = R"(
import sys
import numpy as np
f = np.float32
v = list(map(float, sys.stdin.read().split()))
bx, by, bw, bh = map(int, v[:4])
ox, oy = v[4:6]
px, py = f(v[6]) / f(bw), f(v[7]) / f(bh)
img = np.zeros((bh, bw), dtype=bool)
either = [(x, y) for x in (0, 1) for y in range(bh)]
)";
const std::string kModel = std::string(kModelHead) + EventPlayerTest::kNoteBoxes;

// A fresh editor shows the whole default pattern, notes 36 to 59.
constexpr float kTicks = 1536.0f, kRows = 24.0f, kFirstNote = 36.0f;
constexpr Strova::u32 kGrid = 96;

struct Body
{
    int x = 0, y = 0, width = 0, height = 0;
};

class EventPlayerRoad : public Rig, protected ProgramTest::ProgramWindow
{
protected:
    EventPlayerRoad() : ProgramWindow("1920x1080x24") {}
    void SetUp() override
    {
        Rig::SetUp();
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
    }

    // The window point of a content point of the grid (ticks, note number).
    static std::pair<int, int> At(const Body& body, float tick, float note)
    {
        const float x = body.x + tick * body.width / kTicks;
        const float y = body.y + body.height - (note - kFirstNote) * body.height / kRows;
        return {int(std::lround(x)), int(std::lround(y))};
    }
};

// The grid's fill and line greys (the viewport's fill and the snap, beat and row grids).
bool IsGridGrey(const Testing::XwdImage& image, int x, int y)
{
    const std::uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
    if (p[0] != p[1] || p[1] != p[2]) return false;
    return p[0] == 60 || p[0] == 54 || p[0] == 52 || p[0] == 48;
}
bool IsWhite(const Testing::XwdImage& image, int x, int y)
{
    const std::uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
    return p[0] > 250 && p[1] > 250 && p[2] > 250;
}

// The grid body in a readback of the empty editor: the run of grid greys through the seed
// point between the ruler and the footer, from the play cursor at tick 0 (white, at the
// body's left edge) to the window's right edge, where the editor ends.
Body FindBody(const Testing::XwdImage& image, int seedX, int seedY)
{
    Body body;
    if (!IsGridGrey(image, seedX, seedY)) return body;
    int top = seedY, bottom = seedY, left = seedX;
    while (top > 0 && IsGridGrey(image, seedX, top - 1))
        --top;
    while (bottom + 1 < image.height && IsGridGrey(image, seedX, bottom + 1))
        ++bottom;
    const int y = (top + bottom) / 2;
    while (left > 0 && IsGridGrey(image, left - 1, y))
        --left;
    if (left < 2 || !IsWhite(image, left - 1, y) || !IsWhite(image, left - 2, y)) return body;
    body.x = left - 2;
    body.y = top;
    body.width = image.width - body.x;
    body.height = bottom + 1 - top;
    return body;
}

// The white pixels of the readback inside the body that the model does not predict, with
// the first one.
std::string OffModel(const Testing::XwdImage& image, const Body& body, const std::vector<double>& want)
{
    std::vector<std::uint8_t> expected(std::size_t(image.width) * image.height, 0); // 0 dark, 1 white, 2 either
    for (std::size_t i = 0; i + 1 < want.size(); i += 2)
    {
        const bool either = want[i] >= 100000;
        expected[std::size_t(want[i + 1]) * image.width + std::size_t(want[i] - (either ? 100000 : 0))] =
            either ? 2 : 1;
    }
    int wrong = 0;
    std::string first;
    for (int y = body.y; y < body.y + body.height; ++y)
        for (int x = body.x; x < body.x + body.width; ++x)
        {
            const std::uint8_t e = expected[std::size_t(y) * image.width + x];
            if (e == 2 || IsWhite(image, x, y) == (e == 1)) continue;
            if (first.empty())
                first = std::to_string(x) + "," + std::to_string(y) + (e == 1 ? " not white" : " white");
            ++wrong;
        }
    return wrong ? std::to_string(wrong) + " pixels off the model, first " + first : std::string();
}

std::string Describe(const EventPlayer::Pattern& pattern)
{
    std::ostringstream out;
    for (Strova::u32 i = 0; i < pattern.events.GetSize(); ++i)
    {
        const EventPlayer::Event& e = pattern.events.GetValue(i);
        out << "note " << int(e.note) << " at " << e.time << " for " << e.length << " velocity " << e.value << "\n";
    }
    return out.str();
}

TEST_F(EventPlayerRoad, NotesAddedDraggedAndUndoneShowAndComeBackFromTheSession)
{
    // Two cells picked on the grid; A is then dragged two grid steps right and the drag undone.
    struct Cell
    {
        Strova::u32 time;
        int note;
    };
    const Cell a{4 * kGrid, 48}, b{10 * kGrid, 43};
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram(ProgramFolders()));
        // The setup page a first run opens goes; the window is made large enough for the editor.
        Do({"key", "--window", window, "Escape"});
        Do({"windowsize", "--sync", window, "1401", "900"});
        // A new project's start page, centred in the content area (321..1400, 32..899): its
        // last item, "Empty", keeps the structure view empty.
        Click(860, 466 + 95, "1");

        // The structure view's background menu: the "Instruments" and "FX" sub-menus, a rule 7
        // pixels high, then the modules by name: BandSplit, Crossfade, Event Monitor, Event
        // Player, ... in rows of 24 pixels from the pointer down.
        Click(800, 400, "3");
        Click(845, 400 + 1 + 2 * 24 + 7 + 3 * 24 + 12, "1");
        // Return opens the focused module's editor in the edit view.
        Do({"key", "--window", window, "Return"});

        // The same body in two readbacks: the edit view has finished opening.
        Body body, last;
        for (double until = ProgramTest::Now() + ProgramTest::kPatience; ProgramTest::Now() < until;)
        {
            const Testing::XwdImage empty = Shot();
            ASSERT_EQ(empty.width, 1401);
            last = std::exchange(body, FindBody(empty, empty.width - 30, empty.height / 2));
            if (body.width && std::tie(body.x, body.y, body.width, body.height) ==
                                  std::tie(last.x, last.y, last.width, last.height))
                break;
            // A frame apart, however slowly the machine draws.
            ASSERT_TRUE(program->Drawn()) << program->GetErrors();
        }
        ASSERT_GT(body.width, 400) << "no empty grid in the window";
        ASSERT_GT(body.height, 200) << "no empty grid in the window";

        for (const Cell& cell : {a, b})
        {
            const auto [x, y] = At(body, float(cell.time) + kGrid / 2.0f, float(cell.note) + 0.5f);
            Click(x, y, "1", 2);
        }
        // The readback against the model for these boxes (time, note, selected).
        const auto expectShown = [&](const std::vector<std::tuple<Strova::u32, int, bool>>& boxes) {
            std::ostringstream request;
            request << body.x << ' ' << body.y << ' ' << body.width << ' ' << body.height << " 0 " << kFirstNote
                    << ' ' << kTicks << ' ' << kRows;
            for (const auto& [time, note, selected] : boxes)
                request << ' ' << time << ' ' << kGrid << ' ' << note << ' ' << (selected ? 1 : 0);
            const std::vector<double> want = Testing::PythonNumbers(kModel, request.str());
            ASSERT_GT(want.size(), 100u);
            // A loaded machine may draw a few frames late.
            std::string off;
            for (double until = ProgramTest::Now() + ProgramTest::kPatience; ProgramTest::Now() < until;)
                if ((off = OffModel(Shot(), body, want)).empty() || program->Wait(0.5) != -1) break;
            EXPECT_EQ(off, "") << request.str();
        };
        // Each added note is selected alone.
        expectShown({{a.time, a.note, false}, {b.time, b.note, true}});

        // A press on A's body selects it alone and the drag moves it two grid steps, one undo step.
        const auto [fromX, fromY] = At(body, float(a.time) + kGrid / 2.0f, float(a.note) + 0.5f);
        const auto [toX, toY] = At(body, float(a.time) + kGrid * 2.5f, float(a.note) + 0.5f);
        Do({"mousemove", "--window", window, std::to_string(fromX), std::to_string(fromY)});
        Do({"mousedown", "1"});
        Do({"mousemove", "--window", window, std::to_string((fromX + toX) / 2), std::to_string(fromY)});
        Do({"mousemove", "--window", window, std::to_string(toX), std::to_string(toY)});
        Do({"mouseup", "1"});
        expectShown({{a.time + 2 * kGrid, a.note, true}, {b.time, b.note, false}});

        // The undo puts A back, still selected: the selection the drag began with.
        Do({"key", "--window", window, "ctrl+z"});
        expectShown({{a.time, a.note, true}, {b.time, b.note, false}});

        program->Type(17);
        ASSERT_EQ(program->Wait(ProgramTest::kPatience), 0) << program->GetErrors();
        for (const char* report : {"Sanitizer", "runtime error", "Could not open"})
            EXPECT_EQ(program->GetErrors().find(report), std::string::npos) << program->GetErrors();
    }

    // The session it wrote back: one event player holding the two notes where they were added.
    Tessaline::Instance& instance = Launch();
    EventPlayer* player = nullptr;
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
        if (auto* found = dynamic_cast<EventPlayer*>(&child)) player = found;
    ASSERT_NE(player, nullptr) << "no event player in the stored session";
    EXPECT_EQ(CountModules(instance), 1u);
    std::ostringstream expected;
    expected << "note " << a.note << " at " << a.time << " for " << kGrid << " velocity 0.75\n"
             << "note " << b.note << " at " << b.time << " for " << kGrid << " velocity 0.75\n";
    EXPECT_EQ(Describe(player->GetPattern(player->GetCurrent())), expected.str());

    // The editor's stored view is the one the model assumed: offset (0, 36), range 1536 x 24.
    Strova::Object* stored = nullptr;
    player->GetMetaData().OnQueryObject(
        Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::File::ByteArray>(), Strova::Key(0x1000000u)),
        stored);
    ASSERT_NE(stored, nullptr) << "no view state stored";
    ASSERT_TRUE(stored->IsKindOf(Strova::File::ByteArray::kObjectType));
    const Strova::Array<u8>& state = static_cast<Strova::File::ByteArray*>(stored)->GetValue();
    ASSERT_GE(state.GetSize(), 37u);
    float view[4];
    std::memcpy(view, state.GetData() + 16, sizeof view);
    EXPECT_EQ(view[0], 0.0f);
    EXPECT_EQ(view[1], kFirstNote);
    EXPECT_EQ(view[2], kTicks);
    EXPECT_EQ(view[3], kRows);
    Quit();
}
} // namespace
} // namespace SoundTest
