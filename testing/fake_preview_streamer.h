#pragma once
// A preview-streamer maker for the audition bar's tests (Tessaline::PreviewStreamerMaker,
// app/ui/shell_hooks.h, which the test includes first): it records each request as it was
// asked and answers a plain object. The maker comes in as a template argument so that this
// floor of doubles names no product header.
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

#include <string>
#include <vector>

namespace Tessaline
{
class AuditionBar;
class PreviewStreamerMaker;
} // namespace Tessaline

namespace Testing
{
template <class Maker = Tessaline::PreviewStreamerMaker> class FakePreviewStreamerOf : public Maker
{
public:
    struct Request
    {
        Tessaline::AuditionBar* owner;
        std::string server;
        std::string path;
        std::wstring chunkPath;
    };

    Strova::Reference<Strova::Object> CreateStreamer(Tessaline::AuditionBar& owner,
                                                     Strova::ArrayViewOfType<const char> server,
                                                     Strova::ArrayViewOfType<const char> requestPath,
                                                     const Strova::Array<wchar_t>& chunkPath) override
    {
        requests.push_back(Request{&owner, std::string(server.GetData(), server.GetSize()),
                                   std::string(requestPath.GetData(), requestPath.GetSize()),
                                   std::wstring(chunkPath.GetData(), chunkPath.GetSize())});
        Strova::Reference<Strova::Object> made(new (*Strova::Detail::kStandardAllocator) Strova::Object());
        streamers.push_back(made.Get());
        return made;
    }

    std::vector<Request> requests;
    std::vector<Strova::Object*> streamers;
};

using FakePreviewStreamer = FakePreviewStreamerOf<>;
} // namespace Testing
