#pragma once
// The recording VST2 plug-in the adapter tests load: what it answers is set through the
// control block it exports ("FixtureControl"), and it records what the host called.
#include "platform/vst/vst2.h"

#include <atomic>
#include <cstdint>

namespace Testing::Vst2Fixture
{
struct Call
{
    std::int32_t opcode;
    std::int32_t index;
    intptr_t value;
    float opt;
};

struct Control
{
    // Answers.
    std::int32_t magic = Platform::Vst2::kEffectMagic;
    bool noEffect = false;
    bool throwInEntry = false;
    std::int32_t version = 2400;
    std::int32_t flags = Platform::Vst2::effFlagsCanReplacing;
    std::int32_t numInputs = 2, numOutputs = 2, numParams = 4, numPrograms = 0;
    std::int32_t uniqueID = 0x5A4D5832;
    std::int32_t initialDelay = 0;
    std::int32_t category = 1;
    intptr_t canReceiveMidi = 1, canSendMidi = 0;
    // A shell lists these ids, then 0; with repeatShell it never stops.
    std::int32_t shellIds[8] = {};
    std::int32_t shellCount = 0;
    bool repeatShell = false;
    char effectName[80] = "Fixture";
    char vendor[80] = "Fixture Vendor";
    char product[80] = "";
    // effGetChunk answers: index 0 bank, 1 program.
    unsigned char chunk[2][16] = {};
    std::int32_t chunkSize[2] = {0, 0};
    // A bank chunk of the caller's, answered in place of chunk[0] when set.
    const unsigned char* bigChunk = nullptr;
    std::int32_t bigChunkSize = 0;
    // MIDI the plug-in sends from its next process call.
    Platform::Vst2::VstMidiEvent send[64] = {};
    std::int32_t sendCount = 0;
    float gain = 1.0f;

    // Records.
    std::atomic<std::int32_t> calls{0};
    Call log[4096] = {};
    std::atomic<std::int32_t> instances{0};
    Platform::Vst2::AEffect* last = nullptr;
    Platform::Vst2::HostCallback host = nullptr;
    float params[1024] = {};
    // The parent window effEditOpen was given.
    void* editorParent = nullptr;
    std::atomic<std::int32_t> setParameters{0};
    // The events of the last effProcessEvents.
    Platform::Vst2::VstMidiEvent received[64] = {};
    std::int32_t receivedCount = 0;
    std::int32_t processEventsCalls = 0;
    // What audioMasterGetTime showed in the last process call.
    Platform::Vst2::VstTimeInfo time = {};
    bool sawTime = false;
    std::int32_t processCalls = 0;
    std::int32_t lastFrames = 0;
    // The chunk effSetChunk got.
    unsigned char restored[64] = {};
    intptr_t restoredSize = -1;
    // FNV-1a over every byte effSetChunk got.
    std::uint64_t restoredHash = 0;
    std::int32_t restoredIndex = -1;
    // Host answers asked during effOpen.
    intptr_t timeDuringOpen = -1, rateDuringOpen = -1;
    char hostVendor[80] = {}, hostProduct[80] = {};
    // The editor's size effEditGetRect answers.
    std::int16_t editorWidth = 561, editorHeight = 107;
    // A host call the plug-in makes inside effClose (-1: none), with its index and opt.
    std::int32_t closeCall = -1, closeIndex = 0;
    float closeOpt = 0.0f;
    intptr_t closeAnswer = -1;
};

using ControlProc = Control* (*)();
} // namespace Testing::Vst2Fixture
