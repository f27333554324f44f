// A VST 2.4 host of its own, as another program on Linux is one: written from the published
// interface and Xlib alone, it links none of Tessaline's libraries. It loads the plug-in named
// by its argument, makes one instance (number 0), gives each instance's editor a window of its
// own on $DISPLAY and calls the open editors' idle at 25 Hz, and takes commands on its standard
// input, one a line, answering each on its standard output. Commands go to the current instance:
//   open            effEditOpen on the host's window, raised over the others
//                   -> "open <answer> <window> <width> <height>"
//   rect            effEditGetRect now -> "rect <width> <height>"
//   play <blocks> <file> [frames=512] [rate=44100] [in=0] [note=1] [ragged=0]
//                   note 69 from the first frame to the last (unless note=0), that many blocks at that
//                   rate on a thread of their own, the inputs a 1 kHz sine of amplitude `in`;
//                   with ragged=1 each block goes in calls of varied sizes, none larger than it;
//                   with paced=1 a block goes no sooner than its time, as a sound card asks;
//                   with controllers=<n>, n values of controller 1 go with the note in the first
//                   block, as hosts send a track's controller state at its start.
//                   A block size or rate other than the last goes in as hosts change it (mains
//                   off, rate, size, mains on). The outputs as 32-bit floats, channel after
//                   channel, each the whole take -> "played"
//   start ...       as play, but answers "started" at once; "wait" -> "played" once it ended
//   close           effEditClose -> "closed"
//   save <file>     effGetChunk into the file -> "saved <bytes>"
//   restore <file>  effSetChunk from the file -> "restored <answer>"
//   param <i>       -> "param <i> <value>|<name>|<display>"
//   set <i> <value> setParameter on the main thread -> "set <value read back>"
//   edits           the host's calls the plug-in made since the last ask, as "b<i>" (begin
//                   edit), "a<i>=<value>" (automate), "e<i>" (end edit), "u" (update display),
//                   "s<w>x<h>" (size window) -> "edits <list>"
//   new             another instance of the plug-in, made current -> "new <number> <flags>"
//   use <n>         makes instance n current -> "using <n>"
//   drop            effClose on the current instance as it is (its editor open or not), its
//                   window destroyed after -> "dropped <n>"
//   float           the main thread's SSE control word before the plug-in was loaded and
//                   now, in hexadecimal -> "float <before> <now>"
//   quit            effClose on each instance left, and the program ends -> "bye"
// Before the first command it answers "ready <flags>", or "failed <reason>" and ends.
// With --editor-thread after the plug-in, the editors are opened, idled and closed on a thread
// of their own, as Ardour's are, while every other call stays on the main thread.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace
{
// The published VST 2.4 layout (SysV, 64-bit).
struct AEffect;
using HostCallback = intptr_t (*)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
using Dispatcher = intptr_t (*)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
using Process = void (*)(AEffect*, float**, float**, int32_t);
using SetParameter = void (*)(AEffect*, int32_t, float);
using GetParameter = float (*)(AEffect*, int32_t);
struct AEffect
{
    int32_t magic;
    Dispatcher dispatcher;
    void* process;
    SetParameter setParameter;
    GetParameter getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    intptr_t resvd1, resvd2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void *object, *user;
    int32_t uniqueID, version;
    Process processReplacing;
    void* processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(AEffect) == 192);
struct ERect
{
    int16_t top, left, bottom, right;
};
struct VstMidiEvent
{
    int32_t type, byteSize, deltaFrames, flags, noteLength, noteOffset;
    char midiData[4];
    char detune, noteOffVelocity, reserved1, reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    void* events[2 + 127];
};

enum
{
    effOpen = 0,
    effClose = 1,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};
constexpr int32_t kMagic = 0x56737450;

::Display* g_x = nullptr;

// One instance the host made: its record, its editor's window and what it was last set to.
struct Plug
{
    AEffect* effect = nullptr;
    ::Window window = 0;
    bool open = false;
    int frames = 512;
    float rate = 44100.0f;
};
std::vector<Plug> g_plugs;
// Held by the main thread while it changes the list and by the editor thread while it reads it.
std::mutex g_plugsMutex;

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The plug-in's calls to the host, for "edits"; the audio thread may make them too.
std::mutex g_editsMutex;
std::string g_edits;
void Note(const std::string& edit)
{
    std::lock_guard<std::mutex> lock(g_editsMutex);
    g_edits += (g_edits.empty() ? "" : " ") + edit;
}

intptr_t Host(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode)
    {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return 512;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Apart");
        return 1;
    case audioMasterAutomate:
    {
        char text[64];
        std::snprintf(text, sizeof text, "a%d=%g", index, double(opt));
        Note(text);
        return 1;
    }
    case audioMasterBeginEdit: Note("b" + std::to_string(index)); return 1;
    case audioMasterEndEdit: Note("e" + std::to_string(index)); return 1;
    case audioMasterUpdateDisplay: Note("u"); return 1;
    case audioMasterSizeWindow:
        Note("s" + std::to_string(index) + "x" + std::to_string(value));
        // As hosts do: the window follows the editor's size.
    {
        std::lock_guard<std::mutex> lock(g_plugsMutex);
        for (const Plug& plug : g_plugs)
            if (plug.effect == effect && g_x && plug.window && index > 0 && value > 0)
            {
                XResizeWindow(g_x, plug.window, unsigned(index), unsigned(value));
                XFlush(g_x);
            }
        return 1;
    }
    default: return 0;
    }
}

