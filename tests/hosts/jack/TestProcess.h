// Child processes for the host tests: start a program with extra environment, read what it prints, wait for
// it within a time limit, stop it by its process ID. Also a private JACK server on the dummy driver, started
// and stopped by the test itself, and a private temporary folder.
//
// Times here are limits on waits for a condition, never the time a step is assumed to take: a loaded machine
// makes each step slower, not a test fail.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testproc {

inline bool HaveProgram(const std::string& name)
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kordel-host-XXXXXX").string();
        if (mkdtemp(pattern.data())) mPath = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child whose standard output and error go to a log file and whose standard input is /dev/null or a file.
// A child that must not outlive the test (a server) is ended with SIGTERM when the test's process ends,
// however it ends.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
               const std::string& stdinPath = "/dev/null", bool endsWithTest = false)
    {
        mLog = log;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        for (const auto& add : env) {
            const std::string key = add.substr(0, add.find('=') + 1);
            std::erase_if(environment, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
            environment.push_back(add);
        }
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (endsWithTest) return StartTied(args, envp, log, stdinPath);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawnp(&mPid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) mPid = -1;
        return mPid > 0;
    }

    // The exit status (128 + signal for a signalled child), or -1 when it is still running at the limit.
    int Wait(double seconds)
    {
        if (mPid <= 0) return mStatus;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(mPid, &status, WNOHANG);
            if (r == mPid) {
                mPid = -1;
                mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return mStatus;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool Running()
    {
        if (mPid <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(mPid, &status, WNOHANG);
        if (r == mPid) {
            mPid = -1;
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }

    // SIGTERM, then SIGKILL when it does not end within `seconds`; answers the exit status.
    int Stop(double seconds = 5)
    {
        if (mPid <= 0) return mStatus;
        kill(mPid, SIGTERM);
        const int status = Wait(seconds);
        if (status != -1) return status;
        kill(mPid, SIGKILL);
        return Wait(5);
    }

    void Signal(int sig)
    {
        if (mPid > 0) kill(mPid, sig);
    }

    std::string Output() const { return ReadFile(mLog); }

private:
    // fork and exec, so that the child can ask for SIGTERM when this thread ends; only async-signal-safe
    // calls between the two.
    bool StartTied(std::vector<char*>& args, std::vector<char*>& envp, const std::string& log,
                   const std::string& stdinPath)
    {
        std::string program = args[0];
        if (program.find('/') == std::string::npos) {
            const char* path = getenv("PATH");
            std::stringstream dirs(path ? path : "/usr/bin:/bin");
            for (std::string dir; std::getline(dirs, dir, ':');)
                if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
                    program = dir + "/" + program;
                    break;
                }
        }
        const pid_t parent = getpid();
        mPid = fork();
        if (mPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int in = open(stdinPath.c_str(), O_RDONLY);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execve(program.c_str(), args.data(), envp.data());
            _exit(127);
        }
        return mPid > 0;
    }

    pid_t mPid = -1;
    int mStatus = -1;
    std::string mLog;
};

// Runs a program to its end within the limit; answers its exit status (-1 on timeout, after killing it).
inline int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
               double seconds = 20)
{
    Child child;
    if (!child.Start(argv, env, log)) return -2;
    const int status = child.Wait(seconds);
    if (status == -1) child.Stop(1);
    return status;
}

// A JACK server of the test's own: no realtime, the dummy driver; stopped by its PID, and by the end of the
// test's process at the latest.
//
// Synchronous, with a long client timeout: the server waits for every client's cycle, so a client slowed
// by a loaded machine delays the graph instead of leaving a gap in what the others hear.
//
// JACK keeps its servers in a machine-wide table of eight slots, and frees the slot of a server that died
// without leaving it only when a server of the same name starts. So the tests' servers take their names from
// a pool of eight, each held through a lock file by one test process at a time (the lock goes with the
// process, however it ends): a name whose last server died takes its slot back, and while every slot of the
// table is held the start is tried again until one frees.
class JackServer {
public:
    static constexpr int kNames = 8;

    bool Start(const std::string& folder, unsigned rate = 44100, unsigned period = 256)
    {
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        const std::string log = folder + "/jackd.log";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (mLock < 0 && std::chrono::steady_clock::now() < end) {
            for (int n = 0; n < kNames && mLock < 0; ++n) {
                const std::string lock = std::filesystem::temp_directory_path().string() + "/kordel-test-jackd-" +
                                         std::to_string(n) + ".lock";
                const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    mLock = fd;
                    mName = "kordel-test-" + std::to_string(n);
                } else if (fd >= 0) {
                    close(fd);
                }
            }
            if (mLock < 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (mLock < 0) return false;
        setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
        while (std::chrono::steady_clock::now() < end) {
            if (!mServer.Start({"jackd", "--no-realtime", "--sync", "--timeout", "20000", "-n", mName, "-d", "dummy",
                                "-r", std::to_string(rate), "-p", std::to_string(period), "-C", "2", "-P", "2"},
                               {}, log, "/dev/null", true))
                return false;
            while (mServer.Running() && std::chrono::steady_clock::now() < end)
                if (RunToEnd({"jack_wait", "-w", "-t", "1"}, {}, folder + "/jack_wait.log", 30) == 0) return true;
            // Busy: every slot is held, or the name's last server (of a test that just ended) is still leaving.
            const std::string said = ReadFile(log);
            if (mServer.Running() || (said.find("Too many servers already active") == std::string::npos &&
                                      said.find("server already active") == std::string::npos))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    ~JackServer() { Stop(); }
    // Patient: a server killed outright leaves its slot taken until its name is used again.
    int Stop()
    {
        const int status = mServer.Stop(60);
        if (mLock >= 0) close(mLock);
        mLock = -1;
        return status;
    }
    const std::string& Name() const { return mName; }
    std::string Log() const { return mServer.Output(); }

private:
    std::string mName;
    int mLock = -1;
    Child mServer;
};

}  // namespace testproc
