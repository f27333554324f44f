#pragma once
// The online library's browser pane for main-view tests: records each call as a line
// ("EnableBigView 1", "StartQuickSearch", "Decode 4E 56") and writes a fixed two-byte state
// (0x4E 0x56). The pane interface comes in as a template argument (Tessaline::iLirrowPane of
// app/ui/shell_hooks.h, which the test includes first), so this floor names no product header.
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/object.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Testing
{
template <class Pane> class FakeNimbrelViewOf : public Pane
{
public:
    static constexpr Strova::u8 kState[2] = {0x4E, 0x56};

    void EnableBigView(bool big) override { calls.push_back("EnableBigView " + std::to_string(big)); }
    Strova::RAZ::Object& GetClientArea(Strova::u32 area) override
    {
        calls.push_back("GetClientArea " + std::to_string(area));
        return clientArea;
    }
    void StartQuickSearch() override { calls.push_back("StartQuickSearch"); }
    void Encode(Strova::Data::Encoder& encoder) const override { encoder.Append(kState, 2); }
    void Decode(Strova::Data::Decoder& decoder) override
    {
        const Strova::u8* bytes = decoder.Take(2);
        char line[32];
        if (bytes)
            std::snprintf(line, sizeof line, "Decode %02X %02X", bytes[0], bytes[1]);
        else
            std::snprintf(line, sizeof line, "Decode short");
        calls.push_back(line);
    }

    std::vector<std::string> calls;
    Strova::RAZ::Object clientArea;
};
} // namespace Testing
