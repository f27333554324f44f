#pragma once
#include "nimbrel/cloud_api.h"
#include "nimbrel/database.h"

#include <atomic>

// The record database that mirrors a repository of the maker's service: synchronised from the
// server's events or compiled caches, the user's changes uploaded as write actions, chunk
// files fetched on demand, file storage ("Drive") and two administrative operations.
namespace Nimbrel::Cloud
{
inline constexpr WView kNoConnection(L"No Connection");
inline constexpr WView kWriteFailed(L"Write failed");
inline constexpr WView kUploading(L"Uploading");
inline constexpr WView kCompactOk(L"Compact Ok");
inline constexpr WView kCompactFail(L"Compact FAIL");
inline constexpr WView kCompiledCachesOk(L"Compiled Caches Ok");

// A write buffer takes no further action once it holds this many bytes (64 MiB - 1,023).
inline constexpr u32 kWriteBufferLimit = 0x3FFFC01u;
// A compiled cache that announces more than this is refused.
inline constexpr u32 kCacheLimit = 0x40000000u;
// An event that adds a record takes at least this many bytes.
inline constexpr u32 kLeastEventBytes = 6;
// Appended to the table file's name: the writes the server did not take.
inline constexpr WView kUnsentSuffix(L".unsent");

class Database : public Nimbrel::Database
{
public:
    static const ObjectClass kObjectType;
    using Nimbrel::Database::Database;
    using Text = Array<char>;
    using OnText = FnOfType<void(ArrayViewOfType<const char> const&)>;
    using OnBytes = FnOfType<void(ArrayViewOfType<const u8> const&)>;
    using OnBool = FnOfType<void(bool)>;
    using LargeFileFunction = FnOfType<bool(ArrayViewOfType<const wchar_t>, float&)>;

    virtual void Compact() = 0;
    virtual void CompileCaches() = 0;
    virtual Reference<Request> UploadFile(const Text& folder, const Text& name, File::InStream input,
                                          const Callback& onDone, const Callback& onFail) = 0;
    virtual Reference<Request> DownloadFile(const Text& folder, const Text& name, File::OutStream output,
                                            const Callback& onDone, const Callback& onFail) = 0;
    virtual Reference<Request> GetURL(const Text& folder, const Text& name, const OnText& onURL,
                                      const Callback& onFail) = 0;
    virtual Reference<Request> GetHash(const Text& folder, const Text& name, const OnBytes& onHash,
                                       const Callback& onFail) = 0;
    virtual Reference<Request> RenameFile(const Text& folder, const Text& name, const Text& newName,
                                          const OnBool& onResult, const Callback& onFail) = 0;
    virtual Reference<Request> DeleteFile(const Text& folder, const Text& name, const OnBool& onResult,
                                          const Callback& onFail) = 0;
    virtual void RegisterLargeFileType(Key, const LargeFileFunction&, const FnOfType<void()>&) {}
    virtual bool DownloadLargeFile(const Text& folder, const Text& name, Key type, ArrayViewOfType<const u8>) = 0;
    virtual void OnCopyItems(u32, ArrayViewOfType<const u32>, Key, bool) = 0;

    // Writes the server refused wait, in order, in the ".unsent" file beside the table file
    // until the user sends them again through this call.
    virtual void SendUnsent() = 0;
    virtual bool HasUnsent() const = 0;
};

// The factory RegisterNamespace gives the session.
Nimbrel::Database* CreateDatabase(Session& session, Key domain, Key classKey);

// The ".unsent" file: u32 key "Unsent", u32 version 1, u32 buffer count, then each buffer as
// u32 byte count and bytes. Decoding is bounded: false, with nothing kept, for a damaged file.
Array<u8> EncodeUnsent(ArrayViewOfType<const Array<u8>> buffers);
bool DecodeUnsent(ArrayViewOfType<const u8> bytes, Array<Array<u8>>& buffers);

namespace Detail
{
// Applies an event stream (its revision first) to the table, writing chunk files into the
// content folder. Reads bounded: it stops at an event above 5, at a count past the bytes, or
// once abort is not 0. False when the stream ends inside an event (or its revision).
bool ApplyEvents(Quib::Database::Table& table, const Array<wchar_t>& content, ArrayViewOfType<const u32> keys,
                 ArrayViewOfType<const u8> data, std::atomic<float>& progress, const std::atomic<u32>& abort);
} // namespace Detail
} // namespace Nimbrel::Cloud
