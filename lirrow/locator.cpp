/*
 * Serves the ":cld" paths of the file system and makes such paths for library records. OnOpen cuts
 * the path into FromHex fields, finds the database through the awake session and streams the
 * cached chunk from disk. When that file is missing or empty, PreparePreload encodes a small
 * preset in memory through Preloader, and the stream reads that instead. MakeCloudPath writes its
 * fields in the order in which OnOpen reads them, so the two must change together.
 */
#include "lirrow/locator.h"

#include "lirrow/library.h"
#include "nimbrel/constants.h"
#include "nimbrel/session.h"
#include "strova/core/convert.h"
#include "strova/data/encoder.h"
#include "strova/data/hex.h"
#include "strova/file/path.h"
#include "strova/system/files/file.h"
#include "zove/preset.h"

namespace Tessaline::Lirrow
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;

// The module behind a preload preset: its chunk is the reference, and it reads nothing.
class Preloader final : public Zove::Detail::iFileFormat
{
public:
    explicit Preloader(ArrayViewOfType<const u8> bytes) : m_bytes(bytes) {}

    Key OnGetClassID() const override { return Locator::kPreloadClass; }
    Array<wchar_t> OnGetFileExtension() const override { return {}; }
    u32 OnEncodeChunk(Data::Encoder& encoder) const override
    {
        encoder.Append(m_bytes.data, m_bytes.size);
        return 0;
    }
    void OnResetComponents() override {}
    bool OnDecodeChunk(u32, Data::Decoder&, bool, Array<wchar_t>&) override { return false; }
    bool OnImportChunk(Key, u32, Data::Decoder&, bool, Array<wchar_t>&) override { return false; }
    bool OnImport(WView, Array<wchar_t>&) override { return false; }

private:
    // A view, not a copy: the array behind it has to live until EncodePreset has returned.
    ArrayViewOfType<const u8> m_bytes;
};
} // namespace

const ObjectClass Locator::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Locator>::value,
                                       "Tessaline::Lirrow::Locator", Key("Tessaline::Lirrow::Locator"));

FromHex::FromHex(WView token) : text(ToCString(token))
{
    const Array<u8> bytes = Data::HexToBytes(text.GetView());
    // The OR relies on value starting at 0 from its initializer in the class. "7856" decodes to
    // the bytes 78 and 56, giving 0x78 | 0x56 << 8 = 0x5678.
    for (u32 i = 0; i < 4 && i < bytes.GetSize(); ++i)
        value |= u32(bytes[i]) << (8 * i);
}

Locator::Locator() : Strova::File::FileSystem::Locator(kDomain) { m_class = &kObjectType; }

void Locator::OnGetProperty2(Address address, void* value)
{
    // A request for another type or key leaves the value untouched. The view stays valid because
    // the literal lives as long as the program.
    if (value && address == Address(Data::Detail::TypeIndexOf<WView>(), Key()))
        *static_cast<WView*>(value) = WView(L"Lirrow");
}

Array<wchar_t> Locator::MakeCloudPath(Nimbrel::Database& database, const Nimbrel::ConstRecord& record, Key chunk)
{
    Array<wchar_t> path(kCld);
    for (u32 value : {database.GetClassKey().value, GetRecordU32(record, Nimbrel::kUniqueID), chunk.value})
    {
        path.Push(L'/');
        path.Push(Nimbrel::UidToWString(value).GetView());
    }
    const Quib::Database::Table& table = record.GetTable();
    const Quib::Database::Column* type = Nimbrel::GetColumnByID(table, kFileType);
    // Both columns are needed for the readable last field; without either, the path ends at the
    // chunk key. OnOpen finds the item without it.
    if (Nimbrel::GetColumnByID(table, kName) && type)
    {
        Array<char> name(GetRecordText(record, kName));
        name.Push('.');
        name.Push(Nimbrel::GetEnum(record, *type));
        Array<wchar_t> wide;
        DecodeUTF8(name.GetView(), wide);
        path.Push(L'/');
        path.Push(wide.GetView());
    }
    return path;
}

Reference<File::ByteArray> Locator::PreparePreload(Nimbrel::Database& database, const Nimbrel::ConstRecord& record,
                                                   WView path)
{
    Array<u8> reference;
    Data::Encoder encoder(reference);
    const WView extension = Get<1>(File::SplitExtension(path));
    // The extension goes in as a 16-bit count and then one 16-bit code per character, without its
    // dot: "oz" becomes 02 00 6F 00 7A 00. No field carries a tag, so the order of these calls is
    // the format.
    encoder.Append(static_cast<u16>(extension.size));
    for (wchar_t c : extension)
        encoder.Append(static_cast<u16>(c));
    encoder.Append(database.GetClassKey().value);
    encoder.Append(GetRecordU32(record, Nimbrel::kUniqueID));
    encoder.Append(GetRecordU32(record, kPins));
    encoder.Append(GetRecordU32(record, kVstID));
    // The view is taken after the last Append, since a growing array may move its bytes.
    const Preloader preloader(reference.GetView());
    const File::PropertySet metadata(*File::ibinary);
    Reference<File::ByteArray> bytes(new (*Strova::Detail::kStandardAllocator) File::ByteArray());
    bytes->GetValue() = Zove::Detail::EncodePreset(preloader, metadata);
    return bytes;
}

// False means the path is not handled here, true that the stream is set, even if it holds no
// bytes. The file time is left as the caller passed it.
bool Locator::OnOpen(Array<wchar_t>& path, File::InStream& stream, u64&) const
{
    const WView view = path.GetView();
    if (view.size < 5 || !(WView(view.data, 4) == kCld)) return false;
    // The character after the prefix is the stroke; it is not looked at.
    Array<FromHex> fields;
    u32 from = 5;
    for (u32 i = 5; i < view.size; ++i)
    {
        if (view[i] != L'/') continue;
        fields.Push(FromHex(WView(view.data + from, i - from)));
        from = i + 1;
    }
    // The last field has no stroke after it. A path ending in a stroke has from equal to the size
    // here and adds no empty field.
    if (from < view.size) fields.Push(FromHex(WView(view.data + from, view.size - from)));
    // Only content chunks are opened, so a preview path from MakeCloudPath is declined.
    if (fields.GetSize() < 3 || fields[2].value != kContent.value) return false;
    if (!Nimbrel::Session::IsAwake()) return false;
    Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
    Reference<Nimbrel::Database> database = session->Retrieve(kDomain, Key(fields[0].value));
    const Array<wchar_t> local = database->GetChunkPath(fields[1].value, Key(fields[2].value));
    Reference<System::File> file = System::File::CreateRead(local.GetView(), true);
    // A file that did not open and one of no bytes both give 0, and both go on to the preset
    // below.
    const u64 size = file->Status() ? file->GetSize() : 0;
    if (size != 0)
    {
        stream = File::InStream(std::move(file), size);
        return true;
    }
    const Nimbrel::ConstRecord record = Nimbrel::GetRecordByUniqueID(database->GetTable(), fields[1].value);
    if (record.IsValid())
        stream = File::ReadMemory(*PreparePreload(*database, record, view));
    else
        stream = File::ReadMemory(ArrayViewOfType<const u8>());
    return true;
}

Reference<File::FileSystem::Locator> CreateLocator()
{
    return Reference<File::FileSystem::Locator>(new (*Strova::Detail::kStandardAllocator) Locator());
}
} // namespace Tessaline::Lirrow
