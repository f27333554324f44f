#include "strova/system/osx/window.h"

#include <gtest/gtest.h>

using namespace Strova;
using namespace Strova::System;

// What code holding no window gets: a window that keeps nothing and shows nothing.
TEST(NullWindow, AnswersThatThereIsNoWindow)
{
    Reference<Window> window;
    ASSERT_EQ(window.Get(), Strova::Detail::NullInstance<Window>::instance);
    Window::Client& nullClient = *Strova::Detail::NullInstance<Window::Client>::instance;
    EXPECT_EQ(&window->GetClient(), &nullClient);

    // Nothing given to it is kept.
    System::Detail::NullWindowClient client;
    window->SetClient(client);
    EXPECT_EQ(&window->GetClient(), &nullClient);
    window->SetMouseCursor(kCursorHand);
    EXPECT_EQ(window->GetMouseCursor(), kCursorArrow);
    window->SetTitle(Array<wchar_t>(L"title"));
    window->SetRect(1, 2, 3, 4);
    window->SetDisplayMode(kWindowNormal);
    window->SendTop();
    window->DragFiles(Array<Array<wchar_t>>());
    window->Detach();
    EXPECT_EQ(window->GetSystemWindow(), nullptr);

    // Each export buffer is a new one for the caller, and an export leaves it empty.
    Reference<BitmapBuffer> first(window->CreateExportBitmapBuffer(0));
    Reference<BitmapBuffer> second(window->CreateExportBitmapBuffer(0));
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(first->GetRetainCount(), 1u);
    Get<0>(first->GetValue()).width = 640;
    window->ExportBitmap(*first);
    EXPECT_EQ(Get<0>(first->GetValue()).width, 0);
    EXPECT_EQ(Get<0>(first->GetValue()).height, 0);
    EXPECT_EQ(Get<1>(first->GetValue()).GetSize(), 0u);

    // The null client takes no key and no character.
    EXPECT_FALSE(nullClient.OnKeyPress(kKeyNone, false));
    EXPECT_FALSE(nullClient.OnCharacter(L'a'));
}
