// testfiles.h - files, temporary folders and commands for every test: a fresh folder that goes
// with everything in it, whole files read and written as bytes, writes made to fail, and what a
// shell command prints.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace datapop::test {

// A fresh folder under $TMPDIR, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "datapop-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file's bytes.
inline void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// While it lives, a write that takes a file past `bytes` fails (EFBIG) as on a full disk, for
// root as well: the file size limit, with SIGXFSZ ignored.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit now = {bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &now);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, signal_);
    }

  private:
    struct rlimit old_;
    void (*signal_)(int);
};

// What a shell command printed on its standard output, and its exit status (-1 when it did not
// exit normally or could not be started).
struct CommandOutput {
    int status = -1;
    std::string text;
};

inline CommandOutput RunCommand(const std::string &command) {
    CommandOutput out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.text.append(buf, n);
    int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// A test parameter's text as gtest takes it for a name: letters and digits kept, every other
// byte '_'.
inline std::string TestName(const std::string &text) {
    std::string n = text;
    for (char &c : n)
        if (!std::isalnum((unsigned char)c))
            c = '_';
    return n;
}

} // namespace datapop::test
