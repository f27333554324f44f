#pragma once
// The editor's helpers shared by its two source files.
#include "app/ui/shell/editor.h"

namespace Tessaline
{
struct Editor::Private
{
    // The change context in force (0 when none is open).
    static Strova::u32 ChangeContext();
    // Joins the head of the module's property-set signal.
    static void Relink(Editor& editor);
    // The view state written without hearing the notifications of its own writes.
    static void EncodeUnheard(const Editor& editor);
    static void OnRegistryNotification(Strova::u32 code, Editor& editor);
    // The first-time view restore of Initalise and the first attach.
    static void Restore(Editor& editor, ViewContext context, Strova::u8 flags);
    // The download overlay's clock: gone once the module holds no request.
    static void Downloading(Editor& editor);

    static void StoreRecent(Zove::Module& module, WView path);
    // The class's recent paths, oldest first.
    static Strova::Array<WText> ReadRecent(const Zove::Module& module);
    static WText GetDocumentKind(Editor& editor);
};
} // namespace Tessaline