// Commands come on a thread of their own, so that the idle calls keep their pace.
std::mutex g_mutex;
std::deque<std::string> g_commands;
std::atomic<bool> g_inputEnded{false};

void ReadCommands()
{
    char line[4096];
    while (std::fgets(line, sizeof line, stdin))
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_commands.push_back(text);
    }
    g_inputEnded = true;
}

intptr_t Call(AEffect* effect, int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f,
              int32_t index = 0)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

struct Take
{
    int blocks = 0, frames = 512, controllers = 0;
    float rate = 44100.0f, in = 0.0f;
    bool note = true, ragged = false, paced = false;
    std::string path;
};

// "play <blocks> <file> [name=value ...]"
Take ParseTake(const std::string& command)
{
    Take take;
    std::istringstream words(command);
    std::string word;
    words >> word >> take.blocks >> take.path;
    while (words >> word)
    {
        const std::size_t at = word.find('=');
        if (at == std::string::npos) continue;
        const std::string name = word.substr(0, at);
        const double value = std::atof(word.c_str() + at + 1);
        if (name == "frames") take.frames = std::max(1, int(value));
        if (name == "rate") take.rate = float(value);
        if (name == "in") take.in = float(value);
        if (name == "note") take.note = value != 0;
        if (name == "ragged") take.ragged = value != 0;
        if (name == "paced") take.paced = value != 0;
        if (name == "controllers") take.controllers = std::clamp(int(value), 0, 127);
    }
    return take;
}

