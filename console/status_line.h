// One status line on a terminal, rewritten in place and wiped before any
// other output; does nothing without a stream (output not a terminal).
#pragma once

#include <ostream>
#include <string_view>

namespace quelvo {

class StatusLine {
public:
    explicit StatusLine(std::ostream* err) : err(err) {}

    void show(std::string_view text) {
        if (!err) return;
        *err << "\r\033[K" << text << std::flush;
        shown = true;
    }

    // Before anything else is written to the terminal.
    void clear() {
        if (!err || !shown) return;
        *err << "\r\033[K" << std::flush;
        shown = false;
    }

private:
    std::ostream* err;
    bool shown = false;
};

}  // namespace quelvo
