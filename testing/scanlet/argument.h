#pragma once
// The validator's one argument, "path=...;output=...;debug=...", as the scanner writes it.
#include <string>

namespace Testing
{
struct ScanletArgument
{
    explicit ScanletArgument(const std::string& argument)
        : path(Field(argument, "path", "output")), output(Field(argument, "output", "debug"))
    {
    }
    std::string path, output;

private:
    // Up to the next field's name: a path may hold ";" itself.
    static std::string Field(const std::string& argument, const std::string& name, const std::string& next)
    {
        const std::size_t at = argument.find(name + "=");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + name.size() + 1;
        const std::size_t to = argument.find(";" + next + "=", from);
        return argument.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
};
} // namespace Testing
