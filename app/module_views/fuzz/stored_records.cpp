// What a saved patch or the clipboard hands the event player editor: the view state, the stored
// selection and the clipboard entry, read from the same bytes. Whatever the bytes, each reads
// without a fault, and what reads back writes again as it read.
#include "app/module_views/event_player/pattern_rules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Rules = Tessaline::EventPlayerRules;
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data, static_cast<Strova::u32>(size));

    if (const auto state = Rules::DecodeViewState(bytes))
    {
        const auto again = Rules::EncodeViewState(*state);
        if (std::memcmp(again.GetData(), data, 36) != 0 || (again[36] & 1) != (data[36] & 1)) std::abort();
    }
    const Rules::SelectionSet keys = Rules::DecodeSelection(bytes);
    if (size >= 4 && keys.size() > (size - 4) / 8) std::abort();
    if (Rules::DecodeSelection(Rules::EncodeSelection(keys).GetView()) != keys) std::abort();

    if (const auto entry = Rules::DecodeClipboard(bytes))
    {
        if (entry->events.GetSize() != (size - 1) / 16) std::abort();
        const auto again = Rules::EncodeClipboard(entry->kind, entry->events.GetView());
        if (std::memcmp(again.GetData(), data, again.GetSize()) != 0) std::abort();
    }
    return 0;
}
