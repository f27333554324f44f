// The edited-resource records, their writer and the locator that serves them.
#include "strova/ide/edited_resources.h"

#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/data/arguments.h"
#include "strova/data/dynamic.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/message.h"
#include "strova/ide/global_impl.h"
#include "strova/system/base/time.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"

#include <cstring>

namespace Strova::IDE
{
// The lengths are counted by hand without the terminator: 4 for "IDE/", 9 for "Resource/" and 4
// for the last word make 17. These characters go into the record keys, so changing a text or a
// length leaves records already stored out of reach.
const ArrayViewOfType<const wchar_t> kEditedResourceData(L"IDE/Resource/Data", 17);
const ArrayViewOfType<const wchar_t> kEditedResourceTime(L"IDE/Resource/Time", 17);
const ArrayViewOfType<const wchar_t> kEditedResourcePath(L"IDE/Resource/Path", 17);

namespace
{
using View = ArrayViewOfType<const wchar_t>;
using Bytes = File::ByteArray;

Address RecordAddress(View prefix, View path) { return Address(Bytes::GetTypeIndex(), Detail::EditedResourceKey(prefix, path)); }

// Returns null when there is no record. The cast holds because the address carries the byte
// array's type index. The pointer is borrowed from the settings, so use it before the record is
// replaced or removed.
const Bytes* Find(const Data::Dynamic& settings, View prefix, View path)
{
    Object* found = nullptr;
    settings.OnQueryObject(RecordAddress(prefix, path), found);
    return static_cast<const Bytes*>(found);
}

// The bytes go into a new array owned by the record, which is what lets StoreEditedResource pass a
// buffer from its stack.
void Store(Data::Dynamic& settings, View prefix, View path, ArrayViewOfType<const u8> bytes)
{
    Reference<Object> record(new (*Strova::Detail::kStandardAllocator) Bytes(Array<u8>(bytes)));
    settings.OnStoreObject(RecordAddress(prefix, path), std::move(record));
}

// A time record shorter than its 8 bytes counts as no time.
u64 TimeOf(const Data::Dynamic& settings, View path)
{
    const Bytes* time = Find(settings, kEditedResourceTime, path);
    if (!time || time->GetValue().GetSize() < 8) return 0;
    u64 seconds = 0;
    // Lowest byte first, matching the writer in StoreEditedResource: bytes 44, 1 and six zeros
    // give 44 + 256 = 300. The widening to u64 comes before the shift because shifts reach 56
    // bits.
    for (u32 i = 0; i < 8; ++i)
        seconds |= u64(time->GetValue()[i]) << (8 * i);
    return seconds;
}

// The local path in the data layer's UTF-16 form: a character above U+FFFF is a surrogate pair.
Array<wchar_t> Unpack(const Bytes& record)
{
    Array<wchar_t> path;
    // The template arguments must match those of the Pack call in SaveResourceTo, or stored links
    // no longer read back.
    Data::Detail::Packer<Array<wchar_t>, true>::Unpack(record.GetValue().GetView(), path);
    return path;
}

Data::Dynamic& Settings() { return GlobalImpl::Get().settings; }

// Serves a path from its stored content first, then from the local file it is linked to, and
// declines it when neither is there. It keeps only a reference to the settings, which must outlive
// it.
class EditedResourceLocator final : public File::FileSystem::Locator
{
public:
    static const ObjectClass kObjectType;

    explicit EditedResourceLocator(const Data::Dynamic& settings) : Locator(Key("IDE")), m_settings(settings)
    {
        m_class = &kObjectType;
    }

    bool OnOpen(Array<wchar_t>& path, File::InStream& stream, u64& fileTime) const override
    {
        // This is a view of the characters in path, so path may be replaced only after the last
        // lookup that uses it. That is why the time is read before the link is unpacked into path.
        const View requested = path.GetView();
        const Bytes* link = Find(m_settings, kEditedResourcePath, requested);
        const Bytes* content = Find(m_settings, kEditedResourceData, requested);
        if (content)
        {
            stream = File::ReadMemory(*content);
            fileTime = TimeOf(m_settings, requested);
            if (link) path = Unpack(*link);
            return true;
        }
        if (!link) return false;
        const Array<wchar_t> local = Unpack(*link);
        u64 time = 0;
        // The time goes into a local first, so a failure here or at the open below leaves the
        // caller's stream and fileTime untouched.
        if (local.Empty() || !System::GetFileTime(local.GetView(), time)) return false;
        Reference<System::File> file = System::File::CreateRead(local.GetView(), true);
        if (!file->Status()) return false;
        // Has to be computed before the stream takes the file, since the move leaves this
        // reference without it.
        const u64 size = file->GetSize() - file->GetPosition();
        stream = File::InStream(std::move(file), size);
        fileTime = time;
        return true;
    }

    void OnGetProperty2(Address address, void* value) override
    {
        // Answers only the unnamed property of the wide view type; for another address the value
        // stays as it was. The view points at a literal, so it remains valid.
        if (value && address == Address(Data::Detail::TypeIndexOf<View>(), Key())) *static_cast<View*>(value) = View(L"IDE", 3);
    }

private:
    const Data::Dynamic& m_settings;
};
const ObjectClass EditedResourceLocator::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<EditedResourceLocator>::value,
                                                     "IDE::EditedResourceLocator", Key("IDE::EditedResourceLocator"));
} // namespace

