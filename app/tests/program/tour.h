#pragma once
// The tour of the views: the real program's object trees, as the test build's program writes
// them on byte 30 (app/program.h, ReportTrees), read into nodes, and what a user would see
// broken in them. The rules:
// - a style names an image or a vector frame that is not there (nothing, or a bare shape, shows);
// - a text runs past its box and its style asks for no ellipsis;
// - a text is cut by a clipping parent;
// - two texts are drawn over each other;
// - a shown panel without area holds a text, drawn or not, or leaves a flat child no room for
//   its own;
// - an object runs past its window's edge, where no clipping parent of its own cuts it;
// - a list's column of lines of words is set against its right edge (MissingItems, apart: an
//   item a unit embeds is not in the program).
// Only what shows counts: an object whose renderer draws, inside every clipping parent.
#include "program_window.h"
#include "strova/core/key.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ProgramTest::Tour
{
struct Box
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 - x0 < 0.5f || y1 - y0 < 0.5f; }
    Box Meet(const Box& o) const
    {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    float CentreX() const { return (x0 + x1) / 2; }
    float CentreY() const { return (y0 + y1) / 2; }
};

struct TextRun
{
    Box box;    // the run in window points
    Box placed; // the box it was placed in, in window points
    bool cut = false;
    int clip = 0;
    std::string text;
};

struct Node
{
    int depth = 0, parent = -1;
    Box box;
    float sx = 1, sy = 1; // the scale its layers are drawn at
    bool shown = false, clipX = false, clipY = false, missing = false, paints = false;
    std::string kind;
    std::vector<unsigned> styles;
    std::vector<TextRun> runs;
    std::string held; // its own text, whether a layer draws it or not
    // Filled by Settle: shown with all its parents, and the part no clipping parent cuts away.
    bool drawn = false;
    Box visible;
};

struct Window
{
    int number = 0;
    Box screen;
    std::vector<Node> nodes;
};

inline bool Blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Parents, what is drawn and what each clip leaves.
inline void Settle(Window& window)
{
    std::vector<int> chain;
    for (std::size_t i = 0; i < window.nodes.size(); ++i)
    {
        Node& node = window.nodes[i];
        chain.resize(std::size_t(node.depth));
        node.parent = chain.empty() ? -1 : chain.back();
        chain.push_back(int(i));
        const Node* parent = node.parent >= 0 ? &window.nodes[std::size_t(node.parent)] : nullptr;
        node.drawn = node.shown && (!parent || parent->drawn);
        Box limit = parent ? parent->visible : Box{0, 0, window.screen.x1 - window.screen.x0, window.screen.y1 - window.screen.y0};
        if (parent && parent->clipX) limit.x0 = std::max(limit.x0, parent->box.x0), limit.x1 = std::min(limit.x1, parent->box.x1);
        if (parent && parent->clipY) limit.y0 = std::max(limit.y0, parent->box.y0), limit.y1 = std::min(limit.y1, parent->box.y1);
        node.visible = limit;
    }
}

inline std::vector<Window> ParseReport(const std::string& report)
{
    std::vector<Window> windows;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream f(line);
        std::string tag;
        f >> tag;
        if (tag == "window")
        {
            Window w;
            float x, y, width, height;
            f >> w.number >> x >> y >> width >> height;
            w.screen = {x, y, x + width, y + height};
            windows.push_back(w);
        }
        else if (tag == "o" && !windows.empty())
        {
            Node n;
            float x, y, width, height;
            int shown, cx, cy, paints;
            std::string styles;
            f >> n.depth >> x >> y >> width >> height >> n.sx >> n.sy >> shown >> cx >> cy >> styles >> paints >> std::ws;
            std::getline(f, n.kind);
            n.box = {x, y, x + width, y + height};
            n.paints = paints != 0;
            n.shown = shown != 0, n.clipX = cx != 0, n.clipY = cy != 0;
            std::istringstream keys(styles);
            for (std::string key; styles != "-" && std::getline(keys, key, '/');)
                n.styles.push_back(unsigned(std::stoul(key, nullptr, 16)));
            windows.back().nodes.push_back(n);
        }
        else if (tag == "missing" && !windows.empty() && !windows.back().nodes.empty())
            windows.back().nodes.back().missing = true;
        else if (tag == "holds" && !windows.empty() && !windows.back().nodes.empty())
        {
            const std::size_t bar = line.find('|');
            if (bar != std::string::npos) windows.back().nodes.back().held = line.substr(bar + 1);
        }
        else if (tag == "text" && !windows.empty() && !windows.back().nodes.empty())
        {
            Node& n = windows.back().nodes.back();
            const std::size_t bar = line.find('|');
            TextRun r;
            float x, y, w, h, bx, by, bw, bh;
            int cut;
            f >> x >> y >> w >> h >> bx >> by >> bw >> bh >> cut >> r.clip;
            const auto place = [&n](float px, float py, float pw, float ph) {
                return Box{n.box.x0 + px * n.sx, n.box.y0 + py * n.sy, n.box.x0 + (px + pw) * n.sx,
                           n.box.y0 + (py + ph) * n.sy};
            };
            r.box = place(x, y, w, h);
            r.placed = place(bx, by, bw, bh);
            r.cut = cut != 0;
            r.text = bar == std::string::npos ? std::string() : line.substr(bar + 1);
            n.runs.push_back(r);
        }
    }
    for (Window& w : windows)
        Settle(w);
    return windows;
}

