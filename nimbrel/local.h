#pragma once
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "strova/core/compare.h"
#include "strova/file/file_system.h"

// The record database whose items are files in folders the user chose: the namespace
// "local". Its schema is a file; its records are rebuilt by scanning the folders in the
// background, and folder monitors start a new scan when a folder changes. No access control.
namespace Nimbrel::Local
{
using FileTypes = Sequence<Array<wchar_t>, Strova::Detail::Null, CaseInsensitive>;
// The client's callbacks. Reading runs on the synchroniser's worker.
using GetFileTypes = FnOfType<void(const Nimbrel::Database& database, FileTypes& types)>;
using ReadMetaData = FnOfType<bool(const Nimbrel::Database& database, File::FileSystem& files,
                                   const Array<wchar_t>& path, Array<u8>& bytes)>;
using UpdateMetaData = FnOfType<bool(const Nimbrel::Database& database, File::FileSystem& files,
                                     const ConstRecord& record, ArrayViewOfType<const u8> bytes)>;

inline constexpr WView kPathsDir(L"paths");
inline constexpr WView kPathsFile(L"paths");
inline constexpr WView kSchema(L"schema.xml");
inline constexpr WView kCouldNotWrite(L"Could not write metadata");
inline constexpr WView kUpdated(L"Updated");
// Posted when the folder list could not be saved; the list stays as it was.
inline constexpr WView kPathsNotWritten(L"Could not write the folder list");
// Posted, followed by the schema file's path, when a new schema could not be saved; the
// database keeps the schema it had.
inline constexpr WView kSchemaNotWritten(L"Could not write the schema ");

class Database : public Nimbrel::Database
{
public:
    static const ObjectClass kObjectType;
    using Nimbrel::Database::Database;

    // Folder paths end in "/".
    virtual void SetPaths(const Array<Array<wchar_t>>& paths) = 0;
    // Valid until the next call.
    virtual ArrayViewOfType<const Array<wchar_t>> GetPaths() const = 0;
    virtual void OnCopyItems(ArrayViewOfType<const u32> ids, Key classKey, bool move) = 0;
};

// Stores the callbacks for the process and registers the namespace "local".
void RegisterClass(Session& session, const GetFileTypes& getFileTypes, const ReadMetaData& readMetaData,
                   const UpdateMetaData& updateMetaData);
// Lists every schema one folder below the schema folder; done is called before it returns.
Reference<Request> GetRepositories(CView domain, AccessLevel level, const Session::OnList& done,
                                   const Session::OnFail& fail);
// Appends the folder, moving an entry that differs only in letter case to the end.
void AddPath(Database& database, const Array<wchar_t>& path);

Array<wchar_t> GetSchemaPath(Key classKey);
Array<wchar_t> GetPathsFile(Key classKey);
// The folders a folder-list file holds (versions 1 and 2) and its revision; an entry that
// runs past the bytes ends the list, and fewer than 8 bytes give no folders.
struct PathEntry
{
    Array<wchar_t> path;
    u64 checksum = 0;
};
Array<PathEntry> DecodePaths(ArrayViewOfType<const u8> bytes, u32& revision);
} // namespace Nimbrel::Local
