#pragma once
// A main view for tests of the device pages of the preferences dialog: a plain toolkit object
// with the page handlers (Tessaline::PrefsPageHandlers, app/ui/shell_hooks.h) that records each
// call as a line: "attach Audio", "update MIDI", "message Audio <message key>". The interface
// and the two page classes come in as template arguments so that this floor names no product
// header.
#include "strova/glx/object.h"

#include <string>
#include <vector>

namespace Testing
{
template <class Handlers, class Audio, class Midi> class FakePageHandlersOf : public Strova::RAZ::Object, public Handlers
{
public:
    void OnAttachWindow(Audio&) override { calls.push_back("attach Audio"); }
    void OnAttachWindow(Midi&) override { calls.push_back("attach MIDI"); }
    void OnUpdate(Audio&) override { calls.push_back("update Audio"); }
    void OnUpdate(Midi&) override { calls.push_back("update MIDI"); }
    bool OnMessage(Audio&, Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override
    {
        return Record("Audio", source, message);
    }
    bool OnMessage(Midi&, Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override
    {
        return Record("MIDI", source, message);
    }
    // The toolkit's own messages reach the object as well.
    using Strova::RAZ::Object::OnMessage;

    std::vector<std::string> calls;
    Strova::RAZ::Object* lastSource = nullptr;
    bool handles = true;

private:
    bool Record(const char* page, Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
    {
        calls.push_back(std::string("message ") + page + " " + std::to_string(message.key.value));
        lastSource = &source;
        return handles;
    }
};
} // namespace Testing