// The names of the styles the sheets define, by key: every word of a sheet that a colon or a
// brace follows.
inline const std::map<unsigned, std::string>& StyleNames()
{
    static const std::map<unsigned, std::string> names = [] {
        std::map<unsigned, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Testing::SourceDir()))
        {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.find("/resources/") == std::string::npos ||
                path.size() < 11 || path.compare(path.size() - 11, 11, "-styles.txt") != 0)
                continue;
            std::ifstream file(path);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            for (std::size_t i = 0; i < text.size();)
            {
                if (!(std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '@'))
                {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' ||
                                           text[j] == '-' || text[j] == '@'))
                    ++j;
                const std::string word = text.substr(i, j - i);
                found.emplace(Strova::Key(std::string_view(word)).value, word);
                i = j;
            }
        }
        return found;
    }();
    return names;
}

inline std::string StylePath(const Node& node)
{
    std::string path;
    for (std::size_t i = 1; i < node.styles.size(); ++i) // the first is the sheet's root
    {
        const auto at = StyleNames().find(node.styles[i]);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", node.styles[i]);
        path += (path.empty() ? "" : "/") + (at != StyleNames().end() ? at->second : std::string(hex));
    }
    return path.empty() ? "(no style)" : path;
}

inline std::string Where(const Node& node)
{
    char place[80];
    std::snprintf(place, sizeof place, " [%s at %g,%g %gx%g]", node.kind.c_str(), node.box.x0, node.box.y0,
                  node.box.x1 - node.box.x0, node.box.y1 - node.box.y0);
    return StylePath(node) + place;
}

// Whether an object drawn after node `i` (not its own branch) paints over all of `box`.
inline bool Covered(const Window& window, std::size_t i, const Box& box)
{
    std::size_t j = i + 1;
    while (j < window.nodes.size() && window.nodes[j].depth > window.nodes[i].depth)
        ++j;
    for (; j < window.nodes.size(); ++j)
    {
        const Node& o = window.nodes[j];
        const Box seen = o.box.Meet(o.visible);
        if (o.drawn && o.paints && seen.x0 <= box.x0 && seen.y0 <= box.y0 && seen.x1 >= box.x1 && seen.y1 >= box.y1)
            return true;
    }
    return false;
}

// No area in its own points: a thumbnail's objects are small on the screen, not flat.
inline bool Flat(const Node& n)
{
    return (n.box.x1 - n.box.x0) / n.sx < 0.5f || (n.box.y1 - n.box.y0) / n.sy < 0.5f;
}

// The text an object holds: the last of its drawn lines, else its own text that nothing draws.
inline std::string TextOf(const Node& n)
{
    std::string text;
    for (const TextRun& r : n.runs)
        if (!Blank(r.text)) text = r.text;
    return text.empty() && !Blank(n.held) ? n.held : text;
}

