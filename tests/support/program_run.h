// Runs a built program as a script would (POSIX only): no shell in between,
// standard input from /dev/null, standard output and error captured apart.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tarnwick::fixture {

struct ProgramRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs args[0] with args in workingDirectory (this process's own when empty).
// Standard error goes to errFd instead of being captured when errFd >= 0.
// beforeWait, when given, runs once the child has started.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& workingDirectory = {},
                             int errFd = -1, const std::function<void(pid_t)>& beforeWait = {}) {
    std::string logs = (std::filesystem::temp_directory_path() / "tarnwick-logs-XXXXXX").string();
    if (!mkdtemp(logs.data())) throw std::runtime_error("mkdtemp failed");
    const std::string outPath = logs + "/out", errPath = logs + "/err";

    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = errFd >= 0 ? errFd : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (beforeWait) beforeWait(child);
    int status = 0;
    waitpid(child, &status, 0);
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readText(outPath);
    run.err = readText(errPath);
    std::error_code ignored;
    std::filesystem::remove_all(logs, ignored);
    return run;
}

}  // namespace tarnwick::fixture
