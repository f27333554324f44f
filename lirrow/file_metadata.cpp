#include "lirrow/file_metadata.h"

#include "lirrow/library.h"
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/data/encoder.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/tasks/critical_section.h"
#include "zove/module.h"
#include "zove/preset.h"

#include <mutex>

namespace Tessaline::Lirrow
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;

constexpr Key kMetaDataKey{"metadata"};
constexpr Key kBpm{"bpm"};
constexpr Key kLoop{"loop"};
constexpr u32 kSideFileClass = 1;

ModuleWalk g_walk = nullptr;

// Writers of a side file read it, change one entry and write it whole: one at a time in this
// process, or two edits in one folder would lose one of them.
std::mutex& SideFileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The same across processes (the program and plug-ins in a host edit the same folders): the
// folder's system lock, held from the read to the rename of the new file.
struct SideFileHold
{
    explicit SideFileHold(WView folder) : folder(File::Detail::LockFolder(folder)) {}
    std::lock_guard<std::mutex> process{SideFileMutex()};
    Reference<System::File> folder;
};

Array<char> Utf8(WView text)
{
    Array<char> out;
    EncodeUTF8(text, out);
    return out;
}

Array<wchar_t> Wide(CView text)
{
    Array<wchar_t> out;
    DecodeUTF8(text, out);
    return out;
}

bool SameFileName(WView a, WView b)
{
    if (a.size != b.size) return false;
    for (u32 i = 0; i < a.size; ++i)
    {
        const auto fold = [](wchar_t c) {
            const u32 code = static_cast<u32>(c);
            return code <= 255 ? static_cast<u32>(Strova::Detail::kLowerCase[code]) : code;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

Reference<File::ByteArray> ByteArrayOf(ArrayViewOfType<const u8> bytes)
{
    Reference<File::ByteArray> array(new (*Strova::Detail::kStandardAllocator) File::ByteArray());
    array->GetValue() = Array<u8>(bytes);
    return array;
}
} // namespace

ModuleWalk InstallModuleWalk(ModuleWalk walk)
{
    ModuleWalk old = g_walk;
    g_walk = walk;
    return old;
}

void GetFileTypes(const Nimbrel::Database& database, Nimbrel::Local::FileTypes& types)
{
    for (const Array<char>& type : Lirrow::GetFileTypes(database))
        types.Retrieve(Wide(type.GetView()));
}

void ReadFileMetaData(File::FileSystem& files, WView path, Array<u8>& bytes)
{
    Zove::Detail::PresetFile preset;
    if (!preset.Open(files, path, false)) return;
    Object* stored = nullptr;
    preset.metadata.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), kMetaDataKey), stored);
    if (stored && stored->IsKindOf(File::ByteArray::kObjectType))
        bytes = static_cast<File::ByteArray*>(stored)->GetValue();
}

Array<u8> GetPresetMetaData(File::FileSystem& files, WView path)
{
    Array<u8> bytes;
    ReadFileMetaData(files, path, bytes);
    return bytes;
}

bool ReadMetaData(const Nimbrel::Database& database, File::FileSystem& files, const Array<wchar_t>& path,
                  Array<u8>& bytes)
{
    const Tuple<WView, WView> split = File::SplitFilename(path.GetView());
    const Tuple<WView, WView> parts = File::SplitExtension(Get<1>(split));
    SideFileEntries entries;
    ReadFolderMetaData(Get<0>(split), entries);
    Array<u8> packed;
    if (const Array<u8>* entry = entries.SearchValue(GetSideFileKey(Get<1>(split)))) packed = *entry;
    if (database.GetClassKey().value != kSideFileClass) ReadFileMetaData(files, path.GetView(), packed);
    Reference<Data::Dynamic> metadata = Nimbrel::DecodeMetaData(packed.GetView());
    Nimbrel::SetMetaData(*metadata, Nimbrel::CString, kPath, Utf8(Get<0>(split)), true);
    Nimbrel::SetMetaData(*metadata, Nimbrel::CString, kName, Utf8(Get<0>(parts)), true);
    Nimbrel::SetMetaData(*metadata, Nimbrel::Enum, kFileType, Utf8(Get<1>(parts)), true);
    bytes = Nimbrel::EncodeMetaData(*metadata);
    return true;
}

