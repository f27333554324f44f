/*
 * Splits the argument at ";", then each part at its first "=", and decodes the values afterwards,
 * so an escaped separator stays inside its value: "path=a%3Bb;output=c" gives path "a;b" and
 * output "c".
 */
#pragma once
// The validator's one argument, "path=...;output=...;debug=...", as the scanner writes it: each
// value with "%", ";", "=" and '"' written as "%" and two hexadecimal digits.
#include <cctype>
#include <string>

namespace Testing
{
struct ScanletArgument
{
    explicit ScanletArgument(const std::string& argument)
    {
        std::size_t from = 0;
        // The last part is read too, as from passes the size only after it; an empty part has no
        // "=" and is skipped.
        while (from <= argument.size())
        {
            std::size_t to = argument.find(';', from);
            if (to == std::string::npos) to = argument.size();
            const std::string part = argument.substr(from, to - from);
            const std::size_t equals = part.find('=');
            if (equals != std::string::npos)
            {
                const std::string name = part.substr(0, equals), value = Unescaped(part.substr(equals + 1));
                // Other names, debug among them, are dropped, and of a repeated name the last
                // value wins.
                if (name == "path") path = value;
                if (name == "output") output = value;
            }
            from = to + 1;
        }
    }
    std::string path, output;

private:
    static std::string Unescaped(const std::string& value)
    {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i)
        {
            // Without two hexadecimal digits after it, a "%" is copied as it stands: "%4" stays
            // "%4".
            if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(value[i + 2])))
            {
                out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            }
            else
                out.push_back(value[i]);
        }
        return out;
    }
};
} // namespace Testing