// What a user would see broken in the window, one line each.
inline std::vector<std::string> Findings(const Window& window)
{
    std::vector<std::string> found;
    struct Shown
    {
        const Node* node;
        const TextRun* run;
        Box seen;
    };
    std::vector<Shown> texts;
    std::vector<bool> edgeCut(window.nodes.size());
    for (std::size_t i = 0; i < window.nodes.size(); ++i)
    {
        const Node& n = window.nodes[i];
        if (!n.drawn) continue;
        const Box seen = n.box.Meet(n.visible);
        if (n.missing && !seen.Empty()) found.push_back("an image its style names is missing: " + Where(n));
        // Cut by the window's edge where no clipping parent cuts it first (a panel taller than
        // its window loses its bottom); the outermost such object only.
        Box own = n.box;
        bool parentCut = false;
        for (int a = n.parent; a >= 0; a = window.nodes[std::size_t(a)].parent)
        {
            const Node& p = window.nodes[std::size_t(a)];
            if (p.clipX) own.x0 = std::max(own.x0, p.box.x0), own.x1 = std::min(own.x1, p.box.x1);
            if (p.clipY) own.y0 = std::max(own.y0, p.box.y0), own.y1 = std::min(own.y1, p.box.y1);
            parentCut = parentCut || edgeCut[std::size_t(a)];
        }
        const float wide = window.screen.x1 - window.screen.x0, high = window.screen.y1 - window.screen.y0;
        // The guide's ring circles its control wherever it is, at the window's edge too.
        const bool ring = StylePath(n) == "Tutorial/Circle";
        if (!ring && !own.Empty() && !seen.Empty() && (own.x0 < -1 || own.y0 < -1 || own.x1 > wide + 1 || own.y1 > high + 1))
        {
            edgeCut[i] = true;
            if (!parentCut) found.push_back("its window cuts it: " + Where(n));
        }
        // Flat in its own points: a thumbnail's objects are small on the screen, not flat.
        if (Flat(n) && (n.clipX || n.clipY || n.parent < 0 || !window.nodes[std::size_t(n.parent)].box.Empty()))
        {
            // Its own text, drawn or only held (a style without a text layer draws none), or one of
            // its branch it leaves no room for: any under a clip of its own, else those of objects
            // as flat as it is (tabs in a row of no height). A child with room of its own
            // shows, outside or not.
            std::string held = TextOf(n);
            for (std::size_t j = i + 1; held.empty() && j < window.nodes.size() && window.nodes[j].depth > n.depth; ++j)
                if (window.nodes[j].drawn && (n.clipX || n.clipY || Flat(window.nodes[j]))) held = TextOf(window.nodes[j]);
            if (!held.empty() && !n.visible.Empty())
                found.push_back("a panel without area holds \"" + held + "\": " + Where(n));
        }
        for (const TextRun& r : n.runs)
        {
            if (Blank(r.text)) continue;
            if (r.cut && !r.box.Meet(n.visible).Empty())
                found.push_back("\"" + r.text + "\" runs past its box with no ellipsis: " + Where(n));
            // A clipping parent that cuts the text: one narrower or lower than the line, or one
            // that cuts it across where it shows (a list scrolled part way cuts its edge rows up
            // and down, as it should).
            for (int a = n.parent; a >= 0; a = window.nodes[std::size_t(a)].parent)
            {
                const Node& p = window.nodes[std::size_t(a)];
                const Box& c = p.box;
                if (!(p.clipX || p.clipY) || c.Meet(p.visible).Empty()) continue;
                const bool small = (p.clipX && c.x1 - c.x0 < r.box.x1 - r.box.x0 - 1) ||
                                   (p.clipY && c.y1 - c.y0 < r.box.y1 - r.box.y0 - 1);
                const bool across = p.clipX && !r.box.Meet(c).Empty() && (r.box.x0 < c.x0 - 1 || r.box.x1 > c.x1 + 1);
                if (small || across)
                {
                    found.push_back("\"" + r.text + "\" is cut by a clipping parent " +
                                    (small ? "too small for it: " : "across: ") + Where(n) + " inside " + Where(p));
                    break;
                }
            }
            const Box part = r.box.Meet(n.visible);
            if (!part.Empty() && !Covered(window, i, part)) texts.push_back({&n, &r, part});
        }
    }
    // A list whose column of messages is set against its boxes' right edges: each line then
    // starts at a different place and reads from the right. Figures and single names in a column
    // line up at the right as they should; lines of words (two or more) are read from the left.
    // A column: the texts of one style in the rows of one list, three such lines at least.
    std::map<std::pair<int, std::string>, std::vector<const Shown*>> columns;
    for (const Shown& t : texts)
    {
        const TextRun& r = *t.run;
        const bool right = r.box.x0 > r.placed.x0 + 1 && std::abs(r.box.x1 - r.placed.x1) <= 1.5f;
        int words = 0;
        std::istringstream split(r.text);
        for (std::string word; split >> word;)
            words += std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        if (right && words >= 2 && t.node->parent >= 0 && window.nodes[std::size_t(t.node->parent)].parent >= 0)
            columns[{window.nodes[std::size_t(t.node->parent)].parent, StylePath(*t.node)}].push_back(&t);
    }
    for (const auto& [place, lines] : columns)
    {
        std::vector<float> starts;
        for (const Shown* t : lines)
            if (std::none_of(starts.begin(), starts.end(), [&](float x) { return std::abs(x - t->run->box.x0) < 1; }))
                starts.push_back(t->run->box.x0);
        if (lines.size() >= 3 && starts.size() >= 2)
            found.push_back("a list's lines of words are set against the right edge (\"" + lines[0]->run->text +
                            "\" and " + std::to_string(lines.size() - 1) + " more): " + Where(*lines[0]->node));
    }
    // Two texts over each other: boxes that share more than a pixel both ways. A run's box is its
    // line's height and tail, so lines of one wrapped text touch but do not cross.
    for (std::size_t a = 0; a < texts.size(); ++a)
        for (std::size_t b = a + 1; b < texts.size(); ++b)
        {
            // At one scale only: a thumbnail under the editor opened over it is covered, not crossed.
            if (texts[a].node->sx != texts[b].node->sx) continue;
            const Box both = texts[a].seen.Meet(texts[b].seen);
            // Where they meet, something drawn after the first may paint over it (a menu
            // opened over a tab): then only the later text shows there.
            const std::size_t first = std::size_t(std::min(texts[a].node, texts[b].node) - window.nodes.data());
            if (both.x1 - both.x0 > 1.0f && both.y1 - both.y0 > 1.0f && !Covered(window, first, both))
                found.push_back("\"" + texts[a].run->text + "\" and \"" + texts[b].run->text +
                                "\" are drawn over each other: " + Where(*texts[a].node) + " and " +
                                Where(*texts[b].node));
        }
    return found;
}

