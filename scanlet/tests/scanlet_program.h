/*
 * Runs the built program as a child process with a filtered environment, waits for it with a time
 * limit, and decodes files of plug-in records. A test joins its paths with Argument, hands the
 * result to Start, which returns once the child has ended or been killed, and reads the output
 * with Records afterwards. The home folder goes to the child as HOME, while the other folder holds
 * what the test itself makes. Setting noArgument before Start leaves the argument off the command
 * line.
 */
#pragma once
// The built Scanlet, run as the scanner runs it, in a home of its own.
#include "engine/plugins/plugin_record.h"
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace ScanletTest
{
using namespace Strova;

class ScanletProgramTest : public ::testing::Test
{
protected:
    struct Run
    {
        // The exit code if exited is true, or 128 plus the signal number if a signal ended the
        // child, so SIGKILL (9) reads 137. It stays -1 when the spawn failed or the time ran out.
        int status = -1;
        bool exited = false;
    };

    Run Start(const std::string& argument, const std::string& fixture = "", const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
        {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
                entry.rfind("TESSALINE_SCAN_FIXTURE=", 0) == 0)
                continue;
            bool replaced = false;
            // An extra entry replaces an inherited one of the same name: "A=1" is cut to "A=", and
            // an inherited entry that begins with that is dropped.
            for (const std::string& more : extra)
                replaced = replaced || entry.rfind(more.substr(0, more.find('=') + 1), 0) == 0;
            if (replaced) continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + home.Path());
        if (!fixture.empty()) env.push_back("TESSALINE_SCAN_FIXTURE=" + fixture);
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> args{TESSALINE_SCANLET};
        if (!noArgument) args.push_back(argument);
        std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);
        pid_t pid = 0;
        Run run;
        if (posix_spawn(&pid, TESSALINE_SCANLET, nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
        // A Scanlet that never ends is a failure, not a test that never ends.
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        pid_t ended = 0;
        // WNOHANG gives 0 while the child runs, so its pid or an error ends the loop at once.
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended != pid)
        {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "Scanlet did not end: " << argument;
            return run;
        }
        run.exited = WIFEXITED(status);
        run.status = run.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }
    // Started by hand: no argument at all.
    bool noArgument = false;

    static std::string Argument(const std::string& path, const std::string& output, const std::string& debug)
    {
        // The quotes are part of the string: no shell stands between the spawn and the child to
        // strip them.
        return "\"path=" + path + ";output=" + output + ";debug=" + debug + "\"";
    }
    std::vector<Data::Dynamic> Records(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Data::Dynamic> records;
        Data::Decoder decoder(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size())));
        while (!decoder.IsAtEnd())
        {
            Data::Dynamic record;
            // The first record that does not decode ends the reading; those before it are kept.
            if (!Tessaline::Engine::PluginRecord::Decode(decoder, record)) break;
            records.push_back(std::move(record));
        }
        return records;
    }
    static u32 IdOf(const Data::Dynamic& record)
    {
        return Tessaline::Engine::PluginRecord::GetU32(record, Tessaline::Engine::PluginRecord::kPluginID);
    }
    std::string Touch(const std::string& name)
    {
        const std::string path = folder.Path() + "/" + name;
        std::ofstream(path) << "debug";
        return path;
    }

    Testing::TempFolder home{"scanlet-home"};
    Testing::TempFolder folder{"scanlet"};
};

} // namespace ScanletTest
