#include "strova/system/files/dialogs.h"

#include "platform/panels/panels.h"
#include "strova/system/files/native_path.h"
#include "strova/system/system_log.h"

#include <atomic>
#include <string>
#include <sys/stat.h>

namespace Strova::System
{
namespace
{
using Detail::FromNativePath;
using Detail::ToUtf8;

// Paths go to the tools as the bytes that name the file; empty when no file could have it.
std::string ToNative(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    if (!Detail::ToNativePath(path, native)) return std::string();
    return std::string(native.CStr(), native.GetSize());
}

Platform::Panels::Request MakeRequest(Platform::Panels::Kind kind, ArrayViewOfType<const wchar_t> title,
                                      ArrayViewOfType<const wchar_t> folder,
                                      ArrayViewOfType<const wchar_t> name)
{
    Platform::Panels::Request request;
    request.kind = kind;
    request.title = ToUtf8(title);
    request.folder = ToNative(folder);
    request.name = ToNative(name);
    return request;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithType(const std::string& path, const std::string& type)
{
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - start <= type.size() + 1 || path[path.size() - type.size() - 1] != '.') return false;
    for (std::size_t i = 0; i < type.size(); ++i)
        if (Lower(path[path.size() - type.size() + i]) != Lower(type[i])) return false;
    return true;
}

std::atomic<DialogProblemSink> g_problemSink{nullptr};

// The chosen paths name the user's files: they stay out of every log. A dialog that never came
// up would otherwise look like a cancel, with nothing happening and nothing said.
Platform::Panels::Answer Run(const Platform::Panels::Request& request)
{
    Platform::Panels::Answer answer = Platform::Panels::GetBackend().Run(request);
    if (answer.unavailable.empty()) return answer;
    Detail::LogSystem("File dialog \"" + request.title + "\" not shown: " + answer.unavailable);
    if (DialogProblemSink sink = g_problemSink.load())
    {
        const Array<wchar_t> text = FromNativePath("No file dialog could be shown: " + answer.unavailable);
        sink(text.GetView());
    }
    return answer;
}
} // namespace

DialogProblemSink InstallDialogProblemSink(DialogProblemSink sink) { return g_problemSink.exchange(sink); }

bool Launch(ArrayViewOfType<const wchar_t> target)
{
    bool web = target.size >= 4 && target.Sub(0, 4) == ArrayViewOfType<const wchar_t>(L"http");
    Array<char> native;
    if (!Detail::ToNativePath(target, native)) return false;
    return Platform::Panels::GetBackend().Open(std::string(native.CStr(), native.GetSize()), web);
}

u32 ShowMessageBox(u32 kind, ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const Array<wchar_t>> lines,
                   u32 buttons)
{
    Platform::Panels::Message message;
    message.icon = kind == kMessageBoxError     ? Platform::Panels::Icon::kError
                   : kind == kMessageBoxWarning ? Platform::Panels::Icon::kWarning
                                                : Platform::Panels::Icon::kInformation;
    message.title = ToUtf8(title);
    // The title leads the text too: a window title alone is easily missed.
    message.text = message.title;
    if (lines.size != 0) message.text += "\n";
    for (const Array<wchar_t>& line : lines)
        message.text += "\n" + ToUtf8(line.GetView());
    switch (buttons)
    {
    case kMessageBoxOkCancel: message.buttons = {"OK", "Cancel"}; break;
    case kMessageBoxYesNo: message.buttons = {"Yes", "No"}; break;
    default: message.buttons = {"OK"}; break;
    }
    const u32 cancel = u32(message.buttons.size() - 1);
    const int chosen = Platform::Panels::GetBackend().Show(message);
    if (chosen >= 0 && u32(chosen) <= cancel) return u32(chosen);
    // Nobody saw it: the log keeps it, one line for the title and each line.
    Detail::LogSystem("Message box: " + message.title);
    for (const Array<wchar_t>& line : lines)
        Detail::LogSystem("  " + ToUtf8(line.GetView()));
    return cancel;
}

Array<wchar_t> GetSavePath(ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const wchar_t> fileType,
                           ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> fileName)
{
    Platform::Panels::Request request = MakeRequest(Platform::Panels::Kind::kSave, title, folder, fileName);
    std::string type = ToUtf8(fileType);
    if (!type.empty()) request.types.push_back(type);
    for (;;)
    {
        Platform::Panels::Answer answer = Run(request);
        if (!answer.confirmed || answer.path.empty()) return Array<wchar_t>();
        if (type.empty() || EndsWithType(answer.path, type)) return FromNativePath(answer.path);
        // The allowed type is the file's type, as a save panel that enforces it would give:
        // another extension is replaced, not kept in front of it ("x.tsgrp" saves "x.tsprj").
        // The dialog asked about replacing the name as typed: when the typed file already
        // exists, the dialog comes back with that name, so that replacing it is asked.
        const std::size_t name = answer.path.rfind('/') == std::string::npos ? 0 : answer.path.rfind('/') + 1;
        const std::size_t dot = answer.path.rfind('.');
        const std::string typed =
            (dot != std::string::npos && dot >= name ? answer.path.substr(0, dot) : answer.path) + "." + type;
        struct stat info;
        if (lstat(typed.c_str(), &info) != 0) return FromNativePath(typed);
        const std::size_t slash = typed.rfind('/');
        request.folder = slash == std::string::npos ? std::string() : typed.substr(0, slash);
        request.name = typed.substr(slash == std::string::npos ? 0 : slash + 1);
    }
}

Array<wchar_t> GetOpenPath(ArrayViewOfType<const wchar_t> title,
                           ArrayViewOfType<const Array<wchar_t>> fileTypes,
                           ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> fileName)
{
    Platform::Panels::Request request = MakeRequest(Platform::Panels::Kind::kOpen, title, folder, fileName);
    for (const Array<wchar_t>& type : fileTypes)
        request.types.push_back(ToUtf8(type.GetView()));
    Platform::Panels::Answer answer = Run(request);
    if (!answer.confirmed || answer.path.empty()) return Array<wchar_t>();
    return FromNativePath(answer.path);
}

Array<wchar_t> GetFolder(ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const wchar_t> folder,
                         bool mayCreateFolders)
{
    Platform::Panels::Request request = MakeRequest(Platform::Panels::Kind::kFolder, title, folder, {});
    request.mayCreateFolders = mayCreateFolders;
    Platform::Panels::Answer answer = Run(request);
    if (!answer.confirmed || answer.path.empty()) return Array<wchar_t>();
    if (answer.path.back() != '/') answer.path.push_back('/');
    return FromNativePath(answer.path);
}
} // namespace Strova::System
