#pragma once
// The product hooks of the wrapper's test plug-ins: a client that records what the wrapper
// calls and answers from a script. The plug-in exports "RecorderControl".
#include "strova/system/osx/audio_plugin.h"

#include <cstdint>

namespace Testing::VstRecorder
{
struct Control
{
    // Script.
    char parameterName[96] = "Cutoff Frequency";
    float value = 0.5f;
    unsigned char chunk[1200] = {};
    std::uint32_t chunkSize = 0;
    // Events the client sends from its next block.
    Strova::System::AudioPlugin::Event send[80] = {};
    std::uint32_t sendCount = 0;
    // Sends those events from every block, not only the next.
    bool sendEachBlock = false;
    // Writes each output sample as the count of frames it processed before it, and the
    // first input into output 1.
    bool writeFrames = false;
    // The editor is a window of its own (else the null window).
    bool giveWindow = false;

    // Records.
    int configures = 0;
    int creates = 0;
    int inits = 0;
    int deinits = 0;
    int editorOpens = 0, editorCloses = 0;
    void* parentAtOpen = nullptr;
    Strova::System::AudioPlugin* host = nullptr;
    float sampleRate = 0;
    std::uint32_t bufferSize = 0, inputs = 0, outputs = 0;
    std::uint32_t setIndex = 0;
    float setValue = -1;
    std::uint32_t restoredSize = 0;
    unsigned char restored[1200] = {};
    int blocks = 0;
    Strova::System::AudioPlugin::EventBuffer lastBlock;
    Strova::System::AudioPlugin::Event received[256] = {};
    std::uint32_t receivedCount = 0;
    // The block (counted from 0) each received event came in.
    int receivedBlock[256] = {};
    // Per block: its frames, its beat position, and whether denormals were flushed.
    std::uint32_t blockFrames[64] = {};
    double blockPositions[64] = {};
    bool blockFlushed[64] = {};
    std::uint64_t framesProcessed = 0;
};
using ControlProc = Control* (*)();
// The plug-in's own host name (`RecorderPluginHost`): the host's own where the framework's
// libraries are shared (the test builds), a copy of the plug-in's own in the static builds.
using PluginHostProc = const Strova::ArrayViewOfType<const char>* (*)();
} // namespace Testing::VstRecorder
