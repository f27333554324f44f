// What a saved patch or the clipboard hands the event player editor: the view state, the stored
// selection and the clipboard entry, read from the same bytes. Whatever the bytes, each reads
// without a fault, and what reads back writes again as it read. The same bytes typed into the
// signature dialog's fields leave a grid and a length the player can hold.
#include "app/module_views/event_player/pattern_rules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

    Rules::SignatureValues values;
    std::wstring typed;
    std::size_t field = size ? data[0] : 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        // A byte of 0xFF ends a field's text and commits it; the fields take turns.
        if (data[i] != 0xFF)
        {
            typed.push_back(static_cast<wchar_t>(data[i]));
            if (i + 1 < size) continue;
        }
        const Strova::ArrayViewOfType<const wchar_t> text(typed.data(), static_cast<Strova::u32>(typed.size()));
        switch (field++ % 3)
        {
        case 0: values.CommitMeter(text); break;
        case 1: values.CommitUnit(text); break;
        default: values.CommitSteps(text); break;
        }
        typed.clear();
        if (values.grid == 0 || values.grid > 0xFFFF || values.steps == 0) std::abort();
        if (std::uint64_t(values.grid) * values.steps > 0xFFFFFFFFu) std::abort();
    }
    return 0;
}
