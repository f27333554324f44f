/*
 * Walks an object tree parent before child and appends plain text about each object to one string.
 * Branch does the recursion and carries the accumulated origin and scale down, while Styles and
 * Layers append their parts to that string. It works from what layout and drawing left behind
 * (sizes, the compiled style, the renderer), so both should have run before the report is taken.
 */
#include "strova/glx/tree_report.h"

#include "strova/core/convert.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/object.h"
#include "strova/glx/renderers.h"
#include "strova/glx/utilities.h"

#include <cstdio>
#include <vector>

namespace Strova::RAZ
{
namespace
{
// Owners are reached from the inside out, so the keys are collected first and written in reverse.
// A style with key 0x1a owned by one with key 0x2 gives "00000002/0000001a".
void Styles(const Style* style, std::string& out)
{
    if (!style)
    {
        out += '-';
        return;
    }
    std::vector<u32> keys;
    for (; style; style = style->GetOwner())
        keys.push_back(style->key.value);
    // The longest piece is a slash, eight hex digits and the terminator, 10 bytes.
    char word[12];
    for (auto k = keys.rbegin(); k != keys.rend(); ++k)
    {
        std::snprintf(word, sizeof word, "%s%08x", k == keys.rbegin() ? "" : "/", *k);
        out += word;
    }
}

// Layers the renderer holds are described with the object of their state. Without layer states,
// the compiled style's layers are described with no object at all. Both ways list background
// before foreground.
void Layers(const Core::Renderer& renderer, const RAZ::Object& object, std::string& out)
{
    if (const Detail::LayerStates* states = renderer.GetLayerStates())
    {
        for (const auto* draws : {&states->backgroundDraws, &states->foregroundDraws})
            for (const Detail::LayerDraw& d : *draws)
                d.layer->Describe(d.state->GetObject(), out);
        return;
    }
    if (const Detail::CStyle* style = object.layoutData.cstyle.Get())
        for (const auto* layers : {&style->background, &style->foreground})
            for (u32 i = 0; i < layers->GetSize(); ++i)
                (*layers)[i]->Describe(nullptr, out);
}

void Branch(const RAZ::Object& object, int depth, Point origin, Scale scale, std::string& out)
{
    // The position is in the parent's units, so it takes the incoming scale; the object's own
    // scale applies only to its size and its children. With origin 10, scale 2, position 5, own
    // scale 0.5 and width 40, the object lands at 20 and is 40 wide.
    const Point at(origin.x + object.position.x * scale.x, origin.y + object.position.y * scale.y);
    const Scale inner(scale.x * object.scale.x, scale.y * object.scale.y);
    const auto [clipX, clipY] = object.ClipEnabled();
    // A cached renderer is made only for a shown object; its variant numbers its layer lists.
    const bool shown = object.renderer && (object.renderer->key == Detail::kCachedRendererKey ||
                                           (object.renderer->variant & 1u) != 0);
    char line[160];
    std::snprintf(line, sizeof line, "o %d %g %g %g %g %g %g %d %d %d ", depth, at.x, at.y, object.size.width * inner.x,
                  object.size.height * inner.y, inner.x, inner.y, shown ? 1 : 0, clipX ? 1 : 0, clipY ? 1 : 0);
    out += line;
    Styles(object.style, out);
    // Whether it paints its box (a colour or background layers), covering what was drawn before.
    const Detail::CStyle* compiled = object.layoutData.cstyle.Get();
    out += compiled && shown && (compiled->hasBackgroundColour || !compiled->background.Empty()) ? " 1 " : " 0 ";
    out += object.GetClass().name;
    out += '\n';
    if (object.renderer) Layers(*object.renderer, object, out);
    // Its own text, drawn or not: a style with no text layer, or no room, shows none of it.
    if (const Array<wchar_t>& held = GetText(object); !held.Empty())
    {
        Array<char> utf8;
        EncodeUTF8(held.GetView(), utf8);
        out += "holds |";
        // Line breaks become spaces, so a text of several lines still takes one line of the
        // report.
        for (const char c : utf8)
            out += c == '\n' || c == '\r' ? ' ' : c;
        out += '\n';
    }
    for (const Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        Branch(static_cast<const RAZ::Object&>(*child), depth + 1, at, inner, out);
}
} // namespace

void ReportTree(const RAZ::Object& root, std::string& out) { Branch(root, 0, Point(), Scale(), out); }
} // namespace Strova::RAZ
