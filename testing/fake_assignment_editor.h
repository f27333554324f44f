#pragma once
// The assignment editor pane for main-view tests: records each call as a line ("SetView 0",
// "Select", "StartMidiLearn 0", "AssignAutomationID 0", "Decode 3") and keeps a one-byte state.
// The pane interface comes in as a template argument (Tessaline::iAssignmentEditor of
// app/ui/shell_hooks.h, which the test includes first), so this floor names no product header.
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/object.h"

#include <string>
#include <vector>

namespace Testing
{
template <class Editor, class Address> class FakeAssignmentEditorOf : public Editor
{
public:
    void SetView(Strova::u32 kind) override { calls.push_back("SetView " + std::to_string(kind)); }
    void Select(const Address& address) override
    {
        calls.push_back("Select");
        selected = &address;
    }
    void StartMidiLearn(bool continuous) override { calls.push_back("StartMidiLearn " + std::to_string(continuous)); }
    void AssignAutomationID(bool continuous) override
    {
        calls.push_back("AssignAutomationID " + std::to_string(continuous));
    }
    void Encode(Strova::Data::Encoder& encoder) const override { encoder.Append(state); }
    void Decode(Strova::Data::Decoder& decoder) override
    {
        const Strova::u8* byte = decoder.Take(1);
        if (byte) state = byte[0];
        calls.push_back(byte ? "Decode " + std::to_string(state) : std::string("Decode short"));
    }

    std::vector<std::string> calls;
    Strova::u8 state = 0;
    const Address* selected = nullptr;
};
} // namespace Testing
