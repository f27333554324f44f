// Outside bytes as a vector set file: the reader never reads past them, and every image it
// makes draws.
#include "testing/memory_file.h"
#include "testing/raz_world.h"

#include "strova/glx/vector_set.h"

using namespace Strova;
using namespace Strova::RAZ::Detail;

namespace
{
Strova::Object& Compiler()
{
    static Reference<Strova::Object> compiler(new (*Strova::Detail::kStandardAllocator) VectorCompiler());
    return *compiler;
}
} // namespace

// The toolkit's library and the compiler, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Raz::World::Get();
    Compiler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    Testing::Raz::World::Get();
    Strova::Object& compiler = Compiler();
    Reference<System::File> file(new (*Strova::Detail::kStandardAllocator)
                                     Testing::MemoryFile(std::vector<unsigned char>(data, data + size)));
    File::InStream stream(file, size);
    Reference<ImageSet> set = OpenVectorSet(compiler, stream);
    if (size > 16 && stream.remaining != 0 && stream.remaining != size - 12) __builtin_trap();
    for (const auto& item : set->GetValue())
        item.value->graphic->Render(System::Transform(), System::Colour{1.0f, 1.0f, 1.0f, 1.0f});
    Testing::RecordingRenderer::Calls().clear();
    return 0;
}
