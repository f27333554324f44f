// Reads outside bytes as the property editor's saved state, writes the state again and reads
// that back: the second reading must give the size the first one set.
#include "testing/raz_world.h"

#include "strova/glx/desktop.h"
#include "strova/ide/property_editor_impl.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Raz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 16) return 0;
    // An editor of its own for each input, so that a finding replays from its input alone.
    Testing::Raz::World::Get();
    Reference<IDE::Detail::PropertyEditor> made = IDE::Detail::PropertyEditor::Create(true, true);
    auto& editor = static_cast<IDE::Detail::PropertyEditorImpl&>(*made);
    Data::Decoder decoder(data, static_cast<u32>(size));
    editor.Decode(decoder);
    const float split = editor.GetSplitSize(*editor.pane);
    Array<u8> state;
    Data::Encoder encoder(state);
    editor.Encode(encoder);
    Data::Decoder again(state.GetView());
    editor.Decode(again);
    const float back = editor.GetSplitSize(*editor.pane);
    if (std::memcmp(&split, &back, sizeof split) != 0) std::abort();
    return 0;
}
