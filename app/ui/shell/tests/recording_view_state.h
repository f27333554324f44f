#pragma once
// The parts of the main view's stored state as plain values, each read and written in its
// stored form: the dialog's two bytes, the fake Lirrow pane's fixed two bytes, the browser's
// folder states and level, the assignment editor's byte. Each part notes what it read whole.
#include "app/file_browser.h"
#include "app/ui/shell/main_view.h"
#include "strova/data/codec.h"

#include <string>
#include <vector>

namespace ShellTest
{
class RecordingViewState final : public Tessaline::ViewStateParts
{
public:
    void EncodePrefs(Strova::Data::Encoder& encoder) const override { encoder.Append(prefs, 2); }
    void DecodePrefs(Strova::Data::Decoder& decoder) override { Note("prefs", decoder.Read(prefs, 2)); }
    void EncodeLirrow(Strova::Data::Encoder& encoder) const override { encoder.Append(lirrow, 2); }
    void DecodeLirrow(Strova::Data::Decoder& decoder) override { Note("lirrow", decoder.Read(lirrow, 2)); }
    void EncodeFolders(Strova::Data::Encoder& encoder) const override
    {
        Strova::Data::Encode(encoder, folders);
        encoder.Append(level);
    }
    void DecodeFolders(Strova::Data::Decoder& decoder) override
    {
        Strova::Array<Tessaline::BrowserDirState> read;
        Strova::Data::Decode(decoder, read);
        const Strova::u32 readLevel = decoder.Read<Strova::u32>();
        if (!Note("folders", !decoder.HasFailed())) return;
        folders = std::move(read);
        level = readLevel;
    }
    void EncodeAssignments(Strova::Data::Encoder& encoder) const override { encoder.Append(assignments); }
    void DecodeAssignments(Strova::Data::Decoder& decoder) override { Note("assignments", decoder.Read(assignments)); }

    bool Note(const char* part, bool whole)
    {
        if (whole) read.push_back(part);
        return whole;
    }

    Strova::u8 prefs[2] = {1, 2};
    Strova::u8 lirrow[2] = {0x4E, 0x56};
    Strova::Array<Tessaline::BrowserDirState> folders;
    Strova::u32 level = 0;
    Strova::u8 assignments = 3;
    std::vector<std::string> read;
};
} // namespace ShellTest
