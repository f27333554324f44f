// Reads outside bytes as the script component's chunk (the first byte picks one of the
// versions 0xFFF7 to 0xFFFC): no read outside the input, and what the component then writes
// reads back into a second one and writes the same bytes. Choosing another program after it
// and undoing that brings the read program back.
#include "engine/groups/fuzz/fuzz_world.h"
#include "engine/groups/script_processor.h"
#include "engine/script/strova_vm.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace
{
using namespace Tessaline::Engine;

// The seeds name "state.c" by a relative path: a program that keeps the state it was given.
struct ScriptWorld : GroupFuzz::World
{
    ScriptWorld()
    {
        Detail::InstallStrovaVM();
        const std::string& folder = Testing::ScratchFolder("program-chunk");
        std::ofstream(folder + "state.c")
            << "Int32 version = -1;\nArray@UInt8 kept;\nvoid OnInitalise() {}\n"
               "Int32 OnStore(Array@UInt8 state) { foreach (b : kept) { state.Push(b); } return version; }\n"
               "void OnRestore(Int32 v, Array@UInt8 state) { version = v; foreach (b : state) { kept.Push(b); } }\n";
        if (chdir(folder.c_str()) != 0) std::abort();
    }
};

StrovaVM& ComponentOf(Module& module)
{
    for (Zove::Component& c : module.GetComponents())
        if (auto* vm = dynamic_cast<StrovaVM*>(&c)) return *vm;
    std::abort();
}

Strova::Array<Strova::u8> Encode(const StrovaVM& vm)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    if (vm.OnEncode(encoder) != StrovaVM::kChunkVersion) std::abort();
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<ScriptWorld>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptWorld& world = Testing::Once<ScriptWorld>();
    if (size < 1) return 0;
    const Strova::u16 version = static_cast<Strova::u16>(0xFFF7 + data[0] % 6);
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data + 1, static_cast<Strova::u32>(size - 1));
    // A network of its own: its history is this input's alone.
    Strova::Reference<Zove::Network, false> network(new (GroupFuzz::Heap()) Zove::Network(*world.pool));
    {
        Module& read = Detail::CreateEventProcessor(*network);
        read.Attach(network->GetRoot().GetOwnAccess());
        StrovaVM& vm = ComponentOf(read);
        Strova::Data::Decoder decoder(bytes);
        vm.OnDecode(version, decoder, false);
        const Strova::Array<Strova::u8> chunk = Encode(vm);

        Module& copy = Detail::CreateEventProcessor(*network);
        copy.Attach(network->GetRoot().GetOwnAccess());
        StrovaVM& again = ComponentOf(copy);
        Strova::Data::Decoder reread(chunk.GetView());
        again.OnDecode(StrovaVM::kChunkVersion, reread, false);
        if (reread.HasFailed() || !reread.IsAtEnd() || Encode(again).GetView() != chunk.GetView()) std::abort();

        const Strova::Array<wchar_t> path = vm.GetProgram();
        vm.SetProgram(Strova::ArrayViewOfType<const wchar_t>(L"other.c"), Script::Origin::kUser);
        if (network->CanUndo()) network->Undo();
        if (vm.GetProgram().GetView() != path.GetView() && path.GetView() != Strova::ArrayViewOfType<const wchar_t>(L"other.c"))
            std::abort();
    }
    return 0;
}
