/*
 * Stands in for a GL backend in tests: calls that create, change or look up something append a
 * line of text to the log, then answer from the public switches. No GL or X function is called.
 * Handles come from one rising counter, so configurations, contexts and drawables never share a
 * number within one fake.
 */
#include "platform/gl/fake.h"

namespace Platform::Gl
{
namespace
{
std::string Number(Handle h) { return std::to_string(h); }
} // namespace

Handle Fake::ChooseConfig(bool sampleBuffers, int samples)
{
    // The flag is written as 0 or 1, so a request for four samples logs "ChooseConfig 1 4".
    // Logging comes before the answer, so refused requests show up too.
    Record("ChooseConfig " + std::to_string(sampleBuffers) + " " + std::to_string(samples));
    if (!hasConfig || (sampleBuffers && !hasSamples)) return 0;
    return m_next++;
}

bool Fake::IsDoubleBuffered(Handle) const { return doubleBuffered; }

Handle Fake::CreateContext(Handle config, Handle share)
{
    Record("CreateContext " + Number(config) + " " + Number(share));
    return contextFails ? 0 : m_next++;
}

void Fake::DestroyContext(Handle context)
{
    Record("DestroyContext " + Number(context));
    // Destroying the current context leaves none current, but currentDrawable keeps its value.
    if (current == context) current = 0;
}

Handle Fake::CreatePbuffer(Handle config)
{
    Record("CreatePbuffer " + Number(config));
    return pbufferFails ? 0 : m_next++;
}

Handle Fake::CreateChildWindow(Handle config, std::uintptr_t parent)
{
    Record("CreateChildWindow " + Number(config) + " " + Number(parent));
    return m_next++;
}

void Fake::ResizeChildWindow(Handle drawable, int width, int height)
{
    Record("ResizeChildWindow " + Number(drawable) + " " + std::to_string(width) + " " + std::to_string(height));
}

std::uintptr_t Fake::GetNativeWindow(Handle drawable) const { return drawable; }

void Fake::DestroyDrawable(Handle drawable) { Record("DestroyDrawable " + Number(drawable)); }

bool Fake::MakeCurrent(Handle drawable, Handle context)
{
    Record("MakeCurrent " + Number(drawable) + " " + Number(context));
    // Only making a context current can fail; releasing with context 0 still succeeds. On failure
    // the previous context and drawable stay current.
    if (makeCurrentFails && context) return false;
    current = context;
    currentDrawable = drawable;
    return true;
}

void Fake::Present(Handle drawable) { Record("Present " + Number(drawable)); }

void Fake::SetSwapInterval(Handle drawable, int interval)
{
    Record("SetSwapInterval " + Number(drawable) + " " + std::to_string(interval));
}

void* Fake::GetProcAddress(const char* name)
{
    Record(std::string("GetProcAddress ") + name);
    return lookup ? lookup(name) : nullptr;
}

std::vector<std::string> Fake::Calls(const std::string& prefix) const
{
    std::vector<std::string> found;
    // A plain text prefix: "CreateContext 10" also finds "CreateContext 100 0", and an empty
    // prefix returns the whole log.
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
}
} // namespace Platform::Gl
