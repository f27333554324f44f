#pragma once
// A platform window for the recorder's tests and benchmarks: its export buffers are plain
// buffers of the format asked for; a derived window fills them in ExportBitmap.
#include "strova/system/osx/window.h"

namespace KitTest
{
class ExportingWindow : public Strova::System::Detail::NullWindow
{
public:
    Strova::System::BitmapBuffer* CreateExportBitmapBuffer(Strova::u8 format) const override
    {
        auto* buffer = new (*Strova::Detail::kStandardAllocator) Strova::System::BitmapBuffer();
        Strova::Get<0>(buffer->GetValue()).format = format;
        return buffer;
    }
};
} // namespace KitTest
