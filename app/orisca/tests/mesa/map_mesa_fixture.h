#pragma once
// The zone map on Mesa under a private X server: the kit's dialogs set up, a sheet served as
// "orisca-styles.txt" ahead of the embedded items, and the map content shown in a window.
#include "app/orisca/editor/map_content.h"
#include "app/orisca/interface.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace OriscaMesaTest
{
using namespace RazTest;

class MapMesaFixture : public MesaFixture
{
protected:
    explicit MapMesaFixture(const char* sheet_) : sheet(sheet_) {}
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        File::FileSystem::Lock lock(*files);
        texts[L"orisca-styles.txt"] = sheet;
        Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator) MemoryLocator(texts));
        locator->Attach(lock, true);
    }
    void TearDown() override
    {
        Release();
        CloseShown();
        MesaFixture::TearDown();
    }
    // Takes the content out of the window and lets it and the editing model go.
    void Release()
    {
        if (window.Get()) window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!content.IsNull()) content->Detach();
        content = Reference<OriscaX::MapContent>();
        ui.reset();
    }
    static const u8* Pixel(const System::ExportedBitmap& bitmap, int x, int y)
    {
        return Get<1>(bitmap).GetData() + 3 * (y * Get<0>(bitmap).width + x);
    }
    static bool Is(const u8* p, const u8 (&rgb)[3]) { return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]; }
    // The first and last + 1 pixel of the colour along a row or a column.
    static std::pair<int, int> Span(const System::ExportedBitmap& bitmap, bool column, int at, const u8 (&rgb)[3])
    {
        const int width = Get<0>(bitmap).width, height = Get<0>(bitmap).height;
        int first = -1, last = -1;
        for (int i = 0; i < (column ? height : width); ++i)
            if (Is(column ? Pixel(bitmap, at, i) : Pixel(bitmap, i, at), rgb))
            {
                if (first < 0) first = i;
                last = i + 1;
            }
        return {first, last};
    }
    // The pixels of the colour in columns [x0, x1) and rows [y0, y1).
    static int Count(const System::ExportedBitmap& bitmap, int x0, int x1, int y0, int y1, const u8 (&rgb)[3])
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Is(Pixel(bitmap, x, y), rgb) ? 1 : 0;
        return n;
    }

    const char* sheet;
    MemoryLocator::Files texts;
    Testing::TempFolder home;
    std::optional<OriscaX::Interface> ui;
    Reference<OriscaX::MapContent> content;
};
} // namespace OriscaMesaTest
