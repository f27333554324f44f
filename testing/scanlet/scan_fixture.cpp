// A VST2 library whose plug-ins are named by $TESSALINE_SCAN_FIXTURE, for scans through the
// real validator: "id:inputs:outputs:synth" entries (id in hexadecimal) separated by ",",
// each with an optional fifth field: 1 throws in effOpen, 2 aborts when it is closed after
// the listing's instance was (so once the scan has opened it).
// One entry is a plain plug-in; more make a shell listing them in order. Each plug-in's name
// is "Fixture <id>" and its vendor "Scan Fixture". Without the variable: one effect 64667232
// with two inputs and two outputs.
#include "platform/vst/vst2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Platform::Vst2;

namespace
{
struct Entry
{
    std::int32_t id, inputs, outputs, synth, throws;
};

std::vector<Entry> Entries()
{
    std::vector<Entry> entries;
    const char* text = std::getenv("TESSALINE_SCAN_FIXTURE");
    std::string list = text ? text : "64667232:2:2:0";
    std::size_t from = 0;
    while (from <= list.size())
    {
        std::size_t to = list.find(',', from);
        if (to == std::string::npos) to = list.size();
        unsigned id = 0;
        int inputs = 0, outputs = 0, synth = 0, throws = 0;
        if (std::sscanf(list.substr(from, to - from).c_str(), "%x:%d:%d:%d:%d", &id, &inputs, &outputs, &synth,
                        &throws) >= 4)
            entries.push_back({std::int32_t(id), inputs, outputs, synth, throws});
        from = to + 1;
    }
    return entries;
}

struct Instance
{
    AEffect effect{};
    Entry entry{};
    std::size_t shellNext = 0;
    bool shell = false;
};

intptr_t Dispatch(AEffect* effect, std::int32_t opcode, std::int32_t, intptr_t, void* ptr, float)
{
    Instance& self = *static_cast<Instance*>(effect->object);
    char* text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case effOpen:
        if (self.entry.throws == 1) throw std::runtime_error("the plug-in refuses to open");
        return 0;
    case effClose:
    {
        static int closed = 0;
        if (self.entry.throws == 2 && ++closed == 2) std::abort();
    }
        if (!self.shell) delete &self;
        return 0;
    case effGetPlugCategory:
        return self.shell ? kPlugCategShell : 1;
    case effShellGetNextPlugin:
    {
        const std::vector<Entry> entries = Entries();
        if (self.shellNext >= entries.size()) return 0;
        const Entry& next = entries[self.shellNext++];
        if (text) std::snprintf(text, 64, "Fixture %08x", unsigned(next.id));
        return next.id;
    }
    case effGetEffectName:
    case effGetProductString:
        if (text) std::snprintf(text, 32, "Fixture %08x", unsigned(self.entry.id));
        return 1;
    case effGetVendorString:
        if (text) std::strcpy(text, "Scan Fixture");
        return 1;
    case effGetVstVersion:
        return 2400;
    case effCanDo:
        return text && std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : 0;
    default:
        return 0;
    }
}

void Process(AEffect*, float**, float**, std::int32_t) {}
void SetParameter(AEffect*, std::int32_t, float) {}
float GetParameter(AEffect*, std::int32_t) { return 0.0f; }
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    const std::vector<Entry> entries = Entries();
    if (entries.empty()) return nullptr;
    const std::int32_t wanted = std::int32_t(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
    // Hosts often leave the shell that lists the plug-ins open: it is static.
    static Instance shell;
    const bool isShell = entries.size() > 1 && wanted == 0;
    Instance* self = isShell ? &shell : new Instance();
    self->shell = isShell;
    self->shellNext = 0;
    self->entry = entries.front();
    for (const Entry& entry : entries)
        if (entry.id == wanted) self->entry = entry;
    AEffect& effect = self->effect;
    effect.magic = kEffectMagic;
    effect.dispatcher = &Dispatch;
    effect.process = &Process;
    effect.processReplacing = &Process;
    effect.setParameter = &SetParameter;
    effect.getParameter = &GetParameter;
    effect.numInputs = self->entry.inputs;
    effect.numOutputs = self->entry.outputs;
    effect.flags = effFlagsCanReplacing | (self->entry.synth ? effFlagsIsSynth : 0);
    effect.uniqueID = self->entry.id;
    effect.version = 1;
    effect.ioRatio = 1.0f;
    effect.object = self;
    return &effect;
}
