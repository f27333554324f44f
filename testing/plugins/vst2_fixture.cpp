// A VST2 plug-in of our own for the adapter tests: it answers from its control block and
// records every dispatcher call. Its audio path copies input to output times the gain.
#include "testing/plugins/vst2_fixture.h"

#include <cstring>
#include <new>
#include <stdexcept>

using namespace Platform::Vst2;
using Testing::Vst2Fixture::Control;

namespace
{
// Hands a host effects that answer opcodes from one shared control block and write what they were
// called with back into it. Entry stores the host callback and copies settings such as magic,
// flags and channel counts into the effect, so a test sets those before it calls the entry.
// Dispatch and the parameter and audio functions read the block anew at each call. All effects
// share the block, so parameters and records are not kept per instance.
Control g_control;

void Record(std::int32_t opcode, std::int32_t index, intptr_t value, float opt)
{
    // fetch_add gives each caller its own slot, so calls from two threads never write the same
    // entry. The count runs on when the log is full: after 5000 calls, calls is 5000 and the log
    // holds the first 4096.
    const std::int32_t at = g_control.calls.fetch_add(1);
    if (at < 4096) g_control.log[at] = {opcode, index, value, opt};
}

void CopyText(void* ptr, const char* text)
{
    if (ptr) std::strcpy(static_cast<char*>(ptr), text);
}

// Static because effEditGetRect gives the host a pointer to it, which must stay valid after
// Dispatch returns.
ERect g_rect = {};

intptr_t Dispatch(AEffect* effect, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt)
{
    Record(opcode, index, value, opt);
    Control& c = g_control;
    switch (opcode)
    {
    case effOpen:
        // The host is called back before effOpen returns, so it must be ready to answer by then.
        // Both results start at -1, which tells "never opened" from an answer of 0.
        c.timeDuringOpen = c.host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f);
        c.rateDuringOpen = c.host(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
        c.host(effect, audioMasterGetVendorString, 0, 0, c.hostVendor, 0.0f);
        c.host(effect, audioMasterGetProductString, 0, 0, c.hostProduct, 0.0f);
        return 0;
    case effEditOpen:
        c.editorParent = ptr;
        return 1;
    case effClose:
        // Runs before the effect is cleared, so the host still finds a whole effect if it looks at
        // it during this call.
        if (c.closeCall >= 0) c.closeAnswer = c.host(effect, c.closeCall, c.closeIndex, 0, nullptr, c.closeOpt);
        --c.instances;
        // Closing an older effect leaves last on the newer one.
        if (c.last == effect) c.last = nullptr;
        *effect = AEffect{};
        return 0;
    case effGetParamName:
        if (ptr) std::snprintf(static_cast<char*>(ptr), 16, "Param %d", index);
        return 0;
    case effGetParamDisplay:
        // The mask wraps the index into the 1024 slots: 1024 reads slot 0 and -1 reads slot 1023.
        if (ptr) std::snprintf(static_cast<char*>(ptr), 16, "%.2f", double(c.params[index & 1023]));
        return 0;
    case effGetProgramName:
        CopyText(ptr, "Current");
        return 0;
    case effGetProgramNameIndexed:
        if (ptr) std::snprintf(static_cast<char*>(ptr), 16, "Program %d", index);
        return 1;
    case effGetVstVersion:
        return c.version;
    case effGetPlugCategory:
        return c.category;
    case effShellGetNextPlugin:
    {
        // One id is given per call, then a 0 that also rewinds: with two ids the answers run
        // first, second, 0, first. The cursor lives outside the control block, so it is the
        // listing's end that puts it back, not FixtureReset.
        static std::int32_t next = 0;
        if (c.repeatShell) return c.shellIds[0];
        if (next < c.shellCount) return c.shellIds[next++];
        next = 0;
        return 0;
    }
    case effCanDo:
        if (ptr && std::strcmp(static_cast<char*>(ptr), "receiveVstMidiEvent") == 0) return c.canReceiveMidi;
        if (ptr && std::strcmp(static_cast<char*>(ptr), "sendVstMidiEvent") == 0) return c.canSendMidi;
        return 0;
    case effGetEffectName:
        CopyText(ptr, c.effectName);
        return 1;
    case effGetVendorString:
        CopyText(ptr, c.vendor);
        return 1;
    case effGetProductString:
        CopyText(ptr, c.product);
        return 1;
    case effGetChunk:
    {
        const int which = index == 0 ? 0 : 1;
        if (which == 0 && c.bigChunk)
        {
            *static_cast<const void**>(ptr) = c.bigChunk;
            // The host gets the test's own pointer, not a copy, so the test must keep those bytes
            // alive until the host has read them.
            return c.bigChunkSize;
        }
        *static_cast<void**>(ptr) = c.chunkSize[which] ? c.chunk[which] : nullptr;
        return c.chunkSize[which];
    }
    case effSetChunk:
        c.restoredIndex = index;
        c.restoredSize = value;
        // The hash covers the whole chunk while restored keeps at most its first 64 bytes, so a
        // 100-byte chunk can still be checked to its end. An empty chunk leaves this start value,
        // which differs from the 0 of a block that was never restored.
        c.restoredHash = 14695981039346656037ull;
        for (intptr_t i = 0; i < value; ++i)
            c.restoredHash = (c.restoredHash ^ static_cast<const unsigned char*>(ptr)[i]) * 1099511628211ull;
        std::memcpy(c.restored, ptr, std::size_t(value) < sizeof(c.restored) ? std::size_t(value) : sizeof(c.restored));
        return 0;
    case effProcessEvents:
    {
        const auto* events = static_cast<const VstEventsOf<64>*>(ptr);
        ++c.processEventsCalls;
        // Keeps the number the host stated, even above 64, though only the first 64 events are
        // copied.
        c.receivedCount = events->numEvents;
        for (std::int32_t i = 0; i < events->numEvents && i < 64; ++i)
            std::memcpy(&c.received[i], events->events[i], sizeof(VstMidiEvent));
        return 1;
    }
    case effEditGetRect:
        // The order is top, left, bottom, right, so height comes before width.
        g_rect = {0, 0, c.editorHeight, c.editorWidth};
        *static_cast<ERect**>(ptr) = &g_rect;
        return 1;
    default:
        return 0;
    }
}

// The host may set parameters from its main and its audio thread.
void SetParameter(AEffect*, std::int32_t index, float value)
{
    // The value is stored before the counter rises, so a thread that sees the new count also sees
    // the value.
    std::atomic_ref<float>(g_control.params[index & 1023]).store(value);
    ++g_control.setParameters;
}

float GetParameter(AEffect*, std::int32_t index) { return std::atomic_ref<float>(g_control.params[index & 1023]).load(); }

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames)
{
    Control& c = g_control;
    ++c.processCalls;
    c.lastFrames = frames;
    // Outputs without a matching input get the gain as a constant: with one input, two outputs and
    // a gain of 0.5, the second output is all 0.5.
    const std::int32_t channels = c.numOutputs;
    for (std::int32_t ch = 0; ch < channels; ++ch)
        for (std::int32_t i = 0; i < frames; ++i)
            outputs[ch][i] = ch < c.numInputs ? inputs[ch][i] * c.gain : c.gain;
    // The time is copied because the struct belongs to the host. A null answer leaves the earlier
    // time and sawTime as they were.
    if (auto* time = reinterpret_cast<VstTimeInfo*>(c.host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f)))
    {
        c.time = *time;
        c.sawTime = true;
    }
    if (c.sendCount > 0)
    {
        // The list is on the stack and points into send, so the host has to take the events during
        // the call. sendCount must stay within 64, the room in send.
        VstEventsOf<64> list{};
        list.numEvents = c.sendCount;
        for (std::int32_t i = 0; i < c.sendCount; ++i)
            list.events[i] = reinterpret_cast<VstEvent*>(&c.send[i]);
        c.host(effect, audioMasterProcessEvents, 0, 0, &list, 0.0f);
        c.sendCount = 0;
    }
}

