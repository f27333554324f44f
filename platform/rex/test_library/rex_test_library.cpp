/*
 * Implements the REX entry points over a small loop parsed from "TREX" bytes. The handle is a
 * pointer to a heap Loop that REXCreate makes and REXDelete frees. Calls record what they were
 * asked in the shared g_state, and a loop can name one step that answers with an error code of its
 * choice. A preview must be started before batches are rendered, and each batch continues where
 * the last one ended.
 */
#include "platform/rex/rex.h"
#include "platform/rex/test_library/rex_test_library.h"

#include <cstring>
#include <vector>

namespace
{
using namespace Platform::Rex;

RexTest::State g_state;

struct Loop
{
    Info info{};
    std::int32_t failStep = 0, failCode = 1;
    std::vector<std::int32_t> slices;
    std::uint32_t cursor = 0;
    bool previewing = false;
};

Error Fails(const Loop& loop, RexTest::Step step)
{
    // Most callers ask this after doing their work, so a step told to fail still leaves its
    // effects: REXStartPreview, for one, has already begun the preview.
    return loop.failStep == step ? static_cast<Error>(loop.failCode) : kNoError;
}

std::int32_t Word(const char* bytes, std::int32_t at)
{
    std::uint32_t v = 0;
    // Goes from the highest byte down, so the bytes 01 02 00 00 give 0x0201, which is 513. Without
    // the unsigned cast, a byte of 0x80 or more could be sign-extended and overwrite the higher
    // bits.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<std::int32_t>(v);
}
} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT RexTest::State* REXTestState() { return &g_state; }

EXPORT Error REXInitializeDLL()
{
    ++g_state.initialised;
    return kNoError;
}

EXPORT void REXUninitializeDLL() { ++g_state.uninitialised; }

EXPORT Error REXCreate(Handle* handle, const char* bytes, std::int32_t size, void*, void*)
{
    *handle = nullptr;
    // The fixed part is 28 bytes: four for the tag and six values of four bytes each.
    if (size < 28 || std::memcmp(bytes, "TREX", 4) != 0) return kFileCorrupt;
    auto* loop = new Loop;
    loop->info.channels = Word(bytes, 4);
    loop->info.tempo = Word(bytes, 8);
    loop->info.length = Word(bytes, 12);
    loop->info.sliceCount = Word(bytes, 16);
    loop->failStep = Word(bytes, 20);
    loop->failCode = Word(bytes, 24);
    if (loop->info.sliceCount < 0 || size < 28 + 4 * loop->info.sliceCount)
    {
        delete loop;
        return kFileCorrupt;
    }
    for (std::int32_t i = 0; i < loop->info.sliceCount; ++i)
        loop->slices.push_back(Word(bytes, 28 + 4 * i));
    // This has to wait until the step and code are parsed. The handle stays null and the loop is
    // not counted as created, so the created and deleted counts can still match.
    if (const Error e = Fails(*loop, RexTest::kCreate); e != kNoError)
    {
        delete loop;
        return e;
    }
    ++g_state.created;
    *handle = loop;
    return kNoError;
}

EXPORT void REXDelete(Handle* handle)
{
    // A null handle is not counted, and deleting null does nothing. The caller's handle is
    // cleared, so a second call through the same variable has no effect.
    if (*handle) ++g_state.deleted;
    delete static_cast<Loop*>(*handle);
    *handle = nullptr;
}

EXPORT Error REXSetOutputSampleRate(Handle handle, std::int32_t rate)
{
    if (!handle) return kInvalidHandle;
    g_state.outputRate = rate;
    return Fails(*static_cast<Loop*>(handle), RexTest::kSetOutputSampleRate);
}

EXPORT Error REXGetInfo(Handle handle, std::int32_t size, Info* info)
{
    if (!handle) return kInvalidHandle;
    if (size != sizeof(Info)) return kInvalidSize;
    *info = static_cast<Loop*>(handle)->info;
    return Fails(*static_cast<Loop*>(handle), RexTest::kGetInfo);
}

EXPORT Error REXStartPreview(Handle handle)
{
    if (!handle) return kInvalidHandle;
    auto& loop = *static_cast<Loop*>(handle);
    loop.previewing = true;
    // A restarted preview begins again at frame 0.
    loop.cursor = 0;
    return Fails(loop, RexTest::kStartPreview);
}

EXPORT Error REXSetPreviewTempo(Handle handle, std::int32_t tempo)
{
    if (!handle) return kInvalidHandle;
    g_state.previewTempo = tempo;
    return Fails(*static_cast<Loop*>(handle), RexTest::kSetPreviewTempo);
}

EXPORT Error REXRenderPreviewBatch(Handle handle, std::int32_t frames, float* channels[2])
{
    if (!handle) return kInvalidHandle;
    auto& loop = *static_cast<Loop*>(handle);
    if (!loop.previewing) return kNotBeingPreviewed;
    if (frames < 0 || frames > 65535) return kBufferTooSmall;
    // The atomic increment gives each batch its own index, even across threads. The first eight
    // sizes are kept; later batches are only counted.
    if (const std::int32_t n = g_state.batches++; n < 8) g_state.batchFrames[n] = frames;
    if (!channels[1]) ++g_state.monoBatches;
    // A failing batch has been counted by now, but it writes no samples and leaves the cursor in
    // place.
    if (const Error e = Fails(loop, RexTest::kRenderPreviewBatch); e != kNoError) return e;
    for (std::int32_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < 2; ++c)
            if (channels[c]) channels[c][i] = RexTest::Signal(loop.cursor + i, c);
    // Two batches of 100 frames thus render frames 0 to 99 and then 100 to 199.
    loop.cursor += static_cast<std::uint32_t>(frames);
    return kNoError;
}

EXPORT Error REXStopPreview(Handle handle)
{
    if (!handle) return kInvalidHandle;
    static_cast<Loop*>(handle)->previewing = false;
    ++g_state.stopped;
    return kNoError;
}

EXPORT Error REXGetSliceInfo(Handle handle, std::int32_t slice, std::int32_t size, SliceInfo* info)
{
    if (!handle) return kInvalidHandle;
    auto& loop = *static_cast<Loop*>(handle);
    if (size != sizeof(SliceInfo)) return kInvalidSize;
    if (slice < 0 || slice >= loop.info.sliceCount) return kInvalidSlice;
    info->position = loop.slices[static_cast<std::size_t>(slice)];
    info->reserved = 0;
    return kNoError;
}

EXPORT Error REXRenderSlice(Handle, std::int32_t, std::int32_t, float*[2]) { return kUndefined; }
