// Outside bytes as the Builder's saved state: reading them never fails, the choices written
// from what was read read back the same, and the path packs back to the units it came from.
#include "strova/data/arguments.h"
#include "strova/ide/builder_impl.h"

using namespace Strova;
using Strova::IDE::Builder;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1 << 16) return 0;
    File::PropertySet state(*File::ibinary);
    Builder::Choices choices;
    Builder::ReadState(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), state, choices);

    const Array<u8> types = Builder::EncodeChoices(choices);
    if (types.GetSize() != 4 + 8 * choices.GetSize()) __builtin_trap();
    File::PropertySet again(*File::ibinary);
    again.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Builder::kTypes),
                        Reference<Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(Array<u8>(types))));
    Builder::Choices back;
    Builder::ReadState(ArrayViewOfType<const u8>(), again, back);
    if (back.GetSize() != choices.GetSize()) __builtin_trap();
    for (u32 i = 0; i < back.GetSize(); ++i)
        if (back.GetKey(i) != choices.GetKey(i) || back.GetValue(i) != choices.GetValue(i)) __builtin_trap();

    // A path read from the state is whole characters: packing it again and reading that gives it back.
    const Array<wchar_t> path = Builder::ReadPath(state);
    const Array<u8> packed = Data::Detail::Packer<Array<wchar_t>, true>::Pack(path);
    Array<wchar_t> reread;
    Data::Detail::Packer<Array<wchar_t>, true>::Unpack(packed.GetView(), reread);
    if (!(reread.GetView() == path.GetView())) __builtin_trap();
    return 0;
}
