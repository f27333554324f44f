#pragma once
// The recording VST3 module the adapter tests load: two audio classes and two controller
// classes, answering from the control block it exports ("FixtureControl") and recording what
// the host called.
#include "platform/vst/vst3.h"

#include <atomic>

namespace Testing::Vst3Fixture
{
using namespace Platform::Vst3;

// Class ids as the factory gives them.
inline constexpr Iid kAudioA{0x11111111, 0x22223333, 0x44445555, 0x66667777};
inline constexpr Iid kAudioB{0x0A0B0C0D, 0x0E0F1011, 0x12131415, 0x16171819};
inline constexpr Iid kControllerFirst{0xC0000001, 0, 0, 1};
inline constexpr Iid kControllerNamed{0xC0000002, 0, 0, 2};

struct Change
{
    ParamID id;
    ParamValue value;
};

struct Control
{
    // Answers.
    bool moduleEntry = true;
    bool singleObject = false;
    bool noController = false;
    bool nameController = true; // getControllerClassId answers the second controller class
    bool midiMapping = true;
    int32 audioInputs[2] = {2, 1};
    int32 audioOutputs[2] = {2, 0};
    int32 eventInputs = 1, eventOutputs = 1;
    int32 parameters = 4;
    uint32 latency = 480;
    char subCategories[128] = "Fx|Instrument|Synth";
    unsigned char state[8] = {};
    int32 stateSize = 0;
    // Events the plug-in adds to the output list in its next process call.
    Event send[300] = {};
    int32 sendCount = 0;

    // Records.
    std::atomic<int32> moduleEntries{0}, moduleExits{0};
    int32 componentTerminates = 0, controllerTerminates = 0, connects = 0, disconnects = 0;
    int32 controllerCreated = -1; // 0 first class, 1 named class, 2 the component itself
    int32 activations = 0, processingOn = 0, processCalls = 0;
    unsigned char restored[16] = {};
    int32 restoredSize = -1;
    unsigned char componentState[16] = {};
    int32 componentStateSize = -1;
    ProcessContext context = {};
    Event received[300] = {};
    int32 receivedCount = 0;
    int32 outOfRange = kResultOk; // getEvent at the count
    Change changes[300] = {};
    int32 changeCount = 0;
    tresult lastAdd = kResultOk;
    int32 addedFalse = 0;
    double normalized[512] = {};
    int32 numInputs = 0, numOutputs = 0;
    float firstOutput = 0.0f;
    FUnknown* host = nullptr;
    IComponentHandler* handler = nullptr;
};

using ControlProc = Control* (*)();
} // namespace Testing::Vst3Fixture
