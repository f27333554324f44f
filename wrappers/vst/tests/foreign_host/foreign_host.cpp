// A VST 2.4 host of its own, as another program on Linux is one: written from the published
// interface and Xlib alone, it links none of Tessaline's libraries. It loads the plug-in named
// by its argument, gives it a window of its own on $DISPLAY and calls the editor's idle at
// 25 Hz, and takes commands on its standard input, one a line, answering each on its standard
// output:
//   open            effEditOpen on the host's window -> "open <answer> <window> <width> <height>"
//   rect            effEditGetRect now -> "rect <width> <height>"
//   play <blocks> <file>  note 69 at the first frame, then that many blocks of 512 frames at
//                   44.1 kHz on a thread of their own; the left output as 32-bit floats -> "played"
//   close           effEditClose -> "closed"
//   quit            effClose, and the program ends -> "bye"
// Before the first command it answers "ready <flags>", or "failed <reason>" and ends.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The published VST 2.4 layout (SysV, 64-bit).
struct AEffect;
using HostCallback = intptr_t (*)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
using Dispatcher = intptr_t (*)(AEffect*, int32_t, int32_t, intptr_t, void*, float);
using Process = void (*)(AEffect*, float**, float**, int32_t);
struct AEffect
{
    int32_t magic;
    Dispatcher dispatcher;
    void* process;
    void* setParameter;
    void* getParameter;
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
    void* events[2];
};

enum
{
    effOpen = 0,
    effClose = 1,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effProcessEvents = 25,
    audioMasterVersion = 1,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
};
constexpr int32_t kFrames = 512;
constexpr int32_t kMagic = 0x56737450;

::Display* g_x = nullptr;
::Window g_window = 0;

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

intptr_t Host(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return kFrames;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Apart");
        return 1;
    case audioMasterSizeWindow:
        // As hosts do: the window follows the editor's size.
        if (g_x && g_window && index > 0 && value > 0)
        {
            XResizeWindow(g_x, g_window, unsigned(index), unsigned(value));
            XFlush(g_x);
        }
        return 1;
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

void Play(AEffect* effect, int blocks, const std::string& path)
{
    std::vector<std::vector<float>> outputs(std::size_t(std::max(effect->numOutputs, 1)), std::vector<float>(kFrames));
    std::vector<std::vector<float>> inputs(std::size_t(std::max(effect->numInputs, 1)), std::vector<float>(kFrames));
    std::vector<float*> in, out;
    for (auto& c : inputs)
        in.push_back(c.data());
    for (auto& c : outputs)
        out.push_back(c.data());
    std::vector<float> left;
    for (int block = 0; block < blocks; ++block)
    {
        if (block == 0)
        {
            VstMidiEvent on{};
            on.type = 1;
            on.byteSize = sizeof on;
            on.midiData[0] = char(0x90);
            on.midiData[1] = 69;
            on.midiData[2] = 100;
            VstEvents events{};
            events.numEvents = 1;
            events.events[0] = &on;
            effect->dispatcher(effect, effProcessEvents, 0, 0, &events, 0.0f);
        }
        effect->processReplacing(effect, in.data(), out.data(), kFrames);
        left.insert(left.end(), outputs[0].begin(), outputs[0].end());
    }
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(left.data(), sizeof(float), left.size(), file);
        std::fclose(file);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        Say("failed usage: foreign_host <plug-in>");
        return 2;
    }
    g_x = XOpenDisplay(nullptr);
    if (!g_x)
    {
        Say("failed no display");
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        Say(std::string("failed ") + dlerror());
        return 1;
    }
    using Entry = AEffect* (*)(HostCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<Entry>(dlsym(library, "main"));
    AEffect* effect = entry ? entry(&Host) : nullptr;
    if (!effect || effect->magic != kMagic)
    {
        Say("failed no effect");
        return 1;
    }
    auto call = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    { return effect->dispatcher(effect, opcode, 0, value, ptr, opt); };
    call(effOpen);
    call(effSetSampleRate, 0, nullptr, 44100.0f);
    call(effSetBlockSize, kFrames);
    call(effMainsChanged, 1);
    Say("ready " + std::to_string(effect->flags));

    std::thread reader(ReadCommands);
    reader.detach();
    auto rect = [&]
    {
        ERect* r = nullptr;
        if (call(effEditGetRect, 0, &r) != 1 || !r) return std::string("0 0");
        return std::to_string(r->right - r->left) + " " + std::to_string(r->bottom - r->top);
    };
    auto next = std::chrono::steady_clock::now();
    bool open = false;
    for (;;)
    {
        std::string command;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (!g_commands.empty())
            {
                command = g_commands.front();
                g_commands.pop_front();
            }
        }
        if (command == "open")
        {
            // Sized as the plug-in says before it opens, as hosts do.
            int width = 0, height = 0;
            std::sscanf(rect().c_str(), "%d %d", &width, &height);
            const int screen = DefaultScreen(g_x);
            g_window = XCreateSimpleWindow(g_x, RootWindow(g_x, screen), 0, 0, unsigned(width > 0 ? width : 100),
                                           unsigned(height > 0 ? height : 100), 0, 0, 0x203040);
            XStoreName(g_x, g_window, "Foreign Host");
            XMapWindow(g_x, g_window);
            XSync(g_x, False);
            const intptr_t answer = call(effEditOpen, 0, reinterpret_cast<void*>(g_window));
            open = true;
            Say("open " + std::to_string(answer) + " " + std::to_string(g_window) + " " + rect());
        }
        else if (command == "rect")
            Say("rect " + rect());
        else if (command.rfind("play ", 0) == 0)
        {
            int blocks = 0;
            char path[3000] = {};
            std::sscanf(command.c_str(), "play %d %2999s", &blocks, path);
            // The audio thread, while the main thread keeps the editor's pace.
            std::atomic<bool> done{false};
            std::thread audio(
                [&]
                {
                    Play(effect, blocks, path);
                    done = true;
                });
            while (!done)
            {
                if (open) call(effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            audio.join();
            Say("played");
        }
        else if (command == "close")
        {
            call(effEditClose);
            open = false;
            Say("closed");
        }
        else if (command == "quit" || (command.empty() && g_inputEnded))
        {
            call(effClose);
            Say("bye");
            break;
        }
        // The host's own events, then the plug-in's turn, 25 times a second.
        while (XPending(g_x))
        {
            XEvent event;
            XNextEvent(g_x, &event);
        }
        if (open) call(effEditIdle);
        next += std::chrono::milliseconds(40);
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_for(next - now);
        else
            next = now;
    }
    if (g_window) XDestroyWindow(g_x, g_window);
    XCloseDisplay(g_x);
    std::fflush(stdout);
    // The plug-in stays loaded, as hosts keep libraries to the end; the process ends here.
    _exit(0);
}
