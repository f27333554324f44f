// What a saved patch hands the plug-in view: the editor window's record, the parameter list's
// search text and the control panel's chunk, read from the same bytes. Whatever the bytes,
// each reads without a fault and within them, and what reads back writes again as it read.
#include "app/module_views/plugin/plugin_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Records = Tessaline::PluginRecords;
    const Records::Bytes bytes(data, static_cast<Strova::u32>(size));

    Records::EditorPlacement placement;
    if (placement.Decode(bytes))
    {
        const auto again = placement.Encode();
        if (again.GetSize() > size || std::memcmp(again.GetData(), data, again.GetSize()) != 0) std::abort();
    }

    Records::WText text;
    if (Records::DecodeSearchText(bytes, text))
    {
        const auto again = Records::EncodeSearchText(text.GetView());
        if (again.GetSize() > size || std::memcmp(again.GetData() + 1, data + 1, again.GetSize() - 1) != 0) std::abort();
    }

    Records::Chunk chunk;
    if (Records::ReadChunk(bytes, chunk))
    {
        if (chunk.length > size) std::abort();
        Records::PanelState state;
        if (Records::DecodePanel(chunk.body, state))
        {
            const auto again = Records::EncodePanel(state.tab, state.records.GetView());
            if (again.GetSize() > chunk.body.size || std::memcmp(again.GetData(), chunk.body.data, again.GetSize()) != 0)
                std::abort();
        }
    }
    return 0;
}