namespace Detail
{
// Hashes prefix and path as one run of characters, multiplying by 33 and adding each code, with
// u32 wrapping on overflow. An empty prefix with path "a" gives 5381 * 33 + 97 = 177670. Nothing
// is normalised, so paths that differ in case or in slash direction get different keys.
Key EditedResourceKey(View prefix, View path)
{
    u32 h = 5381;
    for (const wchar_t c : prefix)
        h = h * 33u + u32(c);
    for (const wchar_t c : path)
        h = h * 33u + u32(c);
    return Key(h);
}

Reference<File::FileSystem::Locator> CreateEditedResourceLocator(const Data::Dynamic& settings)
{
    return Reference<File::FileSystem::Locator>(new (*Strova::Detail::kStandardAllocator) EditedResourceLocator(settings));
}

bool SaveResourceTo(Data::Dynamic& settings, const Array<wchar_t>& path, const Array<wchar_t>& file,
                    ArrayViewOfType<const u8> content, RAZ::Object* source)
{
    // The file is written before the link is stored, so a failed save keeps whatever link the path
    // had.
    if (!File::Save(file.GetView(), content))
    {
        // The 15 characters include the trailing space, so the file name can follow directly.
        Array<wchar_t> text(View(L"Could not save ", 15));
        text.Push(file.GetView());
        Array<char> name;
        EncodeUTF8(file.GetView(), name);
        Debug::Print(File::log, "IDE: could not save", name);
        // Without a source there is nobody to emit from, and the failure shows only in the log.
        if (source) RAZ::Event::Emit(*source, Key("Notification"), std::move(*Data::MakeDynamic(Key(), text)));
        return false;
    }
    Store(settings, kEditedResourcePath, path.GetView(), Data::Detail::Packer<Array<wchar_t>, true>::Pack(file).GetView());
    return true;
}
} // namespace Detail

void StoreEditedResource(const Array<wchar_t>& path, ArrayViewOfType<const u8> content)
{
    Data::Dynamic& settings = Settings();
    Store(settings, kEditedResourceData, path.GetView(), content);
    // The pool reloads a resource only when its stamp changes, and the clock counts seconds:
    // an edit within the second of the one before (two undos in a row) still gets a new one.
    u64 now = System::GetTime();
    // Zero when no time is stored, so the first edit keeps the clock's value. With 100 stored and
    // the clock still at 100 the stamp becomes 101, then 102. A clock set back to 90 also gives
    // 101, so stamps keep rising.
    const u64 previous = TimeOf(settings, path.GetView());
    if (now <= previous) now = previous + 1;
    u8 time[8];
    for (u32 i = 0; i < 8; ++i)
        time[i] = u8(now >> (8 * i));
    Store(settings, kEditedResourceTime, path.GetView(), ArrayViewOfType<const u8>(time, 8));
}

bool HasEditedResource(const Array<wchar_t>& path)
{
    const Bytes* content = Find(Settings(), kEditedResourceData, path.GetView());
    // A missing record and an empty one both answer false, and a link alone does not count as an
    // edit.
    return content && !content->GetValue().Empty();
}

Array<wchar_t> GetResourceLocalPath(const Array<wchar_t>& path)
{
    const Bytes* link = Find(Settings(), kEditedResourcePath, path.GetView());
    // An unlinked path comes back unchanged, so the result alone does not tell whether a link
    // exists.
    return link ? Unpack(*link) : path;
}

void DiscardEditedResource(const Array<wchar_t>& path)
{
    Data::Dynamic& settings = Settings();
    for (View prefix : {kEditedResourceData, kEditedResourceTime, kEditedResourcePath})
        settings.OnRemoveObject(RecordAddress(prefix, path.GetView()));
    // Requested after the removals, so that a reload finds the records already gone and the
    // locator declines the path.
    GlobalImpl::Get().RequestReload();
}

bool SaveResource(const Array<wchar_t>& path, ArrayViewOfType<const u8> content, RAZ::Object* source)
{
    Data::Dynamic& settings = Settings();
    const Key key = Detail::EditedResourceKey(kEditedResourcePath, path.GetView());
    const Array<wchar_t> types[] = {Array<wchar_t>(File::GetExtension(path.GetView()))};
    // A name without a folder starts where the linked file is: the link record holds a file,
    // not the folder the dialog's memory would read.
    Array<wchar_t> proposed = path;
    // The resource keeps its own name and takes only the folder from the link: "a.png" linked to
    // "D:/art/b.png" proposes "a.png" in the folder of "b.png". The name is appended as is, so the
    // folder part must bring its own separator.
    if (File::SplitFilename(path.GetView()).Get<0>().Empty())
        if (const Bytes* link = Find(settings, kEditedResourcePath, path.GetView()))
        {
            proposed = Array<wchar_t>(File::SplitFilename(Unpack(*link).GetView()).Get<0>());
            proposed.Push(path.GetView());
        }
    const Array<wchar_t> file = RAZ::ShowFileDialog(settings, key, true, Array<wchar_t>(View(L"Save", 4)),
                                                    ArrayViewOfType<const Array<wchar_t>>(types, 1), proposed);
    // No file was chosen, so nothing is written or reported. Callers get the same false for this
    // as for a failed save.
    if (file.Empty()) return false;
    return Detail::SaveResourceTo(settings, path, file, content, source);
}
} // namespace Strova::IDE