AEffect* Entry(HostCallback host)
{
    Control& c = g_control;
    c.host = host;
    // Both refusals come after the callback is stored but before a pool slot is taken, so
    // instances and last do not change.
    if (c.throwInEntry) throw std::runtime_error("fixture");
    if (c.noEffect) return nullptr;
    // The host's version and shell id, asked as real plug-ins do.
    host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    // Effects come from a pool: a shell's effect is never closed.
    static AEffect pool[64];
    static int next = 0;
    // The 65th effect reuses the first slot, so at most 64 can be in use at once.
    AEffect* effect = &pool[next++ % 64];
    *effect = AEffect{};
    effect->magic = c.magic;
    effect->dispatcher = &Dispatch;
    effect->setParameter = &SetParameter;
    effect->getParameter = &GetParameter;
    effect->numPrograms = c.numPrograms;
    effect->numParams = c.numParams;
    effect->numInputs = c.numInputs;
    effect->numOutputs = c.numOutputs;
    effect->flags = c.flags;
    effect->initialDelay = c.initialDelay;
    effect->uniqueID = c.uniqueID;
    effect->processReplacing = &ProcessReplacing;
    ++c.instances;
    c.last = effect;
    return effect;
}
} // namespace

extern "C"
{
__attribute__((visibility("default"))) Control* FixtureControl() { return &g_control; }
__attribute__((visibility("default"))) void FixtureReset()
{
    // Rebuilt in place because the atomic members rule out assignment. The address stays the same,
    // so a pointer from FixtureControl remains good.
    g_control.~Control();
    new (&g_control) Control();
}
// The older entry name, which C++ reserves: given as the symbol's name.
__attribute__((visibility("default"))) AEffect* OlderEntry(HostCallback host) __asm__("main");
AEffect* OlderEntry(HostCallback host) { return Entry(host); }
#ifndef FIXTURE_MAIN_ONLY
__attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) { return Entry(host); }
#endif
}