// The items a unit embeds that the program lacks, one line each: every file beside a manifest
// of the source tree (not the manifests, scripts or guides, nor a file a manifest embeds without
// a name) is an item found by its name. Nothing on the screen may draw an item, so its absence
// would show nowhere else.
inline std::vector<std::string> MissingItems(const std::string& report)
{
    std::vector<unsigned> held;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("item ", 0) == 0) held.push_back(unsigned(std::stoul(line.substr(5, 8), nullptr, 16)));
    std::vector<std::string> found;
    const std::filesystem::path root = Testing::SourceDir();
    std::vector<std::filesystem::path> folders;
    for (auto at = std::filesystem::recursive_directory_iterator(root); at != std::filesystem::end(at); ++at)
    {
        const std::string name = at->path().filename().string();
        // Not the build folders' copies, nor the repository's own.
        if (at.depth() == 0 && at->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.'))
            at.disable_recursion_pending();
        else if (at->is_regular_file() && at->path().extension() == ".manifest" &&
                 std::find(folders.begin(), folders.end(), at->path().parent_path()) == folders.end())
            folders.push_back(at->path().parent_path());
    }
    for (const std::filesystem::path& folder : folders)
    {
        // Manifest lines: "form variable name file", the name "-" for an item only its owner reads
        // and %XX for a byte the line cannot hold (a space); a file is found by its own name else.
        std::vector<std::string> nameless;
        std::map<std::string, std::string> named;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".manifest")
            {
                std::ifstream manifest(entry.path());
                for (std::string line; std::getline(manifest, line);)
                {
                    std::istringstream f(line);
                    std::string form, variable, name, file;
                    if (!(f >> form >> variable >> name >> file) || form[0] == '#') continue;
                    if (name == "-")
                        nameless.push_back(file);
                    else
                    {
                        std::string decoded;
                        for (std::size_t i = 0; i < name.size(); ++i)
                            if (name[i] == '%' && i + 2 < name.size())
                            {
                                decoded += char(std::stoi(name.substr(i + 1, 2), nullptr, 16));
                                i += 2;
                            }
                            else
                                decoded += name[i];
                        named[file] = decoded;
                    }
                }
            }
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            const std::string name = entry.path().filename().string(), kind = entry.path().extension().string();
            if (!entry.is_regular_file() || kind == ".manifest" || kind == ".py" || kind == ".md" ||
                std::find(nameless.begin(), nameless.end(), name) != nameless.end())
                continue;
            const auto listed = named.find(name);
            const std::string item = listed == named.end() ? name : listed->second;
            if (std::find(held.begin(), held.end(), Strova::Key(std::string_view(item)).value) == held.end())
                found.push_back("the program holds no item \"" + item + "\" of " +
                                std::filesystem::relative(folder, root).string());
        }
    }
    return found;
}

