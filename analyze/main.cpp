// quelvo-analyze: key, tempo and tuning of audio files, from the command line.
#include "analyze/batch.h"
#include "analyze/options.h"
#include "console/user_locale.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Unbuffered output to a file descriptor: every message goes out whole as
// soon as it is written.
class DescriptorBuf : public std::streambuf {
public:
    explicit DescriptorBuf(int fd) : fd(fd) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, s + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += w;
        }
        return done;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    int fd;
};

// The MP3 decoder under libsndfile writes warnings of its own straight to
// standard error ("[src/libmpg123/...] warning: ...", "Warning: Xing stream
// size off ..."): while the files are read, descriptor 2 points at
// /dev/null and the tool's own one-line messages go to a copy of the real
// one. Returns that copy, or 2 when the swap cannot be made.
int quietStandardError() {
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return STDERR_FILENO;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (null >= 0) ::close(null);
        ::close(copy);
        return STDERR_FILENO;
    }
    ::close(null);
    return copy;
}

void restoreStandardError(int copy) {
    if (copy == STDERR_FILENO) return;
    ::dup2(copy, STDERR_FILENO);
    ::close(copy);
}

}  // namespace

int main(int argc, char** argv) {
    quelvo::adoptUserLocale();

    namespace qa = quelvo::analyze;
    const qa::ParsedArgs parsed = qa::parseArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "quelvo-analyze: " << parsed.error << '\n' << qa::usageHint();
        return 2;
    }
    if (parsed.options.help) {
        std::cout << qa::helpText();
        return std::cout.flush() ? 0 : 1;
    }
    if (parsed.options.version) {
        std::cout << "quelvo-analyze " << QUELVO_VERSION << '\n';
        return std::cout.flush() ? 0 : 1;
    }

    const bool progress = ::isatty(STDERR_FILENO) == 1;
    const int errFd = quietStandardError();
    int status = 0;
    {
        DescriptorBuf errBuf(errFd);
        std::ostream err(&errBuf);
        status = qa::runBatch(parsed.options, std::cout, err, progress, errFd);
    }
    restoreStandardError(errFd);
    if (!std::cout.flush()) {
        std::cerr << "quelvo-analyze: cannot write the results to standard output\n";
        status = 1;
    }
    return status;
}
