// Two versions of the bundle loaded in one process, as with one installed in ~/.lv2 and another in
// /usr/lib/lv2: each LV2 plug-in opens its own effect, and every symbol either of them takes from a kit
// library is bound in its own bundle's kit, which the dynamic loader's binding log shows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Folder(const std::string& path) { return fs::weakly_canonical(fs::path(path).parent_path()).string(); }

}  // namespace

TEST(TwoKits, EachBundleRunsOnItsOwnKit)
{
    const fs::path work = fs::path(KORDEL_BINARY_DIR) / "tests" / "two_kits";
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string current = fs::weakly_canonical(KORDEL_BUNDLE_DIR).string();
    const std::string older = fs::weakly_canonical(KORDEL_OLDER_BUNDLE_DIR).string();

    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen((work / "stdout").c_str(), "w", stdout);
        std::freopen((work / "stderr").c_str(), "w", stderr);
        setenv("LD_DEBUG", "bindings", 1);
        setenv("LD_DEBUG_OUTPUT", (work / "bindings").c_str(), 1);
        const std::string host = std::string(KORDEL_BINARY_DIR) + "/tests/two_kits_host";
        execl(host.c_str(), host.c_str(), current.c_str(), older.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream outFile(work / "stdout"), errFile(work / "stderr");
    const std::string out((std::istreambuf_iterator<char>(outFile)), {});
    const std::string err((std::istreambuf_iterator<char>(errFile)), {});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;

    // Both plug-ins render, and the same build of the effect gives the same output on either kit.
    std::map<std::string, double> rms;
    std::set<std::string> kits;
    std::istringstream lines(out);
    for (std::string word, path; lines >> word >> path;) {
        if (word == "bundle") {
            double value = 0;
            lines >> word >> value;
            rms[fs::weakly_canonical(path).string()] = value;
        } else if (word == "kit") {
            kits.insert(Folder(path) + "/" + fs::path(path).filename().string());
        }
    }
    ASSERT_TRUE(rms.count(current) && rms.count(older)) << out;
    EXPECT_GT(rms[current], 0.1);
    EXPECT_EQ(rms[older], rms[current]);
    EXPECT_EQ(kits, (std::set<std::string>{current + "/libkordelkit.so." KORDEL_VERSION,
                                           older + "/libkordelkit.so." KORDEL_OLDER_VERSION}))
        << out;

    // Every binding of a bundle's object to a kit goes to the kit of the same bundle.
    static const std::regex binding(R"(binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)')");
    std::map<std::string, int> ownBindings;
    std::vector<std::string> crossed;
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().filename().string().rfind("bindings", 0) != 0) continue;
        std::ifstream log(entry.path());
        std::smatch m;
        for (std::string line; std::getline(log, line);) {
            if (!std::regex_search(line, m, binding) || m[2].str().find("libkordelkit.so") == std::string::npos) continue;
            const std::string from = Folder(m[1].str()), to = Folder(m[2].str());
            if (from != current && from != older) continue;
            if (from == to)
                ++ownBindings[from];
            else
                crossed.push_back(m[1].str() + " -> " + m[2].str() + ": " + m[3].str());
        }
    }
    EXPECT_GT(ownBindings[current], 10);
    EXPECT_GT(ownBindings[older], 10);
    EXPECT_TRUE(crossed.empty()) << crossed.size() << " bindings to the other bundle's kit, the first: "
                                 << (crossed.empty() ? "" : crossed.front());
}
