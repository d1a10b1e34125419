// Peak memory (ru_maxrss) and time of `veltrix classify` in two cases:
//  - a 100 MB mail with the size check on: the verdict needs only the file's
//    size and header;
//  - a small mail against a 20 MB friends list (data/friend.csv).
// Runs the veltrix program beside this one in a fresh program folder under /tmp.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 100 << 20 is 104,857,600 bytes; the list size below is 20 << 20, 20,971,520 bytes.
constexpr std::size_t BigMailBytes = 100u << 20;
constexpr std::size_t FriendListBytes = 20u << 20;

// The empty line at the end closes the header, so everything written after it is body.
const char* const Header =
    "Return-Path: <ann@example.invalid>\r\n"
    "From: Ann <ann@example.invalid>\r\n"
    "To: your.name@example.invalid\r\n"
    "Subject: Holiday pictures\r\n"
    "Date: Mon, 14 Dec 2026 13:41:34 +0000\r\n"
    "Message-ID: <big@example.invalid>\r\n\r\n";

void WriteBigMail(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << Header;
    const std::string line(76, 'Q');
    // Each line adds 78 bytes and the loop stops at the first total at or above BigMailBytes:
    // 1,344,329 lines, 104,857,662 bytes of body.
    for (std::size_t written = 0; written < BigMailBytes; written += line.size() + 2)
        out << line << "\r\n";
}

// Addresses of the form xxxxxxxx.yyyyy@zzzzzz.example: about 28 bytes a line.
void WriteFriendList(const fs::path& path) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> letter('a', 'z');
    auto word = [&](int n) {
        std::string w;
        for (int i = 0; i < n; ++i)
            w += static_cast<char>(letter(random));
        return w;
    };
    std::ofstream out(path, std::ios::binary);
    // `written` counts only the address lines, so the file ends a little above FriendListBytes;
    // each address line is 33 bytes.
    out << "\"Friend\"\r\n\"Friends list\"\r\n";
    std::size_t written = 0;
    while (written < FriendListBytes) {
        const std::string line = "\"" + word(8) + "." + word(5) + "@" + word(6) + ".example\"\r\n";
        out << line;
        written += line.size();
    }
}

// peakKiB is ru_maxrss, which Linux reports in KiB; status stays -1 when fork or wait4 fails or
// the child is ended by a signal.
struct Run {
    long peakKiB = 0;
    double seconds = 0;
    int status = -1;
};

Run RunClassify(const std::string& program, const fs::path& home, const fs::path& mail) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        // Only standard output is discarded; standard error still reaches the terminal.
        if (devNull >= 0) ::dup2(devNull, 1);
        ::execl(program.c_str(), program.c_str(), "--home", home.c_str(), "classify", mail.c_str(),
                static_cast<char*>(nullptr));
        // _Exit skips the copied parent's exit handlers and stdio flushing when execl fails.
        std::_Exit(127);
    }
    Run run;
    struct rusage usage {};
    int status = 0;
    // wait4 reports the resource use of this one child, not of every child waited for so far.
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.peakKiB = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void Report(const char* what, std::size_t inputBytes, const Run& run) {
    // The ratio is peak bytes over input bytes: a 150 MB peak on a 100 MB mail prints 1.5x.
    std::printf("%-44s input %6.1f MB  peak %7.1f MB (%.1fx input)  %6.2f s  exit %d\n", what,
                inputBytes / 1048576.0, run.peakKiB / 1024.0, run.peakKiB * 1024.0 / inputBytes, run.seconds,
                run.status);
}

}  // namespace

int main(int, char** argv) {
    const std::string program = (fs::path(argv[0]).parent_path() / "veltrix").string();
    if (!fs::exists(program)) {
        std::fprintf(stderr, "bench_memory: %s not found (build the veltrix target)\n", program.c_str());
        return 1;
    }
    // The process id in the folder name keeps runs started at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("veltrix-bench-memory-" + std::to_string(::getpid()));
    fs::create_directories(root / "home" / "data");

    const fs::path smallMail = root / "small.eml";
    std::ofstream(smallMail, std::ios::binary) << Header << "See you soon.\r\n";
    // This baseline runs before any list file exists under home/data.
    Report("classify, empty lists, 1 KB mail (baseline)", fs::file_size(smallMail),
           RunClassify(program, root / "home", smallMail));

    const fs::path bigMail = root / "big.eml";
    WriteBigMail(bigMail);
    Report("classify, 100 MB mail, size check on", fs::file_size(bigMail),
           RunClassify(program, root / "home", bigMail));
    // The big mail is removed before the friends list is written, so the two large files never sit
    // on disk together.
    fs::remove(bigMail);

    // The list goes into the home's data folder, so the third run classifies the same small mail
    // with that list present.
    const fs::path friends = root / "home" / "data" / "friend.csv";
    WriteFriendList(friends);
    Report("classify, 20 MB friends list, 1 KB mail", fs::file_size(friends),
           RunClassify(program, root / "home", smallMail));

    fs::remove_all(root);
    return 0;
}
