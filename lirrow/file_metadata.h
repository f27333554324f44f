#pragma once
#include "engine/sample_info.h"
#include "lirrow/sample_metadata.h"
#include "nimbrel/local.h"
#include "strova/core/function.h"

namespace Zove
{
class Module;
}

// The metadata of the user's own files: what the local record database indexes and reads
// of each file, and where an edit goes back to (the preset itself, else the folder's side
// file). Reading runs on the local database's worker; writing on the main thread.
namespace Tessaline::Lirrow
{
// The schema's file types, widened, into the set.
void GetFileTypes(const Nimbrel::Database& database, Nimbrel::Local::FileTypes& types);
// The packed metadata of one file: its side-file entry, or the preset's own metadata (not
// for class key 1), with "Path", "Name" and "FileType" taken from the path. Always true.
bool ReadMetaData(const Nimbrel::Database& database, Strova::File::FileSystem& files,
                  const Strova::Array<wchar_t>& path, Strova::Array<Strova::u8>& bytes);
// Writes an edit back: into the preset when the file is one (and class key is not 1), and
// into the live modules that have it open; else into the side file. False when nothing could
// be written; the old file is then kept.
bool UpdateMetaData(const Nimbrel::Database& database, Strova::File::FileSystem& files,
                    const Nimbrel::ConstRecord& record, Strova::ArrayViewOfType<const Strova::u8> bytes);
// The three above, for the local namespace.
void RegisterLocalClass(Nimbrel::Session& session);

// The preset's "metadata" bytes into the output, which is left as it was when the file is no
// preset or has none.
void ReadFileMetaData(Strova::File::FileSystem& files, Strova::ArrayViewOfType<const wchar_t> path,
                      Strova::Array<Strova::u8>& bytes);
Strova::Array<Strova::u8> GetPresetMetaData(Strova::File::FileSystem& files, Strova::ArrayViewOfType<const wchar_t> path);
// The label of the record's file type; without a column, the schema's first type.
Strova::ArrayViewOfType<const char> GetFileType(const Nimbrel::ConstRecord& record, const Quib::Database::Column* column,
                                                const Nimbrel::Database& database);

// Puts the packed entry of the file into its folder's side file; the other entries stay.
// False when the side file could not be written (the old one is kept).
bool WriteSideFileEntry(Strova::ArrayViewOfType<const wchar_t> path, Strova::ArrayViewOfType<const Strova::u8> bytes);
// Drops the file's entry from its folder's side file, so a later file of that name starts
// without the old one's tags. True when there was none; false when the side file could not be
// written (the old one is kept).
bool RemoveSideFileEntry(Strova::ArrayViewOfType<const wchar_t> path);
// Stores the tempo ("bpm", removed at 0) and loop ("loop", removed at length 0) in the
// sample's side-file entry and drops its record, so the next GetSampleInfo reads them back.
bool SetSampleInfo(const DSP::Sample& sample, const SampleInfo& info);

// Every engine module the running instances opened at start; the application installs it.
using ModuleWalk = void (*)(const Strova::FnOfType<void(Zove::Module&)>& visit);
ModuleWalk InstallModuleWalk(ModuleWalk walk);
} // namespace Tessaline::Lirrow