CView GetFileType(const Nimbrel::ConstRecord& record, const Quib::Database::Column* column,
                  const Nimbrel::Database& database)
{
    if (column) return Nimbrel::GetEnum(record, *column);
    // The first piece of the schema's list, which lives as long as the schema.
    const CView types = Nimbrel::GetAttribute(database.GetSchemaProperties(), Key("types"));
    u32 end = 0;
    while (end < types.size && types[end] != ';')
        ++end;
    return CView(types.data, end);
}

namespace
{
// The whole side file of the folder, written from its entries (under the side-file lock).
bool SaveSideFile(WView folder, const SideFileEntries& entries)
{
    Array<u8> file;
    Data::Encoder encoder(file);
    encoder.Append(kSideFileMagic);
    encoder.Append(u32(0));
    encoder.Append(entries.GetSize());
    for (const auto& entry : entries)
    {
        encoder.Append(entry.key);
        encoder.Append(entry.value.GetSize());
        encoder.Append(entry.value.GetData(), entry.value.GetSize());
    }
    Array<wchar_t> target(folder);
    target.Push(kSideFileName);
    return File::Save(target.GetView(), file.GetView());
}

// Puts bytes under the file's entry and drops the entry of an earlier name of it, in one
// rewrite of the side file.
bool WriteSideFile(WView path, ArrayViewOfType<const u8> bytes, const WView* formerName)
{
    const Tuple<WView, WView> split = File::SplitFilename(path);
    if (!IsAbsoluteFolder(Get<0>(split))) return false;
    const SideFileHold hold(Get<0>(split));
    SideFileEntries entries;
    ReadFolderMetaData(Get<0>(split), entries);
    if (formerName) RemoveKey(entries, GetSideFileKey(*formerName));
    entries.Retrieve(GetSideFileKey(Get<1>(split))) = Array<u8>(bytes);
    return SaveSideFile(Get<0>(split), entries);
}

// A name the user typed that stays one file in the same folder.
bool IsPlainName(WView name)
{
    if (name.size == 0) return false;
    if (name.size <= 2 && name[0] == L'.' && (name.size == 1 || name[1] == L'.')) return false;
    for (u32 i = 0; i < name.size; ++i)
        if (name[i] == L'/' || name[i] == 0) return false;
    return true;
}
} // namespace

bool WriteSideFileEntry(WView path, ArrayViewOfType<const u8> bytes) { return WriteSideFile(path, bytes, nullptr); }

bool RemoveSideFileEntry(WView path)
{
    const Tuple<WView, WView> split = File::SplitFilename(path);
    if (!IsAbsoluteFolder(Get<0>(split))) return false;
    const SideFileHold hold(Get<0>(split));
    SideFileEntries entries;
    ReadFolderMetaData(Get<0>(split), entries);
    const u32 key = GetSideFileKey(Get<1>(split));
    if (!entries.SearchValue(key)) return true;
    RemoveKey(entries, key);
    return SaveSideFile(Get<0>(split), entries);
}