// The windows' trees once what was done so far shows; empty when the program did not write them.
inline std::vector<Window> ReadTrees(Program& program, const std::string& path)
{
    const std::size_t before = program.CountOf("tessaline: tree written\n");
    program.Type(30);
    if (!program.Until([&] { return program.CountOf("tessaline: tree written\n") > before; })) return {};
    std::ifstream file(path);
    return ParseReport(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

// The first run whose text is `text` that shows whole-size in the window, or null.
inline const TextRun* FindText(const Window& window, const std::string& text)
{
    for (std::size_t i = 0; i < window.nodes.size(); ++i)
    {
        const Node& n = window.nodes[i];
        if (n.drawn && n.sx >= 0.9f)
            for (const TextRun& r : n.runs)
                if (r.text == text && !r.box.Meet(n.visible).Empty() && !Covered(window, i, r.box.Meet(n.visible)))
                    return &r;
    }
    return nullptr;
}

// Writes the dump as a binary PPM.
// As PNG: the tour keeps near two hundred stops, which as raw pixels would take most of a
// gigabyte of the test build.
inline void KeepShot(const Testing::XwdImage& image, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    lodepng_encode24_file(path.c_str(), image.rgb.data(), unsigned(image.width), unsigned(image.height));
}

// The whole screen's dump: every window the program shows (the console, dialogs, menus as
// windows of their own) and whatever else is on the screen, in one picture.
inline Testing::XwdImage ScreenDump(const std::string& display, std::string* bytes = nullptr)
{
    std::string dump = Testing::RunX(display, {"xwd", "-silent", "-root"}).output;
    Testing::XwdImage image = Testing::ReadXwd(dump);
    EXPECT_TRUE(image.error.empty()) << image.error;
    if (bytes) *bytes = std::move(dump);
    return image;
}

// The screen's dump once it holds still: the same again after a frame of the program, or, with
// `waiting` (the program waits on a dialog of another program and draws nothing), the same
// twice running.
inline Testing::XwdImage SteadyScreen(Program& program, const std::string& display, bool waiting = false)
{
    std::string before, after;
    ScreenDump(display, &after);
    const bool still = program.Until([&] {
        before = std::move(after);
        if (!waiting && !program.Drawn()) return false;
        ScreenDump(display, &after);
        return after == before;
    });
    EXPECT_TRUE(still) << "the screen never held still: " << program.GetErrors();
    return Testing::ReadXwd(after);
}

// The folder of the running test's stops, "tour/<suite>.<test>" with '/' as '_'.
inline std::string StopFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return std::string(TESSALINE_TOUR_SHOTS) + "/" + name;
}

// A stop: the screen kept once it holds still, then every window's tree read, kept beside it
// and each of its findings a failure naming the view and the window.
inline std::vector<Window> TakeStop(Program& program, const std::string& display, const std::string& treePath,
                                    const std::string& view)
{
    std::string kept = StopFolder() + "/" + view;
    std::replace(kept.begin(), kept.end(), ' ', '-');
    KeepShot(SteadyScreen(program, display), kept + ".png");
    std::vector<Window> trees = ReadTrees(program, treePath);
    std::error_code ignored;
    std::filesystem::copy_file(treePath, kept + ".txt", std::filesystem::copy_options::overwrite_existing, ignored);
    EXPECT_FALSE(trees.empty()) << view << ": no tree report: " << program.GetErrors();
    for (const Window& w : trees)
    {
        if (std::getenv("TESSALINE_TOUR_PRINT"))
            for (const Node& n : w.nodes)
                for (const TextRun& r : n.runs)
                    std::printf("%d %s: \"%s\" at %g,%g %s\n", w.number, view.c_str(), r.text.c_str(), r.box.x0,
                                r.box.y0, n.drawn ? "" : "(not drawn)");
        for (const std::string& finding : Findings(w))
            ADD_FAILURE() << view << " (window " << w.number << "): " << finding;
    }
    return trees;
}

// The test name of a screen size "WxH": "AtW_H".
inline std::string SizeName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), 'x', '_');
    return "At" + name;
}
} // namespace ProgramTest::Tour

namespace ProgramTest::Tour
{
// The first drawn object whose style path is `path`, or null.
inline const Node* FindStyled(const Window& window, const std::string& path)
{
    for (const Node& n : window.nodes)
        if (n.drawn && StylePath(n) == path) return &n;
    return nullptr;
}

// Whether a drawn text of some window reads `text`.
inline bool ShowsText(const std::vector<Window>& windows, const std::string& text)
{
    for (const Window& w : windows)
        for (const Node& n : w.nodes)
            if (n.drawn)
                for (const TextRun& r : n.runs)
                    if (r.text == text && !r.box.Meet(n.visible).Empty()) return true;
    return false;
}
} // namespace ProgramTest::Tour