void Play(AEffect* effect, const Take& take)
{
    const std::size_t frames = std::size_t(take.frames);
    std::vector<std::vector<float>> outputs(std::size_t(std::max(effect->numOutputs, 1)), std::vector<float>(frames));
    std::vector<std::vector<float>> inputs(std::size_t(std::max(effect->numInputs, 1)), std::vector<float>(frames));
    std::vector<std::vector<float>> played(outputs.size());
    const double pi = std::acos(-1.0);
    // Pieces of a ragged block, as hosts split at loop points and automation.
    const int pieces[] = {1, 7, 61, 200, 511, 3};
    std::size_t piece = 0;
    long long frame = 0;
    const auto begun = std::chrono::steady_clock::now();
    for (int block = 0; block < take.blocks; ++block)
    {
        if (take.paced)
            std::this_thread::sleep_until(begun + std::chrono::duration<double>(double(frame) / double(take.rate)));
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float x = take.in * float(std::sin(2 * pi * 1000.0 * double(frame + (long long)i) / double(take.rate)));
            for (auto& channel : inputs)
                channel[i] = x;
        }
        frame += (long long)frames;
        // The note's release in the take's last frame, as a player's key goes up.
        const bool on = block == 0, off = block == take.blocks - 1;
        if (take.note && (on || off))
        {
            VstMidiEvent notes[2 + 127]{};
            VstEvents events{};
            for (VstMidiEvent& note : notes)
            {
                note.type = 1;
                note.byteSize = sizeof note;
                note.midiData[1] = 69;
            }
            notes[0].midiData[0] = char(0x90);
            notes[0].midiData[2] = 100;
            notes[1].midiData[0] = char(0x80);
            notes[1].deltaFrames = int32_t(frames) - 1;
            if (on) events.events[events.numEvents++] = &notes[0];
            for (int c = 0; on && c < take.controllers; ++c)
            {
                VstMidiEvent& controller = notes[2 + c];
                controller.midiData[0] = char(0xB0);
                controller.midiData[1] = 1;
                controller.midiData[2] = char(c);
                events.events[events.numEvents++] = &controller;
            }
            if (off) events.events[events.numEvents++] = &notes[1];
            Call(effect, effProcessEvents, 0, &events);
        }
        for (std::size_t done = 0; done < frames;)
        {
            std::size_t size = frames - done;
            if (take.ragged) size = std::min(size, std::size_t(pieces[piece++ % std::size(pieces)]));
            std::vector<float*> in, out;
            for (auto& c : inputs)
                in.push_back(c.data() + done);
            for (auto& c : outputs)
                out.push_back(c.data() + done);
            effect->processReplacing(effect, in.data(), out.data(), int32_t(size));
            done += size;
        }
        for (std::size_t c = 0; c < outputs.size(); ++c)
            played[c].insert(played[c].end(), outputs[c].begin(), outputs[c].end());
    }
    if (FILE* file = std::fopen(take.path.c_str(), "wb"))
    {
        for (const auto& channel : played)
            std::fwrite(channel.data(), sizeof(float), channel.size(), file);
        std::fclose(file);
    }
}

// The editor thread: it runs the tasks the main thread hands it, each while the main thread
// waits, then idles the open editors, 25 times a second.
bool g_editorThread = false;
std::mutex g_editorMutex;
std::condition_variable g_editorDone;
std::deque<std::function<void()>> g_editorTasks;
std::vector<AEffect*> g_idled;
bool g_editorQuit = false;

void EditorLoop()
{
    auto next = std::chrono::steady_clock::now();
    for (;;)
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(g_editorMutex);
            if (g_editorQuit) return;
            tasks.swap(g_editorTasks);
        }
        for (auto& task : tasks)
            task();
        std::vector<AEffect*> idled;
        {
            std::lock_guard<std::mutex> lock(g_editorMutex);
            idled = g_idled;
        }
        for (AEffect* effect : idled)
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
    }
}

