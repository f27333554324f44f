// Downloaded sound packs: "<MetaInfo>" and "<Index>" partitions, and the stored installed-pack
// lists (newer and older form). The first byte picks which.
#include "app/sound_packs.h"
#include "app/tests/pack_builder.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

// Byte 0 is the selector and the payload starts at byte 1, so empty input has nothing to select
// with and returns before data[0] is read. A first byte of 6 gives case 2 and one of 7 gives case
// 3, which passes true to DecodeSoundPackList.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data + 1, static_cast<Strova::u32>(size - 1));
    switch (data[0] % 4)
    {
    case 0:
    case 1:
    {
        static const std::string path = Testing::ScratchFolder("sound-pack-fuzz") + "pack";
        // The static path is shared by all runs in the process, so the previous run's pack is
        // removed before a new one is written.
        unlink(path.c_str());
        const bool meta = data[0] % 4 == 0;
        // The fuzzed bytes fill one partition while the other is well formed.
        AppTest::WritePack(path,
                           meta ? rest
                                : AppTest::MetaInfo({{Strova::Key("Volume").value, AppTest::TextA(L"[V]/")}}),
                           meta ? AppTest::Folder(L"[V]/", {}, {L"x"}) : rest, {});
        const std::wstring wide(path.begin(), path.end());
        Tessaline::SoundPackFile pack(Strova::Array<wchar_t>(wide.c_str()));
        pack.GetVendor();
        pack.GetRelevantProducts();
        for (const wchar_t* p : {L"[V]/", L"[V]/a/b/c", L"[V]/x", L"[V]/a/"}) Tessaline::FindInPack(pack, p);
        break;
    }
    default: Tessaline::DecodeSoundPackList(bytes, data[0] % 4 == 3); break;
    }
    return 0;
}
