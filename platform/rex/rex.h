#pragma once
#include <cstdint>
#include <string>

// The binary interface of the REX loop library, a closed library of another firm loaded at run
// time, as far as the loader uses it. There is no Linux build of it: where no library is
// installed, REX loading is unavailable. Tests load a small library of our own with the same
// entry points (platform/rex/test_library).
namespace Platform::Rex
{
using Handle = void*;

// Error codes; 1 is success.
enum Error : std::int32_t
{
    kNoError = 1,
    kOperationAbortedByUser = 2,
    kNoCreatorInfoAvailable = 3,
    kOutOfMemory = 105,
    kFileCorrupt = 106,
    kREX2FileTooNew = 107,
    kFileHasZeroLoopLength = 108,
    kDLLNotInitialized = 200,
    kDLLAlreadyInitialized = 201,
    kInvalidHandle = 202,
    kInvalidSize = 203,
    kInvalidArgument = 204,
    kInvalidSlice = 205,
    kInvalidSampleRate = 206,
    kBufferTooSmall = 207,
    kIsBeingPreviewed = 208,
    kNotBeingPreviewed = 209,
    kInvalidTempo = 210,
    kUndefined = 666,
};

// The loop's description, asked for with its size (36). Tempos are in thousandths of a beat
// per minute, lengths and positions in ticks of 1/15360 beat.
struct Info
{
    std::int32_t channels;
    std::int32_t reserved0;
    std::int32_t sliceCount;
    std::int32_t reserved1;
    std::int32_t tempo;
    std::int32_t length;
    std::int32_t reserved2[3];
};
static_assert(sizeof(Info) == 36);

struct SliceInfo
{
    std::int32_t position;
    std::int32_t reserved;
};
static_assert(sizeof(SliceInfo) == 8);

inline constexpr std::int32_t kTicksPerBeat = 15360;

using InitializeDLL = Error (*)();
using UninitializeDLL = void (*)();
using Create = Error (*)(Handle* handle, const char* bytes, std::int32_t size, void* callback, void* user);
using Delete = void (*)(Handle* handle);
using SetOutputSampleRate = Error (*)(Handle handle, std::int32_t rate);
using GetInfo = Error (*)(Handle handle, std::int32_t size, Info* info);
using StartPreview = Error (*)(Handle handle);
using SetPreviewTempo = Error (*)(Handle handle, std::int32_t tempo);
using RenderPreviewBatch = Error (*)(Handle handle, std::int32_t frames, float* channels[2]);
using StopPreview = Error (*)(Handle handle);
using GetSliceInfo = Error (*)(Handle handle, std::int32_t slice, std::int32_t size, SliceInfo* info);
using RenderSlice = Error (*)(Handle handle, std::int32_t slice, std::int32_t frames, float* channels[2]);

// The exported names, in the order of the loader's table.
inline constexpr const char* kEntryPoints[12] = {
    "REXInitializeDLL", "REXUninitializeDLL", "REXCreate",          "REXDelete",
    "REXSetOutputSampleRate", "REXGetInfo",  "REXStartPreview",    "REXSetPreviewTempo",
    "REXRenderPreviewBatch",  "REXStopPreview", "REXGetSliceInfo", "REXRenderSlice",
};

// Where the library is found below its folder.
inline constexpr const char* kLibraryFile = "REX Shared Library.framework/Versions/Current/REX Shared Library";

// A library is code run with the user's rights: only files and folders that no other user can
// change are loaded. Checks the file (through links) and every folder from the trusted folder
// (included) down to it: each must be owned by root or by this user and writable by neither
// group nor others. The folder must contain the file's path. False with the reason when not.
bool IsSafeToLoad(const std::string& folder, const std::string& file, std::string& reason);
} // namespace Platform::Rex