// Runs the task where the editors live and waits for it.
void OnEditorThread(const std::function<void()>& task)
{
    if (!g_editorThread)
    {
        task();
        return;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(g_editorMutex);
    g_editorTasks.push_back(
        [&]
        {
            task();
            std::lock_guard<std::mutex> ended(g_editorMutex);
            done = true;
            g_editorDone.notify_all();
        });
    g_editorDone.wait(lock, [&] { return done; });
}
void Idled(AEffect* effect, bool idled)
{
    std::lock_guard<std::mutex> lock(g_editorMutex);
    g_idled.erase(std::remove(g_idled.begin(), g_idled.end(), effect), g_idled.end());
    if (idled) g_idled.push_back(effect);
}

// The instance: made, opened, at the rate and size hosts start with.
AEffect* Make(AEffect* (*entry)(HostCallback))
{
    AEffect* effect = entry ? entry(&Host) : nullptr;
    if (!effect || effect->magic != kMagic) return nullptr;
    Call(effect, effOpen);
    Call(effect, effSetSampleRate, 0, nullptr, 44100.0f);
    Call(effect, effSetBlockSize, 512);
    Call(effect, effMainsChanged, 1);
    std::lock_guard<std::mutex> lock(g_plugsMutex);
    g_plugs.push_back({effect, 0, false, 512, 44100.0f});
    return effect;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        Say("failed usage: foreign_host <plug-in>");
        return 2;
    }
    g_editorThread = argc > 2 && std::strcmp(argv[2], "--editor-thread") == 0;
    // The editor thread's size requests come to the host's window from there.
    if (g_editorThread) XInitThreads();
    g_x = XOpenDisplay(nullptr);
    if (!g_x)
    {
        Say("failed no display");
        return 1;
    }
    // A plug-in has no business changing how its host's threads compute.
    const unsigned floatMode = _mm_getcsr();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        Say(std::string("failed ") + dlerror());
        return 1;
    }
    using Entry = AEffect* (*)(HostCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<Entry>(dlsym(library, "main"));
    AEffect* first = Make(entry);
    if (!first)
    {
        Say("failed no effect");
        return 1;
    }
    Say("ready " + std::to_string(first->flags));
    std::size_t current = 0;

    std::thread reader(ReadCommands);
    reader.detach();
    std::thread editors;
    if (g_editorThread) editors = std::thread(EditorLoop);
    auto rect = [&](AEffect* effect)
    {
        ERect* r = nullptr;
        if (Call(effect, effEditGetRect, 0, &r) != 1 || !r) return std::string("0 0");
        return std::to_string(r->right - r->left) + " " + std::to_string(r->bottom - r->top);
    };
    auto idle = [&]
    {
        if (g_editorThread) return;
        for (Plug& plug : g_plugs)
            if (plug.effect && plug.open) Call(plug.effect, effEditIdle);
    };
    // The take on its own thread, while the main thread keeps the editors' pace.
    std::unique_ptr<std::thread> audio;
    std::atomic<bool> done{false};
    bool waiting = false;
    auto start = [&](Plug& plug, const Take& take)
    {
        if (take.frames != plug.frames || take.rate != plug.rate)
        {
            Call(plug.effect, effMainsChanged, 0);
            Call(plug.effect, effSetSampleRate, 0, nullptr, take.rate);
            Call(plug.effect, effSetBlockSize, take.frames);
            Call(plug.effect, effMainsChanged, 1);
            plug.frames = take.frames;
            plug.rate = take.rate;
        }
        done = false;
        AEffect* effect = plug.effect;
        audio = std::make_unique<std::thread>(
            [effect, take, &done]
            {
                Play(effect, take);
                done = true;
            });
    };
    auto finish = [&]
    {
        if (!audio) return;
        audio->join();
        audio.reset();
        Say("played");
    };
    auto next = std::chrono::steady_clock::now();
    for (;;)
    {
        std::string command;
        bool queued = false, ended = false;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (!waiting && !g_commands.empty())
            {
                command = g_commands.front();
                g_commands.pop_front();
            }
            queued = !g_commands.empty();
            // Read with the queue: the reader queues its last line before it says the input ended.
            ended = g_inputEnded;
        }
        if (waiting && done)
        {
            waiting = false;
            finish();
        }
        Plug* plug = current < g_plugs.size() && g_plugs[current].effect ? &g_plugs[current] : nullptr;
        std::istringstream words(command);
        std::string verb;
        words >> verb;
        if (!plug && !verb.empty() && verb != "new" && verb != "use" && verb != "quit")
            Say("none " + verb);
        else if (verb == "open")
        {
            // Sized as the plug-in says before it opens, as hosts do.
            int width = 0, height = 0;
            std::sscanf(rect(plug->effect).c_str(), "%d %d", &width, &height);
            const int screen = DefaultScreen(g_x);
            if (!plug->window)
            {
                plug->window = XCreateSimpleWindow(g_x, RootWindow(g_x, screen), 0, 0, unsigned(width > 0 ? width : 100),
                                                   unsigned(height > 0 ? height : 100), 0, 0, 0x203040);
                XStoreName(g_x, plug->window, "Foreign Host");
                XMapWindow(g_x, plug->window);
                XSync(g_x, False);
            }
            else
            {
                // Brought to the front, as a window manager raises the window a host shows; the
                // windows all start at the screen's corner.
                XRaiseWindow(g_x, plug->window);
                XSync(g_x, False);
            }
            intptr_t answer = 0;
            OnEditorThread(
                [&]
                {
                    answer = Call(plug->effect, effEditOpen, 0, reinterpret_cast<void*>(plug->window));
                    if (g_editorThread) Idled(plug->effect, true);
                });
            plug->open = true;
            Say("open " + std::to_string(answer) + " " + std::to_string(plug->window) + " " + rect(plug->effect));
        }
        else if (verb == "rect")
            Say("rect " + rect(plug->effect));
        else if (verb == "float")
        {
            char text[64];
            std::snprintf(text, sizeof text, "float %x %x", floatMode, _mm_getcsr());
            Say(text);
        }
        else if (verb == "play" || verb == "start")
        {
            finish();
            start(*plug, ParseTake(command));
            if (verb == "play")
                waiting = true;
            else
                Say("started");
        }
        else if (verb == "wait")
            waiting = audio != nullptr;
        else if (verb == "close")
        {
            OnEditorThread(
                [&]
                {
                    if (g_editorThread) Idled(plug->effect, false);
                    Call(plug->effect, effEditClose);
                });
            plug->open = false;
            Say("closed");
        }
        else if (verb == "save")
        {
            std::string path;
            words >> path;
            void* data = nullptr;
            const intptr_t size = Call(plug->effect, effGetChunk, 0, &data);
            std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), data ? std::streamsize(size) : 0);
            Say("saved " + std::to_string(size));
        }
        else if (verb == "restore")
        {
            std::string path;
            words >> path;
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
            Say("restored " + std::to_string(Call(plug->effect, effSetChunk, intptr_t(bytes.size()), bytes.data())));
        }
        else if (verb == "param")
        {
            int index = 0;
            words >> index;
            char name[64] = {}, display[64] = {};
            Call(plug->effect, effGetParamName, 0, name, 0.0f, index);
            Call(plug->effect, effGetParamDisplay, 0, display, 0.0f, index);
            char value[32];
            std::snprintf(value, sizeof value, "%g", double(plug->effect->getParameter(plug->effect, index)));
            Say("param " + std::to_string(index) + " " + value + "|" + name + "|" + display);
        }
        else if (verb == "set")
        {
            int index = 0;
            float value = 0;
            words >> index >> value;
            plug->effect->setParameter(plug->effect, index, value);
            char text[32];
            std::snprintf(text, sizeof text, "%g", double(plug->effect->getParameter(plug->effect, index)));
            Say(std::string("set ") + text);
        }
        else if (verb == "edits")
        {
            std::lock_guard<std::mutex> lock(g_editsMutex);
            Say("edits " + g_edits);
            g_edits.clear();
        }
        else if (verb == "new")
        {
            AEffect* effect = Make(entry);
            current = g_plugs.size() - 1;
            Say(effect ? "new " + std::to_string(current) + " " + std::to_string(effect->flags) : "failed no effect");
        }
        else if (verb == "use")
        {
            words >> current;
            Say("using " + std::to_string(current));
        }
        else if (verb == "drop")
        {
            // Out of the editor thread's hands first, as a host stops idling what it ends.
            OnEditorThread([&] { Idled(plug->effect, false); });
            Call(plug->effect, effClose);
            std::lock_guard<std::mutex> lock(g_plugsMutex);
            plug->effect = nullptr;
            plug->open = false;
            if (plug->window) XDestroyWindow(g_x, plug->window);
            plug->window = 0;
            XSync(g_x, False);
            Say("dropped " + std::to_string(current));
        }
        else if (verb == "quit" || (command.empty() && !waiting && !queued && ended))
        {
            finish();
            if (editors.joinable())
            {
                {
                    std::lock_guard<std::mutex> lock(g_editorMutex);
                    g_editorQuit = true;
                }
                editors.join();
            }
            for (Plug& each : g_plugs)
                if (each.effect) Call(each.effect, effClose);
            Say("bye");
            break;
        }
        // The host's own events, then the plug-ins' turn, 25 times a second.
        while (XPending(g_x))
        {
            XEvent event;
            XNextEvent(g_x, &event);
        }
        idle();
        next += std::chrono::milliseconds(40);
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_for(next - now);
        else
            next = now;
    }
    for (const Plug& plug : g_plugs)
        if (plug.window) XDestroyWindow(g_x, plug.window);
    XCloseDisplay(g_x);
    std::fflush(stdout);
    // The plug-in stays loaded, as hosts keep libraries to the end; the process ends here.
    _exit(0);
}
