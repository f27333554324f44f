#pragma once
// Texts as FreeType renders them (python3-freetype) in a face of Debian's unhinted Roboto at a
// pixel size, apart from the toolkit: the models that screen tests read drawn labels against.
#include "testing/tool_runner.h"

#include <string>
#include <vector>

namespace Testing
{
// Four numbers per text, in order: its ink's left edge from the pen's start, its width, and its
// top and bottom from the baseline (down positive). `face` names the file, as "Roboto-Medium".
inline std::vector<double> RobotoInk(const std::string& face, int size, const std::vector<std::string>& texts)
{
    std::string list;
    for (const std::string& t : texts)
        list += "'" + t + "', ";
    return PythonNumbers("import freetype\n"
                         "face = freetype.Face('/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/" + face + ".ttf')\n"
                         "face.set_pixel_sizes(0, " + std::to_string(size) + ")\n"
                         "for t in [" + list + "]:\n"
                         "    x, left, right, top, bottom = 0, None, 0, 0, 0\n"
                         "    for c in t:\n"
                         "        face.load_char(c)\n"
                         "        g = face.glyph\n"
                         "        if g.bitmap.width:\n"
                         "            a = x + g.bitmap_left\n"
                         "            left = a if left is None else min(left, a)\n"
                         "            right = max(right, a + g.bitmap.width)\n"
                         "            top = min(top, -g.bitmap_top)\n"
                         "            bottom = max(bottom, g.bitmap.rows - g.bitmap_top)\n"
                         "        x += g.advance.x / 64\n"
                         "    print(left, right - left, top, bottom)\n");
}
} // namespace Testing