bool UpdateMetaData(const Nimbrel::Database& database, File::FileSystem& files, const Nimbrel::ConstRecord& record,
                    ArrayViewOfType<const u8> bytes)
{
    const Array<wchar_t> folder = Wide(GetRecordText(record, kPath));
    // A record without its folder names no file of the user's.
    if (folder.Empty()) return false;
    Array<wchar_t> extension(WView(L".", 1));
    extension.Push(Wide(GetFileType(record, Nimbrel::GetColumnByID(record.GetTable(), kFileType), database)).GetView());
    const auto pathOf = [&](WView name) {
        Array<wchar_t> path(folder.GetView());
        path.Push(name);
        path.Push(extension.GetView());
        return path;
    };
    const Array<wchar_t> name = Wide(GetRecordText(record, kName));
    const Array<wchar_t> former = pathOf(name.GetView());
    Array<wchar_t> path = former;
    // The next scan names the record after its file, so a new name renames the file: else the
    // edit is undone then, and a second edit before it looks for a file that is not there.
    Array<wchar_t> formerFile;
    const Reference<Data::Dynamic> edited = Nimbrel::DecodeMetaData(bytes);
    if (const Array<u8>* field = Nimbrel::GetField(*edited, kName))
    {
        const Array<wchar_t> wanted = Wide(CView(reinterpret_cast<const char*>(field->GetData()), field->GetSize()));
        if (!(wanted.GetView() == name.GetView()))
        {
            // Samples keep their files' names: projects find them by path. The new name is
            // refused, not taken and lost at the next scan.
            if (database.GetClassKey().value == kSideFileClass) return false;
            if (!IsPlainName(wanted.GetView())) return false;
            path = pathOf(wanted.GetView());
            if (!System::Rename(former.GetView(), path.GetView())) return false;
            formerFile = Array<wchar_t>(Get<1>(File::SplitFilename(former.GetView())));
        }
    }
    const WView formerName = formerFile.GetView();
    const WView* renamed = formerFile.Empty() ? nullptr : &formerName;
    // An edit that fails changes nothing: a file renamed for it goes back to its name.
    const auto failed = [&]
    {
        if (renamed) System::Rename(path.GetView(), former.GetView());
        return false;
    };
    if (database.GetClassKey().value == kSideFileClass) return WriteSideFile(path.GetView(), bytes, renamed);
    Zove::Detail::PresetFile preset;
    if (!preset.Open(files, path.GetView(), true))
        return WriteSideFile(path.GetView(), bytes, renamed) || failed();
    Reference<File::ByteArray> stored = ByteArrayOf(bytes);
    preset.metadata.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), kMetaDataKey), Reference<Object>(stored.Get()));
    if (!preset.Save(path.GetView())) return failed();
    if (g_walk)
        g_walk([&](Zove::Module& module) {
            if (!SameFileName(module.GetFileName().GetView(), former.GetView())) return;
            module.GetMetaData().OnStoreObject(Address(File::ByteArray::GetTypeIndex(), kMetaDataKey),
                                               Reference<Object>(stored.Get()));
        });
    return true;
}

void RegisterLocalClass(Nimbrel::Session& session)
{
    using Lister = void (*)(const Nimbrel::Database&, Nimbrel::Local::FileTypes&);
    Nimbrel::Local::RegisterClass(session, static_cast<Lister>(&GetFileTypes), &ReadMetaData, &UpdateMetaData);
}

bool SetSampleInfo(const DSP::Sample& sample, const SampleInfo& info)
{
    const WView path = sample.GetName().GetView();
    Reference<Data::Dynamic> entry = GetSampleMetaData(path);
    if (info.tempo == 0.0f)
        entry->OnRemoveObject(Nimbrel::Detail::FieldAddress(kBpm));
    else
        Nimbrel::SetMetaData(*entry, Nimbrel::Float32, kBpm, info.tempo, false);
    if (info.loopLength == 0)
    {
        entry->OnRemoveObject(Nimbrel::Detail::FieldAddress(kLoop));
    }
    else
    {
        Array<u8> loop;
        Data::Encoder encoder(loop);
        encoder.Append(static_cast<u32>(info.loopStart));
        encoder.Append(static_cast<u32>(info.loopLength));
        Nimbrel::SetMetaData(*entry, Nimbrel::Binary, kLoop, loop.GetView(), false);
    }
    const bool written = WriteSideFileEntry(path, Nimbrel::EncodeMetaData(*entry).GetView());
    const_cast<DSP::Sample&>(sample).OnRemoveObject(
        Address(Data::Detail::TypeIndexOf<SampleInfo>(), Key("")));
    return written;
}
} // namespace Tessaline::Lirrow
